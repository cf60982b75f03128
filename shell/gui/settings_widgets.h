#pragma once

// Pieces the settings windows share: UTF-8 texts, labelled fields, the plain message box, the
// file and folder choosers, centring.

#include <QDialog>
#include <QString>
#include <QStyle>
#include <functional>
#include <string>
#include <string_view>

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

// Moves the window to the centre of the primary screen.
void CentraNaTela(QWidget& window);

// A settings window: a dialog that reports its failures and refusals in a plain message box
// (replaceable, for tests) and asks for files and folders through the file dialogs.
class SettingsDialog : public QDialog {
 public:
  using MessageBox = std::function<void(const std::string& text)>;
  explicit SettingsDialog(QWidget* parent, Qt::WindowFlags flags = Qt::Dialog);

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
