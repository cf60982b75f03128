// Payments of the invoice (NF_OPERACOES), the nature of the operation and the payment indicator.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "data/routines/document_checks.h"
#include "data/routines/text_routines.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/unicode.h"
#include "operations/builder/gera_nfe_passos.h"

namespace orv {
namespace {

// Turns each operation row of the invoice into one payment item and derives the nature of the
// operation and the payment indicator. PreenchePagamentos walks the operations in fdqBusca, while
// fdqBusca2 first counts the cash operations and is later reopened for each PIX lookup. Pagamento
// picks the payment form by the operation's TIPO and hands cash, card and PIX to their own
// routines. The cash count is kept in the context and counted down as cash items are written, so
// that the change lands on the last one. Returns get items without payment, and an invoice with no
// operation rows takes only its nature and indicator from the operation on the invoice itself.
constexpr std::array<std::string_view, 4> kOperacoesSql = {
    "select op.TIPO, op.DESCRICAO, n.VALORTOTAL, N.*", "from NF_OPERACOES n",
    "inner join OPERACOES op on n.IDOPERACAO = op.CODIGO", "where n.IDNF = :param"};

// The types here must match the cases that Pagamento sends to Dinheiro; otherwise the countdown
// would not reach 1 on the last cash item and the change would be misplaced or lost.
constexpr std::array<std::string_view, 4> kDinheiroSql = {
    "select op.TIPO, op.DESCRICAO, n.VALORTOTAL, N.*", "from NF_OPERACOES n",
    "inner join OPERACOES op on n.IDOPERACAO = op.CODIGO",
    "where n.IDNF = :param AND OP.TIPO IN (0,2)"};

constexpr std::array<std::string_view, 5> kPixSql = {
    "SELECT B.TIPOPSP, NF.PDV AS TERMINAL, PIX.* FROM NF",
    "  INNER JOIN NF_OPERACOES OP ON (NF.CODIGO = OP.IDNF)",
    "  INNER JOIN PIX ON (NF.CODIGO = PIX.IDORIGEM)",
    "  INNER JOIN BANCO_PIX B ON (PIX.IDBANCO_PIX_PSP = B.ID)",
    "WHERE PIX.IDORIGEM = :IDNF AND OP.ID = :IDOP"};

constexpr std::array<std::string_view, 3> kOperacaoDaNotaSql = {
    "select op.TIPO, op.DESCRICAO from nf n", "inner join operacoes op on n.OPERACAO = op.CODIGO",
    "where n.CODIGO = :param"};

constexpr char kCartaoSemOperadora[] =
    "Você utilizou uma operação de venda com cartão e não vinculou a operadora de cartão com um "
    "CNPJ válido";

using enum TpcnFormaPagamento;
using enum TpcnBandeiraCartao;

// BANDEIRA is a 1-based position in this list: 1 is bcVisa and 5 is bcOutros. Reordering it
// changes the meaning of stored rows.
constexpr std::array<TpcnBandeiraCartao, 5> kBandeiras = {bcVisa, bcMasterCard, bcAmericanExpress,
                                                          bcSorocred, bcOutros};

// Payment indicator of the invoice by the TIPO of its operation; other types leave it.
std::optional<TpcnIndicadorPagamento> IndicadorPagamento(std::int64_t tipo) {
  if (tipo == 0 || tipo == 2) return TpcnIndicadorPagamento::ipVista;
  if (tipo == 1 || tipo == 3) return TpcnIndicadorPagamento::ipPrazo;
  if ((tipo >= 12 && tipo <= 15) || tipo == 47) return TpcnIndicadorPagamento::ipOutras;
  return std::nullopt;
}

void NaturezaEIndicador(TIde& ide, std::string descricao, std::int64_t tipo) {
  ide.natOp = std::move(descricao);
  // For a type with no indicator, such as 32, indPag keeps its earlier value.
  if (auto indicador = IndicadorPagamento(tipo)) ide.indPag = *indicador;
}

// Cash: the last cash operation of the list carries the change.
void Dinheiro(GeraNFeContexto& c, Currency valor, TpagCollectionItem& pag) {
  pag.tPag = fpDinheiro;
  const Currency troco = Valor(c.NF, "VALOROUTROS_SOMADO");
  // The change is reported only under version 4.00; otherwise the item carries the plain value.
  const bool comTroco =
      troco > Currency{} && c.Componente.Configuracoes().Geral().VersaoDF() == TpcnVersaoDF::ve400;
  // With cash operations of 50.00 and 30.00 and change of 5.00, the count starts at 2. The first
  // item gets 50.00 and lowers it to 1; the second gets 35.00 and vTroco becomes 5.00. The items
  // add up to 85.00, which less the change is the 80.00 of the operations.
  if (comTroco && c.QuantidadeDinheiro == 1) {
    c.NFe().pag.vTroco = troco;
    pag.vPag = valor + troco;
    return;
  }
  if (comTroco) --c.QuantidadeDinheiro;
  pag.vPag = valor;
}

void Cartao(const db::Query& op, TpcnFormaPagamento forma, Currency valor,
            TpagCollectionItem& pag) {
  pag.tPag = forma;
  pag.vPag = valor;
  if (Nulo(op, "VALORTOTAL")) return;
  // The operator's CNPJ as digits, whatever punctuation it was registered with.
  pag.CNPJ = SoNumeros(Texto(op, "CNPJOPERADORA"));
  if (!CNPJValido(pag.CNPJ)) throw EOrvException(kCartaoSemOperadora);
  if (!Nulo(op, "BANDEIRA")) {
    const std::int64_t bandeira = Inteiro(op, "BANDEIRA");
    // A number outside 1 to 5 leaves tBand as it was, but the payment is still marked as not
    // integrated below.
    if (bandeira >= 1 && bandeira <= static_cast<std::int64_t>(kBandeiras.size()))
      pag.tBand = kBandeiras[static_cast<std::size_t>(bandeira - 1)];
    pag.tpIntegra = TtpIntegra::tiPagNaoIntegrado;
  }
  if (!Nulo(op, "AUTORIZACAO")) pag.cAut = Texto(op, "AUTORIZACAO");
}

// A PIX payment: static, through a payment-service provider, or cash when it left no record.
void Pix(GeraNFeContexto& c, const db::Query& op, Currency valor, TpagCollectionItem& pag) {
  db::Query& pix = c.Modulos.fdqBusca2;
  AbreConsulta(pix, kPixSql, {c.IDNFE, Inteiro(op, "ID")});
  pag.vPag = valor;
  // Such a payment is labelled cash but was not counted among the cash operations, so it takes no
  // part in the countdown and does not receive the change.
  if (pix.IsEmpty()) {
    pag.tPag = fpDinheiro;
    return;
  }
  // A NULL TIPOPSP reads as 0 and so also counts as static.
  if (Inteiro(pix, "TIPOPSP") == 0) {
    pag.tPag = fpPagamentoInstantaneoEstatico;
    return;
  }
  pag.tPag = fpPagamentoInstantaneo;
  const CompanyQuery& empresa = c.Modulos.EmpresaAtual;
  pag.UFPag = empresa.UFEMPRESA();
  pag.CNPJPag = empresa.CNPJ();
  // Provider payments must have a date, a transaction id and a terminal; a NULL in any of them
  // raises.
  pag.dPag = Obrigatorio(pix, "DATA").AsDateTime();
  pag.tBand = bcOutros;
  pag.tpIntegra = TtpIntegra::tiPagNaoIntegrado;
  pag.cAut = TextoObrigatorio(pix, "IDTRANSACAO");
  pag.idTermPag = TextoObrigatorio(pix, "TERMINAL");
}

// Kinds that exist from D on; before it, in production, they are cash without a value.
void FormaNova(bool regrasNovas, TpcnFormaPagamento forma, const db::Query& op,
               TpagCollectionItem& pag) {
  pag.tPag = regrasNovas ? forma : fpDinheiro;
  // Under the old rules VALORTOTAL is not read at all, so a NULL there does not raise.
  if (regrasNovas) pag.vPag = ValorObrigatorio(op, "VALORTOTAL");
}

void Pagamento(GeraNFeContexto& c, const db::Query& op, bool regrasNovas, TpagCollectionItem& pag) {
  const std::int64_t tipo = Obrigatorio(op, "TIPO").AsInteger();
  // The value is read on demand, because types without payment (12 and 33) may have a NULL
  // VALORTOTAL that would raise if read up front.
  auto valor = [&op] { return ValorObrigatorio(op, "VALORTOTAL"); };
  switch (tipo) {
    case 0:
    case 2:
      Dinheiro(c, valor(), pag);
      break;
    case 1:
    case 3:
      // A model text that is not an integer counts as 55 and gives fpDuplicataMercantil; "65"
      // gives fpCreditoLoja.
      pag.tPag = TextoInteiro(c.Modelo).value_or(55) == 55 ? fpDuplicataMercantil : fpCreditoLoja;
      pag.vPag = valor();
      break;
    case 12:
    case 33:
      pag.tPag = fpSemPagamento;
      break;
    case 14:
      Cartao(op, fpCartaoCredito, valor(), pag);
      break;
    case 15:
      Cartao(op, fpCartaoDebito, valor(), pag);
      break;
    case 32:
      pag.tPag = fpOutro;
      pag.vPag = valor();
      if (regrasNovas) pag.xPag = Texto(op, "DESCRICAO");
      break;
    case 47:
    case 50:
      Pix(c, op, valor(), pag);
      break;
    case 48:
    case 51:
      FormaNova(regrasNovas, fpTransfBancario, op, pag);
      break;
    case 49:
    case 52:
      FormaNova(regrasNovas, fpProgramaFidelidade, op, pag);
      break;
    default:
      break;
  }
}

}  // namespace

void PreenchePagamentos(GeraNFeContexto& c) {
  db::Query& op = c.Modulos.fdqBusca;
  TNFe& nfe = c.NFe();
  AbreConsulta(op, kOperacoesSql, {c.IDNFE});
  if (op.IsEmpty()) {
    AbreConsulta(op, kOperacaoDaNotaSql, {c.IDNFE});
    if (!op.IsEmpty()) NaturezaEIndicador(nfe.Ide, Texto(op, "DESCRICAO"), Inteiro(op, "TIPO"));
    // No payment item is added on this path.
    return;
  }

  db::Query& dinheiro = c.Modulos.fdqBusca2;
  AbreConsulta(dinheiro, kDinheiroSql, {c.IDNFE});
  // All rows are fetched first so that RecordCount covers the whole result.
  dinheiro.FetchAll();
  // The number is copied out because Pix reopens this same query during the loop below.
  c.QuantidadeDinheiro = static_cast<int>(dinheiro.RecordCount());

  // The document's environment is still the configured one.
  const bool regrasNovas = c.RegrasNovas(nfe.Ide.tpAmb);
  const bool devolucao = Devolucao(Trim(Texto(c.NF, "TPNF")));
  int operacoes = 0;
  std::string descricao;
  std::int64_t tipo = 0;
  for (op.First(); !op.Eof(); op.Next(), ++operacoes) {
    // The first row's description and type are kept for the case where it turns out to be the only
    // one.
    if (operacoes == 0) {
      descricao = Texto(op, "DESCRICAO");
      tipo = Inteiro(op, "TIPO");
    }
    TpagCollectionItem& pag = nfe.pag.Add();
    if (devolucao)
      pag.tPag = fpSemPagamento;
    else
      Pagamento(c, op, regrasNovas, pag);
  }
  // The list is not empty here, so this means exactly one operation, whose own description and
  // type describe the invoice. With several, the configured text and ipOutras replace them.
  if (operacoes < 2) {
    NaturezaEIndicador(nfe.Ide, descricao, tipo);
  } else {
    nfe.Ide.natOp = Texto(c.Modulos.fdqConfig, "NF_DESCRICAOMULTIPLAS");
    nfe.Ide.indPag = TpcnIndicadorPagamento::ipOutras;
  }
}

}  // namespace orv
