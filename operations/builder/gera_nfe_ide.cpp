// Identification, responsible party, purpose and presence of the document.

#include <array>
#include <string_view>

#include "data/routines/program_globals.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "operations/builder/gera_nfe_passos.h"

namespace orv {
namespace {

// A row pairs the TPNF text of the invoice with the document direction. PreencheIdentificacao
// trims the column before it compares, and text outside the table leaves tpNF as it was.
struct TipoNota {
  std::string_view TPNF;
  TpcnTipoNFe tpNF;
};
// "DE" returns an entry (an exit document), "DS" returns a sale (an entry document).
constexpr std::array<TipoNota, 4> kTiposNota = {{{"EP", TpcnTipoNFe::tnEntrada},
                                                 {"DS", TpcnTipoNFe::tnEntrada},
                                                 {"SP", TpcnTipoNFe::tnSaida},
                                                 {"DE", TpcnTipoNFe::tnSaida}}};

// Ties an emission type to the justification text sent with it. An emission type without a row
// here gets neither dhCont nor xJust.
struct Contingencia {
  TpcnTipoEmissao tpEmis;
  std::string_view xJust;
};
constexpr std::array<Contingencia, 2> kContingencias = {
    {{TpcnTipoEmissao::teContingencia, "SERVIDOR DA SEFAZ FORA DO AR"},
     {TpcnTipoEmissao::teOffLine, "PROBLEMAS COM CONEXÃO DE INTERNET"}}};

// The supplier of this program as every document names it.
constexpr std::string_view kRespTecCNPJ = "98765432000198";
constexpr std::string_view kRespTecContato = "SUPORTE ORVALIA SISTEMAS";
constexpr std::string_view kRespTecEmail = "suporte@orvaliasistemas.com.br";
constexpr std::string_view kRespTecFone = "4130000000";
constexpr std::string_view kCSRT = "Q7WMZ4HRT0PLK2XJD9NB5CSV8GYA6UEF3IO1";

// Date plus time of day; no date stays no date.
TDateTime DataHora(TDateTime data, TDateTime hora) {
  // TDateTime counts days, with the time as a fraction, so 45000 + 0.5 is noon of day 45000.
  // Without the test, a missing date plus a time would become a time on day zero instead of
  // staying empty.
  return data == 0 ? 0 : data + hora;
}

}  // namespace

// Run this before PreencheResponsavelTecnico and PreencheFinalidade, which read the tpAmb set
// here. It also switches the model in the shared component configuration, so the effect reaches
// beyond this document.
void PreencheIdentificacao(GeraNFeContexto& c) {
  TIde& ide = c.NFe().Ide;
  const db::Query& nf = c.NF;
  TGeralConfNFe& geral = c.Componente.Configuracoes().Geral();
  ide.modelo = static_cast<int>(TextoInteiro(c.Modelo).value_or(55));
  if (c.Modelo55()) {
    // One time column serves both dates: HSAIENT is added to the exit date and to the issue date.
    const TDateTime hora = nf.FieldByName("HSAIENT").AsDateTime();
    geral.SetModeloDF(TpcnModeloDF::moNFe);
    ide.dSaiEnt = DataHora(nf.FieldByName("DSAIENT").AsDateTime(), hora);
    ide.dEmi = DataHora(nf.FieldByName("DEMI").AsDateTime(), hora);
  } else {
    // A consumer invoice is issued when it is built: the state's date and time now, one moment
    // (a sale before midnight built after it is dated after it).
    const TDateTime agora = c.Agora();
    ide.dEmi = agora;
    geral.SetModeloDF(TpcnModeloDF::moNFCe);
    ide.hSaiEnt = TimeOf(agora);
  }
  ide.serie = static_cast<int>(Inteiro(nf, "SERIE"));
  ide.nNF = static_cast<int>(Inteiro(nf, "NNF"));

  const std::string tpnf = Trim(Texto(nf, "TPNF"));
  for (const TipoNota& tipo : kTiposNota)
    if (tipo.TPNF == tpnf) ide.tpNF = tipo.tpNF;

  // TPEMIS holds the ordinal of the enumerator. A value that Ordinal rejects leaves tpEmis unset
  // here and skips the contingency data too.
  if (auto tpEmis = Ordinal<TpcnTipoEmissao>(Inteiro(nf, "TPEMIS"), 9)) {
    ide.tpEmis = *tpEmis;
    for (const Contingencia& contingencia : kContingencias) {
      if (contingencia.tpEmis != *tpEmis) continue;
      ide.dhCont = c.Agora();
      ide.xJust = contingencia.xJust;
    }
  }
  // AMBIENTE 0 is homologation, 1 production.
  switch (Inteiro(nf, "TPAMB")) {
    case 0:
      ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
      break;
    case 1:
      ide.tpAmb = TpcnTipoAmbiente::taProducao;
      break;
    default:
      break;
  }
  ide.verProc = VersaoSistema();
  ide.cUF = static_cast<int>(Inteiro(nf, "CUF"));
  ide.cMunFG = static_cast<int>(Inteiro(nf, "CMUNFG"));
}

void PreencheResponsavelTecnico(GeraNFeContexto& c) {
  TinfRespTec& resp = c.NFe().infRespTec;
  resp.CNPJ = kRespTecCNPJ;
  resp.xContato = kRespTecContato;
  resp.email = kRespTecEmail;
  resp.fone = kRespTecFone;
  if (Texto(c.NF, "UF") == "PR" && c.NFe().Ide.tpAmb == TpcnTipoAmbiente::taHomologacao) {
    resp.idCSRT = 1;
    resp.hashCSRT = kCSRT;
  }
}

void PreencheFinalidade(GeraNFeContexto& c) {
  TIde& ide = c.NFe().Ide;
  const db::Query& nf = c.NF;
  const std::string tpnf = Trim(Texto(nf, "TPNF"));
  switch (Inteiro(nf, "FINALIDADE")) {
    // FINALIDADE 1 covers two purposes, and the TPNF code decides between a return and a normal
    // document. DevolucaoSemIndustria later depends on this result.
    case 1:
      ide.finNFe = Devolucao(tpnf) ? TpcnFinalidadeNFe::fnDevolucao : TpcnFinalidadeNFe::fnNormal;
      break;
    case 2:
      ide.finNFe = TpcnFinalidadeNFe::fnComplementar;
      break;
    case 3:
      ide.finNFe = TpcnFinalidadeNFe::fnAjuste;
      break;
    default:
      break;
  }
  if (auto indFinal = Ordinal<TpcnConsumidorFinal>(Inteiro(nf, "INDFINAL"), 2))
    ide.indFinal = *indFinal;

  if (!c.Modelo55()) {
    ide.indPres = TpcnPresencaComprador::pcPresencial;
  } else if (const std::int64_t indPres = Inteiro(nf, "INDPRES"); indPres == 9) {
    ide.indPres = TpcnPresencaComprador::pcOutros;
  } else if (auto presenca = Ordinal<TpcnPresencaComprador>(indPres, 6)) {
    ide.indPres = *presenca;
  }
  using P = TpcnPresencaComprador;
  // These are the forms of sale made away from the counter. The test reads the indPres chosen just
  // above, so it has to stay after that choice.
  const bool remota = ide.indPres == P::pcInternet || ide.indPres == P::pcTeleatendimento ||
                      ide.indPres == P::pcEntregaDomicilio || ide.indPres == P::pcOutros;
  if (remota && c.RegrasNovas(ide.tpAmb))
    ide.indIntermed = TindIntermed::iiOperacaoSemIntermediador;

  // The order of the tests matters: the INTERESTADUAL flag wins over the states, and "EX" counts
  // as abroad when UFDESEMBARQUE is filled. This is a first value, because PreencheProduto
  // replaces idDest when a line's CFOP starts with 7, 6, 2 or 5. Running this step after the items
  // would undo that.
  const std::string ufDest = Texto(nf, "DEST_UF");
  if (Inteiro(nf, "INTERESTADUAL") == 1)
    ide.idDest = TpcnDestinoOperacao::doInterestadual;
  else if (ufDest == "EX" && !Texto(nf, "UFDESEMBARQUE").empty())
    ide.idDest = TpcnDestinoOperacao::doExterior;
  else if (Texto(nf, "UF") != ufDest && ufDest != "EX")
    ide.idDest = TpcnDestinoOperacao::doInterestadual;
  else
    ide.idDest = TpcnDestinoOperacao::doInterna;

  ide.tpImp = c.Modelo55() ? TpcnTipoImpressao::tiRetrato : TpcnTipoImpressao::tiNFCe;
}

}  // namespace orv
