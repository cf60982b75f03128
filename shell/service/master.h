#pragma once

// The main window's logic, apart from any window toolkit: the start and stop of the service, the
// tick of the loop with the request monitor and the backup scheduler, the status icons, the
// download thread, and the window's minimised state with the tray. The window (shell/gui) is a
// view of it: it shows what the logic sets and passes the user's acts to its handlers.
//
// States of the service: running (loop timer on, "Iniciar" off, "Parar" on, download thread
// running when the emitter settings ask for it) and stopped (timer off, no thread, "Iniciar" on).
// Every showing of the window starts the service again. Apart from that, the window is minimised
// (in the tray, or shown again from the tray: requests are processed) or restored by the user to
// normal size (requests wait; ticks and backups go on).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/backup/backup_scheduler.h"
#include "data/modules/connection_module.h"
#include "data/modules/nfe_data_sets.h"
#include "data/routines/event_log.h"
#include "dfe/security/ssl.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/web_services.h"
#include "operations/interface/operacoes_nfe.h"
#include "platform/clock.h"
#include "platform/parada.h"
#include "shell/service/request_monitor.h"
#include "shell/service/status_memo.h"

namespace orv {

// The status icons: imInternet, imNFE, imCloud and Image2.
enum class Icone { Internet, NFe, Nuvem, Nuvem2 };

class MasterView {
 public:
  virtual ~MasterView() = default;
  // The running (imStart) or the stopped (imStop) picture.
  virtual void DefineIcone(Icone icone, bool emOperacao) = 0;
  virtual void HabilitaIniciar(bool habilitado) = 0;
  virtual void HabilitaParar(bool habilitado) = 0;
  // Shows the window at its size and brings it to the front; the logic's state stays as it is.
  virtual void Mostra() = 0;
  // Minimises the application; the window reports it back through ApplicationEvents1Minimize.
  virtual void Minimiza() = 0;
  // Hides the window, shows the tray icon and its balloon. False where no tray exists: the
  // window then stays (minimised) where the user can reach it.
  virtual bool EscondeNaBandeja() = 0;
  virtual void Esconde() = 0;
  // Ends the application's message loop.
  virtual void Encerra() = 0;
};

// The loop's timer (tmSincroniza, 6000 ms): enabling it starts a full interval.
class Temporizador {
 public:
  virtual ~Temporizador() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

// What the window calls of the backup scheduler.
class AgendaBackup {
 public:
  virtual ~AgendaBackup() = default;
  // At every showing of the window, before the service starts.
  virtual void ConfiguraBackUp() = 0;
  // At every showing, after "Serviço Iniciado!": reloads the hours and lists them in the memo.
  virtual void LeBackup() = 0;
  // On every tick, after the request monitor, whether or not requests are processed: true when a
  // backup ran (the tick, and the requests with it, waited for its end). An exception it lets
  // out goes to the memo; the loop goes on.
  virtual bool MonitoraBackup() = 0;
};

// The program's backup scheduler, made from its environment, behind that interface: a backup
// runs when the scheduler hands the database to the backup service.
class AgendaDoBackup final : public AgendaBackup {
 public:
  explicit AgendaDoBackup(BackupScheduler::Environment environment);
  void ConfiguraBackUp() override { scheduler_.ConfiguraBackUp(); }
  void LeBackup() override { scheduler_.LeBackup(); }
  bool MonitoraBackup() override;

 private:
  bool rodou_ = false;  // in this tick
  BackupScheduler scheduler_;
};

// The authoriser's service status for the component as configured: true exactly when the
// service is in operation; failures raise.
class StatusServicoNFe {
 public:
  virtual ~StatusServicoNFe() = default;
  virtual bool Executar() = 0;
};

// The status service of the NF-e component as it is configured (the window configures it for model
// "55" at every showing, before it asks).
class StatusServicoDoComponente final : public StatusServicoNFe {
 public:
  explicit StatusServicoDoComponente(TOrvNFe& nfe) : nfe_(nfe) {}
  bool Executar() override { return nfe_.WebServices().StatusServico().Executar(); }

 private:
  TOrvNFe& nfe_;
};

class TfrmMaster {
 public:
  struct Colaboradores {
    TdmConnection& dmConnection;
    NFeDataSetQueries& dmDataSets;
    StatusMemo& memo;
    // The request operations; none: requests wait in the table and the memo says so.
    OperacoesNFe* operacoes = nullptr;
    // ConfiguraNFe as the window calls it at every showing: the data module's component for model
    // "55", not for the download thread, its dialog allowed (the communicator suppresses it);
    // gives the message text, empty after success. None: the memo says the component is not
    // configured.
    std::function<std::string()> configuraNFe;
    // Why requests cannot be carried out now (for example the component cannot be configured);
    // empty when they can. None: always ready.
    std::function<std::string()> impedimento;
    // A new download thread, not started. None: no thread, whatever MANIFESTACOMUNICADOR says.
    std::function<std::unique_ptr<TarefaDownloadXML>()> criaDownloadXML;
    StatusServicoNFe* statusServico = nullptr;  // none: the NF-e icon shows stopped
    AgendaBackup* backup = nullptr;
    std::function<bool()> internetConectada;  // empty: InternetConnected
    // The facade of the component the loop and the status icon send through: a stop interrupts
    // its exchange under way and refuses later ones. None: nothing to interrupt.
    TDFeSSL* trocas = nullptr;
    // The program's stop, which the work of a pass (an e-mail, a backup) gives up at; a stop asks
    // for it, and no request or backup begins once it is asked for. None: nothing to ask.
    Parada* parada = nullptr;
    // Runs before each owed DANFE is made (the tests' hold). None: nothing.
    std::function<void()> antesDoDANFE{};
    // Asked at every start once the component is configured: why the company's certificate
    // cannot be used, or that it ends soon; empty when there is nothing to say. Each text is said
    // once, in the memo and the event log. None: nothing asked.
    std::function<std::string()> avisoCertificado = {};
    // The program's clock: once a start asked for the certificate's warning, the loop asks again
    // on the first tick of every day, so a service left running is told of the end too (the days
    // left change the text). None: only at the start.
    const Clock* relogio = nullptr;
  };

  TfrmMaster(MasterView& view, Temporizador& tmSincroniza, Colaboradores colaboradores);
  // Stops the download thread.
  ~TfrmMaster();
  TfrmMaster(const TfrmMaster&) = delete;
  TfrmMaster& operator=(const TfrmMaster&) = delete;

  // Creation: service marked started, loop timer on, state minimised, configuration module made.
  void FormCreate();
  // The application shows the window (at start, and for "Restaurar Programa"); a window that was
  // not visible runs FormShow, at the end of the pass when a pass is running.
  void Mostra();
  // At every showing: the backup's settings, then AbreTela.
  void FormShow();
  // Start of the service: the component configured for model "55" (then what keeps its
  // certificate from signing, or its near end), "Serviço Iniciado!", the backup hours, the icons,
  // then btnIniciarClick. An exception ends the steps with its message in the memo. Nothing while
  // the settings file points at no database.
  void AbreTela();
  void Status();

  // One tick: timer off, the request monitor, the backup scheduler, then the timer on again
  // while the service is started, also after a failure. A tick asked for while a pass runs (from
  // a showing or "Iniciar" during the pass) is skipped: that pass re-enables the timer. A tick
  // that falls inside the status call (its wait lets the timer run) is deferred: the timer stays
  // on, and the showing's own pass or the next tick runs once the call has ended. Once the
  // program is ending no pass begins.
  // Before the timer is on again, the memory freed by a pass that committed goes back to the
  // system once. The first tick of a day asks for the certificate's warning again.
  void tmSincronizaTimer();
  // Whether a pass of the loop (request monitor and backups) is running now.
  bool EmPassagem() const { return emPassagem_ > 0; }
  // The request monitor, only while the window is minimised.
  void MonitoraDocumentos();

  // Starts the service: a tick at once, the emitter settings again, and the download thread when
  // MANIFESTACOMUNICADOR is 1 and none runs yet (a showing never starts a second one). Nothing
  // once the program is ending.
  void btnIniciarClick();
  void btnPararClick();
  // Stops the download thread cooperatively and waits for its end; errors are ignored.
  void ParaDownloadXML();

  // Two seconds after creation: the application minimises.
  void Timer1Timer();
  // The application was minimised: into the tray.
  void ApplicationEvents1Minimize();
  // The user restored the minimised window to normal size: requests wait until it is minimised
  // again.
  void RestauradaAoTamanhoNormal();
  // "Restaurar Programa": the window shows; its state stays minimised.
  void Restaurar1Click();
  // "Fechar Programa", and the program's stop (SIGINT, SIGTERM): the exchange under way is given
  // up as a failure (its request stays for the next start), no pass begins any more, the
  // download thread stops and the application ends.
  void Encerrar1Click();
  // The window is closed: the same stop.
  void FormClose();
  bool Encerrando() const { return encerrando_; }

  // Runs a handler for an event of the window; an exception it lets out is dropped (written to
  // the event log only), as the message loop does.
  void Evento(const std::function<void()>& handler);

  bool Iniciado() const { return inicia_; }
  bool Minimizada() const { return minimizada_; }
  bool Visivel() const { return visivel_; }
  bool DownloadXMLAtivo() const { return LeituraDownloadXML_ != nullptr; }

  // Read by the report variables and the shell's routines; 0 throughout in this program.
  int EmpresaLogada = 0;
  int LocalEstoque = 0;
  int IDFuncionario = 0;
  int IDCaixa = 0;

 private:
  // The program is ending: the exchange under way is given up, no pass begins any more.
  void Interrompe();
  // The certificate's warning, when there is a new one.
  void AvisaCertificado();
  // Interrompe ran, or the stop was asked for elsewhere (a signal).
  bool Parando() const { return encerrando_ || ParadaPedida(c_.parada); }
  // The settings file points at no database (said at the start): the service never starts, no
  // pass touches anything.
  bool SemBanco() const { return !c_.dmConnection.BancoIncompleto().empty(); }

  MasterView& view_;
  Temporizador& tmSincroniza_;
  Colaboradores c_;
  EventLog log_;
  RequestMonitor monitor_;
  bool inicia_ = false;
  bool minimizada_ = false;
  bool visivel_ = false;
  int emPassagem_ = 0;
  int emStatus_ = 0;           // status calls under way
  bool mostraAdiada_ = false;  // shown during a pass: FormShow runs at its end
  bool encerrando_ = false;
  std::string avisoCertificado_;   // the certificate's last warning said
  long diaAvisoCertificado_ = -1;  // the day it was last asked for; -1: never
  std::unique_ptr<TarefaDownloadXML> LeituraDownloadXML_;
};

// The start's warning when the computer's offset, `segundosUTC` east of UTC at `agora`, is not
// the offset of the company's state `uf` (built-in state table): the documents are dated in the
// state whatever the computer's zone, but the times the computer stamps elsewhere (receipt times,
// the event log) and those the ERP's workstations enter would not agree. Empty when they agree,
// or when the state is not known.
std::string AvisoDeFusoHorario(std::string_view uf, long segundosUTC, TDateTime agora);
// The computer's offset now, in seconds east of UTC.
long DeslocamentoLocal();

// Why the component, as configured, has no certificate at all (no file, bytes, address or serial
// number): names the keys of the settings file `arquivoIni` that give the company's file (`cnpj`
// as stored). Empty when a certificate is named, whether or not it can sign.
std::string CertificadoNaoConfigurado(const TCertificadosConf& certificados,
                                      std::string_view arquivoIni, std::string_view cnpj);

// The memo line of the service start when the configuration of the component is not built in.
inline constexpr char kSemConfiguracaoNFe[] =
    "Configuração de NF-e indisponível nesta versão: o componente NF-e não foi configurado.";

}  // namespace orv
