/*
 * Shows a choice of two types and two text fields, filled from the form object each time the
 * window is shown and copied back when the user confirms. The form supplies the values in FormShow
 * and decides in imConfirmaClick whether the window may close. Cancelling closes it without
 * touching the form's fields.
 */
#include "shell/gui/paf_window.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orv {

PafWindow::PafWindow(std::string programFolder, QWidget* parent)
    : SettingsDialog(parent, "frmConfigPAF", "Configuração PAF", {687, 430}),
      form_(std::move(programFolder)) {
  auto* tipo = new QGroupBox("Tipo PAF", this);
  tipo->setObjectName("rgTipoPAF");
  rgTipoPAF_ = new QButtonGroup(this);
  auto* tipoLayout = new QVBoxLayout(tipo);
  const char* items[] = {"PAF-ECF (CAIXA)", "PAF-DAV (RETAGUARDA)"};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(items[i], tipo);
    radio->setObjectName(QString("rgTipoPAF%1").arg(i));
    // The button's id is its index, 0 or 1, so the form's rgTipoPAF can be used directly as an id
    // in both directions.
    rgTipoPAF_->addButton(radio, i);
    tipoLayout->addWidget(radio);
  }

  Edit1_ = Campo(this, "Edit1");
  edSerie_ = Campo(this, "edSerie");
  QPushButton* confirma = Botao("Confirmar", this, "imConfirma", QStyle::SP_DialogApplyButton);
  QPushButton* cancela = Botao("Cancelar", this, "imCancel", QStyle::SP_DialogCancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tipo);
  layout->addSpacing(12);
  layout->addWidget(Rotulo("Código Nacional de Identificação de ECF", this));
  layout->addWidget(Edit1_);
  layout->addSpacing(12);
  layout->addWidget(Rotulo("Série Base para Arquivo", this));
  layout->addWidget(edSerie_);
  layout->addStretch();
  layout->addLayout(BotoesADireita({confirma, cancela}));

  connect(confirma, &QPushButton::clicked, this, [this] { Confirma(); });
  connect(cancela, &QPushButton::clicked, this, &QDialog::reject);
  CentraNaTela(*this);
}

void PafWindow::showEvent(QShowEvent* event) {
  SettingsDialog::showEvent(event);
  Executa([this] { form_.FormShow(); });
  // button() gives null for an id that no radio has, such as -1; then no choice is changed.
  if (QAbstractButton* chosen = rgTipoPAF_->button(form_.rgTipoPAF)) chosen->setChecked(true);
  Edit1_->setText(Q(form_.Edit1));
  edSerie_->setText(Q(form_.edSerie));
}

// imConfirmaClick takes no arguments, so the form's fields must be filled before the call. With no
// radio chosen, checkedId() stores -1.
void PafWindow::Confirma() {
  form_.rgTipoPAF = rgTipoPAF_->checkedId();
  form_.Edit1 = S(Edit1_->text());
  form_.edSerie = S(edSerie_->text());
  bool fecha = false;
  // The window closes only if Executa succeeds and the form agrees; otherwise it stays open with
  // the typed values.
  if (Executa([&] { fecha = form_.imConfirmaClick(); }) && fecha) accept();
}

}  // namespace orv
