/*
 * Drives the TDFeSSL facade through its choice of crypt, HTTP and signing workers, certificate
 * loading and renewal, signing, hashing, sending and the cached certificate download. Fake
 * workers, built by a factory that the facade is given, take their answers from scripts and write
 * back what they saw; the scripts are held by shared pointers, so a test can still read them after
 * the facade has destroyed a worker. Refusals are checked by the exact text of the exception, as
 * that text is part of the expected behaviour. The renewal tests use real certificate files, a
 * movable clock and, in one case, a local TLS server. A test has to fill the factory and script
 * before the facade picks a library or sends.
 */
#include "dfe/security/ssl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utime.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "dfe/security/ssl_http.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/xml_text.h"
#include "platform/cert_store.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_server.h"

namespace orv {
namespace {

using test::MessageOf;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TestCerts;
using ::testing::HasSubstr;

// ---- fakes ----

// What the fake transports answer and what they saw; shared by every fake of one test.
struct HttpScript {
  // Guards the plain fields below, which Execute and Abortar write from different threads. The two
  // atomics stay outside it on purpose.
  std::mutex lock;
  // Signals two different events, a request that has started blocking and an abort, so waiters
  // test a predicate and the signal goes to all of them.
  std::condition_variable changed;
  std::map<std::string, std::string> bodies;  // by URL
  // Status and internal code are stored even for a request that then fails, which lets error
  // messages be checked with chosen numbers.
  int status = 200;
  int internalError = 0;
  // Makes the request throw after its codes are set and before any body is copied, so the reply
  // stays empty.
  bool fail = false;
  // Parks the request until Abortar is called. A test that sets this must abort the send or
  // destroy the facade, or the sending thread never ends.
  bool blockUntilAborted = false;
  // Set only by a blocking request and never reset, like the abort flag, so one script serves one
  // blocking send; a second would find the abort already there and not wait.
  bool started = false;
  bool aborted = false;
  int executions = 0;
  // Number of threads at this moment in the first part of Execute, and the highest number ever
  // seen. Both are counted before the lock is taken: under the lock the maximum could never pass 1
  // and overlapping sends would go unnoticed.
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  // The last request.
  std::string method, url, soapAction, mimeType, body, headers;
  // UseCertificateHTTP as it was while the request ran, since the facade may restore the setting
  // before the test can look at it.
  bool certificateHttp = false;

  // Returns at once if the request is already blocking. Without blockUntilAborted nothing sets the
  // flag and this waits forever.
  void WaitStarted() {
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return started; });
  }
};

// Transport without a network: Execute copies the request into the script, then blocks, throws or
// answers as the script says. Codes and reply go into the base class's members, where the facade
// reads them as it would a real transport's.
class FakeHttp : public TDFeSSLHttpClass {
 public:
  FakeHttp(TDFeSSL& ssl, std::shared_ptr<HttpScript> script, std::string name)
      : TDFeSSLHttpClass(ssl), script_(std::move(script)), name_(std::move(name)) {}
  std::string ClassName() const override { return name_; }
  // Fixed text that the error messages are expected to show between the address and the reply
  // body.
  std::string LastErrorDesc() override { return "descrição do erro"; }
  // Runs on another thread while Execute is parked. It can take the lock because the wait in
  // Execute releases it.
  void Abortar() override {
    std::lock_guard guard(script_->lock);
    script_->aborted = true;
    script_->changed.notify_all();
  }
  void Execute() override {
    TDFeSSLHttpClass::Execute();
    // Raises the maximum without a lock. If another thread changes it first, the failed exchange
    // reloads seen and the loop tries again, ending once the stored value is at least now. With
    // now 2 and seen 1 it stores 2; if a rival has just stored 3, it stops.
    const int now = ++script_->inside;
    int seen = script_->maxInside;
    while (now > seen && !script_->maxInside.compare_exchange_weak(seen, now)) {
    }
    // Gives other threads a chance to enter while this one is counted, so that missing
    // serialisation in the facade would show as a maximum above 1.
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    // Leaves the count before taking the lock, so time spent waiting for the script is not taken
    // for an overlap.
    --script_->inside;
    std::unique_lock guard(script_->lock);
    ++script_->executions;
    script_->method = Method();
    script_->url = URL();
    script_->soapAction = SoapAction();
    script_->mimeType = MimeType();
    script_->body = DataReq();
    script_->headers = HeaderReq().Text();
    script_->certificateHttp = FpDFeSSL.UseCertificateHTTP();
    if (script_->blockUntilAborted) {
      script_->started = true;
      script_->changed.notify_all();
      script_->changed.wait(guard, [this] { return script_->aborted; });
      // Throws before the HTTP status is stored, so an aborted send reports this internal code
      // together with HTTP status 0.
      FpInternalErrorCode = 12345;
      throw std::runtime_error("abortado");
    }
    // Set before the possible throw: the facade's message for a failed transport must still carry
    // both codes.
    FpInternalErrorCode = script_->internalError;
    FpHTTPResultCode = script_->status;
    if (script_->fail) throw std::runtime_error("falha de transporte");
    // An address without an entry leaves the reply as it was and adds nothing to the map.
    const auto it = script_->bodies.find(URL());
    if (it != script_->bodies.end()) DataResp() = it->second;
  }

 private:
  std::shared_ptr<HttpScript> script_;
  std::string name_;
};

struct CryptScript {
  std::string raw;   // what CalcHash gives
  std::string data;  // what CalcHash read
  std::string cnpj;  // of the "loaded" certificate
  // Changed by a test to make the next load look like a different certificate.
  std::string serial = "01";
  // Counts loads from PFX data, to show when the facade reads a certificate and when it reuses the
  // one held.
  int loads = 0;
};

// Certificate worker that parses nothing. The base class still decides when to load, and the two
// overridden steps only count the load and fill in the serial and CNPJ, so any non-empty text will
// do as PFX data.
class FakeCrypt : public TDFeSSLCryptClass {
 public:
  FakeCrypt(TDFeSSL& ssl, std::shared_ptr<CryptScript> script)
      : TDFeSSLCryptClass(ssl), script_(std::move(script)) {}
  std::string ClassName() const override { return "FakeCrypt"; }
  // Ignores the digest and returns the scripted raw bytes, which leaves the facade's input checks
  // and output encoding as the things under test. The bytes read are kept to show how the facade
  // joined its input.
  std::string CalcHash(std::istream& stream, TSSLDgst, bool) override {
    std::ostringstream all;
    all << stream.rdbuf();
    script_->data = all.str();
    return script_->raw;
  }
  bool ValidarHash(std::istream&, TSSLDgst, const std::string& hash, bool) override {
    return hash == script_->raw;
  }

 protected:
  void CarregarCertificadoDeDadosPFX() override { ++script_->loads; }
  // Sets the CNPJ directly instead of deriving it from a subject name, so a test can use an empty
  // one or a CPF.
  void PreencherDadosCertificado() override {
    FpDadosCertificado->SetNumeroSerie(script_->serial);
    FpDadosCertificado->SetCNPJ(script_->cnpj);
  }

 private:
  std::shared_ptr<CryptScript> script_;
};

struct SignScript {
  std::string signedXml;
  int calls = 0;
};

// Signer that returns a scripted text and counts its calls. As the answer doesn't depend on the
// arguments, the count is what tells a new signature from a reused one.
class FakeSigner : public TDFeSSLXmlSignClass {
 public:
  FakeSigner(TDFeSSL& ssl, std::shared_ptr<SignScript> script)
      : TDFeSSLXmlSignClass(ssl), script_(std::move(script)) {}
  std::string ClassName() const override { return "FakeSigner"; }
  std::string Assinar(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&) override {
    ++script_->calls;
    return script_->signedXml;
  }
  // Echoes the XML in the message, which proves that both the document and the caller's message
  // variable got through the facade.
  bool Validar(const std::string& xml, const std::string&, std::string& msg) override {
    msg = "validado: " + xml;
    return true;
  }
  // Gives the tests a public way to the inherited reading of the signature algorithm.
  TSSLDgst Algoritmo(const std::string& xml) const { return LerAlgoritmoDigest(xml); }

 private:
  std::shared_ptr<SignScript> script_;
};

// A factory with fakes for every HTTP choice, the signer and (optionally) a fake crypt class.
struct Fakes {
  std::shared_ptr<HttpScript> http = std::make_shared<HttpScript>();
  std::shared_ptr<CryptScript> crypt = std::make_shared<CryptScript>();
  std::shared_ptr<SignScript> sign = std::make_shared<SignScript>();
  // Handed to facades by reference, with creators that use the scripts above, so this object is
  // declared before the facade in each test.
  TDFeSSLFactory factory;

  // The creators capture this, so the object must not be moved or copied once built and has to
  // exist whenever a facade picks a library. With fakeCrypt false the certificate workers that
  // come with the factory stay in place.
  explicit Fakes(bool fakeCrypt = false) {
    for (const TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpWinHttp,
                                  TSSLHttpLib::httpOpenSSL, TSSLHttpLib::httpIndy}) {
      // The name carries the enumerator, for example "FakehttpWinHttp", so a test can tell from
      // ClassName which registration was used.
      factory.RegisterHttpClass(lib, [this, lib](TDFeSSL& ssl) {
        return std::make_unique<FakeHttp>(ssl, http, "Fake" + EnumeratorName(lib));
      });
    }
    factory.RegisterXmlSignClass(TSSLXmlSignLib::xsLibXml2, [this](TDFeSSL& ssl) {
      return std::make_unique<FakeSigner>(ssl, sign);
    });
    if (fakeCrypt)
      factory.RegisterCryptClass(TSSLCryptLib::cryOpenSSL, [this](TDFeSSL& ssl) {
        // Takes the place of the factory's own worker for cryOpenSSL; cryWinCrypt keeps the real
        // one.
        return std::make_unique<FakeCrypt>(ssl, crypt);
      });
  }
};

// ---- defaults and library selection ----

TEST(SslFacadeTest, DefaultsAndClear) {
  // The same checks run on a new facade and again after Clear, so Clear has to bring back both the
  // settings and the three base workers.
  Fakes fakes;
  TDFeSSL ssl(fakes.factory);
  auto check = [&ssl] {
    EXPECT_EQ(ssl.TimeOut(), 5000);
    EXPECT_FALSE(ssl.TimeOutPorThread());
    EXPECT_EQ(ssl.SSLType(), TSSLType::LT_TLSv1_2);
    EXPECT_EQ(ssl.SSLDgst(), TSSLDgst::dgstSHA1);
    EXPECT_EQ(ssl.StoreLocation(), TSSLStoreLocation::slCurrentUser);
    EXPECT_EQ(ssl.StoreName(), "My");
    EXPECT_TRUE(ssl.UseCertificateHTTP());
    EXPECT_TRUE(ssl.VerificarCertificadoServidor());
    EXPECT_EQ(ssl.SSLCryptLib(), TSSLCryptLib::cryNone);
    EXPECT_EQ(ssl.SSLHttpLib(), TSSLHttpLib::httpNone);
    EXPECT_EQ(ssl.SSLXmlSignLib(), TSSLXmlSignLib::xsNone);
    EXPECT_EQ(ssl.SSLCryptClass().ClassName(), "TDFeSSLCryptClass");
    EXPECT_EQ(ssl.SSLHttpClass().ClassName(), "TDFeSSLHttpClass");
    EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignClass");
    // The joined text is empty only if every one of these settings is empty.
    EXPECT_EQ(ssl.ArquivoPFX() + ssl.DadosPFX() + ssl.URLPFX() + ssl.NumeroSerie() + ssl.Senha() +
                  ssl.ProxyHost() + ssl.PastaStore() + ssl.ArquivoCAServidor(),
              "");
  };
  check();
  // Moves settings of several kinds away from their defaults, library choices included, so a Clear
  // that forgot one of them would fail the second check.
  ssl.SetTimeOut(900);
  ssl.SetSSLType(TSSLType::LT_TLSv1_3);
  ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
  ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
  ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  ssl.SetArquivoPFX("/x.pfx");
  ssl.SetSenha("s");
  ssl.SetProxyHost("proxy");
  ssl.SetVerificarCertificadoServidor(false);
  ssl.SetArquivoCAServidor("/ca.pem");
  ssl.Clear();
  check();
}

// Applies one library choice per row to the same starting facade, and checks that only the worker
// concerned changes, or none if the choice is refused.
TEST(SslFacadeTest, LibrarySelectionMatrix) {
  const std::string capicom =
      "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}";
  struct Row {
    std::string name;
    std::function<void(TDFeSSL&)> set;
    std::string message;  // empty: accepted
    // Class names expected after the choice, for the three workers, not just for the one the row
    // sets.
    std::string crypt, http, sign;
  };
  const std::vector<Row> rows = {
      {"cryOpenSSL", [](TDFeSSL& s) { s.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL); }, "",
       "TDFeOpenSSL", "FakehttpOpenSSL", "FakeSigner"},
      {"cryWinCrypt", [](TDFeSSL& s) { s.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt); }, "",
       "TDFeWinCrypt", "FakehttpOpenSSL", "FakeSigner"},
      {"cryNone", [](TDFeSSL& s) { s.SetSSLCryptLib(TSSLCryptLib::cryNone); }, "",
       "TDFeSSLCryptClass", "FakehttpOpenSSL", "FakeSigner"},
      {"cryCapicom", [](TDFeSSL& s) { s.SetSSLCryptLib(TSSLCryptLib::cryCapicom); }, capicom,
       "TDFeOpenSSL", "FakehttpOpenSSL", "FakeSigner"},
      {"httpWinINet", [](TDFeSSL& s) { s.SetSSLHttpLib(TSSLHttpLib::httpWinINet); }, "",
       "TDFeOpenSSL", "FakehttpWinINet", "FakeSigner"},
      {"httpWinHttp", [](TDFeSSL& s) { s.SetSSLHttpLib(TSSLHttpLib::httpWinHttp); }, "",
       "TDFeOpenSSL", "FakehttpWinHttp", "FakeSigner"},
      {"httpIndy", [](TDFeSSL& s) { s.SetSSLHttpLib(TSSLHttpLib::httpIndy); }, "", "TDFeOpenSSL",
       "FakehttpIndy", "FakeSigner"},
      {"httpNone", [](TDFeSSL& s) { s.SetSSLHttpLib(TSSLHttpLib::httpNone); }, "", "TDFeOpenSSL",
       "TDFeSSLHttpClass", "FakeSigner"},
      {"xsXmlSec", [](TDFeSSL& s) { s.SetSSLXmlSignLib(TSSLXmlSignLib::xsXmlSec); },
       "Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou "
       "{$DEFINE DFE_SEM_XMLSEC}",
       "TDFeOpenSSL", "FakehttpOpenSSL", "FakeSigner"},
      {"xsMsXml", [](TDFeSSL& s) { s.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXml); },
       "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}", "TDFeOpenSSL",
       "FakehttpOpenSSL", "FakeSigner"},
      {"xsMsXmlCapicom", [](TDFeSSL& s) { s.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXmlCapicom); },
       "Suporte a \"xsMsXmlCapicom\" disponível apenas em MSWINDOWS, e sem a diretiva de "
       "compilação {$DEFINE DFE_SEM_MSXML}",
       "TDFeOpenSSL", "FakehttpOpenSSL", "FakeSigner"},
      {"xsNone", [](TDFeSSL& s) { s.SetSSLXmlSignLib(TSSLXmlSignLib::xsNone); }, "", "TDFeOpenSSL",
       "FakehttpOpenSSL", "TDFeSSLXmlSignClass"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fakes fakes;
    // Lets a refused row show that the signer chosen earlier is still the one that works.
    fakes.sign->signedXml = "<assinado/>";
    TDFeSSL ssl(fakes.factory);
    // Each row starts from these three accepted choices, so a worker wrongly replaced or dropped
    // shows up as a different name.
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    // Read before the row's choice, for the comparison after a refusal.
    const TSSLCryptLib crypt = ssl.SSLCryptLib();
    const TSSLHttpLib http = ssl.SSLHttpLib();
    const TSSLXmlSignLib sign = ssl.SSLXmlSignLib();
    if (row.message.empty())
      row.set(ssl);
    else
      EXPECT_EQ(MessageOf([&] { row.set(ssl); }), row.message);
    EXPECT_EQ(ssl.SSLCryptClass().ClassName(), row.crypt);
    EXPECT_EQ(ssl.SSLHttpClass().ClassName(), row.http);
    EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), row.sign);
    if (!row.message.empty()) {
      // A refusal keeps the value and the worker: signing still works.
      EXPECT_EQ(ssl.SSLCryptLib(), crypt);
      EXPECT_EQ(ssl.SSLHttpLib(), http);
      EXPECT_EQ(ssl.SSLXmlSignLib(), sign);
      EXPECT_EQ(ssl.Assinar("<a/>", "a", "a"), "<assinado/>");
    }
  }
}

TEST(SslFacadeTest, UnregisteredChoiceRaisesAndKeepsTheWorker) {
  // Nothing is registered for HTTP or signing, so a choice the build supports is still refused,
  // with its own message, and the setting stays at none.
  TDFeSSLFactory empty;
  TDFeSSL ssl(empty);
  EXPECT_EQ(MessageOf([&] { ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp); }),
            "Suporte a \"httpWinHttp\" não registrado nesta instalação");
  EXPECT_EQ(ssl.SSLHttpLib(), TSSLHttpLib::httpNone);
  EXPECT_EQ(ssl.SSLHttpClass().ClassName(), "TDFeSSLHttpClass");
  EXPECT_EQ(MessageOf([&] { ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2); }),
            "Suporte a \"xsLibXml2\" não registrado nesta instalação");
  EXPECT_EQ(ssl.SSLXmlSignLib(), TSSLXmlSignLib::xsNone);
  // The two certificate workers come with every factory.
  ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
  EXPECT_EQ(ssl.SSLCryptClass().ClassName(), "TDFeWinCrypt");
}

// A facade with no library chosen works through the base classes, which answer each operation with
// an error. The texts differ between "não suportado" and "não implementado" and are compared
// exactly.
TEST(SslFacadeTest, BaseClassesRaiseTheirMessages) {
  test::TempDir dir;
  // Validar looks for the schema file before calling the signer, so a real file is needed to reach
  // the signer's message.
  const std::string schema = dir.Write("s.xsd", "<xs:schema/>");
  // Starts with a text so that the check at the end can tell an emptied message from one never
  // touched.
  std::string msg = "antes";
  struct Row {
    std::string message;
    std::function<void(TDFeSSL&)> call;
  };
  const std::vector<Row> rows = {
      {"\"CalcHash\" não suportado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) { s.CalcHash("abc", TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa); }},
      {"\"ValidarHash\" não suportado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) { s.ValidarHash("abc", TSSLDgst::dgstSHA1, "h"); }},
      {"\"LerCertificadosStore\" não suportado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) { s.LerCertificadosStore(); }},
      {"\"SelecionarCertificado\" não suportado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) { s.SelecionarCertificado(); }},
      {"\"CarregarCertificadoPublico\" não suportado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) { s.CarregarCertificadoPublico("QQ=="); }},
      {"\"CertificadoCliente\" não suportado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) { s.CertificadoCliente(); }},
      {"\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) {
         // A source must be set first, otherwise the load stops at the complaint that none was
         // given and never reaches the worker's own loader.
         s.SetDadosPFX("bytes");
         s.CarregarCertificado();
       }},
      {"\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeSSLCryptClass",
       [](TDFeSSL& s) {
         // With only a serial number the load takes the other loader. Asking for the CNPJ is
         // enough to start it.
         s.SetNumeroSerie("01");
         s.CertCNPJ();
       }},
      {"TDFeSSLXmlSignClass.Assinar, não implementado",
       [](TDFeSSL& s) { s.Assinar("<a/>", "a", "a"); }},
      {"\"Validar\" não suportado em: TDFeSSLXmlSignClass",
       [&](TDFeSSL& s) { s.Validar("<a/>", schema, msg); }},
      {"\"ValidarAssinatura\" não suportado em: TDFeSSLXmlSignClass",
       [&](TDFeSSL& s) { s.VerificarAssinatura("<a/>", msg, "a"); }},
      {"Erro Interno: 0\r\nErro HTTP: 0\r\nURL: https://127.0.0.1/ws\r\n\r\n",
       [](TDFeSSL& s) {
         // Otherwise the send would try to load a certificate first and fail with another message.
         s.SetUseCertificateHTTP(false);
         s.Enviar("<a/>", "https://127.0.0.1/ws", "acao");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    // A new facade per row keeps a certificate source set by one row from changing the error of
    // the next.
    TDFeSSL ssl;
    EXPECT_EQ(MessageOf([&] { row.call(ssl); }), row.message);
  }
  EXPECT_EQ(msg, "");  // the signer's base empties the message first
}

// ---- settings ----

TEST(SslFacadeTest, CertificateSourcesClearEachOther) {
  // Steps: "a" ArquivoPFX, "d" DadosPFX, "u" URLPFX, "s" NumeroSerie, each with a value ("" to
  // set it empty); then which of the four hold a value.
  struct Row {
    // Applied in order, since the result depends on which source was set last.
    std::vector<std::pair<char, std::string>> steps;
    bool arquivo, dados, url, serie;
  };
  // File and address may be held together, in either order, because the file then serves as the
  // cache of the download. Bytes and serial number each stand alone. For the steps file, address,
  // bytes only the bytes remain; for serial then file only the file does. The last row's serial of
  // one blank becomes empty when normalised, so it clears nothing either.
  const std::vector<Row> rows = {
      {{{'u', "U"}, {'a', "A"}}, true, false, true, false},
      {{{'a', "A"}, {'u', "U"}}, true, false, true, false},
      {{{'s', "S"}, {'a', "A"}}, true, false, false, false},
      {{{'d', "D"}, {'a', "A"}}, true, false, false, false},
      {{{'s', "S"}, {'u', "U"}}, false, false, true, false},
      {{{'d', "D"}, {'u', "U"}}, false, false, true, false},
      {{{'a', "A"}, {'u', "U"}, {'d', "D"}}, false, true, false, false},
      {{{'s', "S"}, {'d', "D"}}, false, true, false, false},
      {{{'a', "A"}, {'u', "U"}, {'s', "S"}}, false, false, false, true},
      {{{'d', "D"}, {'s', "S"}}, false, false, false, true},
      // Empty values clear nothing.
      {{{'a', "A"}, {'u', "U"}, {'s', ""}, {'d', ""}}, true, false, true, false},
      {{{'d', "D"}, {'a', ""}, {'u', ""}, {'s', " "}}, false, true, false, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    TDFeSSL ssl;
    for (const auto& [field, value] : rows[i].steps) {
      switch (field) {
        case 'a':
          ssl.SetArquivoPFX(value);
          break;
        case 'd':
          ssl.SetDadosPFX(value);
          break;
        case 'u':
          ssl.SetURLPFX(value);
          break;
        // The remaining letter is 's', the serial number.
        default:
          ssl.SetNumeroSerie(value);
      }
    }
    EXPECT_EQ(!ssl.ArquivoPFX().empty(), rows[i].arquivo);
    EXPECT_EQ(!ssl.DadosPFX().empty(), rows[i].dados);
    EXPECT_EQ(!ssl.URLPFX().empty(), rows[i].url);
    EXPECT_EQ(!ssl.NumeroSerie().empty(), rows[i].serie);
  }
}

// A loaded certificate must not outlive the settings it came from, while writing the same value
// again must not cost a reload.
TEST(SslFacadeTest, SourceAndPasswordChangesUnloadTheCertificate) {
  const auto& c = TestCerts();
  const std::string pfx = ReadFile(c.EmpresaPfx);
  struct Row {
    std::string name;
    std::function<void(TDFeSSL&)> change;
    // Whether CertificadoLido still says true right after the change, before anything asks for the
    // certificate.
    bool staysLoaded;
  };
  // The file, address and serial given here need not exist: the setters only drop what is loaded,
  // and nothing in this test loads again.
  const std::vector<Row> rows = {
      {"same password", [&](TDFeSSL& s) { s.SetSenha(c.Senha); }, true},
      {"same PFX bytes", [&](TDFeSSL& s) { s.SetDadosPFX(pfx); }, true},
      {"other password", [](TDFeSSL& s) { s.SetSenha("outra"); }, false},
      {"file", [](TDFeSSL& s) { s.SetArquivoPFX("/tmp/x.pfx"); }, false},
      {"address", [](TDFeSSL& s) { s.SetURLPFX("https://127.0.0.1/x.pfx"); }, false},
      {"serial", [](TDFeSSL& s) { s.SetNumeroSerie("01"); }, false},
      {"other PFX bytes", [&](TDFeSSL& s) { s.SetDadosPFX(ReadFile(c.PessoaPfx)); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetDadosPFX(pfx);
    ssl.SetSenha(c.Senha);
    // Must come before the change, as the test is about losing a certificate already loaded.
    ssl.CarregarCertificado();
    row.change(ssl);
    EXPECT_EQ(ssl.CertificadoLido(), row.staysLoaded);
  }
}

// The facade holds the bytes of the file it read, not its path: a file renewed in place (the same
// path, another certificate or password) is read again, and so is a certificate held that cannot
// be used now or whose last read failed; a usable one whose file is unchanged stays. A usable one
// stays until its renewal loads: while the renewal cannot be read (a new password not yet in the
// settings, a copy caught half-way) it goes on, the same bytes are not tried again, and each
// reason is said once; the renewal in use is said too.
TEST(SslFacadeTest, ACertificateRenewedOrUnusableIsReadAgainFromItsFile) {
  const auto& c = TestCerts();
  test::TempDir dir;
  // The one path whose contents the steps below keep replacing.
  const std::string arquivo = dir.File("empresa.pfx");
  const std::string novaSenha = "nova@456";
  // Renewed as a shop does it: another certificate, with a new password.
  const std::string renovado =
      test::ExportaComSenha(c.AltNamePfx, novaSenha, dir.File("renovado.pfx"));
  const std::string bytesRenovado = ReadFile(renovado);
  // Overwrites the contents under the same name, as a renewal in place does.
  const auto substitui = [&](const std::string& pfx) {
    std::filesystem::copy_file(pfx, arquivo, std::filesystem::copy_options::overwrite_existing);
  };
  substitui(c.ExpiradaPfx);
  // In 2020: the expired company certificate is still valid.
  FixedClock relogio(EncodeDateTime(2020, 6, 1, 12, 0, 0), 0);
  TDFeSSL ssl(DefaultSSLFactory(), relogio);
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  ssl.SetArquivoPFX(arquivo);
  ssl.SetSenha(c.Senha);
  // The settings the program keeps, applied whenever the certificate is read again.
  std::string senhaConfigurada = c.Senha;
  // Counts how often the facade asks for the settings again, which it does when it is about to
  // read the certificate anew.
  int releituras = 0;
  ssl.SetAoRelerCertificado([&] {
    ++releituras;
    ssl.SetSenha(senhaConfigurada);
  });
  std::vector<std::string> avisos;
  ssl.SetAoAvisarCertificado([&](const std::string& linha) { avisos.push_back(linha); });
  ssl.CarregarCertificado();
  ASSERT_EQ(ssl.ArquivoPFX(), "");  // the bytes are held, not the path
  // Expiry and CNPJ together tell which certificate is held.
  const auto dados = [&] { return std::pair(ssl.CertDataVenc(), ssl.CertCNPJ()); };
  const auto expirada = dados();
  // A second facade finds the expected values, so that reading them does not disturb the counters
  // and notices of the one under test.
  TDFeSSL outro;
  outro.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  test::UseTestPfx(outro, c.EmpresaPfx);
  const auto empresa = std::pair(outro.CertDataVenc(), outro.CertCNPJ());
  test::UseTestPfx(outro, c.AltNamePfx);
  const auto altName = std::pair(outro.CertDataVenc(), outro.CertCNPJ());
  // The steps can only tell the certificates apart if these pairs differ.
  ASSERT_NE(empresa, expirada);
  ASSERT_NE(altName, empresa);
  // Date 0 and an empty CNPJ, used as the mark for a step after which no certificate can be read.
  const std::pair<TDateTime, std::string> nenhum{};

  // One step of a single story: each starts from the file, clock, password and certificate the
  // previous one left, so the steps can't be reordered or run alone. A true answer means that the
  // certificate held was given up for a new read, not that a different one was found: an ended
  // certificate with an unchanged file also gives true.
  struct Passo {
    const char* nome;
    std::function<void()> muda;
    bool relida;                               // AtualizarCertificado's answer
    int releituras;                            // of the settings
    std::pair<TDateTime, std::string> depois;  // of the certificate held; nenhum: none is read
    std::string aviso;                         // the start of what is said now; empty: nothing
  };
  // While a usable certificate is held, a renewal that fails to load gives false, one notice and
  // the old certificate. Once the held one has ended there is nothing to protect: it is dropped,
  // the answer is true on every call, and a failed read leaves none and says nothing.
  const Passo passos[] = {
      {"usable, the file unchanged", [] {}, false, 0, expirada, ""},
      {"the file touched, the same bytes",
       [&] {
         // Moves the time stamp alone. The bytes turn out equal, so the settings are not asked for
         // and nothing is replaced.
         std::filesystem::last_write_time(arquivo, std::filesystem::file_time_type::clock::now());
       },
       false, 0, expirada, ""},
      {"ended by the clock", [&] { relogio.Set(EncodeDateTime(2021, 3, 1, 12, 0, 0)); }, true, 1,
       expirada, ""},
      {"ended, the file renewed in place", [&] { substitui(c.EmpresaPfx); }, true, 1, empresa, ""},
      {"usable again", [] {}, false, 0, empresa, ""},
      {"renewed with a new password, the settings not yet", [&] { substitui(renovado); }, false, 1,
       empresa,
       "Certificado digital renovado não pôde ser lido (Erro ao ler informações do "
       "Certificado."},
      {"the same renewal again: not tried again", [] {}, false, 0, empresa, ""},
      {"a copy caught half-way",
       [&] { dir.Write("empresa.pfx", bytesRenovado.substr(0, bytesRenovado.size() / 2)); }, false,
       1, empresa, "Certificado digital renovado não pôde ser lido ("},
      {"the copy ended, the settings not yet", [&] { substitui(renovado); }, false, 1, empresa,
       "Certificado digital renovado não pôde ser lido ("},
      {"the new password set, as the configuration does",
       [&] {
         // The file still holds the bytes refused in the step before. They are tried again because
         // the password has changed, and the success is announced.
         senhaConfigurada = novaSenha;
         ssl.SetSenha(novaSenha);
       },
       true, 1, altName, "Certificado digital renovado em uso, válido até "},
      {"the file away for now", [&] { std::filesystem::remove(arquivo); }, false, 0, altName, ""},
      {"an ended one copied over it, its password too",
       [&] {
         // Only the stored settings get the old password here. The facade receives it from the
         // callback during the new read, which shows that the callback runs before the file is
         // opened with a password.
         substitui(c.ExpiradaPfx);
         senhaConfigurada = c.Senha;
       },
       true, 1, expirada, ""},
      {"still ended", [] {}, true, 1, expirada, ""},
      {"a renewal that cannot be read, none held",
       [&] { dir.Write("empresa.pfx", bytesRenovado.substr(0, 100)); }, true, 1, nenhum, ""},
      {"still none", [] {}, true, 1, nenhum, ""},
  };
  for (const Passo& passo : passos) {
    SCOPED_TRACE(passo.nome);
    // The change comes before the counters are read, so anything it does itself is not charged to
    // AtualizarCertificado.
    passo.muda();
    const int antes = releituras;
    const std::size_t ditos = avisos.size();
    EXPECT_EQ(ssl.AtualizarCertificado(), passo.relida);
    // Checked before the certificate is used below, so it covers AtualizarCertificado alone.
    EXPECT_EQ(releituras - antes, passo.releituras);
    if (passo.depois == nenhum) {
      // With none readable the use must raise an error and not fall back on the certificate held
      // earlier.
      EXPECT_NE(MessageOf([&] { ssl.CarregarCertificadoSeNecessario(); }), "");
      EXPECT_FALSE(ssl.CertificadoLido());
    } else {
      ssl.CarregarCertificadoSeNecessario();
      EXPECT_EQ(dados(), passo.depois);
    }
    if (passo.aviso.empty()) {
      // Compared after the use as well, so a notice repeated by the load would be caught.
      EXPECT_EQ(avisos.size(), ditos);
    } else {
      // Stops the test if nothing was said, as back() on an empty list is undefined.
      ASSERT_EQ(avisos.size(), ditos + 1);
      EXPECT_TRUE(avisos.back().starts_with(passo.aviso)) << avisos.back();
    }
  }
}

// Signing and sending read a renewed certificate themselves, whoever calls them: the signature
// and the TLS client certificate are the renewal's at once, and a renewal caught half-way leaves
// the certificate held signing and sending.
TEST(SslFacadeTest, SigningAndSendingTakeARenewedCertificateThemselves) {
  const auto& c = TestCerts();
  // Real transports and the real signer: the certificate has to be seen in an actual signature and
  // an actual TLS handshake.
  TDFeSSLFactory fabrica;
  RegistrarTransportesHttp(fabrica);
  TDFeSSLXmlSignLibXml2::Registrar(fabrica);
  // The server demands a client certificate and records its subject for each request.
  test::TestServer servidor(test::HttpsServerOptions(test::ClientAuth::Required));
  test::TempDir dir;
  const std::string arquivo = dir.File("empresa.pfx");
  const auto substitui = [&](const std::string& pfx) {
    std::filesystem::copy_file(pfx, arquivo, std::filesystem::copy_options::overwrite_existing);
  };
  substitui(c.EmpresaPfx);
  TDFeSSL ssl(fabrica);
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
  ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  test::UseTestPfx(ssl, arquivo);
  // Lets the facade verify the test server, as server verification stays on by default.
  ssl.SetArquivoCAServidor(c.CaCert);
  ssl.SetTimeOut(test::kCeilingMs);
  const std::string documento =
      ReadFile(std::string(ORV_TEST_DATA_DIR) + "/xmlsign/nfe-1-item.xml");
  // The holder of the certificate each one used.
  const auto assina = [&] {
    // The signature embeds the signer's certificate as base64, which can be compared directly with
    // the encoded certificate file.
    const std::string assinado = ssl.Assinar(documento, "NFe", "infNFe");
    return ExtractTagContent(assinado, "X509Certificate", false, false, false);
  };
  const auto envia = [&] {
    // Enviar returns after the reply, so the last recorded request is this one. A missing
    // certificate becomes an empty text and fails the match instead of throwing.
    ssl.Enviar("<a/>", servidor.Url("/echo"), "urn:a");
    return servidor.Requests().back().clientCert.value_or("");
  };
  const std::string empresa = test::DerBase64(c.EmpresaCert);
  const std::string altName = test::DerBase64(c.AltNameCert);
  // Settles that both paths use the first certificate before the file starts to change.
  ASSERT_EQ(assina(), empresa);
  ASSERT_THAT(envia(), HasSubstr("CN=EMPRESA TESTE LTDA"));

  // AtualizarCertificado is never called in this test; whatever notices the new file has to be the
  // signing or the sending itself.
  struct Passo {
    const char* nome;
    std::function<void()> muda;
    bool assinando;        // else sending
    std::string esperado;  // the certificate signed with, or the subject sent with
  };
  const std::string pfx = ReadFile(c.AltNamePfx);
  // Each change is followed by just one of the two operations, so neither can profit from a reload
  // done by the other. The second step goes back to the company certificate, which is therefore
  // the one that must survive the half copy in the next two.
  const Passo passos[] = {
      {"renewed, then signed", [&] { substitui(c.AltNamePfx); }, true, altName},
      {"renewed, then sent", [&] { substitui(c.EmpresaPfx); }, false, "CN=EMPRESA TESTE LTDA"},
      {"caught half-way, then signed",
       [&] { dir.Write("empresa.pfx", pfx.substr(0, pfx.size() / 2)); }, true, empresa},
      {"still half-way, then sent", [] {}, false, "CN=EMPRESA TESTE LTDA"},
      {"the copy ended, then sent", [&] { substitui(c.AltNamePfx); }, false,
       "CN=COMERCIO SEM NUMERO NO NOME"},
  };
  for (const Passo& passo : passos) {
    SCOPED_TRACE(passo.nome);
    passo.muda();
    if (passo.assinando)
      EXPECT_EQ(assina(), passo.esperado);
    else
      EXPECT_THAT(envia(), HasSubstr(passo.esperado));
  }
}

// A certificate given as bytes, or whose source a setting replaced, has no file to read again.
TEST(SslFacadeTest, OnlyTheFileTheBytesCameFromIsReadAgain) {
  const auto& c = TestCerts();
  test::TempDir dir;
  const std::string arquivo = dir.File("empresa.pfx");
  std::filesystem::copy_file(c.EmpresaPfx, arquivo);
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  ssl.SetSenha(c.Senha);
  // Loading from the path first makes the facade remember this file, which the next assignment has
  // to undo.
  ssl.SetArquivoPFX(arquivo);
  ssl.CarregarCertificado();
  // Given as bytes now: the file is not theirs.
  ssl.SetDadosPFX(ReadFile(c.PessoaPfx));
  ssl.CarregarCertificado();
  // Renews the file that is no longer the source. If the facade still watched it, the next call
  // would swap the certificate given as bytes for this one.
  std::filesystem::copy_file(c.AltNamePfx, arquivo,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(ssl.AtualizarCertificado());
  EXPECT_EQ(ssl.ArquivoPFX(), "");
  EXPECT_EQ(ssl.DadosPFX(), ReadFile(c.PessoaPfx));
  EXPECT_EQ(ssl.CertCNPJ(), c.PessoaCpf);
}

// The file of the certificate held is read again only once its stamp moved: sends and signatures
// while it stays as it was neither read nor parse it; a copy of the same bytes (another file under
// the name) is read once and then trusted under its new stamp; a renewal is read and taken.
TEST(SslFacadeTest, AnUnchangedFileIsNotReadAgain) {
  const auto& c = TestCerts();
  test::TempDir dir;
  const std::string arquivo = dir.File("empresa.pfx");
  const auto substitui = [&](const std::string& pfx) {
    std::filesystem::copy_file(pfx, arquivo, std::filesystem::copy_options::overwrite_existing);
  };
  substitui(c.EmpresaPfx);
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  ssl.SetArquivoPFX(arquivo);
  ssl.SetSenha(c.Senha);
  // Loaded before the counting starts, so the steps see only later reads.
  ssl.CarregarCertificado();
  const std::string empresa = ssl.CertCNPJ();

  struct Passo {
    const char* nome;
    std::function<void()> muda;
    // Reads are counted through LeiturasArquivoPFX as a difference, so the first load does not
    // matter.
    int leituras;  // of the file by AtualizarCertificado and the use after it
    bool relida;
  };
  const Passo passos[] = {
      {"unchanged", [] {}, 0, false},
      {"still unchanged", [] {}, 0, false},
      {"copied again, the same bytes",
       [&] { std::filesystem::rename(dir.Write("copia.pfx", ReadFile(c.EmpresaPfx)), arquivo); }, 1,
       false},
      {"unchanged since the copy", [] {}, 0, false},
      {"renewed in place", [&] { substitui(c.AltNamePfx); }, 2, true},  // compared, then loaded
      {"unchanged since the renewal", [] {}, 0, false},
  };
  for (const Passo& passo : passos) {
    SCOPED_TRACE(passo.nome);
    passo.muda();
    const int antes = ssl.LeiturasArquivoPFX();
    // The use that follows is part of the count, as a renewal is compared here and may be loaded
    // only when needed.
    EXPECT_EQ(ssl.AtualizarCertificado(), passo.relida);
    ssl.CarregarCertificadoSeNecessario();
    EXPECT_EQ(ssl.LeiturasArquivoPFX() - antes, passo.leituras);
  }
  EXPECT_NE(ssl.CertCNPJ(), empresa);
}

TEST(SslFacadeTest, SerialNumberIsNormalisedAndRewritingTheRawFormUnloads) {
  const auto& c = TestCerts();
  test::TempDir dir;
  // The certificate lies in a folder acting as store and is found there by its serial number, not
  // by file name.
  CertStoreFolder(dir.Folder()).Add("empresa", ReadFile(c.EmpresaPfx));
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
  ssl.SetPastaStore(dir.Folder());
  ssl.SetSenha(c.Senha);
  // Lower case, with blanks inside and around. The stored form has no blanks and is in upper case.
  const std::string raw = " 0a 1b 2c 3d 4e 5f 60 ff ";
  ssl.SetNumeroSerie(raw);
  EXPECT_EQ(ssl.NumeroSerie(), "0A1B2C3D4E5F60FF");
  ssl.CarregarCertificado();
  ssl.SetNumeroSerie("0A1B2C3D4E5F60FF");  // the stored form: nothing happens
  EXPECT_TRUE(ssl.CertificadoLido());
  ssl.SetNumeroSerie(raw);  // compared as given: stored again, and unloaded
  EXPECT_EQ(ssl.NumeroSerie(), "0A1B2C3D4E5F60FF");
  EXPECT_FALSE(ssl.CertificadoLido());
}

// Senha must give back the exact text whatever key the clock produced when it was set.
TEST(SslFacadeTest, PasswordRoundTripsThroughItsScrambling) {
  // The key comes from the clock at each assignment: "hhnnsszzz" = "070809123" here, whose
  // digits also appear in some passwords below.
  FixedClock clock(EncodeDateTime(2024, 5, 6, 7, 8, 9, 123));
  TDFeSSL ssl(DefaultSSLFactory(), clock);
  // Includes a password equal to the first key, characters of several bytes, an empty text and a
  // single letter, where scrambling could lose or shorten something.
  for (const std::string password : {"1234", "070809123", "senha@123", "çãõ€", "", "a"}) {
    SCOPED_TRACE(password);
    ssl.SetSenha(password);
    EXPECT_EQ(ssl.Senha(), password);
    // One second later, as a day is 1.0, so the next password is stored under another key.
    clock.Set(clock.Now() + 1.0 / 86400);
  }
}

// ---- signing ----

TEST(SslFacadeTest, SigningKeepsTheUtf8Declaration) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Row {
    // The signer's answer is scripted, so expected differs from signedXml exactly where the facade
    // changes it.
    std::string name, input, signedXml, expected;
  };
  // Only an input that declares UTF-8 has its declaration restored, replacing a different one and
  // never doubling an equal one. An input with no declaration or another encoding gets the
  // signer's text as it is.
  const std::vector<Row> rows = {
      {"other declaration", decl + "<a/>", "<?xml version=\"1.0\"?><a><S/></a>",
       decl + "<a><S/></a>"},
      {"no declaration", decl + "<a/>", "<a><S/></a>", decl + "<a><S/></a>"},
      {"same declaration", decl + "<a/>", decl + "<a><S/></a>", decl + "<a><S/></a>"},
      {"input without declaration", "<a/>", "<?xml version=\"1.0\"?><a><S/></a>",
       "<?xml version=\"1.0\"?><a><S/></a>"},
      {"input in another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "<a><S/></a>", "<a><S/></a>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fakes fakes;
    fakes.sign->signedXml = row.signedXml;
    TDFeSSL ssl(fakes.factory);
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(ssl.Assinar(row.input, "a", "a"), row.expected);
  }
}

TEST(SslFacadeTest, HookBeforeSigningReplacesTheSignerWhenItChangesTheText) {
  Fakes fakes;
  fakes.sign->signedXml = "<do-assinador/>";
  TDFeSSL ssl(fakes.factory);
  ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  std::vector<std::string> seen;
  ssl.SetAntesDeAssinar([&seen](std::string& xml, const std::string& doc, const std::string& inf,
                                const std::string& node, const std::string& ns,
                                const std::string& id) {
    // Copied before the change, so the text recorded is the one the hook was given.
    seen = {xml, doc, inf, node, ns, id};
    if (xml == "<mudar/>") xml = "<do-gancho/>";
  });
  // The hook changed the text, so its result is returned as the signed document and the signer is
  // not called.
  EXPECT_EQ(ssl.Assinar("<mudar/>", "NFe", "infNFe", "Sig", "xmlns:a", "ID1"), "<do-gancho/>");
  EXPECT_EQ(fakes.sign->calls, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"<mudar/>", "NFe", "infNFe", "Sig", "xmlns:a", "ID1"}));
  // The same hook leaves this text alone, and the signer does the work.
  EXPECT_EQ(ssl.Assinar("<manter/>", "NFe", "infNFe"), "<do-assinador/>");
  EXPECT_EQ(fakes.sign->calls, 1);
}

// The same text signed again with the same certificate, library and digest gets the last
// signature back without signing; anything else, or a hook before signing, signs.
TEST(SslFacadeTest, SigningTheSameAgainGivesTheLastSignature) {
  // The fake certificate worker lets the certificate's identity be changed between two signatures.
  Fakes fakes(true);
  fakes.sign->signedXml = "<a><S/></a>";
  TDFeSSL ssl(fakes.factory);
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  ssl.SetDadosPFX("pfx");
  struct Row {
    const char* name;
    std::function<void()> change;
    std::string text, inf;
    // Running total of signer calls over the rows so far, not the calls of this row.
    int calls;
  };
  // A signature made before the certificate was read is not reused, so the second row signs again
  // although the text is the same. Only the latest signature is kept: going back to the first text
  // after two others signs anew, taking the total from 4 to 5. A hook, even one that changes
  // nothing, turns the reuse off.
  const Row rows[] = {
      {"certificate not read yet", [] {}, "<a/>", "a", 1},
      {"read now", [&] { ssl.CarregarCertificado(); }, "<a/>", "a", 2},
      {"same again", [] {}, "<a/>", "a", 2},
      {"other element", [] {}, "<a/>", "b", 3},
      {"other text", [] {}, "<b/>", "b", 4},
      {"the first again", [] {}, "<a/>", "a", 5},
      {"other digest", [&] { ssl.SetSSLDgst(TSSLDgst::dgstSHA256); }, "<a/>", "a", 6},
      {"other certificate",
       [&] {
         // Set before the load, which is when the fake copies the serial into the certificate
         // data.
         fakes.crypt->serial = "02";
         ssl.SetDadosPFX("outro");
         ssl.CarregarCertificado();
       },
       "<a/>", "a", 7},
      {"same again", [] {}, "<a/>", "a", 7},
      {"hook before signing", [&] { ssl.SetAntesDeAssinar([](auto&&...) {}); }, "<a/>", "a", 8},
      {"hook, same again", [] {}, "<a/>", "a", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    // The text is the same in every row, so the call count below carries the proof.
    EXPECT_EQ(ssl.Assinar(row.text, "a", row.inf), "<a><S/></a>");
    EXPECT_EQ(fakes.sign->calls, row.calls);
  }
}

// An empty path and a missing file are refused by the facade itself, each with its own message,
// before the signer is asked.
TEST(SslFacadeTest, ValidationChecksTheSchemaFileFirst) {
  Fakes fakes;
  TDFeSSL ssl(fakes.factory);
  ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  std::string msg = "velha";
  EXPECT_EQ(MessageOf([&] { ssl.Validar("<a/>", "", msg); }), "Arquivo de Schema não especificado");
  EXPECT_EQ(MessageOf([&] { ssl.Validar("<a/>", "/nao/existe.xsd", msg); }),
            "Arquivo \r\n/nao/existe.xsd\r\nNão encontrado");
  test::TempDir dir;
  // The content is no schema at all: the facade only checks that the file exists, and the fake
  // signer accepts anything.
  EXPECT_TRUE(ssl.Validar("<a/>", dir.Write("s.xsd", "x"), msg));
  // The old text is gone, replaced by the signer's message.
  EXPECT_EQ(msg, "validado: <a/>");
}

TEST(SslFacadeTest, DigestAlgorithmOfASignedXml) {
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  const std::string more = "http://www.w3.org/2001/04/xmldsig-more#";
  // Smallest XML that has a signature method. It has no namespace or digest elements, so the
  // answer can only come from this attribute.
  auto xml = [](const std::string& uri) {
    return "<Signature><SignedInfo><SignatureMethod Algorithm=\"" + uri +
           "\"/></SignedInfo></Signature>";
  };
  struct Row {
    std::string xml;
    TSSLDgst digest;
    std::string message;
  };
  // The algorithm's name is compared without regard to case, and only under the known address
  // prefixes: the same "rsa-sha1" under another address counts as not found, while an unknown name
  // under a known prefix is quoted in the error. Rows with a message never compare their digest.
  const std::vector<Row> rows = {
      {xml(dsig + "rsa-sha1"), TSSLDgst::dgstSHA1, ""},
      {xml(dsig + "RSA-SHA1"), TSSLDgst::dgstSHA1, ""},
      {xml(more + "rsa-sha256"), TSSLDgst::dgstSHA256, ""},
      {xml(more + "rsa-sha512"), TSSLDgst::dgstSHA512, ""},
      {xml(more + "rsa-md5"), TSSLDgst::dgstSHA1, "Digest Algorithm, \"rsa-md5\" não suportado"},
      {"<Signature/>", TSSLDgst::dgstSHA1,
       "Não foi possivel recuperar o \"Digest Algorithm\" do XML"},
      {xml("http://example.com/x#rsa-sha1"), TSSLDgst::dgstSHA1,
       "Não foi possivel recuperar o \"Digest Algorithm\" do XML"},
  };
  Fakes fakes;
  TDFeSSL ssl(fakes.factory);
  // Built directly, as the method called is not part of the facade.
  FakeSigner signer(ssl, fakes.sign);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xml);
    if (row.message.empty())
      EXPECT_EQ(signer.Algoritmo(row.xml), row.digest);
    else
      EXPECT_EQ(MessageOf([&] { signer.Algoritmo(row.xml); }), row.message);
  }
}

// ---- digests ----

TEST(SslFacadeTest, HashInputChecksAndOutputForms) {
  Fakes fakes(true);
  // The length is given because the last byte is zero and would otherwise end the text after two
  // bytes. Three bytes make six hex digits and exactly four base64 characters, without padding.
  fakes.crypt->raw = std::string("\x0A\xFF\x00", 3);
  TDFeSSL ssl(fakes.factory);
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  EXPECT_EQ(MessageOf([&] {
              // The cast picks the stream overload, since a bare nullptr could also fit others.
              ssl.CalcHash(static_cast<std::istream*>(nullptr), TSSLDgst::dgstSHA1,
                           TSSLHashOutput::outHexa);
            }),
            "Stream inválido");
  std::istringstream empty;
  EXPECT_EQ(MessageOf([&] { ssl.CalcHash(&empty, TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa); }),
            "Stream vazio");
  EXPECT_EQ(MessageOf([&] { ssl.CalcHash("", TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa); }),
            "Stream vazio");
  // Both arguments are checked: a missing hash and missing data have different messages.
  EXPECT_EQ(MessageOf([&] { ssl.ValidarHash("dados", TSSLDgst::dgstSHA1, ""); }), "Hash vazio");
  EXPECT_EQ(MessageOf([&] { ssl.ValidarHash("", TSSLDgst::dgstSHA1, "h"); }), "Stream vazio");

  EXPECT_EQ(ssl.CalcHash("dados", TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa), "0AFF00");
  EXPECT_EQ(ssl.CalcHash("dados", TSSLDgst::dgstSHA1, TSSLHashOutput::outBase64), "Cv8A");
  EXPECT_EQ(ssl.CalcHash("dados", TSSLDgst::dgstSHA1, TSSLHashOutput::outBinary), fakes.crypt->raw);
  // A list of lines is hashed as text with CR LF after every line, the last one included, so the
  // digest differs from that of the lines joined by separators.
  ssl.CalcHash(std::vector<std::string>{"linha 1", "linha 2"}, TSSLDgst::dgstSHA1,
               TSSLHashOutput::outHexa);
  EXPECT_EQ(fakes.crypt->data, "linha 1\r\nlinha 2\r\n");
  EXPECT_TRUE(ssl.ValidarHash(std::vector<std::string>{"x"}, TSSLDgst::dgstSHA1, fakes.crypt->raw));
}

// The expected codes come from the openssl command, so the test doesn't depend on the library code
// it is checking.
TEST(SslFacadeTest, HmacEqualsTheCommandLine) {
  test::TempDir dir;
  const std::string data = "mensagem para autenticar";
  const std::string file = dir.Write("m.txt", data);
  struct Row {
    TSSLDgst digest;
    std::string name, key;
  };
  // The key lengths cover both sides of the 64-byte block these digests share: short keys are
  // padded, one of exactly 64 is used as it is, and one of 100 is first reduced by hashing, as
  // HMAC prescribes.
  const std::vector<Row> rows = {
      {TSSLDgst::dgstSHA256, "sha256", "chave"},
      {TSSLDgst::dgstSHA1, "sha1", std::string(64, 'k')},
      {TSSLDgst::dgstSHA256, "sha256", std::string(100, 'L')},  // longer than the block
      {TSSLDgst::dgstMD5, "md5", "k"},
  };
  TDFeSSL ssl;
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " key of " + std::to_string(row.key.size()));
    const std::string out = dir.File("mac.bin");
    RunCommand("openssl dgst -" + row.name + " -hmac " + ShellQuote(row.key) + " -binary -out " +
               ShellQuote(out) + " " + ShellQuote(file));
    // The command writes raw bytes, as CalcHMAC returns them, so no encoding comes between the
    // two.
    EXPECT_EQ(ssl.CalcHMAC(data, row.key, row.digest), ReadFile(out));
  }
}

// Compares companies, not establishments: documents issued by a branch may be signed with the
// certificate of the head office.
TEST(SslFacadeTest, DocumentCnpjAgainstTheCertificate) {
  struct Row {
    std::string documento, certificado, message;
  };
  // The first eight digits name the company, so 11222333000262 passes against 11222333000181 and
  // 99888777000100 doesn't. Punctuation is ignored. The document's own check digits are tested
  // too, which is why 11222333000100 fails although its first eight digits match.
  const std::vector<Row> rows = {
      {"11.222.333/0001-81", "11222333000181", ""},
      {"11222333000262", "11222333000181", ""},  // same company, another branch
      {"99888777000100", "11222333000181",
       "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
      {"11222333000100", "11222333000181", "Erro CNPJ Documento: "},
      {"52998224725", "11222333000181", ""},  // a CPF document is not compared
      {"99888777000100", "", ""},             // nor a certificate without CNPJ
      {"99888777000100", "52998224725", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.documento + " / " + row.certificado);
    Fakes fakes(true);
    fakes.crypt->cnpj = row.certificado;
    TDFeSSL ssl(fakes.factory);
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetDadosPFX("pfx");
    if (row.message.empty()) {
      EXPECT_NO_THROW(ssl.ValidarCNPJCertificado(row.documento));
    } else {
      const std::string message = MessageOf([&] { ssl.ValidarCNPJCertificado(row.documento); });
      // Only the start is compared, because the text after the prefix comes from the validator.
      EXPECT_EQ(message.substr(0, row.message.size()), row.message);
      EXPECT_GE(message.size(), row.message.size());
    }
  }
  // An invalid document number names the validator's complaint after the prefix.
  Fakes fakes(true);
  fakes.crypt->cnpj = "11222333000181";
  TDFeSSL ssl(fakes.factory);
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  ssl.SetDadosPFX("pfx");
  // Strictly longer than the prefix, so the reason must really be there.
  EXPECT_GT(MessageOf([&] { ssl.ValidarCNPJCertificado("11222333000100"); }).size(),
            std::string("Erro CNPJ Documento: ").size());
}

// ---- certificate data ----

TEST(SslCertificateDataTest, NamesGiveHolderCnpjAndAuthority) {
  struct Row {
    std::string subject, razao, cnpj;
  };
  // The common name is cut at the colon, and what follows is kept only if it is a valid CNPJ or
  // CPF; both go into the CNPJ field. A number that fails its check digits leaves the field empty
  // but still gives the name. Without a CN part nothing is derived, even if another part ends in a
  // number.
  const std::vector<Row> rows = {
      {"C=BR, O=ICP-Brasil, CN=EMPRESA X LTDA:11222333000181", "EMPRESA X LTDA", "11222333000181"},
      {"CN=FULANO DE TAL:52998224725, OU=PF A1", "FULANO DE TAL", "52998224725"},
      {"CN=FULANO DE TAL, OU=PF A1", "FULANO DE TAL", ""},
      {"CN=EMPRESA:11222333000100", "EMPRESA", ""},      // invalid check digits
      {"CN=EMPRESA:11.222.333/0001-81", "EMPRESA", ""},  // punctuation eats the 14 characters
      {"CN=SO O NOME", "SO O NOME", ""},
      {"O=SEM NOME COMUM:11222333000181", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    TDadosCertificado d;
    d.SetSubjectName(row.subject);
    EXPECT_EQ(d.RazaoSocial(), row.razao);
    EXPECT_EQ(d.CNPJ(), row.cnpj);
  }
  struct IssuerRow {
    std::string issuer, certificadora;
  };
  // The authority is the issuer's common name without outer blanks, wherever CN stands in the
  // list. The second row is shortened to "AC SERASA"; the first keeps its version suffix.
  const std::vector<IssuerRow> issuers = {
      {"C=BR, O=ICP-Brasil, CN=AC SOLUTI Multipla v5", "AC SOLUTI Multipla v5"},
      {"C=BR, CN=AC SERASA RFB v5, OU=x", "AC SERASA"},
      {"CN= AC VALID , O=ICP-Brasil", "AC VALID"},
      {"O=ICP-Brasil", ""},
  };
  for (const IssuerRow& row : issuers) {
    SCOPED_TRACE(row.issuer);
    TDadosCertificado d;
    d.SetIssuerName(row.issuer);
    EXPECT_EQ(d.Certificadora(), row.certificadora);
  }
  // Only a different value re-derives the other fields.
  TDadosCertificado d;
  d.SetSubjectName(rows[0].subject);
  // A mark that a new derivation would overwrite. It survives the same subject being set again.
  d.SetCNPJ("outro");
  d.SetSubjectName(rows[0].subject);
  EXPECT_EQ(d.CNPJ(), "outro");
  d.Clear();
  EXPECT_EQ(d.SubjectName() + d.CNPJ() + d.RazaoSocial(), "");
  EXPECT_EQ(d.Tipo(), TSSLTipoCertificado::tpcDesconhecido);
  EXPECT_EQ(d.DataVenc(), 0);
}

TEST(SslCertificateDataTest, Base64AndHex) {
  struct Row {
    std::string bytes, base64, hex;
  };
  // Lengths of one, two and three bytes give two, one and no padding signs. The last row has a
  // zero byte and a '+' in its base64, which text handling could damage.
  const std::vector<Row> rows = {
      {"", "", ""},
      {"f", "Zg==", "66"},
      {"fo", "Zm8=", "666F"},
      {"foo", "Zm9v", "666F6F"},
      {std::string("\x0A\xFF\x00\xFB", 4), "Cv8A+w==", "0AFF00FB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hex);
    EXPECT_EQ(EncodeBase64(row.bytes), row.base64);
    EXPECT_EQ(DecodeBase64(row.base64), row.bytes);
    EXPECT_EQ(BytesToHexUpper(row.bytes), row.hex);
  }
  // Line breaks inside the text are skipped, as base64 is often wrapped.
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(MessageOf([] { DecodeBase64("Zm9v*"); }), "Base64 inválido");
  // Padding may only end the text, so a second group after it is refused and not decoded as a
  // joined value.
  EXPECT_EQ(MessageOf([] { DecodeBase64("Zg==Zg=="); }), "Base64 inválido");
}

// ---- sending ----

class SslSendTest : public ::testing::Test {
 protected:
  // Turning the client certificate off lets the tests send without any certificate source.
  SslSendTest() : ssl_(fakes_.factory) {
    ssl_.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    ssl_.SetUseCertificateHTTP(false);
    fakes_.http->bodies[kUrl] = "<resposta/>";
  }
  // Never contacted: it is only the key under which the fake finds its reply.
  static constexpr const char* kUrl = "https://127.0.0.1/ws/NFeAutorizacao4.asmx";
  // Declared before the facade, which is built from this factory; members are destroyed in reverse
  // order, so the factory also outlives it.
  Fakes fakes_;
  TDFeSSL ssl_;
};

TEST_F(SslSendTest, PostsTheEnvelopeWithItsHeaders) {
  // An empty MIME type selects the SOAP default checked below, and the last argument becomes the
  // Authorization header.
  EXPECT_EQ(ssl_.Enviar("<env/>", kUrl, "urn:acao", "", "Bearer x"), "<resposta/>");
  EXPECT_EQ(fakes_.http->method, "POST");
  EXPECT_EQ(fakes_.http->url, kUrl);
  EXPECT_EQ(fakes_.http->soapAction, "urn:acao");
  EXPECT_EQ(fakes_.http->mimeType, "application/soap+xml; charset=utf-8");
  EXPECT_EQ(fakes_.http->body, "<env/>");
  EXPECT_EQ(fakes_.http->headers, "Authorization: Bearer x\r\n");
  EXPECT_EQ(ssl_.HTTPResultCode(), 200);
  // Without content the request is a GET; a given MIME type is kept.
  ssl_.Enviar("", kUrl, "", "text/xml");
  EXPECT_EQ(fakes_.http->method, "GET");
  EXPECT_EQ(fakes_.http->mimeType, "text/xml");
  EXPECT_EQ(fakes_.http->headers, "");
  // The plain requests start from a cleared request and return the body unchecked.
  fakes_.http->status = 500;
  // The body holds a zero byte and must arrive in full length. The status of 500 would make a
  // checked Enviar fail, but here the reply is simply returned.
  EXPECT_EQ(ssl_.HTTPPost(std::string("\x01\x00bytes", 7), kUrl), "<resposta/>");
  EXPECT_EQ(fakes_.http->method, "POST");
  EXPECT_EQ(fakes_.http->body, std::string("\x01\x00bytes", 7));
  EXPECT_EQ(fakes_.http->soapAction, "");
  EXPECT_EQ(ssl_.HTTPGet(kUrl), "<resposta/>");
  EXPECT_EQ(fakes_.http->method, "GET");
  // Neither the body nor the action of an earlier request may leak into this one.
  EXPECT_EQ(fakes_.http->body, "");
}

TEST_F(SslSendTest, ResultCodesAndTheErrorMessage) {
  struct Row {
    int status;
    // Passed as the last argument of Enviar. When false, a bad status is left for the caller to
    // judge.
    bool validate;
    bool fails;
  };
  // Of the checked codes only 200, 201 and 202 are accepted; 199 and 203 mark the two borders.
  const Row rows[] = {{199, true, true},   {200, true, false}, {201, true, false},
                      {202, true, false},  {203, true, true},  {500, true, true},
                      {199, false, false}, {500, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + (row.validate ? " checked" : " unchecked"));
    fakes_.http->status = row.status;
    fakes_.http->internalError = 7;
    if (!row.fails) {
      EXPECT_EQ(ssl_.Enviar("<e/>", kUrl, "a", "", "", row.validate), "<resposta/>");
      continue;
    }
    // The parts follow a fixed order: internal code, HTTP status, address, the transport's
    // description and the reply body.
    EXPECT_EQ(MessageOf([&] { ssl_.Enviar("<e/>", kUrl, "a", "", "", row.validate); }),
              "Erro Interno: 7\r\nErro HTTP: " + std::to_string(row.status) + "\r\nURL: " + kUrl +
                  "\r\ndescrição do erro\r\n<resposta/>");
    // Both codes remain readable after the exception, so a caller can decide without taking the
    // message apart.
    EXPECT_EQ(ssl_.HTTPResultCode(), row.status);
    EXPECT_EQ(ssl_.InternalErrorCode(), 7);
  }
  // A transport failure: the body read so far is empty, the failure's own text is not shown.
  fakes_.http->fail = true;
  // The status is still 500 from the last row. The body part is empty because the fake throws
  // before copying it.
  EXPECT_EQ(MessageOf([&] { ssl_.Enviar("<e/>", kUrl, "a"); }),
            "Erro Interno: 7\r\nErro HTTP: 500\r\nURL: " + std::string(kUrl) +
                "\r\ndescrição do erro\r\n");
}

TEST_F(SslSendTest, LoadsTheCertificateFirstWhenPresentingIt) {
  // Takes the place of the fixture's fakes, which have no fake certificate worker and so couldn't
  // count loads.
  Fakes fakes(true);
  TDFeSSL ssl(fakes.factory);
  ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
  fakes.http->bodies[kUrl] = "ok";
  ssl.SetUseCertificateHTTP(false);
  ssl.Enviar("<e/>", kUrl, "a");
  // With the client certificate turned off a send does not touch the certificate at all.
  EXPECT_EQ(fakes.crypt->loads, 0);
  ssl.SetUseCertificateHTTP(true);
  // Turned on without a source, the send fails at the loading and not in the transport.
  EXPECT_EQ(MessageOf([&] { ssl.Enviar("<e/>", kUrl, "a"); }),
            "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  ssl.SetDadosPFX("pfx");
  ssl.Enviar("<e/>", kUrl, "a");
  ssl.Enviar("<e/>", kUrl, "a");
  // Two sends, one load: the second uses the certificate already held.
  EXPECT_EQ(fakes.crypt->loads, 1);
  EXPECT_TRUE(fakes.http->certificateHttp);
}

// In this mode the request runs on a thread of its own, with stricter input checks and other
// messages than a direct send.
TEST_F(SslSendTest, WorkerModeChecksItsInputAndReportsItsOwnWay) {
  ssl_.SetTimeOutPorThread(true);
  // Empty content, which a direct send turns into a GET, is refused here, as is an empty address;
  // the zero count shows that neither reached a transport.
  EXPECT_EQ(MessageOf([&] { ssl_.Enviar("", kUrl, "a"); }), "TDFeSendThread, parâmetros inválidos");
  EXPECT_EQ(MessageOf([&] { ssl_.Enviar("<e/>", "", "a"); }),
            "TDFeSendThread, parâmetros inválidos");
  EXPECT_EQ(fakes_.http->executions, 0);

  // Success: the authorization header is not sent and the facade's own codes stay untouched.
  EXPECT_EQ(ssl_.Enviar("<e/>", kUrl, "a", "", "Bearer x", false), "<resposta/>");
  EXPECT_EQ(fakes_.http->headers, "");
  EXPECT_EQ(ssl_.HTTPResultCode(), 0);

  struct Row {
    std::string name;
    std::function<void(HttpScript&)> setup;
    std::string message;
  };
  const std::string url(kUrl);
  // An empty reply is reported like a time-out, even with status 200. The 404 row fails although
  // the call below asks for no status check.
  const std::vector<Row> rows = {
      {"time-out", [](HttpScript& s) { s.fail = true, s.internalError = kErroInternoTimeOut; },
       "Timeout - Não foi possível obter a resposta do servidor"},
      {"empty reply", [&](HttpScript& s) { s.bodies[url] = ""; },
       "Timeout - Não foi possível obter a resposta do servidor"},
      {"status always checked", [](HttpScript& s) { s.status = 404; },
       "Erro na thread de envio: Erro Interno: 0\r\nErro HTTP: 404\r\nURL: " + url +
           "\r\ndescrição do erro\r\n<resposta/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fakes fakes;
    fakes.http->bodies[url] = "<resposta/>";
    // Runs after the default body is set, so a row can replace it.
    row.setup(*fakes.http);
    TDFeSSL ssl(fakes.factory);
    ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    ssl.SetUseCertificateHTTP(false);
    ssl.SetTimeOutPorThread(true);
    EXPECT_EQ(MessageOf([&] { ssl.Enviar("<e/>", url, "a", "", "", false); }), row.message);
    // The codes of the worker's request appear in the message only and are not copied to the
    // facade.
    EXPECT_EQ(ssl.HTTPResultCode(), 0);
  }
}

// Three threads share one facade, whose single transport object could not hold two requests at the
// same time.
TEST_F(SslSendTest, SendsFromSeveralThreadsAreSerialised) {
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t)
    senders.emplace_back([this] {
      for (int i = 0; i < 20; ++i) ssl_.Enviar("<e/>", kUrl, "a");
    });
  // The counters may be read only after the joins, when no sender can change them any more.
  for (std::thread& sender : senders) sender.join();
  // Three threads of 20 sends: none is lost or run twice.
  EXPECT_EQ(fakes_.http->executions, 60);
  EXPECT_EQ(fakes_.http->maxInside.load(), 1);
}

TEST(SslSendLifetimeTest, DestroyingTheFacadeAbortsAndWaitsForARunningSend) {
  // Both modes are needed, as the request runs on the caller's thread in one and on another thread
  // in the other.
  for (const bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "worker mode" : "direct mode");
    Fakes fakes;
    fakes.http->blockUntilAborted = true;
    auto ssl = std::make_unique<TDFeSSL>(fakes.factory);
    ssl->SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    ssl->SetUseCertificateHTTP(false);
    ssl->SetTimeOutPorThread(worker);
    // The thread uses this plain pointer because reset() below changes the owning one at the same
    // time. It stays valid during the send only because the destructor waits for that send.
    TDFeSSL* raw = ssl.get();
    std::string error;
    std::thread sender([raw, &error] {
      // An exception leaving a thread function would end the whole program, so the expected one is
      // caught here.
      try {
        raw->Enviar("<e/>", "https://127.0.0.1/ws", "a");
      } catch (const EOrvDFeException& e) {
        error = e.what();
      }
    });
    // Without this wait the facade could be destroyed before the send has begun, and the thread
    // would call a dead object.
    fakes.http->WaitStarted();
    ssl.reset();  // returns only after the send has ended
    {
      std::lock_guard guard(fakes.http->lock);
      EXPECT_TRUE(fakes.http->aborted);
    }
    // Also makes it valid to read the error text, which the thread writes without a lock.
    sender.join();
    const std::string expected = "Erro Interno: 12345\r\nErro HTTP: 0\r\nURL: https://127.0.0.1/ws";
    // Searched for and not compared whole, since worker mode puts its own prefix in front.
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

TEST_F(SslSendTest, AbortFromAnotherThreadEndsTheSend) {
  fakes_.http->blockUntilAborted = true;
  std::string error;
  std::thread sender(
      [this, &error] { error = MessageOf([this] { ssl_.Enviar("<e/>", kUrl, "a"); }); });
  // An abort before the request runs would have nothing to stop, and the send would then block
  // with nobody left to abort it.
  fakes_.http->WaitStarted();
  ssl_.AbortarEnvio();
  sender.join();
  // Tests for the start of the text: rfind limited to position 0 matches there or not at all.
  EXPECT_EQ(error.rfind("Erro Interno: 12345", 0), 0u) << error;
  ssl_.AbortarEnvio();  // nothing running: no effect
}

// ---- certificate download with a local cache ----

class SslDownloadTest : public ::testing::Test {
 protected:
  static constexpr const char* kUrl = "https://127.0.0.1/certificado.pfx";

  // Prepares two PFX files of the same company whose bytes differ, so the content of the cache
  // shows whether a download took place. The certificate's real end date is read once and the
  // clocks are set relative to it, which keeps the tests independent of the day they run.
  void SetUp() override {
    const auto& c = TestCerts();
    empresa_ = ReadFile(c.EmpresaPfx);
    legacy_ = ReadFile(c.EmpresaLegacyPfx);
    TDFeSSL probe;
    probe.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    probe.SetDadosPFX(empresa_);
    probe.SetSenha(c.Senha);
    venc_ = probe.CertDataVenc();
    cache_ = dir_.File("cache.pfx");
  }

  // Sets the file's modification time to noon of a local date.
  static void Touch(const std::string& path, TDateTime day) {
    // struct tm counts years from 1900 and months from 0, so 1 March 2021 becomes 121 and 2. The
    // value -1 lets mktime work out daylight saving time, and noon keeps the date from slipping by
    // an hour's shift.
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    struct tm parts {};
    parts.tm_year = y - 1900;
    parts.tm_mon = m - 1;
    parts.tm_mday = d;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    struct utimbuf times {};
    times.actime = times.modtime = mktime(&parts);
    // A failed assertion leaves only this helper and marks the test as failed; the caller goes on.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }

  // A facade reading the company PFX from kUrl with the cache, at a clock daysLeft days before
  // the certificate's end.
  struct Case {
    // Kept on the heap, as the factory's creators hold the address of this member. The facade
    // comes last, so it is destroyed before the clock and fakes it uses.
    Fakes fakes;
    FixedClock clock{0};
    std::unique_ptr<TDFeSSL> ssl;
  };
  std::unique_ptr<Case> Make(int daysLeft, const std::string& served) {
    auto c = std::make_unique<Case>();
    // Six in the morning, the given number of days before the end date: a day is 1.0, so 0.25 is
    // six hours. Counting from the date alone makes the days exact whatever hour the certificate
    // ends.
    c->clock.Set(DateOf(venc_) - daysLeft + 0.25);
    c->fakes.http->bodies[kUrl] = served;
    c->ssl = std::make_unique<TDFeSSL>(c->fakes.factory, c->clock);
    c->ssl->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    c->ssl->SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    // Address and file set together make the file the cache of the download.
    c->ssl->SetURLPFX(kUrl);
    c->ssl->SetArquivoPFX(cache_);
    c->ssl->SetSenha(TestCerts().Senha);
    return c;
  }
  // Lists the whole folder, so that a temporary file left behind by the download would be noticed.
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  test::TempDir dir_;
  std::string empresa_, legacy_, cache_;
  TDateTime venc_ = 0;
};

TEST_F(SslDownloadTest, DownloadsIntoAMissingOrUnreadableCacheWithoutTheClientCertificate) {
  struct Row {
    std::string name;
    std::optional<std::string> cached;  // nothing: no cache file
  };
  // A file that cannot be opened as a certificate is treated like a missing one and is
  // overwritten.
  const Row rows[] = {{"missing cache", std::nullopt}, {"damaged cache", "not a pfx"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes what the previous row downloaded.
    std::filesystem::remove(cache_);
    if (row.cached) test::WriteFile(cache_, *row.cached);
    // With 100 days left no refresh is due, so only the state of the cache can cause the download.
    auto c = Make(100, legacy_);
    c->ssl->CarregarCertificado();
    EXPECT_EQ(c->fakes.http->executions, 1);
    EXPECT_EQ(c->fakes.http->method, "GET");
    // Recorded while the request ran. Presenting the certificate would require the very one being
    // fetched.
    EXPECT_FALSE(c->fakes.http->certificateHttp);
    EXPECT_TRUE(c->ssl->UseCertificateHTTP());  // restored
    EXPECT_EQ(ReadFile(cache_), legacy_);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"cache.pfx"});
    EXPECT_EQ(c->ssl->CertCNPJ(), TestCerts().EmpresaCnpj);
  }
}

TEST_F(SslDownloadTest, ACacheThatCannotBeWrittenRaisesTheFiscalException) {
  // The cache's folder is a plain file, so even root cannot write the cache.
  test::WriteFile(dir_.File("pasta"), "x");
  // Set before Make, which passes this path to the facade.
  cache_ = dir_.File("pasta/cache.pfx");
  auto c = Make(100, legacy_);
  // Catches the type itself: a file system exception escaping instead would fail the test.
  try {
    c->ssl->CarregarCertificado();
    ADD_FAILURE() << "no exception";
  } catch (const EOrvDFeException& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Erro ao gravar o arquivo PFX " + cache_ + ": "))
        << e.what();
  }
}

TEST_F(SslDownloadTest, CacheIsRefreshedWhenFifteenDaysOrFewerRemain) {
  struct Row {
    int daysLeft;
    int writtenDaysAgo;
    bool downloads;
  };
  // A refresh needs both 15 days or fewer left and a cache not written on the same day. So 16 days
  // never downloads, 15 does with a file five days old, and a file written today is left alone
  // even on the last day, which limits the downloads to one a day.
  const Row rows[] = {{16, 5, false}, {15, 5, true}, {15, 0, false}, {1, 1, true}, {0, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.daysLeft) + " days left, written " +
                 std::to_string(row.writtenDaysAgo) + " days ago");
    test::WriteFile(cache_, empresa_);
    auto c = Make(row.daysLeft, legacy_);
    // Done after the write, which would set the stamp to the real present, and after Make, whose
    // clock gives the day to count from.
    Touch(cache_, DateOf(c->clock.Now()) - row.writtenDaysAgo);
    c->ssl->CarregarCertificado();
    EXPECT_EQ(c->fakes.http->executions, row.downloads ? 1 : 0);
    EXPECT_EQ(ReadFile(cache_), row.downloads ? legacy_ : empresa_);
    EXPECT_TRUE(c->ssl->CertificadoLido());
    // Both files carry the same serial number, so this holds whichever one was loaded.
    EXPECT_EQ(c->ssl->CertNumeroSerie(), "0A1B2C3D4E5F60FF");
  }
}

TEST_F(SslDownloadTest, FailedDownloadsLeaveTheCacheUntouched) {
  const std::string url(kUrl);
  struct Row {
    std::string name;
    std::function<void(HttpScript&)> setup;
    std::string message;
  };
  // The replies are checked in stages: status, readable certificate, and the same CNPJ as the
  // cached one. The last row serves a valid certificate of another holder, which must not replace
  // the company's.
  const std::vector<Row> rows = {
      {"status 404", [](HttpScript& s) { s.status = 404; },
       "Http erro 404, baixando Certificado de " + url},
      {"empty body", [&](HttpScript& s) { s.bodies[url] = ""; },
       "Certificado obtido de " + url + " é inválido"},
      {"not a certificate", [&](HttpScript& s) { s.bodies[url] = "<html>erro</html>"; },
       "Certificado obtido de " + url + " é inválido"},
      {"another company", [&](HttpScript& s) { s.bodies[url] = ReadFile(TestCerts().AltNamePfx); },
       "CNPJ do Certificado obtido de " + url + " é diferente do CNPJ atual"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::WriteFile(cache_, empresa_);
    // Ten days left and a file three days old make the refresh due in every row.
    auto c = Make(10, legacy_);
    Touch(cache_, DateOf(c->clock.Now()) - 3);
    // After Make, because Make fills in the good reply that the row spoils.
    row.setup(*c->fakes.http);
    EXPECT_EQ(MessageOf([&] { c->ssl->CarregarCertificado(); }), row.message);
    EXPECT_EQ(ReadFile(cache_), empresa_);
    // The rejected download must leave no partial or temporary file beside the cache.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"cache.pfx"});
    // The failed refresh stops the load as a whole; the old certificate is not used silently in
    // its place.
    EXPECT_FALSE(c->ssl->CertificadoLido());
    // The address and the cache stay configured: once the server answers, the next load gets
    // the new certificate instead of the old bytes.
    EXPECT_EQ(c->ssl->URLPFX(), url);
    EXPECT_EQ(c->ssl->ArquivoPFX(), cache_);
    EXPECT_EQ(c->ssl->DadosPFX(), "");
    // Mends the server's answer for the same facade, with no setting made again.
    c->fakes.http->status = 200;
    c->fakes.http->bodies[url] = legacy_;
    const int before = c->fakes.http->executions;
    c->ssl->CarregarCertificado();
    // Exactly one more request: the second load goes back to the address instead of using bytes
    // left from the failed one.
    EXPECT_EQ(c->fakes.http->executions, before + 1);
    EXPECT_EQ(ReadFile(cache_), legacy_);
  }
}

}  // namespace
}  // namespace orv
