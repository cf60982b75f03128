/*
 * Runs the TDFeSSL facade against test certificates, through the OpenSSL library and the
 * certificate-store library alike, and compares the results with the openssl command line or with
 * fixed values. Each test picks a library, gives the facade a source (PFX bytes, a file path or a
 * store serial) and a password, then reads certificate data, hashes, signs, verifies or expects an
 * exact error. The fixtures supply what the tests share: a fixed time zone, a data file with its
 * public key, and a folder acting as the certificate store. The last part rebuilds PKCS#12 files
 * with huge key-derivation counts and checks that every way of loading them refuses.
 */
#include "dfe/security/ssl_openssl.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/security/ssl.h"
#include "dfe/security/ssl_wincrypt.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "platform/cert_store.h"
#include "platform/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::DerBase64;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TestCerts;

// Names the library in failure traces; any value other than cryOpenSSL reads as cryWinCrypt, so a
// third library in kLibs would need its own case here.
const char* LibName(TSSLCryptLib lib) {
  return lib == TSSLCryptLib::cryOpenSSL ? "cryOpenSSL" : "cryWinCrypt";
}

constexpr TSSLCryptLib kLibs[] = {TSSLCryptLib::cryOpenSSL, TSSLCryptLib::cryWinCrypt};

// The "key=value" lines that the command line prints about a certificate.
std::map<std::string, std::string> CliFields(const std::string& cert) {
  // The keys of the result are the tool's own labels, such as "serial" or "sha1 Fingerprint". The
  // -nameopt setting fixes the separators and keeps UTF-8 text, since subject and issuer are
  // compared with the facade's strings character by character.
  const std::string output =
      RunCommand("openssl x509 -in " + ShellQuote(cert) +
                 " -noout -serial -fingerprint -sha1 -startdate -enddate -subject -issuer "
                 "-nameopt sep_comma_plus_space,utf8");
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first '=' only, because names contain more of them: "subject=CN=A, ST=B"
    // becomes the key "subject" with the value "CN=A, ST=B". Lines without '=' are dropped.
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// "Dec 12 11:19:15 2026 GMT" as the local date-time of the process's zone, computed by the C
// library.
TDateTime CliDateToLocal(const std::string& text) {
  // Starts zeroed because strptime writes just the fields named in the format.
  struct tm parts {};
  if (strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &parts) == nullptr)
    throw std::runtime_error("date not understood: " + text);
  // timegm reads the parts as UTC, where mktime would apply the local zone; localtime_r then
  // applies the zone once. With the zone of SslCryptTest, "Jan 1 00:00:00 2021 GMT" comes out as
  // 2020-12-31 21:00.
  const std::time_t instant = timegm(&parts);
  struct tm local {};
  localtime_r(&instant, &local);
  // struct tm counts years from 1900 and months from 0, so December 2020 is held as 120 and 11
  // before these additions.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, 0);
}

std::string WithoutColons(std::string text) {
  std::erase(text, ':');
  return text;
}

// The X.500 form of the certificate store writes "S" for the state.
std::string X500Subject(std::string subject) {
  // Only the first "ST=" is rewritten, and a subject without one comes back unchanged: "CN=A,
  // ST=B" becomes "CN=A, S=B".
  const std::size_t st = subject.find("ST=");
  if (st != std::string::npos) subject.replace(st, 3, "S=");
  return subject;
}

// The zone is a member, so it is set before SetUp and the test body run and lasts until the
// fixture is destroyed. SslStoreTest inherits it.
class SslCryptTest : public ::testing::Test {
 protected:
  // Brasília has had no daylight saving since 2019, so local = UTC - 3 all year; a machine zone of
  // UTC would hide an offset applied the wrong way.
  test::ScopedTimeZone zone_{"America/Sao_Paulo"};
};

TEST_F(SslCryptTest, CertificateDataMatchTheCommandLine) {
  const auto& c = TestCerts();
  struct Row {
    std::string pfx, cert, cnpj, razao;
  };
  // The first two rows hold the same certificate in different PFX files, so both must give
  // identical data. The last row expects a person's CPF from CNPJ(), which returns the holder's
  // number of either kind.
  const std::vector<Row> rows = {
      {c.EmpresaPfx, c.EmpresaCert, c.EmpresaCnpj, "EMPRESA TESTE LTDA"},
      {c.EmpresaLegacyPfx, c.EmpresaCert, c.EmpresaCnpj, "EMPRESA TESTE LTDA"},
      {c.ExpiradaPfx, c.ExpiradaCert, c.EmpresaCnpj, "EMPRESA TESTE LTDA"},
      {c.AltNamePfx, c.AltNameCert, c.AltNameCnpj, "COMERCIO SEM NUMERO NO NOME"},
      {c.PessoaPfx, c.PessoaCert, c.PessoaCpf, "JOÃO DA SILVA"},
  };
  for (const TSSLCryptLib lib : kLibs) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(LibName(lib)) + " " + row.pfx);
      // Not const, because operator[] inserts a missing key. A label the tool did not print
      // therefore reads as an empty string and fails the comparison instead of throwing.
      auto fields = CliFields(row.cert);
      TDFeSSL ssl;
      ssl.SetSSLCryptLib(lib);
      test::UseTestPfx(ssl, row.pfx);
      ssl.CarregarCertificado();
      const TDadosCertificado& d = ssl.DadosCertificado();
      EXPECT_TRUE(ssl.CertificadoLido());
      EXPECT_EQ(d.NumeroSerie(), fields["serial"]);
      // The tool writes the fingerprint with a colon between bytes, while the facade gives bare
      // hexadecimal digits.
      EXPECT_EQ(d.ThumbPrint(), WithoutColons(fields["sha1 Fingerprint"]));
      EXPECT_DOUBLE_EQ(d.DataInicioValidade(), CliDateToLocal(fields["notBefore"]));
      EXPECT_DOUBLE_EQ(d.DataVenc(), CliDateToLocal(fields["notAfter"]));
      // The libraries differ in the subject only: the store form has "S=" where OpenSSL has "ST=",
      // so the expected text is converted for the store alone.
      const bool store = lib == TSSLCryptLib::cryWinCrypt;
      EXPECT_EQ(d.SubjectName(), store ? X500Subject(fields["subject"]) : fields["subject"]);
      EXPECT_EQ(d.IssuerName(), fields["issuer"]);
      EXPECT_EQ(d.CNPJ(), row.cnpj);
      EXPECT_EQ(d.RazaoSocial(), row.razao);
      EXPECT_EQ(d.Certificadora(), "AC TESTE");
      EXPECT_EQ(d.Tipo(), TSSLTipoCertificado::tpcA1);
      EXPECT_EQ(d.DERBase64(), DerBase64(row.cert));
      // Loading from the file leaves the bytes, not the path, in the facade.
      EXPECT_EQ(ssl.ArquivoPFX(), "");
      EXPECT_EQ(ssl.DadosPFX(), ReadFile(row.pfx));
    }
  }
}

TEST_F(SslCryptTest, ExpiredCertificateEndsAtMidnightUtcInLocalTime) {
  // Independent of the command line: 2021-01-01 00:00 UTC is 2020-12-31 21:00 in Brasília.
  const auto& c = TestCerts();
  for (const TSSLCryptLib lib : kLibs) {
    SCOPED_TRACE(LibName(lib));
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(lib);
    ssl.SetDadosPFX(ReadFile(c.ExpiradaPfx));
    ssl.SetSenha(c.Senha);
    // No explicit load comes first: asking for the date is enough to make the facade read the PFX
    // with the password set above.
    EXPECT_DOUBLE_EQ(ssl.CertDataVenc(), EncodeDateTime(2020, 12, 31, 21, 0, 0, 0));
    EXPECT_DOUBLE_EQ(ssl.DadosCertificado().DataInicioValidade(),
                     EncodeDateTime(2019, 12, 31, 21, 0, 0, 0));
    // The same start date must come from the facade's shortcut and from the certificate data
    // object.
    EXPECT_DOUBLE_EQ(ssl.CertDataInicioValidade(), EncodeDateTime(2019, 12, 31, 21, 0, 0, 0));
  }
}

TEST(SslAltNameTest, CnpjOrCpfFromOtherNamesOfAnyStringType) {
  // Each prefix is the object identifier of one otherName entry. The person's value is a run of
  // fields: eight digits, 15051980, come before the eleven of the CPF, 52998224725, and zeros fill
  // the rest, so the reader has to cut by position.
  const std::string cnpj = "2.16.76.1.3.3;";
  const std::string pessoa = "2.16.76.1.3.1;PRINTABLESTRING:15051980529982247250000000000000";
  struct Row {
    std::string altName;  // the extension in the configuration syntax; empty: no extension
    std::string expected;
  };
  // Besides the string types, the rows fix the edge cases: 17 digits are cut to the first 14, an
  // empty company value falls back to the person's CPF, and entries with other identifiers, or no
  // extension at all, give an empty string.
  const std::vector<Row> rows = {
      {"otherName:" + cnpj + "UTF8STRING:11222333000181", "11222333000181"},
      {"otherName:" + cnpj + "PRINTABLESTRING:11222333000181", "11222333000181"},
      {"otherName:" + cnpj + "IA5STRING:11222333000181", "11222333000181"},
      {"otherName:" + cnpj + "OCTETSTRING:11222333000181", "11222333000181"},
      // Two bytes per character: only a decoded text gives the digits.
      {"otherName:" + cnpj + "BMPSTRING:11222333000181", "11222333000181"},
      {"otherName:" + cnpj + "UTF8STRING:11222333000181999", "11222333000181"},
      {"otherName:" + pessoa, "52998224725"},
      // The company's number wins over the holder's, whatever their order.
      {"otherName:" + pessoa + ", otherName:" + cnpj + "OCTETSTRING:34028316000103",
       "34028316000103"},
      {"otherName:" + cnpj + "UTF8STRING:, otherName:" + pessoa, "52998224725"},
      {"email:contato@empresa.com.br, otherName:2.16.76.1.3.2;UTF8STRING:RESPONSAVEL", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.altName);
    // An empty, unsigned certificate is enough, since the function under test looks at nothing but
    // the alternative names.
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    ASSERT_TRUE(cert);
    if (!row.altName.empty()) {
      // Builds the extension from configuration text. X509_add_ext stores a copy, so `ext` keeps
      // ownership of its own object and frees it at the end of the block; -1 appends it.
      std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(
          X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, row.altName.c_str()),
          X509_EXTENSION_free);
      ASSERT_TRUE(ext);
      ASSERT_EQ(X509_add_ext(cert.get(), ext.get(), -1), 1);
    }
    EXPECT_EQ(ossl::CNPJFromAltNames(cert.get()), row.expected);
  }
}

TEST_F(SslCryptTest, TwoDigitYearsFollowTheStandardWindow) {
  // A two-digit year from 50 on is of the 1900s: an expired certificate must not read as valid
  // until the end of this century.
  struct Row {
    const char* time;
    int year;
  };
  // 50 and 49 are the two sides of the window: 50 gives 1950 and 49 gives 2049. The last row has a
  // four-digit year, which is taken as written. Noon in mid-June keeps day and month unchanged
  // after the shift to local time, so the checks below can be exact.
  const Row rows[] = {{"990615120000Z", 1999},
                      {"500615120000Z", 1950},
                      {"490615120000Z", 2049},
                      {"20990615120000Z", 2099}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.time);
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_new(), ASN1_TIME_free);
    ASSERT_EQ(ASN1_TIME_set_string(time.get(), row.time), 1);
    int year = 0, month = 0, day = 0;
    DecodeDate(ossl::Asn1TimeToLocal(time.get()), year, month, day);
    EXPECT_EQ(year, row.year);
    EXPECT_EQ(month, 6);
    EXPECT_EQ(day, 15);
  }
}

TEST_F(SslCryptTest, LoadFailuresGiveTheLibraryMessages) {
  const auto& c = TestCerts();
  const std::string wrongPassword =
      "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\nError: ";
  struct Row {
    TSSLCryptLib lib;
    std::string pfx, senha, message;
    // Set for the OpenSSL rows, whose messages end in text produced by that library; there the
    // prefix must match exactly and `reason` only has to appear somewhere after it. The other rows
    // compare the whole message.
    bool prefixOnly;
    std::string reason;  // the library's reason after the prefix
  };
  // Bytes that are not a PFX get the wrong-password prefix from OpenSSL but a message of their own
  // from the store library. The last row uses the right password on a file that opens but holds no
  // private key.
  const std::vector<Row> rows = {
      {TSSLCryptLib::cryOpenSSL, ReadFile(c.EmpresaPfx), "errada", wrongPassword, true,
       "mac verify failure"},
      {TSSLCryptLib::cryOpenSSL, ReadFile(c.EmpresaLegacyPfx), "", wrongPassword, true,
       "mac verify failure"},
      {TSSLCryptLib::cryOpenSSL, "isto não é um PFX", c.Senha, wrongPassword, true, "asn1"},
      {TSSLCryptLib::cryWinCrypt, ReadFile(c.EmpresaPfx), "errada",
       "PFXDataToCertContextWinApi: Senha informada está errada", false, ""},
      {TSSLCryptLib::cryWinCrypt, ReadFile(c.EmpresaLegacyPfx), "",
       "PFXDataToCertContextWinApi: Senha informada está errada", false, ""},
      {TSSLCryptLib::cryWinCrypt, "isto não é um PFX", c.Senha,
       "PFXDataToCertContextWinApi: DadosPFX informado não são válidos", false, ""},
      {TSSLCryptLib::cryWinCrypt, ReadFile(c.SemChavePfx), c.Senha,
       "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.", false,
       ""},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // The row number identifies the case, as the `pfx` field holds raw file bytes that would be
    // unreadable in a trace.
    SCOPED_TRACE("row " + std::to_string(i));
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(row.lib);
    ssl.SetDadosPFX(row.pfx);
    ssl.SetSenha(row.senha);
    try {
      ssl.CarregarCertificado();
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      const std::string message = e.what();
      if (row.prefixOnly) {
        EXPECT_EQ(message.substr(0, row.message.size()), row.message);
        // The library's error follows: a real code and its reason, not an empty queue.
        EXPECT_EQ(message.find("Error: 0 -"), std::string::npos) << message;
        // The search starts after the prefix, so the reason cannot be found by accident in the
        // fixed part of the message.
        EXPECT_NE(message.find(row.reason, row.message.size()), std::string::npos) << message;
      } else {
        EXPECT_EQ(message, row.message);
      }
    }
    // A failed load must leave the facade without a certificate, whichever step raised the error.
    EXPECT_FALSE(ssl.CertificadoLido());
  }
}

TEST_F(SslCryptTest, ACertificateFileIsReadNoFurtherThanOneMebibyte) {
  test::TempDir dir;
  // The file begins with a genuine PFX, so its size is the only ground for refusing it.
  const std::string path = dir.Write("enorme.pfx", ReadFile(TestCerts().EmpresaPfx));
  std::filesystem::resize_file(path, 4ull << 30);  // sparse: costs no disk
  for (const TSSLCryptLib lib : kLibs) {
    SCOPED_TRACE(LibName(lib));
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(lib);
    test::UseTestPfx(ssl, path);
    try {
      ssl.CarregarCertificado();
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      // Compares contents because the right side is a std::string. With two C strings EXPECT_EQ
      // would compare pointers, which is why other tests use EXPECT_STREQ or wrap what().
      EXPECT_EQ(e.what(), "Arquivo: " + path + " maior que o limite de 1048576 bytes");
    }
  }
}

TEST_F(SslCryptTest, NoSourceRaises) {
  for (const TSSLCryptLib lib : kLibs) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(lib);
    try {
      ssl.CarregarCertificado();
      ADD_FAILURE() << LibName(lib);
    } catch (const EOrvDFeException& e) {
      EXPECT_STREQ(e.what(), "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    }
  }
}

// ---- digests and signatures ----

const std::string kData =
    "<infNFe Id=\"NFe35\">conteúdo de teste com acentuação</infNFe>\r\n" + std::string(70000, 'x');

class SslSignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts on disk the same bytes the facade receives in memory, with accents and CR LF intact. At
    // more than 70000 bytes they do not fit in a single 64 KiB buffer.
    dataFile_ = dir_.Write("dados.bin", kData);
    pubKey_ = dir_.File("pub.pem");
    // The key comes from the certificate, not from the private key file, so verifying with it also
    // shows that the signing key belongs to that certificate.
    RunCommand("openssl x509 -in " + ShellQuote(TestCerts().EmpresaCert) + " -noout -pubkey > " +
               ShellQuote(pubKey_));
  }
  // The command line's hexadecimal digest, upper-cased.
  std::string CliDigest(const std::string& name) {
    // Naming a provider switches off the automatic loading of the default one, so both are named:
    // "legacy" for old digests such as MD4, "default" for the others.
    std::string hex = RunCommand("openssl dgst -provider legacy -provider default -" + name +
                                 " -r " + ShellQuote(dataFile_));
    // With -r the line is the digest, a space and then the file name; the cut keeps the digest.
    hex = hex.substr(0, hex.find(' '));
    // toupper is undefined for negative values, hence the cast to unsigned char. The upper case
    // matches the facade's hexadecimal output.
    for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return hex;
  }
  // Only sets the source and the password. The certificate is read when an operation first needs
  // it, as the tests see through CertificadoLido() after signing.
  std::unique_ptr<TDFeSSL> Loaded(TSSLCryptLib lib) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(lib);
    test::UseTestPfx(*ssl, TestCerts().EmpresaPfx);
    return ssl;
  }

  test::TempDir dir_;
  std::string dataFile_;
  std::string pubKey_;
};

TEST_F(SslSignTest, SignatureEqualsTheCommandLineAndVerifiesThere) {
  struct Row {
    TSSLDgst digest;
    std::string name;
  };
  const Row rows[] = {{TSSLDgst::dgstSHA1, "sha1"},
                      {TSSLDgst::dgstSHA256, "sha256"},
                      {TSSLDgst::dgstSHA512, "sha512"}};
  const std::string expectedFile = dir_.File("cli.sig");
  for (const Row& row : rows) {
    // The reference signature is made once per digest, outside the library loop, so both libraries
    // are held to the same bytes. Comparing whole signatures works only with a scheme that adds no
    // random data; a randomized one could be checked by verification alone.
    RunCommand("openssl dgst -" + row.name + " -sign " + ShellQuote(TestCerts().EmpresaKey) +
               " -out " + ShellQuote(expectedFile) + " " + ShellQuote(dataFile_));
    const std::string expected = ReadFile(expectedFile);
    for (const TSSLCryptLib lib : kLibs) {
      SCOPED_TRACE(std::string(LibName(lib)) + " " + row.name);
      auto ssl = Loaded(lib);
      // The final `true` asks for a signature with the certificate's private key. Without it,
      // CalcHash returns the plain digest.
      const std::string signature =
          ssl->CalcHash(kData, row.digest, TSSLHashOutput::outBinary, true);
      EXPECT_EQ(signature, expected);
      EXPECT_TRUE(ssl->CertificadoLido());
      const std::string sigFile = dir_.Write("ours.sig", signature);
      EXPECT_EQ(RunCommand("openssl dgst -" + row.name + " -verify " + ShellQuote(pubKey_) +
                           " -signature " + ShellQuote(sigFile) + " " + ShellQuote(dataFile_)),
                "Verified OK\n");
      // Base64 and hexadecimal forms of the same signature.
      EXPECT_EQ(ssl->CalcHash(kData, row.digest, TSSLHashOutput::outBase64, true),
                RunCommand("openssl base64 -A -in " + ShellQuote(expectedFile)));
      // od's -An drops the offsets and -v stops it from folding repeated lines into an asterisk;
      // tr then joins everything into one run of digits. The result is lower case, so it is raised
      // before the comparison.
      std::string hex =
          RunCommand("od -An -tx1 -v " + ShellQuote(expectedFile) + " | tr -d ' \\n'");
      for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(ssl->CalcHash(kData, row.digest, TSSLHashOutput::outHexa, true), hex);
    }
  }
}

TEST_F(SslSignTest, DigestsEqualTheCommandLine) {
  struct Row {
    TSSLDgst digest;
    std::string name;
    bool store;  // available in the certificate-store library
  };
  const Row rows[] = {
      {TSSLDgst::dgstMD4, "md4", true},        {TSSLDgst::dgstMD5, "md5", true},
      {TSSLDgst::dgstRMD160, "rmd160", false}, {TSSLDgst::dgstSHA1, "sha1", true},
      {TSSLDgst::dgstSHA256, "sha256", true},  {TSSLDgst::dgstSHA512, "sha512", true},
  };
  for (const Row& row : rows) {
    const std::string expected = CliDigest(row.name);
    for (const TSSLCryptLib lib : kLibs) {
      // RMD160 is skipped here for the store library; UnsupportedDigestsRaise checks that it is
      // refused there.
      if (lib == TSSLCryptLib::cryWinCrypt && !row.store) continue;
      SCOPED_TRACE(std::string(LibName(lib)) + " " + row.name);
      TDFeSSL ssl;
      ssl.SetSSLCryptLib(lib);
      const std::string hex = ssl.CalcHash(kData, row.digest, TSSLHashOutput::outHexa);
      EXPECT_EQ(hex, expected);
      EXPECT_FALSE(ssl.CertificadoLido());  // a plain digest needs no certificate
      // Hashing the file by path must give the same digest as hashing the string from memory.
      EXPECT_EQ(ssl.CalcHashArquivo(dataFile_, row.digest, TSSLHashOutput::outHexa), expected);
      // The raw digest found inside a longer text validates; a changed text does not.
      const std::string raw = ssl.CalcHash(kData, row.digest, TSSLHashOutput::outBinary);
      // For a plain digest, ValidarHash looks for the raw bytes anywhere in the given text, so
      // surrounding characters do no harm.
      EXPECT_TRUE(ssl.ValidarHash(kData, row.digest, "prefix" + raw + "suffix"));
      EXPECT_FALSE(ssl.ValidarHash(kData + ".", row.digest, raw));
    }
  }
  // The store library keeps SHA as SHA-1.
  TDFeSSL store;
  store.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
  EXPECT_EQ(store.CalcHash(kData, TSSLDgst::dgstSHA, TSSLHashOutput::outHexa), CliDigest("sha1"));
}

TEST_F(SslSignTest, UnsupportedDigestsRaise) {
  TDFeSSL store;
  store.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
  // The store library refuses in two ways: RMD160 is rejected by name in a fixed message, while
  // MD2 fails with an error code after the "$", so only the text before the code is compared. The
  // same facade serves both calls.
  try {
    store.CalcHash(kData, TSSLDgst::dgstRMD160, TSSLHashOutput::outHexa);
    ADD_FAILURE();
  } catch (const EOrvDFeException& e) {
    EXPECT_STREQ(e.what(), "Digest dgstRMD160 não suportado em TDFeWinCrypt");
  }
  try {
    store.CalcHash(kData, TSSLDgst::dgstMD2, TSSLHashOutput::outHexa);
    ADD_FAILURE();
  } catch (const EOrvDFeException& e) {
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "O Provedor de Criptografia não suporta o algoritmo: dgstMD2 , erro: $", 0),
              0u)
        << e.what();
  }
  TDFeSSL openssl;
  openssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  try {
    openssl.CalcHash(kData, TSSLDgst::dgstMD2, TSSLHashOutput::outHexa);
    ADD_FAILURE();
  } catch (const EOrvDFeException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Erro ao carregar Digest: md2\r\nError: ", 0), 0u)
        << e.what();
  }
}

TEST_F(SslSignTest, SignaturesVerifyAcrossLibrariesAndWithAPublicCertificate) {
  const std::string der64 = DerBase64(TestCerts().EmpresaCert);
  for (const TSSLCryptLib signer : kLibs) {
    // Each library signs once, and both libraries then check that signature, which gives four
    // signer and checker pairs.
    const std::string signature =
        Loaded(signer)->CalcHash(kData, TSSLDgst::dgstSHA256, TSSLHashOutput::outBinary, true);
    for (const TSSLCryptLib checker : kLibs) {
      SCOPED_TRACE(std::string(LibName(signer)) + " -> " + LibName(checker));
      auto withKey = Loaded(checker);
      EXPECT_TRUE(withKey->ValidarHash(kData, TSSLDgst::dgstSHA256, signature, true));
      EXPECT_FALSE(withKey->ValidarHash(kData + " ", TSSLDgst::dgstSHA256, signature, true));
      // The data and signature are right but the digest is not: a SHA-256 signature must fail when
      // checked as SHA-1.
      EXPECT_FALSE(withKey->ValidarHash(kData, TSSLDgst::dgstSHA1, signature, true));

      // This facade gets neither password nor private key. The Base64 of the DER certificate must
      // be enough both to read the holder's data and to verify.
      TDFeSSL publicOnly;
      publicOnly.SetSSLCryptLib(checker);
      ASSERT_TRUE(publicOnly.CarregarCertificadoPublico(der64));
      EXPECT_EQ(publicOnly.DadosCertificado().NumeroSerie(), "0A1B2C3D4E5F60FF");
      EXPECT_EQ(publicOnly.CertCNPJ(), TestCerts().EmpresaCnpj);
      EXPECT_TRUE(publicOnly.ValidarHash(kData, TSSLDgst::dgstSHA256, signature, true));
      std::string tampered = signature;
      // Flips one bit and keeps the length, so the refusal comes from the signature check and not
      // from a size mismatch.
      tampered[10] = static_cast<char>(tampered[10] ^ 1);
      EXPECT_FALSE(publicOnly.ValidarHash(kData, TSSLDgst::dgstSHA256, tampered, true));
    }
  }
}

TEST_F(SslSignTest, PublicCertificateRejectsBadInput) {
  for (const TSSLCryptLib lib : kLibs) {
    SCOPED_TRACE(LibName(lib));
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(lib);
    // Bad input is reported by returning false, not by an exception: empty text, valid Base64 of
    // something else, and text that is not Base64.
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(""));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(EncodeBase64("not a certificate")));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico("@@@"));
  }
}

TEST_F(SslSignTest, ClientCertificateCarriesKeyAndChain) {
  for (const TSSLCryptLib lib : kLibs) {
    SCOPED_TRACE(LibName(lib));
    auto ssl = Loaded(lib);
    const TCertificadoCliente client = ssl->CertificadoCliente();
    // These are ASSERTs because the key check below would otherwise be handed null pointers.
    ASSERT_TRUE(client.Certificado);
    ASSERT_TRUE(client.ChavePrivada);
    EXPECT_EQ(X509_check_private_key(client.Certificado.get(), client.ChavePrivada.get()), 1);
    ASSERT_EQ(client.Cadeia.size(), 1u);  // the CA
    // The references outlive an unload of the facade's certificate.
    ssl->DescarregarCertificado();
    EXPECT_EQ(X509_check_private_key(client.Certificado.get(), client.ChavePrivada.get()), 1);
  }
}

TEST(SslOpenSSLVersionTest, VersionTextAndOldVersionFlag) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  // Works only after cryOpenSSL has been chosen, as SSLCryptClass() returns the object of the
  // current library. A cast to the wrong class throws std::bad_cast and fails the test.
  auto& crypt = dynamic_cast<TDFeOpenSSL&>(ssl.SSLCryptClass());
  EXPECT_EQ(crypt.Versao().rfind("OpenSSL 3.", 0), 0u) << crypt.Versao();
  EXPECT_FALSE(crypt.OpenSSLOldVersion());
}

// ---- the certificate store ----

class SslStoreTest : public SslCryptTest {
 protected:
  // Fills the folder with two certificates that open with the test password and two files that are
  // not certificates, one of them with the .p12 extension. The listing test expects a count of 2,
  // so neither stray file may stop it or be counted.
  void SetUp() override {
    CertStoreFolder store(dir_.Folder() + "My");
    store.Add("empresa", ReadFile(TestCerts().EmpresaPfx));
    store.Add("pessoa", ReadFile(TestCerts().PessoaPfx));
    dir_.Write("My/leiame.txt", "not a certificate");
    dir_.Write("My/quebrado.p12", "not a certificate either");
  }
  // Gives a facade pointed at the folder but with no serial chosen; each test then selects a
  // certificate, lists the store or provokes an error. One password serves for the whole folder.
  std::unique_ptr<TDFeSSL> Store() {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl->SetPastaStore(dir_.Folder() + "My");
    ssl->SetSenha(TestCerts().Senha);
    return ssl;
  }
  test::TempDir dir_;
};

TEST_F(SslStoreTest, FindsACertificateBySerialNumber) {
  auto ssl = Store();
  // Lower case and spaces are accepted: the setter normalizes the serial, as the next check shows
  // before any certificate has been loaded.
  ssl->SetNumeroSerie("0a 1b 2c 3d 4e 5f 60 ff");
  EXPECT_EQ(ssl->NumeroSerie(), "0A1B2C3D4E5F60FF");
  EXPECT_EQ(ssl->CertCNPJ(), TestCerts().EmpresaCnpj);
  EXPECT_EQ(ssl->CertTipo(), TSSLTipoCertificado::tpcA1);
  EXPECT_TRUE(ssl->CertificadoLido());
  EXPECT_EQ(ssl->NumeroSerie(), "0A1B2C3D4E5F60FF");  // a store certificate keeps its serial
  // The store library hands back the very bytes of the stored file, and the signature below shows
  // that the private key came along with them.
  EXPECT_EQ(ssl->SSLCryptClass().CertPFXData(), ReadFile(TestCerts().EmpresaPfx));
  const std::string signature =
      ssl->CalcHash(kData, TSSLDgst::dgstSHA256, TSSLHashOutput::outBinary, true);
  EXPECT_TRUE(ssl->ValidarHash(kData, TSSLDgst::dgstSHA256, signature, true));
}

TEST_F(SslStoreTest, ListsTheCertificatesItCanOpen) {
  auto ssl = Store();
  ssl->LerCertificadosStore();
  TListaCertificados& list = ssl->ListaCertificados();
  // Stops here on a wrong count, since the lines below index the list. The expected order,
  // "empresa" before "pessoa", is both alphabetical and the order of adding.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0].NumeroSerie(), "0A1B2C3D4E5F60FF");
  EXPECT_EQ(list[0].CNPJ(), TestCerts().EmpresaCnpj);
  EXPECT_EQ(list[1].CNPJ(), TestCerts().PessoaCpf);
  // Listing opens the certificates only to describe them; none becomes the facade's loaded
  // certificate.
  EXPECT_FALSE(ssl->CertificadoLido());
}

TEST_F(SslStoreTest, RefusalsAndMissingCertificates) {
  struct Row {
    std::string name;
    std::function<void(TDFeSSL&)> act;
    std::string message;
  };
  // Each action gets a fresh facade from Store() and must raise exactly this message.
  const std::vector<Row> rows = {
      {"unknown serial",
       [](TDFeSSL& s) {
         s.SetNumeroSerie("01");
         s.CarregarCertificado();
       },
       "Certificado Série: \"01\", não encontrado!"},
      {"missing folder",
       [](TDFeSSL& s) {
         s.SetPastaStore(s.PastaStore() + "-nao-existe");
         s.SetNumeroSerie("01");
         s.CarregarCertificado();
       },
       "TDFeWinCrypt. Erro ao abrir StoreName: My Location: 2"},
      {"smart card",
       [](TDFeSSL& s) {
         s.SetStoreLocation(TSSLStoreLocation::slSmartCard);
         // This serial does exist in the folder, so the refusal can come only from the smart-card
         // location and not from a failed search.
         s.SetNumeroSerie("0A1B2C3D4E5F60FF");
         s.CarregarCertificado();
       },
       "Certificados em cartão inteligente (A3) não são suportados nesta plataforma"},
      {"selection dialog", [](TDFeSSL& s) { s.SelecionarCertificado(); },
       "\"SelecionarCertificado\" não suportado nesta plataforma: não há diálogo de seleção de "
       "certificados; informe NumeroSerie ou ArquivoPFX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto ssl = Store();
    try {
      row.act(*ssl);
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      EXPECT_EQ(std::string(e.what()), row.message);
    }
    EXPECT_FALSE(ssl->CertificadoLido());
  }
}

// ---- key-derivation rounds of hostile PKCS#12 files ----

// Where a PKCS#12 file names its key-derivation rounds.
enum class Rounds { Mac, EncryptedContents, ShroudedKey };

// Carries the free function in the type, so the pointer needs no deleter argument when
// constructed. integral_constant converts to the function pointer, which is what makes it
// callable.
template <class T, void (*Free)(T*)>
using Ptr = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;
// The library's pop_free takes the element's free function as a second argument, while Ptr needs a
// function of one argument. This frees both the elements and the stack.
void FreeSafes(STACK_OF(PKCS7) * safes) {
  sk_PKCS7_pop_free(safes, PKCS7_free);
}
void FreeBags(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}

// The algorithm of the same scheme (PBES2 with AES, or the PKCS#12 scheme with RC2) asking for
// `rounds`; nothing is derived to make it.
X509_ALGOR* AlgorithmWithRounds(const X509_ALGOR* like, long rounds) {
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, like);
  // The null salt with length 0 makes the library generate a new one, so the result no longer fits
  // the encrypted data. That is enough for a file that must be refused before anything is
  // decrypted. The caller owns the returned object.
  X509_ALGOR* algorithm =
      OBJ_obj2nid(oid) == NID_pbes2
          ? PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), static_cast<int>(rounds), nullptr, 0, nullptr,
                              NID_hmacWithSHA256)
          : PKCS5_pbe_set(OBJ_obj2nid(oid), static_cast<int>(rounds), nullptr, 0);
  if (algorithm == nullptr) throw std::runtime_error("algorithm not made");
  return algorithm;
}

// The file rebuilt with `rounds` at one place (the original algorithm when none: a control that
// must still open), with a valid MAC over the rebuilt contents.
std::string WithRounds(const std::string& pfx, Rounds where, std::optional<long> rounds) {
  const auto* der = reinterpret_cast<const unsigned char*>(pfx.data());
  // d2i_PKCS12 moves the pointer it is given past the data it reads, so it works on the separate
  // variable `der`.
  Ptr<PKCS12, PKCS12_free> p12(d2i_PKCS12(nullptr, &der, static_cast<long>(pfx.size())));
  if (!p12) throw std::runtime_error("not a PKCS#12 file");
  const std::string& senha = TestCerts().Senha;
  if (where == Rounds::Mac) {
    const ASN1_INTEGER* iterations = nullptr;
    // Returns a pointer into `p12` itself, not a copy, so writing the count through it changes the
    // structure that is encoded at the end.
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12.get());
    // Only the count changes: the file is refused before its MAC is checked.
    if (rounds) ASN1_INTEGER_set(const_cast<ASN1_INTEGER*>(iterations), *rounds);
  } else {
    // This is an unpacked copy of the contents: changes made in the loop reach `p12` only when the
    // safes are packed again below.
    Ptr<STACK_OF(PKCS7), FreeSafes> safes(PKCS12_unpack_authsafes(p12.get()));
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
      PKCS7* safe = sk_PKCS7_value(safes.get(), i);
      const int type = OBJ_obj2nid(safe->type);
      if (where == Rounds::EncryptedContents && type == NID_pkcs7_encrypted && rounds) {
        // A reference to the pointer inside the structure, so the assignment below replaces the
        // file's algorithm. The new one is made before the old one is freed, because it is
        // modelled on it and its making can throw.
        X509_ALGOR*& algorithm = safe->d.encrypted->enc_data->algorithm;
        X509_ALGOR* replaced = AlgorithmWithRounds(algorithm, *rounds);
        X509_ALGOR_free(algorithm);
        algorithm = replaced;
      }
      if (where == Rounds::ShroudedKey && type == NID_pkcs7_data) {
        Ptr<STACK_OF(PKCS12_SAFEBAG), FreeBags> bags(PKCS12_unpack_p7data(safe));
        for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
          PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
          // Only encrypted keys are changed. With no count given, all bags are left alone but are
          // still repacked, so the control file goes through the same rebuilding as the hostile
          // ones.
          if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag || !rounds) continue;
          X509_ALGOR* algorithm = nullptr;
          X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &algorithm, nullptr);
          Ptr<X509_ALGOR, X509_ALGOR_free> replaced(AlgorithmWithRounds(algorithm, *rounds));
          // Copies into the algorithm that the bag owns, so `replaced` still frees its own object.
          X509_ALGOR_copy(algorithm, replaced.get());
        }
        PKCS7* repacked = PKCS12_pack_p7data(bags.get());
        // The stack takes the repacked safe first and the old one is freed afterwards, so `safes`
        // never owns a freed element when it is released.
        sk_PKCS7_set(safes.get(), i, repacked);
        PKCS7_free(safe);
      }
    }
    // The MAC covers the packed contents, so it has to be made after packing. Without a fresh one,
    // the rebuilt file could fail as a wrong password and the test would no longer be about the
    // rounds. The -1 takes the password's length up to its terminating null.
    if (PKCS12_pack_authsafes(p12.get(), safes.get()) != 1 ||
        PKCS12_set_mac(p12.get(), senha.c_str(), -1, nullptr, 0, 2048, nullptr) != 1)
      throw std::runtime_error("PKCS#12 file not rebuilt");
  }
  unsigned char* out = nullptr;
  // Given a null pointer, i2d_PKCS12 allocates the buffer itself, so the bytes are copied out and
  // the buffer is released with OPENSSL_free.
  const int size = i2d_PKCS12(p12.get(), &out);
  std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
  OPENSSL_free(out);
  return bytes;
}

// A file asking for 2^31 - 1 rounds stalled the loading (and the store listing) for minutes.
TEST(SslPkcs12RoundsTest, FilesAskingForTooManyRoundsAreRefusedAtOnce) {
  const std::string refused =
      "Arquivo PFX recusado: pede mais de 10000000 iterações para "
      "derivar suas chaves";
  const std::pair<const char*, std::string> files[] = {
      {"AES file", ReadFile(TestCerts().EmpresaPfx)},
      {"legacy file", ReadFile(TestCerts().EmpresaLegacyPfx)},
  };
  // Two files, three places and two counts give twelve hostile files, and each goes through every
  // way of loading.
  const std::pair<const char*, Rounds> places[] = {
      {"MAC", Rounds::Mac},
      {"encrypted contents", Rounds::EncryptedContents},
      {"shrouded key", Rounds::ShroudedKey}};
  for (const auto& [fileName, pfx] : files) {
    for (const auto& [placeName, place] : places) {
      SCOPED_TRACE(std::string(fileName) + ", " + placeName);
      const auto load = [](const std::string& bytes, TSSLCryptLib lib) {
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(lib);
        ssl.SetDadosPFX(bytes);
        ssl.SetSenha(TestCerts().Senha);
        ssl.CarregarCertificado();
        return ssl.CertCNPJ();
      };
      // The rebuilt file with its own rounds opens: the refusals below come from the counts.
      const std::string control = WithRounds(pfx, place, std::nullopt);
      EXPECT_EQ(load(control, TSSLCryptLib::cryOpenSSL), TestCerts().EmpresaCnpj);

      // The first count is one above the limit of 10000000, which pins the boundary; the second is
      // the largest value of a signed 32-bit integer.
      for (const long rounds : {10'000'001L, 2'147'483'647L}) {
        SCOPED_TRACE(rounds);
        const std::string hostile = WithRounds(pfx, place, rounds);
        try {
          load(hostile, TSSLCryptLib::cryOpenSSL);
          ADD_FAILURE() << "no exception";
        } catch (const EOrvDFeException& e) {
          // Each library puts its own prefix before the same refusal text.
          EXPECT_EQ(e.what(), "Erro ao ler informações do Certificado.\r\n" + refused);
        }
        try {
          load(hostile, TSSLCryptLib::cryWinCrypt);
          ADD_FAILURE() << "no exception";
        } catch (const EOrvDFeException& e) {
          EXPECT_EQ(e.what(), "PFXDataToCertContextWinApi: " + refused);
        }
        // The HTTP client's identity reads PKCS#12 bytes on its own path and reports the refusal
        // with its own exception type.
        EXPECT_THROW(TlsClientIdentity::FromPkcs12(hostile, TestCerts().Senha), HttpError);

        // The store lists what it can open and passes over the hostile file.
        test::TempDir dir;
        CertStoreFolder store(dir.Folder() + "My");
        store.Add("hostil", hostile);
        store.Add("pessoa", ReadFile(TestCerts().PessoaPfx));
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        ssl.SetPastaStore(store.Folder());
        ssl.SetSenha(TestCerts().Senha);
        ssl.LerCertificadosStore();
        // Only the valid certificate may be listed. The ASSERT protects the index below and ends
        // the whole test on failure.
        ASSERT_EQ(ssl.ListaCertificados().Count(), 1);
        EXPECT_EQ(ssl.ListaCertificados()[0].CNPJ(), TestCerts().PessoaCpf);
      }
    }
  }
}

TEST(SslStoreDefaultTest, DefaultFolderFollowsLocationAndName) {
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
  auto& crypt = dynamic_cast<TDFeWinCrypt&>(ssl.SSLCryptClass());
  // Before any setter is called, the folder is the default one for the name "My".
  EXPECT_EQ(crypt.PastaStore(), CertStoreFolder::DefaultFolder(false, "My"));
  ssl.SetStoreLocation(TSSLStoreLocation::slLocalMachine);
  ssl.SetStoreName("Root");
  EXPECT_EQ(crypt.PastaStore(), "/var/lib/orvalia/certificados/Root/");
  // A folder set explicitly wins over the location and name chosen above. `crypt` was obtained
  // before these setters, so the checks also show that they reach the existing library object.
  ssl.SetPastaStore("/srv/certificados/");
  EXPECT_EQ(crypt.PastaStore(), "/srv/certificados/");
}

}  // namespace
}  // namespace orv
