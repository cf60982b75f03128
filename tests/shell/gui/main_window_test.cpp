// The main window under the offscreen platform, over the real logic on an embedded company
// database: its looks, the buttons, the memo, the minimise and restore paths with and without a
// tray, the closing.

#include "shell/gui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <set>
#include <thread>

#include "tests/shell/gui/gui_test.h"
#include "tests/shell/service/service_fixture.h"

namespace orv {
namespace {

using test::Banco;
using test::Modulos;
using Codigos = std::vector<std::int64_t>;

using test::Child;
using test::Text;

QStringList MemoLines(MainWindow& window) {
  return Child<QPlainTextEdit>(window, "mmStatus")->toPlainText().split('\n');
}

struct Janela {
  Janela(Modulos& m, bool bandeja)
      : window(m.memo, bandeja), master(window, window.tmSincroniza(), m.Colaboradores()) {
    window.Conecta(master);
  }
  void Inicia() {
    master.FormCreate();
    master.Mostra();
  }
  MainWindow window;
  TfrmMaster master;
};

TEST(MainWindowTest, LooksAndMenus) {
  StatusMemo memo;
  memo.Add("Linha da partida");
  MainWindow window(memo, false);
  EXPECT_EQ(window.windowTitle(), "Comunicador Orvalia");
  // Single border: the client area below the menu is fixed at 666 x 527.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_EQ(window.size(), QSize(666, 527 + window.menuBar()->sizeHint().height()));
  EXPECT_EQ(Child<QPushButton>(window, "btnIniciar")->text(), "Iniciar");
  EXPECT_EQ(Child<QPushButton>(window, "btnParar")->text(), "Parar");
  for (const char* icon : {"imInternet", "imNFE", "imCloud", "Image2"}) {
    QLabel* label = Child<QLabel>(window, icon);
    EXPECT_EQ(label->size(), QSize(25, 25));
    EXPECT_FALSE(label->pixmap().isNull());
  }
  // The design lines on top, then the lines already in the memo, then new ones.
  memo.Add("Serviço Iniciado!");
  EXPECT_EQ(MemoLines(window), (QStringList{"Status ", "da ", "Sincroniz", "a", "ção",
                                            "Linha da partida", "Serviço Iniciado!"}));
  EXPECT_TRUE(Child<QPlainTextEdit>(window, "mmStatus")->isReadOnly());

  // The tray's menu.
  QMenu* popup = Child<QMenu>(window, "PopupMenu1");
  QStringList items;
  for (QAction* a : popup->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Restaurar Programa", "Fechar Programa"}));
  EXPECT_EQ(Child<QSystemTrayIcon>(window, "TrayIcon1")->contextMenu(), popup);

  // The settings menu: off until its windows are given.
  QAction* banco = Child<QAction>(window, "ConfigBanco1");
  QAction* backup = Child<QAction>(window, "ConfigBackup1");
  EXPECT_EQ(banco->text(), "Config. Banco");
  EXPECT_EQ(backup->text(), "Config. Backup");
  EXPECT_FALSE(banco->isEnabled());
  EXPECT_FALSE(backup->isEnabled());
}

TEST(MainWindowTest, ShowsTheServiceAndPassesTheButtonsToIt) {
  Banco banco;
  Modulos m(banco);
  Janela j(m, false);
  int configBanco = 0;
  j.window.DefineJanelasDeConfiguracao([&] { ++configBanco; }, [] {});
  j.Inicia();
  QPushButton* iniciar = Child<QPushButton>(j.window, "btnIniciar");
  QPushButton* parar = Child<QPushButton>(j.window, "btnParar");
  QTimer* timer = Child<QTimer>(j.window, "tmSincroniza");
  EXPECT_TRUE(j.window.isVisible());
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 6000);
  EXPECT_FALSE(iniciar->isEnabled());
  EXPECT_TRUE(parar->isEnabled());
  EXPECT_TRUE(MemoLines(j.window).contains("Serviço Iniciado!"));
  EXPECT_TRUE(MemoLines(j.window).contains("Enviando Documento: 000101"));
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  EXPECT_EQ(Child<QLabel>(j.window, "imInternet")->property("emOperacao"), true);
  EXPECT_EQ(Child<QLabel>(j.window, "imNFE")->property("emOperacao"), false);

  parar->click();
  EXPECT_FALSE(timer->isActive());
  EXPECT_TRUE(iniciar->isEnabled());
  EXPECT_FALSE(parar->isEnabled());
  iniciar->click();
  EXPECT_TRUE(timer->isActive());

  Child<QAction>(j.window, "ConfigBanco1")->trigger();
  EXPECT_EQ(configBanco, 1);

  // The loop's timer drives the ticks: a request of another program is taken on the next one.
  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES "
      "(6, 16, 2, '000106')");
  timer->setInterval(0);
  timer->start();
  QCoreApplication::processEvents();
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  EXPECT_TRUE(MemoLines(j.window).contains("Consultando Documento: 000106"));
  timer->stop();
}

// The loop's tick is 6000 ms; the environment may ask for a shorter one (the programs the tests
// run), never a longer one or one that is no whole number.
TEST(MainWindowTest, TheEnvironmentMayShortenTheTick) {
  const struct {
    const char* valor;
    int intervalo;
  } casos[] = {
      {nullptr, 6000}, {"200", 200},   {"10", 10},           {"6000", 6000},  {"9", 6000},
      {"0", 6000},     {"6001", 6000}, {"", 6000},           {"200ms", 6000}, {"-200", 6000},
      {" 200", 6000},  {"2.5", 6000},  {"4294967496", 6000},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.valor ? caso.valor : "(unset)");
    if (caso.valor)
      ::setenv(kVariavelIntervaloSincroniza, caso.valor, 1);
    else
      ::unsetenv(kVariavelIntervaloSincroniza);
    StatusMemo memo;
    MainWindow window(memo, false);
    EXPECT_EQ(Child<QTimer>(window, "tmSincroniza")->interval(), caso.intervalo);
  }
  ::unsetenv(kVariavelIntervaloSincroniza);
}

// While a pass of the loop works the tray icon turns through its frames; afterwards the program's
// icon is back and the animation stops.
TEST(MainWindowTest, TheTrayIconTurnsWhileAPassWorks) {
  Banco banco;
  Modulos m(banco);
  Janela j(m, true);
  j.Inicia();
  auto* tray = Child<QSystemTrayIcon>(j.window, "TrayIcon1");
  QTimer* animacao = Child<QTimer>(j.window, "tmAnimacao");
  QTimer* timer = Child<QTimer>(j.window, "tmSincroniza");
  const qint64 parado = tray->icon().cacheKey();
  EXPECT_FALSE(animacao->isActive());

  animacao->setInterval(0);
  std::set<qint64> vistos;
  bool ativa = true;
  m.operacoes.aoChamar = [&](const std::string&) {
    ativa = ativa && animacao->isActive();
    for (int i = 0; i < 3; ++i) {
      vistos.insert(tray->icon().cacheKey());
      QCoreApplication::processEvents();
    }
  };
  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES "
      "(6, 16, 2, '000106')");
  timer->setInterval(0);
  timer->start();
  QCoreApplication::processEvents();
  timer->stop();
  EXPECT_TRUE(MemoLines(j.window).contains("Consultando Documento: 000106"));
  EXPECT_TRUE(ativa);
  EXPECT_GE(vistos.size(), 3u);
  EXPECT_EQ(vistos.count(parado), 0u);
  EXPECT_FALSE(animacao->isActive());
  EXPECT_EQ(tray->icon().cacheKey(), parado);
}

// Minimised (Timer1) with a tray the window hides there and the loop processes; "Restaurar
// Programa" shows it again still minimised; restored by the user to normal size it processes
// nothing. Without a tray the window stays and the loop processes.
TEST(MainWindowTest, MinimiseAndRestorePaths) {
  for (bool bandeja : {true, false}) {
    SCOPED_TRACE(bandeja ? "tray" : "no tray");
    Banco banco;
    Modulos m(banco);
    Janela j(m, bandeja);
    j.master.FormCreate();
    j.master.RestauradaAoTamanhoNormal();
    j.master.Mostra();
    ASSERT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));

    j.master.Timer1Timer();
    EXPECT_TRUE(j.window.isMinimized());
    EXPECT_EQ(j.window.isVisible(), !bandeja);
    EXPECT_TRUE(j.master.Minimizada());
    j.master.tmSincronizaTimer();
    EXPECT_EQ(banco.Restantes(), (Codigos{4}));

    if (bandeja) {
      Child<QAction>(j.window, "Restaurar1")->trigger();
      EXPECT_TRUE(j.window.isVisible());
      EXPECT_FALSE(j.window.isMinimized());
      EXPECT_TRUE(j.master.Minimizada());
      j.window.setWindowState(Qt::WindowMinimized);  // the user minimises it again
      EXPECT_FALSE(j.window.isVisible());
      Child<QAction>(j.window, "Restaurar1")->trigger();
    }
    // A real restore from the minimised window to normal size.
    j.window.setWindowState(Qt::WindowMinimized);
    j.window.setWindowState(Qt::WindowNoState);
    if (bandeja) j.window.show();
    EXPECT_FALSE(j.master.Minimizada());
    banco.Executa(
        "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES "
        "(6, 16, 2, '000106')");
    j.master.tmSincronizaTimer();
    EXPECT_EQ(banco.Restantes(), (Codigos{4, 6}));
  }
}

TEST(MainWindowTest, ClosingHidesStopsAndEnds) {
  Banco banco;
  banco.Executa("UPDATE CONFIG_EMISSORELETRONICO SET MANIFESTACOMUNICADOR = 1");
  Modulos m(banco);
  Janela j(m, false);
  j.Inicia();
  ASSERT_EQ(m.operacoes.download.rodando, 1);
  bool encerrou = false;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [&] { encerrou = true; });
  EXPECT_FALSE(j.window.close());  // the window is not freed; the logic hides it
  EXPECT_FALSE(j.window.isVisible());
  EXPECT_EQ(m.operacoes.download.rodando, 0);
  // The end of the message loop is asked for: a loop run now ends at once.
  QTimer guarda;
  guarda.setSingleShot(true);
  QObject::connect(&guarda, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guarda.start(60000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(encerrou);
}

// Lines written from another thread reach the memo through the event loop.
TEST(MainWindowTest, LinesFromAnotherThreadReachTheMemo) {
  StatusMemo memo;
  MainWindow window(memo, false);
  std::thread outra([&memo] { memo.Add("linha de outra thread"); });
  outra.join();
  EXPECT_FALSE(MemoLines(window).contains("linha de outra thread"));
  QCoreApplication::processEvents();
  EXPECT_EQ(MemoLines(window).back(), "linha de outra thread");
}

}  // namespace
}  // namespace orv
