/*
 * Builds the modal dialogs for mailing a report, editing its template and opening a ticket, and
 * carries out the toolbar's actions on windows. The dialogs do not reach the connection module
 * themselves: they receive callbacks, and SaidaRelatorioDaTela binds those for mail and template
 * editing to it. When sending, saving or previewing throws, the mail and editor dialogs put the
 * reason in their status line and stay open, so the user's text is kept for another attempt.
 */
#include "shell/gui/report_windows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "data/routines/toolbar_actions.h"
#include "dfe/config/report_formats.h"
#include "platform/report/report.h"
#include "shell/gui/screen.h"
#include "shell/gui/settings_widgets.h"

namespace orv {
namespace {

// Largest template the editor opens.
constexpr std::uintmax_t kMaxModelo = 16u << 20;

QPushButton* Botao(QDialogButtonBox* caixa, const char* nome, const QString& texto,
                   QDialogButtonBox::ButtonRole papel) {
  QPushButton* botao = caixa->addButton(texto, papel);
  botao->setObjectName(nome);
  return botao;
}

QLabel* LinhaDeStatus(QWidget* pai) {
  auto* status = new QLabel(pai);
  status->setObjectName("lbStatus");
  status->setWordWrap(true);
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return status;
}

}  // namespace

// ---- E-mail ----

EmailWindow::EmailWindow(std::vector<std::string> anexos, int modo,
                         const std::function<ServidorEmailEmpresa()>& servidor, QWidget* parent)
    : QDialog(parent), anexos_(std::move(anexos)), modo_(modo) {
  setObjectName("frmEmail");
  setWindowTitle("Enviar E-mail");
  setModal(true);
  resize(560, 420);
  edPara_ = new QLineEdit(this);
  edPara_->setObjectName("edPara");
  edPara_->setPlaceholderText("cliente@empresa.com.br;financeiro@empresa.com.br");
  edAssunto_ = new QLineEdit(this);
  edAssunto_->setObjectName("edAssunto");
  mmMensagem_ = new QPlainTextEdit(this);
  mmMensagem_->setObjectName("mmMensagem");
  lbAnexos_ = new QListWidget(this);
  lbAnexos_->setObjectName("lbAnexos");
  lbAnexos_->setMaximumHeight(80);
  // Only the file name is listed ("/tmp/a/nota.pdf" shows as "nota.pdf"); the full paths stay in
  // `anexos_`, which is what Envia sends.
  for (const std::string& anexo : anexos_)
    lbAnexos_->addItem(Q(std::filesystem::path(anexo).filename().string()));
  lbStatus_ = LinhaDeStatus(this);

  auto* caixa = new QDialogButtonBox(this);
  // ActionRole keeps the button box from emitting accepted, so a click closes the window only when
  // Envia succeeds and calls accept itself.
  btEnviar_ = Botao(caixa, "btEnviar", "&Enviar", QDialogButtonBox::ActionRole);
  Botao(caixa, "btCancelar", "&Cancelar", QDialogButtonBox::RejectRole);
  connect(btEnviar_, &QPushButton::clicked, this, [this] { Envia(); });
  connect(caixa, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow("Para:", edPara_);
  form->addRow("Assunto:", edAssunto_);
  form->addRow("Mensagem:", mmMensagem_);
  form->addRow("Anexos:", lbAnexos_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(lbStatus_);
  layout->addWidget(caixa);

  // Runs last because the failure path needs the button and the status line already built. After a
  // failure the dialog still opens, and nothing here turns sending on again: another try at the
  // server takes a new window.
  try {
    servidor_ = servidor();
    edAssunto_->setText(Q(servidor_.assunto));
    mmMensagem_->setPlainText(Q(servidor_.mensagem));
  } catch (const std::exception& e) {
    btEnviar_->setEnabled(false);
    lbStatus_->setText("Não foi possível enviar EMAIL: " + Q(e.what()));
  }
}

bool EmailWindow::Envia() {
  // The disabled button doubles as the record that no server was obtained, so a direct call is
  // refused just as a click is.
  if (!btEnviar_->isEnabled()) return false;
  try {
    EnviaEmailRelatorio(servidor_, {S(edPara_->text()), S(edAssunto_->text()),
                                    S(mmMensagem_->toPlainText()), anexos_});
  } catch (const std::exception& e) {
    lbStatus_->setText("Não foi possível enviar EMAIL, tente mais tarde: " + Q(e.what()));
    return false;
  }
  lbStatus_->setText("E-mail enviado.");
  accept();
  return true;
}

// ---- Template editor ----

DesignerWindow::DesignerWindow(std::string modelo,
                               std::function<void(const std::string& texto)> visualiza,
                               QWidget* parent)
    : QDialog(parent), modelo_(std::move(modelo)), visualiza_(std::move(visualiza)) {
  setObjectName("frxDesigner");
  setWindowTitle("Editor de relatório - " + Q(modelo_));
  setModal(true);
  resize(900, 700);
  mmModelo_ = new QPlainTextEdit(this);
  mmModelo_->setObjectName("mmModelo");
  mmModelo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixa("Monospace");
  fixa.setStyleHint(QFont::TypeWriter);
  mmModelo_->setFont(fixa);
  lbStatus_ = LinhaDeStatus(this);

  std::error_code ec;
  const auto tamanho = std::filesystem::file_size(modelo_, ec);
  std::string texto;
  std::ifstream in(modelo_, std::ios::binary);
  // The size is checked before anything is read into memory; a file of exactly 16 MiB (16,777,216
  // bytes) still opens, one byte more does not.
  if (ec || !in || tamanho > kMaxModelo) {
    lbStatus_->setText("Não foi possível abrir o relatório: " + Q(modelo_));
    mmModelo_->setReadOnly(true);
  } else {
    // The string gets its full length first, because read fills bytes that exist and does not grow
    // it.
    texto.assign(static_cast<std::size_t>(tamanho), '\0');
    in.read(texto.data(), static_cast<std::streamsize>(texto.size()));
    mmModelo_->setPlainText(Q(texto));
  }
  // The text as loaded is the baseline: from here on Modificado answers whether the user changed
  // something.
  mmModelo_->document()->setModified(false);

  auto* caixa = new QDialogButtonBox(this);
  QPushButton* salvar = Botao(caixa, "btSalvar", "&Salvar", QDialogButtonBox::ActionRole);
  QPushButton* visualizar =
      Botao(caixa, "btVisualizar", "&Visualizar", QDialogButtonBox::ActionRole);
  Botao(caixa, "btFechar", "&Fechar", QDialogButtonBox::RejectRole);
  // Read-only marks a template that could not be opened. Salva and Visualiza test it too, so the
  // empty editor never replaces the file on disk.
  salvar->setEnabled(!mmModelo_->isReadOnly());
  visualizar->setEnabled(!mmModelo_->isReadOnly() && static_cast<bool>(visualiza_));
  connect(salvar, &QPushButton::clicked, this, [this] { Salva(); });
  connect(visualizar, &QPushButton::clicked, this, [this] { Visualiza(); });
  connect(caixa, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mmModelo_, 1);
  layout->addWidget(lbStatus_);
  layout->addWidget(caixa);
}

bool DesignerWindow::Modificado() const {
  return mmModelo_->document()->isModified();
}

// Loads the text into a scratch report first; text the engine rejects throws there, before the
// write, and the file and the modified mark stay as they were.
bool DesignerWindow::Salva() {
  if (mmModelo_->isReadOnly()) return false;
  const std::string texto = S(mmModelo_->toPlainText());
  try {
    // Declared before the report that is given it, so it is destroyed after it.
    BrazilianReportFormats formatos;
    report::Report conferencia(formatos);
    conferencia.LoadFromText(texto);
    report::WriteFileAtomically(modelo_, texto);
  } catch (const std::exception& e) {
    lbStatus_->setText("Relatório não salvo: " + Q(e.what()));
    return false;
  }
  mmModelo_->document()->setModified(false);
  lbStatus_->setText("Relatório salvo.");
  return true;
}

// Hands over the text on screen, saved or not; neither the file nor the modified mark changes.
bool DesignerWindow::Visualiza() {
  if (!visualiza_ || mmModelo_->isReadOnly()) return false;
  try {
    visualiza_(S(mmModelo_->toPlainText()));
  } catch (const std::exception& e) {
    lbStatus_->setText("Erro ao visualizar o relatório: " + Q(e.what()));
    return false;
  }
  return true;
}

// ---- Ticket ----

TicketWindow::TicketWindow(
    std::string tela, std::function<void(const std::string& tela, const std::string& texto)> registra,
    QWidget* parent)
    : QDialog(parent), tela_(std::move(tela)) {
  setObjectName("frmTicket");
  setWindowTitle("Abrir ticket");
  setModal(true);
  auto* lbTela = new QLabel("Tela: " + Q(tela_), this);
  lbTela->setObjectName("lbTela");
  mmDescricao_ = new QPlainTextEdit(this);
  mmDescricao_->setObjectName("mmDescricao");
  auto* caixa = new QDialogButtonBox(this);
  Botao(caixa, "btEnviar", "&Enviar", QDialogButtonBox::AcceptRole);
  Botao(caixa, "btCancelar", "&Cancelar", QDialogButtonBox::RejectRole);
  // The description is read and handed over before accept closes the dialog. Without a callback
  // the dialog just closes as accepted.
  connect(caixa, &QDialogButtonBox::accepted, this, [this, registra = std::move(registra)] {
    if (registra) registra(tela_, S(mmDescricao_->toPlainText()));
    accept();
  });
  connect(caixa, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbTela);
  layout->addWidget(mmDescricao_, 1);
  layout->addWidget(caixa);
}

// ---- Toolbar ----

void ToolbarTelas::btCloseTela(QWidget* tela) const {
  // close() goes through the window's close event, so a window that refuses to close stays open.
  if (tela != nullptr) tela->close();
}

void ToolbarTelas::btMaximizeTela(QWidget* tela) const {
  if (tela == nullptr) return;
  if (tela->isMaximized())
    tela->showNormal();
  else
    tela->showMaximized();
}

void ToolbarTelas::btMinimizeTela() const {
  // An unset `telaComItens` counts as a window without items; PodeMinimizar has the last word on
  // the flag and that answer.
  if (!PodeMinimizar(MinimizaTelaComItens, telaComItens && telaComItens(), mensagens)) return;
  for (QWidget* janela : QApplication::topLevelWidgets()) {
    // Hidden top-level windows are skipped because showMinimized would also make them visible.
    if (janela->isVisible() && janela->isWindow()) janela->showMinimized();
  }
}

void ToolbarTelas::btTicketABRETICKET(QWidget* tela) const {
  // Tickets and layouts are keyed by the object name, whereas the help search below uses the title
  // the user reads.
  if (tela != nullptr && abreTicket) abreTicket(S(tela->objectName()));
}

void ToolbarTelas::btDeleteConfig(QWidget* tela) const {
  if (tela == nullptr || !excluiConfiguracao) return;
  // The window closes only after a deletion; a false answer leaves it as it was.
  if (excluiConfiguracao(S(tela->objectName()))) tela->close();
}

void ToolbarTelas::btHelpPesquisar(QWidget* tela) const {
  if (tela == nullptr) return;
  const std::string endereco = EnderecoAjudaPesquisa(S(tela->windowTitle()));
  if (abreEndereco)
    abreEndereco(endereco);
  else
    QDesktopServices::openUrl(QUrl(Q(endereco)));
}

// ---- The module's output ----

TdmConnection::SaidaRelatorio SaidaRelatorioDaTela(
    TdmConnection& dm, std::shared_ptr<report::ReportViewer> visualizador,
    std::shared_ptr<report::PrintQueue> fila, QWidget* parent) {
  TdmConnection::SaidaRelatorio saida;
  saida.fila = fila;
  saida.visualizador = visualizador;
  // Without a screen the editor and e-mail callbacks stay empty, and only the queue and the viewer
  // are passed on.
  if (dynamic_cast<report::NoDisplayViewer*>(visualizador.get()) != nullptr) return saida;
  // The viewer and the queue are captured as shared pointers and live as long as the callback. The
  // module and `parent` are held by reference and raw pointer, so both must outlive it.
  saida.designer = [&dm, visualizador, fila, parent](const std::string& modelo) {
    DesignerWindow janela(
        modelo,
        [&dm, visualizador, fila](const std::string& texto) {
          // Works on the module's own report: the edited text becomes its template, the extra
          // variables are set after that load, and Prepare has to build the pages before Preview
          // can show them. An exception on the way ends in the editor's status line.
          report::Report& relatorio = dm.frxRelatorio();
          dm.PreparaRelatorio(relatorio);
          relatorio.LoadFromText(texto);
          for (const VariavelRelatorio& v : dm.VariaveisExtras)
            relatorio.SetVariable(v.nome, v.valor);
          relatorio.Prepare();
          report::PreviewSettings settings = dm.frxRelatorioPreview();
          settings.title = "Visualização";
          settings.printDialog = true;
          visualizador->Preview(relatorio, settings, *fila, dm.OpcoesImpressao);
        },
        parent);
    // exec returns only when the editor closes, so the window can live on the stack.
    janela.exec();
  };
  saida.janelaEmail = [&dm, parent](const std::vector<std::string>& anexos, int modo) {
    EmailWindow janela(
        anexos, modo,
        [&dm] {
          // Called from EmailWindow's constructor, so a failed lookup appears in that window.
          // Self-signed certificates are accepted only when the settings file turns the key on; a
          // missing key counts as false.
          return ServidorEmailDaEmpresa(
              dm.FDConnection1, dm.Empresa,
              dm.configini().ReadBool("EMAIL", "ACEITA_CERTIFICADO_AUTOASSINADO", false));
        },
        parent);
    janela.exec();
  };
  return saida;
}

}  // namespace orv
