#pragma once

// Fixtures of the main window's logic: a company database with requests, the data modules on it,
// NF-e operations that record their calls, a download thread that sleeps as the real one does, a
// backup scheduler that records its calls, and a view and a timer without a window.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/modules/connection_module.h"
#include "data/routines/event_log.h"
#include "data/routines/sql_lines.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "operations/component/data_sets.h"
#include "operations/download/worker_thread.h"
#include "platform/db/query.h"
#include "shell/service/master.h"
#include "shell/service/request_monitor.h"
#include "tests/data/modules/module_fixture.h"

namespace orv::test {

// Requests of instructions 1, 2, 3 and 4 and a second consultation of invoice 12.
inline constexpr char kRequisicoes[] =
    "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
    " VALUES (1, 11, 1, '000101', NULL);\n"
    "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
    " VALUES (2, 12, 2, '000102', NULL);\n"
    "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
    " VALUES (3, 13, 3, '000103', 'Erro de digitação no valor');\n"
    "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
    " VALUES (4, 14, 4, '000104', NULL);\n"
    "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
    " VALUES (5, 12, 2, '000102', NULL);\n"
    "COMMIT;\n";

// What the download threads of one test did.
struct RegistroDownload {
  std::atomic<int> criadas{0};
  std::atomic<int> iniciadas{0};
  std::atomic<int> paradas{0};
  std::atomic<int> rodando{0};  // bodies running now
  std::atomic<int> passes{0};
};

// Loops as the real thread: a pass, then a long sleep, until stopped.
class DownloadDeTeste final : public TarefaDownloadXML {
 public:
  explicit DownloadDeTeste(RegistroDownload& r)
      : r_(r), thread_([this](WorkerThread::Control& control) {
          ++r_.rodando;
          iniciou_.set_value();
          do ++r_.passes;
          while (control.Sleep(std::chrono::minutes(5)));
          --r_.rodando;
        }) {
    ++r_.criadas;
  }
  // Returns once the thread runs, so the tests see it running.
  void Start() override {
    ++r_.iniciadas;
    thread_.Start();
    iniciou_.get_future().wait();
  }
  void Stop() override {
    thread_.Stop();
    ++r_.paradas;
  }

 private:
  RegistroDownload& r_;
  std::promise<void> iniciou_;
  WorkerThread thread_;
};

// Records every call, the component's configuration among them; `aoChamar` runs inside each
// call (to raise, or to act as the user would while an operation waits).
class OperacoesDeTeste final : public OperacoesNFe {
 public:
  std::string GeraXMLNFe(int IDNFE) override {
    return Chama("GeraXMLNFe " + std::to_string(IDNFE), "XML gerado " + std::to_string(IDNFE));
  }
  std::string EnviaNFe(int IDNFE) override {
    return Chama("EnviaNFe " + std::to_string(IDNFE), "Autorizada " + std::to_string(IDNFE));
  }
  std::string ConsultaNFe(int IDNFE, bool PelaChaveOriginal) override {
    return Chama("ConsultaNFe " + std::to_string(IDNFE) + (PelaChaveOriginal ? " original" : ""),
                 "Consultada " + std::to_string(IDNFE));
  }
  std::string CancelaNFe(int IDNFE, const std::string& Motivo,
                         const std::string& Protocolo) override {
    return Chama("CancelaNFe " + std::to_string(IDNFE) + " [" + Motivo + "] [" + Protocolo + "]",
                 "Cancelada " + std::to_string(IDNFE));
  }
  std::vector<int> DANFEsDevidos() override { return std::exchange(devidos, {}); }
  DANFEDevido GeraDANFEDevido(int IDNFE) override {
    danfes.push_back(IDNFE);
    return aoGerarDANFE ? aoGerarDANFE(IDNFE) : DANFEDevido{};
  }
  // The window's configuration of the component and its download threads.
  std::string ConfiguraNFe() { return Chama("ConfiguraNFe", textoConfiguracao); }
  std::unique_ptr<TarefaDownloadXML> CriaThreadDownloadXML() {
    return std::make_unique<DownloadDeTeste>(download);
  }

  // The request operations called, in order (ConfiguraNFe apart).
  std::vector<std::string> Requisicoes() const {
    std::vector<std::string> r;
    for (const std::string& c : chamadas)
      if (!Configuracao(c)) r.push_back(c);
    return r;
  }
  // How many times ConfiguraNFe was called.
  long Configuracoes() const {
    return std::count_if(chamadas.begin(), chamadas.end(), Configuracao);
  }

  std::vector<std::string> chamadas;
  std::function<void(const std::string& chamada)> aoChamar;
  // The DANFEs owed by the calls so far (a test's aoChamar adds them), handed over once.
  std::vector<int> devidos;
  // The invoices whose DANFE GeraDANFEDevido made, in order; aoGerarDANFE does it and gives its
  // failure (none: made).
  std::vector<int> danfes;
  std::function<DANFEDevido(int IDNFE)> aoGerarDANFE;
  std::string textoConfiguracao;
  RegistroDownload download;

 private:
  static bool Configuracao(const std::string& chamada) { return chamada == "ConfiguraNFe"; }
  std::string Chama(std::string chamada, std::string texto) {
    chamadas.push_back(chamada);
    if (aoChamar) aoChamar(chamada);
    return texto;
  }
};

class BackupDeTeste final : public AgendaBackup {
 public:
  explicit BackupDeTeste(StatusMemo& memo) : memo_(memo) {}
  void ConfiguraBackUp() override { chamadas.push_back("ConfiguraBackUp"); }
  void LeBackup() override {
    chamadas.push_back("LeBackup");
    memo_.Add("Backup(s) progamado(s) para:");
    memo_.Add("12:00");
  }
  bool MonitoraBackup() override {
    chamadas.push_back("MonitoraBackup");
    if (falha) throw std::runtime_error(*falha);
    return backup && backup();
  }

  std::vector<std::string> chamadas;
  std::optional<std::string> falha;
  // A backup of this tick, made by the test (what came meanwhile): true when one ran. None: none.
  std::function<bool()> backup;

 private:
  StatusMemo& memo_;
};

class TemporizadorDeTeste final : public Temporizador {
 public:
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }

 private:
  bool enabled_ = false;
};

// A window as the logic sees it. Minimising reports back as the real window does.
class VistaDeTeste final : public MasterView {
 public:
  void DefineIcone(Icone icone, bool emOperacao) override {
    icones[static_cast<int>(icone)] = emOperacao;
  }
  void HabilitaIniciar(bool h) override { iniciar = h; }
  void HabilitaParar(bool h) override { parar = h; }
  void Mostra() override {
    ++mostrada;
    visivel = true;
  }
  void Minimiza() override {
    ++minimizada;
    if (master) master->ApplicationEvents1Minimize();
  }
  bool EscondeNaBandeja() override {
    if (!bandeja) return false;
    visivel = false;
    ++baloes;
    return true;
  }
  void Esconde() override { visivel = false; }
  void Encerra() override { ++encerrada; }

  TfrmMaster* master = nullptr;
  bool bandeja = true;
  std::optional<bool> icones[4];
  std::optional<bool> iniciar, parar;
  bool visivel = false;
  int mostrada = 0, minimizada = 0, baloes = 0, encerrada = 0;
};

// A company database with the requests and its settings file. The database is a copy of one made
// once per test program for the same rows.
class Banco {
 public:
  explicit Banco(const std::string& linhas = kRequisicoes) {
    caminho = dir.File("empresa.fdb");
    std::filesystem::copy_file(Modelo(linhas), caminho);
    dir.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nCAMINHO=" + caminho +
                                    "\r\nPATH=" + caminho + "\r\nUSERBD=SYSDBA\r\n");
  }

  // A connection of another program sharing the database.
  db::ConnectionParams Parametros() const {
    db::ConnectionParams params;
    params.database = caminho;
    params.userName = "SYSDBA";
    return params;
  }

  // The codes of the requests left, seen from another connection: in the order the database gives
  // them, or in ascending order.
  std::vector<std::int64_t> Restantes(bool ordemDoBanco = false) const {
    db::Connection outra(Parametros());
    db::Query q(outra);
    q.SetSql(ordemDoBanco ? "SELECT CODIGO FROM NFE_INSTRUCAO"
                          : "SELECT CODIGO FROM NFE_INSTRUCAO ORDER BY CODIGO");
    q.Open();
    std::vector<std::int64_t> codigos;
    for (; !q.Eof(); q.Next()) codigos.push_back(q.Fields(0).AsInteger());
    return codigos;
  }

  // Runs statements from another connection and commits them.
  void Executa(const std::string& sql) const {
    db::Connection outra(Parametros());
    db::Query q(outra);
    q.SetSql(sql);
    q.Execute();
  }

  // The owed DANFEs (NFE_DANFE_PENDENTE): invoice -> failed tries, seen from another connection.
  std::map<std::int64_t, std::int64_t> DANFEsDevidos() const {
    db::Connection outra(Parametros());
    db::Query q(outra);
    q.SetSql("SELECT IDNFE, TENTATIVAS FROM NFE_DANFE_PENDENTE");
    q.Open();
    std::map<std::int64_t, std::int64_t> devidos;
    for (; !q.Eof(); q.Next()) devidos[q.Fields(0).AsInteger()] = q.Fields(1).AsInteger();
    return devidos;
  }

  TempDir dir;
  std::string caminho;

 private:
  static std::string Modelo(const std::string& linhas) {
    static TempDir modelos;
    static std::map<std::string, std::string> feitos;
    auto [it, novo] = feitos.try_emplace(linhas);
    if (novo) it->second = CompanyDatabase(modelos, std::to_string(feitos.size()) + ".fdb", linhas);
    return it->second;
  }
};

// The memo's lines as they come.
struct Transcricao {
  explicit Transcricao(StatusMemo& memo) {
    memo.AddListener([this](const std::string& line) { linhas.push_back(line); });
  }
  // The lines since the last call.
  std::vector<std::string> Novas() {
    std::vector<std::string> novas(linhas.begin() + static_cast<std::ptrdiff_t>(lidas),
                                   linhas.end());
    lidas = linhas.size();
    return novas;
  }
  std::vector<std::string> linhas;
  std::size_t lidas = 0;
};

// A request monitor on its own connection to the database, with operations that record their
// calls, its memo transcribed and an event log at a fixed time.
struct Monitor {
  explicit Monitor(Banco& banco, bool comOperacoes = true, RequestMonitor::Opcoes opcoes = {})
      : Monitor(banco.Parametros(), banco.dir.Folder(), comOperacoes, std::move(opcoes)) {}
  Monitor(const db::ConnectionParams& params, const std::string& pasta, bool comOperacoes = true,
          RequestMonitor::Opcoes opcoes = {})
      : connection(params),
        log(pasta, clock),
        transcricao(memo),
        monitor(connection, memo, comOperacoes ? &operacoes : nullptr, &log, std::move(opcoes)) {}

  // The event log of the day.
  // The event log is Windows-1252 text.
  std::string Log() const { return Cp1252ToUtf8(ReadFile(log.FileName(clock.Now()))); }

  db::Connection connection;
  FixedClock clock{EncodeDateTime(2026, 3, 16, 10, 0, 0)};
  EventLog log;
  StatusMemo memo;
  Transcricao transcricao;
  OperacoesDeTeste operacoes;
  RequestMonitor monitor;
};

// The lines a pass over kRequisicoes writes with OperacoesDeTeste.
inline std::vector<std::string> PassagemCompleta() {
  return {"Enviando Documento: 000101",
          "XML gerado 11",
          "Autorizada 11",
          "",
          "Consultando Documento: 000102",
          "Consultada 12",
          "",
          "Cancelando Documento: 000103",
          "Cancelada 13",
          "",
          "Consultando Documento: 000102",
          "Consultada 12",
          ""};
}

inline std::vector<std::string> ChamadasDaPassagemCompleta() {
  return {"GeraXMLNFe 11", "EnviaNFe 11", "ConsultaNFe 12",
          "CancelaNFe 13 [Erro de digitação no valor] []", "ConsultaNFe 12"};
}

// The modules of the start-up on the database, with the window's collaborators.
struct Modulos {
  explicit Modulos(Banco& banco, bool comOperacoes = true)
      : dmConnection(mensagens, Ambiente(banco)),
        dmDataSets(dmConnection.FDConnection1),
        backup(memo),
        transcricao(memo) {
    if (!comOperacoes) semOperacoes = true;
  }

  TfrmMaster::Colaboradores Colaboradores() {
    TfrmMaster::Colaboradores c{.dmConnection = dmConnection,
                                .dmDataSets = dmDataSets,
                                .memo = memo,
                                .operacoes = nullptr,
                                .configuraNFe = {},
                                .impedimento = {},
                                .criaDownloadXML = {},
                                .statusServico = statusServico,
                                .backup = &backup,
                                .internetConectada = [this] { return internet; },
                                .trocas = &dmDataSets.NFE.SSL(),
                                .parada = parada,
                                .avisoCertificado = avisoCertificado,
                                .relogio = relogio};
    if (semOperacoes) return c;
    c.operacoes = &operacoes;
    c.configuraNFe = [this] { return operacoes.ConfiguraNFe(); };
    c.criaDownloadXML = [this] { return operacoes.CriaThreadDownloadXML(); };
    return c;
  }

  // The module's collaborators, counting the memory trims.
  TdmConnection::Environment Ambiente(const Banco& banco) {
    TdmConnection::Environment env = QuietEnvironment(banco.dir);
    env.trimMemory = [this] { ++trims; };
    return env;
  }

  int trims = 0;
  RecordingMessages mensagens;
  TdmConnection dmConnection;
  TdmDataSets dmDataSets;
  StatusMemo memo;
  OperacoesDeTeste operacoes;
  BackupDeTeste backup;
  Transcricao transcricao;
  StatusServicoNFe* statusServico = nullptr;
  bool internet = true;
  Parada* parada = nullptr;
  std::function<std::string()> avisoCertificado;
  const Clock* relogio = nullptr;
  // As the program runs before the operations are built in: no request operations, no
  // configuration of the component, no download thread.
  bool semOperacoes = false;
};

}  // namespace orv::test
