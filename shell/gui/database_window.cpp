/*
 * Shows the database settings behind an access code, as two panels stacked in a frameless dialog.
 * The form object decides whether the code opens the settings panel, keeps the company list and
 * saves; the window copies values in with MostraCampos and out with GuardaCampos. The code is
 * checked by the access button and also when the focus leaves its field, both ending in Acessar.
 * Company and PAF windows open modally on top of this one and use its message box.
 */
#include "shell/gui/database_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "data/routines/message_dialogs.h"
#include "shell/gui/company_window.h"
#include "shell/gui/paf_window.h"

namespace orv {

// Members are initialised in the order the class declares them, not the order written here.
// programFolder_ must therefore be declared before form_, which moves the string away; otherwise
// the path handed to the company and PAF windows would come from a moved-from string.
DatabaseWindow::DatabaseWindow(std::string programFolder, MessageDialogs& mensagens,
                               QWidget* parent)
    : SettingsDialog(parent, "frmBanco", "Configuração Banco de Dados", {576, 342},
                     Qt::Dialog | Qt::FramelessWindowHint),
      programFolder_(programFolder),
      mensagens_(mensagens),
      form_(std::move(programFolder)) {
  // Without a border the window draws its own frame and title.
  auto* frame = new QFrame(this);
  frame->setObjectName("moldura");
  // The selector matches the object name set above, so the border is drawn on this frame and not
  // on the widgets inside it. Renaming the frame without changing the selector would remove the
  // border.
  frame->setStyleSheet("#moldura { border: 2px solid #2f5d8a; background: palette(window); }");
  auto* title = new QLabel("Configuração Banco de Dados", frame);
  title->setStyleSheet(
      "QLabel { background: #2f5d8a; color: white; font-weight: bold; padding: 6px; }");
  paineis_ = new QStackedWidget(frame);

  // Access panel.
  pnLoginConfig_ = new QWidget(paineis_);
  pnLoginConfig_->setObjectName("pnLoginConfig");
  edPassConfigBD_ = Campo(pnLoginConfig_, "edPassConfigBD", true);
  QPushButton* acessar = Botao("&Acessar Config", pnLoginConfig_, "btAcessarConfig");
  QPushButton* sair = Botao("&Sair", pnLoginConfig_, "btSairConfig");
  auto* aviso = Rotulo("DIGITE A SENHA DE CONFIGURAÇÃO", pnLoginConfig_);
  aviso->setStyleSheet("QLabel { color: #a00000; font-weight: bold; }");
  auto* login = new QGridLayout(pnLoginConfig_);
  // Empty stretching rows above and below keep the code field and its buttons in the middle of the
  // panel.
  login->setRowStretch(0, 1);
  login->addWidget(Rotulo("Usuário Adminsitrador:", pnLoginConfig_), 1, 0, 1, 2);
  login->addWidget(aviso, 2, 0, 1, 2);
  login->addWidget(edPassConfigBD_, 3, 0, 1, 2);
  login->addWidget(acessar, 4, 0);
  login->addWidget(sair, 4, 1);
  login->setRowStretch(5, 1);
  login->setColumnStretch(0, 1);
  login->setColumnStretch(1, 1);
  login->setContentsMargins(90, 10, 90, 10);

  // Settings panel.
  pnConfig_ = new QWidget(paineis_);
  pnConfig_->setObjectName("pnConfig");
  auto* detalhe = new QGroupBox(" Detalhe da Parametrização ", pnConfig_);
  cbEmpresas_ = new QComboBox(detalhe);
  cbEmpresas_->setObjectName("cbEmpresas");
  QPushButton* alterar = Botao("Alterar Empresa", detalhe, "BitBtn1");
  QPushButton* nova = Botao("Nova Empresa", detalhe, "BitBtn4");
  cbPDV_ = new QCheckBox("PDV PAF", detalhe);
  cbPDV_->setObjectName("cbPDV");
  QPushButton* tipoPaf = Botao("Tipo PAF", detalhe, "BitBtn3");
  GroupBox2_ = new QGroupBox("Banco PDV", detalhe);
  GroupBox2_->setObjectName("GroupBox2");
  edBancoPDV_ = Campo(GroupBox2_, "edBancoPDV");
  QPushButton* procurar = Botao("Procurar...", GroupBox2_, "BitBtn2");
  edUsuarioPDV_ = Campo(GroupBox2_, "edUsuarioPDV");
  edSenhaPDV_ = Campo(GroupBox2_, "edSenhaPDV", true);
  auto* pdv = new QGridLayout(GroupBox2_);
  // The rows start at 0 because this group has no server row above them.
  LinhasDoBanco(*pdv, 0, edBancoPDV_, procurar, edUsuarioPDV_, edSenhaPDV_);
  auto* cuidado = Rotulo(
      "****ATENÇÃO: NÃO CONFIGURE NADA AQUI SE VOCÊ NÃO SABE O QUE ESTÁ FAZENDO****", detalhe);
  cuidado->setStyleSheet("QLabel { color: #a00000; font-weight: bold; }");
  cuidado->setWordWrap(true);

  auto* empresas = new QGridLayout;
  empresas->addWidget(Rotulo("Selecione um Banco de Dados:", detalhe), 0, 0, 1, 3);
  empresas->addWidget(cbEmpresas_, 1, 0);
  empresas->addWidget(alterar, 1, 1);
  empresas->addWidget(nova, 1, 2);
  empresas->setColumnStretch(0, 1);
  auto* paf = new QHBoxLayout;
  paf->addWidget(cbPDV_);
  paf->addStretch();
  paf->addWidget(tipoPaf);
  auto* detalheLayout = new QVBoxLayout(detalhe);
  detalheLayout->addLayout(empresas);
  detalheLayout->addLayout(paf);
  detalheLayout->addWidget(GroupBox2_);
  detalheLayout->addWidget(cuidado);
  detalheLayout->addStretch();

  QPushButton* cancela = Botao("&Cancela", pnConfig_, "imCancela", QStyle::SP_DialogCancelButton);
  QPushButton* gravar = Botao("&Gravar", pnConfig_, "imGravar", QStyle::SP_DialogSaveButton);
  auto* config = new QVBoxLayout(pnConfig_);
  config->addWidget(detalhe, 1);
  config->addLayout(BotoesADireita({cancela, gravar}));

  paineis_->addWidget(pnLoginConfig_);
  paineis_->addWidget(pnConfig_);
  auto* frameLayout = new QVBoxLayout(frame);
  // The margin equals the 2px border, so the title and the panels do not cover it.
  frameLayout->setContentsMargins(2, 2, 2, 2);
  frameLayout->addWidget(title);
  frameLayout->addWidget(paineis_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);

  // The filter makes Enter move to the next field in these edits and, for the code field, checks
  // the code on leaving. An edit that should behave the same way has to be in this list.
  for (QLineEdit* edit : {edPassConfigBD_, edUsuarioPDV_, edSenhaPDV_})
    edit->installEventFilter(this);
  connect(acessar, &QPushButton::clicked, this, [this] { Acessar(); });
  connect(sair, &QPushButton::clicked, this, &QDialog::reject);
  connect(cancela, &QPushButton::clicked, this, &QDialog::reject);
  // Keeps the form's index in step with the user's choice, which is why GuardaCampos does not
  // store it. MostraCampos has to block this signal while it refills the list.
  connect(cbEmpresas_, &QComboBox::currentIndexChanged, this,
          [this](int index) { form_.cbEmpresasIndex = index; });
  // Only the group's visibility is taken from the form here. A full MostraCampos would overwrite
  // text typed in the other fields but not yet stored. As clicked is raised only by the user,
  // setChecked does not come back here.
  connect(cbPDV_, &QCheckBox::clicked, this, [this](bool ticked) {
    form_.cbPDV = ticked;
    form_.cbPDVClick();
    GroupBox2_->setVisible(form_.GroupBox2Visible);
  });
  connect(procurar, &QPushButton::clicked, this, [this] {
    const QString file = EscolheBanco();
    // An empty name leaves the form and the field unchanged; a chosen file goes to both, so they
    // stay equal.
    if (file.isEmpty()) return;
    form_.BitBtn2Click(S(file));
    edBancoPDV_->setText(file);
  });
  connect(alterar, &QPushButton::clicked, this, [this] {
    // The form may return no entry, and then no window opens.
    if (const std::optional<TBanco> entry = form_.BitBtn1Click()) AbreEmpresa(*entry);
  });
  connect(nova, &QPushButton::clicked, this, [this] { AbreEmpresa(form_.BitBtn4Click()); });
  connect(tipoPaf, &QPushButton::clicked, this, [this] { AbrePaf(); });
  connect(gravar, &QPushButton::clicked, this, [this] {
    GuardaCampos();
    // Starts as false, so the window closes only when the save has run and the form agreed;
    // otherwise it stays open for corrections.
    bool fecha = false;
    if (Executa([&] { fecha = form_.imGravarClick(); }) && fecha) accept();
  });
  CentraNaTela(*this);
}

void DatabaseWindow::showEvent(QShowEvent* event) {
  SettingsDialog::showEvent(event);
  // Runs at each opening, because AbreConfigBanco keeps the window object. The form must load
  // before MostraCampos, which also picks the panel to show from the form's flag.
  Executa([this] { form_.FormShow(); });
  MostraCampos();
  edPassConfigBD_->setFocus();
}

void DatabaseWindow::MostraCampos() {
  edPassConfigBD_->setText(Q(form_.edPassConfigBD));
  paineis_->setCurrentWidget(form_.pnConfigNaFrente ? pnConfig_ : pnLoginConfig_);
  // Without the block, clear() and the first addItem() would report new indexes and the connected
  // handler would write them into the form. With index 2 stored, it would become -1 and then 0,
  // and the setCurrentIndex below would select the first company. The block lasts until the end of
  // the method.
  const QSignalBlocker block(cbEmpresas_);
  cbEmpresas_->clear();
  for (const EmpresaDaLista& entry : form_.cbEmpresas) cbEmpresas_->addItem(Q(entry.nome));
  cbEmpresas_->setCurrentIndex(form_.cbEmpresasIndex);
  cbPDV_->setChecked(form_.cbPDV);
  GroupBox2_->setVisible(form_.GroupBox2Visible);
  edBancoPDV_->setText(Q(form_.edBancoPDV));
  edUsuarioPDV_->setText(Q(form_.edUsuarioPDV));
  edSenhaPDV_->setText(Q(form_.edSenhaPDV));
}

// Stores the edits and the tick. The selected company is missing on purpose of the design: its
// signal already writes it to the form.
void DatabaseWindow::GuardaCampos() {
  form_.edPassConfigBD = S(edPassConfigBD_->text());
  form_.cbPDV = cbPDV_->isChecked();
  form_.edBancoPDV = S(edBancoPDV_->text());
  form_.edUsuarioPDV = S(edUsuarioPDV_->text());
  form_.edSenhaPDV = S(edSenhaPDV_->text());
}

// The code is copied from the field first, since the form judges its own copy. If it is accepted
// the settings panel comes to the front and the company list gets the focus; if not, the focus
// goes back to the code field.
void DatabaseWindow::Acessar() {
  form_.edPassConfigBD = S(edPassConfigBD_->text());
  if (form_.btAcessarConfigClick()) {
    paineis_->setCurrentWidget(pnConfig_);
    cbEmpresas_->setFocus();
  } else {
    edPassConfigBD_->setFocus();
  }
}

bool DatabaseWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      try {
        // The focus moves on with the tab reason, so Enter in the code field also causes the check
        // further down, as Tab does.
        focusNextChild();
      } catch (const std::exception& e) {
        mensagens_.Exibe(eMSG::ERR_OTHER, "Não foi possível enviar a solicitação!", {}, e.what());
      }
      // The key is consumed, so the dialog does not take Enter as a press of its default button.
      return true;
    }
  }
  // Leaving the code field checks it, as the access button does; a wrong code takes the focus
  // back (after the click that moved it, so "Sair" still works).
  if (watched == edPassConfigBD_ && event->type() == QEvent::FocusOut &&
      paineis_->currentWidget() == pnLoginConfig_) {
    // Other reasons, such as switching to another program's window or opening a popup, do not
    // count as leaving the field, so no check is made for them.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::MouseFocusReason) {
      form_.edPassConfigBD = S(edPassConfigBD_->text());
      // Both outcomes wait for a zero timer, which fires once the current event has been handled.
      // Changing panel or focus at this point would interfere with the focus change still under
      // way.
      if (form_.edPassConfigBDExit())
        QTimer::singleShot(0, this, [this] { Acessar(); });
      else
        QTimer::singleShot(0, edPassConfigBD_, [this] {
          // The click that moved the focus may have closed the window in the meantime, so the
          // focus is taken back only while it is still showing.
          if (isVisible()) edPassConfigBD_->setFocus();
        });
    }
  }
  // Apart from Enter, events are passed on, so the edits still do their normal work, including the
  // focus-out just examined.
  return SettingsDialog::eventFilter(watched, event);
}

// By the time this runs the form's click handler has already returned the entry, so the fields
// stored here do not affect it. The window lives on the stack: exec() blocks until it closes, and
// it is destroyed on return, before its parent. It gets its own copy of the entry.
void DatabaseWindow::AbreEmpresa(const TBanco& entry) {
  GuardaCampos();
  CompanyWindow window(programFolder_, entry, this);
  window.SetMessageBox(GetMessageBox());
  window.exec();
}

void DatabaseWindow::AbrePaf() {
  GuardaCampos();
  PafWindow window(programFolder_, this);
  // Handing over the message box makes the nested window show its messages the same way as this
  // one; it has to be set before exec().
  window.SetMessageBox(GetMessageBox());
  window.exec();
}

void AbreConfigBanco(QPointer<DatabaseWindow>& window, QWidget* owner,
                     const std::string& programFolder, MessageDialogs& mensagens) {
  // The window is made once and owned by the owner widget. The QPointer becomes null when that
  // widget destroys it, so the next call makes a new one; until then the same window and form are
  // reused.
  if (!window) window = new DatabaseWindow(programFolder, mensagens, owner);
  window->exec();
}

}  // namespace orv
