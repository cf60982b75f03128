// Pickup and delivery places and the referenced documents.

#include <array>
#include <string_view>

#include "data/routines/text_routines.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/unicode.h"
#include "nfe/services/notas_fiscais.h"
#include "operations/builder/gera_nfe_passos.h"

namespace orv {
namespace {

// Fills the pickup and delivery places and the referenced documents of the invoice from the
// database. All three entry points work through the shared query fdqBusca: each statement reopens
// it with the invoice id as its one parameter, so a result must be used up before the next is
// opened. The places are written in two passes. The first sets the full place, party name and CEP
// included, and the second writes the address fields again from the same tables. References come
// from the returned documents or, when there are no such rows, from the consumer documents linked
// to this invoice.
constexpr std::array<std::string_view, 8> kEntregaSql = {
    "SELECT E.CPFCNPJ, E.RUA AS LOGRADOURO, E.NUMERO, E.COMPLEMENTO, E.BAIRRO, ",
    "C.IBGE AS COD_MUNICIPIO, C.CIDADE AS NOME_MUNICIPIO, ",
    "NF.NOMEPESSOA AS RAZAO_SOCIAL, ",
    "E.OBS AS OBSERVACAO, C.ESTADO, E.OBS AS CEP",
    "FROM NF_ENTREGA E ",
    "INNER JOIN NF ON NF.CODIGO = E.IDNF ",
    "INNER JOIN CIDADE C ON E.IDCIDADE = C.CODIGO",
    "WHERE E.IDNF = :DOCUMENTO"};

constexpr std::array<std::string_view, 8> kRetiradaSql = {
    "SELECT E.CPFCNPJ, E.RUA AS LOGRADOURO, E.NUMERO, E.COMPLEMENTO, E.BAIRRO, ",
    "C.IBGE AS COD_MUNICIPIO, C.CIDADE AS NOME_MUNICIPIO, ",
    "NF.NOMEPESSOA AS RAZAO_SOCIAL, ",
    "E.OBS AS OBSERVACAO, C.ESTADO, E.OBS AS CEP",
    "FROM NF_RETIRADA E ",
    "INNER JOIN NF ON NF.CODIGO = E.IDNF ",
    "INNER JOIN CIDADE C ON E.IDCIDADE = C.CODIGO ",
    "WHERE E.IDNF = :DOCUMENTO"};

// The alias R and the plain column names are what PreencheEndereco reads (RUA, CIDADE, IBGE),
// unlike the renamed columns that PreencheLocal expects, so the two kinds of statement cannot be
// swapped.
constexpr std::array<std::string_view, 1> kRetiradaEnderecoSql = {
    "SELECT R.*, C.CIDADE, C.IBGE, C.ESTADO FROM NF_RETIRADA R INNER JOIN CIDADE C ON R.IDCIDADE "
    "= C.CODIGO WHERE R.IDNF = :PARAM"};

constexpr std::array<std::string_view, 1> kEntregaEnderecoSql = {
    "SELECT R.*, C.CIDADE, C.IBGE, C.ESTADO FROM NF_ENTREGA R INNER JOIN CIDADE C ON R.IDCIDADE "
    "= C.CODIGO WHERE R.IDNF = :PARAM"};

constexpr std::array<std::string_view, 1> kDevolucoesSql = {
    "SELECT * FROM NF_DEVOLUCOES D WHERE D.IDNF = :PARAM"};

// The grouping covers all four selected columns, so identical rows collapse and a document is
// referenced once.
constexpr std::array<std::string_view, 1> kCuponsSql = {
    "SELECT NF.MODELO, NF.CHAVENFE, NF.DOCUMENTO, NF.IDECF FROM NF WHERE NF.IDNFBASEADA = :PARAM "
    "AND NF.MODELO IN ('33','65') group by 1,2,3,4"};

// Stands in for a CEP that does not read as an integer, so such a text does not stop the build.
constexpr int kCEPDesconhecido = 99999999;
constexpr int kMunicipioExterior = 9999999;
constexpr int kCodigoBrasil = 1058;

// The party name, address and phone of a place; the CEP column is required for the pickup place.
template <class Local>
void PreencheLocal(const db::Query& q, Local& local, bool cepObrigatorio) {
  const std::string documento = Texto(q, "CPFCNPJ");
  local.CNPJCPF = TIRAPONTO(documento);
  local.xNome = Texto(q, "RAZAO_SOCIAL");
  local.xLgr = Texto(q, "LOGRADOURO");
  local.nro = Texto(q, "NUMERO");
  local.xBairro = Texto(q, "BAIRRO");
  local.xCpl.clear();
  // A NULL city code raises here, before any of the messages at the end of the method can be
  // reported.
  local.cMun = static_cast<int>(Obrigatorio(q, "COD_MUNICIPIO").AsInteger());
  local.xMun = Texto(q, "NOME_MUNICIPIO");
  local.UF = Texto(q, "ESTADO");
  // For a delivery a NULL CEP reads as "", which is no integer, so the place gets 99999999; for a
  // pickup the same NULL raises the conversion error.
  const std::string cep = cepObrigatorio ? TextoObrigatorio(q, "CEP") : Texto(q, "CEP");
  local.CEP = static_cast<int>(TextoInteiro(cep).value_or(kCEPDesconhecido));
  local.cPais = kCodigoBrasil;
  local.xPais = "BRASIL";
  // The place's phone is kept in its complement; no complement, no phone.
  const std::string complemento = Texto(q, "COMPLEMENTO");
  local.fone = complemento.empty() ? std::string() : TIRAPONTO(complemento);
  local.Email.clear();
  local.IE.clear();

  // The checks run in this order after the place is filled, so with several fields missing only
  // the first is reported, and the place already holds the values read.
  if (documento.empty()) throw EOrvException("CNPJ/CPF é obrigatório!");
  if (local.xLgr.empty()) throw EOrvException("Logradouro é obrigatório!");
  if (local.nro.empty()) throw EOrvException("Número é obrigatório!");
  if (local.xMun.empty()) throw EOrvException("Nome do Município (xMun) é obrigatório!");
}

template <class Local>
void PreencheEndereco(const db::Query& q, Local& local) {
  // A NULL in any column read here raises, COMPLEMENTO included. Fields this method does not
  // touch, such as xNome, CEP and fone, keep what the first pass gave them.
  local.CNPJCPF = TextoObrigatorio(q, "CPFCNPJ");
  local.xLgr = TextoObrigatorio(q, "RUA");
  local.nro = TextoObrigatorio(q, "NUMERO");
  local.xCpl = TextoObrigatorio(q, "COMPLEMENTO");
  local.xBairro = TextoObrigatorio(q, "BAIRRO");
  const std::string uf = TextoObrigatorio(q, "ESTADO");
  // Abroad, the fixed municipality code and name replace the city's own, and IBGE and CIDADE are
  // not read, so a NULL in them does no harm.
  if (uf == "EX") {
    local.cMun = kMunicipioExterior;
    local.xMun = "EXTERIOR";
  } else {
    local.cMun = static_cast<int>(Obrigatorio(q, "IBGE").AsInteger());
    local.xMun = TextoObrigatorio(q, "CIDADE");
  }
  local.UF = uf;
}

}  // namespace

void PreencheLocaisComNome(GeraNFeContexto& c) {
  db::Query& q = c.Modulos.fdqBusca;
  AbreConsulta(q, kEntregaSql, {c.IDNFE});
  // Only the row the query stands on after opening is used; with no row the place is left
  // untouched.
  if (!q.IsEmpty()) PreencheLocal(q, c.NFe().Entrega, false);
  AbreConsulta(q, kRetiradaSql, {c.IDNFE});
  if (!q.IsEmpty()) PreencheLocal(q, c.NFe().Retirada, true);
}

// One returned-document row can add up to two references: its access key, and then a paper
// reference when TIPO is "P" or MODELO is "01". A "P" row with a key therefore gives one refNFe
// item and one RefNFP item.
void PreencheReferencias(GeraNFeContexto& c) {
  db::Query& q = c.Modulos.fdqBusca;
  TNFrefCollection& referencias = c.NFe().Ide.NFref;
  AbreConsulta(q, kDevolucoesSql, {c.IDNFE});
  if (!q.IsEmpty()) {
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string tipo = Trim(Texto(q, "TIPO"));
      if (tipo == "O") continue;  // order keys of the product lines
      if (const std::string chave = Texto(q, "CHAVE"); !chave.empty())
        referencias.Add().refNFe = chave;
      const bool produtor = tipo == "P";
      // Other rows are complete with their key, so the numeric columns below are not required of
      // them.
      if (!produtor && Trim(Texto(q, "MODELO")) != "01") continue;
      // The required columns are read before Add, so a NULL raises without leaving an empty
      // reference in the collection.
      const int cUF = static_cast<int>(Obrigatorio(q, "UF").AsInteger());
      const std::string modelo = TextoObrigatorio(q, "MODELO");
      const int serie = static_cast<int>(Obrigatorio(q, "SERIE").AsInteger());
      const int nNF = static_cast<int>(Obrigatorio(q, "DOCUMENTO").AsInteger());
      TNFrefCollectionItem& ref = referencias.Add();
      if (produtor) {
        TRefNFP& nfp = ref.RefNFP;
        nfp.cUF = cUF;
        nfp.AAMM = Texto(q, "AAMM");
        nfp.CNPJCPF = Texto(q, "CNPJCPF");
        nfp.IE = Texto(q, "IE");
        nfp.modelo = modelo;
        nfp.serie = serie;
        nfp.nNF = nNF;
      } else {
        TRefNF& nf = ref.RefNF;
        nf.cUF = cUF;
        nf.AAMM = Texto(q, "AAMM");
        nf.CNPJ = Texto(q, "CNPJCPF");
        // RefNF takes the model as a number, so "01" becomes 1, while RefNFP above keeps the text.
        nf.modelo = static_cast<int>(InteiroDoTexto(modelo));
        nf.serie = serie;
        nf.nNF = nNF;
      }
    }
    // Reached whenever the invoice has rows in NF_DEVOLUCOES, even if all were skipped as order
    // keys; the consumer documents are then not looked up.
    return;
  }
  // No returned documents: the consumer documents this invoice was issued from.
  AbreConsulta(q, kCuponsSql, {c.IDNFE});
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string modelo = Trim(Texto(q, "MODELO"));
    if (modelo == "65") {
      referencias.Add().refNFe = TextoObrigatorio(q, "CHAVENFE");
    } else if (modelo == "33") {
      TRefECF& ecf = referencias.Add().RefECF;
      ecf.modelo = TpcnECFModRef::ECFModRef2B;
      ecf.nECF = TextoObrigatorio(q, "IDECF");
      ecf.nCOO = TextoObrigatorio(q, "DOCUMENTO");
    }
  }
}

// Must run after PreencheLocaisComNome where both apply, because the later values win: xCpl, for
// instance, is cleared there and gets COMPLEMENTO here.
void PreencheRetiradaEntrega(GeraNFeContexto& c) {
  db::Query& q = c.Modulos.fdqBusca;
  AbreConsulta(q, kRetiradaEnderecoSql, {c.IDNFE});
  if (!q.IsEmpty()) PreencheEndereco(q, c.NFe().Retirada);
  AbreConsulta(q, kEntregaEnderecoSql, {c.IDNFE});
  if (!q.IsEmpty()) PreencheEndereco(q, c.NFe().Entrega);
}

}  // namespace orv
