// The main of the window tests: the application lives for the whole run, on main's stack, without
// a display (also when the tests are only listed), and closing a window never ends it.

#include <gtest/gtest.h>

#include <QApplication>
#include <optional>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's runtime folder, when the session has none: the run's own (owner-only), removed at its end.
  std::optional<orv::test::TempDir> runtime;
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    runtime.emplace();
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime->Path().string()));
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
