// The report machinery of the connection data module.

#include <filesystem>
#include <fstream>
#include <random>

#include "data/modules/connection_module.h"

#include <mutex>

#include "data/routines/program_globals.h"
#include "data/routines/system_routines.h"
#include "data/routines/text_routines.h"
#include "platform/path_case.h"

namespace orv {
namespace {

constexpr std::string_view kModeloNaoFiscal = "postef";
constexpr int kModoJanelaEmail = 999;

// The template must stay readable around the designer.
void ChecaLeitura(const std::string& modelo) {
  std::ifstream in(modelo, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível abrir o relatório para leitura: " + modelo);
}

// Decided by the viewer's runtime type: ShowReport falls back to NoDisplayViewer when no viewer
// was set, and must not ask that one for a printer.
bool SemTela(const report::ReportViewer& visualizador) {
  return dynamic_cast<const report::NoDisplayViewer*>(&visualizador) != nullptr;
}

}  // namespace

std::string TdmConnection::ShowArquivos() const {
  return orv::ShowArquivos(configini(), ProgramFolder());
}

ModeloRelatorio TdmConnection::ShowORV() {
  DesbloqueiaEntrada();
  const std::string base = DirRel.empty() ? ShowArquivos() : DirRel;
  ModeloRelatorio modelo = ResolveModeloRelatorio(prmRelatorioORV, base, ProgramFolder());
  // The requested name is replaced by the resolved path even when the template is missing, so a
  // later call starts from that path, not from the name.
  prmRelatorioORV = modelo.caminho;
  if (!modelo.encontrado)
    Mensagens().Exibe(eMSG::ERR_OTHER, kRelatorioNaoEncontrado, kTituloErroRelatorio,
                      modelo.caminho);
  return modelo;
}

std::string TdmConnection::ConfigLogoEmpresa() const {
  const std::string base = ShowArquivos();
  const std::string cnpj = EmpresaAtual.CNPJ();
  // The folder and the CNPJ are fetched before locking, so the mutex is held just for the access
  // to logo_.
  const std::lock_guard<std::mutex> trava(logoMutex_);
  return logo_.Caminho(base, cnpj);
}

Currency TdmConnection::CALCJUROS(Currency valor, Currency dias) {
  // Zero or negative days give zero interest before the configuration module is even requested.
  if (dias <= Currency()) return Currency();
  return orv::CALCJUROS(FDConnection1, CriaDMConfig().fdqConfig, valor, dias);
}

// Both functions capture this, so the report that receives them must not call them after this
// module is gone.
FuncoesRelatorio TdmConnection::FuncoesDoRelatorio() {
  FuncoesRelatorio::Fontes fontes;
  fontes.CALCJUROS = [this](Currency valor, Currency dias) { return CALCJUROS(valor, dias); };
  fontes.BuscaEstoque = [this](std::int64_t idProduto) {
    const LocalDoEstoque local{EmpresaAtual.CODIGO(),
                               JanelaPrincipal ? JanelaPrincipal->LocalEstoque : 0};
    return BuscaEstoque(FDConnection1, idProduto, local);
  };
  return FuncoesRelatorio(std::move(fontes));
}

void TdmConnection::LimpaVarRel() {
  // Without a main window the variables get a null pointer and an empty logo path, and
  // ConfigLogoEmpresa is not called.
  const JanelaPrincipalRelatorio* janela = JanelaPrincipal ? &*JanelaPrincipal : nullptr;
  VariaveisRel = VariaveisRelatorio(FDConnection1, janela, ShowArquivos(),
                                    janela != nullptr ? ConfigLogoEmpresa() : std::string());
}

void TdmConnection::PreparaRelatorio(report::Report& relatorio) {
  DeclaraNoRelatorio(relatorio, VariaveisRel, FuncoesDoRelatorio());
}

void TdmConnection::DefineSaidaRelatorio(SaidaRelatorio saida) {
  saida_ = std::move(saida);
}

void TdmConnection::LimpaPrinterOption() {
  OpcoesImpressao.printer.clear();
  OpcoesImpressao.copies = 1;
  DialogoImpressao = true;
}

// Prints, previews or opens in the designer the template named in prmRelatorio. Callers set
// prmRelatorio, VariaveisRel and VariaveisExtras first, as ImprimeNaoFiscal does.
void TdmConnection::ShowReport() {
  DesbloqueiaEntrada();
  EmpresaAtual.Abre(Empresa);
  // Taken and cleared in one step, so the name serves one call and does not linger if something
  // below throws or returns.
  const std::string nome = std::exchange(prmRelatorio, std::string());
  const ModeloRelatorio modelo = ResolveModeloRelatorio(nome, ShowArquivos(), ProgramFolder());
  if (!modelo.encontrado) {
    Mensagens().Exibe(eMSG::ERR_OTHER, kRelatorioNaoEncontrado, kTituloErroRelatorio,
                      modelo.caminho);
    return;
  }
  // A template can turn the dialog on but not off; PerguntaRel may still override this below.
  if (modelo.dialogoImpressao) DialogoImpressao = true;

  report::Report& relatorio = frxRelatorio();
  PreparaRelatorio(relatorio);
  relatorio.LoadFromFile(modelo.caminho);
  // Set after PreparaRelatorio and the load, so an extra variable with the same name as a declared
  // one is applied last.
  for (const VariavelRelatorio& v : VariaveisExtras) relatorio.SetVariable(v.nome, v.valor);
  if (!param_orvalia.empty()) relatorio.SetVariable(param_orvalia, param_valor);

  if (AtivaRelatorio == "S") {
    // What the templates are given, as the script declares it.
    std::string script;
    for (const auto& lista : {std::span<const VariavelRelatorio>(VariaveisRel),
                              std::span<const VariavelRelatorio>(VariaveisExtras)}) {
      for (const VariavelRelatorio& v : lista)
        script += v.nome + " = " + v.valor.DisplayText(formatos_) + "\n";
    }
    for (std::string_view declaracao : FuncoesRelatorio::Declaracoes())
      script += std::string(declaracao) + "\n";
    Mensagens().Exibe(eMSG::INF_OTHER, "Desing de relat?rio ativo, mais detalhes abaixo",
                      "RELAT?RIOS ORVALIA", script);
    ChecaLeitura(modelo.caminho);
    if (!saida_.designer)
      throw std::runtime_error("O editor de relatórios não está disponível neste computador.");
    saida_.designer(modelo.caminho);
    ChecaLeitura(modelo.caminho);
    return;
  }

  // Whatever the output configuration leaves unset falls back to the CUPS queue and to a viewer
  // without a display.
  std::shared_ptr<report::PrintQueue> fila =
      saida_.fila ? saida_.fila : std::make_shared<report::CupsPrintQueue>();
  std::shared_ptr<report::ReportViewer> visualizador =
      saida_.visualizador ? saida_.visualizador : std::make_shared<report::NoDisplayViewer>();
  // A copy, so the title and the printer from PerguntaRel do not leak into OpcoesImpressao.
  report::PrintJob job = OpcoesImpressao;
  job.title = std::filesystem::path(modelo.caminho).stem().string();
  report::PdfMetadata metadados;
  metadados.title = job.title;

  bool previa = false;
  report::PreviewSettings previewSettings = frxRelatorioPreview();
  // With PerguntaRel active there is no preview, and AtivoDireto decides about the printer dialog:
  // true prints at once, false asks. Otherwise DialogoImpressao selects the preview, so the dialog
  // test further down matters just for the PerguntaRel case.
  if (PerguntaRel.Ativo) {
    DialogoImpressao = !PerguntaRel.AtivoDireto;
    previewSettings.allowEdit = false;
    if (!PerguntaRel.Impressora.empty()) job.printer = PerguntaRel.Impressora;
  } else {
    previa = DialogoImpressao;
  }
  relatorio.Prepare();
  if (previa) {
    previewSettings.title = job.title;
    previewSettings.printDialog = true;
    previewSettings.pdf = metadados;
    visualizador->Preview(relatorio, previewSettings, *fila, job);
    return;
  }
  // Without a screen the printer dialog keeps its default answer.
  if (DialogoImpressao && !SemTela(*visualizador) && !visualizador->ChoosePrinter(*fila, job))
    return;
  fila->Print(relatorio.ExportPdf(metadados), job);
}

void TdmConnection::ImprimeNaoFiscal(std::string_view texto) {
  LimpaVarRel();
  VariaveisExtras = {{"VAR_TEXTO", report::Value::Text(std::string(texto))}};
  prmRelatorio = std::string(kModeloNaoFiscal);
  const db::Query& config = CriaDMConfig().fdqConfig;
  if (config.FieldByName("IMPRIME_DIRETO").AsInteger() == 1) {
    // Declining must also undo the variables and the report name set above, or the next ShowReport
    // would pick them up.
    if (config.FieldByName("IMPRIME_DIRETO_ENTER").AsInteger() == 1 &&
        Mensagens().Exibe(eMSG::CONF_OTHER, "Deseja imprimir?") != kMsgSim) {
      VariaveisExtras.clear();
      prmRelatorio.clear();
      return;
    }
    PerguntaRel.Ativo = true;
  }
  try {
    ShowReport();
  } catch (...) {
    // The extras belong to this one text, so they are cleared on failure as well as on success.
    VariaveisExtras.clear();
    throw;
  }
  VariaveisExtras.clear();
}

report::PreviewSettings TdmConnection::frxRelatorioPreview() {
  report::PreviewSettings settings;
  if (saida_.janelaEmail)
    settings.buttons.push_back({"btEnviarEmail", "Enviar Email", 85, [this] { ButtonClick(); }});
  return settings;
}

void TdmConnection::ButtonClick() {
  // Tag marks an e-mail window in progress; a second click meanwhile is ignored. It is reset on
  // exceptions too, or the button would stay dead.
  if (Tag != 0) return;
  Tag = 1;
  try {
    GerenciadorEmail();
  } catch (...) {
    Tag = 0;
    throw;
  }
  Tag = 0;
}

void TdmConnection::GerenciadorEmail() {
  if (!saida_.janelaEmail) return;
  namespace fs = std::filesystem;
  std::string pasta = ResolvePathCase(JoinPath(ProgramFolder(), "Relatorios"));
  // If no existing folder is resolved, the path falls back to the plain name and is created.
  if (pasta.empty()) pasta = JoinPath(ProgramFolder(), "Relatorios");
  fs::create_directories(pasta);
  static thread_local std::minstd_rand aleatorio{std::random_device{}()};
  // A number whose file is not there yet, so no report of another window is overwritten.
  int numero = std::uniform_int_distribution<int>(0, 99)(aleatorio);
  std::string arquivo;
  // Walks up to 100 numbers from a random start, wrapping around: 98, 99, 0, 1 and so on, so each
  // name is tried once before giving up.
  for (int tentativa = 0; tentativa < 100 && arquivo.empty();
       ++tentativa, numero = (numero + 1) % 100) {
    std::string candidato = JoinPath(pasta, "RELATORIO" + std::to_string(numero) + ".pdf");
    std::error_code ec;
    if (!fs::exists(candidato, ec)) arquivo = std::move(candidato);
  }
  if (arquivo.empty())
    throw std::runtime_error("Nenhum nome livre para o relatório (RELATORIO0..99.pdf) em " + pasta);
  // Removed whatever the window does, so no report stays behind on disk.
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } remove{arquivo};
  report::PdfMetadata metadados;
  metadados.title = "RELATORIO";
  frxRelatorio().ExportPdfToFile(arquivo, metadados);
  // The window must be done with the file when it returns, because Remove deletes it on leaving
  // this function.
  saida_.janelaEmail({arquivo}, kModoJanelaEmail);
}

void TdmConnection::DataBaseBackupProgress(const std::string& linha) {
  // Without an output for the backup lines the event processing is skipped too.
  if (!environment_.memoBackup) return;
  environment_.memoBackup(linha);
  if (environment_.processaEventos) environment_.processaEventos();
}

}  // namespace orv
