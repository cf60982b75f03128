/*
 * Exercises the configuration of a document component: its setters, the values it hands to the SSL
 * facade, its INI form, copying, folder paths, the service table and the time zone. Many tests
 * attach a TConfiguracoes to a DFeTeste and check both the stored value and what dfe.SSL()
 * reports, while a null owner leaves the configuration without a facade. Preencher and Campos work
 * as a pair: one moves settings off their defaults, the other flattens a configuration into
 * strings so that two can be compared whole. The configuration keeps a pointer to its component,
 * so tests declare the component first and it outlives the configuration. The fixture's fixed
 * clock makes date folders and time zone results repeatable.
 */
#include "dfe/config/configuracoes.h"
#include "dfe/config/registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "dfe/security/ssl_http.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "orv_test_resources.h"
#include "platform/ini_file.h"
#include "tests/support/exception_message.h"
#include "tests/support/ini_reference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

using test::MessageOf;

// A document component for the configuration: a facade and a model name.
class DFeTeste : public TOrvDFeBase {
 public:
  // The model name becomes the model folder level when a caller of GetPath gives no model text:
  // with the default, base "b" gives "b/NFe".
  explicit DFeTeste(TDFeSSLFactory& factory, std::string modelo = "NFe")
      : ssl_(factory), modelo_(std::move(modelo)) {}
  // Returns the component's own facade by reference, so a test sees through dfe.SSL() whatever the
  // configuration has passed on.
  TDFeSSL& SSL() override { return ssl_; }
  std::string GetNomeModeloDFe() override { return modelo_; }

 private:
  TDFeSSL ssl_;
  std::string modelo_;
};

// Holds what the configurations need from outside: a factory with the libraries registered and a
// clock that stands still. The test framework builds a new fixture for each test, so neither
// carries state from one to the next.
class ConfiguracoesTest : public ::testing::Test {
 protected:
  // Registration comes before any test body runs, so the facades that tests build from factory_
  // find the libraries when a preset asks for them.
  ConfiguracoesTest() { RegisterDFeLibraries(factory_); }

  // Builds a configuration on the fixture's clock and the test resources. The owner may be null.
  // An empty sessao means that GravarIni writes only the shared sections, with no section for the
  // component's own keys.
  std::unique_ptr<TConfiguracoes> Nova(TOrvComponent* owner, const std::string& sessao = {}) {
    auto conf = TConfiguracoes::CreateNomearSessao(owner, sessao, clock_, test::TestResources());
    return conf;
  }

  TDFeSSLFactory factory_;
  // 5 March 2026, 14:07:09.321, with an offset of -180 minutes, which is UTC-3. Date folders built
  // without a date therefore come out as 202603, or as 2026/03 when the year is separate.
  FixedClock clock_{EncodeDateTime(2026, 3, 5, 14, 7, 9, 321), -180};
};

// Every setting as "name=value", in a fixed order, for comparing two configurations.
std::vector<std::string> Campos(const TConfiguracoes& c) {
  // A setting left out of this list goes unnoticed by the tests that compare two configurations.
  // The folder order and ProtocoloMinimoSistema are not in it, and those tests check them on their
  // own.
  std::vector<std::string> f;
  // One generic lambda serves texts, booleans, enumerations and numbers; the branch is chosen at
  // compile time, because the cast to a number would not compile for a string.
  auto add = [&f](const std::string& nome, const auto& valor) {
    if constexpr (std::is_convertible_v<decltype(valor), std::string>) {
      f.push_back(nome + "=" + std::string(valor));
    } else {
      // Enumerations appear as their ordinal and booleans as 0 or 1. The wide type matters for
      // AguardarConsultaRet: the 4000000000 set by Preencher does not fit a signed 32-bit integer.
      f.push_back(nome + "=" + std::to_string(static_cast<long long>(valor)));
    }
  };
  const TGeralConf& g = c.Geral();
  add("SSLLib", g.SSLLib());
  add("SSLCryptLib", g.SSLCryptLib());
  add("SSLHttpLib", g.SSLHttpLib());
  add("SSLXmlSignLib", g.SSLXmlSignLib());
  add("FormaEmissao", g.FormaEmissao());
  add("Geral.Salvar", g.Salvar());
  add("ExibirErroSchema", g.ExibirErroSchema());
  add("FormatoAlerta", g.FormatoAlerta());
  add("RetirarAcentos", g.RetirarAcentos());
  add("RetirarEspacos", g.RetirarEspacos());
  add("IdentarXML", g.IdentarXML());
  add("ValidarDigest", g.ValidarDigest());
  const TWebServicesConf& w = c.WebServices();
  add("UF", w.UF());
  add("UFCodigo", w.UFCodigo());
  add("Ambiente", w.Ambiente());
  add("Visualizar", w.Visualizar());
  add("ProxyHost", w.ProxyHost());
  add("ProxyPort", w.ProxyPort());
  add("ProxyUser", w.ProxyUser());
  add("ProxyPass", w.ProxyPass());
  add("SSLType", w.SSLType());
  add("TimeOut", w.TimeOut());
  add("TimeOutPorThread", w.TimeOutPorThread());
  add("VerificarCertificadoServidor", w.VerificarCertificadoServidor());
  add("ArquivoCAServidor", w.ArquivoCAServidor());
  add("AguardarConsultaRet", w.AguardarConsultaRet());
  add("Tentativas", w.Tentativas());
  add("IntervaloTentativas", w.IntervaloTentativas());
  add("AjustaAguardaConsultaRet", w.AjustaAguardaConsultaRet());
  add("WebServices.Salvar", w.Salvar());
  add("QuebradeLinha", w.QuebradeLinha());
  add("TimeZone.Modo", w.TimeZoneConf().ModoDeteccao());
  add("TimeZone.Str", w.TimeZoneConf().TimeZoneStr());
  const TCertificadosConf& k = c.Certificados();
  add("URLPFX", k.URLPFX());
  add("ArquivoPFX", k.ArquivoPFX());
  add("DadosPFX", k.DadosPFX());
  add("NumeroSerie", k.NumeroSerie());
  add("Senha", k.Senha());
  add("VerificarValidade", k.VerificarValidade());
  const TArquivosConf& a = c.Arquivos();
  add("PathSalvar", a.PathSalvar());
  add("PathSchemas", a.PathSchemas());
  add("IniServicos", a.IniServicos());
  add("Arquivos.Salvar", a.Salvar());
  add("AdicionarLiteral", a.AdicionarLiteral());
  add("SepararPorCNPJ", a.SepararPorCNPJ());
  add("SepararPorIE", a.SepararPorIE());
  add("SepararPorModelo", a.SepararPorModelo());
  add("SepararPorAno", a.SepararPorAno());
  add("SepararPorMes", a.SepararPorMes());
  add("SepararPorDia", a.SepararPorDia());
  add("PathDownload", a.DownloadDFe().PathDownload());
  add("SepararPorNome", a.DownloadDFe().SepararPorNome());
  add("IdCSRT", c.RespTec().IdCSRT());
  add("CSRT", c.RespTec().CSRT());
  return f;
}

// A configuration with every setting away from its default.
void Preencher(TConfiguracoes& c) {
  TGeralConf& g = c.Geral();
  // The preset sets the crypt, HTTP and signing libraries together, so they are not set one by
  // one. With an owner it also switches the facade, which must accept them.
  g.SetSSLLib(TSSLLib::libOpenSSL);
  g.SetFormaEmissao(TpcnTipoEmissao::teOffLine);
  g.SetSalvar(false);
  g.SetExibirErroSchema(false);
  // The percent signs and the semicolon are characters that INI readers may take as interpolation
  // or as a comment. The configparser test looks for exactly this text.
  g.SetFormatoAlerta("%TAG% => %MSG%; 100%");
  g.SetRetirarAcentos(false);
  g.SetRetirarEspacos(false);
  g.SetIdentarXML(true);
  g.SetValidarDigest(false);
  TWebServicesConf& w = c.WebServices();
  // Stored in upper case as "PR", with code 41; tests that read the file back expect that form.
  w.SetUF("pr");
  w.SetAmbiente(TpcnTipoAmbiente::taProducao);
  w.SetVisualizar(true);
  w.SetProxyHost("proxy.local");
  w.SetProxyPort("3128");
  // The accented letters here and in the two passwords make the INI round trip cover text outside
  // ASCII.
  w.SetProxyUser("usuário");
  w.SetProxyPass("senha do proxy ç");
  w.SetSSLType(TSSLType::LT_TLSv1_3);
  w.SetTimeOut(12000);
  w.SetTimeOutPorThread(true);
  w.SetVerificarCertificadoServidor(false);
  w.SetArquivoCAServidor("/etc/orv/icp-brasil.pem");
  // Above 2147483647, so writing or reading this value as a signed 32-bit integer would break the
  // round trip.
  w.SetAguardarConsultaRet(4000000000u);
  w.SetTentativas(9);
  w.SetIntervaloTentativas(2500);
  w.SetAjustaAguardaConsultaRet(true);
  w.SetSalvar(true);
  w.SetQuebradeLinha("#");
  w.TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  w.TimeZoneConf().SetTimeZoneStr("-04:00");
  TCertificadosConf& k = c.Certificados();
  k.SetURLPFX("https://certs.local/a1.pfx");
  k.SetArquivoPFX("/var/orv/a1.pfx");
  // The length is explicit because the third byte is zero and would otherwise end the text. The
  // literal has 13 characters, so a length of 14 takes its terminator too and the value also ends
  // in a zero byte. The characters =, + and / are themselves part of the base64 alphabet.
  k.SetDadosPFX(std::string("\x30\x82\x00\xff=+/ bytes", 14));
  // Kept as "0A1B2C": the setter drops blanks and turns letters to upper case.
  k.SetNumeroSerie("0a 1b 2c");
  k.SetSenha("s3nh@ çé");
  k.SetVerificarValidade(false);
  TArquivosConf& a = c.Arquivos();
  a.SetPathSalvar("/srv/docs");
  a.SetPathSchemas("/srv/schemas/");
  a.SetIniServicos("/srv/servicos.ini");
  a.SetSalvar(false);
  a.SetAdicionarLiteral(true);
  a.SetSepararPorCNPJ(true);
  a.SetSepararPorIE(true);
  a.SetSepararPorModelo(true);
  a.SetSepararPorAno(true);
  // Turning the day on turns the month on as well, which is why the month has no call of its own
  // here.
  a.SetSepararPorDia(true);
  a.DownloadDFe().SetPathDownload("/srv/down");
  a.DownloadDFe().SetSepararPorNome(true);
  c.RespTec().SetIdCSRT(7);
  c.RespTec().SetCSRT("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO");
}

// ---- Owner ----

TEST_F(ConfiguracoesTest, OwnerMustBeADocumentComponentOrNone) {
  DFeTeste dfe(factory_);
  EXPECT_EQ(TConfiguracoes(&dfe).DFe(), &dfe);
  // Comparing addresses proves that the configuration reaches the very facade of the component,
  // not another one with equal settings.
  EXPECT_EQ(&TConfiguracoes(&dfe).SSL()->SSLCryptClass(), &dfe.SSL().SSLCryptClass());
  EXPECT_EQ(TConfiguracoes(nullptr).SSL(), nullptr);
  // A plain component has no facade to offer, so the constructor refuses it, whereas a null owner
  // is accepted and gives a null SSL().
  TOrvComponent outro;
  EXPECT_EQ(MessageOf([&] { TConfiguracoes c(&outro); }),
            "Owner de TConfiguracoes deve ser do tipo TOrvDFe");
  // The clock and resources are left to their defaults here; the session name is kept, and the key
  // for the INI passwords starts empty.
  auto nomeada = TConfiguracoes::CreateNomearSessao(&dfe, "NFe");
  EXPECT_EQ(nomeada->SessaoIni(), "NFe");
  EXPECT_EQ(nomeada->ChaveCryptINI(), "");
}

// ---- General group: library presets ----

TEST_F(ConfiguracoesTest, LibraryPresetsSetTheThreeLibrariesOfConfigurationAndFacade) {
  struct Row {
    TSSLLib lib;
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
    std::string httpClass;
  };
  // libCustom keeps the libraries of the row before it.
  const Row rows[] = {
      {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL,
       TSSLXmlSignLib::xsLibXml2, "TDFeHttpOpenSSL"},
      {TSSLLib::libCustom, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL,
       TSSLXmlSignLib::xsLibXml2, "TDFeHttpOpenSSL"},
      {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp,
       TSSLXmlSignLib::xsLibXml2, "TDFeHttpWinHttp"},
      {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone,
       "TDFeSSLHttpClass"},
  };
  // One configuration and one facade serve all the rows, so their order matters: the libCustom row
  // expects the libraries that libOpenSSL has just set.
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_);
  for (const Row& row : rows) {
    SCOPED_TRACE(EnumeratorName(row.lib));
    conf.Geral().SetSSLLib(row.lib);
    EXPECT_EQ(conf.Geral().SSLLib(), row.lib);
    EXPECT_EQ(conf.Geral().SSLCryptLib(), row.crypt);
    EXPECT_EQ(conf.Geral().SSLHttpLib(), row.http);
    EXPECT_EQ(conf.Geral().SSLXmlSignLib(), row.xmlSign);
    EXPECT_EQ(dfe.SSL().SSLCryptLib(), row.crypt);
    EXPECT_EQ(dfe.SSL().SSLHttpLib(), row.http);
    EXPECT_EQ(dfe.SSL().SSLXmlSignLib(), row.xmlSign);
    // The class name shows which transport object the facade really holds, beyond the enumeration
    // value it reports. With httpNone it is the base class itself.
    EXPECT_EQ(dfe.SSL().SSLHttpClass().ClassName(), row.httpClass);
  }
}

TEST_F(ConfiguracoesTest, RefusedLibrariesRaiseTheFacadeMessageAndKeepTheValues) {
  // Both Capicom presets include cryCapicom, so they raise the same message as setting that
  // library alone.
  const std::string capicom =
      "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}";
  struct Row {
    std::string caso;
    std::function<void(TGeralConf&)> acao;
    std::string mensagem;
  };
  const Row rows[] = {
      {"libCapicom", [](TGeralConf& g) { g.SetSSLLib(TSSLLib::libCapicom); }, capicom},
      {"libCapicomSoap", [](TGeralConf& g) { g.SetSSLLib(TSSLLib::libCapicomSoap); }, capicom},
      {"cryCapicom", [](TGeralConf& g) { g.SetSSLCryptLib(TSSLCryptLib::cryCapicom); }, capicom},
      {"xsXmlSec", [](TGeralConf& g) { g.SetSSLXmlSignLib(TSSLXmlSignLib::xsXmlSec); },
       "Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou "
       "{$DEFINE DFE_SEM_XMLSEC}"},
      {"xsMsXml", [](TGeralConf& g) { g.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXml); },
       "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}"},
      {"xsMsXmlCapicom", [](TGeralConf& g) { g.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXmlCapicom); },
       "Suporte a \"xsMsXmlCapicom\" disponível apenas em MSWINDOWS, e sem a diretiva de "
       "compilação {$DEFINE DFE_SEM_MSXML}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caso);
    // A new component for each row keeps a refused change from influencing the row after it.
    DFeTeste dfe(factory_);
    TConfiguracoes conf(&dfe, clock_);
    // The starting preset uses cryWinCrypt and xsLibXml2, none of which the rows try to set, so a
    // value stored before the refusal would show in the checks below.
    conf.Geral().SetSSLLib(TSSLLib::libWinCrypt);
    EXPECT_EQ(MessageOf([&] { row.acao(conf.Geral()); }), row.mensagem);
    EXPECT_EQ(conf.Geral().SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
    EXPECT_EQ(conf.Geral().SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(dfe.SSL().SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
    EXPECT_EQ(dfe.SSL().SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
    // The preset is recomputed again after the failure.
    conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinINet);
    // httpWinINet does not belong to the libWinCrypt trio, so the preset drops to libCustom, and
    // putting httpWinHttp back completes the trio again. If the refused call had left the
    // recomputation switched off, SSLLib would not follow these two changes.
    EXPECT_EQ(conf.Geral().SSLLib(), TSSLLib::libCustom);
    conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    EXPECT_EQ(conf.Geral().SSLLib(), TSSLLib::libWinCrypt);
  }
}

TEST_F(ConfiguracoesTest, WithoutOwnerLibrariesAreOnlyStored) {
  TConfiguracoes conf(nullptr, clock_);
  // The same preset raises when there is a facade. Without one nothing can refuse it, and the
  // three values are simply kept.
  conf.Geral().SetSSLLib(TSSLLib::libCapicom);
  EXPECT_EQ(conf.Geral().SSLCryptLib(), TSSLCryptLib::cryCapicom);
  EXPECT_EQ(conf.Geral().SSLHttpLib(), TSSLHttpLib::httpWinINet);
  EXPECT_EQ(conf.Geral().SSLXmlSignLib(), TSSLXmlSignLib::xsMsXmlCapicom);
  // Only the HTTP library differs between the two Capicom presets, so moving from httpWinINet to
  // httpIndy is enough to change the preset that SSLLib reports.
  conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpIndy);
  EXPECT_EQ(conf.Geral().SSLLib(), TSSLLib::libCapicomSoap);
}

TEST_F(ConfiguracoesTest, LibrariesSetOneByOneGiveTheirPresetOrCustom) {
  using C = TSSLCryptLib;
  using H = TSSLHttpLib;
  using X = TSSLXmlSignLib;
  struct Row {
    C crypt;
    H http;
    X xmlSign;
    TSSLLib lib;
  };
  // The first five rows are the complete trios of the named presets. The last four each differ
  // from a preset in a single library, which must be enough to give libCustom.
  const Row rows[] = {
      {C::cryOpenSSL, H::httpOpenSSL, X::xsLibXml2, TSSLLib::libOpenSSL},
      {C::cryNone, H::httpNone, X::xsNone, TSSLLib::libNone},
      {C::cryCapicom, H::httpWinINet, X::xsMsXmlCapicom, TSSLLib::libCapicom},
      {C::cryCapicom, H::httpIndy, X::xsMsXmlCapicom, TSSLLib::libCapicomSoap},
      {C::cryWinCrypt, H::httpWinHttp, X::xsLibXml2, TSSLLib::libWinCrypt},
      {C::cryOpenSSL, H::httpWinHttp, X::xsLibXml2, TSSLLib::libCustom},
      {C::cryWinCrypt, H::httpOpenSSL, X::xsLibXml2, TSSLLib::libCustom},
      {C::cryCapicom, H::httpWinHttp, X::xsMsXmlCapicom, TSSLLib::libCustom},
      {C::cryNone, H::httpNone, X::xsLibXml2, TSSLLib::libCustom},
  };
  // The configurations have no owner because a facade would refuse the Capicom rows.
  for (const Row& row : rows) {
    SCOPED_TRACE(EnumeratorName(row.crypt) + " " + EnumeratorName(row.http) + " " +
                 EnumeratorName(row.xmlSign));
    // Starting from a preset other than the expected one.
    TConfiguracoes conf(nullptr, clock_);
    conf.Geral().SetSSLLib(row.lib == TSSLLib::libCapicom ? TSSLLib::libWinCrypt
                                                          : TSSLLib::libCapicom);
    // The trio passes through mixed states between these calls, so only the preset after the third
    // one is checked. The first row, for example, goes from the libCapicom trio to cryOpenSSL,
    // httpOpenSSL and xsLibXml2, and must end at libOpenSSL rather than keep the old preset.
    conf.Geral().SetSSLCryptLib(row.crypt);
    conf.Geral().SetSSLHttpLib(row.http);
    conf.Geral().SetSSLXmlSignLib(row.xmlSign);
    EXPECT_EQ(conf.Geral().SSLLib(), row.lib);
  }
}

// ---- Setters ----

TEST_F(ConfiguracoesTest, StateIsNormalisedAndAnUnknownOneRaises) {
  struct Row {
    std::string entrada;
    std::string uf;  // empty: raises, the previous state stays
    int codigo;
  };
  // Blanks around the text and letter case are forgiven, so " sp " gives "SP" with code 35. A
  // blank inside, as in "S P", or an extra letter, as in "SPX", is refused, and so is empty text.
  const Row rows[] = {
      {"PR", "PR", 41}, {" sp ", "SP", 35}, {"rs", "RS", 43}, {"To", "TO", 17},
      {"XX", "", 0},    {"", "", 0},        {"S P", "", 0},   {"SPX", "", 0},
  };
  TConfiguracoes conf(nullptr, clock_);
  // A new configuration already holds a valid state, so the text and its code agree before any
  // setter is called.
  EXPECT_EQ(conf.WebServices().UF(), "SP");
  EXPECT_EQ(conf.WebServices().UFCodigo(), 35);
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.entrada + "\"");
    // Going back to AC, code 12, before each row keeps a row from passing on a value left by the
    // one before, and makes an unchanged state recognisable after a refusal.
    conf.WebServices().SetUF("AC");
    if (row.uf.empty()) {
      // The refusal must come before anything is stored: the text and the code both stay those of
      // AC.
      EXPECT_EQ(MessageOf([&] { conf.WebServices().SetUF(row.entrada); }),
                "UF inválida: \"" + row.entrada + "\"");
      EXPECT_EQ(conf.WebServices().UF(), "AC");
      EXPECT_EQ(conf.WebServices().UFCodigo(), 12);
    } else {
      conf.WebServices().SetUF(row.entrada);
      EXPECT_EQ(conf.WebServices().UF(), row.uf);
      EXPECT_EQ(conf.WebServices().UFCodigo(), row.codigo);
    }
  }
}

TEST_F(ConfiguracoesTest, SettersKeepValuesInRange) {
  TConfiguracoes conf(nullptr, clock_);
  TWebServicesConf& w = conf.WebServices();
  // Zero and negative counts are replaced by the default of 5, not raised to 1.
  for (const auto& [valor, esperado] : std::vector<std::pair<int, int>>{{0, 5}, {-3, 5}, {7, 7}}) {
    w.SetTentativas(valor);
    EXPECT_EQ(w.Tentativas(), esperado) << valor;
  }
  // Here a low value is raised to the minimum of 1000, so 200 gives 1000 while 1500 passes
  // unchanged.
  for (const auto& [valor, esperado] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1000}, {200, 1000}, {1500, 1500}}) {
    w.SetIntervaloTentativas(valor);
    EXPECT_EQ(w.IntervaloTentativas(), esperado) << valor;
  }

  TGeralConf& g = conf.Geral();
  // This text replaces a format that holds neither the message nor the identifier placeholder,
  // such as "abc" or an empty one. Either of %MSG% and %ID% is enough for a format to be kept.
  const std::string padrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
  for (const auto& [valor, esperado] : std::vector<std::pair<std::string, std::string>>{
           {"abc", padrao}, {"", padrao}, {"%MSG%", "%MSG%"}, {"[%ID%]", "[%ID%]"}}) {
    g.SetFormatoAlerta(valor);
    EXPECT_EQ(g.FormatoAlerta(), esperado) << valor;
  }
  g.SetFormaEmissao(TpcnTipoEmissao::teSVCAN);
  EXPECT_EQ(g.FormaEmissaoCodigo(), 6);
  w.SetAmbiente(TpcnTipoAmbiente::taProducao);
  EXPECT_EQ(w.AmbienteCodigo(), 1);

  // Blanks and tabs go wherever they stand, not just at the ends, and letters become upper case.
  conf.Certificados().SetNumeroSerie(" 0a 1B 2c\t");
  EXPECT_EQ(conf.Certificados().NumeroSerie(), "0A1B2C");

  TArquivosConf& a = conf.Arquivos();
  // The day folder lies under the month folder, so the two switches are tied: day on brings month
  // on, and month off takes day off.
  a.SetSepararPorDia(true);
  EXPECT_TRUE(a.SepararPorMes());
  a.SetSepararPorMes(false);
  EXPECT_FALSE(a.SepararPorDia());
}

TEST_F(ConfiguracoesTest, SettersPassTheValuesToTheFacade) {
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_);
  // Taken once and read after the setters, so the checks see the live facade of the component.
  TDFeSSL& ssl = dfe.SSL();
  TWebServicesConf& w = conf.WebServices();
  w.SetProxyHost("proxy.local");
  w.SetProxyPort("3128");
  w.SetProxyUser("eu");
  w.SetProxyPass("segredo");
  w.SetTimeOut(1234);
  w.SetTimeOutPorThread(true);
  w.SetSSLType(TSSLType::LT_TLSv1_3);
  w.SetProtocoloMinimoSistema(TSSLType::LT_TLSv1_1);
  EXPECT_EQ(ssl.ProxyHost(), "proxy.local");
  EXPECT_EQ(ssl.ProxyPort(), "3128");
  EXPECT_EQ(ssl.ProxyUser(), "eu");
  EXPECT_EQ(ssl.ProxyPass(), "segredo");
  EXPECT_EQ(ssl.TimeOut(), 1234);
  EXPECT_TRUE(ssl.TimeOutPorThread());
  EXPECT_EQ(ssl.SSLType(), TSSLType::LT_TLSv1_3);
  EXPECT_EQ(ssl.ProtocoloMinimoSistema(), TSSLType::LT_TLSv1_1);
  // A copy of the group reaches the copy's facade too.
  DFeTeste outro(factory_);
  TConfiguracoes copia(&outro, clock_);
  // Assign on the group alone, without the whole configuration, must still push its values to the
  // facade of the target's owner.
  copia.WebServices().Assign(w);
  EXPECT_EQ(outro.SSL().ProtocoloMinimoSistema(), TSSLType::LT_TLSv1_1);

  TCertificadosConf& k = conf.Certificados();
  // The facade receives the normalised number, "ABCD", not the text as typed.
  k.SetNumeroSerie("ab cd");
  EXPECT_EQ(ssl.NumeroSerie(), "ABCD");
  k.SetURLPFX("https://certs.local/a1.pfx");
  EXPECT_EQ(ssl.URLPFX(), "https://certs.local/a1.pfx");
  k.SetArquivoPFX("/var/a1.pfx");
  EXPECT_EQ(ssl.ArquivoPFX(), "/var/a1.pfx");
  k.SetDadosPFX("bytes");
  EXPECT_EQ(ssl.DadosPFX(), "bytes");
  k.SetSenha("minha senha");
  EXPECT_EQ(ssl.Senha(), "minha senha");
  EXPECT_EQ(k.Senha(), "minha senha");
}

TEST_F(ConfiguracoesTest, VerificationSettingsReachTheFacadeWhateverItsTransport) {
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_);
  TDFeSSL& ssl = dfe.SSL();
  // By default the server certificate is verified and no CA file is named; both values change
  // below, so the later checks cannot pass by accident.
  EXPECT_TRUE(ssl.VerificarCertificadoServidor());
  EXPECT_EQ(ssl.ArquivoCAServidor(), "");
  // Set while the facade has no transport yet: the transports made later read them.
  conf.WebServices().SetArquivoCAServidor("/etc/orv/icp-brasil.pem");
  conf.WebServices().SetVerificarCertificadoServidor(false);
  // Each preset gives the facade a different transport, and the settings made before the loop must
  // hold for both.
  for (TSSLLib lib : {TSSLLib::libOpenSSL, TSSLLib::libWinCrypt}) {
    conf.Geral().SetSSLLib(lib);
    // Makes sure a real transport is in place; with only the base class there, the checks that
    // follow would say nothing about settings reaching a transport.
    ASSERT_NE(dynamic_cast<TDFeHttpTransporte*>(&ssl.SSLHttpClass()), nullptr);
    EXPECT_EQ(ssl.ArquivoCAServidor(), "/etc/orv/icp-brasil.pem");
    EXPECT_FALSE(ssl.VerificarCertificadoServidor());
  }
  // This is the opposite order: the transport of the last preset already exists when the setting
  // changes.
  conf.WebServices().SetVerificarCertificadoServidor(true);
  EXPECT_TRUE(ssl.VerificarCertificadoServidor());
  EXPECT_TRUE(conf.WebServices().VerificarCertificadoServidor());
}

// ---- INI ----

TEST_F(ConfiguracoesTest, IniWrittenAndReadBackGivesAnEqualConfiguration) {
  // The first pass has no key for the passwords and the second has one; the values read back must
  // be the same in both.
  for (const std::string chave : {"", "chave-ini"}) {
    SCOPED_TRACE("ChaveCryptINI \"" + chave + "\"");
    DFeTeste dfe(factory_);
    auto origem = Nova(&dfe, "NFe");
    // The key takes part in how passwords are written, so it is set before GravarIni, and the
    // reader needs the same one before LerIni.
    origem->SetChaveCryptINI(chave);
    Preencher(*origem);
    IniFile ini;
    origem->GravarIni(ini);

    // The target has a component and facade of its own, so the values it ends up with can only
    // have come through the INI.
    DFeTeste outro(factory_);
    auto destino = Nova(&outro, "NFe");
    destino->SetChaveCryptINI(chave);
    destino->LerIni(ini);
    // Preencher moved the settings off their defaults, so a key that is not written, or not read,
    // shows up here as a difference.
    EXPECT_EQ(Campos(*destino), Campos(*origem));
    EXPECT_EQ(outro.SSL().ProxyPass(), "senha do proxy ç");
    EXPECT_EQ(outro.SSL().Senha(), "s3nh@ çé");
    EXPECT_FALSE(outro.SSL().VerificarCertificadoServidor());
    EXPECT_EQ(outro.SSL().ArquivoCAServidor(), "/etc/orv/icp-brasil.pem");

    // The key names that settings files of the system already hold.
    EXPECT_EQ(ini.ReadSection("Proxy"),
              (std::vector<std::string>{"Servidor", "Porta", "Usuario", "Senha"}));
    // The comparison covers the order as well as the names: a key added, renamed or written at
    // another point changes the list. The session name given to Nova is the section name.
    EXPECT_EQ(ini.ReadSection("NFe"), (std::vector<std::string>{"FormaEmissao",
                                                                "SalvarGer",
                                                                "ExibirErroSchema",
                                                                "FormatoAlerta",
                                                                "RetirarAcentos",
                                                                "RetirarEspacos",
                                                                "IdentarXML",
                                                                "ValidarDigest",
                                                                "Ambiente",
                                                                "SalvarWS",
                                                                "Timeout",
                                                                "TimeoutPorThread",
                                                                "Visualizar",
                                                                "AjustaAguardaConsultaRet",
                                                                "AguardarConsultaRet",
                                                                "IntervaloTentativas",
                                                                "Tentativas",
                                                                "SSLType",
                                                                "QuebradeLinha",
                                                                "PathSalvar",
                                                                "PathSchemas",
                                                                "IniServicos",
                                                                "SalvarArq",
                                                                "AdicionarLiteral",
                                                                "SepararPorCNPJ",
                                                                "SepararPorIE",
                                                                "SepararPorModelo",
                                                                "SepararPorAno",
                                                                "SepararPorMes",
                                                                "SepararPorDia",
                                                                "Download.PathDownload",
                                                                "Download.SepararPorNome",
                                                                "IdCSRT",
                                                                "CSRT"}));

    // Passwords are never written in plain; without a key the certificate's is only encoded.
    EXPECT_NE(DecodeBase64(ini.ReadString("Proxy", "Senha")), "senha do proxy ç");
    // Both sides are booleans: decoding the base64 must give back the password exactly when the
    // key is empty, and something else when it is "chave-ini".
    EXPECT_EQ(DecodeBase64(ini.ReadString("DFe", "Senha")) == "s3nh@ çé", chave.empty());
  }
}

TEST_F(ConfiguracoesTest, IniWithoutSectionNameHoldsOnlyTheSharedKeys) {
  auto origem = Nova(nullptr);
  Preencher(*origem);
  IniFile ini;
  origem->GravarIni(ini);
  // With no session name the component's own section is skipped entirely, rather than written
  // under an empty name.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"DFe", "Proxy"}));
  // SSLLib has no key here: only the three libraries are stored, and the preset follows from them
  // on reading.
  EXPECT_EQ(ini.ReadSection("DFe"),
            (std::vector<std::string>{
                "SSLCryptLib", "SSLHttpLib", "SSLXmlSignLib", "UF", "TimeZone.Modo", "TimeZone.Str",
                "VerificarCertificadoServidor", "ArquivoCAServidor", "URLPFX", "ArquivoPFX",
                "DadosPFX", "Senha", "NumeroSerie", "VerificarValidade"}));

  // Read back into a default configuration: the shared keys arrive, the others keep defaults.
  auto destino = Nova(nullptr);
  // No key is set on either side, and the proxy password still comes back whole.
  destino->LerIni(ini);
  EXPECT_EQ(destino->WebServices().UF(), "PR");
  EXPECT_EQ(destino->WebServices().ProxyPass(), "senha do proxy ç");
  EXPECT_EQ(destino->Certificados().DadosPFX(), origem->Certificados().DadosPFX());
  // The time limit belongs to the component's section, so the 12000 set by Preencher was never
  // written and the default of 5000 remains.
  EXPECT_EQ(destino->WebServices().TimeOut(), 5000);
  EXPECT_EQ(destino->RespTec().CSRT(), "");
}

TEST_F(ConfiguracoesTest, IniIsReadableByPythonConfigparser) {
  test::TempDir dir;
  auto origem = Nova(nullptr, "NFCe");
  Preencher(*origem);
  IniFile ini;
  origem->GravarIni(ini);
  const std::string arquivo = dir.File("config.ini");
  ini.SaveToFile(arquivo);

  // Both helpers give entries as section, key and value separated by tabs, one to a line, so the
  // object in memory and the saved file as configparser reads it can be compared as text.
  const std::string esperado = test::IniEntries(ini);
  EXPECT_EQ(test::ConfigParserEntries(arquivo), esperado);
  // The equality above would also hold if both sides lost the same text, so the awkward value is
  // looked for on its own.
  EXPECT_NE(esperado.find("NFCe\tFormatoAlerta\t%TAG% => %MSG%; 100%\n"), std::string::npos);
}

// A key that cannot be taken used to stop the reading half-way, leaving the rest of the file
// unread (the certificate, the folders).
TEST_F(ConfiguracoesTest, IniWithAValueThatCannotBeTakenIsReadWholeAndReportsIt) {
  struct Row {
    std::string name;
    std::string section, key, value;
    std::string message;
  };
  // Each row spoils one key in an otherwise good INI, and the message must name what was wrong
  // with it. Enumerations are stored by ordinal, so "2" lies outside the one for Ambiente.
  const Row rows[] = {
      {"unknown state", "DFe", "UF", "ZZ", "UF inválida: \"ZZ\""},
      {"empty state", "DFe", "UF", "", "UF inválida: \"\""},
      {"ordinal outside the enumeration", "NFe", "Ambiente", "2",
       "Valor inválido em [NFe] Ambiente: 2"},
      {"library refused by the facade", "DFe", "SSLXmlSignLib", "2",
       "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DFeTeste dfe(factory_);
    auto origem = Nova(&dfe, "NFe");
    Preencher(*origem);
    IniFile ini;
    origem->GravarIni(ini);
    // Written over the good value from GravarIni, so every other key in the INI stays readable.
    ini.WriteString(row.section, row.key, row.value);
    // A second bad value is reported as well.
    ini.WriteString("NFe", "SSLType", "99");

    DFeTeste outro(factory_);
    auto destino = Nova(&outro, "NFe");
    // AC is neither the default SP nor the PR in the INI, so a state that was refused can be told
    // from one that was read or reset.
    destino->WebServices().SetUF("AC");
    // LerIni raises once, after reading everything, with one message per bad key joined by CR LF
    // in reading order; the SSLType one comes second in every row.
    EXPECT_EQ(MessageOf([&] { destino->LerIni(ini); }),
              row.message + "\r\nValor inválido em [NFe] SSLType: 99");
    // What could not be read kept its value; everything else arrived, the groups after the web
    // services too.
    EXPECT_EQ(destino->WebServices().UF(), row.key == "UF" ? "AC" : "PR");
    EXPECT_EQ(destino->WebServices().UFCodigo(), row.key == "UF" ? 12 : 41);
    // The INI held LT_TLSv1_3 until "99" replaced it; the ordinal is refused, so the target keeps
    // its default of LT_TLSv1_2.
    EXPECT_EQ(destino->WebServices().SSLType(), TSSLType::LT_TLSv1_2);
    EXPECT_EQ(destino->Certificados().DadosPFX(), origem->Certificados().DadosPFX());
    EXPECT_EQ(outro.SSL().Senha(), "s3nh@ çé");
    EXPECT_EQ(destino->Arquivos().PathSalvar(), origem->Arquivos().PathSalvar());
    EXPECT_EQ(destino->RespTec().CSRT(), origem->RespTec().CSRT());
    // The refused signing library leaves xsNone, which the new configuration had before reading;
    // the other rows bring in xsLibXml2 from the INI.
    EXPECT_EQ(destino->Geral().SSLXmlSignLib(), row.key == "SSLXmlSignLib"
                                                    ? TSSLXmlSignLib::xsNone
                                                    : origem->Geral().SSLXmlSignLib());
  }
}

// The settings file holds the whole certificate and the passwords.
TEST_F(ConfiguracoesTest, SavedSettingsAreReadableByTheOwnerOnly) {
  test::TempDir dir;
  auto origem = Nova(nullptr, "NFe");
  Preencher(*origem);
  IniFile ini;
  origem->GravarIni(ini);
  const std::string arquivo = dir.File("config.ini");
  // Under this mask an ordinarily created file would be 0644, readable by group and others, so
  // 0600 can only come from SaveToFile itself. The mask belongs to the whole process and is put
  // back right after the save.
  const mode_t mask = ::umask(022);
  ini.SaveToFile(arquivo);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(arquivo.c_str(), &info), 0);
  // The mode also carries the file type, which 0777 strips so that only the permission bits are
  // compared.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(IniFile(arquivo).ReadString("DFe", "DadosPFX").empty());
}

// ---- Assign ----

TEST_F(ConfiguracoesTest, AssignCopiesEveryGroup) {
  DFeTeste dfe(factory_);
  auto origem = Nova(&dfe, "NFe");
  Preencher(*origem);
  // Campos does not list the folder order, so two tags are added here and compared one by one
  // after the copy.
  origem->Arquivos().OrdenacaoPath().Add(TTagOrdenacaoPath::opData);
  origem->Arquivos().OrdenacaoPath().Add(TTagOrdenacaoPath::opIE);
  DFeTeste outro(factory_);
  TConfiguracoes destino(&outro, clock_);
  destino.Assign(*origem);
  EXPECT_EQ(Campos(destino), Campos(*origem));
  // A reference into destino, not a copy: it is read again after the self-assignment and then
  // shows the list as it is at that moment.
  const TOrdenacaoPath& ordem = destino.Arquivos().OrdenacaoPath();
  ASSERT_EQ(ordem.Count(), 2);
  EXPECT_EQ(ordem.GetItem(0).Item(), TTagOrdenacaoPath::opData);
  EXPECT_EQ(ordem.GetItem(1).Item(), TTagOrdenacaoPath::opIE);
  EXPECT_EQ(outro.SSL().SSLHttpLib(), TSSLHttpLib::httpOpenSSL);
  EXPECT_EQ(outro.SSL().Senha(), "s3nh@ çé");

  // Assigning a configuration to itself changes nothing, the folder order included.
  const std::vector<std::string> antes = Campos(destino);
  // Clearing the target's list before reading the source would empty it here, as the two are the
  // same object.
  destino.Assign(destino);
  EXPECT_EQ(Campos(destino), antes);
  ASSERT_EQ(ordem.Count(), 2);
  EXPECT_EQ(ordem.GetItem(1).Item(), TTagOrdenacaoPath::opIE);

  // Defaults of the source are materialised in the copy.
  TConfiguracoes padrao(&dfe, clock_);
  // No folder was set on padrao, so its getters answer with the defaults, and these must replace
  // the /srv paths copied earlier. The switches go back too: the year was on and ends off.
  destino.Assign(padrao);
  EXPECT_EQ(destino.Arquivos().PathSalvar(), ProgramFolder() + "Docs/");
  EXPECT_EQ(destino.Arquivos().PathSchemas(), ProgramFolder() + "Schemas/");
  EXPECT_EQ(destino.Arquivos().IniServicos(), ProgramFolder() + "OrvServicos.ini");
  EXPECT_FALSE(destino.Arquivos().SepararPorAno());
}

TEST(OrdenacaoPathItemTest, DisplayNames) {
  const std::pair<TTagOrdenacaoPath, std::string> rows[] = {
      {TTagOrdenacaoPath::opNenhum, "(nenhum)"}, {TTagOrdenacaoPath::opCNPJ, "CNPJ"},
      {TTagOrdenacaoPath::opModelo, "Modelo"},   {TTagOrdenacaoPath::opData, "Data"},
      {TTagOrdenacaoPath::opLiteral, "Literal"}, {TTagOrdenacaoPath::opIE, ""},
  };
  for (const auto& [tag, nome] : rows) {
    // opIE has no display name and gives empty text, unlike opNenhum, which gives "(nenhum)". The
    // tag's number is printed on failure to tell the rows apart.
    EXPECT_EQ(TOrdenacaoPathItem(tag).GetDisplayName(), nome) << static_cast<int>(tag);
  }
}

// ---- Folders ----

TEST_F(ConfiguracoesTest, GetPathBuildsAndCreatesTheFolderLevels) {
  const TDateTime data = EncodeDate(2026, 3, 5);
  struct Row {
    std::string caso;
    // The switches stand in the order in which they are read in the rows: CNPJ, IE, model, year,
    // month, day, literal.
    bool cnpj, ie, modelo, ano, mes, dia, literal;
    std::string base;  // relative to the temporary folder; empty: PathSalvar
    std::string literalTexto, cnpjTexto, ieTexto, modeloTexto;
    std::string esperado;  // relative to the temporary folder
  };
  // Without the year level the month folder carries the year, 202603; with it the levels are
  // 2026/03. Numbers are reduced to their digits, so "12.345.678/0001-95" gives 12345678000195,
  // and an IE of "-" leaves nothing and adds no level. A literal that already ends the base is not
  // added twice, and the base then comes back as given, with its slash or without.
  const Row rows[] = {
      {"month only", false, false, false, false, true, false, false, "b", "", "", "", "",
       "b/202603"},
      {"year and month", false, false, false, true, true, false, false, "b", "", "", "", "",
       "b/2026/03"},
      {"year, month, day", false, false, false, true, true, true, false, "b", "", "", "", "",
       "b/2026/03/05"},
      {"day switches month on", false, false, false, false, false, true, false, "b", "", "", "", "",
       "b/202603/05"},
      {"year only", false, false, false, true, false, false, false, "b", "", "", "", "", "b/2026"},
      {"no level", false, false, false, false, false, false, false, "", "", "", "", "", "salvar/"},
      {"all levels in the default order", true, true, true, true, false, false, true, "b", "Lit",
       "12.345.678/0001-95", "123.456.789", "NFCe", "b/12345678000195/123456789/NFCe/2026/Lit"},
      {"model of the component", false, false, true, false, false, false, false, "b", "", "", "",
       "", "b/NFe"},
      {"literal already at the end", false, false, false, false, false, false, true, "b/Lit", "Lit",
       "", "", "", "b/Lit"},
      {"literal already at the end, with slash", false, false, false, false, false, false, true,
       "b/Lit/", "Lit", "", "", "", "b/Lit/"},
      {"empty literal and IE", false, true, false, false, false, false, true, "b", "", "", "-", "",
       "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caso);
    // A new folder for each row, so a directory made by an earlier row cannot satisfy the
    // existence check.
    test::TempDir dir;
    DFeTeste dfe(factory_);
    TConfiguracoes conf(&dfe, clock_);
    TArquivosConf& a = conf.Arquivos();
    // Given without a final slash but kept with one, as the "no level" row expects "salvar/".
    a.SetPathSalvar(dir.File("salvar"));
    a.SetSepararPorCNPJ(row.cnpj);
    a.SetSepararPorIE(row.ie);
    a.SetSepararPorModelo(row.modelo);
    a.SetSepararPorAno(row.ano);
    a.SetSepararPorMes(row.mes);
    // The day comes after the month on purpose: setting the month to false would clear the day,
    // and the row "day switches month on" would then find both off.
    a.SetSepararPorDia(row.dia);
    a.SetAdicionarLiteral(row.literal);
    // An empty base has to reach GetPath empty, since that is what makes it start from PathSalvar.
    const std::string base = row.base.empty() ? "" : dir.File(row.base);
    const std::string pasta =
        a.GetPath(base, row.literalTexto, row.cnpjTexto, row.ieTexto, data, row.modeloTexto);
    EXPECT_EQ(pasta, dir.File(row.esperado));
    // GetPath creates the folders itself, along with any missing parents, before returning the
    // path.
    EXPECT_TRUE(fs::is_directory(pasta));
  }
}

TEST_F(ConfiguracoesTest, GetPathOrderIsFixedOnFirstUseAndDateZeroIsNow) {
  test::TempDir dir;
  DFeTeste dfe(factory_, "NFCe");
  TConfiguracoes conf(&dfe, clock_);
  TArquivosConf& a = conf.Arquivos();
  a.SetSepararPorMes(true);
  // No date is passed, so the clock's 5 March 2026 is used. This first call also builds the order
  // from the switches that are on, which leaves the date as its only level.
  EXPECT_EQ(a.GetPath(dir.File("b")), dir.File("b/202603"));
  // Switches changed later add no level; the date level reads its switches at each call.
  a.SetSepararPorModelo(true);
  a.SetSepararPorAno(true);
  // The model is missing although its switch is now on, because the order was fixed by the first
  // call. The year does appear, as it belongs to the date level already in that order.
  EXPECT_EQ(a.GetPath(dir.File("b")), dir.File("b/2026/03"));

  // An order of one's own.
  a.OrdenacaoPath().Clear();
  a.OrdenacaoPath().Add(TTagOrdenacaoPath::opModelo);
  a.OrdenacaoPath().Add(TTagOrdenacaoPath::opData);
  a.OrdenacaoPath().Add(TTagOrdenacaoPath::opIE);
  // The list alone decides the levels: the IE folder appears although its switch was never turned
  // on. The model comes from the component, the date gives 2025/12, and "55.1" is reduced to 551.
  EXPECT_EQ(a.GetPath(dir.File("b"), "", "", "55.1", EncodeDate(2025, 12, 31)),
            dir.File("b/NFCe/2025/12/551"));
}

TEST_F(ConfiguracoesTest, GetPathTakesTheCNPJOfTheCertificateWhenNoneIsGiven) {
  const test::TestCertificates& certs = test::TestCerts();
  test::TempDir dir;
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_);
  // A crypt library has to be chosen before the CNPJ can be read from the PFX file.
  conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  test::UseTestPfx(conf.Certificados(), certs.EmpresaPfx);
  conf.Arquivos().SetSepararPorCNPJ(true);
  EXPECT_EQ(conf.Arquivos().GetPath(dir.File("b")), dir.File("b/" + certs.EmpresaCnpj));
  // A CNPJ given by the caller wins over the one in the certificate, and only its digits are used.
  EXPECT_EQ(conf.Arquivos().GetPath(dir.File("b"), "", "11.222.333/0001-81"),
            dir.File("b/11222333000181"));
}

TEST_F(ConfiguracoesTest, DownloadFoldersStartFromPathDownloadOrPathSalvar) {
  test::TempDir dir;
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_);
  TArquivosConf& a = conf.Arquivos();
  a.SetPathSalvar(dir.File("docs"));
  a.SetAdicionarLiteral(true);
  a.SetSepararPorAno(true);
  // The company name is ignored while SepararPorNome is off. The year is the only date level, and
  // "Down" is the literal at the end.
  EXPECT_EQ(a.GetPathDownload("Empresa X Ltda.", "", "", EncodeDate(2024, 1, 2)),
            dir.File("docs/2024/Down"));
  // While no download folder is set, PathDownload answers with PathSalvar, final slash included.
  EXPECT_EQ(a.DownloadDFe().PathDownload(), dir.File("docs/"));

  a.DownloadDFe().SetPathDownload(dir.File("down"));
  a.DownloadDFe().SetSepararPorNome(true);
  // The name becomes a folder right under the base, without its blanks and full stop: "Empresa X
  // Ltda." gives EmpresaXLtda.
  EXPECT_EQ(a.GetPathDownload("Empresa X Ltda.", "", "", EncodeDate(2024, 1, 2)),
            dir.File("down/EmpresaXLtda/2024/Down"));
  const std::string evento = a.GetPathDownloadEvento(TpcnTpEvento::teCancelamento, "Empresa X", "",
                                                     "", EncodeDate(2024, 1, 2));
  // Events end in "Evento" and then a folder for the kind of event. Its expected name comes from
  // TpEventoToNome, so this test fixes the place of the folder, not its wording.
  EXPECT_EQ(evento,
            dir.File("down/EmpresaX/2024/Evento/" + TpEventoToNome(TpcnTpEvento::teCancelamento)));
  EXPECT_TRUE(fs::is_directory(evento));
}

TEST_F(ConfiguracoesTest, DefaultFoldersNeedAComponent) {
  // Without an owner there are no default folders, and the getters give empty text rather than a
  // path under the program folder.
  TConfiguracoes semDono(nullptr, clock_);
  EXPECT_EQ(semDono.Arquivos().PathSalvar(), "");
  EXPECT_EQ(semDono.Arquivos().IniServicos(), "");
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_);
  // The default file name follows the resource name, so "Tabela" gives Tabela.ini in the program
  // folder.
  conf.WebServices().SetResourceName("Tabela");
  EXPECT_EQ(conf.Arquivos().IniServicos(), ProgramFolder() + "Tabela.ini");
  // Blanks at both ends are removed and a final slash is added.
  conf.Arquivos().SetPathSalvar("  /srv/docs  ");
  EXPECT_EQ(conf.Arquivos().PathSalvar(), "/srv/docs/");
}

// ---- Service table ----

TEST_F(ConfiguracoesTest, ServiceTableComesFromTheFileOrElseTheBuiltInResource) {
  // One folder serves all the rows, which is why each of them deletes the file before deciding
  // whether to write it.
  test::TempDir dir;
  const std::string embutido =
      test::ReadFile(std::string(ORV_TEST_DATA_DIR) + "/configuracoes/servicos_embutidos.ini");
  const std::vector<std::string> linhasEmbutidas = {"[Servicos]", "SP=https://nfe.sefaz.sp.gov.br",
                                                    "; São Paulo", "PR=https://nfe.sefa.pr.gov.br"};
  struct Row {
    std::string caso;
    bool criarArquivo;
    std::string conteudo;
    std::vector<std::string> linhas;
  };
  // An empty file counts as no file and falls back to the built-in table. Lines may end in LF or
  // CR LF, even mixed. In the last row the byte E1 is not valid UTF-8 where it stands, so the text
  // is taken as ANSI and arrives converted.
  const Row rows[] = {
      {"file",
       true,
       "[Servicos]\nRS=https://rs\r\nSC=https://sc",
       {"[Servicos]", "RS=https://rs", "SC=https://sc"}},
      {"empty file", true, "", linhasEmbutidas},
      {"no file", false, "", linhasEmbutidas},
      {"ANSI file", true, "; Paran\xe1\r\n", {"; Paraná"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caso);
    DFeTeste dfe(factory_);
    TConfiguracoes conf(&dfe, clock_, test::TestResources());
    // Spelled in another case than the resource itself, so the fallback rows also depend on the
    // lookup ignoring case.
    conf.WebServices().SetResourceName("orvSERVICOS");
    const std::string arquivo = dir.File("servicos.ini");
    // Removing a file that does not exist is no error, so the first row needs no special
    // treatment.
    std::filesystem::remove(arquivo);
    if (row.criarArquivo) dir.Write("servicos.ini", row.conteudo);
    // The blanks around the path must be dropped, or the file would not be found and the built-in
    // table would be used instead.
    conf.Arquivos().SetIniServicos(" " + arquivo + " ");
    conf.WebServices().LerParams();
    EXPECT_EQ(conf.WebServices().Params(), row.linhas);
  }
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_, test::TestResources());
  // Here the table is returned as one text, byte for byte, not split into lines as in Params; the
  // default resource name is in use.
  EXPECT_EQ(conf.WebServices().LerServicosRecurso(), embutido);
}

TEST_F(ConfiguracoesTest, MissingBuiltInResourceRaisesAClearError) {
  DFeTeste dfe(factory_);
  TConfiguracoes conf(&dfe, clock_, test::TestResources());
  // A path that does not exist forces the fallback, and the name set next is not among the test
  // resources, so both sources fail.
  conf.Arquivos().SetIniServicos("/nonexistent/servicos.ini");
  conf.WebServices().SetResourceName("OrvServicosNFCe");
  EXPECT_EQ(MessageOf([&] { conf.WebServices().LerParams(); }),
            "Recurso \"OrvServicosNFCe\" não encontrado: a tabela de serviços embutida não está "
            "disponível");
}

TEST(EmbeddedResourcesTest, LookupIgnoresCaseAndKeepsTheBytes) {
  const std::string dados = std::string(ORV_TEST_DATA_DIR) + "/configuracoes/";
  struct Row {
    std::string nome;
    std::string arquivo;  // empty: not found
  };
  // "OrvServico" lacks the last letter and must not match as a prefix; an empty name finds nothing
  // either.
  const Row rows[] = {{"OrvServicos", "servicos_embutidos.ini"},
                      {"ORVSERVICOS", "servicos_embutidos.ini"},
                      {"vazio", "vazio.txt"},
                      {"OrvServico", ""},
                      {"", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nome);
    const auto bytes = FindResource(test::TestResources(), row.nome);
    ASSERT_EQ(bytes.has_value(), !row.arquivo.empty());
    if (bytes) {
      EXPECT_EQ(*bytes, test::ReadFile(dados + row.arquivo));
    }
  }
  // Two resources in total, both looked up by the rows above.
  EXPECT_EQ(test::TestResources().size(), 2u);
}

// ---- Time zone ----

TEST_F(ConfiguracoesTest, NowInConfiguredTimeZone) {
  TConfiguracoes conf(nullptr, clock_);
  // Exact equality is right here: until a manual zone is set, the clock's own time comes back
  // unchanged.
  EXPECT_EQ(NowInConfiguredTimeZone(conf), clock_.Now());
  conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual, clock_);
  // TDateTime counts in days, so the two hours between UTC-3 and UTC-5 are 2.0 / 24. The tolerance
  // of 1e-9 day, less than a tenth of a millisecond, absorbs floating-point rounding.
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-05:00", clock_);
  // The clock is at UTC-3: two hours earlier at UTC-5.
  EXPECT_NEAR(NowInConfiguredTimeZone(conf), clock_.Now() - 2.0 / 24, 1e-9);
  // The configured zone also ends up in the instance shared by the whole process, so it is set
  // back to a default one below; otherwise later tests would run at -05:00.
  EXPECT_EQ(TimeZoneConfInstance().Get().TimeZoneStr(), "-05:00");
  TimeZoneConfInstance().Assign(TTimeZoneConf{});
}

}  // namespace
}  // namespace orv
