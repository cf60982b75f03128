#pragma once

// The download thread: in an endless cycle it fetches the documents the national distribution
// service holds for the company, records one MANIFESTOS row per NF-e, sends the recipient's
// awareness manifest for every pending row and downloads the full document by its key.
//
// The thread owns everything it works with: a document component per pass, a private connection
// per operation (reads included) and the copies in its context, made on the main thread before it
// starts. It never touches the main connection, the main component or a dialog. Every pause waits
// on the stop; Stop also aborts the HTTP transfer in progress and joins the thread.
//
//   auto thread = std::make_unique<ThreadDownloadXML>(contexto);  // suspended
//   thread->Start();
//   ...
//   thread->Stop();  // returns within about a second

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/modules/connection_module.h"
#include "data/routines/login.h"
#include "data/routines/message_dialogs.h"
#include "operations/download/worker_thread.h"
#include "operations/interface/operacoes_nfe.h"
#include "platform/clock.h"
#include "platform/db/connection.h"

namespace orv {

class TOrvNFe;

// What the thread needs, all copies or objects that may be used from another thread.
struct TContextoDownloadXML {
  // Those of the main connection: each operation opens a private connection with them.
  db::ConnectionParams Conexao;
  int Empresa = 0;
  // Makes the component of a pass.
  std::function<std::unique_ptr<TOrvNFe>()> CriaNFe;
  // Configures a component for model "55" over a private connection of its own; `download`
  // selects the download settings. Gives the failure's message, empty after success: a failure
  // leaves the component as configured so far and is only recorded. None: the component stays as
  // made.
  std::function<std::string(TOrvNFe& nfe, bool download)> ConfiguraNFe;
  // The running module and its message function: error dialogs show outside the communicator
  // only, when asked for and when there is one.
  std::string Modulo = kModuloComunicador;
  MessageDialogs* Mensagens = nullptr;
  // Receives what went wrong (for the event log); none: nothing is recorded.
  std::function<void(std::string_view descricao, std::string_view erro)> Registra;
  // A line for the status memo (a document that could not be stored, and its end); none: the
  // line goes only to Registra.
  std::function<void(const std::string& linha)> Memo;
  // Date and time of the manifests; pauses and the authority's waiting times.
  const Clock* Relogio = &SystemClock();
  PauseClock* Pausas = &SteadyPauseClock();
};

// Raised by a pause or a check once the stop was asked; only the thread body catches it.
struct DownloadInterrompido {};

// The running state of the thread, handed to each operation.
class TExecucaoDownloadXML {
 public:
  TExecucaoDownloadXML(const TContextoDownloadXML& contexto, WorkerThread::Control& controle)
      : Contexto(contexto), controle_(controle) {}

  const TContextoDownloadXML& Contexto;
  // Pauses; raises DownloadInterrompido when the stop came.
  void Pausa(std::chrono::milliseconds tempo);
  // Raises DownloadInterrompido when the stop was asked.
  void VerificaParada() const;
  PauseClock::TimePoint Agora() const { return controle_.Clock().Now(); }
  void Registra(std::string_view descricao, std::string_view erro) const;
  // A line for the memo and the event log.
  void Avisa(std::string_view descricao, const std::string& linha) const;

  // The authority forbids asking by NSU again before this time (after "nothing found", the last
  // batch, or a 656 rejection). Kept in the NSU table too, and read back at the first pass.
  PauseClock::TimePoint ProximaConsultaNSU{};
  bool EsperaLida = false;

 private:
  WorkerThread::Control& controle_;
};

// Manifest kinds (EnviaManifesto's `Tipo`).
inline constexpr int kManifConfirmacao = 0;       // 210200
inline constexpr int kManifCiencia = 1;           // 210210
inline constexpr int kManifDesconhecimento = 2;   // 210220
inline constexpr int kManifOperNaoRealizada = 3;  // 210240

// Pauses of the cycle.
inline constexpr std::chrono::milliseconds kPausaLonga{300000};
inline constexpr std::chrono::milliseconds kPausaCurta{3000};
inline constexpr std::chrono::milliseconds kPausaRepeticao{5000};
// The authority's minimum between two requests by last NSU once nothing more is there.
inline constexpr std::chrono::milliseconds kEsperaDistribuicao{3600000};
// Shortest pause between passes, whatever SLEEP says.
inline constexpr std::chrono::milliseconds kPausaMinimaEntrePassagens{60000};
// Tries of one pending row in one pass.
inline constexpr int kTentativasPorLinha = 3;

// Downloads the documents after the highest stored NSU, batch after batch while documents come,
// recording each batch in NSU and each NF-e summary or processed NF-e in MANIFESTOS. The message
// is left untouched. Never raises but DownloadInterrompido.
//
// A document that cannot be read or stored is said (memo and event log, with its NSU and cause)
// and kept in NSU as a row without ULTIMONSU whose MAXIMONSU is its NSU; before the batches, each
// kept one is asked again by its NSU, until it is stored or the authority no longer has it (said
// too). The authority's wait is a row without ULTIMONSU and MAXIMONSU whose DATAHORA is its end.
void BaixaDocumentosPorNSU(TExecucaoDownloadXML& execucao, bool DialogoErro, bool DialogoEspera,
                           TOrvNFe& nfe, std::string& Mensagem);

// Sends the awareness manifest for every pending row (STATUS 0 or 999) and downloads its
// document by key, with the long pauses between. Raises only DownloadInterrompido.
void ProcessaManifestos(TExecucaoDownloadXML& execucao, const std::string& CNPJ, TOrvNFe& nfe);

// Sends the manifest of the kind (0 to 3) for the key with the invoice id as lot number and
// stores the outcome in the row of the key. True when the event was sent without an exception.
bool EnviaManifesto(TExecucaoDownloadXML& execucao, const std::string& CNPJ,
                    const std::string& Chave, const std::string& Justificativa, std::int64_t IDNF,
                    int Tipo, bool DialogoEspera, bool DialogoErro, TOrvNFe& nfe);

// Downloads the document of the key and updates its row. The message is empty after a complete
// run. Never raises but DownloadInterrompido.
void BaixaXMLPorChave(TExecucaoDownloadXML& execucao, const std::string& Chave, bool DialogoEspera,
                      bool DialogoErro, TOrvNFe& nfe, std::string& Mensagem);

// One pass: the download by NSU, then the manifests for the company's CNPJ.
void ConsultaDistribuicao(TExecucaoDownloadXML& execucao, TOrvNFe& nfe);

// The program's context, made on the main thread: the main connection's parameters and the
// settings file's company, components of the process's libraries configured by the private
// configuration (no dialog), what goes wrong into the event log, the memo's lines to `memo`.
TContextoDownloadXML ContextoDownloadXML(const TdmConnection& conexao,
                                         std::function<void(const std::string&)> memo = {});

// The environment variable that makes the download thread's pauses and waits run faster (the
// tests' programs): a whole factor from 2 to 100000, read at start-up.
inline constexpr const char* kVariavelAceleraDownload = "VORN_ACELERA_DOWNLOAD";
// The factor kVariavelAceleraDownload asks for; 1 when unset or out of range.
int FatorAceleracaoDownload();

class ThreadDownloadXML final : public TarefaDownloadXML {
 public:
  // Made suspended.
  explicit ThreadDownloadXML(TContextoDownloadXML contexto);
  ~ThreadDownloadXML() override;

  void Start() override { thread_.Start(); }
  void Stop() override { thread_.Stop(); }

 private:
  void Execute(WorkerThread::Control& controle);

  TContextoDownloadXML contexto_;
  WorkerThread thread_;
};

}  // namespace orv
