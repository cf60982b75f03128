// Shows one window of the shell for tools/screenshots.sh: prints the window's X id once it is on
// screen and closes it when standard input ends. "--list" prints the names of the subjects.
// A new window is a new row of kSubjects.

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>

#include "data/routines/event_log.h"
#include "dfe/config/report_formats.h"
#include "platform/report/report.h"
#include "shell/gui/backup_window.h"
#include "shell/gui/company_window.h"
#include "shell/gui/database_window.h"
#include "shell/gui/main_window.h"
#include "shell/gui/message_window.h"
#include "shell/gui/paf_window.h"
#include "shell/gui/report_preview_window.h"

namespace {

using orv::eMSG;

// main fills this struct by position, so a new member needs its entry there in the same place.
// Order also matters at the end: the member main is declared after memo and so is destroyed before
// it, and MainWindow is built on that memo.
struct Context {
  orv::MessageService& messages;
  orv::MessageDialogs& dialogs;
  // Runs once the window shows, before the picture is taken.
  std::function<void(QWidget&)> prepare;
  // A program folder with settings and backup hours for the settings windows.
  std::string programFolder;
  // A main window shown by a subject, with its memo.
  orv::StatusMemo memo;
  // Owned here and not by the subject's function, because that function returns as soon as the
  // window is shown.
  std::unique_ptr<orv::MainWindow> main;
  QPointer<orv::DatabaseWindow> database;
  QPointer<orv::BackupWindow> backup;
};

// The settings of a shop with two companies, a checkout and the scheduled backups.
constexpr char kSettings[] =
    "[BANCO_DADOS]\r\nEMPRESA=Padaria Central\r\nIP=192.168.0.10\r\nCAMINHO=/dados/CENTRAL.FDB\r\n"
    "PATH=192.168.0.10:/dados/CENTRAL.FDB\r\nUSERBD=SYSDBA\r\nPASSBD=segredo\r\n"
    "[BANCO_DADOS1]\r\nEMPRESA=Padaria Filial Norte\r\nIP=127.0.0.1\r\n"
    "CAMINHO=/dados/NORTE.FDB\r\nUSERBD=SYSDBA\r\nPASSBD=norte\r\n"
    "SERVIDOR_IP=192.168.0.10\r\nSERVIDOR_CAMINHO=/dados/CENTRAL.FDB\r\n"
    "SERVIDOR_USERBD=SYSDBA\r\nSERVIDOR_PASSBD=segredo\r\n"
    "[BANCO_PDV]\r\nPDV=1\r\n[CONFIG_PAF]\r\nTIPOPAF=ECF\r\nCNI=BR091100\r\nSERIE=A1\r\n"
    "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=/mnt/copias/backup\r\n";

// Turns a window factory into a subject. Both files are written and closed before make runs, so
// their contents are on disk when the window is built. exec then keeps the window open, and the
// window is destroyed once it returns.
template <class Window>
std::function<void(Context&)> Settings(std::function<std::unique_ptr<Window>(Context&)> make) {
  return [make](Context& c) {
    QFile settings(QString::fromStdString(c.programFolder + "vornconfig.ini"));
    QFile hours(QString::fromStdString(c.programFolder + "backup.ini"));
    if (!settings.open(QIODevice::WriteOnly) || !hours.open(QIODevice::WriteOnly)) return;
    settings.write(kSettings);
    hours.write("07:30\r\n12:00\r\n18:30\r\n");
    settings.close();
    hours.close();
    std::unique_ptr<Window> window = make(c);
    window->exec();
  };
}

// The main window as the service shows it after a start and a pass over three requests.
void MainWindowSubject(Context& c) {
  c.main = std::make_unique<orv::MainWindow>(c.memo, false);
  orv::MainWindow& w = *c.main;
  w.DefineIcone(orv::Icone::Internet, true);
  w.DefineIcone(orv::Icone::NFe, true);
  w.DefineIcone(orv::Icone::Nuvem, false);
  w.DefineIcone(orv::Icone::Nuvem2, false);
  w.HabilitaIniciar(false);
  w.HabilitaParar(true);
  // The callbacks hold c by reference; this works because the Context lives in main until the
  // event loop has ended.
  w.DefineJanelasDeConfiguracao(
      [&c] { orv::AbreConfigBanco(c.database, c.main.get(), c.programFolder, c.dialogs); },
      [&c] { orv::AbreConfigBackup(c.backup, c.main.get(), c.programFolder); });
  for (const char* line :
       {"", "", "Serviço Iniciado!", "", "Backup(s) progamado(s) para:", "12:00", "18:00",
        "Enviando Documento: 000101", "", "", "", "Consultando Documento: 000098",
        "Erro ao consultar NFE/NFCe: Rejeição: NF-e não consta na base de dados da SEFAZ", "",
        "Cancelando Documento: 000087", "", ""})
    c.memo.Add(line);
  w.show();
}

// A prepared page of a sales document, in the preview; the print queue is never used.
void ReportPreviewSubject(Context&) {
  static const orv::BrazilianReportFormats formats;
  static orv::report::Report report(formats);
  report.LoadFromText(
      "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\">"
      "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"200\">"
      "<TfrxShapeView Name=\"Caixa\" Left=\"0\" Top=\"0\" Width=\"718\" Height=\"120\"/>"
      "<TfrxMemoView Name=\"Titulo\" Left=\"10\" Top=\"10\" Width=\"700\" Height=\"30\" "
      "Font.Height=\"-24\" Font.Style=\"1\" Text=\"DANFE\"/>"
      "<TfrxMemoView Name=\"Emitente\" Left=\"10\" Top=\"50\" Width=\"700\" Height=\"60\" "
      "Font.Height=\"-14\" Text=\"Padaria Central Ltda&#13;&#10;Rua das Flores, 100 - Centro"
      "&#13;&#10;NF-e 000.000.101 Série 1\"/>"
      "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
  report.Prepare();
  static orv::report::CupsPrintQueue queue;
  orv::report::PreviewSettings settings;
  settings.title = "DANFE";
  settings.showCaptions = true;
  settings.zoomMode = 1;
  orv::ReportPreviewWindow window(report, settings, queue, {});
  window.exec();
}

struct Subject {
  std::string_view name;
  std::function<void(Context&)> show;
};

// Returns a subject that shows one message. The closure copies the pointers and not the
// characters, so the arguments must be string literals or otherwise live as long as kSubjects.
std::function<void(Context&)> Dialog(eMSG kind, const char* text, const char* details = "",
                                     const char* defaultInput = "") {
  return [=](Context& c) { c.messages.ExibeMensagem(kind, text, "", details, defaultInput); };
}

// The table is built before main runs, when there is no QApplication yet, so a row may only hold a
// function that makes its window later. Names should be unique, as main keeps the last match.
const Subject kSubjects[] = {
    {"main-window", MainWindowSubject},
    {"dialog-error",
     Dialog(eMSG::MSG_ERR, "Não foi possível enviar a solicitação!",
            "Conexão recusada pelo servidor 127.0.0.1:3050.\r\nVerifique se o banco de dados está "
            "em execução.")},
    {"dialog-warning", Dialog(eMSG::MSG_WAR, "O certificado digital vence em 10 dias.", "Série 1")},
    {"dialog-information",
     Dialog(eMSG::INF_OTHER, "Retorno: Clique em ver detalhes", "Status: 135")},
    {"dialog-wait", Dialog(eMSG::MSG_WAIT, "Sincronizando tabelas, aguarde...")},
    {"dialog-wait-warning", Dialog(eMSG::MSG_WAIT_WAR, "Aguardando resposta da SEFAZ...")},
    {"dialog-confirmation",
     Dialog(eMSG::MSG_CONF, "Existe(m) Duplicata(s) deste Documento, Deseja excluí-la(s) agora?")},
    {"dialog-done", Dialog(eMSG::MSG_OK, "Backup concluído.", "Arquivo: DEMO_20260315.fbk")},
    {"dialog-password", Dialog(eMSG::MSG_PASSWORD, "Digite a senha com permissão:")},
    {"dialog-input-text",
     Dialog(eMSG::MSG_INPUT_TEXT,
            "Para informar mais de um E-mail, separe com ponto e virgula(;).\r\nEx: "
            "compras@exemplo.com.br;fiscal@exemplo.com.br",
            "", "compras@exemplo.com.br")},
    {"dialog-input-date", Dialog(eMSG::MSG_INPUT_DATE, "Informe a data do vencimento:")},
    {"dialog-input-currency-refused",
     [](Context& c) {
       // Set before the message opens, because the timer in main calls it once the window is up.
       // The field and the button are found by object name, so the names here must match those in
       // the dialog.
       c.prepare = [](QWidget& window) {
         window.findChild<QLineEdit*>("edEdit")->setText("1.000");
         window.findChild<QPushButton*>("btNao")->click();
       };
       c.messages.ExibeMensagem(eMSG::MSG_INPUT_CURR, "Informe o valor:", "", "", "12,50");
     }},
    {"dialog-input-password", Dialog(eMSG::MSG_INPUT_PASSWORD, "Senha do certificado:")},
    {"dialog-invoice-or-receipt", Dialog(eMSG::MSG_NOTACUPOM, "Emitir nota fiscal ou cupom?")},
    {"dialog-security-code", Dialog(eMSG::MSG_SECURITY, "Digite a senha de Segurança:")},
    {"dialog-printer", Dialog(eMSG::MSG_IMPRESSAO_CUPOM, "Em qual impressora deseja imprimir?")},
    {"settings-backup", Settings<orv::BackupWindow>([](Context& c) {
       return std::make_unique<orv::BackupWindow>(c.programFolder);
     })},
    {"settings-database", Settings<orv::DatabaseWindow>([](Context& c) {
       // Only fills the password field and leaves the button alone, so the picture shows the
       // window before access; the next subject also clicks.
       c.prepare = [](QWidget& window) {
         window.findChild<QLineEdit*>("edPassConfigBD")->setText("QUARZ");
       };
       return std::make_unique<orv::DatabaseWindow>(c.programFolder, c.dialogs);
     })},
    {"settings-database-unlocked", Settings<orv::DatabaseWindow>([](Context& c) {
       c.prepare = [](QWidget& window) {
         window.findChild<QLineEdit*>("edPassConfigBD")->setText("QUARZIMBO");
         window.findChild<QPushButton*>("btAcessarConfig")->click();
       };
       return std::make_unique<orv::DatabaseWindow>(c.programFolder, c.dialogs);
     })},
    {"settings-company", Settings<orv::CompanyWindow>([](Context& c) {
       return std::make_unique<orv::CompanyWindow>(c.programFolder, orv::TBanco{1, "S"});
     })},
    {"settings-paf", Settings<orv::PafWindow>([](Context& c) {
       return std::make_unique<orv::PafWindow>(c.programFolder);
     })},
    {"report-preview", ReportPreviewSubject},
    {"printer-dialog",
     [](Context&) {
       orv::PrinterDialog dialog(
           {{"Balcao", "Balcão da loja", false}, {"Impressora", "Escritório", true}},
           {"", 2, "DANFE", {}});
       dialog.exec();
     }},
};

// The window to take: the modal one, else the first visible one on screen.
QWidget* ShownWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // The handle is null until a native window exists, and isExposed tells that the windowing system
  // has put it on screen, so a widget that is merely marked visible is not taken too early.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed()) return w;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: orv-screenshot-subject --list | NOME\n";
    return 2;
  }
  const std::string_view wanted = argv[1];
  // The list is answered before QApplication is created, so it needs no display.
  if (wanted == "--list") {
    for (const Subject& s : kSubjects) std::cout << s.name << '\n';
    return 0;
  }
  const Subject* subject = nullptr;
  for (const Subject& s : kSubjects)
    if (s.name == wanted) subject = &s;
  if (!subject) {
    std::cerr << "orv-screenshot-subject: assunto desconhecido: " << wanted << '\n';
    return 2;
  }

  QApplication app(argc, argv);
  QTemporaryDir logDir;
  const orv::EventLog log(logDir.path().toStdString());
  orv::QtMessagePresenter presenter;
  orv::MessageService messages(presenter, log);
  orv::MessageServiceDialogs dialogs(messages);
  // The slash is needed because Settings appends "vornconfig.ini" and "backup.ini" directly to the
  // folder.
  Context context{messages, dialogs, {}, logDir.path().toStdString() + "/", {}, {}, {}, {}};

  // Tells the end of main that input ended while the subject's own loop was running. exit stops
  // the loops active at that moment but not one started later, so without the flag main would
  // enter exec and stay there.
  bool finished = false;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  // Off until the id has been printed; otherwise input that is already at its end would close the
  // window before the script learned its id.
  input.setEnabled(false);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    // Data that arrives is thrown away; a result of 0 means the end of input, and an error (-1) is
    // treated the same.
    if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
    finished = true;
    // At its end, standard input stays readable, so the notifier would keep firing if left on.
    input.setEnabled(false);
    messages.FechaMensagens();
    QApplication::exit(0);
  });

  // Waits until the window is on screen and painted, then hands its id to the script.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* window = ShownWindow();
    if (!window) return;
    poll.stop();
    if (context.prepare) context.prepare(*window);
    // The pause gives the window time to repaint after prepare. The window is looked up again
    // because a click in prepare may have closed it or opened another.
    QTimer::singleShot(300, [&input] {
      QWidget* shown = ShownWindow();
      // Prints 0 when no window is left. endl flushes, so a script reading through a pipe gets the
      // id at once.
      std::cout << (shown ? shown->winId() : 0) << std::endl;
      input.setEnabled(true);
    });
  });
  // Started before the subject because showing it may block: a window's exec runs its own event
  // loop, and the timer and the notifier are served from there.
  poll.start(50);

  // A subject that calls exec returns here only after its window closes, with finished true if the
  // end of input closed it. The main window's subject returns at once with finished false, and the
  // exec below then runs until input ends.
  subject->show(context);
  if (!finished) QApplication::exec();
  return 0;
}
