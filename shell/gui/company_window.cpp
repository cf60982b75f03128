/*
 * Edits one company's database entry, with a second group of fields for the checkout server. The
 * form object holds the values and the rules; the window copies them to the widgets with
 * MostraCampos and back with GuardaCampos. A click that lets the form change its fields follows a
 * fixed order: store the widgets, call the form's handler, show the result. Saving stores the
 * widgets too, then shows the form's message, moves the focus or closes as the form's result says.
 */
#include "shell/gui/company_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace orv {

// The entry is placed in the form here, before the window can be shown, so it is already there
// when showEvent calls FormShow. The widgets stay unfilled until then.
CompanyWindow::CompanyWindow(std::string programFolder, TBanco entry, QWidget* parent)
    : SettingsDialog(parent, "frmBancoEmpresas", "Cadastrar Empresa - Banco de Dados.", {713, 439}),
      form_(std::move(programFolder)) {
  form_.BancoDados = std::move(entry);

  edNome_ = Campo(this, "edNome");
  Label1_ = Rotulo("IP do Servidor:", this, "Label1");
  edIPServer_ = Campo(this, "edIPServer");
  edPath_ = Campo(this, "edPath");
  QPushButton* BitBtn1 = Botao("Procurar...", this, "BitBtn1");
  edUserBD_ = Campo(this, "edUserBD");
  edPasswordBD_ = Campo(this, "edPasswordBD", true);

  auto* local = new QGridLayout;
  local->addWidget(Rotulo("Nome Empresa:", this), 0, 0);
  local->addWidget(edNome_, 0, 1, 1, 2);
  local->addWidget(Label1_, 1, 0);
  local->addWidget(edIPServer_, 1, 1, 1, 2);
  // The database rows start at grid row 2, below the name and server rows. The labels returned are
  // dropped, because this group is never disabled.
  LinhasDoBanco(*local, 2, edPath_, BitBtn1, edUserBD_, edPasswordBD_);

  cbSistemaChk_ = new QCheckBox("[SISTEMA DE CHECKOUT]", this);
  cbSistemaChk_->setObjectName("cbSistemaChk");
  auto* servidor = new QGroupBox(this);
  servidor->setObjectName("gbServidor");
  Label6_ = Rotulo("IP do Servidor:", servidor, "Label6");
  edIPServidorChk_ = Campo(servidor, "edIPServidorChk");
  edCaminhoServidorChk_ = Campo(servidor, "edCaminhoServidorChk");
  BitBtn2_ = Botao("Procurar...", servidor, "BitBtn2");
  edUserServidorChk_ = Campo(servidor, "edUserServidorChk");
  edPWServidorChk_ = Campo(servidor, "edPWServidorChk", true);
  auto* server = new QGridLayout(servidor);
  server->addWidget(Label6_, 0, 0);
  server->addWidget(edIPServidorChk_, 0, 1, 1, 2);
  const std::array<QLabel*, 3> labels = LinhasDoBanco(*server, 1, edCaminhoServidorChk_, BitBtn2_,
                                                      edUserServidorChk_, edPWServidorChk_);
  // These labels are kept so that MostraCampos can enable and disable them together with their
  // fields.
  Label7_ = labels[0];
  Label8_ = labels[1];
  Label9_ = labels[2];

  QPushButton* gravar = Botao("&Gravar", this, "imGravar", QStyle::SP_DialogSaveButton);
  QPushButton* cancela = Botao("&Cancela", this, "imCancela", QStyle::SP_DialogCancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(local);
  layout->addSpacing(8);
  layout->addWidget(cbSistemaChk_);
  layout->addWidget(servidor);
  layout->addStretch();
  layout->addLayout(BotoesADireita({gravar, cancela}));

  // The clicked signal comes only from the user, so the setChecked in MostraCampos does not run
  // this handler again. GuardaCampos leaves the tick out, which is why it is stored separately
  // before the form's handler runs.
  connect(cbSistemaChk_, &QCheckBox::clicked, this, [this](bool ticked) {
    GuardaCampos();
    form_.cbSistemaChk = ticked;
    form_.cbSistemaChkClick();
    MostraCampos();
  });
  // "Procurar...": the chosen database file into the field of the form's handler.
  auto procura = [this](void (TfrmBancoEmpresas::*click)(std::string)) {
    const QString file = EscolheBanco();
    if (file.isEmpty()) return;
    // Text typed in the other fields must be stored first, because MostraCampos then rewrites all
    // of them from the form.
    GuardaCampos();
    (form_.*click)(S(file));
    MostraCampos();
  };
  // The connections copy procura, since the local lambda is gone once the constructor returns. The
  // member pointer picks which path the form fills.
  connect(BitBtn1, &QPushButton::clicked, this,
          [procura] { procura(&TfrmBancoEmpresas::BitBtn1Click); });
  connect(BitBtn2_, &QPushButton::clicked, this,
          [procura] { procura(&TfrmBancoEmpresas::BitBtn2Click); });
  connect(gravar, &QPushButton::clicked, this, [this] { Gravar(); });
  connect(cancela, &QPushButton::clicked, this, &QDialog::reject);
  CentraNaTela(*this);
}

void CompanyWindow::showEvent(QShowEvent* event) {
  SettingsDialog::showEvent(event);
  Executa([this] { form_.FormShow(); });
  MostraCampos();
}

// Overwrites all nine edits, the tick, the first server label and the enabled states from the
// form. Text that has not been stored by GuardaCampos is lost here.
void CompanyWindow::MostraCampos() {
  const std::array<std::pair<QLineEdit*, const std::string*>, 9> fields = {{
      {edNome_, &form_.edNome},
      {edIPServer_, &form_.edIPServer},
      {edPath_, &form_.edPath},
      {edUserBD_, &form_.edUserBD},
      {edPasswordBD_, &form_.edPasswordBD},
      {edIPServidorChk_, &form_.edIPServidorChk},
      {edCaminhoServidorChk_, &form_.edCaminhoServidorChk},
      {edUserServidorChk_, &form_.edUserServidorChk},
      {edPWServidorChk_, &form_.edPWServidorChk},
  }};
  for (const auto& [edit, value] : fields) edit->setText(Q(*value));
  cbSistemaChk_->setChecked(form_.cbSistemaChk);
  Label1_->setText(Q(form_.Label1));
  edIPServer_->setEnabled(form_.edIPServerEnabled);
  // The group's widgets are switched one by one from a single flag of the form, so a new widget in
  // this group has to be added to this list.
  for (QWidget* w : std::initializer_list<QWidget*>{Label6_, Label7_, Label8_, Label9_,
                                                    edIPServidorChk_, edCaminhoServidorChk_,
                                                    edUserServidorChk_, edPWServidorChk_, BitBtn2_})
    w->setEnabled(form_.ServidorEnabled);
}

// Covers the text fields only; the check box is stored by its click handler and by Gravar. A new
// edit has to be added both here and in MostraCampos, or its text would not survive a round trip.
void CompanyWindow::GuardaCampos() {
  form_.edNome = S(edNome_->text());
  form_.edIPServer = S(edIPServer_->text());
  form_.edPath = S(edPath_->text());
  form_.edUserBD = S(edUserBD_->text());
  form_.edPasswordBD = S(edPasswordBD_->text());
  form_.edIPServidorChk = S(edIPServidorChk_->text());
  form_.edCaminhoServidorChk = S(edCaminhoServidorChk_->text());
  form_.edUserServidorChk = S(edUserServidorChk_->text());
  form_.edPWServidorChk = S(edPWServidorChk_->text());
}

// Maps the form's focus target to its widget. Nenhum gives null, so callers must test the result.
QLineEdit* CompanyWindow::Edit(TfrmBancoEmpresas::Campo campo) const {
  using Campo = TfrmBancoEmpresas::Campo;
  switch (campo) {
    case Campo::edIPServidorChk:
      return edIPServidorChk_;
    case Campo::edCaminhoServidorChk:
      return edCaminhoServidorChk_;
    case Campo::edUserServidorChk:
      return edUserServidorChk_;
    case Campo::edPWServidorChk:
      return edPWServidorChk_;
    case Campo::Nenhum:
      break;
  }
  return nullptr;
}

void CompanyWindow::Gravar() {
  GuardaCampos();
  form_.cbSistemaChk = cbSistemaChk_->isChecked();
  TfrmBancoEmpresas::Gravacao result;
  // When Executa returns false the result was not properly filled, so it is not read and the
  // window stays open.
  if (!Executa([&] { result = form_.imGravarClick(); })) return;
  if (!result.mensagem.empty()) {
    Avisa(result.mensagem);
    QLineEdit* field = Edit(result.foco);
    // A disabled field cannot take the focus, so the request is dropped in that case.
    if (field && field->isEnabled()) field->setFocus();
  }
  // Checked apart from the message: a result may carry a message and still close the window, and
  // one with neither leaves it open.
  if (result.fecha) accept();
}

}  // namespace orv
