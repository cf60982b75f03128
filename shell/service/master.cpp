/*
 * Drives the service from the window's events: a timer tick runs the request monitor, then the
 * backup scheduler, and turns the timer on again while `inicia_` holds. Work inside a pass or a
 * status call can let other events run, so `emPassagem_` and `emStatus_` turn nested ticks away,
 * and a showing during a pass leaves its FormShow to the pass's end. Both ways of ending go
 * through Interrompe, after which Parando keeps new passes from beginning.
 */
#include "shell/service/master.h"

#include <ctime>
#include <utility>

#include "data/routines/event_log.h"
#include "data/routines/sql_lines.h"
#include "dfe/text/unicode.h"
#include "platform/db/backup.h"
#include "platform/durable_file.h"
#include "platform/net_state.h"

namespace orv {
namespace {

// Counts a pass or a call under way for its scope.
class EmCurso {
 public:
  explicit EmCurso(int& count) : count_(count) { ++count_; }
  // Runs also when an exception leaves the scope; a count left raised would shut out every later
  // tick.
  ~EmCurso() { --count_; }
  EmCurso(const EmCurso&) = delete;
  EmCurso& operator=(const EmCurso&) = delete;

 private:
  int& count_;
};

std::string Mensagem(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "erro";
  }
}

// What the requests a backup held waited for (the pass after it says how many there were).
constexpr char kAposBackup[] =
    "o fim do backup: enquanto um backup é feito nenhuma solicitação é atendida; programe os "
    "backups para horários de pouco movimento.";

}  // namespace

std::string AvisoDeFusoHorario(std::string_view uf, long segundosUTC, TDateTime agora) {
  if (Trim(uf).empty()) return {};
  // Seconds become minutes, so -10800 is passed as -180. The offsets are then compared as text,
  // which needs both functions to write them in the same form.
  const std::string computador = OffsetTextFromMinutesEast(segundosUTC / 60);
  const std::string estado = StateUTCOffset(uf, agora);
  if (computador == estado) return {};
  return "Atenção: o fuso horário do computador (UTC" + computador +
         ") difere do fuso do estado da empresa (" + std::string(uf) + ", UTC" + estado +
         "). Os documentos são datados no horário do estado; os demais horários (recibos, "
         "registro de eventos) seguem o computador. Defina o fuso do estado (por exemplo "
         "TZ=America/Sao_Paulo).";
}

long DeslocamentoLocal() {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  // A failed conversion counts as UTC.
  if (::localtime_r(&agora, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

std::string CertificadoNaoConfigurado(const TCertificadosConf& certificados,
                                      std::string_view arquivoIni, std::string_view cnpj) {
  if (!Trim(certificados.ArquivoPFX()).empty() || !certificados.DadosPFX().empty() ||
      !Trim(certificados.URLPFX()).empty() || !Trim(certificados.NumeroSerie()).empty())
    return {};
  return "Certificado digital não configurado: falta a chave certificado na seção [DFE] (ou na "
         "seção [ELETRONICOS_" +
         std::string(cnpj) + "]) do arquivo de configurações " + std::string(arquivoIni) +
         ", e a configuração do emissor eletrônico não traz o número de série do certificado. "
         "As solicitações aguardam em NFE_INSTRUCAO até que ele seja configurado.";
}

// The lambda runs once, during construction, and wraps the backup function so that each call
// raises `rodou_`. The wrapper stored in the scheduler holds `this`, so the object must stay at
// its address.
AgendaDoBackup::AgendaDoBackup(BackupScheduler::Environment environment)
    : scheduler_([this, &environment] {
        BackupScheduler::BackupFunction servico = std::move(environment.backup);
        if (!servico) {
          // Takes only `parada`, by value, because `environment` is moved from below and is gone
          // by the time a backup runs.
          servico = [parada = environment.parada](const db::ConnectionParams& params,
                                                  DurableFile& out,
                                                  const db::ProgressCallback& progress) {
            db::BackupDatabase(params, out, progress, parada);
          };
        }
        environment.backup = [this, servico = std::move(servico)](
                                 const db::ConnectionParams& params, DurableFile& out,
                                 const db::ProgressCallback& progress) {
          // Raised before the service is called, so a backup that fails still counts as run if the
          // scheduler keeps the exception to itself.
          rodou_ = true;
          servico(params, out, progress);
        };
        return std::move(environment);
      }()) {}

bool AgendaDoBackup::MonitoraBackup() {
  rodou_ = false;
  scheduler_.MonitoraBackup();
  return rodou_;
}

// The initialisers after `c_` read from it, since the parameter has been moved from, and the
// monitor is given the address of `log_`. The members must therefore stay declared in the order
// `c_`, `log_`, `monitor_`.
TfrmMaster::TfrmMaster(MasterView& view, Temporizador& tmSincroniza, Colaboradores colaboradores)
    : view_(view),
      tmSincroniza_(tmSincroniza),
      c_(std::move(colaboradores)),
      log_(c_.dmConnection.ProgramFolder()),
      monitor_(c_.dmConnection.FDConnection1, c_.memo, c_.operacoes, &log_,
               {.empresa = c_.dmConnection.Empresa,
                .impedimento = c_.impedimento,
                .maquina = {},
                .processo = 0,
                .encerrando = [this] { return Parando(); },
                .trocasAbandonadas =
                    [this] {
                      return ContaAbandonos(c_.trocas ? c_.trocas->Interrompidas() : 0, c_.parada);
                    },
                .antesDoDANFE = c_.antesDoDANFE}) {
  if (!c_.internetConectada) c_.internetConectada = [] { return InternetConnected(); };
}

TfrmMaster::~TfrmMaster() {
  ParaDownloadXML();
}

void TfrmMaster::FormCreate() {
  inicia_ = true;
  tmSincroniza_.SetEnabled(true);
  minimizada_ = true;
  c_.dmConnection.CriaDMConfig();
}

void TfrmMaster::Mostra() {
  view_.Mostra();
  // A window already visible is only brought forward; the service is not started again. The flag
  // is set before the pass is checked, so a second showing in the same pass also ends here.
  if (visivel_) return;
  visivel_ = true;
  // Shown while a pass lets the events run (its commits): the start configures the component the
  // pass is working with, so it waits for the pass's end.
  if (emPassagem_ > 0) {
    mostraAdiada_ = true;
    return;
  }
  FormShow();
}

void TfrmMaster::FormShow() {
  try {
    // Has its own try so that a failure in the backup settings is noted in the memo and the
    // service still starts.
    if (c_.backup) c_.backup->ConfiguraBackUp();
  } catch (...) {
    c_.memo.Add(Mensagem(std::current_exception()));
  }
  AbreTela();
}

void TfrmMaster::AbreTela() {
  if (SemBanco()) return;
  try {
    // Comes before Status, which asks the service through the component configured here. A message
    // does not end the start: it goes to the memo, and only the certificate's question is left
    // out.
    const std::string configuracao =
        c_.configuraNFe ? c_.configuraNFe() : std::string(kSemConfiguracaoNFe);
    c_.memo.Add(configuracao);
    if (configuracao.empty()) AvisaCertificado();
    c_.memo.Add("");
    c_.memo.Add("Serviço Iniciado!");
    c_.memo.Add("");
    if (c_.backup) c_.backup->LeBackup();
    EmpresaLogada = 0;
    IDFuncionario = 0;
    IDCaixa = 0;
    Status();
    btnIniciarClick();
  } catch (...) {
    c_.memo.Add(Mensagem(std::current_exception()));
  }
}

void TfrmMaster::AvisaCertificado() {
  if (!c_.avisoCertificado) return;
  // The day is noted before the question, so a question that fails is not repeated at every tick.
  // The cast drops the time of day: 45000.25 and 45000.75 are both day 45000.
  if (c_.relogio) diaAvisoCertificado_ = static_cast<long>(c_.relogio->Now());
  std::string aviso;
  try {
    aviso = c_.avisoCertificado();
  } catch (...) {
    aviso = Mensagem(std::current_exception());
  }
  // The new text is kept even when empty, so a warning that goes away and later returns is said
  // again.
  if (std::exchange(avisoCertificado_, aviso) == aviso || aviso.empty()) return;
  c_.memo.Add(aviso);
  log_.Write("Comunicador", "Certificado digital", aviso);
}

void TfrmMaster::Status() {
  bool internet = false;
  try {
    internet = c_.internetConectada();
  } catch (...) {
    // A failed check shows the stopped icon.
  }
  view_.DefineIcone(Icone::Internet, internet);

  bool nfe = false;
  try {
    // Its wait lets the timer run; a pass started there would wait for the facade this call
    // holds.
    const EmCurso status(emStatus_);
    nfe = c_.statusServico && c_.statusServico->Executar();
  } catch (...) {
    // A failed status call shows the stopped icon; nothing else.
  }
  view_.DefineIcone(Icone::NFe, nfe);

  view_.DefineIcone(Icone::Nuvem, false);
  view_.DefineIcone(Icone::Nuvem2, false);
  view_.HabilitaIniciar(!tmSincroniza_.Enabled());
}

void TfrmMaster::tmSincronizaTimer() {
  if (emPassagem_ > 0 || emStatus_ > 0 || Parando() || SemBanco()) return;
  {
    // Ends with the inner block, before the FormShow at the bottom: that call reaches this handler
    // again through btnIniciarClick, and its tick would be skipped if the count were still raised.
    const EmCurso passagem(emPassagem_);
    tmSincroniza_.SetEnabled(false);
    MonitoraDocumentos();
    try {
      // The stop is checked again because it may have been asked for during the request pass. When
      // a backup ran, the monitor is told what the requests were waiting for.
      if (c_.backup && !Parando() && c_.backup->MonitoraBackup()) monitor_.Aguardaram(kAposBackup);
    } catch (...) {
      c_.memo.Add(Mensagem(std::current_exception()));
    }
  }
  // Stays out until a start has asked once, as -1 marks. Later ticks of the same day compare equal
  // and ask nothing.
  if (diaAvisoCertificado_ >= 0 && c_.relogio && !Parando() &&
      static_cast<long>(c_.relogio->Now()) != diaAvisoCertificado_) {
    AvisaCertificado();
  }
  // Idle until the next tick: the memory the pass freed goes back to the system once.
  c_.dmConnection.TrimAppMemorySizeOcioso();
  // Read after the work, since "Parar" may have been pressed during the pass; the timer then stays
  // off.
  if (inicia_ && !Parando()) tmSincroniza_.SetEnabled(true);
  if (std::exchange(mostraAdiada_, false) && !Parando()) FormShow();
}

void TfrmMaster::MonitoraDocumentos() {
  if (minimizada_) monitor_.MonitoraDocumentos();
}

void TfrmMaster::btnIniciarClick() {
  if (Parando() || SemBanco()) return;
  // Set before the tick, which turns the timer on at its end only when the service is marked as
  // started.
  inicia_ = true;
  tmSincronizaTimer();
  db::Query& emissor = c_.dmDataSets.fdqConfigEmissor;
  ReopenWith(emissor, c_.dmConnection.Empresa);
  // The test for a thread already held keeps a repeated start from replacing it.
  if (emissor.FieldByName("MANIFESTACOMUNICADOR").AsInteger() == 1 && !LeituraDownloadXML_ &&
      c_.criaDownloadXML) {
    LeituraDownloadXML_ = c_.criaDownloadXML();
    if (LeituraDownloadXML_) LeituraDownloadXML_->Start();
  }
  view_.HabilitaIniciar(false);
  view_.HabilitaParar(true);
}

void TfrmMaster::btnPararClick() {
  // Cleared so that a pass under way does not turn the timer on again when it ends.
  inicia_ = false;
  tmSincroniza_.SetEnabled(false);
  ParaDownloadXML();
  view_.HabilitaIniciar(true);
  view_.HabilitaParar(false);
}

void TfrmMaster::ParaDownloadXML() {
  if (!LeituraDownloadXML_) return;
  try {
    LeituraDownloadXML_->Stop();
  } catch (...) {
    // Errors of the stop are ignored: the thread object goes all the same.
  }
  // Leaves the pointer null, which lets a later start create a new thread.
  LeituraDownloadXML_.reset();
}

void TfrmMaster::Timer1Timer() {
  view_.Minimiza();
}

void TfrmMaster::ApplicationEvents1Minimize() {
  minimizada_ = true;
  try {
    // Only a window really hidden in the tray counts as not visible, so showing it later runs
    // FormShow. Where there is no tray, Mostra finds it still visible and starts nothing.
    if (view_.EscondeNaBandeja()) visivel_ = false;
  } catch (...) {
    // The window stays where it is; the state is minimised all the same.
  }
}

void TfrmMaster::RestauradaAoTamanhoNormal() {
  minimizada_ = false;
}

void TfrmMaster::Restaurar1Click() {
  Mostra();
}

void TfrmMaster::Encerrar1Click() {
  // Goes first so that no pass can begin while ParaDownloadXML waits for the thread to end.
  Interrompe();
  ParaDownloadXML();
  view_.Encerra();
}

void TfrmMaster::FormClose() {
  Interrompe();
  ParaDownloadXML();
  view_.Esconde();
  visivel_ = false;
  view_.Encerra();
}

void TfrmMaster::Interrompe() {
  // Raised before the exchange is interrupted, so work that gives up because of it already finds
  // Parando true. It also makes the stop hold when there is no `parada`.
  encerrando_ = true;
  tmSincroniza_.SetEnabled(false);
  if (c_.parada) c_.parada->Pede();
  if (c_.trocas) c_.trocas->Interromper();
}

void TfrmMaster::Evento(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    log_.Write("Comunicador", "Erro não tratado", Mensagem(std::current_exception()));
  }
}

}  // namespace orv
