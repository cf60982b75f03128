#pragma once

// The network folder of the settings file (section MAPEA). The program names the folder the way
// the ERP's other stations do; the platform says whether it can be reached, by the error codes of
// the networking interface those stations use, and the codes become the program's messages.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/routines/message_dialogs.h"
#include "data/settings/settings_file.h"

namespace orv {

class TdmConnection;

struct ConexaoRede {
  std::string servidor;  // the remote share or folder (SERVIDOR)
  std::string provedor;  // PROVEDOR
  std::string unidade;   // the local name, a drive letter with its colon (UNIDADE)
  std::string usuario;   // USUARIO; empty: the current credentials
  std::string senha;     // SENHA
};

class UnidadeRede {
 public:
  virtual ~UnidadeRede() = default;
  // Drops whatever is connected under the local name; the outcome does not matter.
  virtual void CancelaConexao(const std::string& unidade) = 0;
  // 0 when the share is connected, else the networking error code.
  virtual int Conecta(const ConexaoRede& conexao) = 0;
  // The last failure told in words, when the code's message says too little; empty otherwise.
  virtual std::string Detalhes() const { return {}; }
};

// A Windows share name "\\servidor\pasta\sub" (or with "/"): server, share and the path below.
struct CompartilhamentoWindows {
  std::string servidor, pasta, resto;
};
// Nothing when the name is no share name (a local folder, a server without share, "..").
std::optional<CompartilhamentoWindows> LeCompartilhamento(std::string_view nome);

inline constexpr char kPastaMontagens[] = "/mnt/orvalia/";

// What this machine offers for mounting a share.
struct AmbienteMontagem {
  bool privilegiado = false;  // may mount file systems (root)
  std::string mountCifs;      // the path of mount.cifs; empty when it is not installed
  std::string gio;            // the path of gio when a desktop session's bus is there, else empty
  unsigned uid = 0, gid = 0;
  std::string runtimeDir;                        // XDG_RUNTIME_DIR, where GVfs shows its mounts
  std::string pastaMontagens = kPastaMontagens;  // where this program mounts shares
  static AmbienteMontagem DoSistema();
};

// How a share is mounted and where it then appears.
struct PlanoMontagem {
  enum class Forma { kCifs, kGvfs, kAdministrador, kRecusada };
  Forma forma = Forma::kAdministrador;
  std::vector<std::string> comando;   // the program's path and its arguments
  std::vector<std::string> ambiente;  // NAME=value added for the program (credentials)
  std::string entrada;                // its standard input
  std::string ponto;                  // where the share's file system is mounted
  std::string pasta;                  // the folder of the share once mounted
  std::string mensagem;               // kAdministrador, kRecusada: what to do, or why not
};

// The plan for the share: mount.cifs onto the mount folder + the drive letter (or the share's
// name) when privileged, the credentials passed in its environment, never on the command line;
// a GVfs mount for a desktop user, the password on its standard input; else the message for the
// administrator naming the share, the user and the folder to mount it on. A domain holding a
// comma, "=" or a control character, or a user holding those or a further separator, would reach
// the mount as options or names of its own: refused (kRecusada), nothing to run.
PlanoMontagem PlanejaMontagem(const ConexaoRede& conexao, const CompartilhamentoWindows& share,
                              const AmbienteMontagem& ambiente);

// Whether a file system is mounted on the folder (its links followed), as the system's mount
// table says.
bool PontoDeMontagem(const std::string& pasta);

// The outcome of a mount command: its exit status (-1: not started or stopped at the limit) and
// the start of what it wrote to its error output.
struct ResultadoComando {
  int status = -1;
  std::string erros;
};
// Runs the plan's command with its environment and input, stopped after the limit. The program
// is the absolute path the plan names, never searched for in PATH: a name alone is not started.
ResultadoComando ExecutaComando(const PlanoMontagem& plano, std::chrono::milliseconds limite);

// Local folders are checked: they must be listed within the time limit. Codes: 67 for a missing
// folder, 66 for something that is no folder, 5 for refused access, 1222 for an absent network,
// 1208 for any other failure or a folder that does not answer within the time limit (a dead
// mount). A Windows share name is mounted by the plan above unless a file system is mounted on
// its mount folder already (an empty folder is no share), then checked the same way; a share this
// program may not mount gives 1203 and the administrator's message as Detalhes, a refused user
// 1206 and the reason.
class UnidadeRedeLinux final : public UnidadeRede {
 public:
  using Executor = std::function<ResultadoComando(const PlanoMontagem&)>;
  explicit UnidadeRedeLinux(std::chrono::milliseconds limite = std::chrono::seconds(5),
                            std::function<AmbienteMontagem()> ambiente = {},
                            Executor executor = {});
  void CancelaConexao(const std::string&) override {}
  int Conecta(const ConexaoRede& conexao) override;
  std::string Detalhes() const override { return detalhes_; }

 private:
  int Monta(const ConexaoRede& conexao, const CompartilhamentoWindows& share);

  std::chrono::milliseconds limite_;
  std::function<AmbienteMontagem()> ambiente_;
  Executor executor_;
  std::string detalhes_;
};

// The message of a networking error code; empty for a code outside the program's table.
std::string_view MensagemErroRede(int codigo);

// Connects the share of section MAPEA when the settings file exists and names one (SERVIDOR):
// true when connected. A failure shows the error dialog (the code's message as details, or the
// code itself when the table lacks it) and gives false; no settings file or no share gives false
// without a dialog.
bool MapeiaUnidadeRede(const SettingsFile& ini, UnidadeRede& rede, MessageDialogs& mensagens);
// The same with the connection module's settings file and message function, on this platform.
bool MapeiaUnidadeRede(TdmConnection& modulo);

}  // namespace orv
