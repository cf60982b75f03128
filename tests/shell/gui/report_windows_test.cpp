// The report machinery's windows under the offscreen platform: a report previewed by the
// connection module and e-mailed from the preview's button through a real SMTP server, the e-mail
// window's failures, the template editor saving only what the engine reads, the ticket window, and
// the shared toolbar's actions on a window.

#include "shell/gui/report_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "shell/gui/report_preview_window.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/shell/gui/gui_test.h"
#include "tests/support/closed_port.h"
#include "tests/support/smtp_server.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::Text;

// The text goes into the attribute as it stands, without escaping, so it must not hold quotes,
// ampersands or angle brackets.
std::string Modelo(const std::string& texto) {
  return "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\">"
         "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"60\"><TfrxMemoView Name=\"M\" "
         "Width=\"700\" Height=\"40\" Text=\"" +
         texto + "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>";
}

// Runs `action` on the modal dialog that the next statement opens.
void WhenShown(std::function<void(QDialog&)> action) {
  // The timers fire in the event loop of the dialog being opened. An action may call this again
  // before it opens a further dialog, and the new action then finds that inner one as the active
  // window.
  QTimer::singleShot(0, [action] {
    QTimer::singleShot(0, [action] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      action(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
  });
}

// Replaces the text as a person typing it would.
void Edita(QPlainTextEdit& editor, const std::string& texto) {
  // Goes through the editor's cursor, so the document counts as modified; setPlainText would reset
  // that state along with the undo history.
  editor.selectAll();
  editor.insertPlainText(QString::fromStdString(texto));
}

class NoQueue final : public report::PrintQueue {
 public:
  // Throws instead of accepting, so a test that printed by mistake would not go unnoticed.
  int Print(std::string_view, const report::PrintJob&) override {
    throw report::ReportError("nothing is printed here");
  }
  std::vector<report::PrinterInfo> Printers() override { return {}; }
};

TEST(ReportWindows, AReportPreviewedByTheModuleIsEmailedFromItsButton) {
  test::TempDir dir;
  test::SmtpTestServer server;
  // The server is already running, because the port it listens on is written into the company's
  // e-mail settings. The subject and the message stored here are the ones the e-mail window has to
  // show later.
  const std::string database = test::CompanyDatabase(
      dir, "empresa.fdb",
      "UPDATE FTP SET EMAIL_HOST = '127.0.0.1', EMAIL_PORTA = " + std::to_string(server.Port()) +
          ", EMAIL_EMAIL = 'loja@empresa.com.br', EMAIL_ASSUNTO = 'Seu relatório', "
          "EMAIL_MENSAGEM = 'Segue o relatório.';\nCOMMIT;\n");
  fs::create_directories(dir.File("relatorios"));
  dir.Write("relatorios/Vendas.fr3", Modelo("Vendas do dia"));
  // Points the module at the database just made and at the temporary folder that holds the
  // template. It is written before the module is created.
  dir.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + database +
                                  "\r\nUSERBD=SYSDBA\r\n[CONFIG]\r\nLetraMapea=" + dir.Folder() +
                                  "\r\n");
  test::RecordingMessages messages;
  TdmConnection dm(messages, test::QuietEnvironment(dir));
  // The report output is replaced before ShowReport, so the preview opens in a Qt window although
  // the platform has no display.
  dm.DefineSaidaRelatorio(SaidaRelatorioDaTela(dm, std::make_shared<QtReportViewer>(),
                                               std::make_shared<NoQueue>()));
  dm.LimpaVarRel();
  dm.prmRelatorio = "Vendas";

  // Filled by the inner action and read again after both windows have closed, so it lives outside
  // them.
  std::string anexo;
  // The references stay valid because ShowReport, below, does not return before the preview is
  // closed.
  WhenShown([&](QDialog& preview) {
    EXPECT_EQ(Text(preview.objectName()), "frmPreview");
    auto* botao = Child<QToolButton>(preview, "btEnviarEmail");
    ASSERT_NE(botao, nullptr);
    EXPECT_EQ(Text(botao->text()), "Enviar Email");
    EXPECT_EQ(botao->width(), 85);
    // Set up before the button is clicked, since the click blocks until the e-mail window closes.
    WhenShown([&](QDialog& email) {
      EXPECT_EQ(Text(email.objectName()), "frmEmail");
      EXPECT_EQ(Text(Child<QLineEdit>(email, "edAssunto")->text()), "Seu relatório");
      EXPECT_EQ(Text(Child<QPlainTextEdit>(email, "mmMensagem")->toPlainText()),
                "Segue o relatório.");
      auto* anexos = Child<QListWidget>(email, "lbAnexos");
      // Leaves this action alone. WhenShown then rejects the e-mail window, and the checks after
      // ShowReport fail in turn.
      ASSERT_EQ(anexos->count(), 1);
      // The file's name is taken from the list instead of being assumed, and serves to follow the
      // file on disk and in the mail received.
      anexo = Text(anexos->item(0)->text());
      // Beside the templates: the folder "Relatorios" exists as "relatorios".
      EXPECT_TRUE(fs::exists(dir.File("relatorios/" + anexo)));
      Child<QLineEdit>(email, "edPara")->setText("cliente@exemplo.com.br");
      Child<QPushButton>(email, "btEnviar")->click();
      // A window that has closed means the mail was sent; if it is still open, its status text
      // explains the failure.
      EXPECT_FALSE(email.isVisible()) << Text(Child<QLabel>(email, "lbStatus")->text());
    });
    botao->click();
    // Ends the preview's event loop, which lets ShowReport return.
    preview.accept();
  });
  dm.ShowReport();

  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The attachment existed while the e-mail window was open and has to be gone once the report is
  // finished.
  EXPECT_FALSE(fs::exists(dir.File("relatorios/" + anexo)));
  const std::vector<test::ReceivedMail> mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  // The recipient is optional in the recorded mail, so its presence is checked before it is read.
  ASSERT_TRUE(mails[0].to.has_value());
  EXPECT_EQ(*mails[0].to, "cliente@exemplo.com.br");
  EXPECT_EQ(mails[0].subject, "Seu relatório");
  ASSERT_EQ(mails[0].attachments.size(), 1u);
  EXPECT_EQ(mails[0].attachments[0].filename, anexo);
  // Every PDF starts with this mark, so it is enough to tell that the report itself was attached.
  EXPECT_EQ(mails[0].attachments[0].data.rfind("%PDF-", 0), 0u);
  EXPECT_TRUE(messages.shown.empty());

  // Without a screen neither the editor nor the e-mail window is offered.
  const TdmConnection::SaidaRelatorio semTela = SaidaRelatorioDaTela(
      dm, std::make_shared<report::NoDisplayViewer>(), std::make_shared<NoQueue>());
  // An empty function is how the output says that a window is not offered.
  EXPECT_FALSE(semTela.designer);
  EXPECT_FALSE(semTela.janelaEmail);
}

TEST(ReportWindows, TheEmailWindowSaysWhyNothingWasSent) {
  test::TempDir dir;
  const std::string pdf = dir.Write("RELATORIO7.pdf", "%PDF-1.4");
  // A server that is not there, and a company without one.
  const test::ClosedPort fechada;
  ServidorEmailEmpresa servidor;
  servidor.smtp.host = "127.0.0.1";
  servidor.smtp.port = fechada.Port();
  // A single attempt, so the refused connection is not tried again and the test stays short.
  servidor.smtp.attempts = 1;
  servidor.remetente = "loja@empresa.com.br";
  // The window asks this function for the server settings, and the number given here is what
  // Modo() returns.
  EmailWindow janela({pdf}, 999, [&] { return servidor; });
  EXPECT_EQ(janela.Modo(), 999);
  // An address without an at sign. The status is compared by its beginning only, as the reason
  // follows it.
  Child<QLineEdit>(janela, "edPara")->setText("sem arroba");
  EXPECT_FALSE(janela.Envia());
  EXPECT_EQ(Text(Child<QLabel>(janela, "lbStatus")->text())
                .rfind("Não foi possível enviar EMAIL, tente mais tarde: ", 0),
            0u);
  Child<QLineEdit>(janela, "edPara")->setText("cliente@exemplo.com.br");
  EXPECT_FALSE(janela.Envia());
  // With a valid address the attempt gets as far as the connection, and the text names the host
  // that could not be reached.
  EXPECT_NE(Text(Child<QLabel>(janela, "lbStatus")->text()).find("127.0.0.1"), std::string::npos)
      << Text(Child<QLabel>(janela, "lbStatus")->text());
  EXPECT_NE(janela.result(), QDialog::Accepted);

  // The return type is written out because a lambda that only throws would otherwise return void.
  // The button is already disabled although nothing was called on the window, so the settings are
  // asked for while it is being made.
  EmailWindow semServidor({pdf}, 999, []() -> ServidorEmailEmpresa {
    throw mail::MailError("Servidor de e-mail da empresa não configurado");
  });
  EXPECT_FALSE(Child<QPushButton>(semServidor, "btEnviar")->isEnabled());
  EXPECT_EQ(Text(Child<QLabel>(semServidor, "lbStatus")->text()),
            "Não foi possível enviar EMAIL: Servidor de e-mail da empresa não configurado");
}

TEST(ReportWindows, TheTemplateEditorSavesOnlyWhatTheEngineReads) {
  test::TempDir dir;
  const std::string modelo = dir.Write("Vendas.fr3", Modelo("Antes"));
  std::vector<std::string> visualizados;
  // Stands for the real preview: it keeps each text it is given, and fails for one that contains
  // "Falha".
  DesignerWindow janela(modelo, [&](const std::string& texto) {
    if (texto.find("Falha") != std::string::npos) throw report::ReportError("sem dados");
    visualizados.push_back(texto);
  });
  EXPECT_EQ(Text(janela.objectName()), "frxDesigner");
  auto* texto = Child<QPlainTextEdit>(janela, "mmModelo");
  auto* status = Child<QLabel>(janela, "lbStatus");
  EXPECT_EQ(Text(texto->toPlainText()), Modelo("Antes"));
  EXPECT_FALSE(janela.Modificado());

  // The text breaks off inside a tag. Salva has to refuse it and leave the file with its earlier
  // content.
  Edita(*texto, "<TfrxReport><TfrxReportPage");  // not a template
  EXPECT_TRUE(janela.Modificado());
  EXPECT_FALSE(janela.Salva());
  EXPECT_EQ(Text(status->text()).rfind("Relatório não salvo: ", 0), 0u);
  EXPECT_EQ(test::ReadFile(modelo), Modelo("Antes"));

  Edita(*texto, Modelo("Depois"));
  // The preview comes before the save, so the text it gets is the one in the editor, while the
  // file still holds "Antes".
  Child<QPushButton>(janela, "btVisualizar")->click();
  EXPECT_EQ(visualizados, std::vector<std::string>{Modelo("Depois")});
  Child<QPushButton>(janela, "btSalvar")->click();
  EXPECT_EQ(test::ReadFile(modelo), Modelo("Depois"));
  EXPECT_FALSE(janela.Modificado());

  // This template is well formed, so the failure comes from the preview function, and its message
  // has to reach the status line.
  Edita(*texto, Modelo("Falha"));
  EXPECT_FALSE(janela.Visualiza());
  EXPECT_EQ(Text(status->text()), "Erro ao visualizar o relatório: sem dados");

  // A template that cannot be read opens read-only, with the reason.
  DesignerWindow ausente(dir.File("nenhum.fr3"), nullptr);
  EXPECT_EQ(Text(Child<QLabel>(ausente, "lbStatus")->text()),
            "Não foi possível abrir o relatório: " + dir.File("nenhum.fr3"));
  // Saving must not create the file that could not be opened.
  EXPECT_FALSE(ausente.Salva());
  EXPECT_FALSE(fs::exists(dir.File("nenhum.fr3")));
}

// Answers each message at once as closed and keeps its text, so a warning neither opens a window
// nor holds up the test.
class SilentMessages final : public MessageDialogs {
 public:
  int ExibeMensagem(eMSG, std::string_view text, std::string_view, std::string_view,
                    std::string_view, int, std::string_view, bool) override {
    shown.emplace_back(text);
    return kMsgFechar;
  }
  void FechaMensagens() override {}
  std::vector<std::string> shown;
};

TEST(ReportWindows, TheToolbarActsOnTheActiveWindow) {
  SilentMessages mensagens;
  std::vector<std::string> tickets, excluidas, enderecos;
  // Captured by reference below, so changing it later changes what the toolbar is told.
  bool comItens = true;
  // The members are filled by position, so the order of the functions matters. The delete function
  // accepts frmVenda alone, which gives one refused and one accepted deletion.
  ToolbarTelas toolbar{mensagens,
                       false,
                       [&] { return comItens; },
                       [&](const std::string& tela) { tickets.push_back(tela); },
                       [&](const std::string& tela) {
                         excluidas.push_back(tela);
                         return tela == "frmVenda";
                       },
                       [&](const std::string& endereco) { enderecos.push_back(endereco); }};
  QWidget venda;
  venda.setObjectName("frmVenda");
  venda.setWindowTitle("Venda Balcão");
  venda.show();

  // The same call toggles: the first maximizes the window, the second restores it.
  toolbar.btMaximizeTela(&venda);
  EXPECT_TRUE(venda.windowState() & Qt::WindowMaximized);
  toolbar.btMaximizeTela(&venda);
  EXPECT_FALSE(venda.windowState() & Qt::WindowMaximized);

  // Items on the sale: the application stays up, with the warning.
  toolbar.btMinimizeTela();
  EXPECT_FALSE(venda.windowState() & Qt::WindowMinimized);
  EXPECT_EQ(mensagens.shown,
            std::vector<std::string>{"Você não pode minimizar a tela com itens lançados"});
  comItens = false;
  toolbar.btMinimizeTela();
  EXPECT_TRUE(venda.windowState() & Qt::WindowMinimized);
  // Undoes the minimizing, so that the next steps work on a window in its normal state.
  venda.showNormal();

  toolbar.btTicketABRETICKET(&venda);
  toolbar.btHelpPesquisar(&venda);
  EXPECT_EQ(tickets, std::vector<std::string>{"frmVenda"});
  // The search text is the window's title: the space becomes a plus sign, and "ã" is written as
  // its two UTF-8 bytes, C3 and A3.
  EXPECT_EQ(enderecos, std::vector<std::string>{"https://orvalia.com.br/?s=Venda+Balc%C3%A3o"});

  QWidget nota;
  nota.setObjectName("frmNota");
  nota.show();
  toolbar.btDeleteConfig(&nota);  // refused: stays open
  EXPECT_TRUE(nota.isVisible());
  toolbar.btDeleteConfig(&venda);
  EXPECT_FALSE(venda.isVisible());
  // Both names are there, so the function is asked for the refused window too, and its answer
  // decides whether the window closes.
  EXPECT_EQ(excluidas, (std::vector<std::string>{"frmNota", "frmVenda"}));
  toolbar.btCloseTela(&nota);
  EXPECT_FALSE(nota.isVisible());
  toolbar.btCloseTela(nullptr);  // no active window: nothing

  std::vector<std::pair<std::string, std::string>> registrados;
  TicketWindow ticket("frmVenda", [&](const std::string& tela, const std::string& texto) {
    registrados.emplace_back(tela, texto);
  });
  EXPECT_EQ(Text(Child<QLabel>(ticket, "lbTela")->text()), "Tela: frmVenda");
  Child<QPlainTextEdit>(ticket, "mmDescricao")->setPlainText("O total não confere");
  Child<QPushButton>(ticket, "btEnviar")->click();
  // One click registers the ticket once, with the window's name and the typed text, and closes the
  // dialog as accepted.
  EXPECT_EQ(registrados, (std::vector<std::pair<std::string, std::string>>{
                             {"frmVenda", "O total não confere"}}));
  EXPECT_EQ(ticket.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace orv
