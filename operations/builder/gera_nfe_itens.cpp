// The product lines: product fields, import declarations, order reference, export detail, fuel,
// additional text and approximate tax of each NF_PRODUTOS row.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "data/routines/code_tables.h"
#include "dfe/fiscal/access_key.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "operations/builder/gera_nfe_passos.h"

namespace orv {
namespace {

constexpr std::array<std::string_view, 4> kItensSql = {
    "SELECT N.*, P.*, P.CEST AS CODCEST, NC.NCM AS CODIGONCM FROM NF_PRODUTOS N",
    "INNER JOIN PRODUTOS P ON N.CODIGOPRODUTO = P.CODIGO", "INNER JOIN NCM NC ON P.NCM = NC.CODIGO",
    "WHERE N.IDNF = :IDNF ORDER BY N.IDORDEM"};

// The items are joined by the invoice too (the additions below are read by it anyway): with the
// index statistics of a database whose indexes were made before its rows, the join by the
// declaration alone is planned as a read of every item of every invoice.
constexpr std::array<std::string_view, 5> kDeclaracoesSql = {
    "SELECT N.NUMERO, N.DATA, N.TIPOTRANSPORTE, N.TIPOIMPORTACAO, N.\"LOCAL\", N.UFDESPACHO, "
    "N.DATADESPACHO, N.CODIGOEXPORTADOR, ",
    "N.ID, N.IDPRODUTO, N.AFRMM, N.CNPJIMPORTADOR, N.UFIMPORTADOR FROM NF_ADICOES N",
    "INNER JOIN NF_ADICOES_ITENS NI ON (N.ID = NI.IDDI AND NI.IDNF = N.IDNF)", "WHERE N.IDNF = :ID",
    "AND NI.IDPRODUTO = :IDPRODUTO"};

constexpr std::array<std::string_view, 1> kTemDeclaracoesSql = {
    "SELECT FIRST 1 N.ID FROM NF_ADICOES N WHERE N.IDNF = :ID"};

constexpr std::array<std::string_view, 1> kAdicoesSql = {
    "SELECT * FROM NF_ADICOES_ITENS A WHERE A.IDNF = :IDNF AND A.IDDI = :IDDI AND A.IDPRODUTO = "
    ":IDPRODUTO"};

constexpr std::array<std::string_view, 1> kPedidoSql = {
    "SELECT * FROM NF_DEVOLUCOES D WHERE D.IDNF = :PARAM AND D.TIPO = 'O'"};

constexpr std::string_view kServico = "SERV";
constexpr std::string_view kSemGTIN = "SEM GTIN";
constexpr std::string_view kGLP = "210203001";
constexpr std::size_t kTamanhoXProd = 120;
// Decimals of vUnTrib in the layout.
constexpr int kCasasValorUnitario = 10;

struct DestinoCFOP {
  char inicio;
  TpcnDestinoOperacao idDest;
};
constexpr std::array<DestinoCFOP, 4> kDestinosCFOP = {{{'7', TpcnDestinoOperacao::doExterior},
                                                       {'6', TpcnDestinoOperacao::doInterestadual},
                                                       {'2', TpcnDestinoOperacao::doInterestadual},
                                                       {'5', TpcnDestinoOperacao::doInterna}}};

__int128 Pow10(int expoente) {
  __int128 valor = 1;
  while (expoente-- > 0) valor *= 10;
  return valor;
}

// The quotient with `casas` decimals, halves to even; 0 for a zero divisor.
double Quociente(Currency dividendo, Currency divisor, int casas) {
  if (divisor.Units() == 0) return 0;
  const __int128 q = DivideMetadePar(dividendo.Units() * Pow10(casas), divisor.Units());
  return static_cast<double>(q) / static_cast<double>(Pow10(casas));
}

// The unit value: VALORUNITARIO, or L / Q when VALORUNITARIO × Q misses L by more than a cent
// (the product is compared exactly, at eight decimals).
double ValorUnitario(Currency unitario, Currency Q, Currency L) {
  if (Q.Units() != 0) {
    __int128 diferenca = static_cast<__int128>(unitario.Units()) * Q.Units() -
                         static_cast<__int128>(L.Units()) * 10000;
    if (diferenca < 0) diferenca = -diferenca;
    if (diferenca > Pow10(6)) return L.ToDouble() / Q.ToDouble();
  }
  return unitario.ToDouble();
}

// A unit value is written when it is a positive number.
bool UnitarioAceito(double u) {
  return std::isfinite(u) && u > 0;
}

// A GS1 code of 8, 12, 13 or 14 digits with its check digit right; anything else has no GTIN.
std::string GTIN(const db::Query& item) {
  std::string codigo = Trim(Texto(item, "CODIGOBARRAS"));
  if (IsAllDigits(codigo) && IsValidGTIN(codigo)) return codigo;
  return std::string(kSemGTIN);
}

// The enumerator whose ordinal the text holds; the default for any other text.
template <class E>
E OrdinalDoTexto(std::string_view texto, int quantidade, E padrao) {
  const std::optional<std::int64_t> valor = TextoInteiro(texto);
  return valor ? Ordinal<E>(*valor, quantidade).value_or(padrao) : padrao;
}

// Each part goes in front of what is there: volume, area, OBS, OBSITEM.
std::string TextoAdicional(const GeraNFeContexto& c, const db::Query& item) {
  std::string texto;
  for (std::string_view campo : {"OBSITEM", "OBS"})
    if (!item.FieldByName(campo).IsNull()) texto = Texto(item, campo) + " " + texto;
  if (Inteiro(c.Modulos.fdqConfig, "NF_CONCATENAMEDIDAOBS") == 1) {
    if (Valor(item, "CALCULO1_M2") > Currency{})
      texto = " Comprimento: " + TextoMoeda(ValorObrigatorio(item, "CALCULO1_M2")) +
              " Altura: " + TextoMoeda(ValorObrigatorio(item, "CALCULO2_M2")) + " " + texto;
    if (const Currency largura = Valor(item, "CALCULO1_M3"); largura > Currency{})
      texto = " Largura: " + TextoMoeda(largura) +
              " Comprimento: " + TextoMoeda(ValorObrigatorio(item, "CALCULO2_M3")) +
              " Profundidade: " + TextoMoeda(ValorObrigatorio(item, "CALCULO3_M3")) + " " + texto;
  }
  return Trim(texto);
}

// Import declarations of the line with their additions. A declaration the join gives once per
// addition is added once.
void PreencheDeclaracoes(GeraNFeContexto& c, std::int64_t produto, TProd& prod) {
  db::Query& di = c.Modulos.dataSets.fdqBusca;
  db::Query& adicoes = c.Modulos.dataSets.fdqBusca2;
  if (!c.TemDeclaracoes) {
    AbreConsulta(di, kTemDeclaracoesSql, {c.IDNFE});
    c.TemDeclaracoes = !di.IsEmpty();
    di.Close();
  }
  if (!*c.TemDeclaracoes) return;
  AbreConsulta(di, kDeclaracoesSql, {c.IDNFE, produto});
  std::vector<std::int64_t> vistas;
  for (di.First(); !di.Eof(); di.Next()) {
    const std::int64_t id = Inteiro(di, "ID");
    if (std::ranges::find(vistas, id) != vistas.end()) continue;
    vistas.push_back(id);
    TDICollectionItem& declaracao = prod.DI.Add();
    declaracao.nDi = Texto(di, "NUMERO");
    declaracao.dDi = Obrigatorio(di, "DATA").AsDateTime();
    declaracao.xLocDesemb = Texto(di, "LOCAL");
    declaracao.UFDesemb = Texto(di, "UFDESPACHO");
    declaracao.dDesemb = Obrigatorio(di, "DATADESPACHO").AsDateTime();
    declaracao.cExportador = Texto(di, "CODIGOEXPORTADOR");
    declaracao.tpViaTransp =
        OrdinalDoTexto(Texto(di, "TIPOTRANSPORTE"), 13, TpcnTipoViaTransp::tvRodoviaria);
    declaracao.tpIntermedio =
        OrdinalDoTexto(Texto(di, "TIPOIMPORTACAO"), 3, TpcnTipoIntermedio::tiContaPropria);
    declaracao.vAFRMM = ValorObrigatorio(di, "AFRMM");
    declaracao.CNPJ = Texto(di, "CNPJIMPORTADOR");
    declaracao.UFTerceiro = Texto(di, "UFIMPORTADOR");

    AbreConsulta(adicoes, kAdicoesSql, {c.IDNFE, id, produto});
    for (adicoes.First(); !adicoes.Eof(); adicoes.Next()) {
      TAdiCollectionItem& adicao = declaracao.adi.Add();
      adicao.nAdicao = static_cast<int>(Obrigatorio(adicoes, "NUMERO").AsInteger());
      adicao.nSeqAdi = adicao.nAdicao;
      adicao.cFabricante = Texto(adicoes, "CODIGO");
      adicao.vDescDI = ValorObrigatorio(adicoes, "DESCONTO");
    }
  }
}

// A pump sale names its own line record (whose row holds the tank, the nozzle and the digest:
// the 32-digit digest does not fit the 15 characters of the order number) and its nozzle; any
// other line takes the invoice's order key.
void PreenchePedido(GeraNFeContexto& c, const db::Query& item, TProd& prod) {
  const std::string linha = std::to_string(c.ContadorItens);
  if (Inteiro(item, "IDTANQUE") > 0) {
    prod.xPed = std::to_string(Obrigatorio(item, "CODIGO").AsInteger());
    const std::int64_t bico = Inteiro(item, "IDBICO");
    prod.nItemPed = bico > 0 ? std::to_string(bico) : linha;
    return;
  }
  if (!c.ChavesDoPedido) {
    db::Query& pedido = c.Modulos.dataSets.fdqBusca2;
    AbreConsulta(pedido, kPedidoSql, {c.IDNFE});
    std::vector<std::string> chaves;
    for (pedido.First(); !pedido.Eof(); pedido.Next())
      chaves.push_back(TextoObrigatorio(pedido, "CHAVE"));
    c.ChavesDoPedido = std::move(chaves);
  }
  if (c.ChavesDoPedido->empty()) return;
  prod.xPed = c.ChavesDoPedido->back();
  prod.nItemPed = linha;
}

void PreencheExportacao(const GeraNFeContexto& c, const db::Query& item, Currency Q, TProd& prod) {
  if (prod.CFOP != "7501" && prod.CFOP != "3503") return;
  TdetExportCollectionItem& exportacao = prod.detExport.Add();
  const std::string nre = Texto(item, "NRE");
  exportacao.nRE = nre.empty() ? Texto(c.NF, "EMISSORNRE") : nre;
  if (!item.FieldByName("CHAVEEXPORTA").IsNull()) exportacao.chNFe = Texto(item, "CHAVEEXPORTA");
  exportacao.qExport = Q;
}

void PreencheCombustivel(const GeraNFeContexto& c, const db::Query& item, TProd& prod) {
  const db::Field lubrificante = item.FieldByName("LUBRIFICANTE");
  if (lubrificante.IsNull() || lubrificante.AsInteger() != 0) return;
  TComb& comb = prod.comb;
  if (!item.FieldByName("CODIGOANP").IsNull())
    comb.cProdANP = static_cast<int>(Inteiro(item, "CODIGOANP"));
  comb.CODIF.clear();
  comb.qTemp = Valor(item, "QUANTIDADE");
  comb.UFcons = Texto(c.NF, "UF");
  const std::string anp = TextoObrigatorio(item, "CODIGOANP");
  comb.descANP = DescricaoProdutoANP(anp);
  if (anp == kGLP) {
    comb.pGLP = Currency::FromInt(100);
    comb.vPart = (ValorExato(prod.vProd) / ValorExato::Inteiro(13)).Arredondado();
    comb.UFcons = Texto(c.NF, "DEST_UF");
  }
}

}  // namespace

void PreencheItens(GeraNFeContexto& c) {
  db::Query& item = c.Modulos.fdqBusca;
  AbreConsulta(item, kItensSql, {c.IDNFE});
  if (Valor(c.NF, "COUVERT") > Currency{}) {
    item.FetchAll();
    c.QuantidadeItens = static_cast<int>(item.RecordCount());
    item.First();
  }
  for (; !item.Eof(); item.Next()) {
    ++c.ContadorItens;
    try {
      PreencheProduto(c, item, c.NFe().Det.Add());
    } catch (const TextoRecusado& e) {
      throw e.DoItem(c.ContadorItens);
    }
  }
  item.Close();
}

void PreencheProduto(GeraNFeContexto& c, const db::Query& item, TDetCollectionItem& det) {
  TProd& prod = det.Prod;
  prod.nItem = c.ContadorItens;
  const std::int64_t produto = Inteiro(item, "CODIGOPRODUTO");
  prod.cProd = Texto(item, "CODIGOPRODUTO");
  prod.indEscala = TpcnIndEscala::ieNenhum;
  if (!item.FieldByName("CODIGOBENEFICIO").IsNull()) prod.cBenef = Texto(item, "CODIGOBENEFICIO");

  const std::string gerencial = Texto(item, "CODIGOGERENCIAL");
  const bool concatena =
      Inteiro(c.Modulos.dataSets.fdqConfigEmissor, "CONCATENACODIGO") != 0 && !gerencial.empty();
  const std::string descricao = Texto(item, "DESCRICAO");
  prod.xProd = LeftText(concatena ? gerencial + " - " + descricao : descricao, kTamanhoXProd);
  prod.NCM = Texto(item, "CODIGONCM");
  prod.EXTIPI.clear();
  prod.SetCFOP(Texto(item, "CFOP"));
  for (const DestinoCFOP& destino : kDestinosCFOP)
    if (!prod.CFOP.empty() && prod.CFOP.front() == destino.inicio)
      c.NFe().Ide.idDest = destino.idDest;

  // A line with ISS (or without the column) is a service.
  const db::Field iss = item.FieldByName("VALORISS");
  const bool servico = iss.IsNull() || iss.AsCurrencyUnits() != 0;
  prod.uCom = servico ? std::string(kServico) : Texto(item, "UNIDADE");
  prod.qCom = Valor(item, "QUANTIDADE");
  const Currency Q = ValorObrigatorio(item, "QUANTIDADE");
  const Currency total = ValorObrigatorio(item, "VALORTOTAL");
  const Currency unitario = ValorObrigatorio(item, "VALORUNITARIO");
  const double u = ValorUnitario(unitario, Q, DuasCasas(total));
  const bool aceito = UnitarioAceito(u);
  prod.vUnCom = aceito ? u : 0;
  prod.CEST = Texto(item, "CODCEST");
  prod.vProd = total;
  c.SomaVProd += total;
  prod.cEAN = GTIN(item);
  prod.cEANTrib = prod.cEAN;

  const std::string unidadeTributada = Texto(item, "UNIDADETRIBUTADA");
  prod.uTrib = servico                    ? std::string(kServico)
               : unidadeTributada.empty() ? Texto(item, "UNIDADE")
                                          : unidadeTributada;
  prod.qTrib = ValorObrigatorio(item, "QUANTIDADETRIBUTAVEL");
  // Another quantity gets the unit value that makes it give vProd, to the decimals the layout
  // allows.
  prod.vUnTrib = 0;
  if (aceito)
    prod.vUnTrib = prod.qTrib != prod.qCom ? Quociente(total, prod.qTrib, kCasasValorUnitario) : u;

  Currency outro;
  const Currency couvert = Valor(c.NF, "COUVERT");
  if (couvert > Currency{} && c.ContadorItens == c.QuantidadeItens) outro = couvert;
  if (!item.FieldByName("OUTROS").IsNull()) {
    const Currency outros = DuasCasas(Valor(item, "OUTROS"));
    outro = outro > Currency{} ? outros + outro : outros;
  }
  prod.vOutro = outro;
  if (!item.FieldByName("FRETE").IsNull()) prod.vFrete = Valor(item, "FRETE");
  if (!item.FieldByName("SEGURO").IsNull()) prod.vSeg = Valor(item, "SEGURO");
  // With SUFRAMA the discount is relieved ICMS, not a discount.
  const Currency desconto = Valor(item, "DESCONTOS") + Valor(item, "DESCONTO_RATEIO");
  prod.vDesc = Inteiro(c.NF, "DEST_SUFRAMA") == 0 && desconto > Currency{} ? desconto : Currency{};

  det.infAdProd = TextoAdicional(c, item);
  PreencheDeclaracoes(c, produto, prod);
  PreenchePedido(c, item, prod);
  PreencheExportacao(c, item, Q, prod);
  PreencheCombustivel(c, item, prod);

  if (c.NFe().Ide.indFinal == TpcnConsumidorFinal::cfConsumidorFinal) {
    Currency aproximado;
    for (std::string_view campo :
         {"IMPESTIMADO_NAC", "IMPESTIMADO_IMP", "IMPESTIMADO_EST", "IMPESTIMADO_MUN"})
      aproximado += Obrigatorio(item, campo).AsCurrency<Currency>();
    det.Imposto.vTotTrib = aproximado;
  }
  PreencheImpostos(c, item, det);
}

}  // namespace orv
