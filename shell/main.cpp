#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stop_token>
#include <thread>

#include "data/backup/backup_scheduler.h"
#include "data/modules/connection_module.h"
#include "data/modules/drive_mapping.h"
#include "data/pdv/pdv_copy.h"
#include "data/routines/event_log.h"
#include "data/routines/login.h"
#include "dfe/config/registration.h"
#include "dfe/system/file_utils.h"
#include "nfe/model/enums.h"
#include "operations/component/certificado.h"
#include "operations/component/configura_nfe.h"
#include "operations/component/data_sets.h"
#include "operations/download/download_xml.h"
#include "operations/send/operacoes_envio.h"
#include "platform/core_dumps.h"
#include "platform/db/client_library.h"
#include "platform/db/icu_placeholders.h"
#include "platform/parada.h"
#include "platform/private_files.h"
#include "shell/gui/backup_window.h"
#include "shell/gui/database_window.h"
#include "shell/gui/main_window.h"
#include "shell/gui/message_window.h"
#include "shell/gui/report_preview_window.h"
#include "shell/gui/report_progress_window.h"
#include "shell/gui/report_windows.h"
#include "shell/gui/screen.h"
#include "shell/messages/message_service.h"
#include "shell/service/danfes_pendentes.h"
#include "shell/service/espera_do_banco.h"
#include "shell/service/master.h"
#include "shell/service/temporarios.h"
#include "version.h"

namespace {

// Without any display the program runs on Qt's offscreen platform; with one it falls back to
// offscreen when the display cannot be reached.
void EscolhePlataforma() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen");
  else if (!qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
  else
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Without a session's run-time folder Qt warns and makes one itself: a folder of this user's
// alone in the temporary folder, kept for later runs.
void PreparaPastaDeExecucao() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  std::error_code ec;
  const std::filesystem::path temporaria = std::filesystem::temp_directory_path(ec);
  const std::string pasta = orv::PrivateRuntimeFolder(ec ? "/tmp" : temporaria.string());
  if (!pasta.empty()) qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(pasta));
}

bool NaThreadDaInterface() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

int sinalEscrita = -1;  // the write end of the signal pipe, for the handler

void AoSinal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(sinalEscrita, &byte, 1);
}

// SIGINT and SIGTERM end the program as "Fechar Programa" does, from the start-up's first dialog
// on. A thread of its own turns a signal into the program's stop at once (the work under way on
// the window's thread sees it at its next pause, however long it runs without events), then has
// the window's thread end the program in order. The database client's first attachment (also a
// failed one) puts handlers of its own in front that would shut its connections down under the
// running program (passing the signal on here): Reassume puts this one back in front of them.
class SinaisDeTermino {
 public:
  SinaisDeTermino(orv::Parada& parada, std::function<void()> encerra) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    leitura_ = fds[0];
    sinalEscrita = fds[1];
    vigia_ = std::thread([this, &parada, encerra = std::move(encerra)] {
      for (;;) {
        pollfd espera{leitura_, POLLIN, 0};
        if (::poll(&espera, 1, -1) < 0 && errno != EINTR) return;
        char buffer[16];
        bool sinal = false;
        while (::read(leitura_, buffer, sizeof buffer) > 0) sinal = true;
        if (fim_) return;
        if (!sinal) continue;
        recebido_ = true;
        parada.Pede();
        QMetaObject::invokeMethod(QCoreApplication::instance(), encerra, Qt::QueuedConnection);
      }
    });
    Reassume();
  }
  // A signal asked for the stop (an end of the program's own, a lost database, keeps its status).
  bool Recebido() const { return recebido_; }
  void Reassume() const {
    if (leitura_ < 0) return;
    struct sigaction acao = {};
    acao.sa_handler = AoSinal;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &acao, nullptr);
    ::sigaction(SIGTERM, &acao, nullptr);
  }
  // The program is ending in order by then: a further signal (a terminal's Ctrl+C reaches the
  // program and the script that then sends it SIGTERM) must not cut the rest short.
  ~SinaisDeTermino() {
    if (leitura_ < 0) return;
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    fim_ = true;
    AoSinal(0);
    vigia_.join();
    ::close(leitura_);
    ::close(sinalEscrita);
    sinalEscrita = -1;
  }
  SinaisDeTermino(const SinaisDeTermino&) = delete;
  SinaisDeTermino& operator=(const SinaisDeTermino&) = delete;

 private:
  int leitura_ = -1;
  std::atomic<bool> recebido_{false};
  std::atomic<bool> fim_{false};
  std::thread vigia_;
};

// Points at an object for as long as this lives.
template <class T>
class ApontaEnquantoVive {
 public:
  ApontaEnquantoVive(T*& pointer, T& object) : pointer_(pointer) { pointer_ = &object; }
  ~ApontaEnquantoVive() { pointer_ = nullptr; }
  ApontaEnquantoVive(const ApontaEnquantoVive&) = delete;
  ApontaEnquantoVive& operator=(const ApontaEnquantoVive&) = delete;

 private:
  T*& pointer_;
};

}  // namespace

int main(int argc, char** argv) {
  orv::DesligaCoreDumps();
  if (argc > 1 && std::strcmp(argv[1], "--version") != 0) {
    std::cerr << "uso: vorncomunicador [--version]\n";
    return 2;
  }
  std::cout << "Comunicador Orvalia " << ORV_VERSION << std::endl;
  if (argc > 1) return 0;

  EscolhePlataforma();
  PreparaPastaDeExecucao();
  QApplication app(argc, argv);
  // The window lives in the tray; only "Fechar Programa" or closing it ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  orv::RegisterDFeLibraries();
  orv::RegisterNFeEventConverter();

  // Where nobody sees the window, each memo line also goes to standard output with its time.
  orv::StatusMemo memo;
  if (orv::PlataformaSemTela()) memo.AddListener(orv::LinhaComHora(std::cout));

  // The data modules' messages (start-up errors, the closing warning of a lost connection) show
  // their dialog where a person sees the screen; inside a pass of the request loop, off the window
  // thread and without a screen they go to the event log and the memo and questions get their
  // default answer, so nothing waits for a person in the loop.
  const orv::EventLog log(orv::ProgramFolder());
  orv::TfrmMaster* masterAtivo = nullptr;
  // The program's stop (SIGINT, SIGTERM, "Fechar Programa"): from then on no dialog waits for a
  // person either, and the long work under way (an exchange, an e-mail, a backup, the
  // point-of-sale copy, a wait for a locked row) gives up within seconds.
  orv::Parada parada;
  orv::HeadlessMessagePresenter presenterRotina(
      [&memo](const std::string& line) { memo.Add(line); });
  const std::unique_ptr<orv::MessagePresenter> presenterTela =
      orv::MakeMessagePresenter([&memo](const std::string& line) { memo.Add(line); });
  orv::RoutingMessagePresenter presenter(*presenterTela, presenterRotina, [&] {
    return parada.Pedida() || (masterAtivo != nullptr && masterAtivo->EmPassagem());
  });
  orv::MessageService service(presenter, log);
  orv::MessageServiceDialogs mensagens(service);

  // The settings windows, opened by a person, show their messages as dialogs where there is a
  // screen.
  const std::unique_ptr<orv::MessagePresenter> presenterJanelas =
      orv::MakeMessagePresenter([&memo](const std::string& line) { memo.Add(line); });
  orv::MessageService serviceJanelas(*presenterJanelas, log);
  orv::MessageServiceDialogs mensagensJanelas(serviceJanelas);

  // A stop from the first moment on: a start-up dialog that waits for a person closes, and the
  // start-up ends before the loop begins; once the window's logic runs, it stops as "Fechar
  // Programa" does.
  const SinaisDeTermino sinais(parada, [&] {
    presenter.CloseAll();
    presenterJanelas->CloseAll();
    if (orv::TfrmMaster* master = masterAtivo)
      master->Evento([master] { master->Encerrar1Click(); });
  });
  // The status of the end: 0 for a stop asked for, 1 after a failure of the database (a service
  // manager starts the program again), else the message loop's. Every orderly end says so.
  bool encerrar = false;
  const auto codigoDeSaida = [&](int codigo) {
    std::cout << "Comunicador Orvalia encerrado." << std::endl;
    return sinais.Recebido() ? 0 : encerrar ? 1 : codigo;
  };

  // The modules of the start-up, in their order; each lives until the process ends.
  orv::TdmConnection::Environment ambiente;
  ambiente.terminate = [&encerrar] {
    encerrar = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
  };
  // After a commit of the shared transaction: memory back to the system, the events run once.
  ambiente.trimMemory = [] {
    ::malloc_trim(0);
    if (NaThreadDaInterface()) QCoreApplication::processEvents();
  };
  ambiente.parada = &parada;
  ambiente.exigeBancoCompleto = true;
  // The point-of-sale copy's connections: the client's first attachment puts its signal handlers
  // in front of the program's, which would shut the copy's connections down under it at a stop
  // (and with them the switching on of the triggers it switched off).
  const orv::AmbienteMultiBase ambienteCopia{&parada, [&sinais] { sinais.Reassume(); }};
  ambiente.ReligaGatilhosPDV = [&ambienteCopia](orv::TdmConnection& dm) {
    return orv::ReligaGatilhosPDV(dm, ambienteCopia);
  };
  ambiente.SincronizaMultiBase = [&ambienteCopia](orv::TdmConnection& dm) {
    orv::SincronizaMultiBase(dm, ambienteCopia);
  };
  ambiente.LimpaVarRel = [](orv::TdmConnection& dm) { dm.LimpaVarRel(); };
  ambiente.MapeiaUnidadeRede = [](orv::TdmConnection& dm) { orv::MapeiaUnidadeRede(dm); };
  ambiente.CriaMD5app = [](orv::TdmConnection& dm) { dm.CriaMD5app(); };
  // The module's backup lines go to the main window's hidden memo once it exists.
  orv::MainWindow* janelaPrincipal = nullptr;
  ambiente.memoBackup = [&janelaPrincipal](const std::string& linha) {
    if (janelaPrincipal != nullptr) janelaPrincipal->AdicionaLinhaBackup(linha);
  };
  // A database server not there yet is waited for, said once, its return said too; a stop ends
  // the wait at once.
  ambiente.aguardaBanco = [&memo, &log, &parada, &sinais](const orv::db::ConnectionParams& params) {
    orv::EsperaDoBanco::Opcoes opcoes;
    opcoes.parada = &parada;
    // The client's failed attachment put its signal handlers in front of the program's.
    opcoes.pausa = [&parada, &sinais](std::chrono::milliseconds pausa) {
      sinais.Reassume();
      return orv::PausaOuParada(&parada, pausa);
    };
    opcoes.diz = [&memo, &log](const std::string& linha) {
      memo.Add(linha);
      log.Write("Comunicador", "Banco de dados", linha);
    };
    orv::EsperaDoBanco espera(std::move(opcoes));
    return espera.Aguarda(params);
  };
  ambiente.processaEventos = [] {
    if (NaThreadDaInterface()) QCoreApplication::processEvents();
  };
  // Code loaded or run from beside the executable must be this user's alone: checked before the
  // first attach, which loads libraries from there.
  if (const std::string inseguro = orv::ArquivosDoProgramaInseguros(orv::ProgramFolder());
      !inseguro.empty()) {
    mensagens.Exibe(orv::eMSG::ERR_OTHER,
                    "O programa foi encerrado: um arquivo que ele carregaria pode ter sido "
                    "alterado por outro usuário.",
                    "OPS, ALGO DEU ERRADO!", inseguro);
    return 1;
  }
  // Before the first attach: the embedded engine's search for ICU ends at the stand-ins beside
  // the program, which the executable's library path names first.
  const std::string pastaIcu = orv::ProgramFolder() + orv::db::kIcuPlaceholderFolder;
  if (!orv::db::PrepareIcuPlaceholders(pastaIcu))
    log.Write(
        "Comunicador", "Nomes do ICU para o banco embutido",
        "A pasta " + pastaIcu + " não pôde ser preparada: o banco embutido demora mais a abrir.");
  orv::TdmConnection dmConnection(mensagens, ambiente);
  // Stopped while the start waited for the database server: nothing more to start.
  if (parada.Pedida()) return codigoDeSaida(0);
  orv::TdmDataSets dmDataSets(dmConnection.FDConnection1);
  // The loop's sends run on the window's thread: while one waits for the network (a bounded
  // time), the window paints and its timers run; clicks and keys wait for the send's end.
  dmDataSets.NFE.SSL().SetAoAguardar([] {
    if (NaThreadDaInterface()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  // The stop gives up the exchange under way at once, from whichever thread asks for it.
  const std::stop_callback interrompeTrocas(parada.Token(),
                                            [&dmDataSets] { dmDataSets.NFE.SSL().Interromper(); });
  dmDataSets.MAILNFE.SetParada(&parada);
  orv::MainWindow frmMaster(memo);
  // The report components show their preview and printer dialog where a person sees the windows;
  // without a screen they keep refusing both.
  const std::shared_ptr<orv::report::ReportViewer> visualizador = orv::MakeReportViewer(&frmMaster);
  dmDataSets.DANFE.Engine().SetViewer(visualizador);
  dmDataSets.DANFCE.Engine().SetViewer(visualizador);
  // Preparing many documents shows its progress where a person sees the windows.
  const std::function<void(int, int)> progresso = orv::MakeReportProgress();
  dmDataSets.DANFE.Engine().OnProgresso = progresso;
  dmDataSets.DANFCE.Engine().OnProgresso = progresso;
  janelaPrincipal = &frmMaster;
  dmConnection.DefineSaidaRelatorio(orv::SaidaRelatorioDaTela(
      dmConnection, visualizador, std::make_shared<orv::report::CupsPrintQueue>(), &frmMaster));
  // The backups write to the memo; their failures too, so no message box holds the loop.
  orv::BackupScheduler::Environment backupEnv;
  backupEnv.memo = [&memo](const std::string& line) { memo.Add(line); };
  backupEnv.mainConnection = &dmConnection.FDConnection1;
  backupEnv.parada = &parada;
  backupEnv.log = &log;
  if (auto libera = orv::LiberacaoDoAmbiente(orv::kVariavelLiberaBackup, &parada))
    backupEnv.emEtapa = [libera = std::move(libera)](const std::string&) { libera(); };
  orv::AgendaDoBackup agendaBackup(std::move(backupEnv));
  orv::StatusServicoDoComponente statusServico(dmDataSets.NFE);
  // The component's configuration for the settings file's company, shared by the operations of
  // the main thread (CaminhoPDF among them).
  orv::TContextoDANFe contextoNFe(dmConnection, dmDataSets);
  contextoNFe.Aviso = [&memo](const std::string& linha) { memo.Add(linha); };
  // The component configured for a model; the text of what stopped it, empty when it is ready.
  const auto configura = [&contextoNFe](const std::string& modelo, bool avisa) {
    std::string mensagem;
    orv::ConfiguraNFe(contextoNFe, modelo, false, avisa, mensagem);
    return mensagem;
  };
  // The request operations of the loop: the builder's modules on the main connection, the
  // component configured for each row's model, the system's clock and random source.
  orv::ConsultaBusca cdsBusca(dmConnection.FDConnection1);
  orv::GeraNFeModulos modulosGera{
      dmDataSets,
      dmConnection.fdqBusca,
      dmConnection.fdqBusca2,
      dmConnection.CriaDMConfig().fdqConfig,
      dmConnection.EmpresaAtual,
      cdsBusca,
      dmConnection.FDTransaction1(),
      [&configura](const std::string& modelo) { configura(modelo, true); },
      orv::SystemClock(),
      orv::SystemRandom()};
  orv::TContextoEnvio contextoEnvio{contextoNFe, modulosGera};
  orv::OperacoesNFeEnvio operacoes(contextoEnvio);
  // No certificate named at all: requests wait, and the settings file's keys are named.
  const auto semCertificado = [&dmDataSets, &dmConnection] {
    return orv::CertificadoNaoConfigurado(dmDataSets.NFE.Configuracoes().Certificados(),
                                          dmConnection.configini().FileName(),
                                          dmConnection.EmpresaAtual.CNPJ());
  };
  // The download thread works on connections and components of its own; its pauses run faster
  // when the environment asks (the tests' programs).
  std::optional<orv::AcceleratedPauseClock> pausasDownload;
  if (const int fator = orv::FatorAceleracaoDownload(); fator > 1) pausasDownload.emplace(fator);
  orv::TfrmMaster master(
      frmMaster, frmMaster.tmSincroniza(),
      {.dmConnection = dmConnection,
       .dmDataSets = dmDataSets,
       .memo = memo,
       .operacoes = &operacoes,
       .configuraNFe = [&configura] { return configura("55", true); },
       // Requests wait in the table while the component cannot be configured.
       .impedimento =
           [&configura, &semCertificado] {
             const std::string configuracao = configura("55", false);
             return configuracao.empty() ? semCertificado() : configuracao;
           },
       .criaDownloadXML = [&dmConnection, &memo,
                           &pausasDownload]() -> std::unique_ptr<orv::TarefaDownloadXML> {
         orv::TContextoDownloadXML contexto = orv::ContextoDownloadXML(
             dmConnection, [&memo](const std::string& linha) { memo.Add(linha); });
         if (pausasDownload) contexto.Pausas = &*pausasDownload;
         return std::make_unique<orv::ThreadDownloadXML>(std::move(contexto));
       },
       .statusServico = &statusServico,
       .backup = &agendaBackup,
       .internetConectada = {},
       .trocas = &dmDataSets.NFE.SSL(),
       .parada = &parada,
       .antesDoDANFE = orv::LiberacaoDoAmbiente(orv::kVariavelLiberaDANFE, &parada),
       .avisoCertificado =
           [&dmDataSets, &dmConnection, &semCertificado] {
             const std::string falta = semCertificado();
             return !falta.empty() ? falta
                                   : orv::AvisoDoCertificado(dmDataSets.NFE, orv::SystemClock(),
                                                             dmConnection.EmpresaAtual.CNPJ());
           },
       .relogio = &orv::SystemClock()});
  frmMaster.Conecta(master);
  const ApontaEnquantoVive<orv::TfrmMaster> apontaMaster(masterAtivo, master);

  QPointer<orv::DatabaseWindow> frmBanco;
  QPointer<orv::BackupWindow> frmBackup;
  frmMaster.DefineJanelasDeConfiguracao(
      [&] {
        orv::AbreConfigBanco(frmBanco, &frmMaster, dmConnection.ProgramFolder(), mensagensJanelas);
      },
      [&] { orv::AbreConfigBackup(frmBackup, &frmMaster, dmConnection.ProgramFolder()); });
  const orv::TfrmLogin frmLogin;
  if (parada.Pedida() || encerrar) return codigoDeSaida(0);
  // The database client is loaded by now (the start-up's first query attached or tried to), with
  // its handlers.
  sinais.Reassume();

  std::cout << "Biblioteca do Firebird: " << orv::db::ClientLibrary() << '\n'
            << "Banco de dados: " << dmConnection.FDConnection1.Params().AttachString() << '\n'
            << "Módulo: " << frmLogin.Modulo << std::endl;

  const std::string avisoFuso = orv::AvisoDeFusoHorario(
      dmConnection.VornParametros.EmpresaUF, orv::DeslocamentoLocal(), orv::SystemClock().Now());
  if (!avisoFuso.empty()) {
    memo.Add(avisoFuso);
    log.Write("Comunicador", "Fuso horário", avisoFuso);
  }
  master.Evento([&master] { master.FormCreate(); });
  // From the loop's first pass on, a lost database server is said and waited for there.
  dmConnection.LacoAguardaBancoPerdido();
  master.Evento([&master] { master.Mostra(); });
  // Temporaries that a kill during a save left beside the documents (older than an hour: a
  // younger one may be another communicator's save on a shared folder).
  master.Evento([&] {
    auto& arquivos = dmDataSets.NFE.Configuracoes().Arquivos();
    const std::size_t removidos = orv::RemoveTemporariosAntigos(
        {arquivos.PathSalvar(), arquivos.PathNFe(), arquivos.PathEvento(), arquivos.PathInu(),
         contextoNFe.CaminhoPDF},
        std::chrono::hours(1));
    if (removidos > 0)
      memo.Add(std::to_string(removidos) +
               " arquivo(s) temporário(s) de gravações interrompidas removido(s).");
  });
  // A stop or a lost database during the first pass came before the loop could take its end.
  if (parada.Pedida() || encerrar) return codigoDeSaida(0);
  // Also when the start-up's queries failed before any attachment: the first pass's did by now.
  sinais.Reassume();
  frmMaster.IniciaTimer1();
  return codigoDeSaida(QApplication::exec());
}
