#pragma once

// The network folder of the settings file (section MAPEA). The program names the folder the way
// the ERP's other stations do; the platform says whether it can be reached, by the error codes of
// the networking interface those stations use, and the codes become the program's messages.

#include <chrono>
#include <string>
#include <string_view>

#include "data/message_dialogs.h"
#include "data/settings_file.h"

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
};

// Shares are mounted by the system here (fstab, automounter), so there is nothing to connect:
// the share must be a folder of this machine that can be listed. Codes: 67 for a missing folder or
// a Windows share name ("\\servidor\pasta"), 66 for something that is no folder, 5 for refused
// access, 1222 for an absent network, 1208 for any other failure or a folder that does not answer
// within the time limit (a dead mount); the local name and the credentials have no meaning.
class UnidadeRedeLinux final : public UnidadeRede {
 public:
  explicit UnidadeRedeLinux(std::chrono::milliseconds limite = std::chrono::seconds(5))
      : limite_(limite) {}
  void CancelaConexao(const std::string&) override {}
  int Conecta(const ConexaoRede& conexao) override;

 private:
  std::chrono::milliseconds limite_;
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
