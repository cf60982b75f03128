// The network folder of the settings file: the code-to-message table through a fake platform, and
// what the Linux platform answers for real folders.

#include "data/modules/drive_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
using ::testing::HasSubstr;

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
// administrator is told what to mount and where. The programs are the paths found installed.
TEST(DriveMappingTest, TheMountIsPlannedByWhatTheMachineAllows) {
  const CompartilhamentoWindows share{"servidor", "Orvalia", "dados"};
  const ConexaoRede conexao{"\\\\servidor\\Orvalia\\dados", "", "Z:", "EMPRESA\\loja", "segredo"};
  AmbienteMontagem root;
  root.privilegiado = true;
  root.mountCifs = "/usr/sbin/mount.cifs";
  root.uid = root.gid = 1000;
  const PlanoMontagem cifs = PlanejaMontagem(conexao, share, root);
  EXPECT_EQ(cifs.forma, PlanoMontagem::Forma::kCifs);
  EXPECT_EQ(cifs.comando, (std::vector<std::string>{
                              "/usr/sbin/mount.cifs", "//servidor/Orvalia", "/mnt/orvalia/z", "-o",
                              "uid=1000,gid=1000,file_mode=0660,dir_mode=0770,domain=EMPRESA"}));
  EXPECT_EQ(cifs.ambiente, (std::vector<std::string>{"USER=loja", "PASSWD=segredo"}));
  EXPECT_EQ(cifs.entrada, "");
  EXPECT_EQ(cifs.ponto, "/mnt/orvalia/z");
  EXPECT_EQ(cifs.pasta, "/mnt/orvalia/z/dados");
  ConexaoRede convidado = conexao;
  convidado.usuario.clear();
  convidado.unidade.clear();
  const PlanoMontagem guest = PlanejaMontagem(convidado, share, root);
  EXPECT_EQ(guest.comando.back(), "uid=1000,gid=1000,file_mode=0660,dir_mode=0770,guest");
  EXPECT_EQ(guest.comando[2], "/mnt/orvalia/orvalia");
  EXPECT_TRUE(guest.ambiente.empty());

  AmbienteMontagem desktop;
  desktop.gio = "/usr/bin/gio";
  desktop.mountCifs = "/usr/sbin/mount.cifs";  // installed, but the user may not mount
  desktop.runtimeDir = "/run/user/1000";
  const PlanoMontagem gvfs = PlanejaMontagem(conexao, share, desktop);
  EXPECT_EQ(gvfs.forma, PlanoMontagem::Forma::kGvfs);
  EXPECT_EQ(gvfs.comando, (std::vector<std::string>{"/usr/bin/gio", "mount",
                                                    "smb://EMPRESA;loja@servidor/Orvalia"}));
  EXPECT_EQ(gvfs.entrada, "segredo\n");
  EXPECT_EQ(gvfs.ponto, "/run/user/1000/gvfs");
  EXPECT_EQ(gvfs.pasta,
            "/run/user/1000/gvfs/smb-share:domain=empresa,server=servidor,share=orvalia,user=loja/"
            "dados");
  ConexaoRede semDominio = conexao;
  semDominio.usuario = "loja";
  EXPECT_EQ(PlanejaMontagem(semDominio, share, desktop).entrada, "\nsegredo\n");
  EXPECT_EQ(PlanejaMontagem(convidado, share, desktop).comando,
            (std::vector<std::string>{"/usr/bin/gio", "mount", "-a", "smb://servidor/Orvalia"}));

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

// A user or domain that would add options of its own to the mount (mount.cifs takes its options
// as one comma-separated list) is refused whoever mounts: nothing runs, the dialog says why.
TEST(DriveMappingTest, UsersThatWouldInjectMountOptionsAreRefused) {
  const struct {
    const char* usuario;
    bool aceito;
  } cases[] = {
      {"EVIL,file_mode=4777,uid=0,setuids\\joao", false},
      {"EMPRESA\\joao,uid=0", false},
      {"EMPRESA\\jo=ao", false},
      {"EMP=RESA/joao", false},
      {"EMPRESA\\joao\\outro", false},
      {"EMPRESA\\joao/outro", false},
      {"EMPRESA\\joao\r\nuid=0", false},
      {"EMPRESA\x7F\\joao", false},
      {"joao\tsilva", false},
      {"EMPRESA\\joão.silva", true},
      {"EMPRESA LTDA\\loja-1", true},
      {"loja", true},
  };
  TempDir dir;
  const CompartilhamentoWindows share{"servidor", "orvalia", ""};
  AmbienteMontagem root;
  root.privilegiado = true;
  root.mountCifs = "/usr/sbin/mount.cifs";
  root.pastaMontagens = dir.Folder();
  AmbienteMontagem desktop;
  desktop.gio = "/usr/bin/gio";
  desktop.runtimeDir = dir.Folder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usuario);
    const ConexaoRede conexao{"\\\\servidor\\orvalia", "", "Z:", c.usuario, "segredo"};
    for (const AmbienteMontagem& ambiente : {root, desktop, AmbienteMontagem{}}) {
      const PlanoMontagem plano = PlanejaMontagem(conexao, share, ambiente);
      EXPECT_EQ(plano.forma == PlanoMontagem::Forma::kRecusada, !c.aceito);
      if (!c.aceito) {
        EXPECT_TRUE(plano.comando.empty());
      }
    }
    std::vector<PlanoMontagem> executados;
    UnidadeRedeLinux rede(
        std::chrono::seconds(5), [&] { return root; },
        [&](const PlanoMontagem& plano) {
          executados.push_back(plano);
          return ResultadoComando{1, "recusado"};
        });
    const int codigo = rede.Conecta(conexao);
    if (c.aceito) {
      EXPECT_EQ(codigo, 1208);
      EXPECT_EQ(executados.size(), 1u);
      continue;
    }
    EXPECT_EQ(codigo, 1206);
    EXPECT_TRUE(executados.empty());
    EXPECT_THAT(rede.Detalhes(), HasSubstr("//servidor/orvalia não foi montado"));
  }
}

// Whether a file system is mounted on a folder is the system's answer, not whether the folder
// lists: an empty folder is no mount, a folder the system mounted is one (its links followed).
TEST(DriveMappingTest, AMountPointIsWhatTheSystemMounted) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("vazia"));
  std::filesystem::create_directory_symlink("/proc", dir.File("atalho"));
  const std::pair<std::string, bool> cases[] = {
      {"/", true},
      {"/proc", true},
      {"/proc/", true},
      {"/proc/self/..", true},
      {dir.File("atalho"), true},
      {"/proc/self", false},
      {dir.File("vazia"), false},
      {dir.File("nenhuma"), false},
      {"", false},
  };
  for (const auto& [pasta, montada] : cases) {
    SCOPED_TRACE(pasta);
    EXPECT_EQ(PontoDeMontagem(pasta), montada);
  }
}

// A share through the settings file: found mounted where the system has a file system (the mount
// folder a test can point at a real one), else mounted by the plan; an empty folder where the
// share belongs is no share, even when the mount command ends well. Failures reach the dialog in
// words, the password never.
TEST(DriveMappingTest, SharesCountOnlyWhenMountedAndFailuresAreToldInWords) {
  TempDir dir;
  const auto ini = [&dir](const std::string& secao) {
    dir.Write("vornconfig.ini", secao);
    return SettingsFile(dir.File("vornconfig.ini"));
  };
  AmbienteMontagem ambiente;
  ambiente.privilegiado = true;
  ambiente.mountCifs = "/usr/sbin/mount.cifs";
  std::vector<PlanoMontagem> planos;
  ResultadoComando resultado{0, ""};
  UnidadeRedeLinux rede(
      std::chrono::seconds(5), [&] { return ambiente; },
      [&](const PlanoMontagem& plano) {
        planos.push_back(plano);
        return resultado;
      });
  RecordingMessages mensagens;

  // A file system there already: nothing to mount.
  ambiente.pastaMontagens = "/";
  EXPECT_TRUE(
      MapeiaUnidadeRede(ini("[MAPEA]\r\nSERVIDOR=\\\\servidor\\proc\r\n"), rede, mensagens));
  EXPECT_TRUE(planos.empty());
  EXPECT_TRUE(mensagens.shown.empty());

  // The empty folder a former mount left: the command runs, but nothing is mounted after it.
  ambiente.pastaMontagens = dir.File("montagens");
  std::filesystem::create_directories(dir.File("montagens/z"));
  const SettingsFile mapea = ini(kMapeamento);
  EXPECT_FALSE(MapeiaUnidadeRede(mapea, rede, mensagens));
  ASSERT_EQ(planos.size(), 1u);
  EXPECT_EQ(planos[0].ponto, dir.File("montagens/z"));

  resultado = {32, "mount error(13): Permission denied (senha segredo)"};
  EXPECT_FALSE(MapeiaUnidadeRede(mapea, rede, mensagens));
  // Nobody here may mount: the administrator is told, the empty folder is no share.
  ambiente.privilegiado = false;
  EXPECT_FALSE(MapeiaUnidadeRede(mapea, rede, mensagens));
  EXPECT_EQ(planos.size(), 2u);
  // GVfs: its file system is not there, the mount fails.
  ambiente.gio = "/usr/bin/gio";
  ambiente.runtimeDir = dir.Folder();
  resultado = {2, "gio: smb://loja@servidor/orvalia: Falha ao montar (senha segredo recusada)"};
  EXPECT_FALSE(MapeiaUnidadeRede(mapea, rede, mensagens));

  ASSERT_EQ(mensagens.shown.size(), 4u);
  EXPECT_EQ(mensagens.shown[0].details,
            "mount.cifs terminou sem erro, mas nenhum sistema de arquivos foi montado em " +
                dir.File("montagens/z") + ": //servidor/orvalia não está disponível.");
  EXPECT_EQ(mensagens.shown[1].details,
            "Não foi possível montar //servidor/orvalia em " + dir.File("montagens/z") +
                " (mount.cifs: mount error(13): Permission denied (senha ***)).");
  EXPECT_THAT(mensagens.shown[2].details,
              HasSubstr("o administrador deve montá-lo em " + dir.File("montagens/z")));
  EXPECT_EQ(mensagens.shown[3].details,
            "Não foi possível montar //servidor/orvalia em " +
                dir.File("gvfs/smb-share:server=servidor,share=orvalia,user=loja") +
                " (gio: gio: smb://loja@servidor/orvalia: Falha ao montar (senha *** recusada)).");
  for (const auto& shown : mensagens.shown) {
    EXPECT_EQ(shown.text, "não foi possível enviar a solicitação!");
    EXPECT_EQ(shown.details.find("segredo"), std::string::npos);
  }
}

// The mount command gets its environment and input, and is stopped at the limit. It is started by
// its path: a name alone is not looked up in PATH.
TEST(DriveMappingTest, MountCommandsRunWithTheirEnvironmentAndInputWithinALimit) {
  PlanoMontagem plano;
  plano.comando = {"/bin/sh", "-c",
                   "read dominio; read senha; echo \"$USER/$dominio/$senha\" >&2; exit 3"};
  plano.ambiente = {"USER=loja"};
  plano.entrada = "\nsegredo\n";
  const ResultadoComando r = ExecutaComando(plano, std::chrono::seconds(20));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.erros, "loja//segredo");

  plano.comando = {"/bin/sleep", "30"};
  const ResultadoComando parado = ExecutaComando(plano, std::chrono::milliseconds(300));
  EXPECT_EQ(parado.status, -1);
  EXPECT_NE(parado.erros.find("interrompido"), std::string::npos);

  plano.comando = {"/nao/existe/mount.cifs"};
  EXPECT_EQ(ExecutaComando(plano, std::chrono::seconds(5)).status, -1);

  // A program of the same name first in PATH is not run.
  TempDir dir;
  const std::string marca = dir.File("executado");
  dir.Write("mount.cifs", "#!/bin/sh\necho x > '" + marca + "'\n");
  std::filesystem::permissions(dir.File("mount.cifs"), std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.Path().string() + ":" + path).c_str(), 1);
  plano.comando = {"mount.cifs"};
  const ResultadoComando porNome = ExecutaComando(plano, std::chrono::seconds(20));
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(porNome.status, -1);
  EXPECT_FALSE(std::filesystem::exists(marca));
}

}  // namespace
}  // namespace orv
