/*
 * Checks the NF-e settings: the defaults of a new component, setters that normalise their input,
 * saving to and loading from an ini, copying between configurations, and the folders derived from
 * the settings. The ini and copy tests fill one configuration with Preencher, move it to a second
 * one and compare the two through Campos. The folder tests reuse the same fixture with a temporary
 * directory, ask for a path and look only at the part below the configured base. The fixed clock
 * makes any path that depends on the current month predictable.
 */
#include "nfe/services/configuracoes_nfe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dfe/config/registration.h"
#include "dfe/time/date_time.h"
#include "nfe/services/orv_nfe.h"
#include "platform/ini_file.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::MessageOf;

// The NF-e settings and a few general ones as "name=value", for comparing two configurations.
std::vector<std::string> Campos(const TConfiguracoesNFe& c) {
  const TGeralConfNFe& g = c.Geral();
  const TArquivosConfNFe& a = c.Arquivos();
  // Scoped enums do not convert to a number by themselves, so the cast lets one lambda serve
  // enums, booleans and integers alike.
  auto n = [](auto valor) { return std::to_string(static_cast<long long>(valor)); };
  // Comparing whole lists makes a failure print the setting's name next to its value. A setting
  // left out here is not compared by the round-trip and copy tests, so a new one belongs both here
  // and in Preencher.
  return {
      "ModeloDF=" + n(g.ModeloDF()),
      "ModeloDFCodigo=" + n(g.ModeloDFCodigo()),
      "VersaoDF=" + n(g.VersaoDF()),
      "AtualizarXMLCancelado=" + n(g.AtualizarXMLCancelado()),
      "IdCSC=" + g.IdCSC(),
      "CSC=" + g.CSC(),
      "VersaoQRCode=" + n(g.VersaoQRCode()),
      "CamposFatObrigatorios=" + n(g.CamposFatObrigatorios()),
      "ForcarGerarTagRejeicao938=" + n(g.ForcarGerarTagRejeicao938()),
      "ForcarGerarTagRejeicao906=" + n(g.ForcarGerarTagRejeicao906()),
      "FormaEmissao=" + n(g.FormaEmissao()),
      "SSLLib=" + n(g.SSLLib()),
      "EmissaoPathNFe=" + n(a.EmissaoPathNFe()),
      "SalvarEvento=" + n(a.SalvarEvento()),
      "SalvarApenasNFeProcessadas=" + n(a.SalvarApenasNFeProcessadas()),
      "NormatizarMunicipios=" + n(a.NormatizarMunicipios()),
      "PathNFe=" + a.PathNFe(),
      "PathInu=" + a.PathInu(),
      "PathEvento=" + a.PathEvento(),
      "PathArquivoMunicipios=" + a.PathArquivoMunicipios(),
      "SepararPorMes=" + n(a.SepararPorMes()),
      "UF=" + c.WebServices().UF(),
      "Ambiente=" + n(c.WebServices().Ambiente()),
  };
}

// Every setting above away from its default.
void Preencher(TConfiguracoesNFe& c) {
  TGeralConfNFe& g = c.Geral();
  g.SetModeloDF(TpcnModeloDF::moNFCe);
  g.SetVersaoDF(TpcnVersaoDF::ve310);
  g.SetAtualizarXMLCancelado(true);
  // This value and the CSC below are given unnormalised on purpose: they are stored as "000007"
  // and "TOKEN-CSC", which the ini test then expects to find.
  g.SetIdCSC("7");
  g.SetCSC("  TOKEN-CSC ");
  g.SetVersaoQRCode(TpcnVersaoQrCode::veqr100);
  // This switch starts as true, so false is the value that reveals a lost setting.
  g.SetCamposFatObrigatorios(false);
  g.SetForcarGerarTagRejeicao938(TForcarGeracaoTag::fgtSomenteProducao);
  g.SetForcarGerarTagRejeicao906(TForcarGeracaoTag::fgtSempre);
  g.SetFormaEmissao(TpcnTipoEmissao::teSVCRS);
  g.SetSSLLib(TSSLLib::libOpenSSL);
  TArquivosConfNFe& a = c.Arquivos();
  a.SetEmissaoPathNFe(true);
  a.SetSalvarEvento(true);
  a.SetSalvarApenasNFeProcessadas(true);
  a.SetNormatizarMunicipios(true);
  a.SetPathNFe("/dados/nfe");
  a.SetPathInu("/dados/inu");
  a.SetPathEvento("/dados/evento");
  a.SetPathArquivoMunicipios("/dados/municipios.csv");
  a.SetSepararPorMes(true);
  c.WebServices().SetUF("MG");
  c.WebServices().SetAmbiente(TpcnTipoAmbiente::taProducao);
}

class ConfiguracoesNFeTest : public ::testing::Test {
 protected:
  // The factory must know the libraries before a component is built from it.
  ConfiguracoesNFeTest() { RegisterDFeLibraries(factory_); }

  // Each call builds a fresh component, so settings changed on one do not reach the next.
  std::unique_ptr<TOrvNFe> Componente() { return std::make_unique<TOrvNFe>(factory_, clock_); }

  TDFeSSLFactory factory_;
  // 14 March 2025 is the date used when a folder is asked for without one, which gives the month
  // level "202503".
  FixedClock clock_{EncodeDateTime(2025, 3, 14, 10, 0, 0, 0), -180};
};

TEST_F(ConfiguracoesNFeTest, NewConfiguration) {
  auto nfe = Componente();
  const TConfiguracoesNFe& c = nfe->Configuracoes();
  // The ini tests look up their keys in this same section name.
  EXPECT_EQ(c.SessaoIni(), "NFe");
  EXPECT_EQ(c.WebServices().ResourceName(), "OrvNFeServicos");
  EXPECT_EQ(c.Geral().ModeloDF(), TpcnModeloDF::moNFe);
  EXPECT_EQ(c.Geral().ModeloDFCodigo(), 55);
  EXPECT_EQ(c.Geral().VersaoDF(), TpcnVersaoDF::ve400);
  EXPECT_EQ(c.Geral().VersaoQRCode(), TpcnVersaoQrCode::veqr200);
  EXPECT_TRUE(c.Geral().CamposFatObrigatorios());
  EXPECT_EQ(c.Geral().ForcarGerarTagRejeicao938(), TForcarGeracaoTag::fgtNunca);
  EXPECT_EQ(c.Geral().ForcarGerarTagRejeicao906(), TForcarGeracaoTag::fgtNunca);
  EXPECT_FALSE(c.Geral().AtualizarXMLCancelado());
  EXPECT_EQ(c.Geral().IdCSC(), "");
  EXPECT_EQ(c.Geral().CSC(), "");
  // One check covers four switches: the OR is false only if each of them is false.
  EXPECT_FALSE(c.Arquivos().SalvarEvento() || c.Arquivos().EmissaoPathNFe() ||
               c.Arquivos().SalvarApenasNFeProcessadas() || c.Arquivos().NormatizarMunicipios());
  // The joined text is empty only if all four paths are empty.
  EXPECT_EQ(c.Arquivos().PathNFe() + c.Arquivos().PathInu() + c.Arquivos().PathEvento() +
                c.Arquivos().PathArquivoMunicipios(),
            "");
}

TEST_F(ConfiguracoesNFeTest, SecurityCodeAndModelSetters) {
  TConfiguracoesNFe c(nullptr, clock_);
  TGeralConfNFe& g = c.Geral();
  // The stored id has six digits: short values are padded with zeros on the left, longer ones keep
  // their first six characters, and surrounding blanks are dropped. Text that is not a number, or
  // is empty, becomes "000000", which differs from the empty id of a new configuration. "000012"
  // shows that a value already in stored form is left unchanged.
  const std::pair<const char*, const char*> ids[] = {
      {"12", "000012"},      {"abc", "000000"},  {"12", "000012"}, {"000012", "000012"},
      {"1234567", "123456"}, {" 34 ", "000034"}, {"", "000000"},
  };
  for (const auto& [valor, guardado] : ids) {
    g.SetIdCSC(valor);
    EXPECT_EQ(g.IdCSC(), guardado) << valor;
  }

  g.SetCSC(" ABC ");
  EXPECT_EQ(g.CSC(), "ABC");
  g.SetCSC("ABC");
  EXPECT_EQ(g.CSC(), "ABC");

  // The numeric code has no setter used here; it must follow the model in both directions, 65 for
  // NFC-e and 55 for NF-e.
  g.SetModeloDF(TpcnModeloDF::moNFCe);
  EXPECT_EQ(g.ModeloDFCodigo(), 65);
  g.SetModeloDF(TpcnModeloDF::moNFe);
  EXPECT_EQ(g.ModeloDFCodigo(), 55);
}

TEST_F(ConfiguracoesNFeTest, IniRoundTrip) {
  TConfiguracoesNFe origem(nullptr, clock_);
  Preencher(origem);
  IniFile ini;
  origem.GravarIni(ini);

  // The keys of the NF-e groups, all in the section "NFe"; the 938 option under its own name.
  const char* chaves[] = {"IdCSC",
                          "CSC",
                          "ModeloDF",
                          "VersaoDF",
                          "AtualizarXMLCancelado",
                          "VersaoQRCode",
                          "CamposFatObrigatorios",
                          "TagNT2018005",
                          "ForcarGerarTagRejeicao906",
                          "SalvarEvento",
                          "SalvarApenasNFeProcessadas",
                          "EmissaoPathNFe",
                          "NormatizarMunicipios",
                          "PathNFe",
                          "PathInu",
                          "PathEvento",
                          "PathArquivoMunicipios"};
  // The key names are checked directly because the round trip below would still pass if writer and
  // reader both changed to another name, while existing settings files would stop being read.
  for (const char* chave : chaves) EXPECT_TRUE(ini.ValueExists("NFe", chave)) << chave;
  EXPECT_EQ(ini.ReadString("NFe", "IdCSC"), "000007");
  EXPECT_EQ(ini.ReadString("NFe", "CSC"), "TOKEN-CSC");
  // Enums are saved as their ordinals, so reordering the enumerators would change the meaning of
  // files already written.
  EXPECT_EQ(ini.ReadInteger("NFe", "ModeloDF"), static_cast<int>(TpcnModeloDF::moNFCe));
  EXPECT_EQ(ini.ReadInteger("NFe", "TagNT2018005"),
            static_cast<int>(TForcarGeracaoTag::fgtSomenteProducao));
  EXPECT_FALSE(ini.ValueExists("NFe", "ForcarGerarTagRejeicao938"));

  // Through the text, as a settings file would carry it.
  IniFile lido;
  lido.LoadFromText(ini.ToText());
  // The target starts from the defaults, so a key that is written but not read back shows up as a
  // difference.
  TConfiguracoesNFe destino(nullptr, clock_);
  destino.LerIni(lido);
  EXPECT_EQ(Campos(destino), Campos(origem));

  // Keys that are missing keep the current values.
  TConfiguracoesNFe mantida(nullptr, clock_);
  // Filled with the same values as origem, so origem can serve as the expected result after
  // reading an ini with no keys.
  Preencher(mantida);
  mantida.LerIni(IniFile());
  EXPECT_EQ(Campos(mantida), Campos(origem));
}

TEST_F(ConfiguracoesNFeTest, IniOrdinalOutOfRangeIsRefused) {
  TConfiguracoesNFe c(nullptr, clock_);
  IniFile ini;
  // Writing a complete, valid ini first leaves the ordinal changed below as the only thing to
  // refuse.
  c.GravarIni(ini);
  ini.WriteInteger("NFe", "ModeloDF", 7);
  EXPECT_EQ(MessageOf([&] { c.LerIni(ini); }), "Valor inválido em [NFe] ModeloDF: 7");
}

TEST_F(ConfiguracoesNFeTest, AssignCopiesEveryGroup) {
  auto origem = Componente();
  Preencher(origem->Configuracoes());
  // The source belongs to a component and this target has none, so the copy must work without one.
  TConfiguracoesNFe destino(nullptr, clock_);
  destino.Assign(origem->Configuracoes());
  EXPECT_EQ(Campos(destino), Campos(origem->Configuracoes()));

  // From a plain configuration only the shared fields come across.
  TConfiguracoes simples(nullptr, clock_);
  simples.Geral().SetFormaEmissao(TpcnTipoEmissao::teContingencia);
  destino.Assign(simples);
  EXPECT_EQ(destino.Geral().FormaEmissao(), TpcnTipoEmissao::teContingencia);
  // NFC-e and the path came from the first Assign. A second Assign that reset the NF-e fields
  // would show here as NF-e and an empty path.
  EXPECT_EQ(destino.Geral().ModeloDF(), TpcnModeloDF::moNFCe);
  EXPECT_EQ(destino.Arquivos().PathNFe(), "/dados/nfe");
}

// ---- Folders ----

class PastasNFeTest : public ConfiguracoesNFeTest {
 protected:
  std::string Base(const std::string& nome) { return dir_.File(nome); }
  // The part of the folder below the base.
  static std::string Abaixo(const std::string& pasta, const std::string& base) {
    // The ASSERT macros need a function returning void, so these checks are EXPECT and the
    // remainder is still returned for the caller to compare.
    EXPECT_TRUE(pasta.starts_with(base)) << pasta;
    // No test creates the folder itself, so this proves that asking for the path also creates it.
    EXPECT_TRUE(fs::is_directory(pasta)) << pasta;
    return pasta.substr(base.size());
  }

  test::TempDir dir_;
};

TEST_F(PastasNFeTest, NoteFolderNamesTheModel) {
  struct Caso {
    TpcnModeloDF modeloComponente;
    int modelo;
    const char* abaixo;
  };
  // Model 0 means the component's own model; 55 or 65 overrides it, so an NFC-e component asked
  // for 55 answers "/NFe". An unknown model such as 99 adds no level, and the base itself is
  // returned.
  const Caso casos[] = {
      {TpcnModeloDF::moNFe, 0, "/NFe"},   {TpcnModeloDF::moNFCe, 0, "/NFCe"},
      {TpcnModeloDF::moNFCe, 55, "/NFe"}, {TpcnModeloDF::moNFe, 65, "/NFCe"},
      {TpcnModeloDF::moNFe, 99, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modelo);
    // A new component for each row keeps one case's settings out of the next.
    auto nfe = Componente();
    TConfiguracoesNFe& conf = nfe->Configuracoes();
    conf.Geral().SetModeloDF(c.modeloComponente);
    conf.Arquivos().SetPathNFe(Base("notas"));
    conf.Arquivos().SetAdicionarLiteral(true);
    EXPECT_EQ(Abaixo(conf.Arquivos().GetPathNFe(0, {}, {}, c.modelo), Base("notas")), c.abaixo);
  }

  // Model and literal levels both name the model: the literal is not repeated.
  auto nfe = Componente();
  TArquivosConfNFe& arquivos = nfe->Configuracoes().Arquivos();
  arquivos.SetPathNFe(Base("ambos"));
  arquivos.SetSepararPorModelo(true);
  arquivos.SetAdicionarLiteral(true);
  EXPECT_EQ(Abaixo(arquivos.GetPathNFe(), Base("ambos")), "/NFe");

  // Without a component the model is NF-e.
  TConfiguracoesNFe solta(nullptr, clock_);
  solta.Arquivos().SetPathNFe(Base("solta"));
  solta.Arquivos().SetAdicionarLiteral(true);
  EXPECT_EQ(Abaixo(solta.Arquivos().GetPathNFe(), Base("solta")), "/NFe");
}

TEST_F(PastasNFeTest, NoteFolderByIssuerAndMonth) {
  auto nfe = Componente();
  TArquivosConfNFe& arquivos = nfe->Configuracoes().Arquivos();
  arquivos.SetPathNFe(Base("notas"));
  arquivos.SetSepararPorCNPJ(true);
  arquivos.SetSepararPorMes(true);
  // The CNPJ is reduced to its digits, since the slash in "12.345.678/0001-95" would otherwise
  // split the level in two. The issuer level comes before the month, and 9 March 2025 gives
  // "202503".
  EXPECT_EQ(
      Abaixo(arquivos.GetPathNFe(EncodeDate(2025, 3, 9), "12.345.678/0001-95"), Base("notas")),
      "/12345678000195/202503");
  // Date 0 is the clock's date.
  EXPECT_EQ(Abaixo(arquivos.GetPathNFe(0, "12345678000195"), Base("notas")),
            "/12345678000195/202503");
}

TEST_F(PastasNFeTest, EventAndVoidingFolders) {
  auto nfe = Componente();
  TArquivosConfNFe& arquivos = nfe->Configuracoes().Arquivos();
  arquivos.SetPathEvento(Base("eventos"));
  arquivos.SetPathInu(Base("inu"));
  arquivos.SetSepararPorCNPJ(true);
  arquivos.SetAdicionarLiteral(true);
  // The levels follow the order issuer, literal, event name; the voiding folder below ends at its
  // literal.
  EXPECT_EQ(Abaixo(arquivos.GetPathEvento(TpcnTpEvento::teCancelamento, "12345678000195"),
                   Base("eventos")),
            "/12345678000195/Evento/Cancelamento");
  EXPECT_EQ(Abaixo(arquivos.GetPathInu("12345678000195"), Base("inu")), "/12345678000195/Inu");

  // Without the literal switch, neither the literal nor the event name.
  auto outro = Componente();
  TArquivosConfNFe& semLiteral = outro->Configuracoes().Arquivos();
  semLiteral.SetPathEvento(Base("eventos2"));
  // Separation by issuer is also off in this new component, so the result is the base folder,
  // which must still exist.
  EXPECT_EQ(Abaixo(semLiteral.GetPathEvento(TpcnTpEvento::teCancelamento), Base("eventos2")), "");
}

}  // namespace
}  // namespace orv
