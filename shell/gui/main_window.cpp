/*
 * Builds the main window in code and joins it to a TfrmMaster. User acts and the ticks of
 * tmSincroniza and Timer1 reach the master through Evento, and the master answers through the
 * MasterView methods, which set icons, buttons and visibility. Until Conecta supplies the master,
 * clicks and ticks do nothing and closing is plain Qt closing. Status lines travel separately: a
 * listener on the memo appends them, queued to the GUI thread when they come from another one. The
 * mostrando_ flag and the trabalhos_ count keep the program's own restores and nested passes from
 * being taken for the user's acts and new passes.
 */
#include "shell/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "shell/gui/screen.h"

namespace orv {
namespace {

constexpr int kLarguraCliente = 666;
constexpr int kAlturaCliente = 527;
constexpr int kLadoIcone = 25;
constexpr int kIntervaloSincroniza = 6000;
// A shorter tick the tests may ask for through kVariavelIntervaloSincroniza.
constexpr int kIntervaloSincronizaMinimo = 10;
constexpr int kIntervaloTimer1 = 2000;

constexpr QColor kVerde(0x1E, 0x9E, 0x3E);
constexpr QColor kVermelho(0xD0, 0x24, 0x24);
constexpr QColor kAzul(0x00, 0x5C, 0xA8);

// One status icon. The numeric value of icone is also its slot in icones_, which has four places,
// so values here must stay within 0 to 3.
struct ItemStatus {
  Icone icone;
  const char* nome;  // the control's name
  const char* legenda;
};

// The order gives the columns from left to right; the slot in icones_ comes from the enum value,
// not from the position in this table.
constexpr ItemStatus kItensStatus[] = {
    {Icone::Internet, "imInternet", "Internet"},
    {Icone::NFe, "imNFE", "SEFAZ NF-e"},
    {Icone::Nuvem, "imCloud", "Nuvem"},
    {Icone::Nuvem2, "Image2", "Serviços Web"},
};

// imStart: a green disc with a tick; imStop: a red disc with a bar.
QPixmap PicturaStatus(bool emOperacao) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // Allocated in physical pixels and then told its ratio: at ratio 2 the picture is 50 pixels wide
  // but still takes 25 in the layout, so it stays sharp.
  QPixmap pixmap(QSize(kLadoIcone, kLadoIcone) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on coordinates are hundredths of the side: the factor is 0.25, so the 92 unit disc
  // comes out 23 wide.
  p.scale(kLadoIcone / 100.0, kLadoIcone / 100.0);
  p.setPen(Qt::NoPen);
  p.setBrush(emOperacao ? kVerde : kVermelho);
  p.drawEllipse(QRectF(4, 4, 92, 92));
  p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (emOperacao)
    p.drawPolyline(QPolygonF({QPointF(28, 52), QPointF(44, 68), QPointF(72, 34)}));
  else
    p.drawLine(QPointF(30, 50), QPointF(70, 50));
  return pixmap;
}

// The program's icon: a blue disc with a white "O" and a small arrow of exchange.
constexpr int kQuadrosAnimacao = 8;
constexpr int kIntervaloAnimacao = 150;  // ms per frame of the tray icon while working

// The program's icon: a white ring on blue. A frame of the working animation (0 and up) draws
// three quarters of the ring, turned by an eighth per frame.
QIcon IconePrograma(int quadro = -1) {
  QIcon icon;
  // One drawing per size, so that the title bar and the tray find a close match instead of scaling
  // a single picture.
  for (int side : {16, 24, 32, 48, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 100.0, side / 100.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kAzul);
    p.drawEllipse(QRectF(2, 2, 96, 96));
    p.setPen(QPen(Qt::white, 13));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
    // sign turns the ring clockwise. Frame 2 starts at -1440, that is -90 degrees or six o'clock,
    // and spans 4320, that is 270 degrees.
    if (quadro < 0)
      p.drawEllipse(QRectF(24, 24, 52, 52));
    else
      p.drawArc(QRectF(24, 24, 52, 52), -quadro * 45 * 16, 270 * 16);
    icon.addPixmap(pixmap);
  }
  return icon;
}

// The loop's tick: kIntervaloSincroniza unless the environment asks for a shorter one (whole
// milliseconds, kIntervaloSincronizaMinimo and up); anything else keeps the default.
int IntervaloSincroniza() {
  const char* pedido = std::getenv(kVariavelIntervaloSincroniza);
  if (pedido == nullptr) return kIntervaloSincroniza;
  const std::string_view texto(pedido);
  int valor = 0;
  // The whole text must be one number: "250" gives 250, while "250ms" stops before the end and "
  // 250" fails, as from_chars skips no blanks. An empty or overflowing text sets erro. "5" and
  // "9000" parse but fall outside the range.
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc() || fim != texto.data() + texto.size() ||
      valor < kIntervaloSincronizaMinimo || valor > kIntervaloSincroniza)
    return kIntervaloSincroniza;
  return valor;
}

// Without an application object the answer is false, so the memo's listener then takes the queued
// path.
bool NaThreadDaInterface() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// Lets the logic switch a QTimer through the Temporizador interface, without knowing Qt.
class MainWindow::QtTemporizador final : public Temporizador {
 public:
  explicit QtTemporizador(QTimer& timer) : timer_(timer) {}
  // Enabling a timer that already runs restarts its interval, so the next tick comes a full
  // interval after the latest call.
  void SetEnabled(bool enabled) override {
    if (enabled)
      timer_.start();
    else
      timer_.stop();
  }
  bool Enabled() const override { return timer_.isActive(); }

 private:
  // Borrowed, not owned: the QTimer is a child of the window and is deleted by Qt after the
  // window's members, this adapter among them, are gone.
  QTimer& timer_;
};

bool MainWindow::TrayAvailable() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

// The widgets, actions and timers get the window as direct or indirect parent, which frees them.
// The memo's listener is added last, when the status box it writes to exists.
MainWindow::MainWindow(StatusMemo& memo, bool bandejaDisponivel)
    : memo_(memo), bandejaDisponivel_(bandejaDisponivel) {
  setWindowTitle("Comunicador Orvalia");
  setWindowIcon(IconePrograma());
  setObjectName("frmMaster");

  // Settings menu.
  QMenuBar* menu = menuBar();
  menu->setObjectName("MainMenu1");
  configBanco_ = menu->addAction("Config. Banco");
  configBanco_->setObjectName("ConfigBanco1");
  configBackup_ = menu->addAction("Config. Backup");
  configBackup_->setObjectName("ConfigBackup1");
  configBanco_->setEnabled(false);
  configBackup_->setEnabled(false);
  // Master and action are both looked up at the click, so they may be set after this connection.
  // The action runs inside Evento, like the button handlers, instead of being called directly.
  connect(configBanco_, &QAction::triggered, this, [this] {
    if (master_ && configBancoAcao_) master_->Evento(configBancoAcao_);
  });
  connect(configBackup_, &QAction::triggered, this, [this] {
    if (master_ && configBackupAcao_) master_->Evento(configBackupAcao_);
  });

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // Upper panel: the status icons and the two buttons.
  auto* topo = new QHBoxLayout;
  auto* grupo = new QGroupBox("Status dos serviços", central);
  auto* grade = new QHBoxLayout(grupo);
  for (const ItemStatus& item : kItensStatus) {
    auto* coluna = new QVBoxLayout;
    auto* imagem = new QLabel(grupo);
    imagem->setObjectName(item.nome);
    imagem->setFixedSize(kLadoIcone, kLadoIcone);
    // Each service shows the red picture until DefineIcone says otherwise.
    imagem->setPixmap(PicturaStatus(false));
    auto* legenda = new QLabel(item.legenda, grupo);
    legenda->setAlignment(Qt::AlignCenter);
    coluna->addWidget(imagem, 0, Qt::AlignHCenter);
    coluna->addWidget(legenda);
    grade->addLayout(coluna);
    icones_[static_cast<int>(item.icone)] = imagem;
  }
  topo->addWidget(grupo);
  topo->addStretch();
  auto* botoes = new QVBoxLayout;
  btnIniciar_ = new QPushButton("Iniciar", central);
  btnIniciar_->setObjectName("btnIniciar");
  btnParar_ = new QPushButton("Parar", central);
  btnParar_->setObjectName("btnParar");
  for (QPushButton* b : {btnIniciar_, btnParar_}) {
    b->setMinimumSize(110, 34);
    botoes->addWidget(b);
  }
  topo->addLayout(botoes);
  layout->addLayout(topo);
  connect(btnIniciar_, &QPushButton::clicked, this,
          [this] { Dispara(&TfrmMaster::btnIniciarClick); });
  connect(btnParar_, &QPushButton::clicked, this, [this] { Dispara(&TfrmMaster::btnPararClick); });

  // Lower panel: the status memo.
  mmStatus_ = new QPlainTextEdit(central);
  mmStatus_->setObjectName("mmStatus");
  mmStatus_->setReadOnly(true);
  // Beyond this count QPlainTextEdit drops its oldest lines, which bounds the memory of a program
  // left running for long.
  mmStatus_->setMaximumBlockCount(static_cast<int>(StatusMemo::kMaxLines) + 5);
  // The starting lines are written directly, since the listener does not exist yet. The length
  // goes along because a string_view need not end in a zero.
  for (std::string_view line : StatusMemo::LinhasIniciais())
    mmStatus_->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  layout->addWidget(mmStatus_, 1);
  // The connection module's backup progress, kept out of sight.
  mmBackup_ = new QPlainTextEdit(central);
  mmBackup_->setObjectName("mmBackup");
  mmBackup_->setPlainText("mmBackup");
  mmBackup_->setReadOnly(true);
  mmBackup_->setMaximumBlockCount(static_cast<int>(StatusMemo::kMaxLines));
  mmBackup_->setVisible(false);
  setCentralWidget(central);

  // Timers.
  tmSincroniza_ = new QTimer(this);
  tmSincroniza_->setObjectName("tmSincroniza");
  tmSincroniza_->setInterval(IntervaloSincroniza());
  connect(tmSincroniza_, &QTimer::timeout, this, [this] {
    // Named, so that it lives until Dispara returns; an unnamed temporary would stop the animation
    // before the pass began.
    const Trabalhando animada(*this);
    Dispara(&TfrmMaster::tmSincronizaTimer);
  });
  // The tray icon turns while a pass works (a frame whenever the pass lets events run).
  for (int quadro = 0; quadro < kQuadrosAnimacao; ++quadro)
    quadros_.push_back(IconePrograma(quadro));
  icone_ = IconePrograma();
  tmAnimacao_ = new QTimer(this);
  tmAnimacao_->setObjectName("tmAnimacao");
  tmAnimacao_->setInterval(kIntervaloAnimacao);
  connect(tmAnimacao_, &QTimer::timeout, this, [this] {
    // Wraps from 7 to 0. Eight frames of 45 degrees make a full circle, so the turn has no jump;
    // at 150 ms each it lasts 1200 ms.
    quadro_ = (quadro_ + 1) % kQuadrosAnimacao;
    trayIcon_->setIcon(quadros_[static_cast<std::size_t>(quadro_)]);
  });
  temporizador_ = std::make_unique<QtTemporizador>(*tmSincroniza_);
  timer1_ = new QTimer(this);
  timer1_->setObjectName("Timer1");
  timer1_->setSingleShot(true);
  timer1_->setInterval(kIntervaloTimer1);
  connect(timer1_, &QTimer::timeout, this, [this] { Dispara(&TfrmMaster::Timer1Timer); });

  // Tray icon and its menu.
  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName("PopupMenu1");
  QAction* restaurar = popupMenu_->addAction("Restaurar Programa");
  restaurar->setObjectName("Restaurar1");
  QAction* encerrar = popupMenu_->addAction("Fechar Programa");
  encerrar->setObjectName("Encerrar1");
  connect(restaurar, &QAction::triggered, this, [this] { Dispara(&TfrmMaster::Restaurar1Click); });
  connect(encerrar, &QAction::triggered, this, [this] { Dispara(&TfrmMaster::Encerrar1Click); });
  // The icon object is made even without a tray, because the animation sets its picture in either
  // case; only show() depends on the tray.
  trayIcon_ = new QSystemTrayIcon(icone_, this);
  trayIcon_->setObjectName("TrayIcon1");
  trayIcon_->setToolTip("Comunicador Orvalia");
  trayIcon_->setContextMenu(popupMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick) Dispara(&TfrmMaster::Restaurar1Click);
          });
  if (bandejaDisponivel_) trayIcon_->show();

  // Single border, client area of fixed size, centred on the desktop.
  setFixedSize(kLarguraCliente, kAlturaCliente + menu->sizeHint().height());
  // With no primary screen the position is left to the window system. The available area excludes
  // task bars and docks.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = geometry();
    area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());
  }

  // May be called on any thread. The text is copied into the queued call because the reference
  // need not outlive this one, and with the window as context Qt drops calls still pending when
  // the window is destroyed.
  memoListener_ = memo_.AddListener([this](const std::string& line) {
    const QString text = QString::fromStdString(line);
    if (NaThreadDaInterface())
      AppendLine(text);
    else
      QMetaObject::invokeMethod(
          this, [this, text] { AppendLine(text); }, Qt::QueuedConnection);
  });
}

MainWindow::~MainWindow() {
  // The listener captures this window, so it must leave the memo before the members it uses are
  // destroyed.
  memo_.RemoveListener(memoListener_);
}

void MainWindow::Conecta(TfrmMaster& master) {
  master_ = &master;
}

Temporizador& MainWindow::tmSincroniza() {
  return *temporizador_;
}

void MainWindow::IniciaTimer1() {
  timer1_->start();
}

void MainWindow::DefineJanelasDeConfiguracao(std::function<void()> banco,
                                             std::function<void()> backup) {
  configBancoAcao_ = std::move(banco);
  configBackupAcao_ = std::move(backup);
  // An empty function disables its item again, so this method can also take a settings window
  // away.
  configBanco_->setEnabled(static_cast<bool>(configBancoAcao_));
  configBackup_->setEnabled(static_cast<bool>(configBackupAcao_));
}

void MainWindow::DefineIcone(Icone icone, bool emOperacao) {
  QLabel* label = icones_[static_cast<int>(icone)];
  label->setPixmap(PicturaStatus(emOperacao));
  // Keeps the state readable on the label, as a pixmap cannot be asked which of the two pictures
  // it is.
  label->setProperty("emOperacao", emOperacao);
}

void MainWindow::HabilitaIniciar(bool habilitado) {
  btnIniciar_->setEnabled(habilitado);
}

void MainWindow::HabilitaParar(bool habilitado) {
  btnParar_->setEnabled(habilitado);
}

void MainWindow::Mostra() {
  // Changing the state and showing the window can bring changeEvent before this method ends. The
  // flag silences it there; otherwise the program's own restore would be reported as
  // RestauradaAoTamanhoNormal.
  mostrando_ = true;
  // Clears just the minimised bit, so a maximised state would survive.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  if (!PlataformaSemTela()) {
    raise();
    activateWindow();
  }
  mostrando_ = false;
}

void MainWindow::Minimiza() {
  // Sets no flag, unlike Mostra: the change passes through changeEvent and reaches
  // ApplicationEvents1Minimize just as a minimise by the user does.
  setWindowState(windowState() | Qt::WindowMinimized);
}

bool MainWindow::EscondeNaBandeja() {
  // Hidden without a tray icon, the window would leave the user no way back, so the request is
  // refused and false tells the caller.
  if (!bandejaDisponivel_) return false;
  hide();
  trayIcon_->show();
  trayIcon_->showMessage("Orvalia - Comunicador Web", "Orvalia Sistemas",
                         QSystemTrayIcon::Information);
  return true;
}

void MainWindow::Esconde() {
  hide();
}

void MainWindow::Encerra() {
  // Queued, so the handler that asked for the end returns before the event loop quits. The
  // application object must exist.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || mostrando_) return;
  // The event carries the old state only; the new one is read from the window. Just a change of
  // the minimised bit counts: going from maximised to normal gives false and false, and neither
  // handler is called.
  const bool antes = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
  const bool agora = windowState() & Qt::WindowMinimized;
  if (!antes && agora)
    Dispara(&TfrmMaster::ApplicationEvents1Minimize);
  else if (antes && !agora)
    Dispara(&TfrmMaster::RestauradaAoTamanhoNormal);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!master_) return QMainWindow::closeEvent(event);
  // With a master the close request is always turned down here, and what becomes of the window is
  // up to FormClose.
  event->ignore();
  Dispara(&TfrmMaster::FormClose);
}

void MainWindow::AdicionaLinhaBackup(const std::string& linha) {
  // Writes to the widget at once, with no queuing as for status lines, so the call must come on
  // the GUI thread.
  mmBackup_->appendPlainText(QString::fromStdString(linha));
}

void MainWindow::AppendLine(const QString& line) {
  mmStatus_->appendPlainText(line);
}

MainWindow::Trabalhando::Trabalhando(MainWindow& window) : window_(window) {
  // Only the outermost pass starts the animation. With one pass nested in another the count goes
  // 1, 2, 1, 0: the picture changes at the first step and at the last, not between.
  if (window_.trabalhos_++ > 0) return;
  window_.quadro_ = 0;
  window_.trayIcon_->setIcon(window_.quadros_.front());
  window_.tmAnimacao_->start();
}

MainWindow::Trabalhando::~Trabalhando() {
  if (--window_.trabalhos_ > 0) return;
  window_.tmAnimacao_->stop();
  window_.trayIcon_->setIcon(window_.icone_);
}

void MainWindow::Dispara(void (TfrmMaster::*handler)()) {
  // The pointer is copied, so the closure given to Evento needs nothing from the window. With no
  // master yet the event is dropped.
  if (TfrmMaster* master = master_) master->Evento([master, handler] { (master->*handler)(); });
}

}  // namespace orv
