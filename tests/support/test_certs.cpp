/*
 * Makes the test certificates by running a shell script once per cache key, and hands out their
 * paths and passwords. TestCerts() holds the set for the process; its first call goes through
 * Make(), which either finds a complete folder in the cache or builds one aside and renames it
 * into place. Describe() then turns the folder into a TestCertificates through two tables of
 * member pointers. The two functions at the end run openssl on files of such a set.
 */
#include "tests/support/test_certs.h"

#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

std::string ScriptPath() {
  return std::string(ORV_SOURCE_DIR) + "/tests/support/make_test_certs.sh";
}

// Folder in the build's cache named after the script's content, the user and the day, so a changed
// script or an expired company certificate never reuses an old set.
std::string CacheFolder() {
  const std::size_t version = std::hash<std::string>{}(ReadFile(ScriptPath()));
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  // The day is the local one, so the folder name changes at local midnight.
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  std::ostringstream name;
  name << "orv-test-certs-" << std::hex << version << "-" << std::dec << ::getuid() << "-" << day;
  return (fs::path(ORV_TEST_CACHE_DIR) / name.str()).string() + "/";
}

// The files the script writes, by the field that names them.
struct FileField {
  // A pointer to member lets one loop fill differently named fields: c.*field is the string to
  // set.
  std::string TestCertificates::*field;
  const char* name;
};
constexpr FileField kFiles[] = {
    {&TestCertificates::CaCert, "ca.crt"},
    {&TestCertificates::CaKey, "ca.key"},
    {&TestCertificates::EmpresaPfx, "empresa.pfx"},
    {&TestCertificates::EmpresaLegacyPfx, "empresa-legacy.pfx"},
    {&TestCertificates::EmpresaCert, "empresa.crt"},
    {&TestCertificates::EmpresaKey, "empresa.key"},
    {&TestCertificates::SegundaPfx, "segunda.pfx"},
    {&TestCertificates::ExpiradaPfx, "expirada.pfx"},
    {&TestCertificates::ExpiradaCert, "expirada.crt"},
    {&TestCertificates::AltNamePfx, "altname.pfx"},
    {&TestCertificates::AltNameCert, "altname.crt"},
    {&TestCertificates::PessoaPfx, "pessoa.pfx"},
    {&TestCertificates::PessoaCert, "pessoa.crt"},
    {&TestCertificates::SemChavePfx, "semchave.pfx"},
    {&TestCertificates::OutraAcPfx, "outra-ac.pfx"},
    {&TestCertificates::ServerCert, "server.crt"},
    {&TestCertificates::ServerKey, "server.key"},
    {&TestCertificates::WrongNameCert, "wrong-name.crt"},
    {&TestCertificates::WrongNameKey, "wrong-name.key"},
    {&TestCertificates::UntrustedCert, "untrusted.crt"},
    {&TestCertificates::UntrustedKey, "untrusted.key"},
    {&TestCertificates::ClientCert, "client.crt"},
    {&TestCertificates::ClientKey, "client.key"},
    {&TestCertificates::ClientKeyEncrypted, "client-encrypted.key"},
    {&TestCertificates::ClientP12, "client.p12"},
};
// One-line text files, read into the field.
constexpr FileField kTexts[] = {
    {&TestCertificates::Senha, "senha.txt"},
    {&TestCertificates::EmpresaCnpj, "cnpj.txt"},
    {&TestCertificates::AltNameCnpj, "cnpj-alt.txt"},
    {&TestCertificates::SegundaCnpj, "cnpj-segunda.txt"},
    {&TestCertificates::PessoaCpf, "cpf.txt"},
};
// Written last by the script: its presence means the set is complete.
constexpr const char* kLastFile = "cpf.txt";

// Fields from kFiles receive only a path and the file is not opened; those from kTexts receive the
// file's content without its line ending, so "secret\r\n" becomes "secret".
TestCertificates Describe(const std::string& folder) {
  TestCertificates c;
  c.Folder = folder;
  for (const FileField& file : kFiles) c.*file.field = folder + file.name;
  for (const FileField& text : kTexts) {
    std::string line = ReadFile(folder + text.name);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    c.*text.field = line;
  }
  return c;
}

TestCertificates Make() {
  // Computed once and used to the end: a second call after midnight would name another folder than
  // the one checked here.
  const std::string folder = CacheFolder();
  std::error_code error;
  if (fs::exists(folder + kLastFile, error)) return Describe(folder);
  // Made aside and renamed into place: a concurrent test process either wins or finds it ready.
  fs::create_directories(ORV_TEST_CACHE_DIR);
  // The work folder sits in the same cache directory as its destination, so the rename is a single
  // step and a half-written set is never seen under the final name.
  std::string work = (fs::path(ORV_TEST_CACHE_DIR) / "orv-test-certs-work-XXXXXX").string();
  if (::mkdtemp(work.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + work);
  try {
    ProgramOutput({"bash", ScriptPath(), work});
  } catch (...) {
    // A failed script leaves no work folder behind, and the original exception goes on to the
    // caller.
    fs::remove_all(work, error);
    throw;
  }
  // The folder ends in "/", so parent_path() only drops that slash: "/c/set/" becomes "/c/set".
  // Renaming onto a directory that already has files fails; the error is then taken to mean
  // another process finished first, this copy is deleted and the existing folder is described.
  fs::rename(work, fs::path(folder).parent_path(), error);
  if (error) fs::remove_all(work, error);
  return Describe(folder);
}

}  // namespace

// The static is initialised on the first call, once even with several threads. If Make() throws,
// it stays uninitialised and the next call tries again.
const TestCertificates& TestCerts() {
  static const TestCertificates certificates = Make();
  return certificates;
}

// The -A option keeps the Base64 on one line; without it openssl breaks the text into several.
std::string DerBase64(const std::string& pemCert) {
  return RunCommand("openssl x509 -in " + ShellQuote(pemCert) +
                    " -outform DER | openssl base64 -A");
}

// Goes through a PEM file beside the output, since the PFX is first unpacked and then packed
// again. The source is opened with the set's own password, so `pfx` must be one protected by it.
// With -nodes the key in the PEM is unencrypted, which is why that file is removed afterwards.
std::string ExportaComSenha(const std::string& pfx, const std::string& senha,
                            const std::string& saida) {
  const std::string pem = saida + ".pem";
  RunCommand("openssl pkcs12 -in " + ShellQuote(pfx) + " -passin " +
             ShellQuote("pass:" + TestCerts().Senha) + " -nodes -out " + ShellQuote(pem));
  RunCommand("openssl pkcs12 -export -in " + ShellQuote(pem) + " -passout " +
             ShellQuote("pass:" + senha) + " -out " + ShellQuote(saida));
  std::filesystem::remove(pem);
  return saida;
}

}  // namespace orv::test
