#include "shell/gui/settings_widgets.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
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
  button->setAutoDefault(false);
  if (icon != QStyle::SP_CustomBase) button->setIcon(button->style()->standardIcon(icon));
  return button;
}

QLabel* Rotulo(const QString& caption, QWidget* parent, const char* name) {
  auto* label = new QLabel(caption, parent);
  if (name) label->setObjectName(name);
  return label;
}

void CentraNaTela(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

SettingsDialog::SettingsDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  messageBox_ = [this](const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Q(text),
                    QMessageBox::Ok, this);
    box.exec();
  };
}

void SettingsDialog::Avisa(const std::string& text) {
  messageBox_(text);
}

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
