/*
 * Compares the name of Qt's platform plugin, known once the application object exists, with fixed
 * names.
 */
#include "shell/gui/screen.h"

#include <QGuiApplication>

namespace orv {

bool PlataformaSemTela() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

bool PlataformaX11() {
  return QGuiApplication::platformName() == "xcb";
}

}  // namespace orv
