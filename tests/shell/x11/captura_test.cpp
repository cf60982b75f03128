// A waiting dialog on an X display grabs the desktop's keyboard and pointer, for a bounded time
// only: also while the GUI thread is stuck in a call (a database that does not answer), the
// desktop is given back once the limit has passed, and the dialog stays.

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "data/routines/event_log.h"
#include "shell/gui/message_window.h"
#include "shell/gui/screen.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Another program on the same display.
class OutroCliente {
 public:
  explicit OutroCliente(const std::string& display)
      : conexao_(xcb_connect(display.c_str(), nullptr)) {
    raiz_ = xcb_setup_roots_iterator(xcb_get_setup(conexao_)).data->root;
  }
  ~OutroCliente() { xcb_disconnect(conexao_); }
  OutroCliente(const OutroCliente&) = delete;
  OutroCliente& operator=(const OutroCliente&) = delete;

  // Whether it can take the keyboard and the pointer now (it gives them back at once).
  bool TomaEntrada() {
    bool teclado = false;
    bool ponteiro = false;
    if (auto* r =
            xcb_grab_keyboard_reply(conexao_,
                                    xcb_grab_keyboard(conexao_, 0, raiz_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr)) {
      teclado = r->status == XCB_GRAB_STATUS_SUCCESS;
      std::free(r);
    }
    if (auto* r = xcb_grab_pointer_reply(
            conexao_,
            xcb_grab_pointer(conexao_, 0, raiz_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                             XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr)) {
      ponteiro = r->status == XCB_GRAB_STATUS_SUCCESS;
      std::free(r);
    }
    xcb_ungrab_keyboard(conexao_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(conexao_, XCB_CURRENT_TIME);
    xcb_flush(conexao_);
    return teclado && ponteiro;
  }

 private:
  xcb_connection_t* conexao_;
  xcb_window_t raiz_ = 0;
};

TEST(CapturaTest, AWaitingDialogGivesTheDesktopBackAfterItsLimitAlsoWhileTheGuiThreadIsStuck) {
  const test::XServer x;
  qputenv("DISPLAY", x.Display().c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  const test::TempDir dir;
  qputenv("XDG_RUNTIME_DIR", dir.Folder().c_str());
  int argc = 1;
  char nome[] = "captura_test";
  char* argv[] = {nome, nullptr};
  QApplication app(argc, argv);
  ASSERT_TRUE(PlataformaX11());

  const EventLog log(dir.Folder());
  constexpr auto kLimite = 3s;
  QtMessagePresenter presenter({}, true, kLimite);
  MessageService service(presenter, log);
  const auto inicio = std::chrono::steady_clock::now();
  ASSERT_NE(service.ExibeMensagem(eMSG::MSG_WAIT, "Aguarde..."), nullptr);
  OutroCliente outro(x.Display());
  EXPECT_FALSE(outro.TomaEntrada());

  // The GUI thread runs no event from here on, as when it waits for a database.
  EXPECT_TRUE(test::WaitUntil([&] { return outro.TomaEntrada(); }, 60s));
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, kLimite);
  QCoreApplication::processEvents();
  EXPECT_NE(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

  service.FechaMensagens();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace orv
