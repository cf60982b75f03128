// The network folder of the settings file: the code-to-message table through a fake platform, and
// what the Linux platform answers for real folders.

#include "data/modules/drive_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using test::RecordingMessages;
using test::TempDir;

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
    FakeRede rede;
    rede.codigo = c.codigo;
    RecordingMessages mensagens;
    EXPECT_EQ(MapeiaUnidadeRede(ini, rede, mensagens), c.resultado);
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
    ASSERT_EQ(mensagens.shown.size(), 1u);
    EXPECT_EQ(mensagens.shown[0].kind, eMSG::ERR_OTHER);
    EXPECT_EQ(mensagens.shown[0].text, "não foi possível enviar a solicitação!");
    EXPECT_EQ(mensagens.shown[0].title, "OPS, ALGO DEU ERRADO!");
    EXPECT_EQ(mensagens.shown[0].details, c.detalhes);
  }

  // A platform failure is shown the same way.
  FakeRede rede;
  rede.falha = true;
  RecordingMessages mensagens;
  EXPECT_FALSE(MapeiaUnidadeRede(ini, rede, mensagens));
  ASSERT_EQ(mensagens.shown.size(), 1u);
  EXPECT_EQ(mensagens.shown[0].details, "provedor ausente");
}

TEST(DriveMappingTest, NoSettingsFileOrNoShareMeansNoCallAndNoDialog) {
  TempDir dir;
  const std::string semServidor = "[MAPEA]\r\nSERVIDOR=\r\nUNIDADE=Z:\r\n";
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
  const Case cases[] = {
      {dir.File("compartilhada"), 0},
      {dir.File("compartilhada/"), 0},
      {dir.File("nenhuma"), 67},
      {"\\\\servidor\\orvalia", 1203},  // a share this machine cannot mount
      {"\\\\servidor", 67},
      {"", 67},
      {dir.File("arquivo"), 66},
      {dir.File(std::string(5000, 'a')), 1206},
  };
  UnidadeRedeLinux rede(std::chrono::seconds(5), [] { return AmbienteMontagem{}; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.servidor.substr(0, 80));
    EXPECT_EQ(rede.Conecta({c.servidor, "", "Z:", "", ""}), c.codigo);
  }
  if (::geteuid() != 0) {  // root reads every folder
    std::filesystem::create_directories(dir.File("fechada"));
    std::filesystem::permissions(dir.File("fechada"), std::filesystem::perms::none);
    EXPECT_EQ(rede.Conecta({dir.File("fechada"), "", "", "", ""}), 5);
    std::filesystem::permissions(dir.File("fechada"), std::filesystem::perms::owner_all);
  }

  // Through the settings file: a reachable folder connects without a dialog.
  dir.Write("vornconfig.ini", "[MAPEA]\r\nSERVIDOR=" + dir.File("compartilhada") + "\r\n");
  RecordingMessages mensagens;
  EXPECT_TRUE(MapeiaUnidadeRede(SettingsFile(dir.File("vornconfig.ini")), rede, mensagens));
  EXPECT_TRUE(mensagens.shown.empty());
}

TEST(DriveMappingTest, WindowsShareNamesAreSplitOrRefused) {
  const struct {
    const char* nome;
    const char* partes;  // "server|share|below"; nullptr: no share name
  } cases[] = {
      {"\\\\servidor\\orvalia", "servidor|orvalia|"},
      {"//servidor/orvalia/dados/xml", "servidor|orvalia|dados/xml"},
      {"\\\\192.168.0.10\\Orvalia$\\", "192.168.0.10|Orvalia$|"},
      {"\\\\servidor", nullptr},
      {"\\\\servidor\\..", nullptr},
      {"\\\\\\orvalia", nullptr},
      {"\\\\servidor\\orvalia\\..\\etc", nullptr},
      {"/home/orvalia", nullptr},
      {"\\\\servidor\\a,b", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nome);
    const std::optional<CompartilhamentoWindows> share = LeCompartilhamento(c.nome);
    ASSERT_EQ(share.has_value(), c.partes != nullptr);
    if (share) {
      EXPECT_EQ(share->servidor + "|" + share->pasta + "|" + share->resto, c.partes);
    }
  }
}

// Who may mount decides how: mount.cifs when privileged (the credentials in its environment,
// never among its arguments), GVfs for a desktop user (the password on its input), else the
// administrator is told what to mount and where.
TEST(DriveMappingTest, TheMountIsPlannedByWhatTheMachineAllows) {
  const CompartilhamentoWindows share{"servidor", "Orvalia", "dados"};
  const ConexaoRede conexao{"\\\\servidor\\Orvalia\\dados", "", "Z:", "EMPRESA\\loja", "segredo"};
  AmbienteMontagem root;
  root.privilegiado = root.mountCifs = true;
  root.uid = root.gid = 1000;
  const PlanoMontagem cifs = PlanejaMontagem(conexao, share, root);
  EXPECT_EQ(cifs.forma, PlanoMontagem::Forma::kCifs);
  EXPECT_EQ(cifs.comando, (std::vector<std::string>{
                              "mount.cifs", "//servidor/Orvalia", "/mnt/orvalia/z", "-o",
                              "uid=1000,gid=1000,file_mode=0660,dir_mode=0770,domain=EMPRESA"}));
  EXPECT_EQ(cifs.ambiente, (std::vector<std::string>{"USER=loja", "PASSWD=segredo"}));
  EXPECT_EQ(cifs.entrada, "");
  EXPECT_EQ(cifs.pasta, "/mnt/orvalia/z/dados");
  ConexaoRede convidado = conexao;
  convidado.usuario.clear();
  convidado.unidade.clear();
  const PlanoMontagem guest = PlanejaMontagem(convidado, share, root);
  EXPECT_EQ(guest.comando.back(), "uid=1000,gid=1000,file_mode=0660,dir_mode=0770,guest");
  EXPECT_EQ(guest.comando[2], "/mnt/orvalia/orvalia");
  EXPECT_TRUE(guest.ambiente.empty());

  AmbienteMontagem desktop;
  desktop.gvfs = true;
  desktop.mountCifs = true;  // installed, but the user may not mount
  desktop.runtimeDir = "/run/user/1000";
  const PlanoMontagem gvfs = PlanejaMontagem(conexao, share, desktop);
  EXPECT_EQ(gvfs.forma, PlanoMontagem::Forma::kGvfs);
  EXPECT_EQ(gvfs.comando,
            (std::vector<std::string>{"gio", "mount", "smb://EMPRESA;loja@servidor/Orvalia"}));
  EXPECT_EQ(gvfs.entrada, "segredo\n");
  EXPECT_EQ(gvfs.pasta,
            "/run/user/1000/gvfs/smb-share:domain=empresa,server=servidor,share=orvalia,user=loja/"
            "dados");
  ConexaoRede semDominio = conexao;
  semDominio.usuario = "loja";
  EXPECT_EQ(PlanejaMontagem(semDominio, share, desktop).entrada, "\nsegredo\n");
  EXPECT_EQ(PlanejaMontagem(convidado, share, desktop).comando,
            (std::vector<std::string>{"gio", "mount", "-a", "smb://servidor/Orvalia"}));

  for (const AmbienteMontagem& ambiente : {AmbienteMontagem{}, [] {
                                             AmbienteMontagem semCifs;
                                             semCifs.privilegiado = true;
                                             return semCifs;
                                           }()}) {
    const PlanoMontagem plano = PlanejaMontagem(conexao, share, ambiente);
    EXPECT_EQ(plano.forma, PlanoMontagem::Forma::kAdministrador);
    EXPECT_TRUE(plano.comando.empty());
    EXPECT_EQ(plano.mensagem,
              "Este programa não pode montar o compartilhamento //servidor/Orvalia (usuário "
              "EMPRESA\\loja): o administrador deve montá-lo em /mnt/orvalia/z (por exemplo no "
              "/etc/fstab, tipo cifs, com as credenciais num arquivo legível só pelo root), ou "
              "instalar o cifs-utils e executar o programa com permissão de montagem.");
  }
}

// A share name through the settings file: mounted once by the plan (a command of the test that
// makes the folder), then found mounted; a failed mount and a share nobody may mount reach the
// dialog in words, the password never.
TEST(DriveMappingTest, SharesAreMountedThenCheckedAndFailuresToldInWords) {
  TempDir dir;
  dir.Write("vornconfig.ini", kMapeamento);
  const SettingsFile ini(dir.File("vornconfig.ini"));
  AmbienteMontagem desktop;
  desktop.gvfs = true;
  desktop.runtimeDir = dir.Folder();
  const std::string pasta = dir.File("gvfs/smb-share:server=servidor,share=orvalia,user=loja");
  std::vector<PlanoMontagem> planos;
  ResultadoComando resultado{0, ""};
  UnidadeRedeLinux rede(
      std::chrono::seconds(5), [&] { return desktop; },
      [&](const PlanoMontagem& plano) {
        planos.push_back(plano);
        if (resultado.status == 0) std::filesystem::create_directories(plano.pasta);
        return resultado;
      });
  RecordingMessages mensagens;
  EXPECT_TRUE(MapeiaUnidadeRede(ini, rede, mensagens));
  EXPECT_TRUE(MapeiaUnidadeRede(ini, rede, mensagens));
  ASSERT_EQ(planos.size(), 1u);
  EXPECT_EQ(planos[0].pasta, pasta);
  EXPECT_TRUE(mensagens.shown.empty());

  std::filesystem::remove(pasta);
  resultado = {2, "gio: smb://loja@servidor/orvalia: Falha ao montar (senha segredo recusada)"};
  EXPECT_FALSE(MapeiaUnidadeRede(ini, rede, mensagens));
  desktop = AmbienteMontagem{};
  EXPECT_FALSE(MapeiaUnidadeRede(ini, rede, mensagens));
  ASSERT_EQ(mensagens.shown.size(), 2u);
  EXPECT_EQ(mensagens.shown[0].details,
            "Não foi possível montar //servidor/orvalia em " + pasta +
                " (gio: gio: smb://loja@servidor/orvalia: Falha ao montar (senha *** recusada)).");
  EXPECT_NE(mensagens.shown[1].details.find("o administrador deve montá-lo em /mnt/orvalia/z"),
            std::string::npos)
      << mensagens.shown[1].details;
  for (const auto& shown : mensagens.shown) {
    EXPECT_EQ(shown.text, "não foi possível enviar a solicitação!");
    EXPECT_EQ(shown.details.find("segredo"), std::string::npos);
  }
}

// The mount command gets its environment and input, and is stopped at the limit.
TEST(DriveMappingTest, MountCommandsRunWithTheirEnvironmentAndInputWithinALimit) {
  PlanoMontagem plano;
  plano.comando = {"sh", "-c",
                   "read dominio; read senha; echo \"$USER/$dominio/$senha\" >&2; exit 3"};
  plano.ambiente = {"USER=loja"};
  plano.entrada = "\nsegredo\n";
  const ResultadoComando r = ExecutaComando(plano, std::chrono::seconds(20));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.erros, "loja//segredo");

  plano.comando = {"sleep", "30"};
  const ResultadoComando parado = ExecutaComando(plano, std::chrono::milliseconds(300));
  EXPECT_EQ(parado.status, -1);
  EXPECT_NE(parado.erros.find("interrompido"), std::string::npos);

  plano.comando = {"/nao/existe/mount.cifs"};
  EXPECT_EQ(ExecutaComando(plano, std::chrono::seconds(5)).status, -1);
}

}  // namespace
}  // namespace orv
