#pragma once

// The windows of the report machinery: the e-mail window a report is sent from, the template
// editor that stands in for the report designer, the ticket window of the shared toolbar, and the
// toolbar's window actions.

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/modules/connection_module.h"
#include "data/reports/report_email.h"
#include "data/routines/message_dialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orv {

class EmailWindow final : public QDialog {
 public:
  // `servidor` gives the company's mail server when the window opens (a failure is shown in the
  // window and sending stays off).
  EmailWindow(std::vector<std::string> anexos, int modo,
              const std::function<ServidorEmailEmpresa()>& servidor, QWidget* parent = nullptr);
  int Modo() const { return modo_; }
  // Sends; true and the window accepted when the server took the message, else the reason in the
  // status line.
  bool Envia();

 private:
  std::vector<std::string> anexos_;
  int modo_;
  ServidorEmailEmpresa servidor_;
  QLineEdit* edPara_;
  QLineEdit* edAssunto_;
  QPlainTextEdit* mmMensagem_;
  QListWidget* lbAnexos_;
  QPushButton* btEnviar_;
  QLabel* lbStatus_;
};

// The template as text, edited and saved in place; "Visualizar" shows the edited text through
// `visualiza` (the module's report with its variables and functions).
class DesignerWindow final : public QDialog {
 public:
  DesignerWindow(std::string modelo, std::function<void(const std::string& texto)> visualiza,
                 QWidget* parent = nullptr);
  // Writes the text when the engine reads it as a template (temporary file, then rename); else
  // the reason in the status line and the file as it was.
  bool Salva();
  bool Visualiza();
  bool Modificado() const;

 private:
  std::string modelo_;
  std::function<void(const std::string&)> visualiza_;
  QPlainTextEdit* mmModelo_;
  QLabel* lbStatus_;
};

// A support ticket about a window: its name and what the user writes, handed to `registra`.
class TicketWindow final : public QDialog {
 public:
  TicketWindow(std::string tela,
               std::function<void(const std::string& tela, const std::string& texto)> registra,
               QWidget* parent = nullptr);

 private:
  std::string tela_;
  QPlainTextEdit* mmDescricao_;
};

// The shared toolbar's window actions; `tela` is the active window (nothing happens without one).
struct ToolbarTelas {
  MessageDialogs& mensagens;
  bool MinimizaTelaComItens = false;
  std::function<bool()> telaComItens;  // the open sale or invoice window has items
  std::function<void(const std::string& tela)> abreTicket;
  // Permission, confirmation and deletion of the window's grid layouts; true when deleted.
  std::function<bool(const std::string& nomeForm)> excluiConfiguracao;
  std::function<void(const std::string& endereco)> abreEndereco;  // empty: the desktop's browser

  void btCloseTela(QWidget* tela) const;
  void btMaximizeTela(QWidget* tela) const;
  void btMinimizeTela() const;
  void btTicketABRETICKET(QWidget* tela) const;
  void btDeleteConfig(QWidget* tela) const;
  void btHelpPesquisar(QWidget* tela) const;
};

// Where the connection module's reports go in this program: the print service, the viewer given,
// and, where a person sees the windows, the template editor and the e-mail window over the
// company's mail server.
TdmConnection::SaidaRelatorio SaidaRelatorioDaTela(
    TdmConnection& dm, std::shared_ptr<report::ReportViewer> visualizador,
    std::shared_ptr<report::PrintQueue> fila, QWidget* parent = nullptr);

}  // namespace orv
