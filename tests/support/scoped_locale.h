#pragma once

// Sets the process's C and C++ global locales for the lifetime of the object (tests only).

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace orv::test {

class ScopedLocale {
 public:
  explicit ScopedLocale(const std::string& name)
      : oldC_(std::setlocale(LC_ALL, nullptr)), oldCpp_(std::locale()) {
    try {
      std::locale::global(std::locale(name));
      active_ = true;
    } catch (const std::runtime_error&) {
      // The system lacks the locale: nothing changed.
    }
  }
  ~ScopedLocale() {
    std::locale::global(oldCpp_);
    std::setlocale(LC_ALL, oldC_.c_str());
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // False when the system has no such locale.
  bool Active() const { return active_; }

 private:
  std::string oldC_;
  std::locale oldCpp_;
  bool active_ = false;
};

// The process locales under which texts that must not follow the locale are checked: the plain one
// and a Brazilian one (comma decimals, point thousands), which tools/install-deps.sh generates.
inline constexpr const char* kLocalesDeTeste[] = {"C", "pt_BR.UTF-8"};

}  // namespace orv::test
