/*
 * Runs the NF-e/NFC-e workflow: a document list and an event lot are filled by the caller, checked
 * here, and handed to web-service objects whose replies are read back from those same objects.
 * Sending signs, validates, transmits and then optionally prints; cancelling consults the
 * protocol, builds a one-event lot and sends it through the same path as other events. Failures go
 * through GerarException, which throws or, when the log handler lets the error pass, returns, so
 * code after such a call must still work. The web services are built last and hold a reference to
 * this component, and the linked report is not owned. The QR-code address, contingency key and
 * schema helpers compute their results from their arguments and the configuration, without
 * touching the lot or the documents.
 */
#include "nfe/services/orv_nfe.h"

#include <algorithm>
#include <array>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/evento_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/web_services.h"

namespace orv {

namespace {

// States whose QR code of version 1 carries the hexadecimal texts in lower case.
constexpr std::array kUFsHexadecimalMinusculo = {35, 41, 50};

constexpr int kDigitosIdTokenV1 = 6;

// Position (0-based) of the emission type in the access key.
constexpr std::size_t kPosicaoTipoEmissaoChave = 34;

bool Contem(std::string_view texto, std::string_view trecho) {
  return texto.find(trecho) != std::string_view::npos;
}

}  // namespace

// The base receives a tag that puts off creating the configuration, because a virtual call made
// while the base is being constructed would not reach the CriarConfiguracoes override of this
// class. The static initialiser registers the event converter once per process, however many
// components are created.
TOrvNFe::TOrvNFe(TDFeSSLFactory& factory, const Clock& clock, EmbeddedResourceTable recursos)
    : TOrvDFe(TAdiarConfiguracoes{}, factory, clock, recursos) {
  // Downloaded events are named by their type: the first component makes NF-e codes known.
  static const bool kEventosRegistrados = (RegisterNFeEventConverter(), true);
  (void)kEventosRegistrados;
  // Comes before the members below, so the configuration exists by the time the web services
  // receive this component.
  CriarConfiguracoesDoComponente();
  FNotasFiscais = std::make_unique<TNotasFiscais>(this);
  FCartaCorrecao = std::make_unique<TCartaCorrecao>(clock);
  FEventoNFe = std::make_unique<TEventoNFe>(clock);
  FWebServices = std::make_unique<TWebServices>(*this);
}

TOrvNFe::~TOrvNFe() {
  // The report outlives this component, so it is unlinked first, while the members it could reach
  // through its back link still exist.
  SetDANFE(nullptr);
  FNotasFiscais.reset();
  // The services refer to the event lot.
  FWebServices.reset();
  FEventoNFe.reset();
  FCartaCorrecao.reset();
}

std::unique_ptr<TConfiguracoes> TOrvNFe::CriarConfiguracoes() {
  return std::make_unique<TConfiguracoesNFe>(this, GetClock(), Recursos());
}

// FDANFE is switched before either report is told. If a report answers by calling SetDANFE with
// the value just stored, the equality test ends that nested call at once.
void TOrvNFe::SetDANFE(TOrvDFeDANFeReport* value) {
  if (value == FDANFE) return;
  TOrvDFeDANFeReport* anterior = FDANFE;
  if (anterior != nullptr) RemoveFreeNotification(*anterior);
  FDANFE = value;
  // The old report is cleared only while it still points here; one that already prints for another
  // component keeps that link.
  if (anterior != nullptr && anterior->OrvNFe() == this) anterior->SetOrvNFe(nullptr);
  if (value != nullptr) {
    FreeNotification(*value);
    value->SetOrvNFe(this);
  }
}

void TOrvNFe::Notification(TOrvComponent& component, TOperation operation) {
  TOrvDFe::Notification(component, operation);
  // Compared by address: a component being destroyed is no longer of its own class.
  if (operation == TOperation::opRemove && FDANFE != nullptr &&
      &component == static_cast<TOrvComponent*>(FDANFE)) {
    SetDANFE(nullptr);
  }
}

// The new value is stored before the handler runs, so a handler that reads Status() sees the new
// activity. Setting the current value again fires nothing.
void TOrvNFe::SetStatus(TStatusOrvNFe value) {
  if (value == FStatus) return;
  FStatus = value;
  if (OnStatusChange()) OnStatusChange()(*this);
}

std::string TOrvNFe::GetNomeModeloDFe() {
  return ModeloDFToPrefixo(Configuracoes().Geral().ModeloDF());
}

std::string TOrvNFe::GetNameSpaceURI() {
  return std::string(kNFeNamespace);
}

std::string TOrvNFe::NomeSchemaDoServico(const std::string& NomeServico) {
  bool ok = false;
  // Service names that are not layouts fail the conversion, and layouts without a schema map to
  // schErro. Both come back as an empty name, which GerarNomeArqSchema passes on as an empty path.
  const TLayOut layout = StrToLayOut(ok, NomeServico);
  if (!ok) return {};
  const TSchemaNFe schema = LayOutToSchemaNFe(layout);
  return schema == TSchemaNFe::schErro ? std::string() : SchemaNFeToStr(schema);
}

std::string TOrvNFe::LocalDoAutorizador(TpcnTipoEmissao FormaEmissao, const std::string& UF) {
  switch (FormaEmissao) {
    case TpcnTipoEmissao::teSVCAN:
      return "SVC-AN";
    case TpcnTipoEmissao::teSVCRS:
      return "SVC-RS";
    default:
      return UF;
  }
}

void TOrvNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                                 std::string& Servico, std::string& SoapAction) {
  const TConfiguracoesNFe& conf = Configuracoes();
  const std::string local =
      LocalDoAutorizador(conf.Geral().FormaEmissao(), conf.WebServices().UF());
  Versao = VersaoDFToDbl(conf.Geral().VersaoDF());
  // The outputs are cleared so that texts from an earlier call cannot remain when the lookup finds
  // nothing to write.
  URL.clear();
  Servico.clear();
  SoapAction.clear();
  LerServicoDeParams(GetNomeModeloDFe(), local, conf.WebServices().Ambiente(),
                     LayOutToStr(LayOutServico), Versao, URL, Servico, SoapAction);
}

std::string TOrvNFe::LerVersaoDeParams(TLayOut LayOutServico) {
  const TConfiguracoesNFe& conf = Configuracoes();
  // Unlike the address lookup, this one passes the configured state itself: the SVC emission forms
  // do not change where the version is looked up.
  const double versao =
      LerVersaoDeParams(GetNomeModeloDFe(), conf.WebServices().UF(), conf.WebServices().Ambiente(),
                        LayOutToStr(LayOutServico), VersaoDFToDbl(conf.Geral().VersaoDF()));
  return FormatFloat("0.00", versao);
}

void TOrvNFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                          const std::vector<std::string>& sMensagem,
                          const std::vector<std::string>& sCC,
                          const std::vector<std::string>& Anexos, const std::string* StreamNFe,
                          const std::string& NomeArq, const std::vector<std::string>& sReplyTo,
                          const std::vector<std::string>& sBCC) {
  SetStatus(TStatusOrvNFe::stNFeEmail);
  // The guard's destructor runs on normal return and during unwinding, so a failure of the base
  // call reaches the caller with the status already back to idle.
  struct Ocioso {
    TOrvNFe& nfe;
    ~Ocioso() { nfe.SetStatus(TStatusOrvNFe::stIdle); }
  } ocioso{*this};
  TOrvDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, StreamNFe, NomeArq, sReplyTo, sBCC);
}

// ---- NFC-e addresses ----

TpcnVersaoQrCode TOrvNFe::AjustarVersaoQRCode(TpcnVersaoQrCode AVersaoQRCode,
                                              TpcnVersaoDF AVersaoXML) {
  // The comparisons rely on both enumerations being declared in ascending order. Asking for
  // veqr000 under layout 4.00 gives veqr100 and veqr200 stays as it is, while layout 3.10 gives
  // veqr000 whatever was asked for.
  if (AVersaoXML < TpcnVersaoDF::ve400) return TpcnVersaoQrCode::veqr000;
  return std::max(AVersaoQRCode, TpcnVersaoQrCode::veqr100);
}

std::string TOrvNFe::GetURLQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente,
                                  const std::string& AChaveNFe, const std::string& Destinatario,
                                  TDateTime DataHoraEmissao, Currency ValorTotalNF,
                                  Currency ValorTotalICMS, const std::string& DigestValue,
                                  double Versao) {
  const TConfiguracoesNFe& conf = Configuracoes();
  bool ok = false;
  const TpcnVersaoQrCode versaoQR =
      AjustarVersaoQRCode(conf.Geral().VersaoQRCode(), DblToVersaoDF(ok, Versao));
  // Version 0 and version 1 both take the version 1 parameter form below; they differ only in the
  // address looked up for them.
  const bool versao2 = versaoQR >= TpcnVersaoQrCode::veqr200;
  const std::string base = LerURLDeParams("NFCe", StateCodeToAbbrev(CUF), TipoAmbiente,
                                          "URL-QRCode", VersaoQrCodeToDbl(versaoQR));

  // Only digits are kept, so a key given with its "NFe" prefix works too. The fixed positions used
  // below count from the first digit of the key.
  const std::string chave = KeepDigits(AChaveNFe);
  const std::string destinatario = Trim(Destinatario);
  std::string dhEmiHex = BytesToHexUpper(
      DateTimeWithOffsetForStateCode(CUF, DataHoraEmissao, conf.WebServices().TimeZoneConf()));
  std::string digValHex = BytesToHexUpper(DigestValue);
  if (std::find(kUFsHexadecimalMinusculo.begin(), kUFsHexadecimalMinusculo.end(), CUF) !=
      kUFsHexadecimalMinusculo.end()) {
    dhEmiHex = LowerAscii(dhEmiHex);
    digValHex = LowerAscii(digValHex);
  }

  // A token id that is empty or not numeric counts as 0. Going through a number also normalises
  // leading zeros: "000001" becomes "000001" again in version 1, but "1" in version 2.
  std::int64_t numeroIdToken = 0;
  if (!TryStrToInt64(conf.Geral().IdCSC(), numeroIdToken)) numeroIdToken = 0;
  const std::string idToken =
      versao2 ? std::to_string(numeroIdToken) : ZeroFillInteger(numeroIdToken, kDigitosIdTokenV1);
  std::string token = conf.Geral().CSC();
  if (token.empty()) {
    // The emitter's CNPJ root, the emission year and the end of the token id.
    const std::string seculo = Copy(FormatDateTime("yyyy", DataHoraEmissao), 1, 2);
    // The key stores the year with two digits, so the century comes from the emission date: for
    // 2016, "20" is followed by the key's "16". Copy counts from 1, so the end of a version 1 id
    // "000001" is "0001".
    token = Copy(chave, 7, 8) + seculo + Copy(chave, 3, 2) + Copy(idToken, 3, 4);
  }

  const std::string tpAmb = TipoAmbienteToStr(TipoAmbiente);
  const std::string vNF = FormatCurr("0.00", ValorTotalNF);
  std::string parametros;
  // The version 1 text stops right after "cIdToken=" so that the id can be appended both to the
  // hashed text and to the address. Field order is part of the hash: moving a field changes the
  // result.
  if (!versao2) {
    parametros = "chNFe=" + chave + "&nVersao=100&tpAmb=" + tpAmb +
                 (destinatario.empty() ? std::string() : "&cDest=" + destinatario) +
                 "&dhEmi=" + dhEmiHex + "&vNF=" + vNF +
                 "&vICMS=" + FormatCurr("0.00", ValorTotalICMS) + "&digVal=" + digValHex +
                 "&cIdToken=";
  } else {
    parametros = chave + "|2|" + tpAmb + "|";
    // Offline emission (type 9) also carries the day, the value and the digest.
    if (chave.size() > kPosicaoTipoEmissaoChave && chave[kPosicaoTipoEmissaoChave] == '9') {
      parametros += FormatDateTime("dd", DataHoraEmissao) + "|" + vNF + "|" + digValHex + "|";
    }
  }
  // The secret token enters only the hashed text and never the returned address. Id and token are
  // joined without a separator, even in version 2, where the address itself puts "|" between the
  // id and the hash.
  const std::string hash = SSL().CalcHash(TextToAnsiBytes(parametros + idToken + token),
                                          TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa);

  if (!versao2) {
    // A configured address may already carry a query, in which case the parameters continue it
    // with "&" instead of opening a second one.
    return base + (Contem(base, "?") ? "&" : "?") + parametros + idToken + "&cHashQRCode=" + hash;
  }
  // Some addresses are configured with "?p=" at the end, and adding it again would break the
  // parameter.
  return base + (Contem(base, "?p=") ? "" : "?p=") + parametros + idToken + "|" + hash;
}

std::string TOrvNFe::GetURLConsultaNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente, double Versao) {
  bool ok = false;
  const TpcnVersaoQrCode versaoQR =
      AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode(), DblToVersaoDF(ok, Versao));
  return LerURLDeParams("NFCe", StateCodeToAbbrev(CUF), TipoAmbiente, "URL-ConsultaNFCe",
                        VersaoQrCodeToDbl(versaoQR));
}

// ---- Schema files ----

std::string TOrvNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) {
  const std::string schema = NomeSchemaDoServico(LayOutToStr(ALayOut));
  if (schema.empty()) return {};
  double versao = VersaoServico;
  return LocalizarArquivoSchema(schema, versao);
}

std::string TOrvNFe::GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico) {
  if (VersaoServico == 0) return {};
  std::string nome = Configuracoes().Arquivos().PathSchemas() + SchemaEventoToStr(ASchemaEventoNFe);
  if (ASchemaEventoNFe == TSchemaNFe::schEnvEPEC) nome += GetNomeModeloDFe();
  return nome + "_v" + FormatFloat("0.00", VersaoServico) + ".xsd";
}

// Plain substring tests, made in this order, so the first marker found decides. A text with none
// of the markers is treated as a document, and so is an empty text.
TSchemaNFe TOrvNFe::IdentificaSchema(const std::string& AXML) {
  if (Contem(AXML, "<infNFe")) return TSchemaNFe::schNfe;
  if (Contem(AXML, "<infCanc")) return TSchemaNFe::schcancNFe;
  if (Contem(AXML, "<infInut")) return TSchemaNFe::schInutNFe;
  if (!Contem(AXML, "<infEvento")) return TSchemaNFe::schNfe;
  const std::string tipo = Trim(TextBetweenMarkers(AXML, "<tpEvento>", "</tpEvento>"));
  if (tipo == "110111") return TSchemaNFe::schEnvEventoCancNFe;
  if (tipo == "210200" || tipo == "210210" || tipo == "210220" || tipo == "210240") {
    return TSchemaNFe::schEnvConfRecebto;
  }
  if (tipo == "110140") return TSchemaNFe::schEnvEPEC;
  // Any other event type, including a missing one, is taken for a correction letter.
  return TSchemaNFe::schEnvCCe;
}

// ---- Documents and replies ----

std::string TOrvNFe::GerarChaveContingencia(const TNFe& FNFe) {
  // The key is built as 2 state digits, 1 emission type, 14 recipient digits, 14 value digits, 2
  // flags and 2 day digits, which makes 35, plus the check digit. The widths must hold, because
  // the weights below are applied by position. A foreign recipient has no state, so it gets "99".
  const bool exterior = FNFe.Dest.EnderDest.UF == "EX";
  std::string chave;
  if (exterior) {
    chave = "99";
  } else {
    // An outgoing document takes the recipient's municipality, an incoming one the emitter's. The
    // first two digits of the seven-digit code are the state: 3550308 gives "35".
    const int municipio =
        FNFe.Ide.tpNF == TpcnTipoNFe::tnSaida ? FNFe.Dest.EnderDest.cMun : FNFe.Emit.EnderEmit.cMun;
    chave = ZeroFillInteger(municipio, 7).substr(0, 2);
  }
  switch (FNFe.Ide.tpEmis) {
    case TpcnTipoEmissao::teContingencia:
    case TpcnTipoEmissao::teFSDA:
    case TpcnTipoEmissao::teSVCAN:
    case TpcnTipoEmissao::teSVCRS:
      chave += TipoEmissaoToStr(FNFe.Ide.tpEmis);
      break;
    default:
      chave += "0";
      break;
  }
  // A foreign recipient is written as 14 zeros. An 11-digit CPF is filled with three zeros to the
  // width of a CNPJ.
  chave += exterior ? std::string(14, '0') : ZeroFillText(KeepDigits(FNFe.Dest.CNPJCPF), 14);
  // vNF in cents, rounded half away from zero.
  const std::int64_t unidades = FNFe.Total.ICMSTot.vNF.Units();
  // Units are ten-thousandths, so dividing by 100 gives cents. Integer division drops the
  // remainder towards zero, which is why the 50 takes the sign of the value: 10.005 is 100050
  // units and gives 1001 cents, and -10.005 gives -1001.
  const std::int64_t centavos = unidades >= 0 ? (unidades + 50) / 100 : (unidades - 50) / 100;
  chave += ZeroFillNumber(centavos, 14);
  // Each flag is "1" when the total is not zero and "2" when it is zero.
  chave += FNFe.Total.ICMSTot.vICMS != Currency() ? "1" : "2";
  chave += FNFe.Total.ICMSTot.vST != Currency() ? "1" : "2";
  chave += FormatDateTime("dd", FNFe.Ide.dEmi);

  constexpr std::string_view kPesos = "43298765432987654329876543298765432";
  int soma = 0;
  // The 35 weights run 2 to 9 repeatedly, counted from the last digit back to the first, so each
  // digit of the key meets its own weight.
  for (std::size_t i = 0; i < chave.size() && i < kPesos.size(); ++i) {
    if (chave[i] >= '0' && chave[i] <= '9') soma += (chave[i] - '0') * (kPesos[i] - '0');
  }
  // Modulo 11 check digit: a sum of 250 leaves 8 and gives 3. Remainders 0 and 1 would give 11 and
  // 10, which do not fit in one digit, so both become 0.
  const int resto = soma % 11;
  return chave + std::to_string(resto < 2 ? 0 : 11 - resto);
}

bool TOrvNFe::CstatConfirmada(int AValue) {
  return AValue == 100 || AValue == 150;
}

bool TOrvNFe::CstatProcessado(int AValue) {
  return CstatConfirmada(AValue);
}

bool TOrvNFe::CstatCancelada(int AValue) {
  return AValue == 101 || AValue == 135 || AValue == 151 || AValue == 155;
}

bool TOrvNFe::CstatDenegada(int AValue) {
  return AValue == 110 || AValue == 301 || AValue == 302;
}

bool TOrvNFe::EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo) {
  if (AVersao < TpcnVersaoDF::ve310) return false;
  return !(AModelo == TpcnModeloDF::moNFCe && AVersao == TpcnVersaoDF::ve310 && AUFCodigo == 13);
}

// The maximum itself is allowed: with a limit of 50, 50 items pass and 51 fail. The returns of
// false are reached only when GerarException comes back instead of throwing.
bool TOrvNFe::VerificarQuantidade(int Quantidade, int Maximo, const std::string& Nenhum,
                                  const std::string& Excedido) {
  if (Quantidade <= 0) {
    GerarException(Nenhum);
    return false;
  }
  if (Quantidade > Maximo) {
    GerarException(Excedido + " excedido. Quantidade atual: " + std::to_string(Quantidade));
    return false;
  }
  return true;
}

// The service object is kept between calls, so all five inputs are written each time. The three
// narrower methods pass empty texts for the selectors they do not use, which keeps an NSU or key
// of an earlier query from steering this one.
bool TOrvNFe::DistribuicaoDFe(int AcUFAutor, const std::string& ACNPJCPF,
                              const std::string& AultNSU, const std::string& ANSU,
                              const std::string& AchNFe) {
  TDistribuicaoDFe& servico = WebServices().DistribuicaoDFe();
  servico.cUFAutor = AcUFAutor;
  servico.CNPJCPF = ACNPJCPF;
  servico.ultNSU = AultNSU;
  servico.NSU = ANSU;
  servico.chNFe = AchNFe;
  const bool resultado = servico.Executar();
  if (!resultado) GerarException(servico.Msg());
  return resultado;
}

bool TOrvNFe::DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                       const std::string& AultNSU) {
  return DistribuicaoDFe(AcUFAutor, ACNPJCPF, AultNSU, {}, {});
}

bool TOrvNFe::DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                    const std::string& ANSU) {
  return DistribuicaoDFe(AcUFAutor, ACNPJCPF, {}, ANSU, {});
}

bool TOrvNFe::DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF,
                                         const std::string& AchNFe) {
  return DistribuicaoDFe(AcUFAutor, ACNPJCPF, {}, {}, AchNFe);
}

bool TOrvNFe::VerificarQuantidadeNotas(int Quantidade) {
  return VerificarQuantidade(
      Quantidade, kMaximoNotasPorLote, "Nenhuma NF-e adicionada ao Lote",
      "Conjunto de NF-e transmitidas (máximo de " + std::to_string(kMaximoNotasPorLote) + " NF-e)");
}

bool TOrvNFe::VerificarQuantidadeEventos(int Quantidade) {
  return VerificarQuantidade(
      Quantidade, kMaximoEventosPorLote, "Nenhum Evento adicionado ao Lote",
      "Conjunto de Eventos transmitidos (máximo de " + std::to_string(kMaximoEventosPorLote) + ")");
}

// ---- Authorisation ----

bool TOrvNFe::Enviar(const std::string& ALote, bool Imprimir, bool Sincrono, bool Zipado) {
  // Replies of an earlier lot are dropped before the checks, so that after a failed check they
  // cannot be mistaken for the outcome of this call.
  FWebServices->Enviar().Clear();
  FWebServices->Retorno().Clear();
  VerificarQuantidadeNotas(FNotasFiscais->Count());
  // A signed document is sent byte for byte: signed again from its model it could differ from
  // the one issued (and printed) before.
  for (int i = 0; i < FNotasFiscais->Count(); ++i) FNotasFiscais->Items(i).XMLAssinado();
  // Validation follows the signing loop because the NF-e schema requires the signature element in
  // the document.
  FNotasFiscais->Validar();
  const bool resultado = FWebServices->Envia(ALote, Sincrono, Zipado);
  // Printing depends on the status of each document, not on the result of the lot, so in a lot
  // with mixed outcomes just the authorised documents are printed.
  if (Imprimir && FDANFE != nullptr) {
    for (int i = 0; i < FNotasFiscais->Count(); ++i) {
      NotaFiscal& nota = FNotasFiscais->Items(i);
      if (CstatConfirmada(nota.cStat())) nota.Imprimir();
    }
  }
  return resultado;
}

bool TOrvNFe::Enviar(std::int64_t ALote, bool Imprimir, bool Sincrono, bool Zipado) {
  return Enviar(std::to_string(ALote), Imprimir, Sincrono, Zipado);
}

// ---- Consultation ----

bool TOrvNFe::Consultar(const std::string& AChave, bool AExtrairEventos) {
  if (FNotasFiscais->Count() == 0 && AChave.empty()) {
    GerarException("Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
  }
  TNFeConsulta& consulta = FWebServices->Consulta();
  const auto consultar = [&](const std::string& chave) {
    consulta.SetNFeChave(chave);
    consulta.SetExtrairEventos(AExtrairEventos);
    consulta.Executar();
  };
  if (!AChave.empty()) {
    // With an explicit key the loaded documents are discarded, so callers that still need them
    // must not pass a key.
    FNotasFiscais->Clear();
    consultar(AChave);
    return true;
  }
  for (int i = 0; i < FNotasFiscais->Count(); ++i) consultar(FNotasFiscais->Items(i).NumID());
  return true;
}

std::string TOrvNFe::ProtocoloConsultado(const std::string& Chave) {
  TNFeConsulta& consulta = FWebServices->Consulta();
  consulta.SetNFeChave(Chave);
  if (!consulta.Executar()) GerarException(consulta.Msg());
  return consulta.Protocolo();
}

bool TOrvNFe::Cancelamento(const std::string& AJustificativa, std::int64_t ALote) {
  if (FNotasFiscais->Count() == 0) GerarException("Nenhuma Nota Fiscal Eletrônica Informada!");
  for (int i = 0; i < FNotasFiscais->Count(); ++i) {
    const std::string chave = FNotasFiscais->Items(i).NumID();
    const std::string protocolo = ProtocoloConsultado(chave);

    // The shared event lot is emptied for each document, which also discards events the caller had
    // put there. Each pass therefore sends a lot with exactly one event, and all passes use the
    // same lot number. The reference to the new item stays in use until its reply is read after
    // the send.
    FEventoNFe->Evento().Clear();
    TInfEventoCollectionItem& item = FEventoNFe->Evento().New();
    TInfEvento& evento = item.InfEvento;
    evento.CNPJ = FNotasFiscais->Items(i).NFe().Emit.CNPJCPF;
    // Must come before the event time is set, since the state read back from cOrgao selects the
    // time zone.
    evento.SetcOrgao(AccessKeyStateCode(chave));
    // The wall time of the state whose offset the event is written with.
    evento.dhEvento = NowForState(StateCodeToAbbrev(evento.cOrgao()),
                                  Configuracoes().WebServices().TimeZoneConf(), GetClock());
    evento.tpEvento = TpcnTpEvento::teCancelamento;
    evento.chNFe = chave;
    // With the protocol already filled in, EnviarEvento does not consult the authority a second
    // time.
    evento.detEvento.nProt = protocolo;
    evento.detEvento.xJust = AJustificativa;
    try {
      EnviarEvento(ALote);
    } catch (const std::exception& e) {
      // Without a reply there is no reason of the authority: the failure says what happened.
      const std::string& motivo = FWebServices->EnvEvento().EventoRetorno().xMotivo;
      GerarException(!motivo.empty() ? motivo : std::string(e.what()));
      // Reached when the handler lets the error pass: the event has no reply to judge, so the next
      // document is handled.
      continue;
    }
    // A processed lot whose cancellation the authority refused (a duplicate, another protocol,
    // a document already cancelled) cancelled nothing.
    const TRetInfEvento& resposta = item.RetInfEvento;
    // The event's own reason is preferred; the reason of the lot stands in when the event reply
    // has none.
    if (resposta.cStat != 135 && resposta.cStat != 136 && resposta.cStat != 155) {
      GerarException(!resposta.xMotivo.empty() ? resposta.xMotivo
                                               : FWebServices->EnvEvento().xMotivo());
    }
  }
  return true;
}

// ---- Events ----

bool TOrvNFe::EnviarEvento(std::int64_t idLote) {
  TInfEventoCollection& eventos = FEventoNFe->Evento();
  VerificarQuantidadeEventos(eventos.Count());
  TNFeEnvEvento& servico = WebServices().EnvEvento();
  servico.SetidLote(idLote);

  const TConfiguracoesNFe& conf = Configuracoes();
  for (TInfEventoCollectionItem& item : eventos) {
    TInfEvento& inf = item.InfEvento;
    // Zero means that no sequence was given; a number set by the caller is kept. The environment,
    // in contrast, is overwritten on the next line whatever the caller had set.
    if (inf.nSeqEvento == 0) inf.nSeqEvento = 1;
    inf.tpAmb = conf.WebServices().Ambiente();
    // Without loaded documents there is nothing to complete the event from, so it goes with the
    // author, key and protocol the caller supplied.
    if (FNotasFiscais->Count() == 0) continue;

    const std::string chave = KeepDigits(inf.chNFe);
    // An event without a key takes the first document and skips the search, whose condition
    // requires that nothing has been found yet. Otherwise the digits of the key are compared with
    // the key of each document until one matches.
    NotaFiscal* nota = chave.empty() ? &FNotasFiscais->Items(0) : nullptr;
    for (int i = 0; nota == nullptr && i < FNotasFiscais->Count(); ++i) {
      if (FNotasFiscais->Items(i).NumID() == chave) nota = &FNotasFiscais->Items(i);
    }
    if (nota == nullptr) {
      GerarException("Não existe NFe com a chave [" + inf.chNFe + "] carregada");
      // When the handler lets the error pass, the event stays in the lot without anything taken
      // from a document.
      continue;
    }
    if (Trim(inf.CNPJ).empty()) inf.CNPJ = nota->NFe().Emit.CNPJCPF;
    if (chave.empty()) inf.chNFe = nota->NumID();
    // The key has to be filled in by now, because the consultation below uses it. The loaded
    // protocol is tried first, which saves a request to the authority when the document already
    // carries one.
    if (inf.tpEvento == TpcnTpEvento::teCancelamento && inf.detEvento.nProt.empty()) {
      inf.detEvento.nProt = nota->NFe().procNFe.nProt;
      if (inf.detEvento.nProt.empty()) inf.detEvento.nProt = ProtocoloConsultado(inf.chNFe);
    }
  }

  const bool resultado = servico.Executar();
  // When Cancelamento is the caller, an exception thrown here lands in its catch block, which
  // raises the error again with the reason from the event reply.
  if (!resultado) GerarException(servico.Msg());
  return resultado;
}

bool TOrvNFe::EnviarCartaCorrecao(std::int64_t idLote) {
  // The letters are added to whatever EventoNFe already holds. Earlier events go in the same lot
  // and count towards its limit, and a second call without clearing the lot sends the letters
  // again. The copied environment is replaced in EnviarEvento, and a sequence of 0 becomes 1
  // there.
  for (const TInfEventoCollectionItem& carta : FCartaCorrecao->CCe.Evento()) {
    const TInfEvento& origem = carta.InfEvento;
    TInfEvento& inf = FEventoNFe->Evento().New().InfEvento;
    inf.CNPJ = origem.CNPJ;
    inf.id = origem.id;
    inf.SetcOrgao(origem.cOrgao());
    inf.tpAmb = origem.tpAmb;
    inf.chNFe = origem.chNFe;
    inf.dhEvento = origem.dhEvento;
    inf.dhEventoFuso = origem.dhEventoFuso;
    inf.tpEvento = TpcnTpEvento::teCCe;
    inf.nSeqEvento = origem.nSeqEvento;
    inf.versaoEvento = origem.versaoEvento;
    inf.detEvento.versao = origem.detEvento.versao;
    inf.detEvento.descEvento = origem.detEvento.descEvento;
    inf.detEvento.SetxCondUso(origem.detEvento.xCondUso());
    inf.detEvento.xCorrecao = origem.detEvento.xCorrecao;
  }
  return EnviarEvento(idLote);
}

bool TOrvNFe::GravarStream(std::string& AStream) {
  // Rebuilds the request first, so that changes made to the events since the last build are
  // included in the text read next.
  FEventoNFe->GerarXml();
  AStream = FEventoNFe->XmlEnvio();
  return true;
}

void TOrvNFe::EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                                const std::vector<std::string>& sMensagem,
                                const std::vector<std::string>& sCC,
                                const std::vector<std::string>& Anexos,
                                const std::vector<std::string>& sReplyTo) {
  // A copy, because the generated PDF is added to the attachments and the caller's list must stay
  // unchanged.
  std::vector<std::string> anexos = Anexos;
  std::string xml;
  GravarStream(xml);
  TOrvDFeDANFeReport* danfe = ExigirDANFE();
  if (danfe == nullptr) return;
  danfe->ImprimirEVENTOPDF(nullptr);
  // Read after printing, so that the path belongs to the PDF just produced.
  anexos.push_back(danfe->ArquivoPDF());
  // The Id of the first event names the attachment, reduced to its digits. With an empty lot the
  // name is just "-procEventoNFe.xml".
  const std::string id =
      FEventoNFe->Evento().Count() > 0 ? FEventoNFe->Evento().Items(0).InfEvento.id : "";
  EnviarEmail(sPara, sAssunto, sMensagem, sCC, anexos, &xml, KeepDigits(id) + "-procEventoNFe.xml",
              sReplyTo);
}

// ---- Printing through the report ----

TOrvDFeDANFeReport* TOrvNFe::ExigirDANFE() {
  // Can return null after the error was let pass, so callers have to test the result, as the
  // printing methods below do in their conditions.
  if (FDANFE == nullptr) GerarException("Componente DANFE não associado.");
  return FDANFE;
}

void TOrvNFe::ImprimirEvento() {
  if (TOrvDFeDANFeReport* danfe = ExigirDANFE()) danfe->ImprimirEVENTO(nullptr);
}

void TOrvNFe::ImprimirEventoPDF() {
  if (TOrvDFeDANFeReport* danfe = ExigirDANFE()) danfe->ImprimirEVENTOPDF(nullptr);
}

void TOrvNFe::ImprimirInutilizacao() {
  if (TOrvDFeDANFeReport* danfe = ExigirDANFE()) danfe->ImprimirINUTILIZACAO(nullptr);
}

void TOrvNFe::ImprimirInutilizacaoPDF() {
  if (TOrvDFeDANFeReport* danfe = ExigirDANFE()) danfe->ImprimirINUTILIZACAOPDF(nullptr);
}

}  // namespace orv
