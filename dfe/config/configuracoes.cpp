/*
 * Holds a component's settings in groups under one root object and moves them to and from an INI
 * file. The groups keep a reference to the root and reach through it the INI session name, the
 * clock and the owner's SSL object, to which the connection and certificate setters pass their
 * values. Loading collects failures and raises them at the end, so one bad entry does not stop the
 * rest. The session name must be set before loading or saving, since session settings are skipped
 * while it is empty. The file group also builds and creates the folders where documents are
 * stored.
 */
#include "dfe/config/configuracoes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "dfe/config/ini_ordinal.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/gerador.h"
#include "platform/ini_file.h"

namespace orv {

namespace {

constexpr std::string_view kMarcadoresAlerta[] = {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%",
                                                  "%DESCRICAO%"};

// The two fixed sections; the other settings go under the name given by SessaoIni, so one INI can
// hold several sessions side by side.
constexpr std::string_view kSecaoDFe = "DFe";
constexpr std::string_view kSecaoProxy = "Proxy";

// The library presets; any other combination is libCustom.
struct PresetSSL {
  TSSLLib lib;
  TSSLCryptLib crypt;
  TSSLHttpLib http;
  TSSLXmlSignLib xmlSign;
};
// Searched in both directions: by lib in SetSSLLib and by the other three columns in
// CalcularSSLLib. Those three must therefore differ from row to row, or the first match would hide
// the later one; the two Capicom rows differ only in http.
constexpr PresetSSL kPresetsSSL[] = {
    {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone},
    {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL,
     TSSLXmlSignLib::xsLibXml2},
    {TSSLLib::libCapicom, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet,
     TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libCapicomSoap, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy,
     TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp,
     TSSLXmlSignLib::xsLibXml2},
};

// Reads a settings document step by step: a step that fails keeps its setting as it was and the
// reading goes on; Concluir then raises the failures, one per line.
class LeituraIni {
 public:
  // Only EOrvDFeException and its descendants are collected; another exception type passes through
  // and ends the reading.
  template <class Passo>
  void operator()(Passo&& passo) {
    try {
      passo();
    } catch (const EOrvDFeException& e) {
      if (!FFalhas.empty()) FFalhas += "\r\n";
      FFalhas += e.what();
    }
  }
  // To be called after the last step; without it the collected failures would go unnoticed.
  void Concluir() const {
    if (!FFalhas.empty()) throw EOrvDFeException(FFalhas);
  }

 private:
  std::string FFalhas;
};

std::string LerArquivo(const std::string& caminho) {
  // Binary mode brings the bytes in unchanged, line ends included; decoding is left to the caller.
  std::ifstream entrada(caminho, std::ios::binary);
  if (!entrada) throw EOrvDFeException("Arquivo: " + caminho + " não encontrado");
  return std::string(std::istreambuf_iterator<char>(entrada), {});
}

// Pads but never cuts: 3 with width 2 gives "03", and 2024 with width 2 stays "2024".
std::string ZeroAEsquerda(int valor, std::size_t largura) {
  std::string texto = std::to_string(valor);
  if (texto.size() < largura) texto.insert(0, largura - texto.size(), '0');
  return texto;
}

void CriarPasta(const std::string& pasta) {
  std::error_code erro;
  // The error-code overload does not throw: a failed check just counts as "not a folder", and the
  // creation below decides and sets erro anew.
  if (std::filesystem::is_directory(pasta, erro)) return;
  std::filesystem::create_directories(pasta, erro);
  if (erro) throw EOrvDFeException("Erro ao criar a pasta: " + pasta + " (" + erro.message() + ")");
}

// Leaves no delimiter after the new level, so calls can be chained, each one adding its own
// separator first.
void AdicionarNivel(std::string& caminho, std::string_view nivel) {
  caminho = WithTrailingBackslash(caminho) + std::string(nivel);
}

}  // namespace

// ---- General group ----

TGeralConf::TGeralConf(TConfiguracoes& AConfiguracoes)
    : fpConfiguracoes(AConfiguracoes), FFormatoAlerta(kFormatoAlertaPadrao) {}

void TGeralConf::SetSSLLib(TSSLLib value) {
  const auto preset = std::find_if(std::begin(kPresetsSSL), std::end(kPresetsSSL),
                                   [value](const PresetSSL& p) { return p.lib == value; });
  // Off while the three parts are being changed, so that the part setters do not work out FSSLLib
  // from a half-changed combination.
  FCalcSSLLib = false;
  try {
    // libCustom has no row, so choosing it leaves the three parts as they are and changes only
    // FSSLLib.
    if (preset != std::end(kPresetsSSL)) {
      SetSSLCryptLib(preset->crypt);
      SetSSLHttpLib(preset->http);
      SetSSLXmlSignLib(preset->xmlSign);
    }
  } catch (...) {
    // Must be turned on again before leaving, or later part setters would stop updating FSSLLib.
    // FSSLLib itself is assigned only on success.
    FCalcSSLLib = true;
    throw;
  }
  FCalcSSLLib = true;
  FSSLLib = value;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib value) {
  // The SSL object goes first: if it refuses the value by throwing, the field keeps the old one.
  // The other two part setters follow the same order.
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSSLCryptLib(value);
  FSSLCryptLib = value;
  if (FCalcSSLLib) CalcularSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib value) {
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSSLHttpLib(value);
  FSSLHttpLib = value;
  if (FCalcSSLLib) CalcularSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib value) {
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSSLXmlSignLib(value);
  FSSLXmlSignLib = value;
  if (FCalcSSLLib) CalcularSSLLib();
}

void TGeralConf::CalcularSSLLib() {
  // Derives the library from its parts. cryOpenSSL, httpOpenSSL and xsLibXml2 give libOpenSSL;
  // changing only the http part to httpIndy matches no row and gives libCustom.
  const auto preset =
      std::find_if(std::begin(kPresetsSSL), std::end(kPresetsSSL), [this](const PresetSSL& p) {
        return p.crypt == FSSLCryptLib && p.http == FSSLHttpLib && p.xmlSign == FSSLXmlSignLib;
      });
  FSSLLib = preset != std::end(kPresetsSSL) ? preset->lib : TSSLLib::libCustom;
}

int TGeralConf::FormaEmissaoCodigo() const {
  // std::stoi throws when the text does not begin with a number, so this relies on
  // TipoEmissaoToStr returning a numeric code.
  return std::stoi(TipoEmissaoToStr(FFormaEmissao));
}

// A format without a marker would hide the details of an alert, so the default is returned in its
// place: "Erro" gives the default, "%MSG%" is kept. The stored field is not changed.
std::string TGeralConf::FormatoAlerta() const {
  const bool temMarcador = std::any_of(
      std::begin(kMarcadoresAlerta), std::end(kMarcadoresAlerta),
      [this](std::string_view m) { return FFormatoAlerta.find(m) != std::string::npos; });
  return temMarcador ? FFormatoAlerta : std::string(kFormatoAlertaPadrao);
}

void TGeralConf::Assign(const TGeralConf& Source) {
  // The preset alone is not enough for a libCustom source, which has no row; the three calls after
  // it carry the actual parts over and leave FSSLLib worked out from them.
  SetSSLLib(Source.SSLLib());
  SetSSLCryptLib(Source.SSLCryptLib());
  SetSSLHttpLib(Source.SSLHttpLib());
  SetSSLXmlSignLib(Source.SSLXmlSignLib());
  FFormaEmissao = Source.FFormaEmissao;
  FSalvar = Source.FSalvar;
  FExibirErroSchema = Source.FExibirErroSchema;
  FFormatoAlerta = Source.FormatoAlerta();
  FRetirarAcentos = Source.FRetirarAcentos;
  FRetirarEspacos = Source.FRetirarEspacos;
  FIdentarXML = Source.FIdentarXML;
  FValidarDigest = Source.FValidarDigest;
}

void TGeralConf::GravarIni(IniFile& AIni) const {
  // SSLLib is not written: reading the three parts back through their setters works it out again.
  GravarOrdinal(AIni, kSecaoDFe, "SSLCryptLib", FSSLCryptLib);
  GravarOrdinal(AIni, kSecaoDFe, "SSLHttpLib", FSSLHttpLib);
  GravarOrdinal(AIni, kSecaoDFe, "SSLXmlSignLib", FSSLXmlSignLib);
  const std::string& s = fpConfiguracoes.SessaoIni();
  // Without a session name only the shared settings above are saved.
  if (s.empty()) return;
  GravarOrdinal(AIni, s, "FormaEmissao", FFormaEmissao);
  AIni.WriteBool(s, "SalvarGer", FSalvar);
  AIni.WriteBool(s, "ExibirErroSchema", FExibirErroSchema);
  AIni.WriteString(s, "FormatoAlerta", FormatoAlerta());
  AIni.WriteBool(s, "RetirarAcentos", FRetirarAcentos);
  AIni.WriteBool(s, "RetirarEspacos", FRetirarEspacos);
  AIni.WriteBool(s, "IdentarXML", FIdentarXML);
  AIni.WriteBool(s, "ValidarDigest", FValidarDigest);
}

void TGeralConf::LerIni(const IniFile& AIni) {
  LeituraIni ler;
  // One step per part, so a refused value does not keep the others from being applied. The setters
  // also update the SSL object and FSSLLib.
  ler([&] {
    SetSSLCryptLib(
        LerOrdinal(AIni, kSecaoDFe, "SSLCryptLib", FSSLCryptLib, TSSLCryptLib::cryWinCrypt));
  });
  ler([&] {
    SetSSLHttpLib(LerOrdinal(AIni, kSecaoDFe, "SSLHttpLib", FSSLHttpLib, TSSLHttpLib::httpIndy));
  });
  ler([&] {
    SetSSLXmlSignLib(
        LerOrdinal(AIni, kSecaoDFe, "SSLXmlSignLib", FSSLXmlSignLib, TSSLXmlSignLib::xsLibXml2));
  });
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (!s.empty()) {
    ler([&] {
      FFormaEmissao =
          LerOrdinal(AIni, s, "FormaEmissao", FFormaEmissao, TpcnTipoEmissao::teOffLine);
    });
    FSalvar = AIni.ReadBool(s, "SalvarGer", FSalvar);
    FExibirErroSchema = AIni.ReadBool(s, "ExibirErroSchema", FExibirErroSchema);
    // The getter supplies the default, so a missing key stores a format that holds a marker, or
    // the standard one.
    FFormatoAlerta = AIni.ReadString(s, "FormatoAlerta", FormatoAlerta());
    FRetirarAcentos = AIni.ReadBool(s, "RetirarAcentos", FRetirarAcentos);
    FRetirarEspacos = AIni.ReadBool(s, "RetirarEspacos", FRetirarEspacos);
    FIdentarXML = AIni.ReadBool(s, "IdentarXML", FIdentarXML);
    FValidarDigest = AIni.ReadBool(s, "ValidarDigest", FValidarDigest);
  }
  ler.Concluir();
}

// ---- Web-service group ----

TWebServicesConf::TWebServicesConf(TConfiguracoes& AConfiguracoes)
    : fpConfiguracoes(AConfiguracoes) {}

// Normalises before the lookup, so " sp " is stored as "SP". Both fields change only after the
// code is found; an unknown state throws and leaves the earlier pair, which must always match.
void TWebServicesConf::SetUF(std::string_view value) {
  const std::string sigla = UpperAscii(Trim(value));
  const int codigo = StateAbbrevToCode(sigla);
  if (codigo == 0) throw EOrvDFeException("UF inválida: \"" + std::string(value) + "\"");
  FUF = sigla;
  FUFCodigo = codigo;
}

int TWebServicesConf::AmbienteCodigo() const {
  return std::stoi(TipoAmbienteToStr(FAmbiente));
}

void TWebServicesConf::SetProxyHost(const std::string& value) {
  // An equal value returns early and leaves the SSL object untouched. The setters from here to
  // SetArquivoCAServidor share this pattern; without an owner there is no SSL object and the value
  // stays only in the field.
  if (value == FProxyHost) return;
  FProxyHost = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetProxyHost(value);
}

void TWebServicesConf::SetProxyPort(const std::string& value) {
  if (value == FProxyPort) return;
  FProxyPort = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetProxyPort(value);
}

void TWebServicesConf::SetProxyUser(const std::string& value) {
  if (value == FProxyUser) return;
  FProxyUser = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetProxyUser(value);
}

void TWebServicesConf::SetProxyPass(const std::string& value) {
  if (value == FProxyPass) return;
  FProxyPass = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetProxyPass(value);
}

void TWebServicesConf::SetSSLType(TSSLType value) {
  if (value == FSSLType) return;
  FSSLType = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSSLType(value);
}

void TWebServicesConf::SetProtocoloMinimoSistema(TSSLType value) {
  if (value == FProtocoloMinimoSistema) return;
  FProtocoloMinimoSistema = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetProtocoloMinimoSistema(value);
}

void TWebServicesConf::SetTimeOut(int value) {
  if (value == FTimeOut) return;
  FTimeOut = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetTimeOut(value);
}

void TWebServicesConf::SetTimeOutPorThread(bool value) {
  if (value == FTimeOutPorThread) return;
  FTimeOutPorThread = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetTimeOutPorThread(value);
}

void TWebServicesConf::SetVerificarCertificadoServidor(bool value) {
  if (value == FVerificarCertificadoServidor) return;
  FVerificarCertificadoServidor = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetVerificarCertificadoServidor(value);
}

void TWebServicesConf::SetArquivoCAServidor(const std::string& value) {
  if (value == FArquivoCAServidor) return;
  FArquivoCAServidor = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetArquivoCAServidor(value);
}

void TWebServicesConf::SetTentativas(int value) {
  // Zero and negative counts become 5; 1 is the smallest value that is kept.
  FTentativas = value <= 0 ? 5 : value;
}

void TWebServicesConf::SetIntervaloTentativas(std::uint32_t value) {
  // A floor, not a default: 200 becomes 1000 and 3000 stays. The explicit type is needed because
  // std::max wants both arguments alike, and 1000 is an int.
  FIntervaloTentativas = std::max<std::uint32_t>(value, 1000);
}

// Empty text tells LerParams to use the embedded table. That happens for a blank name, a path that
// is not a regular file and a file with no content; a file that exists but cannot be opened throws
// instead.
std::string TWebServicesConf::LerServicosArquivo() {
  const std::string arquivo = Trim(fpConfiguracoes.Arquivos().IniServicos());
  std::error_code erro;
  if (arquivo.empty() || !std::filesystem::is_regular_file(arquivo, erro)) return {};
  return LerArquivo(arquivo);
}

std::string TWebServicesConf::LerServicosRecurso() {
  const auto bytes = FindResource(fpConfiguracoes.Recursos(), FResourceName);
  // This is the last source of the table, so its absence is an error rather than an empty result.
  if (!bytes) {
    throw EOrvDFeException("Recurso \"" + FResourceName +
                           "\" não encontrado: a tabela de serviços embutida não está disponível");
  }
  return std::string(*bytes);
}

// The file, when it has content, replaces the embedded table as a whole; the two are not merged.
void TWebServicesConf::LerParams() {
  std::string texto = LerServicosArquivo();
  if (texto.empty()) texto = LerServicosRecurso();
  const std::string linhas = DecodeUtf8OrAnsi(texto);
  // These are views into linhas, which must stay alive until FParams has been filled.
  const std::vector<std::string_view> partes = SplitLines(linhas);
  FParams.assign(partes.begin(), partes.end());
}

// Values mirrored in the SSL object go through their setters so that the target's own SSL object
// receives them too; the two retry setters apply their limits again. The remaining fields are
// assigned directly.
void TWebServicesConf::Assign(const TWebServicesConf& Source) {
  FResourceName = Source.FResourceName;
  FVisualizar = Source.FVisualizar;
  SetUF(Source.UF());
  FAmbiente = Source.FAmbiente;
  SetProxyHost(Source.FProxyHost);
  SetProxyPort(Source.FProxyPort);
  SetProxyUser(Source.FProxyUser);
  SetProxyPass(Source.FProxyPass);
  FAguardarConsultaRet = Source.FAguardarConsultaRet;
  SetTentativas(Source.FTentativas);
  SetIntervaloTentativas(Source.FIntervaloTentativas);
  FAjustaAguardaConsultaRet = Source.FAjustaAguardaConsultaRet;
  FSalvar = Source.FSalvar;
  FQuebradeLinha = Source.FQuebradeLinha;
  SetSSLType(Source.FSSLType);
  SetProtocoloMinimoSistema(Source.FProtocoloMinimoSistema);
  SetTimeOut(Source.FTimeOut);
  SetTimeOutPorThread(Source.FTimeOutPorThread);
  SetVerificarCertificadoServidor(Source.FVerificarCertificadoServidor);
  SetArquivoCAServidor(Source.FArquivoCAServidor);
  // The table is taken as the source holds it, without reading the file or the resource again.
  FParams = Source.FParams;
  FTimeZoneConf.Assign(Source.FTimeZoneConf);
}

void TWebServicesConf::GravarIni(IniFile& AIni) const {
  AIni.WriteString(kSecaoDFe, "UF", FUF);
  GravarOrdinal(AIni, kSecaoDFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao());
  AIni.WriteString(kSecaoDFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr());
  AIni.WriteBool(kSecaoDFe, "VerificarCertificadoServidor", FVerificarCertificadoServidor);
  AIni.WriteString(kSecaoDFe, "ArquivoCAServidor", FArquivoCAServidor);

  AIni.WriteString(kSecaoProxy, "Servidor", FProxyHost);
  AIni.WriteString(kSecaoProxy, "Porta", FProxyPort);
  AIni.WriteString(kSecaoProxy, "Usuario", FProxyUser);
  // LerIni has to build this same key from ChaveCryptINI and the proxy host, or the password
  // cannot be recovered.
  const std::string chave =
      TextOrDefault(fpConfiguracoes.ChaveCryptINI(), FProxyHost, /*trim=*/true);
  // Scrambled bytes may be unprintable and would not survive as a line of text, hence the Base64.
  AIni.WriteString(kSecaoProxy, "Senha", EncodeBase64(ScrambleWithKey(FProxyPass, chave)));

  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  GravarOrdinal(AIni, s, "Ambiente", FAmbiente);
  AIni.WriteBool(s, "SalvarWS", FSalvar);
  AIni.WriteInteger(s, "Timeout", FTimeOut);
  AIni.WriteBool(s, "TimeoutPorThread", FTimeOutPorThread);
  AIni.WriteBool(s, "Visualizar", FVisualizar);
  AIni.WriteBool(s, "AjustaAguardaConsultaRet", FAjustaAguardaConsultaRet);
  AIni.WriteInteger(s, "AguardarConsultaRet", FAguardarConsultaRet);
  AIni.WriteInteger(s, "IntervaloTentativas", FIntervaloTentativas);
  AIni.WriteInteger(s, "Tentativas", FTentativas);
  GravarOrdinal(AIni, s, "SSLType", FSSLType);
  AIni.WriteString(s, "QuebradeLinha", FQuebradeLinha);
}

void TWebServicesConf::LerIni(const IniFile& AIni) {
  LeituraIni ler;
  // A step of its own because SetUF throws on an unknown state; the failure is noted and the
  // remaining settings are still read.
  ler([&] { SetUF(AIni.ReadString(kSecaoDFe, "UF", FUF)); });
  ler([&] {
    FTimeZoneConf.SetModoDeteccao(
        LerOrdinal(AIni, kSecaoDFe, "TimeZone.Modo", FTimeZoneConf.ModoDeteccao(),
                   TTimeZoneModoDeteccao::tzManual),
        fpConfiguracoes.GetClock());
  });
  ler([&] {
    FTimeZoneConf.SetTimeZoneStr(
        AIni.ReadString(kSecaoDFe, "TimeZone.Str", FTimeZoneConf.TimeZoneStr()),
        fpConfiguracoes.GetClock());
  });
  SetVerificarCertificadoServidor(
      AIni.ReadBool(kSecaoDFe, "VerificarCertificadoServidor", FVerificarCertificadoServidor));
  SetArquivoCAServidor(AIni.ReadString(kSecaoDFe, "ArquivoCAServidor", FArquivoCAServidor));

  // The host must be read before the password below, whose key can depend on it.
  SetProxyHost(AIni.ReadString(kSecaoProxy, "Servidor", FProxyHost));
  SetProxyPort(AIni.ReadString(kSecaoProxy, "Porta", FProxyPort));
  SetProxyUser(AIni.ReadString(kSecaoProxy, "Usuario", FProxyUser));
  ler([&] {
    const std::string chave =
        TextOrDefault(fpConfiguracoes.ChaveCryptINI(), FProxyHost, /*trim=*/true);
    // Undoes GravarIni in reverse order: Base64 first, then the same scrambling, which restores
    // the text when applied again with the same key. The present password is not offered as a
    // default, since it is plain text and not Base64.
    SetProxyPass(ScrambleWithKey(DecodeBase64(AIni.ReadString(kSecaoProxy, "Senha")), chave));
  });

  const std::string& s = fpConfiguracoes.SessaoIni();
  if (!s.empty()) {
    ler([&] {
      FAmbiente = LerOrdinal(AIni, s, "Ambiente", FAmbiente, TpcnTipoAmbiente::taHomologacao);
    });
    FSalvar = AIni.ReadBool(s, "SalvarWS", FSalvar);
    SetTimeOut(AIni.ReadInteger(s, "Timeout", FTimeOut));
    SetTimeOutPorThread(AIni.ReadBool(s, "TimeoutPorThread", FTimeOutPorThread));
    FVisualizar = AIni.ReadBool(s, "Visualizar", FVisualizar);
    FAjustaAguardaConsultaRet =
        AIni.ReadBool(s, "AjustaAguardaConsultaRet", FAjustaAguardaConsultaRet);
    // Read as 64 bits because the field is unsigned and can exceed 2147483647, the limit of a
    // 32-bit int.
    FAguardarConsultaRet =
        static_cast<std::uint32_t>(AIni.ReadInt64(s, "AguardarConsultaRet", FAguardarConsultaRet));
    // The setters, not plain assignments, so that a hand-edited interval of 10 becomes 1000 and a
    // count of 0 becomes 5.
    SetIntervaloTentativas(
        static_cast<std::uint32_t>(AIni.ReadInt64(s, "IntervaloTentativas", FIntervaloTentativas)));
    SetTentativas(AIni.ReadInteger(s, "Tentativas", FTentativas));
    ler([&] { SetSSLType(LerOrdinal(AIni, s, "SSLType", FSSLType, TSSLType::LT_SSHv2)); });
    FQuebradeLinha = AIni.ReadString(s, "QuebradeLinha", FQuebradeLinha);
  }
  ler.Concluir();
}

// ---- Certificate group ----

TCertificadosConf::TCertificadosConf(TConfiguracoes& AConfiguracoes)
    : fpConfiguracoes(AConfiguracoes) {}

void TCertificadosConf::SetURLPFX(const std::string& value) {
  if (value == FURLPFX) return;
  FURLPFX = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetURLPFX(value);
}

void TCertificadosConf::SetArquivoPFX(const std::string& value) {
  if (value == FArquivoPFX) return;
  FArquivoPFX = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetArquivoPFX(value);
}

void TCertificadosConf::SetDadosPFX(const std::string& value) {
  if (value == FDadosPFX) return;
  FDadosPFX = value;
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetDadosPFX(value);
}

void TCertificadosConf::SetNumeroSerie(const std::string& value) {
  // Compares the raw input with the stored, normalised form. After "0a 1b" is stored as "0A1B",
  // passing "0A1B" returns here, while "0a 1b" goes through and reaches the SSL object again.
  if (value == FNumeroSerie) return;
  std::string semBrancos = value;
  std::erase(semBrancos, ' ');
  FNumeroSerie = UpperAscii(Trim(semBrancos));
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetNumeroSerie(FNumeroSerie);
}

// FSenha is held scrambled under FK; scrambling it again with that key gives the text back.
std::string TCertificadosConf::Senha() const {
  return ScrambleWithKey(FSenha, FK);
}

void TCertificadosConf::SetSenha(const std::string& value) {
  // Comparing in scrambled form avoids recovering the old password. An empty FK means none was
  // ever set, so the first call goes on even for an empty value.
  if (!FK.empty() && ScrambleWithKey(value, FK) == FSenha) return;
  // Each change takes a new key from the time of day: 14:05:09.123 gives "140509123". FK and
  // FSenha must change together, because Senha reads one with the other.
  FK = FormatDateTime("hhnnsszzz", fpConfiguracoes.GetClock().Now());
  FSenha = ScrambleWithKey(value, FK);
  // The SSL object receives the plain text, as it does not know FK.
  if (TDFeSSL* ssl = fpConfiguracoes.SSL()) ssl->SetSenha(value);
}

void TCertificadosConf::Assign(const TCertificadosConf& Source) {
  SetDadosPFX(Source.FDadosPFX);
  // Goes through the plain text because each object scrambles with its own FK; copying FSenha
  // alone would make it unreadable here.
  SetSenha(Source.Senha());
  SetNumeroSerie(Source.FNumeroSerie);
  SetArquivoPFX(Source.FArquivoPFX);
  SetURLPFX(Source.FURLPFX);
  FVerificarValidade = Source.FVerificarValidade;
}

void TCertificadosConf::GravarIni(IniFile& AIni) const {
  AIni.WriteString(kSecaoDFe, "URLPFX", FURLPFX);
  AIni.WriteString(kSecaoDFe, "ArquivoPFX", FArquivoPFX);
  // Certificate data is binary, and Base64 turns it into text that fits an INI value.
  AIni.WriteString(kSecaoDFe, "DadosPFX", EncodeBase64(FDadosPFX));
  const std::string& chave = fpConfiguracoes.ChaveCryptINI();
  // FK is not saved, so the password is first recovered and then scrambled with ChaveCryptINI when
  // there is one. An empty key means Base64 only, and LerIni makes the same choice.
  AIni.WriteString(kSecaoDFe, "Senha",
                   EncodeBase64(chave.empty() ? Senha() : ScrambleWithKey(Senha(), chave)));
  AIni.WriteString(kSecaoDFe, "NumeroSerie", FNumeroSerie);
  AIni.WriteBool(kSecaoDFe, "VerificarValidade", FVerificarValidade);
}

void TCertificadosConf::LerIni(const IniFile& AIni) {
  LeituraIni ler;
  SetURLPFX(AIni.ReadString(kSecaoDFe, "URLPFX", FURLPFX));
  SetArquivoPFX(AIni.ReadString(kSecaoDFe, "ArquivoPFX", FArquivoPFX));
  // Decoding is a step of its own, so a damaged value is reported and the present certificate data
  // is kept.
  ler([&] { SetDadosPFX(DecodeBase64(AIni.ReadString(kSecaoDFe, "DadosPFX"))); });
  ler([&] {
    const std::string& chave = fpConfiguracoes.ChaveCryptINI();
    const std::string senha = DecodeBase64(AIni.ReadString(kSecaoDFe, "Senha"));
    // SetSenha scrambles the recovered text again under a fresh FK and hands it to the SSL object.
    SetSenha(chave.empty() ? senha : ScrambleWithKey(senha, chave));
  });
  SetNumeroSerie(AIni.ReadString(kSecaoDFe, "NumeroSerie", FNumeroSerie));
  FVerificarValidade = AIni.ReadBool(kSecaoDFe, "VerificarValidade", FVerificarValidade);
  ler.Concluir();
}

// ---- File group ----

std::string TOrdenacaoPathItem::GetDisplayName() const {
  switch (FItem) {
    case TTagOrdenacaoPath::opNenhum:
      return "(nenhum)";
    case TTagOrdenacaoPath::opCNPJ:
      return "CNPJ";
    case TTagOrdenacaoPath::opModelo:
      return "Modelo";
    case TTagOrdenacaoPath::opData:
      return "Data";
    case TTagOrdenacaoPath::opLiteral:
      return "Literal";
    // This one has no display name: it leaves the switch and gets the empty text returned at the
    // end.
    case TTagOrdenacaoPath::opIE:
      break;
  }
  return {};
}

TOrdenacaoPathItem& TOrdenacaoPath::Add(TTagOrdenacaoPath item) {
  return FItems.emplace_back(item);
}

void TDownloadConf::Assign(const TDownloadConf& Source) {
  FPathDownload = Source.FPathDownload;
  FSepararPorNome = Source.FSepararPorNome;
}

TArquivosConf::TArquivosConf(TConfiguracoes& AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

// A getter that fills its field: with an owner, an empty campo receives the program folder plus
// nome and keeps it for later calls. Without an owner no default is put in. The trailing delimiter
// is also stored back.
std::string TArquivosConf::PastaDoPrograma(std::string& campo, std::string_view nome) const {
  if (campo.empty() && fpConfiguracoes.DFe() != nullptr)
    campo = ProgramFolder() + std::string(nome);
  campo = WithTrailingBackslash(campo);
  return campo;
}

std::string TArquivosConf::PathSalvar() const {
  return PastaDoPrograma(FPathSalvar, "Docs");
}

std::string TArquivosConf::PathSchemas() const {
  return PastaDoPrograma(FPathSchemas, "Schemas");
}

std::string TArquivosConf::IniServicos() const {
  // The name is taken from ResourceName at the first read and then kept, so a later change of the
  // resource name does not alter it.
  if (FIniServicos.empty() && fpConfiguracoes.DFe() != nullptr) {
    FIniServicos = ProgramFolder() + fpConfiguracoes.WebServices().ResourceName() + ".ini";
  }
  return FIniServicos;
}

// Together with SetSepararPorDia this keeps one rule: separation by day implies separation by
// month. Turning months off turns days off, and turning days on turns months on.
void TArquivosConf::SetSepararPorMes(bool value) {
  FSepararPorMes = value;
  if (!value) FSepararPorDia = false;
}

void TArquivosConf::SetSepararPorDia(bool value) {
  FSepararPorDia = value;
  if (value) FSepararPorMes = true;
}

std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral,
                                   const std::string& CNPJ, const std::string& IE, TDateTime Data,
                                   const std::string& ModeloDescr) {
  using Tag = TTagOrdenacaoPath;
  // Starts from the given base, or PathSalvar when it is empty, and adds one level for each entry
  // of FOrdenacaoPath, in list order.
  std::string caminho = APath.empty() ? PathSalvar() : APath;

  // An order set by the caller wins. Otherwise the default is built from the flags and stored in
  // the list, so later calls reuse it.
  if (FOrdenacaoPath.Count() == 0) {
    const std::pair<bool, Tag> padrao[] = {
        {FSepararPorCNPJ, Tag::opCNPJ},
        {FSepararPorIE, Tag::opIE},
        {FSepararPorModelo, Tag::opModelo},
        {FSepararPorAno || FSepararPorMes || FSepararPorDia, Tag::opData},
        {FAdicionarLiteral, Tag::opLiteral},
    };
    for (const auto& [ligado, tag] : padrao) {
      if (ligado) FOrdenacaoPath.Add(tag);
    }
  }

  TOrvDFeBase* dfe = fpConfiguracoes.DFe();
  for (int i = 0; i < FOrdenacaoPath.Count(); ++i) {
    switch (FOrdenacaoPath.GetItem(i).Item()) {
      case Tag::opCNPJ: {
        std::string digitos = KeepDigits(CNPJ);
        // A missing CNPJ is replaced by the one in the owner's certificate. With no digits from
        // either, the level is left out.
        if (digitos.empty() && dfe != nullptr) digitos = KeepDigits(dfe->SSL().CertCNPJ());
        if (!digitos.empty()) AdicionarNivel(caminho, digitos);
        break;
      }
      case Tag::opModelo:
        AdicionarNivel(caminho, !ModeloDescr.empty() || dfe == nullptr ? ModeloDescr
                                                                       : dfe->GetNomeModeloDFe());
        break;
      case Tag::opData: {
        int ano = 0;
        int mes = 0;
        int dia = 0;
        // Zero stands for "no date given" and means the current time of the configured clock.
        DecodeDate(Data == 0 ? fpConfiguracoes.GetClock().Now() : Data, ano, mes, dia);
        if (FSepararPorAno) AdicionarNivel(caminho, ZeroAEsquerda(ano, 4));
        // For 5 March 2024 with all three flags on, the levels are 2024, 03 and 05. With the year
        // off, the month carries it, giving 202403 and then 05, so months of different years do
        // not share a folder.
        if (FSepararPorMes) {
          AdicionarNivel(caminho, FSepararPorAno ? ZeroAEsquerda(mes, 2)
                                                 : ZeroAEsquerda(ano, 4) + ZeroAEsquerda(mes, 2));
          if (FSepararPorDia) AdicionarNivel(caminho, ZeroAEsquerda(dia, 2));
        }
        break;
      }
      case Tag::opLiteral:
        // A trailing "/" does not hide a literal already there.
        if (!ALiteral.empty() && !WithoutTrailingDelimiters(caminho).ends_with(ALiteral)) {
          AdicionarNivel(caminho, ALiteral);
        }
        break;
      case Tag::opIE: {
        const std::string digitos = KeepDigits(IE);
        if (!digitos.empty()) AdicionarNivel(caminho, digitos);
        break;
      }
      case Tag::opNenhum:
        break;
    }
  }
  // Asking for a path has a side effect: the folder exists when this returns, or an exception has
  // been raised.
  CriarPasta(caminho);
  return caminho;
}

std::string TArquivosConf::BaseDownload(const std::string& xNome) {
  // The first use stores PathSalvar as the download folder, which GravarIni will then save.
  if (FDownloadDFe.PathDownload().empty()) FDownloadDFe.SetPathDownload(PathSalvar());
  if (FDownloadDFe.SepararPorNome() && !xNome.empty()) {
    // Reducing the name to letters and digits keeps separators and other characters unfit for a
    // folder name out of the path.
    return WithTrailingBackslash(FDownloadDFe.PathDownload()) + KeepLettersAndDigits(xNome);
  }
  return FDownloadDFe.PathDownload();
}

std::string TArquivosConf::GetPathDownload(const std::string& xNome, const std::string& CNPJ,
                                           const std::string& IE, TDateTime Data) {
  // The empty model description lets the opModelo level take the owner's model name.
  return GetPath(BaseDownload(xNome), "Down", CNPJ, IE, Data, {});
}

std::string TArquivosConf::GetPathDownloadEvento(TpcnTpEvento tipoEvento, const std::string& xNome,
                                                 const std::string& CNPJ, const std::string& IE,
                                                 TDateTime Data) {
  return GetPathEventoEm(BaseDownload(xNome), tipoEvento, CNPJ, IE, Data);
}

std::string TArquivosConf::GetPathEventoEm(const std::string& APath, TpcnTpEvento tipoEvento,
                                           const std::string& CNPJ, const std::string& IE,
                                           TDateTime Data) {
  std::string caminho = GetPath(APath, "Evento", CNPJ, IE, Data, {});
  // The event name goes below the levels made by GetPath, for example Evento and then the name.
  // GetPath has created only its own part, so the folder is created once more for the added level.
  if (FAdicionarLiteral) AdicionarNivel(caminho, TpEventoToNome(tipoEvento));
  CriarPasta(caminho);
  return caminho;
}

void TArquivosConf::Assign(const TArquivosConf& Source) {
  // The getters resolve the source's defaults first, so the target receives actual folders instead
  // of empty fields to fill for itself.
  FPathSalvar = Source.PathSalvar();
  FPathSchemas = Source.PathSchemas();
  FIniServicos = Source.IniServicos();
  FSalvar = Source.FSalvar;
  FAdicionarLiteral = Source.FAdicionarLiteral;
  FSepararPorCNPJ = Source.FSepararPorCNPJ;
  FSepararPorIE = Source.FSepararPorIE;
  FSepararPorModelo = Source.FSepararPorModelo;
  SetSepararPorAno(Source.FSepararPorAno);
  SetSepararPorMes(Source.FSepararPorMes);
  SetSepararPorDia(Source.FSepararPorDia);
  FDownloadDFe.Assign(Source.FDownloadDFe);
  // Copied before clearing: the source may be this group.
  const TOrdenacaoPath ordem = Source.FOrdenacaoPath;
  FOrdenacaoPath.Clear();
  for (int i = 0; i < ordem.Count(); ++i) FOrdenacaoPath.Add(ordem.GetItem(i).Item());
}

// The whole group is stored per session. The order of levels in FOrdenacaoPath is not written, so
// an order set in code has to be set again after loading.
void TArquivosConf::GravarIni(IniFile& AIni) const {
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  // Written through the getters, so default folders reach the INI as full paths.
  AIni.WriteString(s, "PathSalvar", PathSalvar());
  AIni.WriteString(s, "PathSchemas", PathSchemas());
  AIni.WriteString(s, "IniServicos", IniServicos());
  AIni.WriteBool(s, "SalvarArq", FSalvar);
  AIni.WriteBool(s, "AdicionarLiteral", FAdicionarLiteral);
  AIni.WriteBool(s, "SepararPorCNPJ", FSepararPorCNPJ);
  AIni.WriteBool(s, "SepararPorIE", FSepararPorIE);
  AIni.WriteBool(s, "SepararPorModelo", FSepararPorModelo);
  AIni.WriteBool(s, "SepararPorAno", FSepararPorAno);
  AIni.WriteBool(s, "SepararPorMes", FSepararPorMes);
  AIni.WriteBool(s, "SepararPorDia", FSepararPorDia);
  AIni.WriteString(s, "Download.PathDownload", FDownloadDFe.PathDownload());
  AIni.WriteBool(s, "Download.SepararPorNome", FDownloadDFe.SepararPorNome());
}

void TArquivosConf::LerIni(const IniFile& AIni) {
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  FPathSalvar = AIni.ReadString(s, "PathSalvar", PathSalvar());
  FPathSchemas = AIni.ReadString(s, "PathSchemas", PathSchemas());
  FIniServicos = AIni.ReadString(s, "IniServicos", IniServicos());
  FSalvar = AIni.ReadBool(s, "SalvarArq", FSalvar);
  FAdicionarLiteral = AIni.ReadBool(s, "AdicionarLiteral", FAdicionarLiteral);
  FSepararPorCNPJ = AIni.ReadBool(s, "SepararPorCNPJ", FSepararPorCNPJ);
  FSepararPorIE = AIni.ReadBool(s, "SepararPorIE", FSepararPorIE);
  FSepararPorModelo = AIni.ReadBool(s, "SepararPorModelo", FSepararPorModelo);
  SetSepararPorAno(AIni.ReadBool(s, "SepararPorAno", FSepararPorAno));
  // Month before day matters. An INI with month off and day on ends with both on, since the day
  // setter runs last; in the reverse order the month setter would turn both off.
  SetSepararPorMes(AIni.ReadBool(s, "SepararPorMes", FSepararPorMes));
  SetSepararPorDia(AIni.ReadBool(s, "SepararPorDia", FSepararPorDia));
  FDownloadDFe.SetPathDownload(
      AIni.ReadString(s, "Download.PathDownload", FDownloadDFe.PathDownload()));
  FDownloadDFe.SetSepararPorNome(
      AIni.ReadBool(s, "Download.SepararPorNome", FDownloadDFe.SepararPorNome()));
}

// ---- Responsible-party group ----

TRespTecConf::TRespTecConf(TConfiguracoes& AConfiguracoes) : fpConfiguracoes(AConfiguracoes) {}

void TRespTecConf::Assign(const TRespTecConf& Source) {
  FIdCSRT = Source.FIdCSRT;
  FCSRT = Source.FCSRT;
}

void TRespTecConf::GravarIni(IniFile& AIni) const {
  const std::string& s = fpConfiguracoes.SessaoIni();
  // The whole group belongs to the session section, so nothing is written without a session name.
  if (s.empty()) return;
  AIni.WriteInteger(s, "IdCSRT", FIdCSRT);
  AIni.WriteString(s, "CSRT", FCSRT);
}

void TRespTecConf::LerIni(const IniFile& AIni) {
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  FIdCSRT = AIni.ReadInteger(s, "IdCSRT", FIdCSRT);
  FCSRT = AIni.ReadString(s, "CSRT", FCSRT);
}

// ---- Root ----

TConfiguracoes::TConfiguracoes(TOrvComponent* AOwner, TAdiarGrupos, const Clock& clock,
                               EmbeddedResourceTable recursos)
    : FClock(clock), FRecursos(recursos) {
  // A null owner is allowed: SSL returns null and values stay in the groups. An owner of another
  // type is refused at once instead of being treated as absent.
  if (AOwner != nullptr) {
    FDFe = dynamic_cast<TOrvDFeBase*>(AOwner);
    if (FDFe == nullptr) throw EOrvDFeException("Owner de TConfiguracoes deve ser do tipo TOrvDFe");
  }
}

TConfiguracoes::TConfiguracoes(TOrvComponent* AOwner, const Clock& clock,
                               EmbeddedResourceTable recursos)
    : TConfiguracoes(AOwner, TAdiarGrupos{}, clock, recursos) {
  // Inside a constructor a call reaches this class's own Criar methods, even if a derived class
  // overrides them. A class with its own groups should use the TAdiarGrupos constructor and call
  // CriarGrupos from its own.
  CriarGrupos();
}

std::unique_ptr<TConfiguracoes> TConfiguracoes::CreateNomearSessao(TOrvComponent* AOwner,
                                                                   std::string ASessao,
                                                                   const Clock& clock,
                                                                   EmbeddedResourceTable recursos) {
  auto configuracoes = std::make_unique<TConfiguracoes>(AOwner, clock, recursos);
  configuracoes->SetSessaoIni(std::move(ASessao));
  return configuracoes;
}

// Each group is given a reference to this object, which must therefore outlive the groups and stay
// at the same address.
void TConfiguracoes::CriarGrupos() {
  FPGeral = CriarGeral();
  FPWebServices = CriarWebServices();
  FPCertificados = CriarCertificados();
  FPArquivos = CriarArquivos();
  FPRespTec = CriarRespTec();
}

std::unique_ptr<TGeralConf> TConfiguracoes::CriarGeral() {
  return std::make_unique<TGeralConf>(*this);
}
std::unique_ptr<TWebServicesConf> TConfiguracoes::CriarWebServices() {
  return std::make_unique<TWebServicesConf>(*this);
}
std::unique_ptr<TCertificadosConf> TConfiguracoes::CriarCertificados() {
  return std::make_unique<TCertificadosConf>(*this);
}
std::unique_ptr<TArquivosConf> TConfiguracoes::CriarArquivos() {
  return std::make_unique<TArquivosConf>(*this);
}
std::unique_ptr<TRespTecConf> TConfiguracoes::CriarRespTec() {
  return std::make_unique<TRespTecConf>(*this);
}

TDFeSSL* TConfiguracoes::SSL() const {
  // Null without an owner, which is why the setters test the pointer before each use.
  return FDFe != nullptr ? &FDFe->SSL() : nullptr;
}

// Copies the groups only; the session name, the INI key, the clock and the resource table remain
// those of the target.
void TConfiguracoes::Assign(const TConfiguracoes& Source) {
  FPGeral->Assign(Source.Geral());
  FPWebServices->Assign(Source.WebServices());
  FPCertificados->Assign(Source.Certificados());
  FPArquivos->Assign(Source.Arquivos());
  FPRespTec->Assign(Source.RespTec());
}

void TConfiguracoes::GravarIni(IniFile& AIni) const {
  FPGeral->GravarIni(AIni);
  FPWebServices->GravarIni(AIni);
  FPCertificados->GravarIni(AIni);
  FPArquivos->GravarIni(AIni);
  FPRespTec->GravarIni(AIni);
}

void TConfiguracoes::LerIni(const IniFile& AIni) {
  // Each group already collects its own failures and raises them joined. Catching that here lets
  // the next groups be read, and the final exception lists the failures of all of them.
  LeituraIni ler;
  ler([&] { FPGeral->LerIni(AIni); });
  ler([&] { FPWebServices->LerIni(AIni); });
  ler([&] { FPCertificados->LerIni(AIni); });
  ler([&] { FPArquivos->LerIni(AIni); });
  ler([&] { FPRespTec->LerIni(AIni); });
  ler.Concluir();
}

TDateTime NowInConfiguredTimeZone(const TConfiguracoes& configuracoes) {
  const TWebServicesConf& ws = configuracoes.WebServices();
  // In the modes other than tzSistema the configured zone is first copied into the object from
  // TimeZoneConfInstance, so the call changes state outside configuracoes. In tzSistema that
  // object is left as it is.
  if (ws.TimeZoneConf().ModoDeteccao() != TTimeZoneModoDeteccao::tzSistema)
    TimeZoneConfInstance().Assign(ws.TimeZoneConf());
  return NowForState(ws.UF(), ws.TimeZoneConf(), configuracoes.GetClock());
}

}  // namespace orv
