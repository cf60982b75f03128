// Configuration of the NF-e component from the settings file and the company's rows, against an
// embedded database made from the schema: the main thread's variant on the data-set module and
// its report components, the private variant on a connection of its own, and the Internet
// switches.

#include "operations/component/configura_nfe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/routines/event_log.h"
#include "dfe/config/registration.h"
#include "dfe/text/unicode.h"
#include "nfe/services/orv_nfe.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::RecordingMessages;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kCnpjFilial[] = "44.555.666/0001-99";
constexpr char kSecaoFilial[] = "ELETRONICOS_44.555.666/0001-99";

// Company 2 beside the demonstration company 1, its configuration rows, and a log of every
// attachment to the database.
const char kLinhas[] =
    "INSERT INTO EMPRESA (CODIGO, CNPJ, RAZAOSOCIAL, CIDADE, CREDITOICMS)\n"
    "  VALUES (2, '44.555.666/0001-99', 'FILIAL SAO PAULO', 2, 'NORMAL');\n"
    "INSERT INTO CONFIG (ID, IDEMPRESA, NFE_MUDAIE, NFE_REVOGADOSERVIDOR, NFE_REVOGADOFORNECEDOR,\n"
    "  NFE_TSL10, NFE_TSL11, NFE_TSL12) VALUES (2, 2, 1, 1, 0, 1, 0, 1);\n"
    "INSERT INTO CONFIG_EMISSORELETRONICO (ID, EMPRESA, EMISSAO, EMISSAO_NFCE, LAYOUTNFE, "
    "AMBIENTE,\n"
    "  TIMEOUTNFE, TIMEOUTDFEDOWNLOAD, INTERVALOCONSULTANFE, TENTATIVASNFE, ESTADO,\n"
    "  CERTIFICADO_NUMERO, CERTIFICADO_SENHA)\n"
    "  VALUES (2, 2, 1, 8, 2, 1, 15000, 45000, 2500, 7, 'SP', '0a 1b 2c', 'segredo');\n";

// What the component holds after a run, for comparing two states at once.
struct Estado {
  std::string PathNFe, PathInu, PathEvento, PathSalvar, PathSchemas, PathDownload;
  std::string UF;
  TpcnTipoAmbiente Ambiente;
  int TimeOut;
  std::string NumeroSerie, ArquivoPFX;
  TpcnVersaoQrCode VersaoQRCode;
  TpcnVersaoDF VersaoDF;
  TpcnTipoEmissao FormaEmissao;
  bool operator==(const Estado&) const = default;
};

Estado EstadoDe(TOrvNFe& nfe) {
  TConfiguracoesNFe& c = nfe.Configuracoes();
  return {c.Arquivos().PathNFe(),        c.Arquivos().PathInu(),
          c.Arquivos().PathEvento(),     c.Arquivos().PathSalvar(),
          c.Arquivos().PathSchemas(),    c.Arquivos().DownloadDFe().PathDownload(),
          c.WebServices().UF(),          c.WebServices().Ambiente(),
          c.WebServices().TimeOut(),     c.Certificados().NumeroSerie(),
          c.Certificados().ArquivoPFX(), c.Geral().VersaoQRCode(),
          c.Geral().VersaoDF(),          c.Geral().FormaEmissao()};
}

// A share whose connection does what the test says (mount a folder, fail), recording the
// servers asked for.
class FakeShare final : public UnidadeRede {
 public:
  explicit FakeShare(std::function<int()> conecta) : conecta_(std::move(conecta)) {}
  void CancelaConexao(const std::string&) override {}
  int Conecta(const ConexaoRede& conexao) override {
    servidores.push_back(conexao.servidor);
    return conecta_();
  }
  std::vector<std::string> servidores;

 private:
  std::function<int()> conecta_;
};

// One installation: the program folder with the settings file, the database, the data folders
// of both companies.
class ConfiguraNFeTest : public ::testing::Test {
 protected:
  ConfiguraNFeTest()
      : database_(test::CompanyDatabase(dir_, "empresa.fdb",
                                        std::string(kLinhas) + test::kRegistroDeConexoes)) {
    RegisterDFeLibraries(factory_);
    for (const char* empresa : {"filial", "matriz"})
      for (const char* pasta :
           {"Log", "Emitidos", "Inutilizados", "Eventos", "Schemas", "Downloads", "PDF"})
        std::filesystem::create_directories(Pasta(empresa, pasta));
    std::filesystem::create_directories(dir_.Folder() + "certificados");
    dir_.Write("certificados/filial.pfx", "pfx");
    Ini("");
  }

  std::string Pasta(const std::string& empresa, const std::string& nome) const {
    return dir_.Folder() + "dados/" + empresa + "/" + nome;
  }

  // The settings file: the database section for company 2, then the lines given.
  void Ini(const std::string& linhas) const {
    dir_.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=2\r\nCAMINHO=" + database_ +
                                     "\r\nPATH=" + database_ + "\r\nUSERBD=SYSDBA\r\n" + linhas);
  }

  // The emitter row's folders of company 2 ("filial") and 1 ("matriz"), as the settings forms
  // write them: with blanks around and in another letter case.
  void PastasNoBanco(db::Connection& conexao) {
    for (const auto& [codigo, empresa] : {std::pair{2, "filial"}, std::pair{1, "matriz"}}) {
      db::Query q(conexao);
      q.SetSql(
          "UPDATE CONFIG_EMISSORELETRONICO SET PATH_LOG = :LOG, PATH_EMITIDOS = :EMI,"
          " PATH_INUTILIZADOS = :INU, PATH_EVENTOS = :EVE, PATH_SCHEMAS = :SCH,"
          " PATH_DOWNLOAD = :DOW, PATH_PDF = :PDF WHERE EMPRESA = :EMPRESA");
      q.ParamByName("LOG").SetString(Pasta(empresa, "Log"));
      q.ParamByName("EMI").SetString("  " + Pasta(empresa, "EMITIDOS") + " ");
      q.ParamByName("INU").SetString(Pasta(empresa, "inutilizados"));
      q.ParamByName("EVE").SetString(Pasta(empresa, "Eventos"));
      q.ParamByName("SCH").SetString(Pasta(empresa, "Schemas"));
      q.ParamByName("DOW").SetString(Pasta(empresa, "Downloads"));
      q.ParamByName("PDF").SetString(Pasta(empresa, "PDF") + "  ");
      q.ParamByName("EMPRESA").SetInteger(codigo);
      q.Execute();
    }
    Confirma(conexao);
  }

  // Writes on the main connection, committed so that other connections see them.
  static void Executa(db::Connection& conexao, const std::string& sql) {
    db::Query q(conexao);
    q.SetSql(sql);
    q.Execute();
    Confirma(conexao);
  }
  static void Confirma(db::Connection& conexao) {
    if (conexao.DefaultTransaction().Active()) conexao.DefaultTransaction().Commit();
  }

  static std::int64_t Conta(db::Connection& conexao, const std::string& sql) {
    db::Query q(conexao);
    q.SetSql(sql);
    q.Open();
    const std::int64_t n = q.Fields(0).AsInteger();
    q.Close();
    return n;
  }

  TempDir dir_;
  std::string database_;
  TDFeSSLFactory factory_;
};

// The main thread's modules, made as the start-up makes them.
struct Modulos {
  Modulos(const TempDir& dir, TDFeSSLFactory& factory)
      : dm(mensagens, test::QuietEnvironment(dir)),
        ds(dm.FDConnection1, factory),
        danfe(ds.DANFE),
        danfce(ds.DANFCE),
        ctx(dm, ds) {}
  std::string Configura(std::string_view modelo = "55", bool download = false) {
    std::string mensagem = "não rodou";
    ConfiguraNFe(ctx, modelo, download, true, mensagem);
    return mensagem;
  }

  RecordingMessages mensagens;
  TdmConnection dm;
  TdmDataSets ds;
  TOrvNFeDANFEFR& danfe;
  TOrvNFeDANFCEFR& danfce;
  TContextoNFe ctx;
};

TEST_F(ConfiguraNFeTest, MainThreadVariantConfiguresTheModuleForTheCompanyOfTheSettingsFile) {
  Ini(std::string("[DFE]\r\ncertificado=/nao/existe.pfx\r\nSSLLib=4\r\nCryptLib=3\r\nHttpLib=1\r\n"
                  "XmlSignLib=4\r\nqrcode=1\r\n[") +
      kSecaoFilial + "]\r\ncertificado=" + dir_.Folder() + "Certificados/Filial.PFX\r\n");
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  TOrvNFe& nfe = m.ds.NFE;
  nfe.Configuracoes().Geral().SetModeloDF(TpcnModeloDF::moNFCe);

  ASSERT_EQ(m.Configura(), "");
  const TConfiguracoesNFe& c = nfe.Configuracoes();
  // Company 2's emitter row (the settings file's company), not company 1's nor company 0's.
  EXPECT_EQ(c.WebServices().UF(), "SP");
  EXPECT_EQ(c.WebServices().Ambiente(), TpcnTipoAmbiente::taProducao);
  EXPECT_EQ(c.Geral().FormaEmissao(), TpcnTipoEmissao::teContingencia);
  EXPECT_EQ(c.Geral().VersaoDF(), TpcnVersaoDF::ve310);
  EXPECT_EQ(c.Geral().VersaoQRCode(), TpcnVersaoQrCode::veqr100);
  EXPECT_EQ(c.Geral().ModeloDF(), TpcnModeloDF::moNFCe);
  EXPECT_EQ(c.WebServices().TimeOut(), 15000);
  EXPECT_EQ(c.WebServices().AguardarConsultaRet(), 15000u);
  EXPECT_TRUE(c.WebServices().AjustaAguardaConsultaRet());
  EXPECT_EQ(c.WebServices().IntervaloTentativas(), 2500u);
  EXPECT_EQ(c.WebServices().Tentativas(), 7);
  EXPECT_EQ(c.WebServices().SSLType(), TSSLType::LT_TLSv1_2);
  EXPECT_TRUE(c.Geral().AtualizarXMLCancelado());
  // Dated in the company's state by the built-in table, whatever the computer's zone.
  EXPECT_EQ(c.WebServices().TimeZoneConf().ModoDeteccao(), TTimeZoneModoDeteccao::tzPCN);
  // Folders trimmed, under the spelling they have on disk.
  EXPECT_EQ(c.Arquivos().PathNFe(), Pasta("filial", "Emitidos"));
  EXPECT_EQ(c.Arquivos().PathInu(), Pasta("filial", "Inutilizados"));
  EXPECT_EQ(c.Arquivos().PathEvento(), Pasta("filial", "Eventos"));
  EXPECT_EQ(c.Arquivos().PathSalvar(), Pasta("filial", "Log") + "/");
  EXPECT_EQ(c.Arquivos().PathSchemas(), Pasta("filial", "Schemas") + "/");
  EXPECT_EQ(c.Arquivos().DownloadDFe().PathDownload(), Pasta("filial", "Downloads"));
  EXPECT_EQ(m.ctx.CaminhoPDF, Pasta("filial", "PDF"));
  EXPECT_FALSE(c.Arquivos().AdicionarLiteral());
  EXPECT_TRUE(c.Arquivos().EmissaoPathNFe());
  EXPECT_TRUE(c.Arquivos().SepararPorMes());
  EXPECT_TRUE(c.Arquivos().SalvarEvento());
  EXPECT_TRUE(c.Arquivos().SepararPorModelo());
  EXPECT_FALSE(c.Arquivos().DownloadDFe().SepararPorNome());
  EXPECT_TRUE(c.Arquivos().Salvar());
  EXPECT_TRUE(c.Arquivos().SalvarApenasNFeProcessadas());
  // Certificate: the company section's file found whatever its case, serial and password.
  EXPECT_EQ(c.Certificados().ArquivoPFX(), dir_.Folder() + "certificados/filial.pfx");
  EXPECT_EQ(c.Certificados().NumeroSerie(), "0A1B2C");
  EXPECT_EQ(c.Certificados().Senha(), "segredo");
  // An expired certificate is named before any exchange.
  EXPECT_TRUE(c.Certificados().VerificarValidade());
  // Libraries: the WinCrypt preset, then WinINet for sending, signing with libxml2.
  EXPECT_EQ(c.Geral().SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
  EXPECT_EQ(c.Geral().SSLHttpLib(), TSSLHttpLib::httpWinINet);
  EXPECT_EQ(c.Geral().SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
  EXPECT_EQ(nfe.SSL().SSLCryptClass().ClassName(), "TDFeWinCrypt");
  EXPECT_EQ(nfe.SSL().SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignLibXml2");
  // Company 2's switches allow TLS 1.0 and 1.2: the system transports start at TLS 1.0.
  EXPECT_EQ(nfe.SSL().ProtocoloMinimoSistema(), TSSLType::LT_TLSv1);
  // The report components.
  EXPECT_EQ(m.danfe.PathPDF(), Pasta("filial", "PDF") + "/");
  EXPECT_TRUE(m.danfe.UsaSeparadorPathPDF());
  EXPECT_TRUE(m.danfe.ImprimeDetalhamentoEspecifico());
  EXPECT_FALSE(m.danfe.ImprimeDescPorPercentual());
  EXPECT_TRUE(m.danfe.MostraPreview());
  EXPECT_EQ(m.danfe.Sistema(), "Orvalia Sistemas");
  EXPECT_EQ(m.danfe.TipoDANFE(), TpcnTipoImpressao::tiRetrato);
  EXPECT_EQ(m.danfe.Usuario(), "");
  // The module's emitter query stays on company 2's row for later readers.
  EXPECT_TRUE(m.ds.fdqConfigEmissor.Active());
  EXPECT_EQ(m.ds.fdqConfigEmissor.FieldByName("EMPRESA").AsInteger(), 2);
  EXPECT_TRUE(m.mensagens.shown.empty());

  // The download flag: section DFE_DOWNLOAD with its defaults (WinCrypt, WinHTTP, libxml2) and
  // the download time-out.
  ASSERT_EQ(m.Configura("55", true), "");
  EXPECT_EQ(c.Geral().SSLLib(), TSSLLib::libWinCrypt);
  EXPECT_EQ(c.Geral().SSLHttpLib(), TSSLHttpLib::httpWinHttp);
  EXPECT_EQ(c.WebServices().TimeOut(), 45000);
  EXPECT_EQ(c.WebServices().AguardarConsultaRet(), 15000u);
}

// Whenever its facade reads the certificate again (renewed, ended, failing), the main thread's
// component takes the certificate's settings again: another file named in the settings file, or a
// file renewed in place with a new password in the emitter row, serves the next exchange without
// another configuration. A renewal that cannot be read with the settings of the moment (its new
// password not yet in the emitter row) leaves the certificate held in use, and says so once, in
// the event log and where the operator looks; the next configuration brings the new password.
TEST_F(ConfiguraNFeTest, TheCertificatesSettingsAreReadAgainWithTheCertificate) {
  const test::TestCertificates& certificados = test::TestCerts();
  const std::string arquivo = dir_.Folder() + "certificados/empresa.pfx";
  const std::string outro = dir_.Folder() + "certificados/outro.pfx";
  std::filesystem::copy_file(certificados.EmpresaPfx, arquivo);
  std::filesystem::copy_file(certificados.PessoaPfx, outro);
  const std::string comNovaSenha =
      test::ExportaComSenha(certificados.AltNamePfx, "nova@456", dir_.Folder() + "nova.pfx");
  const auto ini = [&](const std::string& certificado) {
    Ini("[DFE]\r\ncertificado=" + certificado +
        "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n");
  };
  ini(arquivo);
  Modulos m(dir_, factory_);
  std::vector<std::string> avisos;
  m.ctx.Aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  PastasNoBanco(m.dm.FDConnection1);
  Executa(m.dm.FDConnection1,
          "UPDATE CONFIG_EMISSORELETRONICO SET CERTIFICADO_NUMERO = '', CERTIFICADO_SENHA = '" +
              certificados.Senha + "' WHERE EMPRESA = 2");
  ASSERT_EQ(m.Configura(), "");
  TDFeSSL& ssl = m.ds.NFE.SSL();
  ASSERT_EQ(ssl.CertCNPJ(), certificados.EmpresaCnpj);

  // Another file in the settings file, its certificate's password the same: taken once the one
  // held is read again (its file renewed).
  ini(outro);
  std::filesystem::copy_file(certificados.EmpresaLegacyPfx, arquivo,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(ssl.AtualizarCertificado());
  EXPECT_EQ(ssl.CertCNPJ(), certificados.PessoaCpf);
  EXPECT_EQ(m.ds.NFE.Configuracoes().Certificados().ArquivoPFX(), outro);
  EXPECT_TRUE(avisos.empty());

  // That file renewed with a new password, the emitter row not yet: the one held goes on.
  std::filesystem::copy_file(comNovaSenha, outro,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(ssl.AtualizarCertificado());
  EXPECT_EQ(ssl.CertCNPJ(), certificados.PessoaCpf);
  EXPECT_FALSE(ssl.AtualizarCertificado());
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_THAT(avisos[0], StartsWith("Certificado digital renovado não pôde ser lido ("));
  const EventLog log(dir_.Folder());
  EXPECT_THAT(Cp1252ToUtf8(test::ReadFile(log.FileName(SystemClock().Now()))),
              HasSubstr("Certificado digital renovado não pôde ser lido ("));

  // The new password in the emitter row: the next configuration takes it, and the renewal with
  // it.
  Executa(m.dm.FDConnection1,
          "UPDATE CONFIG_EMISSORELETRONICO SET CERTIFICADO_SENHA = 'nova@456' WHERE EMPRESA = 2");
  ASSERT_EQ(m.Configura(), "");
  EXPECT_TRUE(ssl.AtualizarCertificado());
  EXPECT_EQ(ssl.CertCNPJ(), certificados.AltNameCnpj);
  EXPECT_EQ(m.ds.NFE.Configuracoes().Certificados().Senha(), "nova@456");
  EXPECT_FALSE(ssl.AtualizarCertificado());
  ASSERT_EQ(avisos.size(), 2u);
  EXPECT_THAT(avisos[1], StartsWith("Certificado digital renovado em uso, válido até "));

  // Renewed in place with yet another password, the emitter row first this time: read again
  // with the row's password, no configuration between.
  std::filesystem::copy_file(certificados.EmpresaPfx, outro,
                             std::filesystem::copy_options::overwrite_existing);
  Executa(m.dm.FDConnection1, "UPDATE CONFIG_EMISSORELETRONICO SET CERTIFICADO_SENHA = '" +
                                  certificados.Senha + "' WHERE EMPRESA = 2");
  EXPECT_TRUE(ssl.AtualizarCertificado());
  EXPECT_EQ(ssl.CertCNPJ(), certificados.EmpresaCnpj);
  EXPECT_EQ(avisos.size(), 2u);
}

TEST_F(ConfiguraNFeTest, ValuesOutsideTheirRangeLeaveTheSettingUnchanged) {
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  TOrvNFe& nfe = m.ds.NFE;
  TConfiguracoesNFe& c = nfe.Configuracoes();
  struct Caso {
    const char* nome;
    std::string update;  // of company 2's emitter row
    std::string ini;     // [DFE] lines
    std::string modelo;
    std::function<void()> antes;
    std::function<void()> confere;
  };
  auto emissao = [&] { return c.Geral().FormaEmissao(); };
  auto ambiente = [&] { return c.WebServices().Ambiente(); };
  const Caso casos[] = {
      {"qrcode 5", "", "qrcode=5\r\n", "55",
       [&] { c.Geral().SetVersaoQRCode(TpcnVersaoQrCode::veqr100); },
       [&] { EXPECT_EQ(c.Geral().VersaoQRCode(), TpcnVersaoQrCode::veqr100); }},
      {"qrcode 0", "", "qrcode=0\r\n", "55", [] {},
       [&] { EXPECT_EQ(c.Geral().VersaoQRCode(), TpcnVersaoQrCode::veqr000); }},
      {"qrcode missing: 2", "", "", "55", [] {},
       [&] { EXPECT_EQ(c.Geral().VersaoQRCode(), TpcnVersaoQrCode::veqr200); }},
      {"LAYOUTNFE 4", "LAYOUTNFE = 4", "", "55",
       [&] { c.Geral().SetVersaoDF(TpcnVersaoDF::ve300); },
       [&] { EXPECT_EQ(c.Geral().VersaoDF(), TpcnVersaoDF::ve300); }},
      {"LAYOUTNFE 0", "LAYOUTNFE = 0", "", "55", [] {},
       [&] { EXPECT_EQ(c.Geral().VersaoDF(), TpcnVersaoDF::ve200); }},
      {"EMISSAO 9", "EMISSAO = 9", "", "55",
       [&] { c.Geral().SetFormaEmissao(TpcnTipoEmissao::teSVCAN); },
       [&] { EXPECT_EQ(emissao(), TpcnTipoEmissao::teSVCAN); }},
      {"EMISSAO -1", "EMISSAO = -1", "", "55",
       [&] { c.Geral().SetFormaEmissao(TpcnTipoEmissao::teSVCAN); },
       [&] { EXPECT_EQ(emissao(), TpcnTipoEmissao::teSVCAN); }},
      {"EMISSAO 8", "EMISSAO = 8", "", "55", [] {},
       [&] { EXPECT_EQ(emissao(), TpcnTipoEmissao::teOffLine); }},
      {"model 65 takes EMISSAO_NFCE", "EMISSAO = 1, EMISSAO_NFCE = 5", "", "65", [] {},
       [&] { EXPECT_EQ(emissao(), TpcnTipoEmissao::teSVCAN); }},
      {"model 55 takes EMISSAO", "EMISSAO = 1, EMISSAO_NFCE = 5", "", "55", [] {},
       [&] { EXPECT_EQ(emissao(), TpcnTipoEmissao::teContingencia); }},
      {"another model takes neither", "EMISSAO = 1, EMISSAO_NFCE = 5", "", "57",
       [&] { c.Geral().SetFormaEmissao(TpcnTipoEmissao::teFSDA); },
       [&] { EXPECT_EQ(emissao(), TpcnTipoEmissao::teFSDA); }},
      {"AMBIENTE 2", "AMBIENTE = 2", "", "55",
       [&] { c.WebServices().SetAmbiente(TpcnTipoAmbiente::taProducao); },
       [&] { EXPECT_EQ(ambiente(), TpcnTipoAmbiente::taProducao); }},
      {"AMBIENTE 0 is homologation", "AMBIENTE = 0", "", "55",
       [&] { c.WebServices().SetAmbiente(TpcnTipoAmbiente::taProducao); },
       [&] { EXPECT_EQ(ambiente(), TpcnTipoAmbiente::taHomologacao); }},
      {"AMBIENTE 1 is production", "AMBIENTE = 1", "", "55",
       [&] { c.WebServices().SetAmbiente(TpcnTipoAmbiente::taHomologacao); },
       [&] { EXPECT_EQ(ambiente(), TpcnTipoAmbiente::taProducao); }},
      {"negative waits", "TIMEOUTNFE = -5, INTERVALOCONSULTANFE = -1", "", "55", [] {},
       [&] {
         EXPECT_EQ(c.WebServices().AguardarConsultaRet(), 0u);
         EXPECT_EQ(c.WebServices().IntervaloTentativas(), 1000u);
       }},
      {"no password keeps the one set", "CERTIFICADO_SENHA = ''", "", "55",
       [&] { c.Certificados().SetSenha("anterior"); },
       [&] { EXPECT_EQ(c.Certificados().Senha(), "anterior"); }},
  };
  const std::string original =
      "EMISSAO = 1, EMISSAO_NFCE = 8, LAYOUTNFE = 2, AMBIENTE = 1, TIMEOUTNFE = 15000, "
      "INTERVALOCONSULTANFE = 2500, CERTIFICADO_SENHA = 'segredo'";
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Executa(m.dm.FDConnection1,
            "UPDATE CONFIG_EMISSORELETRONICO SET " + original + " WHERE EMPRESA = 2");
    if (!caso.update.empty()) {
      Executa(m.dm.FDConnection1,
              "UPDATE CONFIG_EMISSORELETRONICO SET " + caso.update + " WHERE EMPRESA = 2");
    }
    Ini("[DFE]\r\n" + caso.ini);
    caso.antes();
    EXPECT_EQ(m.Configura(caso.modelo), "");
    caso.confere();
  }
}

TEST_F(ConfiguraNFeTest, MissingLogFolderTakesTheSettingsFileFolders) {
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  const std::string montada = dir_.Folder() + "montada/Log";
  Executa(m.dm.FDConnection1,
          "UPDATE CONFIG_EMISSORELETRONICO SET PATH_LOG = '" + montada + "' WHERE EMPRESA = 2");
  const std::string ini =
      std::string("[MAPEA]\r\nSERVIDOR=//servidor/dados\r\n[PATHSECUNDARIO]\r\n") +
      "Emitidos=/sec/emitidos\r\nInutilizados=/sec/inutilizados\r\nEventos=/sec/eventos\r\n"
      "Log=/sec/log\r\nSchemas=/sec/schemas\r\nDownloads=/sec/downloads\r\nPDF=/sec/pdf\r\n[" +
      kSecaoFilial + "]\r\n02_Emitidos=  /filial/emitidos  \r\n02_Log=/filial/log\r\n" +
      "02_PDF=/filial/pdf\r\n";
  Ini(ini);
  const TConfiguracoesNFe& c = m.ds.NFE.Configuracoes();

  // The share does not help: the company keys, else the common ones; the DANFE keeps PATH_PDF.
  FakeShare falha([] { return 67; });
  m.ctx.Rede = &falha;
  ASSERT_EQ(m.Configura(), "");
  EXPECT_EQ(falha.servidores, std::vector<std::string>{"//servidor/dados"});
  EXPECT_EQ(c.Arquivos().PathNFe(), "/filial/emitidos");
  EXPECT_EQ(c.Arquivos().PathInu(), "/sec/inutilizados");
  EXPECT_EQ(c.Arquivos().PathEvento(), "/sec/eventos");
  EXPECT_EQ(c.Arquivos().PathSalvar(), "/filial/log/");
  EXPECT_EQ(c.Arquivos().PathSchemas(), "/sec/schemas/");
  EXPECT_EQ(c.Arquivos().DownloadDFe().PathDownload(), "/sec/downloads");
  EXPECT_EQ(m.ctx.CaminhoPDF, "/filial/pdf");
  EXPECT_EQ(m.danfe.PathPDF(), Pasta("filial", "PDF") + "/");
  // The share's failure is shown by the message function; the run itself succeeded.
  ASSERT_EQ(m.mensagens.shown.size(), 1u);
  EXPECT_EQ(m.mensagens.shown[0].kind, eMSG::ERR_OTHER);

  // A share that brings the folder: the row's folders.
  FakeShare monta([&montada] {
    std::filesystem::create_directories(montada);
    return 0;
  });
  m.ctx.Rede = &monta;
  ASSERT_EQ(m.Configura(), "");
  EXPECT_EQ(monta.servidores.size(), 1u);
  EXPECT_EQ(c.Arquivos().PathSalvar(), montada + "/");
  EXPECT_EQ(c.Arquivos().PathNFe(), Pasta("filial", "Emitidos"));
  EXPECT_EQ(m.ctx.CaminhoPDF, Pasta("filial", "PDF"));

  // Once it exists no share is asked for.
  ASSERT_EQ(m.Configura(), "");
  EXPECT_EQ(monta.servidores.size(), 1u);

  // The settings file gone while the share was tried: the folders cannot be taken from it.
  std::filesystem::remove_all(dir_.Folder() + "montada");
  FakeShare apaga([this] {
    std::filesystem::remove(dir_.File("vornconfig.ini"));
    return 67;
  });
  m.ctx.Rede = &apaga;
  EXPECT_EQ(m.Configura(), "Não foi possível encontrar o diretório");
  EXPECT_EQ(c.Arquivos().PathNFe(), Pasta("filial", "Emitidos"));
}

TEST_F(ConfiguraNFeTest, LogoIsTheLastExistingCandidateAndALogoSetBeforeStays) {
  Ini("[CONFIG]\r\nLetraMapea=\r\n");
  const std::string logos = dir_.Folder() + "relatorios/logos/";
  std::filesystem::create_directories(logos);
  test::WriteFile(logos + "LogoEmpresa.jpeg", "jpeg");
  test::WriteFile(logos + "44555666000199.png", "png");
  test::WriteFile(logos + "11222333000181.png", "company 1");
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  m.danfe.SetLogo("/meu/logo.png");
  m.danfce.SetLogo("   ");
  ASSERT_EQ(m.Configura(), "");
  EXPECT_EQ(m.danfe.Logo(), "/meu/logo.png");
  EXPECT_EQ(m.danfce.Logo(), logos + "44555666000199.png");

  // Without the company's own file the generic one.
  std::filesystem::remove(logos + "44555666000199.png");
  m.danfce.SetLogo("");
  ASSERT_EQ(m.Configura(), "");
  EXPECT_EQ(m.danfce.Logo(), logos + "LogoEmpresa.jpeg");
}

TEST_F(ConfiguraNFeTest, LibraryChoicesWorkOrStopTheRunWithTheirMessage) {
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  TOrvNFe& nfe = m.ds.NFE;
  const TConfiguracoesNFe& c = nfe.Configuracoes();
  const std::string capicom =
      "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}";
  struct Caso {
    std::string dfe;       // lines of section DFE
    std::string mensagem;  // empty: the run completes
    TSSLLib lib = TSSLLib::libNone;
    std::string crypt = {}, http = {}, sign = {};  // the facade's classes after a complete run
  };
  const Caso casos[] = {
      {"SSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\n", "", TSSLLib::libOpenSSL, "TDFeOpenSSL",
       "TDFeHttpOpenSSL", "TDFeSSLXmlSignLibXml2"},
      {"SSLLib=5\r\nCryptLib=3\r\nHttpLib=4\r\n", "", TSSLLib::libCustom, "TDFeWinCrypt",
       "TDFeHttpIndy", "TDFeSSLXmlSignLibXml2"},
      {"SSLLib=0\r\nCryptLib=0\r\nHttpLib=0\r\nXmlSignLib=0\r\n", "", TSSLLib::libNone,
       "TDFeSSLCryptClass", "TDFeSSLHttpClass", "TDFeSSLXmlSignClass"},
      {"XmlSignLib=2\r\n",
       "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}"},
      {"XmlSignLib=1\r\n",
       "Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou "
       "{$DEFINE DFE_SEM_XMLSEC}"},
      {"XmlSignLib=3\r\n",
       "Suporte a \"xsMsXmlCapicom\" disponível apenas em MSWINDOWS, e sem a diretiva de "
       "compilação {$DEFINE DFE_SEM_MSXML}"},
      {"SSLLib=2\r\n", capicom},
      {"SSLLib=3\r\n", capicom},
      {"CryptLib=2\r\n", capicom},
      {"SSLLib=9\r\n", "Valor 9 inválido para SSLLib na seção DFE de vornconfig.ini"},
      {"HttpLib=-1\r\n", "Valor -1 inválido para HttpLib na seção DFE de vornconfig.ini"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.dfe);
    // The component holds company 1's settings first.
    Ini("");
    TContextoPrivadoNFe matriz = ContextoPrivadoNFe(m.dm);
    matriz.Empresa = 1;
    std::string mensagem;
    ConfiguraNFe(matriz, nfe, "55", false, false, mensagem);
    ASSERT_EQ(mensagem, "");
    const Estado antes = EstadoDe(nfe);
    m.ctx.CaminhoPDF.clear();
    Ini("[DFE]\r\n" + caso.dfe);

    m.mensagens.shown.clear();
    m.ctx.Modulo = "VornRetaguarda";
    EXPECT_EQ(m.Configura(), caso.mensagem);
    m.ctx.Modulo = kModuloComunicador;
    if (!caso.mensagem.empty()) {
      // Nothing after the libraries: state, environment, time-outs, folders, certificate.
      EXPECT_EQ(EstadoDe(nfe).UF, "PR");
      Estado depois = EstadoDe(nfe);
      depois.VersaoQRCode = antes.VersaoQRCode;
      depois.FormaEmissao = antes.FormaEmissao;
      EXPECT_TRUE(depois == antes);
      EXPECT_EQ(m.ctx.CaminhoPDF, "");
      // Outside the communicator the failure is shown, with the text as details.
      ASSERT_EQ(m.mensagens.shown.size(), 1u);
      EXPECT_EQ(m.mensagens.shown[0].kind, eMSG::ERR_OTHER);
      EXPECT_EQ(m.mensagens.shown[0].title, "DOCUMENTOS ELETRÔNICOS - NFE/NFCE");
      EXPECT_EQ(m.mensagens.shown[0].text,
                "Não foi possível abrir as configurações de NFE/NFCE corretamente, saia do "
                "sistema e entre novamente. Caso continue o problema, solicite suporte");
      EXPECT_EQ(m.mensagens.shown[0].details, caso.mensagem);
    } else {
      EXPECT_EQ(c.Geral().SSLLib(), caso.lib);
      EXPECT_EQ(nfe.SSL().SSLCryptClass().ClassName(), caso.crypt);
      EXPECT_EQ(nfe.SSL().SSLHttpClass().ClassName(), caso.http);
      EXPECT_EQ(nfe.SSL().SSLXmlSignClass().ClassName(), caso.sign);
      EXPECT_EQ(c.WebServices().UF(), "SP");
      EXPECT_TRUE(m.mensagens.shown.empty());
    }
  }
}

TEST_F(ConfiguraNFeTest, FailuresGiveTheirMessageAndADialogOnlyOutsideTheCommunicator) {
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  const std::string arquivo = dir_.File("vornconfig.ini");
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::string mensagem;
  };
  const Caso casos[] = {
      {"settings file missing", [&] { std::filesystem::remove(arquivo); },
       "Arquivo de configuração não encontrado: " + arquivo},
      {"no emitter row for the company",
       [&] {
         Executa(m.dm.FDConnection1, "DELETE FROM CONFIG_EMISSORELETRONICO WHERE EMPRESA = 2");
       },
       "Configuração do emissor eletrônico da empresa 2 não encontrada"},
  };
  for (const Caso& caso : casos) {
    for (const std::string& modulo : {std::string(kModuloComunicador), std::string("VornPDV")}) {
      SCOPED_TRACE(std::string(caso.nome) + " in " + modulo);
      Ini("");
      m.mensagens.shown.clear();
      caso.prepara();
      m.ctx.Modulo = modulo;
      const std::string ufAntes = m.ds.NFE.Configuracoes().WebServices().UF();
      EXPECT_EQ(m.Configura(), caso.mensagem);
      EXPECT_EQ(m.ds.NFE.Configuracoes().WebServices().UF(), ufAntes);
      // No dialog without the flag either.
      std::string semDialogo;
      ConfiguraNFe(m.ctx, "55", false, false, semDialogo);
      EXPECT_EQ(semDialogo, caso.mensagem);
      EXPECT_EQ(m.mensagens.shown.size(), modulo == kModuloComunicador ? 0u : 1u);
    }
  }
}

// ---- Internet settings ----

TEST(AjustaConfiguracaoInternetTest, SecureProtocolsRevocationAndTheTransportMinimum) {
  struct Caso {
    int tsl10, tsl11, tsl12;
    std::optional<int> protocolos;
    std::optional<TSSLType> minimo;
  };
  const Caso casos[] = {
      {0, 0, 0, std::nullopt, std::nullopt}, {1, 0, 0, 160, TSSLType::LT_TLSv1},
      {0, 1, 0, 544, TSSLType::LT_TLSv1_1},  {0, 0, 1, 2080, TSSLType::LT_TLSv1_2},
      {1, 1, 0, 672, TSSLType::LT_TLSv1},    {1, 0, 1, 2208, TSSLType::LT_TLSv1},
      {0, 1, 1, 2592, TSSLType::LT_TLSv1_1}, {1, 1, 1, 2720, TSSLType::LT_TLSv1},
      {2, 0, 1, 2080, TSSLType::LT_TLSv1_2},  // only 1 means on
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.tsl10) + std::to_string(caso.tsl11) +
                 std::to_string(caso.tsl12));
    for (int revogadoServidor : {0, 1}) {
      const TOpcoesInternet opcoes{revogadoServidor, 1, caso.tsl10, caso.tsl11, caso.tsl12};
      const TConfiguracaoInternet r = AjustaConfiguracaoInternet(1, opcoes);
      EXPECT_EQ(r.SecureProtocols, caso.protocolos);
      EXPECT_EQ(ProtocoloMinimo(r), caso.minimo);
      EXPECT_EQ(r.CertificateRevocation, revogadoServidor);
      EXPECT_EQ(r.State, std::nullopt);
      // Any switch but 1 writes nothing.
      for (int mudaIE : {0, 2, -1}) {
        const TConfiguracaoInternet nada = AjustaConfiguracaoInternet(mudaIE, opcoes);
        EXPECT_FALSE(nada.CertificateRevocation || nada.State || nada.SecureProtocols);
        EXPECT_EQ(ProtocoloMinimo(nada), std::nullopt);
      }
    }
  }
  // The publisher's revocation check off sets the trust state.
  EXPECT_EQ(AjustaConfiguracaoInternet(1, {0, 0, 0, 0, 0}).State, 146944);
  EXPECT_EQ(AjustaConfiguracaoInternet(1, {0, 2, 0, 0, 0}).State, std::nullopt);
}

TEST_F(ConfiguraNFeTest, InternetSwitchesOfTheCompanySetTheSystemMinimumOnlyWhenAsked) {
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  TOrvNFe& nfe = m.ds.NFE;
  struct Caso {
    const char* update;
    TSSLType esperado;
  };
  const Caso casos[] = {
      {"NFE_MUDAIE = 1, NFE_TSL10 = 0, NFE_TSL11 = 1, NFE_TSL12 = 1", TSSLType::LT_TLSv1_1},
      // Not asked for: the last value stays, as the system keeps its settings.
      {"NFE_MUDAIE = 0, NFE_TSL10 = 1, NFE_TSL11 = 0, NFE_TSL12 = 0", TSSLType::LT_TLSv1_1},
      {"NFE_MUDAIE = 1, NFE_TSL10 = 0, NFE_TSL11 = 0, NFE_TSL12 = 0", TSSLType::LT_TLSv1_1},
      {"NFE_MUDAIE = 1, NFE_TSL10 = 0, NFE_TSL11 = 0, NFE_TSL12 = 1", TSSLType::LT_TLSv1_2},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.update);
    Executa(m.dm.FDConnection1,
            std::string("UPDATE CONFIG SET ") + caso.update + " WHERE IDEMPRESA = 2");
    m.dm.AbreConfigEmpresa(2);
    ASSERT_EQ(m.Configura(), "");
    EXPECT_EQ(nfe.Configuracoes().WebServices().ProtocoloMinimoSistema(), caso.esperado);
    EXPECT_EQ(nfe.SSL().ProtocoloMinimoSistema(), caso.esperado);
  }
}

// ---- The private variant ----

TEST_F(ConfiguraNFeTest, PrivateVariantNeedsNothingOfTheMainThreadAndUsesOneConnectionPerRun) {
  Ini(std::string("[") + kSecaoFilial + "]\r\ncertificado=" + dir_.Folder() +
      "certificados/filial.pfx\r\n[ELETRONICOS_11222333000181]\r\ncertificado=/matriz.pfx\r\n");
  TContextoPrivadoNFe privado;
  std::string caminhoPrincipal;
  {
    Modulos m(dir_, factory_);
    PastasNoBanco(m.dm.FDConnection1);
    privado = ContextoPrivadoNFe(m.dm);
    ASSERT_EQ(m.Configura(), "");
    caminhoPrincipal = m.ctx.CaminhoPDF;
  }
  // The main modules and their connection are gone.
  db::ConnectionParams params;
  params.database = database_;
  params.userName = "SYSDBA";
  db::Connection observador(params);
  const std::int64_t antes = Conta(observador, "SELECT COUNT(*) FROM CONEXOES");
  const std::int64_t abertas = Conta(observador, "SELECT COUNT(*) FROM MON$ATTACHMENTS");

  TOrvNFe nfe(factory_);
  std::string mensagem;
  ConfiguraNFe(privado, nfe, "55", false, true, mensagem);
  ASSERT_EQ(mensagem, "");
  EXPECT_EQ(nfe.Configuracoes().WebServices().UF(), "SP");
  EXPECT_EQ(nfe.Configuracoes().Certificados().ArquivoPFX(),
            dir_.Folder() + "certificados/filial.pfx");
  EXPECT_EQ(nfe.SSL().ProtocoloMinimoSistema(), TSSLType::LT_TLSv1);
  EXPECT_EQ(privado.CaminhoPDF, caminhoPrincipal);

  // Another company through the same context type: its own row and its own section.
  TContextoPrivadoNFe matriz = privado;
  matriz.Empresa = 1;
  matriz.CaminhoPDF.clear();
  TOrvNFe outra(factory_);
  ConfiguraNFe(matriz, outra, "55", true, true, mensagem);
  ASSERT_EQ(mensagem, "");
  EXPECT_EQ(outra.Configuracoes().WebServices().UF(), "PR");
  EXPECT_EQ(outra.Configuracoes().WebServices().TimeOut(), 30000);
  EXPECT_EQ(outra.Configuracoes().Certificados().ArquivoPFX(), "/matriz.pfx");
  EXPECT_EQ(outra.SSL().ProtocoloMinimoSistema(), TSSLType::LT_all);
  EXPECT_EQ(matriz.CaminhoPDF, Pasta("matriz", "PDF"));
  EXPECT_EQ(privado.CaminhoPDF, caminhoPrincipal);

  // A failing run releases its connection too; without a message function nothing is shown.
  Ini("[DFE]\r\nXmlSignLib=2\r\n");
  matriz.Modulo = "VornRetaguarda";
  ConfiguraNFe(matriz, outra, "55", false, true, mensagem);
  EXPECT_EQ(mensagem,
            "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}");

  // One attachment per run, each released at the run's end.
  EXPECT_EQ(Conta(observador, "SELECT COUNT(*) FROM CONEXOES") - antes, 3);
  EXPECT_EQ(Conta(observador, "SELECT COUNT(*) FROM MON$ATTACHMENTS"), abertas);
}

TEST_F(ConfiguraNFeTest, PrivateVariantOnAnotherThreadSharesNothingWithTheMainThread) {
  Modulos m(dir_, factory_);
  PastasNoBanco(m.dm.FDConnection1);
  TContextoPrivadoNFe privado = ContextoPrivadoNFe(m.dm);
  privado.Empresa = 1;
  ASSERT_EQ(m.Configura(), "");  // attaches the main connection before counting
  const std::int64_t antes = Conta(m.dm.FDConnection1, "SELECT COUNT(*) FROM CONEXOES");

  constexpr int kRodadas = 4;
  std::vector<std::string> mensagensPrivadas;
  std::vector<std::string> ufsPrivadas;
  std::thread download([&privado, &mensagensPrivadas, &ufsPrivadas, this] {
    for (int i = 0; i < kRodadas; ++i) {
      TOrvNFe nfe(factory_);
      std::string mensagem;
      ConfiguraNFe(privado, nfe, "55", i % 2 == 1, false, mensagem);
      mensagensPrivadas.push_back(mensagem);
      ufsPrivadas.push_back(nfe.Configuracoes().WebServices().UF());
    }
  });
  std::vector<std::string> mensagensPrincipais;
  for (int i = 0; i < kRodadas; ++i)
    mensagensPrincipais.push_back(m.Configura(i % 2 ? "65" : "55"));
  download.join();

  EXPECT_EQ(mensagensPrivadas, std::vector<std::string>(kRodadas, ""));
  EXPECT_EQ(ufsPrivadas, std::vector<std::string>(kRodadas, "PR"));
  EXPECT_EQ(mensagensPrincipais, std::vector<std::string>(kRodadas, ""));
  EXPECT_EQ(m.ds.NFE.Configuracoes().WebServices().UF(), "SP");
  EXPECT_EQ(m.ctx.CaminhoPDF, Pasta("filial", "PDF"));
  EXPECT_EQ(privado.CaminhoPDF, Pasta("matriz", "PDF"));
  // The main thread's runs attached nothing new; each private run attached once.
  EXPECT_EQ(Conta(m.dm.FDConnection1, "SELECT COUNT(*) FROM CONEXOES") - antes, kRodadas);
}

}  // namespace
}  // namespace orv
