#pragma once

// The company entry window without its window: one company section of the settings file
// ("BANCO_DADOS", or "BANCO_DADOS" followed by 1 .. 999), new or changed, with the server database
// of a checkout installation.

#include <string>
#include <string_view>

namespace orv {

// The entry the window works on: Empresa "S" changes the section numbered Numero (0:
// "BANCO_DADOS"); anything else adds a new entry in the first free section.
struct TBanco {
  int Numero = 0;
  std::string Empresa;
};

// The first free company section (IP empty), in the order "BANCO_DADOS", "BANCO_DADOS1" ..
// "BANCO_DADOS999"; -1 when all are taken.
class SettingsFile;
int PrimeiraSecaoEmpresaLivre(const SettingsFile& ini);

class TfrmBancoEmpresas {
 public:
  // Controls a refused save puts the focus on.
  enum class Campo {
    Nenhum,
    edIPServidorChk,
    edCaminhoServidorChk,
    edUserServidorChk,
    edPWServidorChk
  };

  // What "Gravar" did.
  struct Gravacao {
    bool fecha = false;    // the window closes
    std::string mensagem;  // for a plain message box; empty: none
    Campo foco = Campo::Nenhum;
  };

  // The folder of the executable, ending with "/".
  explicit TfrmBancoEmpresas(std::string programFolder);

  // Unticks the checkout box; for a changed entry fills the fields from its section and ticks the
  // box when SERVIDOR_IP is set. The server fields are enabled exactly while the box is ticked.
  void FormShow();
  // The checkout box changed: ticked, the local address is the loopback one and fixed; unticked,
  // it is emptied and may be typed.
  void cbSistemaChkClick();
  void BitBtn1Click(std::string file) { edPath = std::move(file); }
  void BitBtn2Click(std::string file) { edCaminhoServidorChk = std::move(file); }
  // "Gravar": with the box ticked the four server fields are required; then the entry's section
  // (its own when changed, else the first free one) gets the fields. Without a settings file the
  // window closes unsaved; with every section taken nothing is written and the user is told.
  Gravacao imGravarClick();

  TBanco BancoDados;

  std::string edNome, edIPServer, edPath, edUserBD, edPasswordBD;
  bool cbSistemaChk = false;
  std::string edIPServidorChk, edCaminhoServidorChk, edUserServidorChk, edPWServidorChk;
  // Label1's caption and whether edIPServer may be typed in.
  std::string Label1 = "IP do Servidor:";
  bool edIPServerEnabled = true;
  // The server labels, fields and "Procurar..." button.
  bool ServidorEnabled = false;

 private:
  void MostraCheckout();

  std::string programFolder_;
};

inline constexpr std::string_view kSemSecaoLivre =
    "Todas as 1000 seções de empresa (BANCO_DADOS a BANCO_DADOS999) estão ocupadas: nada foi "
    "gravado.";

}  // namespace orv
