#include "data/routines/system_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace orv {
namespace {

// Records, when destroyed, whether the variable that held it was already cleared.
struct Watched {
  explicit Watched(const std::unique_ptr<Watched>& holder, bool& clearedFirst)
      : holder_(holder), clearedFirst_(clearedFirst) {}
  ~Watched() { clearedFirst_ = holder_ == nullptr; }
  const std::unique_ptr<Watched>& holder_;
  bool& clearedFirst_;
};

// A window-like object released through its event loop.
struct Deferred {
  explicit Deferred(int& deferredCalls) : deferredCalls_(deferredCalls) {}
  void deleteLater() {
    ++deferredCalls_;
    delete this;  // what the event loop does later
  }
  int& deferredCalls_;
};

TEST(SystemRoutinesTest, ReleaseClearsTheVariableFirst) {
  bool clearedFirst = false;
  std::unique_ptr<Watched> object;
  object = std::make_unique<Watched>(object, clearedFirst);
  LiberaObjeto(object);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(clearedFirst);

  LiberaObjeto(object);  // an empty variable stays empty
  EXPECT_EQ(object, nullptr);
}

TEST(SystemRoutinesTest, WindowsAreReleasedThroughTheirEventLoop) {
  int deferredCalls = 0;
  auto window = std::make_unique<Deferred>(deferredCalls);
  LiberaObjeto(window);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(deferredCalls, 1);
}

TEST(SystemRoutinesTest, LibraryFunctionLookup) {
  void* address = reinterpret_cast<void*>(1);
  ASSERT_TRUE(CarregaFuncaoDLL("libc.so.6", "strlen", address));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(reinterpret_cast<std::size_t (*)(const char*)>(address)("abc"), 3u);

  EXPECT_FALSE(CarregaFuncaoDLL("libc.so.6", "FuncaoInexistente", address));
  EXPECT_EQ(address, nullptr);
  address = reinterpret_cast<void*>(1);
  EXPECT_FALSE(CarregaFuncaoDLL("USER32.DLL", "BlockInput", address));
  EXPECT_EQ(address, nullptr);
}

}  // namespace
}  // namespace orv
