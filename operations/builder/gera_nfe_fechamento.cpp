// Transport, billing, additional information and export of the document; then its XML, the file
// and the NF row.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/services/notas_fiscais.h"
#include "operations/builder/gera_nfe_passos.h"
#include "operations/component/certificado.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/linha_nf.h"
#include "operations/invoice_row/xml_salvo.h"

namespace orv {
namespace {

constexpr std::array<std::string_view, 7> kTransporteSql = {
    "SELECT P.CODIGO AS IDPESSOA, N.TIPOFRETE AS MODFRETE, P.CPFCNPJ AS CNPJCPF, P.NOME AS XNOME, "
    "P.RGIE AS IE,",
    "P.PESSOAFISICAJURIDICA AS TIPOPESSOA, P.ENDERECO AS XENDER, C.CIDADE AS XMUN, C.ESTADO AS "
    "UF,",
    "N.PLACA, N.UFVEICULO AS UFVEIC, P.CTE_RNTRC AS RNTC, N.QUANTIDADEVOLUME, N.ESPECIEVOLUME, "
    "N.MARCAVOLUME, N.PESOLVOLUME, N.PESOBVOLUME",
    "FROM NF N",
    "LEFT JOIN PESSOAS P ON N.IDTRANSPORTADOR = P.CODIGO",
    "LEFT JOIN CIDADE C ON P.CIDADE = C.CODIGO",
    "WHERE N.CODIGO = :CODIGO"};

constexpr std::array<std::string_view, 1> kFaturaSql = {
    "SELECT * FROM NF_FATURA WHERE IDNF = :IDNF"};

constexpr std::array<std::string_view, 1> kVendedorSql = {
    "SELECT P.* FROM NF INNER JOIN PESSOAS P ON NF.IDVENDEDOR = P.CODIGO WHERE NF.CODIGO = :PARAM"};

constexpr char kChaveOriginalSql[] =
    "UPDATE NF SET NF.CHAVEORIGINAL = :CHAVE  WHERE NF.CODIGO = :CODIGO";
constexpr char kContingenciaSql[] =
    "UPDATE NF SET NF.STATUS = 0, NF.CHAVENFE = :CHAVE, NF.CHAVECONTINGENCIA = "
    ":CHAVENFECONTINGEM, NF.XML = :XML, NF.WEB_TRANSMITIDO = 0  WHERE NF.CODIGO = :CODIGO";
constexpr char kNormalSql[] =
    "UPDATE NF SET NF.STATUS = 0, NF.CHAVENFE = :PARAM3, NF.XML = :XML, NF.DATAHORANFEORIGINAL = "
    ":DTHORA, NF.WEB_TRANSMITIDO = 0  WHERE NF.CODIGO = :CODIGO";

// EMISSAO of an offline contingency.
constexpr std::int64_t kEmissaoOffLine = 8;
constexpr std::string_view kConsumidorAnonimo = "00000000000";
constexpr char kCreditoSimples[] =
    "Documento emitido por ME optante do simples nacional permite crédito do ICMS no valor de R$ ";
constexpr std::string_view kLinha = "\r\n";

using enum TpcnModalidadeFrete;
constexpr std::array<TpcnModalidadeFrete, 4> kModalidadesFrete = {
    mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfSemFrete};

void PreencheTransportadora(const db::Query& q, TTransporta& t) {
  t.xNome = Texto(q, "XNOME");
  t.IE = "ISENTO";
  const std::string uf = Texto(q, "UF");
  if (uf != "EX") {
    t.CNPJCPF = Texto(q, "CNPJCPF");
    if (Trim(Texto(q, "TIPOPESSOA")) == "J") t.IE = Nulo(q, "IE") ? "ISENTO" : Texto(q, "IE");
  } else {
    t.CNPJCPF.clear();
  }
  t.xEnder = Texto(q, "XENDER");
  t.xMun = Texto(q, "XMUN");
  t.UF = uf;
}

// The lines of the recipient's address for a consumer sale without identification.
std::string EnderecoDoConsumidor(const db::Query& nf) {
  return std::string(kLinha) + Texto(nf, "DEST_XNOME") + " - " + Texto(nf, "DEST_FONE") +
         std::string(kLinha) + Texto(nf, "DEST_XLGR") + " " + Texto(nf, "DEST_XNUM") + ", " +
         Texto(nf, "DEST_XBAIRRO") + std::string(kLinha) + Texto(nf, "DEST_CEP") + " - " +
         Texto(nf, "DEST_UF") + " - " + Texto(nf, "DEST_XMUN");
}

// CSOSN whose lines pass the ICMS credit to the buyer.
using enum TpcnCSOSNIcms;
constexpr std::array<TpcnCSOSNIcms, 3> kCSOSNComCredito = {csosn101, csosn201, csosn900};

struct CreditoSimples {
  Currency valor;
  Currency aliquota;
};

// The value at two decimals, halves away from zero, as the document writes it.
Currency ComoEscrito(Currency valor) {
  const std::int64_t unidades = valor.Units();
  const std::int64_t centavos = (unidades < 0 ? unidades - 50 : unidades + 50) / 100;
  return Currency::FromUnits(centavos * 100);
}

// The credit the lines grant as the document shows it, at the rate of the first that grants
// some; nothing when none does.
std::optional<CreditoSimples> CreditoDasLinhas(const TNFe& nfe) {
  std::optional<CreditoSimples> credito;
  for (int i = 0; i < nfe.Det.Count(); ++i) {
    const TICMS& icms = nfe.Det[i].Imposto.ICMS;
    if (std::ranges::find(kCSOSNComCredito, icms.CSOSN) == kCSOSNComCredito.end() ||
        icms.pCredSN <= Currency{} || icms.vCredICMSSN <= Currency{})
      continue;
    if (!credito) credito = CreditoSimples{Currency{}, icms.pCredSN};
    credito->valor += ComoEscrito(icms.vCredICMSSN);
  }
  return credito;
}

// Runs the statements as one unit in the shared transaction: inside a savepoint when the caller
// holds the transaction open, else in a transaction committed here and started again, as every
// write of the operations leaves it. A failure undoes the unit only and raises.
template <class Comandos>
void ExecutaNaTransacao(GeraNFeModulos& m, Comandos&& comandos) {
  db::Transaction& transacao = m.FDTransaction1;
  transacao.StartTransaction();
  try {
    comandos(m.cdsBusca);
    transacao.Commit();
  } catch (...) {
    transacao.Rollback();
    throw;
  }
  if (!transacao.Active()) transacao.StartTransaction();
}

}  // namespace

void PreencheTransporte(GeraNFeContexto& c) {
  db::Query& q = c.Modulos.fdqBusca;
  TTransp& transp = c.NFe().Transp;
  AbreConsulta(q, kTransporteSql, {c.IDNFE});
  const std::int64_t modalidade = Obrigatorio(q, "MODFRETE").AsInteger();
  if (modalidade >= 0 && modalidade < static_cast<std::int64_t>(kModalidadesFrete.size()))
    transp.modFrete = kModalidadesFrete[static_cast<std::size_t>(modalidade)];
  if (c.Modelo == "65") transp.modFrete = mfSemFrete;

  // A NULL carrier code counts as a carrier; the name decides.
  const bool transportadora =
      (Nulo(q, "IDPESSOA") || Inteiro(q, "IDPESSOA") != 0) && !Nulo(q, "XNOME");
  if (transportadora) PreencheTransportadora(q, transp.Transporta);

  if (c.NFe().Ide.idDest == TpcnDestinoOperacao::doInterna) {
    const std::string placa = Texto(q, "PLACA");
    if (!placa.empty()) {
      transp.veicTransp.placa = placa;
      const std::string uf = Texto(q, "UFVEIC");
      if (!uf.empty()) transp.veicTransp.UF = uf;
      transp.veicTransp.RNTC = Texto(q, "RNTC");
    }
  }

  // Without a quantity, kind, brand or weight the document has no volume to describe.
  const bool volume = Valor(q, "QUANTIDADEVOLUME") > Currency{} ||
                      !Trim(Texto(q, "ESPECIEVOLUME")).empty() ||
                      !Trim(Texto(q, "MARCAVOLUME")).empty() ||
                      Valor(q, "PESOLVOLUME") > Currency{} || Valor(q, "PESOBVOLUME") > Currency{};
  if (!volume) return;
  TVolCollectionItem& vol = transp.Vol.Add();
  if (!Nulo(q, "QUANTIDADEVOLUME")) vol.qVol = static_cast<int>(Inteiro(q, "QUANTIDADEVOLUME"));
  if (!Nulo(q, "ESPECIEVOLUME")) vol.esp = Texto(q, "ESPECIEVOLUME");
  if (!Nulo(q, "MARCAVOLUME")) vol.marca = Texto(q, "MARCAVOLUME");
  vol.nVol.clear();
  if (const Currency peso = Valor(q, "PESOLVOLUME"); peso >= Currency{}) vol.pesoL = peso;
  if (const Currency peso = Valor(q, "PESOBVOLUME"); peso >= Currency{}) vol.pesoB = peso;
}

void PreencheCobranca(GeraNFeContexto& c) {
  db::Query& q = c.Modulos.fdqBusca;
  TCobr& cobr = c.NFe().Cobr;
  AbreConsulta(q, kFaturaSql, {c.IDNFE});
  cobr.Fat.vLiq = Currency{};
  if (!c.Modelo55() || q.IsEmpty()) return;
  cobr.Fat.nFat = std::to_string(c.NFe().Ide.nNF);
  cobr.Fat.vDesc = Currency{};
  for (q.First(); !q.Eof(); q.Next()) {
    TDupCollectionItem& dup = cobr.Dup.Add();
    // Three digits; a longer instalment number is written as it is.
    const std::string parcela = TextoObrigatorio(q, "PARCELA");
    dup.nDup = parcela.size() < 3 ? std::string(3 - parcela.size(), '0') + parcela : parcela;
    dup.dVenc = Obrigatorio(q, "VENCIMENTO").AsDateTime();
    dup.vDup = ValorObrigatorio(q, "VALOR");
    cobr.Fat.vLiq += dup.vDup;
    cobr.Fat.vOrig = cobr.Fat.vLiq;
  }
}

void PreencheInformacoesAdicionais(GeraNFeContexto& c) {
  const db::Query& nf = c.NF;
  const db::Query& config = c.Modulos.fdqConfig;
  TNFe& nfe = c.NFe();
  // The point-of-sale module opens the text with its digest.
  std::string texto =
      c.Modulos.Modulo == kModuloPAF ? Trim("MD-5: " + c.Modulos.ParamMD5) : std::string();
  texto = Trim(texto + Texto(nf, "INFCPL"));
  if (Inteiro(config, "NFE_ENDERECOEMOBSNFCE") == 1 &&
      Texto(nf, "DEST_CNPJCPF") == kConsumidorAnonimo)
    texto += EnderecoDoConsumidor(nf);

  db::Query& vendedor = c.Modulos.fdqBusca;
  AbreConsulta(vendedor, kVendedorSql, {c.IDNFE});
  if (!vendedor.IsEmpty() && Inteiro(vendedor, "CODIGO") > 0)
    texto += " Vend: " + Trim(TextoObrigatorio(vendedor, "NOME"));

  if (nfe.Emit.CRT == TpcnCRT::crtSimplesNacional &&
      nfe.Ide.indFinal == TpcnConsumidorFinal::cfNao) {
    if (const std::optional<CreditoSimples> credito = CreditoDasLinhas(nfe))
      texto = Trim(texto + " " + kCreditoSimples + TextoMoeda(credito->valor) +
                   ", correspondente a alíquota de " +
                   FloatToStr(credito->aliquota.ToDouble(), StartupFormatSettings()) +
                   "% conforme Art. 23 da LC 123 de 2006.");
  }
  if (c.SomaVICMSUFDest > Currency{} || c.SomaVFCPUFDest > Currency{} ||
      c.SomaVICMSUFRemet > Currency{})
    texto = Trim(texto + " Valores totais do ICMS Interestadual: DIFAL da UF destino R$" +
                 TextoMoeda(c.SomaVICMSUFDest) + " + FCP R$" + TextoMoeda(c.SomaVFCPUFDest) + ";");
  nfe.InfAdic.infCpl = texto;
  nfe.InfAdic.infAdFisco = Texto(nf, "INFADFISCO");
}

void PreencheExporta(GeraNFeContexto& c) {
  const db::Query& nf = c.NF;
  TNFe& nfe = c.NFe();
  using F = TpcnFinalidadeNFe;
  const F finalidade = nfe.Ide.finNFe;
  const std::string tpnf = Trim(Texto(nf, "TPNF"));
  const std::string uf = Texto(nf, "UFEMBARQ");
  if (uf.empty() || Texto(nf, "DEST_UF") != "EX" || (tpnf != "SP" && tpnf != "DS") ||
      (finalidade != F::fnNormal && finalidade != F::fnComplementar && finalidade != F::fnAjuste))
    return;
  const std::string local = Texto(nf, "XLOCEMBARQ");
  const std::string exporta = Texto(nf, "XLOCEXPORTA");
  nfe.exporta.UFSaidaPais = uf;
  nfe.exporta.xLocDespacho = local;
  nfe.exporta.xLocExporta = exporta.empty() ? local : exporta;
  nfe.exporta.UFembarq = uf;
  nfe.exporta.xLocEmbarq = local;
}

namespace {

// "NCM, CFOP".
std::string Lista(const std::vector<std::string>& nomes) {
  std::string lista;
  for (const std::string& nome : nomes) {
    if (!lista.empty()) lista += ", ";
    lista += nome;
  }
  return lista;
}

// A mending keeps what the consumer holds: the key, and the data but for the elements the refusal
// lets change; a mending that changes nothing mends nothing.
void ConfereComImpresso(const TDocumentoImpresso& impresso, const std::string& chave,
                        const std::string& xml) {
  if (chave != impresso.chave) {
    throw EOrvException("Os dados atuais dariam outra chave de acesso (" + chave +
                        ") ao documento emitido sob a chave " + impresso.chave +
                        ": número, série, emitente e modelo devem ser os mesmos");
  }
  if (const std::string diferenca = DiferencaDeDados(impresso.xml, xml, impresso.alteraveis);
      !diferenca.empty()) {
    throw EOrvException(
        "os dados atuais da nota diferem do documento impresso, que o consumidor tem, em <" +
        diferenca + "> (itens, quantidades, valores, impostos, partes e datas devem ser os mesmos" +
        (impresso.alteraveis.empty()
             ? std::string()
             : "; só pode mudar o que a SEFAZ recusou: " + Lista(impresso.alteraveis)) +
        ")");
  }
  if (DiferencaDeDados(impresso.xml, xml, {}).empty()) {
    throw EOrvException("os dados atuais da nota são os do documento impresso: nada a corrigir" +
                        (impresso.alteraveis.empty()
                             ? std::string()
                             : " (a SEFAZ recusou " + Lista(impresso.alteraveis) + ")"));
  }
}

}  // namespace

void GravaNFe(GeraNFeContexto& c, const TDocumentoImpresso* impresso) {
  NotaFiscal& nota = c.Componente.NotasFiscais().Items(0);
  nota.GerarXML();
  const std::string& id = c.NFe().infNFe.ID;
  const std::string chave = id.size() > 3 ? id.substr(3, 44) : std::string();
  if (impresso) ConfereComImpresso(*impresso, chave, nota.XMLOriginal());
  const bool offLine = Inteiro(c.NF, "TPEMIS") == kEmissaoOffLine;
  // A document issued offline is issued as it is printed: signed now, by a certificate that can
  // sign, so that its DANFC-e's QR code carries the digest of the very document the authority
  // receives later.
  if (offLine) {
    if (const std::string causa =
            CertificadoInutilizavel(c.Componente, c.Modulos.clock, c.NFe().Emit.CNPJCPF);
        !causa.empty()) {
      throw EOrvException(causa);
    }
    nota.Assinar();
  }
  const std::string pasta =
      PastaXMLSalvo(c.Componente.Configuracoes().Arquivos().PathSalvar(), nota.NumID());
  // The row holds the document; its copy here is what the send reads, a record only for a
  // document issued offline, which the DANFC-e is printed from.
  if (!nota.GravarXML("", pasta, offLine ? TGravacao::Registro : TGravacao::Copia))
    throw EOrvException("Não foi possível salvar o XML em " + pasta);

  const bool primeira = Trim(Texto(c.NF, "CHAVEORIGINAL")).empty();
  const std::string xml = nota.XMLOriginal();
  const TDateTime agora = c.Agora();
  ExecutaNaTransacao(c.Modulos, [&](db::Query& q) {
    if (primeira) {
      q.Close();
      q.SetSql(kChaveOriginalSql);
      q.Params(0).SetString(chave);
      q.Params(1).SetInteger(c.IDNFE);
      q.Execute();
    }
    q.Close();
    q.SetSql(offLine ? kContingenciaSql : kNormalSql);
    std::size_t p = 0;
    q.Params(p++).SetString(chave);
    if (offLine) q.Params(p++).SetString(chave);
    q.Params(p++).SetString(xml);
    if (!offLine) q.Params(p++).SetDateTime(agora);
    q.Params(p++).SetInteger(c.IDNFE);
    q.Execute();
    if (q.RowsAffected() != 1) throw EOrvException(NotaNaoEncontrada(c.IDNFE));
  });
}

}  // namespace orv
