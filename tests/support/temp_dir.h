/*
 * Gives a test a uniquely named folder that lives as long as its TempDir object. Write and Read
 * resolve a name inside that folder and pass it to the free functions, which open files in binary
 * mode so bytes are not translated.
 */
#pragma once

// Test helpers: a temporary folder removed with its contents, and whole-file reads and writes.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orv::test {

// A file that cannot be opened reads as an empty string; nothing is raised.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv_test.XXXXXX").string();
    // mkdtemp replaces the six X in place, so the buffer must be writable and afterwards holds the
    // real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The folder with its trailing "/".
  std::string Folder() const { return path_.string() + "/"; }
  std::string File(const std::string& name) const { return Folder() + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    WriteFile(File(name), bytes);
    return File(name);
  }
  std::string Read(const std::string& name) const { return ReadFile(File(name)); }

 private:
  std::filesystem::path path_;
};

}  // namespace orv::test
