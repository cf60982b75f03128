#include "tests/support/test_certs.h"

#include "tests/support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

std::string Line(const std::string& path) {
  std::string text = ReadFile(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  return pattern + "/";
}

std::string ScriptPath() {
  return std::string(ORV_SOURCE_DIR) + "/tests/support/make_test_certs.sh";
}

// Folder named after the script's content, the user and the day, so a changed script or an expired
// company certificate never reuses an old set.
std::string CacheFolder() {
  const std::size_t version = std::hash<std::string>{}(ReadFile(ScriptPath()));
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  std::ostringstream name;
  name << "orv-test-certs-" << std::hex << version << "-" << std::dec << ::getuid() << "-" << day;
  return (fs::temp_directory_path() / name.str()).string() + "/";
}

TestCertificates Describe(const std::string& folder) {
  TestCertificates c;
  c.Folder = folder;
  c.Senha = Line(folder + "senha.txt");
  c.CaCert = folder + "ca.crt";
  c.CaKey = folder + "ca.key";
  c.EmpresaPfx = folder + "empresa.pfx";
  c.EmpresaLegacyPfx = folder + "empresa-legacy.pfx";
  c.EmpresaCert = folder + "empresa.crt";
  c.EmpresaKey = folder + "empresa.key";
  c.EmpresaCnpj = Line(folder + "cnpj.txt");
  c.ExpiradaPfx = folder + "expirada.pfx";
  c.ExpiradaCert = folder + "expirada.crt";
  c.AltNamePfx = folder + "altname.pfx";
  c.AltNameCert = folder + "altname.crt";
  c.AltNameCnpj = Line(folder + "cnpj-alt.txt");
  c.PessoaPfx = folder + "pessoa.pfx";
  c.PessoaCert = folder + "pessoa.crt";
  c.PessoaCpf = Line(folder + "cpf.txt");
  c.SemChavePfx = folder + "semchave.pfx";
  c.ServerCert = folder + "server.crt";
  c.ServerKey = folder + "server.key";
  return c;
}

TestCertificates Make() {
  const std::string folder = CacheFolder();
  std::error_code error;
  if (fs::exists(folder + "cpf.txt", error)) return Describe(folder);
  // Made aside and renamed into place: a concurrent test process either wins or finds it ready.
  const std::string work = MakeTempFolder("orv-test-certs-work-");
  RunCommand("bash " + ShellQuote(ScriptPath()) + " " + ShellQuote(work));
  fs::path target = folder;
  target = target.parent_path();
  fs::rename(fs::path(work).parent_path(), target, error);
  if (error) fs::remove_all(work, error);
  return Describe(folder);
}

}  // namespace

const TestCertificates& TestCerts() {
  static const TestCertificates certificates = Make();
  return certificates;
}

std::string RunCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = ::pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("command failed: " + command);
  return output;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace orv::test
