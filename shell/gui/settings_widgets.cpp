/*
 * Supplies the building blocks of the settings windows: fields, buttons, labels and rows, and a
 * dialog base of fixed size. A window built on SettingsDialog can run its actions through Executa,
 * which passes an exception's text to Avisa and so to the replaceable message box. Widgets made
 * with a parent belong to it; a returned layout is the caller's to install.
 */
#include "shell/gui/settings_widgets.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <exception>

namespace orv {

QLineEdit* Campo(QWidget* parent, const char* name, bool password) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  if (password) field->setEchoMode(QLineEdit::Password);
  return field;
}

QPushButton* Botao(const QString& caption, QWidget* parent, const char* name,
                   QStyle::StandardPixmap icon) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would
  // press one.
  button->setAutoDefault(false);
  if (icon != QStyle::SP_CustomBase) button->setIcon(button->style()->standardIcon(icon));
  return button;
}

QLabel* Rotulo(const QString& caption, QWidget* parent, const char* name) {
  auto* label = new QLabel(caption, parent);
  if (name) label->setObjectName(name);
  return label;
}

// Fills three grid rows: from `row` 4, the path goes in 4, the user in 5 and the password in 6.
// The last two fields span two columns to end level with the button.
std::array<QLabel*, 3> LinhasDoBanco(QGridLayout& grid, int row, QLineEdit* path,
                                     QPushButton* procurar, QLineEdit* user, QLineEdit* password) {
  const std::array<QLabel*, 3> labels = {new QLabel("Caminho Banco Configuração:"),
                                         new QLabel("Usuário do Banco de Dados:"),
                                         new QLabel("Senha do Banco de Dados:")};
  grid.addWidget(labels[0], row, 0);
  grid.addWidget(path, row, 1);
  grid.addWidget(procurar, row, 2);
  grid.addWidget(labels[1], row + 1, 0);
  grid.addWidget(user, row + 1, 1, 1, 2);
  grid.addWidget(labels[2], row + 2, 0);
  grid.addWidget(password, row + 2, 1, 1, 2);
  return labels;
}

QHBoxLayout* BotoesADireita(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* button : buttons) row->addWidget(button);
  return row;
}

void CentraNaTela(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // A 400x300 window in a free area of 1920x1040 from (0, 0) gets its centre at (959, 519) and its
  // corner at (760, 370).
  QRect frame(QPoint(0, 0), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

SettingsDialog::SettingsDialog(QWidget* parent, const char* name, const QString& caption,
                               QSize size, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
  setObjectName(name);
  setWindowTitle(caption);
  setFixedSize(size);
  // Avisa calls this without a test, so a replacement must not be an empty function.
  messageBox_ = [this](const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Q(text),
                    QMessageBox::Ok, this);
    box.exec();
  };
}

void SettingsDialog::Avisa(const std::string& text) {
  messageBox_(text);
}

// Only std::exception is turned into a message; whatever the handler did before throwing stays
// done.
bool SettingsDialog::Executa(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    Avisa(e.what());
    return false;
  }
}

QString SettingsDialog::EscolheBanco() {
  return QFileDialog::getOpenFileName(this, QString(), QString(),
                                      "Banco de Dados Firebird (*.fdb *.FDB)");
}

QString SettingsDialog::EscolhePasta() {
  return QFileDialog::getExistingDirectory(this, QString(), "/");
}

}  // namespace orv
