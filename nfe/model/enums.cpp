/*
 * Converts the NF-e enumerations to and from the codes used in documents, service names and schema
 * names. Most conversions pass a constant table of value and text pairs to the shared lookups
 * TableValueToStr and StrToTableValue, so both directions read the same rows. Layout schemas and
 * schema names are instead arrays indexed by the enumerator's ordinal, whose order must follow the
 * enum declaration. Versions also convert to and from numbers, with ranges on the way back. The
 * event code reader has to be registered through RegisterNFeEventConverter before the shared event
 * conversion can use it.
 */
#include "nfe/model/enums.h"

#include <cstddef>
#include <iterator>

#include "dfe/fiscal/enums.h"

namespace orv {

namespace {

using Ver = TpcnVersaoDF;
// A new version needs a row here, a row in kVersaoDFNumero and a range in DblToVersaoDF; nothing
// checks that the three agree.
constexpr EnumText<Ver> kVersaoDF[] = {
    {Ver::ve200, "2.00"}, {Ver::ve300, "3.00"}, {Ver::ve310, "3.10"}, {Ver::ve400, "4.00"}};

struct VersaoNumero {
  Ver value;
  double number;
};
// The 3.1 here is the same double literal as the bound in DblToVersaoDF, so ve310 converts to a
// number and back without a rounding surprise.
constexpr VersaoNumero kVersaoDFNumero[] = {
    {Ver::ve200, 2}, {Ver::ve300, 3}, {Ver::ve310, 3.1}, {Ver::ve400, 4}};

constexpr EnumText<TpcnModeloDF> kModeloDF[] = {{TpcnModeloDF::moNFe, "55"},
                                                {TpcnModeloDF::moNFCe, "65"}};

using Qr = TpcnVersaoQrCode;
constexpr EnumText<Qr> kVersaoQrCode[] = {
    {Qr::veqr000, "0"}, {Qr::veqr100, "1"}, {Qr::veqr200, "2"}};

using Lay = TLayOut;
// Three layouts share "RecepcaoEvento" (LayNFeCCe, LayNFeEvento and LayNFeEventoAN), so the
// service name alone cannot tell them apart. The URL layouts at the end of kLayOutSchema have no
// service name here.
constexpr EnumText<Lay> kLayOut[] = {
    {Lay::LayNfeRecepcao, "NfeRecepcao"},
    {Lay::LayNfeRetRecepcao, "NfeRetRecepcao"},
    {Lay::LayNfeCancelamento, "NfeCancelamento"},
    {Lay::LayNfeInutilizacao, "NfeInutilizacao"},
    {Lay::LayNfeConsulta, "NfeConsultaProtocolo"},
    {Lay::LayNfeStatusServico, "NfeStatusServico"},
    {Lay::LayNfeCadastro, "NfeConsultaCadastro"},
    {Lay::LayNFeCCe, "RecepcaoEvento"},
    {Lay::LayNFeEvento, "RecepcaoEvento"},
    {Lay::LayNFeEventoAN, "RecepcaoEvento"},
    {Lay::LayNFeConsNFeDest, "NfeConsultaDest"},
    {Lay::LayNFeDownloadNFe, "NfeDownloadNF"},
    {Lay::LayNfeAutorizacao, "NfeAutorizacao"},
    {Lay::LayNfeRetAutorizacao, "NfeRetAutorizacao"},
    {Lay::LayAdministrarCSCNFCe, "AdministrarCSCNFCe"},
    {Lay::LayDistDFeInt, "NFeDistribuicaoDFe"},
    {Lay::LayNFCeEPEC, "EventoEPEC"},
};

using Sch = TSchemaNFe;

// Request schema of each layout, by the layout's ordinal.
constexpr Sch kLayOutSchema[] = {
    Sch::schNfe,           // LayNfeRecepcao
    Sch::schconsReciNFe,   // LayNfeRetRecepcao
    Sch::schcancNFe,       // LayNfeCancelamento
    Sch::schInutNFe,       // LayNfeInutilizacao
    Sch::schconsSitNFe,    // LayNfeConsulta
    Sch::schconsStatServ,  // LayNfeStatusServico
    Sch::schconsCad,       // LayNfeCadastro
    Sch::schenvEvento,     // LayNFeCCe
    Sch::schenvEvento,     // LayNFeEvento
    Sch::schenvEvento,     // LayNFeEventoAN
    Sch::schconsNFeDest,   // LayNFeConsNFeDest
    Sch::schdownloadNFe,   // LayNFeDownloadNFe
    Sch::schNfe,           // LayNfeAutorizacao
    Sch::schretEnviNFe,    // LayNfeRetAutorizacao
    Sch::schadmCscNFCe,    // LayAdministrarCSCNFCe
    Sch::schdistDFeInt,    // LayDistDFeInt
    Sch::scheventoEPEC,    // LayNFCeEPEC
    Sch::schErro,          // LayNFeURLQRCode
    Sch::schErro,          // LayURLConsultaNFe
    Sch::schErro,          // LayURLConsultaNFCe
};
// The last ordinal plus one must equal the number of rows, so a layout added before
// LayURLConsultaNFCe without its schema stops the build. Rows in the wrong order still compile,
// and a layout added after that enumerator is not noticed.
static_assert(std::size(kLayOutSchema) == static_cast<std::size_t>(Lay::LayURLConsultaNFCe) + 1);

// Enumerator names, by ordinal.
constexpr std::string_view kSchemaNFeNames[] = {
    "schErro",
    "schNfe",
    "schcancNFe",
    "schInutNFe",
    "schEnvCCe",
    "schEnvEventoCancNFe",
    "schEnvConfRecebto",
    "schEnvEPEC",
    "schconsReciNFe",
    "schconsSitNFe",
    "schconsStatServ",
    "schconsCad",
    "schenvEvento",
    "schconsNFeDest",
    "schdownloadNFe",
    "schretEnviNFe",
    "schadmCscNFCe",
    "schdistDFeInt",
    "scheventoEPEC",
    "schCancSubst",
    "schPedProrrog1",
    "schPedProrrog2",
    "schCanPedProrrog1",
    "schCanPedProrrog2",
    "schManifDestConfirmacao",
    "schManifDestCiencia",
    "schManifDestDesconhecimento",
    "schManifDestOperNaoRealizada",
    "schCompEntrega",
    "schCancCompEntrega",
    "schAtorInteressadoNFe",
    "schInsucessoEntregaNFe",
    "schCancInsucessoEntregaNFe",
    "schConcFinanceira",
    "schCancConcFinanceira",
};
// The same count check for the names: 35 rows, so schCancConcFinanceira must have ordinal 34. It
// does not detect two names that have changed places.
static_assert(std::size(kSchemaNFeNames) ==
              static_cast<std::size_t>(Sch::schCancConcFinanceira) + 1);

// Each text is "e" followed by an event code that also appears in kTpEventoNFe: schEnvCCe gives
// "e110110" and teCCe is "110110". Cancellation is listed under schcancNFe; schEnvEventoCancNFe
// and the general schenvEvento have no row.
constexpr EnumText<Sch> kSchemaEvento[] = {
    {Sch::schEnvCCe, "e110110"},
    {Sch::schcancNFe, "e110111"},
    {Sch::schCancSubst, "e110112"},
    {Sch::schEnvEPEC, "e110140"},
    {Sch::schPedProrrog1, "e111500"},
    {Sch::schPedProrrog2, "e111501"},
    {Sch::schCanPedProrrog1, "e111502"},
    {Sch::schCanPedProrrog2, "e111503"},
    {Sch::schManifDestConfirmacao, "e210200"},
    {Sch::schManifDestCiencia, "e210210"},
    {Sch::schManifDestDesconhecimento, "e210220"},
    {Sch::schManifDestOperNaoRealizada, "e210240"},
    {Sch::schCompEntrega, "e110130"},
    {Sch::schCancCompEntrega, "e110131"},
    {Sch::schAtorInteressadoNFe, "e110150"},
    {Sch::schInsucessoEntregaNFe, "e110192"},
    {Sch::schCancInsucessoEntregaNFe, "e110193"},
    {Sch::schConcFinanceira, "e110750"},
    {Sch::schCancConcFinanceira, "e110751"},
};

using Ev = TpcnTpEvento;
// The rows are not in code order and the codes have gaps, so each event needs its own explicit
// row. The text "-99999" is itself a row, which makes teNaoMapeado a value that can be read from
// text.
constexpr EnumText<Ev> kTpEventoNFe[] = {
    {Ev::teNaoMapeado, "-99999"},
    {Ev::teCCe, "110110"},
    {Ev::teCancelamento, "110111"},
    {Ev::teCancSubst, "110112"},
    {Ev::teEPECNFe, "110140"},
    {Ev::tePedProrrog1, "111500"},
    {Ev::tePedProrrog2, "111501"},
    {Ev::teCanPedProrrog1, "111502"},
    {Ev::teCanPedProrrog2, "111503"},
    {Ev::teManifDestConfirmacao, "210200"},
    {Ev::teManifDestCiencia, "210210"},
    {Ev::teManifDestDesconhecimento, "210220"},
    {Ev::teManifDestOperNaoRealizada, "210240"},
    {Ev::teRegistroCTe, "610600"},
    {Ev::teMDFeAutorizadoComCTe, "610614"},
    {Ev::teAverbacaoExportacao, "790700"},
    {Ev::teVistoriaSuframa, "990900"},
    {Ev::teConfInternalizacao, "990910"},
    {Ev::teComprEntrega, "110180"},
    {Ev::teRegPasAutMDFeComCte, "610554"},
    {Ev::teRegPasNfeProMDFe, "610510"},
    {Ev::teCancelamentoMDFeAutComCTe, "610615"},
    {Ev::teMDFeAutorizado, "610610"},
    {Ev::teComprEntregaNFe, "110130"},
    {Ev::teCancComprEntregaNFe, "110131"},
    {Ev::teAtorInteressadoNFe, "110150"},
    {Ev::teComprEntregaCTe, "610130"},
    {Ev::teCancComprEntregaCTe, "610131"},
    {Ev::teCTeCancelado, "610601"},
    {Ev::teInsucessoEntregaNFe, "110192"},
    {Ev::teCancInsucessoEntregaNFe, "110193"},
    {Ev::teRegPasNfeProMDFeCte, "610514"},
    {Ev::teRegistroPassagemNFe, "610500"},
    {Ev::teConcFinanceira, "110750"},
    {Ev::teCancConcFinanceira, "110751"},
    {Ev::teRegistroPassagemMDFe, "510630"},
};
// The count is kept by hand: adding or removing an event means changing 36 as well, or the build
// stops.
static_assert(std::size(kTpEventoNFe) == 36);

using Fin = TpcnFinalidadeNFe;
constexpr EnumText<Fin> kFinalidadeNFe[] = {
    {Fin::fnNormal, "1"},    {Fin::fnComplementar, "2"}, {Fin::fnAjuste, "3"},
    {Fin::fnDevolucao, "4"}, {Fin::fnCredito, "5"},      {Fin::fnDebito, "6"},
};

using Pag = TpcnIndicadorPagamento;
constexpr EnumText<Pag> kIndicadorPagamento[] = {
    {Pag::ipVista, "0"}, {Pag::ipPrazo, "1"}, {Pag::ipOutras, "2"}, {Pag::ipNenhum, ""}};

using Dest = TpcnDestinoOperacao;
constexpr EnumText<Dest> kDestinoOperacao[] = {
    {Dest::doInterna, "1"}, {Dest::doInterestadual, "2"}, {Dest::doExterior, "3"}};

constexpr EnumText<TpcnConsumidorFinal> kConsumidorFinal[] = {
    {TpcnConsumidorFinal::cfNao, "0"}, {TpcnConsumidorFinal::cfConsumidorFinal, "1"}};

using Pres = TpcnPresencaComprador;
// The codes jump from "5" to "9", so the text cannot be derived from the enumerator's position.
constexpr EnumText<Pres> kPresencaComprador[] = {
    {Pres::pcNao, "0"},
    {Pres::pcPresencial, "1"},
    {Pres::pcInternet, "2"},
    {Pres::pcTeleatendimento, "3"},
    {Pres::pcEntregaDomicilio, "4"},
    {Pres::pcPresencialForaEstabelecimento, "5"},
    {Pres::pcOutros, "9"},
};

using Interm = TindIntermed;
constexpr EnumText<Interm> kIndIntermed[] = {
    {Interm::iiSemOperacao, ""},
    {Interm::iiOperacaoSemIntermediador, "0"},
    {Interm::iiOperacaoComIntermediador, "1"},
};

// The first entry makes the empty text read as the normal regime.
constexpr EnumText<TpcnCRT> kCRT[] = {
    {TpcnCRT::crtRegimeNormal, ""},
    {TpcnCRT::crtSimplesNacional, "1"},
    {TpcnCRT::crtSimplesExcessoReceita, "2"},
    {TpcnCRT::crtRegimeNormal, "3"},
    {TpcnCRT::crtMEI, "4"},
};

using Ecf = TpcnECFModRef;
constexpr EnumText<Ecf> kECFModRef[] = {{Ecf::ECFModRefVazio, ""},
                                        {Ecf::ECFModRef2B, "2B"},
                                        {Ecf::ECFModRef2C, "2C"},
                                        {Ecf::ECFModRef2D, "2D"}};

using Autor = TpcnTipoAutor;
// Codes "4", "7" and "8" are not used, so here too the rows, not the ordinals, decide the text.
constexpr EnumText<Autor> kTipoAutor[] = {
    {Autor::taEmpresaEmitente, "1"},
    {Autor::taEmpresaDestinataria, "2"},
    {Autor::taEmpresa, "3"},
    {Autor::taFisco, "5"},
    {Autor::taRFB, "6"},
    {Autor::taOutros, "9"},
};

constexpr EnumText<TAutorizacao> kAutorizacao[] = {{TAutorizacao::taNaoPermite, "0"},
                                                   {TAutorizacao::taPermite, "1"},
                                                   {TAutorizacao::taNaoInformar, ""}};

constexpr EnumText<TtpMotivo> kTpMotivo[] = {{TtpMotivo::tmNaoEncontrado, "1"},
                                             {TtpMotivo::tmRecusa, "2"},
                                             {TtpMotivo::tmInexistente, "3"},
                                             {TtpMotivo::tmOutro, "4"}};

constexpr EnumText<TpcnIndOperacao> kIndOperacao[] = {{TpcnIndOperacao::ioConsultaCSC, "1"},
                                                      {TpcnIndOperacao::ioNovoCSC, "2"},
                                                      {TpcnIndOperacao::ioRevogaCSC, "3"}};

}  // namespace

std::string VersaoDFToStr(TpcnVersaoDF value) {
  return TableValueToStr(value, kVersaoDF);
}

// Searches the number table row by row. A value without a row gives 0, and DblToVersaoDF would
// read that 0 back as ve200 with ok true, so a caller that needs to notice it must test for 0
// first.
double VersaoDFToDbl(TpcnVersaoDF value) {
  for (const auto& entry : kVersaoDFNumero)
    if (entry.value == value) return entry.number;
  return 0;
}

TpcnVersaoDF DblToVersaoDF(bool& ok, double version) {
  ok = true;
  // There is no lower bound: 0, 1.1 and negative numbers all give ve200.
  if (version < 3) return Ver::ve200;
  if (version >= 3 && version < 3.1) return Ver::ve300;
  if (version >= 3.1 && version < 4) return Ver::ve310;
  if (version >= 4) return Ver::ve400;
  // The four ranges leave no gap between them, but every comparison with NaN is false, so only NaN
  // gets this far. The caller still receives a usable version, ve310, and must look at ok to tell
  // it from a real 3.1.
  ok = false;  // not a number
  return Ver::ve310;
}

std::string ModeloDFToStr(TpcnModeloDF value) {
  return TableValueToStr(value, kModeloDF);
}
TpcnModeloDF StrToModeloDF(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kModeloDF);
}
// Only moNFCe gets its own prefix; any other value falls back to "NFe".
std::string ModeloDFToPrefixo(TpcnModeloDF value) {
  return value == TpcnModeloDF::moNFCe ? "NFCe" : "NFe";
}

std::string VersaoQrCodeToStr(TpcnVersaoQrCode value) {
  return TableValueToStr(value, kVersaoQrCode);
}
// veqr000 has no case of its own and shares the default, so a result of 0 stands for it as well as
// for a value outside the enum.
double VersaoQrCodeToDbl(TpcnVersaoQrCode value) {
  switch (value) {
    case Qr::veqr100:
      return 1;
    case Qr::veqr200:
      return 2;
    default:
      return 0;
  }
}

std::string LayOutToStr(TLayOut value) {
  return TableValueToStr(value, kLayOut);
}
// For "RecepcaoEvento" the result is just one of the three layouts with that name, so a caller
// that needs the exact event layout must keep it rather than recover it from the text.
TLayOut StrToLayOut(bool& ok, std::string_view service) {
  return StrToTableValue(ok, service, kLayOut);
}

// Uses the ordinal as the index: LayNfeConsulta is 4 and gives schconsSitNFe. The cast to an
// unsigned type turns a negative value into a very large index, so the one comparison covers both
// ends. schErro comes back for an index out of range and also for the three URL layouts.
TSchemaNFe LayOutToSchemaNFe(TLayOut value) {
  const auto index = static_cast<std::size_t>(value);
  return index < std::size(kLayOutSchema) ? kLayOutSchema[index] : Sch::schErro;
}

// Gives the enumerator's name without its prefix, or an empty string for an ordinal beyond the
// table.
std::string SchemaNFeToStr(TSchemaNFe value) {
  const auto index = static_cast<std::size_t>(value);
  if (index >= std::size(kSchemaNFeNames)) return {};
  // Drops the three letters "sch", which every name in the table starts with; the rest keeps its
  // letter case, so schconsSitNFe gives "consSitNFe" and schNfe gives "Nfe".
  return std::string(kSchemaNFeNames[index].substr(3));
}

// Only schemas tied to one event type have a row, so request schemas such as schconsSitNFe are not
// found in this table.
std::string SchemaEventoToStr(TSchemaNFe value) {
  return TableValueToStr(value, kSchemaEvento);
}

// Its signature is what AddStrToTpEventoDFe takes, so a change to the parameters must be matched
// there.
TpcnTpEvento StrToTpEventoNFe(bool& ok, std::string_view code) {
  return StrToTableValue(ok, code, kTpEventoNFe);
}

// Adds the NF-e event codes to the shared converter under the key "NFe". Call it before reading
// documents that carry event codes; the distribution reply fuzz target does so once, through a
// static initialiser, ahead of its first reader.
void RegisterNFeEventConverter() {
  AddStrToTpEventoDFe(StrToTpEventoNFe, "NFe");
}

std::string FinalidadeNFeToStr(TpcnFinalidadeNFe value) {
  return TableValueToStr(value, kFinalidadeNFe);
}
TpcnFinalidadeNFe StrToFinalidadeNFe(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kFinalidadeNFe);
}

std::string IndicadorPagamentoToStr(TpcnIndicadorPagamento value) {
  return TableValueToStr(value, kIndicadorPagamento);
}
TpcnIndicadorPagamento StrToIndicadorPagamento(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndicadorPagamento);
}

std::string DestinoOperacaoToStr(TpcnDestinoOperacao value) {
  return TableValueToStr(value, kDestinoOperacao);
}
TpcnDestinoOperacao StrToDestinoOperacao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kDestinoOperacao);
}

std::string ConsumidorFinalToStr(TpcnConsumidorFinal value) {
  return TableValueToStr(value, kConsumidorFinal);
}
TpcnConsumidorFinal StrToConsumidorFinal(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kConsumidorFinal);
}

std::string PresencaCompradorToStr(TpcnPresencaComprador value) {
  return TableValueToStr(value, kPresencaComprador);
}
TpcnPresencaComprador StrToPresencaComprador(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kPresencaComprador);
}

std::string IndIntermedToStr(TindIntermed value) {
  return TableValueToStr(value, kIndIntermed);
}
TindIntermed StrToIndIntermed(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndIntermed);
}

// crtRegimeNormal has two rows in kCRT, so the text given for it depends on which of them the
// lookup picks; keep that in mind before reordering the table.
std::string CRTToStr(TpcnCRT value) {
  return TableValueToStr(value, kCRT);
}
// "3" and the empty text both read as crtRegimeNormal, so a caller cannot tell from the result
// whether the regime was stated.
TpcnCRT StrToCRT(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kCRT);
}

std::string ECFModRefToStr(TpcnECFModRef value) {
  return TableValueToStr(value, kECFModRef);
}
TpcnECFModRef StrToECFModRef(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kECFModRef);
}

std::string TipoAutorToStr(TpcnTipoAutor value) {
  return TableValueToStr(value, kTipoAutor);
}
TpcnTipoAutor StrToTipoAutor(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoAutor);
}

std::string AutorizacaoToStr(TAutorizacao value) {
  return TableValueToStr(value, kAutorizacao);
}
TAutorizacao StrToAutorizacao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kAutorizacao);
}

std::string TpMotivoToStr(TtpMotivo value) {
  return TableValueToStr(value, kTpMotivo);
}
TtpMotivo StrToTpMotivo(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTpMotivo);
}

std::string IndOperacaoToStr(TpcnIndOperacao value) {
  return TableValueToStr(value, kIndOperacao);
}
TpcnIndOperacao StrToIndOperacao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndOperacao);
}

}  // namespace orv
