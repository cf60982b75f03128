/*
 * Brings up the program's database side. The constructor fills the empty entries of the
 * environment, hooks the error and commit handlers to the main connection and runs Create, which
 * reads the settings and calls ConectaBanco to set both connections' parameters before the company
 * query is opened. Empresa, read in ConectaBanco, selects the row of that query and of the
 * configuration module, so it must be known before either is loaded. Later, errors of the main
 * connection go through TrataFalhaBanco, which decides whether the program ends, and a commit
 * leaves a mark that the idle loop turns into one memory trim.
 */
#include "data/modules/connection_module.h"

#include <malloc.h>

#include <array>
#include <filesystem>

#include "data/routines/ping.h"
#include "data/settings/connection_params.h"
#include "data/settings/vornconfig.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/unicode.h"
#include "platform/db/client_library.h"
#include "platform/db/icu_placeholders.h"
#include "platform/private_files.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

constexpr char kClienteFirebird[] = "libfbclient.so.2";
constexpr char kScriptInicial[] = "APP.sh";
constexpr char kExecutavelPaf[] = "PELMORA.EXE";
// Starts with a full stop because it is appended to the reason given by BancoDeDadosIncompleto.
constexpr char kSemBanco[] =
    ". O banco de dados não foi aberto e nenhuma solicitação é tocada: corrija o arquivo (menu "
    "\"Config. Banco\") e inicie o programa de novo.";

struct RegraFalha {
  std::string_view trecho;  // upper case
  bool encerra;             // warn and end the program
  bool silenciosa;          // answer false without a dialog
};

// In the order they are tested.
constexpr std::array<RegraFalha, 4> kRegrasFalha = {{
    {"ACCESS VIOLATION", true, false},
    {"NOT IN EDIT", true, false},
    {"UNABLE TO COMPLETE NETWORK REQUEST TO HOST", true, false},
    {"[FIREDAC][PHYS][FB]", false, true},
}};

db::ConnectionParams ParametrosFirebird(std::string user, std::string password,
                                        std::string database) {
  db::ConnectionParams params;
  params.driverId = "FB";
  params.userName = std::move(user);
  params.password = std::move(password);
  params.characterSet = "ISO8859_1";
  params.database = std::move(database);
  // A bounded page cache (4 MB at the schema's 16 KB pages) when the engine is embedded, so the
  // program's memory levels off within its first hundred requests instead of growing with the
  // database; a larger cache filled only after many hundreds and sped nothing up.
  params.pageBuffers = 256;
  return params;
}

// Doubles each quote inside the text and encloses the whole in quotes: a"b becomes "a""b".
std::string QuotedParameter(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

bool RunShellScript(const std::string& script, bool wait) {
  return RunProgram("/bin/sh", QuotedParameter(script), wait);
}

std::string ClienteFirebirdDaPasta(std::string_view programFolder) {
  const std::string path = std::string(programFolder) + kClienteFirebird;
  std::error_code ec;
  // The error code makes a failed lookup count as a missing file instead of raising. An empty
  // folder gives an empty answer, so a library of the current folder is not picked up by its bare
  // name.
  return !programFolder.empty() && fs::is_regular_file(path, ec) ? path : std::string();
}

// Stops at the first problem, the folder before the files, so correcting one may bring up the next
// at the following start.
std::string ArquivosDoProgramaInseguros(std::string_view programFolder) {
  const std::string folder(programFolder);
  if (std::string motivo = NotPrivateFolderReason(folder + db::kIcuPlaceholderFolder);
      !motivo.empty())
    return motivo + ". Apague a pasta: o programa a refaz, só sua, ao iniciar.";
  for (const char* arquivo : {kClienteFirebird, kScriptInicial}) {
    if (std::string motivo = UntrustedFileReason(folder + arquivo); !motivo.empty())
      return motivo + ". Corrija o dono e as permissões do arquivo (ou apague-o).";
  }
  return {};
}

// The first matching rule decides, so the order of the table matters: "[FireDAC][Phys][FB]Unable
// to complete network request to host" contains both the third and the fourth text, and the third,
// tested first, makes the answer true. Placed after the general Firebird rule, it would be passed
// over in silence.
bool TrataFalhaBanco(std::string_view texto, MessageDialogs& mensagens) {
  const std::string upper = UpperAscii(texto);
  for (const RegraFalha& regra : kRegrasFalha) {
    if (upper.find(regra.trecho) == std::string::npos) continue;
    if (regra.encerra)
      mensagens.Exibe(eMSG::MSG_WAR,
                      "Para garantir a integridade dos dados, o sistema será encerrado. Por "
                      "favor, execute-o novamente!",
                      "OPS, ALGO DEU ERRADO!", texto);
    return regra.encerra;
  }
  mensagens.Exibe(eMSG::MSG_ERR,
                  "Houve uma falha com a conexão de banco de dados. O Sistema será encerrado "
                  "para garantir a integridado dos dados.",
                  {}, texto);
  return false;
}

// Members are built in the order the class declares them. The connections must stay declared ahead
// of EmpresaAtual and the shared queries, which are constructed on them, and formatos_ ahead of
// the report that uses it.
TdmConnection::TdmConnection(MessageDialogs& mensagens, Environment environment)
    : FDConnection1(),
      FDConnectionPDV(),
      EmpresaAtual(FDConnection1),
      mensagens_(mensagens),
      environment_(std::move(environment)) {
  // The parameter has been moved from by now, so the defaults go into the member.
  Environment& env = environment_;
  if (env.programFolder.empty()) env.programFolder = ::orv::ProgramFolder();
  if (env.executableName.empty()) {
    std::error_code ec;
    // A link that cannot be read leaves the name empty, which then simply fails the comparison
    // with kExecutavelPaf.
    env.executableName = fs::read_symlink("/proc/self/exe", ec).filename().string();
  }
  if (!env.ping) {
    env.ping = [folder = env.programFolder](std::string_view host) {
      const EventLog log(folder);
      return PingHost(host, log);
    };
  }
  if (!env.runScript) {
    env.runScript = [](const std::string& script) { return RunShellScript(script, false); };
  }
  if (!env.trimMemory) env.trimMemory = [] { ::malloc_trim(0); };
  // The handlers hold this module's address, which stays valid because the class cannot be copied.
  FDConnection1.SetErrorHandler([this](const db::DbError& error) { FDConnection1Error(error); });
  FDConnection1.SetParada(env.parada);
  FDConnectionPDV.SetParada(env.parada);
  FDTransaction1().SetAfterCommit([this] { FDTransaction1AfterCommit(); });
  FDTransaction1().SetLockTimeout(kEsperaPorRegistroEmUso);
  // Made before Create, whose start-up steps receive the whole module and may ask for its report.
  frxRelatorio_ = std::make_unique<report::Report>(formatos_);
  Create();
}

TdmConnection::~TdmConnection() = default;

void TdmConnection::Create() {
  const std::string& folder = environment_.programFolder;
  try {
    configini_ = std::make_unique<SettingsFile>(vornconfig::FilePath(folder));
    if (environment_.exigeBancoCompleto) {
      bancoIncompleto_ = vornconfig::BancoDeDadosIncompleto(*configini_);
      if (!bancoIncompleto_.empty()) {
        // Said once; no default (an empty path, another company) stands in for what is missing.
        bancoIncompleto_ += kSemBanco;
        mensagens_.Exibe(eMSG::ERR_OTHER, "Erro ao acessar o banco de dados. Falta o cadastro!", {},
                         bancoIncompleto_);
        // Leaving here keeps Empresa at 0 and the connections without parameters; CriaDMConfig
        // later sees the text and opens no query.
        return;
      }
    }
    // Chosen before ConectaBanco, because the point-of-sale steps called from there may already
    // use a connection.
    db::SetClientLibrary(ClienteFirebirdDaPasta(folder));
    // ConectaBanco shows its own failures and returns normally, so the steps below go on after
    // one.
    ConectaBanco(0);
    // A server that is not there yet is waited for here, before the first query.
    if (environment_.aguardaBanco && !environment_.aguardaBanco(FDConnection1.Params()))
      throw Interrompido();

    const SettingsFile& ini = *configini_;
    // Only the value 1 turns this switch and ForcaFocus on, while MinimizaTelaComItens takes
    // anything but 0: a setting of 2 is off for the first two and on for the third.
    Comunicador = vornconfig::ReadInteger(ini, vornconfig::kComunicador) == 1;
    VornParametros.ForcaFocus = vornconfig::ReadInteger(ini, vornconfig::kForcaFocus) == 1;
    DirRel =
        vornconfig::PastaBaseRelatorios(vornconfig::Read(ini, vornconfig::kLetraMapea), folder);
    MinimizaTelaComItens = vornconfig::ReadInteger(ini, vornconfig::kMinimizaTelaComItens) != 0;

    const std::array<std::pair<const char*, std::string*>, 4> grids = {{
        {"DAV.XML", &VornParametros.GridItensDAV},
        {"NFSP.XML", &VornParametros.GridItensNFSP},
        {"NFET.XML", &VornParametros.GridItensNFET},
        {"PDV.XML", &VornParametros.GridItensPDV},
    }};
    for (const auto& [name, field] : grids) {
      std::error_code ec;
      // The name is joined directly, so the folder needs its trailing slash: "/opt/orv/" gives
      // "/opt/orv/DAV.XML".
      const std::string path = folder + name;
      *field = fs::exists(path, ec) ? path : std::string();
    }

    if (environment_.LimpaVarRel) environment_.LimpaVarRel(*this);
    // The first query of the process, as a rule: the main connection attaches here.
    EmpresaAtual.Abre(Empresa);
    // A company code without a row raises nothing; the state is then empty.
    VornParametros.EmpresaUF = EmpresaAtual.UFEMPRESA();

    // ConectaBanco normally ran this step already at its end, so it has to bear being called twice
    // in one start.
    if (environment_.MapeiaUnidadeRede) environment_.MapeiaUnidadeRede(*this);
    PerguntaRel.Ativo = false;
    PerguntaRel.AtivoDireto = true;
    VERSAO_PRODUCAO = true;
  } catch (const std::exception& e) {
    // What the earlier steps set is kept, and the fields of the steps not reached stay at their
    // defaults.
    EventLog(folder).Write("TdmConnection", "Criação do módulo de conexão interrompida", e.what());
  }
}

void TdmConnection::ConectaBanco(int n) {
  const std::string& folder = environment_.programFolder;
  try {
    // Reads the file on its own rather than through configini_, so a later call does not depend on
    // what was loaded at start-up.
    const SettingsFile ini(vornconfig::FilePath(folder));
    const std::string s = vornconfig::SecaoBancoDados(n);
    auto read = [&](const vornconfig::Key& key, std::string_view section) {
      return vornconfig::Read(ini, key, section);
    };

    FDConnection1.Close();
    const db::ConnectionParams principal = ParametrosFirebird(
        read(vornconfig::kUserBd, s), read(vornconfig::kPassBd, s), read(vornconfig::kPath, s));
    FDConnection1.SetParams(principal);

    // Taken from the section and not from FDConnection1, so the exchange below leaves these
    // parameters alone.
    DefineParametrosConexao(ParametrosConexaoDaSecao(ini, s));

    const std::string pdvPath = read(vornconfig::kPdvPath, {});
    if (!pdvPath.empty()) {
      // The two connections exchange roles: the main one works on the point-of-sale database.
      try {
        FDConnectionPDV.Close();
        const db::ConnectionParams pdv = ParametrosFirebird(
            read(vornconfig::kPdvUserBd, {}), read(vornconfig::kPdvPassBd, {}), pdvPath);
        // With A as the main database and B as the point of sale: FDConnectionPDV takes B,
        // FDConnection1 copies B from it, and FDConnectionPDV then receives A, which principal has
        // kept. Reversing the last two steps would give A to both.
        FDConnectionPDV.SetParams(pdv);
        FDConnection1.SetParams(FDConnectionPDV.Params());
        FDConnectionPDV.Close();
        FDConnectionPDV.SetParams(principal);
      } catch (const std::exception&) {
        // The exchange is best effort: what is set stays.
      }
      // Without the step the database counts as reached. It is called here, outside the test for
      // the copy, so the triggers come back on even when no copy is configured.
      const bool pdvAlcancado =
          !environment_.ReligaGatilhosPDV || environment_.ReligaGatilhosPDV(*this);
      if (pdvAlcancado && environment_.SincronizaMultiBase) {
        // The copy needs the main server: one that is not there yet is waited for first.
        if (environment_.aguardaBanco && !environment_.aguardaBanco(FDConnection1.Params())) return;
        const std::string ip = read(vornconfig::kPdvIp, {});
        if (environment_.ping(ip))
          environment_.SincronizaMultiBase(*this);
        else
          EventLog(folder).Write("MULTI BASE", "Sincronização não executada neste início",
                                 "O servidor " + ip + " (BANCO_PDV IP) não respondeu ao ping.");
      }
    }

    // The name is upper-cased first, so "Pelmora.exe" matches too.
    if (UpperAscii(environment_.executableName) == kExecutavelPaf && environment_.CriaMD5app) {
      try {
        environment_.CriaMD5app(*this);
      } catch (const std::exception& e) {
        mensagens_.Exibe(eMSG::ERR_OTHER,
                         "MD5 não GERADO! VERIFIQUE AS PERMISSÕES DE ESCRITA DO APLICATIVO",
                         "PAF-ECF", e.what());
        // Ends the whole method: Empresa keeps its previous value, and neither APP.sh nor the
        // network folder step is run.
        return;
      }
    }

    // Comes from the same section as the database path, so each BANCO_DADOS section brings its own
    // company.
    Empresa = vornconfig::ReadInteger(ini, vornconfig::kEmpresa, s);
    ExecutaAppBat();
    if (environment_.MapeiaUnidadeRede) environment_.MapeiaUnidadeRede(*this);
  } catch (const std::exception& e) {
    EventLog(folder).Write("ConectaBanco", "Erro ao acessar o banco de dados", e.what());
    // The cause in the details: a settings file that cannot be read is named there.
    mensagens_.Exibe(eMSG::ERR_OTHER, "Erro ao acessar o banco de dados. Falta o cadastro!", {},
                     e.what());
  }
}

void TdmConnection::ExecutaAppBat() {
  const std::string script = environment_.programFolder + kScriptInicial;
  std::error_code ec;
  // A missing script, or a folder of that name, is passed over without a message.
  if (fs::is_regular_file(script, ec)) environment_.runScript(script);
}

// The queries are loaded for the value Empresa has at the first call; changing Empresa afterwards
// does not reload them, which takes the AbreConfig methods.
TDMConfig& TdmConnection::CriaDMConfig() {
  if (!dmConfig_) {
    dmConfig_ =
        std::make_unique<TDMConfig>(FDConnection1, mensagens_, Empresa, bancoIncompleto_.empty());
  }
  return *dmConfig_;
}

// As the first use of the module this opens the query twice: with Empresa 1 and code 2, creation
// loads company 1 and the call then reopens the query for company 2, while the other two queries
// stay on company 1.
void TdmConnection::AbreConfigEmpresa(int codigo) {
  CriaDMConfig().AbreConfigEmpresa(codigo);
}

void TdmConnection::AbreConfigWeb(int codigo) {
  CriaDMConfig().AbreConfigWeb(codigo);
}

void TdmConnection::AbreConfigEmissorEletronico(int codigo) {
  CriaDMConfig().AbreConfigEmissorEletronico(codigo);
}

void TdmConnection::FDConnection1Error(const db::DbError& error) {
  if (lacoAguardaBanco_ && db::LostConnection(error.Code())) return;
  // The warning is shown before the program is told to end; without a terminate function it is all
  // that happens.
  if (TrataFalhaBanco(error.what(), mensagens_) && environment_.terminate) environment_.terminate();
}

void TdmConnection::FDTransaction1AfterCommit() {
  if (FDTransaction1().Active()) FDTransaction1().CommitAndRestart();
  trimPendente_ = true;
}

void TdmConnection::TrimAppMemorySizeOcioso() {
  // Reading and clearing the mark is one atomic step, so a commit arriving at the same moment is
  // either covered by this trim or leaves the mark set for the next idle pass.
  if (trimPendente_.exchange(false)) TrimAppMemorySize();
}

void TdmConnection::TrimAppMemorySize() {
  environment_.trimMemory();
}

}  // namespace orv
