// The demonstration as tools/run.sh runs it (tools/demo.sh), on the test build's program copied
// into a folder of its own: the installation made beside it, the local simulator started, the
// program carrying out the four requests of the demonstration database without a window (its
// status lines on standard output, none blank, and a word when it ends); then the invoices' rows,
// the PDF files (read back by pdftotext) and the authorised XML files (signatures verified by
// xmlsec1 against the demonstration CA).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSimulador[] = "Simulador local da SEFAZ (não é a SEFAZ real): https://127.0.0.1:";

// The program with the files the build puts beside it, in a folder of the test's own.
std::string CopiaPrograma(const test::TempDir& dir) {
  const fs::path origem = fs::path(ORV_PROGRAM).parent_path();
  const std::string programa = dir.File("vorncomunicador");
  fs::copy_file(ORV_PROGRAM, programa);
  for (const char* pasta : {"relatorios", "Schemas"})
    fs::copy(origem / pasta, dir.File(pasta), fs::copy_options::recursive);
  return programa;
}

// tools/demo.sh on the program, with the program's arguments, outside any desktop session.
std::vector<std::string> Demo(const std::string& programa,
                              const std::vector<std::string>& argumentos = {}) {
  // The sanitizer build's leak report would fail the demonstration tool and the program.
  std::vector<std::string> argv = {"env",
                                   "-u",
                                   "XDG_RUNTIME_DIR",
                                   "TMPDIR=" + fs::path(programa).parent_path().string(),
                                   "ASAN_OPTIONS=detect_leaks=0",
                                   test::kProgramTick,
                                   "bash",
                                   ORV_SOURCE_DIR "/tools/demo.sh",
                                   ORV_MAKE_DEMO_DB,
                                   programa};
  argv.insert(argv.end(), argumentos.begin(), argumentos.end());
  return argv;
}

// Files under the folder whose names end with the suffix.
std::vector<std::string> Arquivos(const std::string& pasta, const std::string& sufixo) {
  std::vector<std::string> achados;
  for (const auto& entrada : fs::recursive_directory_iterator(pasta)) {
    const std::string nome = entrada.path().string();
    if (entrada.is_regular_file() && nome.size() >= sufixo.size() &&
        nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0)
      achados.push_back(nome);
  }
  return achados;
}

std::string SemEspacos(std::string texto) {
  std::erase_if(texto, [](unsigned char c) { return std::isspace(c) != 0; });
  return texto;
}

class Banco {
 public:
  explicit Banco(const std::string& arquivo) : connection_(Params(arquivo)) {}
  std::string Texto(const std::string& sql) {
    db::Query q(connection_);
    q.SetSql(sql);
    q.Open();
    return q.Eof() ? "<nada>" : q.Fields(0).AsString();
  }

 private:
  static db::ConnectionParams Params(const std::string& arquivo) {
    db::ConnectionParams params;
    params.database = arquivo;
    params.userName = "SYSDBA";
    return params;
  }
  db::Connection connection_;
};

TEST(DemoTest, RunsTheFourRequestsAgainstTheLocalSimulatorAndKeepsItsStateForTheNextRun) {
  test::TempDir dir;
  const std::string programa = CopiaPrograma(dir);

  test::ChildProcess demo(Demo(programa), test::ChildProcess::Output::kCaptureErrors);
  const std::regex comHora(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d (.*))");
  std::string saida;
  std::vector<std::string> memo;
  // Up to the simulator's answer to the consultation that follows the cancellation, the last
  // exchange of the last request.
  bool cancelando = false;
  for (bool fim = false; !fim;) {
    std::string linha;
    try {
      linha = demo.ReadLine(test::kCeiling);
    } catch (const std::exception& e) {
      FAIL() << e.what() << "\n" << saida;
    }
    saida += linha + "\n";
    fim = cancelando && linha == "Simulador: consulta PR -> 101";
    std::smatch m;
    if (!std::regex_match(linha, m, comHora)) continue;
    memo.push_back(m[1]);
    ASSERT_NE(memo.back(), "erro") << saida;
    EXPECT_NE(memo.back().find_first_not_of(" \t"), std::string::npos) << saida;
    if (memo.back() == "Cancelando Documento: 1") cancelando = true;
  }
  // The cancelled document's DANFE is made once its request is gone, at the pass's end: the stop
  // then cuts no request short.
  const bool danfeCancelada = test::WaitUntil([&] {
    for (const std::string& pdf : Arquivos(dir.File("NFe/PDF"), ".pdf"))
      if (test::ProgramOutput({"pdftotext", pdf, "-"}).find("CANCELADA") != std::string::npos)
        return true;
    return false;
  });
  EXPECT_TRUE(danfeCancelada) << saida;
  demo.Signal(SIGTERM);
  EXPECT_EQ(demo.Wait(test::kCeiling), 0);
  saida += demo.ReadAll(test::kCeiling);
  EXPECT_THAT(saida, HasSubstr("\nComunicador Orvalia encerrado.\n"));
  EXPECT_THAT(saida, Not(HasSubstr("XDG_RUNTIME_DIR"))) << saida;

  EXPECT_THAT(saida, HasSubstr(kSimulador));
  for (const char* pedido :
       {"Enviando Documento: 1", "Enviando Documento: 2", "Consultando Documento: 1"})
    EXPECT_THAT(memo, Contains(pedido)) << saida;
  for (const std::string& linha : memo) EXPECT_THAT(linha, Not(HasSubstr("Erro"))) << saida;

  const std::string arquivoBanco = dir.File("dados/DEMO.FDB");
  std::string chaves[2];
  {
    Banco banco(arquivoBanco);
    EXPECT_EQ(banco.Texto("SELECT COUNT(*) FROM NFE_INSTRUCAO"), "0");
    EXPECT_EQ(banco.Texto("SELECT TRIM(STATUS) FROM NF WHERE CODIGO = 1"), "101");  // cancelled
    EXPECT_EQ(banco.Texto("SELECT TRIM(STATUS) FROM NF WHERE CODIGO = 2"), "100");  // authorised
    for (int id : {1, 2})
      chaves[id - 1] = banco.Texto("SELECT CHAVENFE FROM NF WHERE CODIGO = " + std::to_string(id));
  }

  // One PDF per document, each naming its access key.
  const std::vector<std::string> pdfs = Arquivos(dir.File("NFe/PDF"), ".pdf");
  std::string textos;
  for (const std::string& pdf : pdfs) {
    const std::string texto = test::ProgramOutput({"pdftotext", pdf, "-"});
    EXPECT_THAT(texto, Not(::testing::IsEmpty())) << pdf;
    textos += SemEspacos(texto);
  }
  for (const std::string& chave : chaves) {
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_THAT(textos, HasSubstr(chave));
  }

  // The authorised documents and the cancellation event, signed by the company's certificate of
  // the demonstration CA, verified as the README says.
  const std::vector<std::string> xmls = Arquivos(dir.File("NFe/Emitidos"), "-nfe.xml");
  ASSERT_EQ(xmls.size(), 2u);
  for (const std::string& xml : xmls)
    EXPECT_THAT(test::ReadFile(xml), HasSubstr("<protNFe")) << xml;
  const std::vector<std::string> eventos = Arquivos(dir.File("NFe/Eventos"), "-procEventoNFe.xml");
  ASSERT_FALSE(eventos.empty());
  const struct {
    const std::vector<std::string>& arquivos;
    const char* assinado;
  } assinados[] = {{xmls, "http://www.portalfiscal.inf.br/nfe:infNFe"},
                   {eventos, "http://www.portalfiscal.inf.br/nfe:infEvento"}};
  for (const auto& grupo : assinados) {
    for (const std::string& xml : grupo.arquivos) {
      const test::ProgramResult verificacao = test::RunProgram(
          {"xmlsec1", "--verify", "--trusted-pem", dir.File("demonstracao/certificados/ca.crt"),
           "--id-attr:Id", grupo.assinado, xml});
      EXPECT_EQ(verificacao.exitCode, 0) << xml << "\n" << verificacao.output;
    }
  }

  // Secrets for the owner only.
  const auto privado = [](const std::string& caminho) {
    return (fs::status(caminho).permissions() & (fs::perms::group_all | fs::perms::others_all)) ==
           fs::perms::none;
  };
  for (const char* caminho :
       {"vornconfig.ini", "dados", "dados/DEMO.FDB", "demonstracao", "demonstracao/certificados",
        "demonstracao/certificados/empresa.pfx", "demonstracao/certificados/senha.txt",
        "demonstracao/certificados/servidor.key"})
    EXPECT_TRUE(privado(dir.File(caminho))) << caminho;
  // The CA's key is gone once it has signed.
  EXPECT_FALSE(fs::exists(dir.File("demonstracao/certificados/ca.key")));

  // Again: the installation is kept, the service table follows the simulator's new port.
  const std::string configuracao = test::ReadFile(dir.File("vornconfig.ini"));
  const test::ProgramResult outra =
      test::RunProgram(Demo(programa, {"--version"}), test::ChildProcess::Output::kCapture);
  EXPECT_EQ(outra.exitCode, 0) << outra.output;
  const std::size_t inicio = outra.output.find(kSimulador);
  ASSERT_NE(inicio, std::string::npos) << outra.output;
  const std::string porta =
      outra.output.substr(inicio + std::strlen(kSimulador),
                          outra.output.find('\n', inicio) - inicio - std::strlen(kSimulador));
  EXPECT_THAT(test::ReadFile(dir.File("OrvNFeServicos.ini")),
              HasSubstr("https://127.0.0.1:" + porta + "/PR/NFeAutorizacao4"));
  EXPECT_EQ(test::ReadFile(dir.File("vornconfig.ini")), configuracao);
  Banco banco(arquivoBanco);
  EXPECT_EQ(banco.Texto("SELECT TRIM(STATUS) FROM NF WHERE CODIGO = 1"), "101");
}

TEST(DemoTest, SettingsNotMadeByTheDemonstrationAreLeftAloneAndNoSimulatorStarts) {
  test::TempDir dir;
  const std::string programa = CopiaPrograma(dir);
  const std::string configuracao = "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=/nao/existe.fdb\r\n";
  dir.Write("vornconfig.ini", configuracao);

  const test::ProgramResult r =
      test::RunProgram(Demo(programa, {"--version"}), test::ChildProcess::Output::kCapture);

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.output, HasSubstr("Comunicador Orvalia"));
  EXPECT_THAT(r.output, Not(HasSubstr("Simulador")));
  EXPECT_EQ(test::ReadFile(dir.File("vornconfig.ini")), configuracao);
  EXPECT_FALSE(fs::exists(dir.File("OrvNFeServicos.ini")));
  EXPECT_FALSE(fs::exists(dir.File("demonstracao")));
  EXPECT_FALSE(fs::exists(dir.File("dados")));
}

}  // namespace
}  // namespace orv
