#pragma once

// Pieces the settings windows share: UTF-8 texts, labelled fields, the plain message box, the
// file and folder choosers, centring.

#include <QDialog>
#include <QString>
#include <QStyle>
#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace orv {

inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) {
  return text.toStdString();
}

QLineEdit* Campo(QWidget* parent, const char* name, bool password = false);
// A button that Enter does not press; with a standard icon unless SP_CustomBase.
QPushButton* Botao(const QString& caption, QWidget* parent, const char* name,
                   QStyle::StandardPixmap icon = QStyle::SP_CustomBase);
QLabel* Rotulo(const QString& caption, QWidget* parent, const char* name = nullptr);

// The rows "Caminho Banco Configuração:" (the path and its "Procurar..." button), "Usuário do
// Banco de Dados:" and "Senha do Banco de Dados:" of a database, from `row` of the grid; the three
// labels.
std::array<QLabel*, 3> LinhasDoBanco(QGridLayout& grid, int row, QLineEdit* path,
                                     QPushButton* procurar, QLineEdit* user, QLineEdit* password);

// A row of buttons at its right end.
QHBoxLayout* BotoesADireita(std::initializer_list<QWidget*> buttons);

// Moves the window to the centre of the primary screen.
void CentraNaTela(QWidget& window);

// A settings window: a dialog that reports its failures and refusals in a plain message box
// (replaceable, for tests) and asks for files and folders through the file dialogs.
class SettingsDialog : public QDialog {
 public:
  using MessageBox = std::function<void(const std::string& text)>;
  // The window's object name, caption and fixed size.
  SettingsDialog(QWidget* parent, const char* name, const QString& caption, QSize size,
                 Qt::WindowFlags flags = Qt::Dialog);

  void SetMessageBox(MessageBox show) { messageBox_ = std::move(show); }
  const MessageBox& GetMessageBox() const { return messageBox_; }
  void Avisa(const std::string& text);
  // Runs the handler; an exception is shown and answers false.
  bool Executa(const std::function<void()>& handler);

 protected:
  // A chosen Firebird database file, empty when cancelled.
  QString EscolheBanco();
  // A chosen folder (from the file system's root), empty when cancelled.
  QString EscolhePasta();

 private:
  MessageBox messageBox_;
};

}  // namespace orv
