// Emitter, recipient and the parties authorised to download the XML.

#include <string_view>

#include "data/routines/code_tables.h"
#include "data/routines/document_checks.h"
#include "data/routines/text_routines.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "operations/builder/gera_nfe_passos.h"

namespace orv {
namespace {

// Fills the emitter, the recipient and the parties allowed to download the XML from the invoice
// row and the configuration. The recipient's common fields are set first, then a national or a
// foreign routine completes them according to the state, and last the SUFRAMA and exemption
// columns may override the tax indicator that routine chose. The emitter must be filled before the
// authorised parties, which are compared with its document.
constexpr int kCodigoBrasil = 1058;
constexpr int kMunicipioExterior = 9999999;
constexpr std::string_view kConsumidorAnonimo = "00000000000";
constexpr char kSemCidade[] =
    "Destinatário: Não foi informada uma cidade correta no cadastro da pessoa";
constexpr char kCEPInvalido[] = "Destinatário: CEP inválido";
constexpr char kSemIdentificacao[] =
    "Destinatário: Numero do documento de identificação inválido, informe algum documento que "
    "identifique-o no cadastro";

void PreencheDestinatarioNacional(GeraNFeContexto& c, TDest& dest) {
  const db::Query& nf = c.NF;
  TEnderDest& ender = dest.EnderDest;
  const std::string cMun = Texto(nf, "DEST_CMUN");
  // The column is tested as text because a NULL would read as 0 in the integer read below and pass
  // as a city code.
  if (cMun.empty()) throw EOrvException(kSemCidade);
  ender.cMun = static_cast<int>(Inteiro(nf, "DEST_CMUN"));
  ender.xMun = Texto(nf, "DEST_XMUN");
  // The digits of the CEP, as for the emitter: "80010-000" is 80010000.
  const std::string cep = SoNumeros(Texto(nf, "DEST_CEP"));
  if (cep.empty()) throw EOrvException(kCEPInvalido);
  ender.CEP = static_cast<int>(InteiroDoTexto(cep));
  ender.UF = Texto(nf, "DEST_UF");
  ender.cPais = static_cast<int>(Inteiro(nf, "DEST_CPAIS"));
  ender.xPais = Texto(nf, "DEST_XPAIS");

  const bool empresa = Trim(Texto(nf, "DEST_PFJ")) == "J";
  const std::string ie = Trim(Texto(nf, "DEST_IE"));
  const std::int64_t contribuinte = Inteiro(nf, "CONTRIBUINTEICMS");
  dest.CNPJCPF = Texto(nf, "DEST_CNPJCPF");
  dest.IE.clear();
  // Start from non-contributor without IE; the branches below only add to that. A person gets an
  // IE when CONTRIBUINTEICMS is 1, with the indicator unchanged. A company needs an IE and model
  // 55, and becomes a contributor when CONTRIBUINTEICMS is not 0.
  dest.indIEDest = TpcnindIEDest::inNaoContribuinte;
  if (!empresa) {
    if (contribuinte == 1) dest.IE = Texto(nf, "DEST_IE");
  } else if (!ie.empty() && c.Modelo55()) {
    dest.IE = Texto(nf, "DEST_IE");
    if (contribuinte != 0) dest.indIEDest = TpcnindIEDest::inContribuinte;
  }
  // The document number used for an anonymous consumer is dropped, so the recipient goes out
  // without one.
  if (dest.CNPJCPF == kConsumidorAnonimo) dest.CNPJCPF.clear();
}

void PreencheDestinatarioEstrangeiro(GeraNFeContexto& c, TDest& dest) {
  const db::Query& nf = c.NF;
  TEnderDest& ender = dest.EnderDest;
  ender.cMun = kMunicipioExterior;
  ender.xMun = Texto(nf, "DEST_XMUN");
  // The municipality code is fixed for foreign recipients, so the city name is what shows that a
  // city was registered.
  if (ender.xMun.empty()) throw EOrvException(kSemCidade);
  ender.UF = Texto(nf, "DEST_UF");
  // A foreign city's IBGE column holds the BACEN code of its country.
  const std::string pais = Texto(nf, "DEST_CMUN");
  ender.cPais = static_cast<int>(Inteiro(nf, "DEST_CMUN"));
  // The country table is looked up by a four-digit code, so 160 is searched as "0160".
  ender.xPais =
      Texto(nf, "UFDESEMBARQUE").empty() ? NomePaisBACEN(ZeroFillNumber(ender.cPais, 4)) : pais;
  dest.idEstrangeiro.clear();
  // With INDFINAL 1 the recipient must be identified, and for foreigners DEST_IE holds that
  // document; in other cases idEstrangeiro stays empty and nothing is demanded.
  if (Inteiro(nf, "INDFINAL") == 1) {
    if (Texto(nf, "DEST_IE").empty()) throw EOrvException(kSemIdentificacao);
    dest.idEstrangeiro = Texto(nf, "DEST_IE");
  }
  dest.indIEDest = TpcnindIEDest::inNaoContribuinte;
}

}  // namespace

void PreencheEmitente(GeraNFeContexto& c) {
  const db::Query& nf = c.NF;
  TEmit& emit = c.NFe().Emit;
  emit.CNPJCPF = Texto(nf, "CNPJCPF");
  emit.IE = Texto(nf, "IE");
  emit.xNome = Texto(nf, "XNOME");
  emit.xFant = Texto(nf, "XFANT");
  TenderEmit& ender = emit.EnderEmit;
  ender.fone = Texto(nf, "FONE");
  // Punctuation is stripped before the conversion. A CEP or CMUN with no digits at all raises
  // EConvertError, so both are in effect required of the emitter.
  ender.CEP = static_cast<int>(InteiroDoTexto(SoNumeros(Texto(nf, "CEP"))));
  ender.xLgr = Texto(nf, "XLGR");
  ender.nro = Texto(nf, "NRO");
  ender.xCpl = Texto(nf, "XCPL");
  ender.xBairro = Texto(nf, "XBAIRRO");
  ender.cMun = static_cast<int>(InteiroDoTexto(SoNumeros(Texto(nf, "CMUN"))));
  ender.xMun = Texto(nf, "XMUN");
  ender.UF = Texto(nf, "UF");
  ender.cPais = kCodigoBrasil;
  ender.xPais = "BRASIL";
  emit.IEST = Texto(nf, "IEST");
  emit.IM = Texto(nf, "IM");
  emit.CNAE = Texto(nf, "CNAE");
  // Only "N" selects the normal regime; any other content, NULL included, gives
  // crtSimplesNacional.
  emit.CRT = Texto(nf, "CRT") == "N" ? TpcnCRT::crtRegimeNormal : TpcnCRT::crtSimplesNacional;
}

void PreencheDestinatario(GeraNFeContexto& c) {
  const db::Query& nf = c.NF;
  TDest& dest = c.NFe().Dest;
  dest.xNome = Texto(nf, "DEST_XNOME");
  TEnderDest& ender = dest.EnderDest;
  ender.xLgr = Texto(nf, "DEST_XLGR");
  ender.nro = Texto(nf, "DEST_XNUM");
  ender.xCpl = Texto(nf, "DEST_XCPL");
  ender.fone = Texto(nf, "DEST_FONE");
  ender.xBairro = Texto(nf, "DEST_XBAIRRO");
  // Decides how DEST_CMUN is read: as a municipality code in the national routine, as a country
  // code in the foreign one.
  if (Texto(nf, "DEST_UF") != "EX")
    PreencheDestinatarioNacional(c, dest);
  else
    PreencheDestinatarioEstrangeiro(c, dest);

  // This must stay after the national or foreign routine, since both set indIEDest. A SUFRAMA
  // number makes the recipient a contributor when CONTRIBUINTEICMS is not 0 and exempt otherwise;
  // ISENTO is looked at only when there is no such number.
  if (const std::int64_t suframa = Inteiro(nf, "DEST_SUFRAMA"); suframa != 0) {
    dest.ISUF = std::to_string(suframa);
    dest.indIEDest = Inteiro(nf, "CONTRIBUINTEICMS") != 0 ? TpcnindIEDest::inContribuinte
                                                          : TpcnindIEDest::inIsento;
  } else if (Inteiro(nf, "ISENTO") == 1) {
    dest.indIEDest = TpcnindIEDest::inIsento;
  }
}

// Adds up to two readers from the configuration, one by CPF and one by CNPJ. A document equal to
// the emitter's is left out, so PreencheEmitente has to run first for the comparison to mean
// anything.
void PreencheAutXML(GeraNFeContexto& c) {
  const db::Query& config = c.Modulos.fdqConfig;
  TNFe& nfe = c.NFe();
  // Each reader is a step of its own: a failure leaves it out and the build goes on.
  try {
    const std::string cpf = Texto(config, "CONT_CPF");
    if (CPFValido(cpf) && cpf != nfe.Emit.CNPJCPF) nfe.autXML.Add().CNPJCPF = cpf;
  } catch (const std::exception&) {
  }
  // Kept apart from the CPF step so that a failure there does not lose the CNPJ reader.
  try {
    const std::string cnpj = Texto(config, "CONT_CNPJ");
    if (!cnpj.empty() && CNPJValido(cnpj) && cnpj != nfe.Emit.CNPJCPF)
      nfe.autXML.Add().CNPJCPF = cnpj;
  } catch (const std::exception&) {
  }
}

}  // namespace orv
