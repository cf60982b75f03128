/*
 * Shows and edits the backup settings held by a form object, which does the loading and saving.
 * Each time the window is shown the form loads its values and they are copied into the widgets;
 * saving copies the widgets back into the form and then calls it. The window object is reused
 * between openings, so the widgets must be refilled each time.
 */
#include "shell/gui/backup_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/settings/settings_forms.h"

namespace orv {

BackupWindow::BackupWindow(std::string programFolder, QWidget* parent)
    : SettingsDialog(parent, "frmBackup", "Configuração de Backup", {703, 211}),
      form_(std::move(programFolder)) {
  cbFazBackup_ = new QCheckBox("Executa Backup", this);
  cbFazBackup_->setObjectName("cbFazBackup");
  QPushButton* gravar = Botao("Gravar", this, "BitBtn2", QStyle::SP_DialogSaveButton);

  auto* strip = new QLabel(
      "Informe um horário por linha, no formato HH:MM (exemplo: 12:00). Todos os backups são "
      "diários.",
      this);
  strip->setObjectName("pnLegenda");
  strip->setWordWrap(true);
  strip->setStyleSheet(
      "QLabel { background: #2f5d8a; color: white; font-weight: bold; padding: 4px; }");

  // This text is only a start value: showEvent replaces it with the form's lines.
  mmHoras_ = new QPlainTextEdit("12:00", this);
  mmHoras_->setObjectName("mmHoras");
  mmHoras_->setFixedWidth(150);
  edPath_ = Campo(this, "edPath");
  QPushButton* procurar = Botao("Procurar...", this, "BitBtn1");

  auto* top = new QHBoxLayout;
  top->addWidget(cbFazBackup_);
  top->addStretch();
  top->addWidget(gravar);

  auto* folder = new QGridLayout;
  folder->addWidget(Rotulo("Pasta de destino do backup:", this), 0, 0, 1, 2);
  folder->addWidget(edPath_, 1, 0);
  folder->addWidget(procurar, 1, 1);
  // The empty third row takes the spare height, which keeps the label and the path field together
  // at the top.
  folder->setRowStretch(2, 1);

  auto* body = new QHBoxLayout;
  body->addWidget(mmHoras_);
  body->addLayout(folder, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(strip);
  layout->addLayout(body, 1);

  connect(gravar, &QPushButton::clicked, this, [this] { Gravar(); });
  connect(procurar, &QPushButton::clicked, this, [this] {
    const QString folder = EscolhePasta();
    // An empty result leaves both the form and the field as they were. Otherwise both are set, so
    // they agree before anything is saved.
    if (!folder.isEmpty()) {
      form_.BitBtn1Click(S(folder));
      edPath_->setText(folder);
    }
  });
}

void BackupWindow::showEvent(QShowEvent* event) {
  SettingsDialog::showEvent(event);
  // The form has to load first, since the lines below copy its fields into the widgets and would
  // otherwise show old values.
  Executa([this] { form_.FormShow(); });
  QString hours;
  for (const std::string& line : form_.mmHoras) hours += Q(line) + "\n";
  mmHoras_->setPlainText(hours);
  cbFazBackup_->setChecked(form_.cbFazBackup);
  edPath_->setText(Q(form_.edPath));
}

void BackupWindow::Gravar() {
  form_.mmHoras = LinhasDoTexto(S(mmHoras_->toPlainText()));
  form_.cbFazBackup = cbFazBackup_->isChecked();
  form_.edPath = S(edPath_->text());
  // Starts as false so that the window closes only when the form's Gravar has run and returned
  // true; in other cases it stays open with what the user typed.
  bool fecha = false;
  if (Executa([&] { fecha = form_.Gravar(); }) && fecha) accept();
}

void AbreConfigBackup(QPointer<BackupWindow>& window, QWidget* owner,
                      const std::string& programFolder) {
  // The QPointer turns null by itself when the owner destroys the window, so a later call makes a
  // new one instead of using a dangling pointer.
  if (!window) window = new BackupWindow(programFolder, owner);
  window->exec();
}

}  // namespace orv
