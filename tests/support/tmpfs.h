#pragma once

// A small tmpfs mounted on a folder for one test: a disk that fills up ("size=256k") or one that
// is read-only ("ro"). Mounting needs the right to (root, as the CI runs); without it Mounted()
// is false and Error() says why, for the test to skip with. Unmounted at destruction, so declare
// it after the folder that holds it.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace orv::test {

class Tmpfs {
 public:
  Tmpfs(std::string folder, const std::string& options) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("mode=0700," + options).c_str()) == 0)
      mounted_ = true;
    else
      error_ = "a tmpfs cannot be mounted on " + folder_ + " (" + std::strerror(errno) +
               "): this test needs root";
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace orv::test
