#pragma once

// The main window "Comunicador Orvalia": the status icons, "Iniciar" and "Parar", the status memo,
// the settings menu, the loop's timers and the tray icon with its menu and balloon. A view of
// TfrmMaster (shell/service/master.h): it shows what the logic sets and hands the user's acts and
// the timers' ticks to the logic's handlers.

#include <QIcon>
#include <QMainWindow>
#include <functional>
#include <vector>

#include "shell/service/master.h"
#include "shell/service/status_memo.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace orv {

// The environment variable giving the loop a shorter tick than 6000 ms (the tests' programs):
// whole milliseconds from 10 to 6000, read when the window is made.
inline constexpr const char* kVariavelIntervaloSincroniza = "VORN_INTERVALO_SINCRONIZA_MS";

class MainWindow final : public QMainWindow, public MasterView {
 public:
  // The memo must outlive the window. Without a tray (`bandejaDisponivel` false, by default
  // where the desktop has none) the window is never hidden: minimised, it stays on the task bar.
  explicit MainWindow(StatusMemo& memo, bool bandejaDisponivel = TrayAvailable());
  ~MainWindow() override;

  // Hands the window's events to the logic (which must outlive the window's use).
  void Conecta(TfrmMaster& master);
  // tmSincroniza (6000 ms, or kVariavelIntervaloSincroniza's) as the logic drives it; its ticks go
  // to tmSincronizaTimer.
  Temporizador& tmSincroniza();
  // Starts Timer1: 2000 ms later the application minimises, once.
  void IniciaTimer1();
  // The settings windows opened by "Config. Banco" and "Config. Backup"; the items stay
  // disabled until they are given.
  void DefineJanelasDeConfiguracao(std::function<void()> banco, std::function<void()> backup);

  // MasterView.
  void DefineIcone(Icone icone, bool emOperacao) override;
  void HabilitaIniciar(bool habilitado) override;
  void HabilitaParar(bool habilitado) override;
  void Mostra() override;
  void Minimiza() override;
  bool EscondeNaBandeja() override;
  void Esconde() override;
  void Encerra() override;

  static bool TrayAvailable();
  // A line of the hidden backup memo (mmBackup).
  void AdicionaLinhaBackup(const std::string& linha);

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class QtTemporizador;
  // The tray icon's animation for as long as this lives.
  class Trabalhando {
   public:
    explicit Trabalhando(MainWindow& window);
    ~Trabalhando();
    Trabalhando(const Trabalhando&) = delete;
    Trabalhando& operator=(const Trabalhando&) = delete;

   private:
    MainWindow& window_;
  };

  void AppendLine(const QString& line);
  void Dispara(void (TfrmMaster::*handler)());

  StatusMemo& memo_;
  int memoListener_ = 0;
  bool bandejaDisponivel_;
  TfrmMaster* master_ = nullptr;
  bool mostrando_ = false;  // the window is shown by the program, not restored by the user
  QPlainTextEdit* mmStatus_ = nullptr;
  QPlainTextEdit* mmBackup_ = nullptr;
  QLabel* icones_[4] = {};
  QPushButton* btnIniciar_ = nullptr;
  QPushButton* btnParar_ = nullptr;
  QAction* configBanco_ = nullptr;
  QAction* configBackup_ = nullptr;
  QTimer* tmSincroniza_ = nullptr;
  QTimer* timer1_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QTimer* tmAnimacao_ = nullptr;
  QIcon icone_;
  std::vector<QIcon> quadros_;
  int quadro_ = 0;
  int trabalhos_ = 0;
  QMenu* popupMenu_ = nullptr;
  std::unique_ptr<QtTemporizador> temporizador_;
  std::function<void()> configBancoAcao_;
  std::function<void()> configBackupAcao_;
};

}  // namespace orv
