#pragma once

// The connection data module, made first at start-up and living until the process ends: the main
// and point-of-sale Firebird connections with their transactions, the settings file kept open for
// the module's life, the start-up switches read from it, the company query and the configuration
// data module made on first use.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/modules/company_query.h"
#include "data/modules/config_module.h"
#include "data/reports/paf_file_n.h"
#include "data/reports/report_files.h"
#include "data/reports/report_script.h"
#include "data/routines/message_dialogs.h"
#include "data/settings/settings_file.h"
#include "dfe/config/report_formats.h"
#include "platform/db/connection.h"
#include "platform/parada.h"
#include "platform/report/printing.h"
#include "platform/report/report.h"

namespace orv {

// Seconds the shared transaction waits for a row another program holds (a screen of the ERP in
// edit, a SELECT ... WITH LOCK) before the write fails: a few, so that one invoice held never
// holds the queue.
inline constexpr int kEsperaPorRegistroEmUso = 5;

// The run-time parameters (the fields set by the start-up).
struct TParametros {
  bool ForcaFocus = false;
  // Full paths of the grid-layout files beside the executable, empty when missing.
  std::string GridItensDAV;
  std::string GridItensNFSP;
  std::string GridItensNFET;
  std::string GridItensPDV;
  // State abbreviation of the company (from the company query at start-up).
  std::string EmpresaUF;
};

struct TPerguntaRel {
  bool Ativo = false;
  std::string Impressora;
  bool AtivoDireto = false;
};

// The client library beside the executable ("libfbclient.so.2" in the folder) when present, else
// empty (the system's).
std::string ClienteFirebirdDaPasta(std::string_view programFolder);

// Why the program must not start from its folder: code it would run from there could be another
// user's. The folder of library stand-ins (db::kIcuPlaceholderFolder), which the executable's
// library path names first, must be this user's alone (mode 0700); the client library and APP.sh
// beside the executable must belong to this user or root and be writable by nobody else. Empty
// when all that is present is sound.
std::string ArquivosDoProgramaInseguros(std::string_view programFolder);

// Runs the script with /bin/sh in the current folder; waits for its end only when asked. True when
// it was started.
bool RunShellScript(const std::string& script, bool wait);

// The reaction to an error of the main connection, by the first rule that matches the upper-cased
// text: an access violation, "NOT IN EDIT" or a host that cannot be reached warn that the program
// ends and answer true; any other Firebird error answers false silently; anything else shows the
// failure and answers false.
bool TrataFalhaBanco(std::string_view texto, MessageDialogs& mensagens);

// A general-purpose query whose parameters are cleared when it closes, so no caller inherits the
// values of the one before.
class ConsultaBusca : public db::Query {
 public:
  explicit ConsultaBusca(db::Connection& connection) : db::Query(connection) {
    SetClearParamsOnClose(true);
  }
};

class TdmConnection {
 public:
  // What the module takes from outside; tests replace any of it.
  struct Environment {
    std::string programFolder;   // with a trailing "/"; empty: the executable's folder
    std::string executableName;  // empty: the running executable's file name
    std::function<bool(std::string_view host)> ping;           // empty: ICMP echo
    std::function<bool(const std::string& script)> runScript;  // empty: /bin/sh, not waiting
    std::function<void()> terminate;   // ends the application (the message loop)
    std::function<void()> trimMemory;  // empty: return freed memory to the system
    // Steps of the start-up built elsewhere; an empty one does nothing.
    std::function<void(TdmConnection&)> SincronizaMultiBase;  // point-of-sale copy
    std::function<void(TdmConnection&)> CriaMD5app;           // PAF-ECF file N
    std::function<void(TdmConnection&)> LimpaVarRel;          // report variables
    std::function<void(TdmConnection&)> MapeiaUnidadeRede;    // network drive
    // With a point-of-sale database, before the copy and whether or not it runs: switches on the
    // triggers an interrupted copy left off there; false when that database cannot be reached
    // (the copy is skipped for this start). Empty: nothing.
    std::function<bool(TdmConnection&)> ReligaGatilhosPDV;
    // The main window's hidden backup memo; empty while there is no main window.
    std::function<void(const std::string& linha)> memoBackup;
    // Lets the window events run once (after a backup progress line); empty: nothing.
    std::function<void()> processaEventos;
    // Waits so many milliseconds letting the window events run; empty: processaEventos in a loop.
    std::function<void(int ms)> espera;
    // The program's stop, given to both connections (a wait for a locked row gives up); none:
    // never.
    Parada* parada = nullptr;
    // Before the first query (and before the point-of-sale copy): waits while the main
    // connection's server cannot be reached; false when the program's stop came first (the
    // start-up ends there). Empty: no wait.
    std::function<bool(const db::ConnectionParams&)> aguardaBanco;
    // The program's own start: a settings file that cannot point the main connection at the
    // company's database (vornconfig::BancoDeDadosIncompleto) is said once and nothing attaches
    // (BancoIncompleto). Off: every key reads its default, as the other programs of the ERP do.
    bool exigeBancoCompleto = false;
  };

  // Where the reports of ShowReport go; the shell gives its windows, tests their own.
  struct SaidaRelatorio {
    std::shared_ptr<report::PrintQueue> fila;            // empty: the system's CUPS
    std::shared_ptr<report::ReportViewer> visualizador;  // empty: no display (refuses)
    // Opens the template file for editing, modally; empty: no designer here (an error says so).
    std::function<void(const std::string& modelo)> designer;
    // The program's e-mail window with its attachments and mode; empty: no e-mail button.
    std::function<void(const std::vector<std::string>& anexos, int modo)> janelaEmail;
  };

  // The module's creation: settings file, client library, ConectaBanco(0), the CONFIG switches,
  // the grid files, the company query, the report flags. A failure ends the remaining steps
  // silently (the reason goes to the event log).
  TdmConnection(MessageDialogs& mensagens, Environment environment);
  ~TdmConnection();
  TdmConnection(const TdmConnection&) = delete;
  TdmConnection& operator=(const TdmConnection&) = delete;

  // Fills the connections and the global connection parameters from the section "BANCO_DADOS"
  // (n = 0) or "BANCO_DADOS" followed by n; connects nothing itself. With a point-of-sale
  // database the two connections exchange roles, the triggers an interrupted copy left off are
  // switched on, and the copy runs once the main server answers (waited for as at any start) and
  // the point-of-sale host answers the ping. Failures are shown, not raised.
  void ConectaBanco(int n);
  // Runs APP.sh of the program's folder when it exists.
  void ExecutaAppBat();

  // Why the settings file cannot point the program at the company's database, with what the
  // program does meanwhile (the database untouched); empty when it can, or when the environment
  // does not ask (exigeBancoCompleto).
  const std::string& BancoIncompleto() const { return bancoIncompleto_; }

  // The configuration module, made (and loaded for Empresa) on first use; made empty while the
  // settings file cannot point at the database (BancoIncompleto).
  TDMConfig& CriaDMConfig();
  TDMConfig* DMConfig() { return dmConfig_.get(); }
  void AbreConfigEmpresa(int codigo);
  void AbreConfigWeb(int codigo);
  void AbreConfigEmissorEletronico(int codigo);

  // Parameters of a private connection (TFDConnectionVorn): those of the main connection, so
  // private and shared work see the same rows.
  db::ConnectionParams ParametrosConexaoPrivada() const { return FDConnection1.Params(); }

  // Handlers of the main connection and the shared transaction. A lost server (db::LostConnection)
  // goes through TrataFalhaBanco, which ends the program, until the loop takes such losses over.
  void FDConnection1Error(const db::DbError& error);
  // From now on the loop says a lost server and waits for it (the next use attaches again):
  // the error handler leaves such failures to their callers.
  void LacoAguardaBancoPerdido() { lacoAguardaBanco_ = true; }
  // Commits and restarts the shared transaction when active; the memory is trimmed later, once,
  // when the loop goes idle (TrimAppMemorySizeOcioso).
  void FDTransaction1AfterCommit();
  void TrimAppMemorySize();
  // Trims the memory once when a commit happened since the last trim; nothing otherwise. The
  // loop calls it when it goes idle after a pass.
  void TrimAppMemorySizeOcioso();

  db::Transaction& FDTransaction1() { return FDConnection1.DefaultTransaction(); }
  db::Transaction& FDTransectionPDV() { return FDConnectionPDV.DefaultTransaction(); }
  const SettingsFile& configini() const { return *configini_; }
  MessageDialogs& Mensagens() { return mensagens_; }
  const std::string& ProgramFolder() const { return environment_.programFolder; }

  db::Connection FDConnection1;
  db::Connection FDConnectionPDV;
  CompanyQuery EmpresaAtual;  // the main window's company query

  int Empresa = 0;
  bool Comunicador = false;
  bool MinimizaTelaComItens = false;
  std::string DirRel;
  bool VERSAO_PRODUCAO = false;
  TPerguntaRel PerguntaRel;
  TParametros VornParametros;

  // ---- Shared queries for ad-hoc SQL; each works on its own (closing one touches no other) ----
  ConsultaBusca fdqBusca{FDConnection1};
  ConsultaBusca fdqBusca2{FDConnection1};
  db::Query fdqUpdate{FDConnection1};
  db::Query fdqSINC{FDConnection1};
  db::Query fdqXML{FDConnection1};
  db::Query fdqEnvia{FDConnectionPDV};

  // ---- Report machinery (data/reports/report_files.h, data/reports/report_script.h) ----
  // The template's name in; ShowORV leaves the resolved path (or the last path tried).
  std::string prmRelatorioORV;
  // What the main window gives the reports, once it exists.
  std::optional<JanelaPrincipalRelatorio> JanelaPrincipal;
  // The report variables of the last LimpaVarRel.
  std::vector<VariavelRelatorio> VariaveisRel;

  // The report base folder (LetraMapea read now).
  std::string ShowArquivos() const;
  // Resolves prmRelatorioORV under DirRel and the program's folder; a template found nowhere
  // shows the error dialog with the last path tried.
  ModeloRelatorio ShowORV();
  // The company logo for the company of the main window's query, or empty.
  std::string ConfigLogoEmpresa() const;
  // Interest for the report function, with this module's database and configuration.
  Currency CALCJUROS(Currency valor, Currency dias);
  // The script functions bound to this module; it must outlive the reports they are given to.
  FuncoesRelatorio FuncoesDoRelatorio();
  // Reads the report variables again (VariaveisRel).
  void LimpaVarRel();
  // Clears the report and declares VariaveisRel and the script functions on it.
  void PreparaRelatorio(report::Report& relatorio);

  // ---- The module's report (frxRelatorio) and its output ----
  void DefineSaidaRelatorio(SaidaRelatorio saida);
  report::Report& frxRelatorio() { return *frxRelatorio_; }
  // The template of ShowReport; emptied after each call.
  std::string prmRelatorio;
  // One report variable set when the template loads (empty name: none).
  std::string param_orvalia;
  report::Value param_valor;
  // "S" opens the templates in the designer instead of printing them.
  std::string AtivaRelatorio;
  // Variables declared for the next report besides VariaveisRel (VAR_TEXTO of ImprimeNaoFiscal).
  std::vector<VariavelRelatorio> VariaveisExtras;
  // The printer options of the module's report: printer (empty: default), copies, and whether
  // ShowReport previews (print dialog on) or prints directly.
  report::PrintJob OpcoesImpressao;
  bool DialogoImpressao = true;
  int Tag = 0;  // set while the preview's e-mail button works

  // Loads the template named by prmRelatorio and designs, prints or previews it. A template
  // found nowhere shows the error dialog and does nothing else. Failures of the engine, the
  // printing service or the designer are raised (report::ReportError, std::runtime_error).
  void ShowReport();
  // Prints the text on the "postef" template (variable VAR_TEXTO), asking first when the
  // company's configuration prints directly with a question.
  void ImprimeNaoFiscal(std::string_view texto);
  // The default printer, one copy, the print dialog on.
  void LimpaPrinterOption();
  // The preview's settings: the "Enviar Email" button when there is an e-mail window.
  report::PreviewSettings frxRelatorioPreview();
  // The e-mail button: ignored while a previous click still works.
  void ButtonClick();
  // Exports the prepared report to Relatorios/RELATORIO<n>.pdf in the program's folder, opens
  // the e-mail window with it (mode 999) and deletes the file afterwards.
  void GerenciadorEmail();
  // A progress line of a backup run by this module: to the main window's backup memo.
  void DataBaseBackupProgress(const std::string& linha);

  // ---- Fiscal devices this program carries but never drives ----
  // The printer state the payment terminal is told, by its letter.
  enum class EstadoEcf : char {
    Livre = 'L',
    Venda = 'V',
    Pagamento = 'P',
    Relatorio = 'R',
    Outro = 'O'
  };
  enum class ComandoEcfTef : std::uint8_t {
    AbreCupom,
    SubTotalizaCupom,
    FechaCupom,
    CancelaCupom,
    AbreRelatorio,  // management report or linked receipt
    ImprimeTexto,
    FechaRelatorio,
    PulaLinhas,
  };
  // The terminal's messages; only the operator's timed one waits.
  enum class MensagemTef : std::uint8_t { Operador, Cliente, OperadorTempo, Limpa };
  EstadoEcf estadoSimuladoEcf = EstadoEcf::Livre;
  int IndiceTransacaoTef = 0;
  Currency TEFValor;
  // The fiscal printer ran out of paper.
  void ECFPoucoPapel();
  char TEFInfoEstadoECF() const { return static_cast<char>(estadoSimuladoEcf); }
  // A command of the terminal to the simulated printer; printed text goes through
  // ImprimeNaoFiscal.
  void TEFComandaECF(ComandoEcfTef comando, std::string_view texto = {});
  // The terminal waits for an answer: the window events run.
  void TEFAguardaResp();
  // A message of the terminal: shown (INF_OTHER), then 3000 ms for the timed operator message.
  void TEFExibeMsg(MensagemTef tipo, std::string_view texto);

  // ---- PAF-ECF file N (data/reports/paf_file_n.h) ----
  std::string CaminhoArqPAF;
  // Writes PAF_ECF/PAF_N.txt in the program's folder from the DESENVOLVEDORA row, signed with the
  // key of the settings, and shows where. Failures are raised.
  void CriaMD5app();
  // The N1 header from the current row of fdqBusca (a DESENVOLVEDORA row).
  void PreencherHeader(TRegistroN1& header) const;
  // The signing key: the PEM file named by CONFIG_PAF CHAVEPRIVADA; raises when it is missing or
  // unreadable.
  void PAFPAFGetKeyRSA(std::string& chave) const;
  void EADGetChavePrivada(std::string& chave) const { PAFPAFGetKeyRSA(chave); }
  void EADGetChavePublica(std::string& chave) const;

 private:
  void Create();

  MessageDialogs& mensagens_;
  Environment environment_;
  std::unique_ptr<SettingsFile> configini_;
  std::string bancoIncompleto_;
  std::unique_ptr<TDMConfig> dmConfig_;
  BrazilianReportFormats formatos_;
  std::unique_ptr<report::Report> frxRelatorio_;
  SaidaRelatorio saida_;
  std::atomic<bool> trimPendente_{false};  // a commit since the last trim
  bool lacoAguardaBanco_ = false;
  mutable std::mutex logoMutex_;
  mutable LogoEmpresaGuardado logo_;
};

}  // namespace orv
