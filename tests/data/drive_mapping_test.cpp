// The network folder of the settings file: the code-to-message table through a fake platform, and
// what the Linux platform answers for real folders.

#include "data/drive_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/data/module_fixture.h"

namespace orv {
namespace {

using test::RecordingMessages;
using test::TempDir;

// Stands in for the platform: it keeps what it was asked to do and answers with a preset code, or
// throws when falha is set. Conecta records the request before throwing, so a failed attempt is
// still listed.
class FakeRede final : public UnidadeRede {
 public:
  void CancelaConexao(const std::string& unidade) override { cancelou.push_back(unidade); }
  int Conecta(const ConexaoRede& c) override {
    conectou.push_back(c);
    if (falha) throw std::runtime_error("provedor ausente");
    return codigo;
  }
  int codigo = 0;
  bool falha = false;
  std::vector<std::string> cancelou;
  std::vector<ConexaoRede> conectou;
};

// The doubled backslashes are C++ escapes: the file holds \\servidor\orvalia, and the test expects
// that value back unchanged.
constexpr char kMapeamento[] =
    "[MAPEA]\r\nSERVIDOR=\\\\servidor\\orvalia\r\nPROVEDOR=Rede\r\nUNIDADE=Z:\r\n"
    "USUARIO=loja\r\nSENHA=segredo\r\n";

TEST(DriveMappingTest, CodesBecomeTheirMessagesAndUnknownCodesAreFailures) {
  TempDir dir;
  const SettingsFile ini(dir.Write("vornconfig.ini", kMapeamento));
  struct Case {
    int codigo;
    bool resultado;
    const char* detalhes;  // nullptr: no dialog
  };
  // Only code 0 is a success. Codes 53 and -1 have no text of their own and fall back to a general
  // message that includes the number.
  const Case cases[] = {
      {0, true, nullptr},
      {5, false, "Acesso negado."},
      {66, false, "O tipo de dispositivo e o tipo de recurso não são compatíveis."},
      {67, false, "Nome do servidor não é válido ou não pode ser localizado."},
      {85, false, "A letra do drive especificada já está conectada."},
      {86, false, "Senha especificada inválida."},
      {1200, false, "Letra inválida."},
      {1202, false, "Uma entrada para o dispositivo especificado já está no perfil do usuário."},
      {1203, false,
       "A operação não foi concluída porque a rede não foi inicializada ou caminho é inválido."},
      {1205, false, "Conexão permanente não disponível."},
      {1206, false, "Formato incorreto de parâmetros."},
      {1208, false, "Erro de rede."},
      {1222, false, "A rede não está presente."},
      {53, false, "Falha ao conectar a unidade de rede (código 53)."},
      {-1, false, "Falha ao conectar a unidade de rede (código -1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codigo);
    // Fake and recorder are new for each code, so the sizes checked below count a single call.
    FakeRede rede;
    rede.codigo = c.codigo;
    RecordingMessages mensagens;
    EXPECT_EQ(MapeiaUnidadeRede(ini, rede, mensagens), c.resultado);
    // The drive letter is released once whatever the connection answers, success included.
    EXPECT_EQ(rede.cancelou, std::vector<std::string>{"Z:"});
    ASSERT_EQ(rede.conectou.size(), 1u);
    EXPECT_EQ(rede.conectou[0].servidor, "\\\\servidor\\orvalia");
    EXPECT_EQ(rede.conectou[0].provedor, "Rede");
    EXPECT_EQ(rede.conectou[0].usuario, "loja");
    EXPECT_EQ(rede.conectou[0].senha, "segredo");
    if (c.detalhes == nullptr) {
      EXPECT_TRUE(mensagens.shown.empty());
      continue;
    }
    // Must stop the test on a mismatch, since the next lines index the first message.
    ASSERT_EQ(mensagens.shown.size(), 1u);
    // Kind, text and title are the same for each error; only the details depend on the code.
    EXPECT_EQ(mensagens.shown[0].kind, eMSG::ERR_OTHER);
    EXPECT_EQ(mensagens.shown[0].text, "não foi possível enviar a solicitação!");
    EXPECT_EQ(mensagens.shown[0].title, "OPS, ALGO DEU ERRADO!");
    EXPECT_EQ(mensagens.shown[0].details, c.detalhes);
  }

  // A platform failure is shown the same way.
  FakeRede rede;
  // Now Conecta throws instead of returning a code. The exception must not leave
  // MapeiaUnidadeRede: it returns false and the exception's text becomes the details.
  rede.falha = true;
  RecordingMessages mensagens;
  EXPECT_FALSE(MapeiaUnidadeRede(ini, rede, mensagens));
  ASSERT_EQ(mensagens.shown.size(), 1u);
  EXPECT_EQ(mensagens.shown[0].details, "provedor ausente");
}

TEST(DriveMappingTest, NoSettingsFileOrNoShareMeansNoCallAndNoDialog) {
  TempDir dir;
  const std::string semServidor = "[MAPEA]\r\nSERVIDOR=\r\nUNIDADE=Z:\r\n";
  // A null content means the file is not written, so SettingsFile gets a path where nothing
  // exists.
  const std::pair<const char*, const std::string*> cases[] = {{"no file", nullptr},
                                                              {"empty share", &semServidor}};
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(std::string(name) + ".ini");
    if (content != nullptr) dir.Write(std::string(name) + ".ini", *content);
    const SettingsFile ini(path);
    FakeRede rede;
    RecordingMessages mensagens;
    EXPECT_FALSE(MapeiaUnidadeRede(ini, rede, mensagens));
    // The second case does name a drive, so this shows that an empty share ends the work before
    // the letter is released.
    EXPECT_TRUE(rede.conectou.empty());
    EXPECT_TRUE(rede.cancelou.empty());
    EXPECT_TRUE(mensagens.shown.empty());
  }
}

TEST(DriveMappingTest, LinuxPlatformChecksTheFolderCanBeListed) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("compartilhada"));
  dir.Write("arquivo", "x");
  struct Case {
    std::string servidor;
    int codigo;
  };
  // A missing folder, a Windows share path and an empty name all count as not found, 67. A plain
  // file exists but can't be listed as a folder, which gives 66. The name of 5000 letters is
  // longer than Linux accepts and gives 1206.
  const Case cases[] = {
      {dir.File("compartilhada"), 0},
      {dir.File("compartilhada/"), 0},
      {dir.File("nenhuma"), 67},
      {"\\\\servidor\\orvalia", 67},
      {"", 67},
      {dir.File("arquivo"), 66},
      {dir.File(std::string(5000, 'a')), 1206},
  };
  UnidadeRedeLinux rede;
  for (const Case& c : cases) {
    // Cut to 80 characters so that the very long name doesn't flood the output.
    SCOPED_TRACE(c.servidor.substr(0, 80));
    EXPECT_EQ(rede.Conecta({c.servidor, "", "Z:", "", ""}), c.codigo);
  }
  if (::geteuid() != 0) {  // root reads every folder
    std::filesystem::create_directories(dir.File("fechada"));
    // With no permission bits the folder exists but an ordinary user can't list it, which must
    // give 5 and not the 67 of a missing one.
    std::filesystem::permissions(dir.File("fechada"), std::filesystem::perms::none);
    EXPECT_EQ(rede.Conecta({dir.File("fechada"), "", "", "", ""}), 5);
    // Gives access back, because deleting the temporary tree has to open the folder again.
    std::filesystem::permissions(dir.File("fechada"), std::filesystem::perms::owner_all);
  }

  // Through the settings file: a reachable folder connects without a dialog.
  dir.Write("vornconfig.ini", "[MAPEA]\r\nSERVIDOR=" + dir.File("compartilhada") + "\r\n");
  RecordingMessages mensagens;
  // The section holds only the share: a missing provider, drive, user and password don't prevent
  // the connection here.
  EXPECT_TRUE(MapeiaUnidadeRede(SettingsFile(dir.File("vornconfig.ini")), rede, mensagens));
  EXPECT_TRUE(mensagens.shown.empty());
}

}  // namespace
}  // namespace orv
