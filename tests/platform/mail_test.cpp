// E-mail building and SMTP delivery against a real SMTP server started by each test on
// 127.0.0.1; the server reads what arrives with Python's own e-mail parser.

#include "platform/mail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/parada.h"
#include "platform/trust_stores.h"
#include "tests/support/mute_server.h"
#include "tests/support/smtp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv::mail {
namespace {

using test::ReceivedMail;
using test::SmtpServerOptions;
using test::SmtpTestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

using Mode = SmtpServerOptions::Mode;

// Every byte value, so that any text-mode mangling shows.
std::string AllBytes() {
  // The cast wraps 128 to 255 into negative values where char is signed, yet the stored byte stays
  // the same.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The tail holds a dot alone on its line, which ends the data in SMTP, so a body sent without
  // protecting it would be cut before "end".
  return bytes + "\r\n.\r\nend";
}

// A complete message with one recipient and both bodies. Each call returns a fresh one, so a test
// can spoil a single field of its copy.
Message SimpleMessage() {
  Message message;
  message.fromAddress = "loja@empresa.com.br";
  message.to = {"cliente@example.com"};
  message.subject = "Nota fiscal";
  message.html = "<p>Ola</p>";
  message.text = "Ola";
  return message;
}

// The port is read from the running server, so the server must be built before its settings. Tests
// that need a host name, a login or an authority set those on the returned value.
SmtpSettings SettingsFor(const SmtpTestServer& server, Security security = Security::kNone) {
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  settings.port = server.Port();
  settings.security = security;
  settings.connectTimeoutMs = 10000;
  settings.timeoutMs = 30000;
  return settings;
}

// Turns the outcome into text: an empty string means the message was sent. Only MailError is
// caught, so an exception of another type leaves the helper and fails the test.
std::string SendError(const SmtpSettings& settings, const Message& message) {
  try {
    Send(settings, message);
  } catch (const MailError& e) {
    return e.what();
  }
  return {};
}

TEST(MailTest, MessageArrivesWithEveryRecipientDecodedTextsAndExactAttachments) {
  SmtpTestServer server;
  test::TempDir dir;
  const std::string xml = "<?xml version=\"1.0\"?><nfeProc>ação &amp; café</nfeProc>\n";
  const std::string xmlFile =
      dir.Write("35240511222333000181550010000012341000012345-nfe.xml", xml);

  Message message;
  message.fromAddress = "loja@empresa.com.br";
  message.fromName = "Padaria São João & Filhos";
  // One entry holding two addresses, so the five envelope recipients checked below come from only
  // four entries.
  message.to = {"ana@example.com;bruno@example.com"};
  message.cc = {" carla@example.com , <davi@example.com>"};
  message.bcc = {"oculto@example.com"};
  message.replyTo = {"atendimento@empresa.com.br"};
  // Longer than one encoded word, with two-byte and three-byte characters across the cuts.
  message.subject =
      "Nota Fiscal Eletrônica nº 1234 – emissão de março, ação é ótima, "
      "coração, pão, maçã, €uro — fim";
  message.html = "<p>Olá, segue a <b>nota</b>.</p>";
  message.text = "Olá, segue a nota.";
  // The three attachments cover raw bytes, a file read from disk and a name with accents and a
  // space; the checks below rely on this order.
  message.attachments.push_back({"danfe.pdf", AllBytes()});
  message.attachments.push_back(AttachmentFromFile(xmlFile));
  message.attachments.push_back({"relatório ção.pdf", "%PDF-1.4"});

  Send(SettingsFor(server), message);

  const std::vector<ReceivedMail> mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  const ReceivedMail& mail = mails[0];
  EXPECT_TRUE(mail.accepted);
  EXPECT_FALSE(mail.tls);
  EXPECT_EQ(mail.mailFrom, "loja@empresa.com.br");
  // The envelope carries everyone: two from To, two from Cc and the blind one. Their order is not
  // part of the check.
  EXPECT_THAT(mail.rcptTos,
              UnorderedElementsAre("ana@example.com", "bruno@example.com", "carla@example.com",
                                   "davi@example.com", "oculto@example.com"));
  EXPECT_EQ(mail.subject, message.subject);
  EXPECT_EQ(mail.from, "Padaria São João & Filhos <loja@empresa.com.br>");
  // The header shows the entry rewritten with a comma, since the semicolon was only a separator of
  // the input.
  EXPECT_EQ(mail.to, "ana@example.com, bruno@example.com");
  EXPECT_EQ(mail.cc, "carla@example.com, davi@example.com");
  EXPECT_EQ(mail.replyTo, "atendimento@empresa.com.br");
  // The blind recipient may appear in the envelope only; the next check looks for the name in the
  // whole raw message, not just in a Bcc header.
  EXPECT_FALSE(mail.bcc.has_value());
  EXPECT_THAT(mail.raw, Not(HasSubstr("oculto")));
  // Containers come before their contents: the mixed part holds the alternative pair, plain text
  // ahead of HTML, and then the attachments in the order they were added. Their types agree with
  // the file extensions, as no type was given.
  EXPECT_THAT(mail.structure,
              ElementsAre("multipart/mixed", "multipart/alternative", "text/plain", "text/html",
                          "application/pdf", "application/xml", "application/pdf"));
  EXPECT_EQ(mail.text, message.text);
  EXPECT_EQ(mail.html, message.html);
  ASSERT_EQ(mail.attachments.size(), 3u);
  EXPECT_EQ(mail.attachments[0].filename, "danfe.pdf");
  EXPECT_EQ(mail.attachments[0].data, AllBytes());
  // Only the file's own name travels, without the temporary folder it was read from.
  EXPECT_EQ(mail.attachments[1].filename, "35240511222333000181550010000012341000012345-nfe.xml");
  EXPECT_EQ(mail.attachments[1].data, xml);
  EXPECT_EQ(mail.attachments[2].filename, "relatório ção.pdf");

  // Every header line within the length the standard allows, every encoded word within 75.
  const std::string headers = mail.raw.substr(0, mail.raw.find("\r\n\r\n"));
  // Walks the header block line by line, measuring each without its CRLF. The last line has no
  // CRLF left after the cut, so its end is the end of the text, and adding 2 moves past it and
  // stops the loop.
  for (std::size_t pos = 0; pos < headers.size();) {
    std::size_t end = headers.find("\r\n", pos);
    if (end == std::string::npos) end = headers.size();
    EXPECT_LE(end - pos, 78u) << headers.substr(pos, end - pos);
    pos = end + 2;
  }
}

TEST(MailTest, StartTlsWithLoginAgainstTheTestAuthority) {
  SmtpServerOptions options;
  options.mode = Mode::kStartTls;
  options.user = "loja@empresa.com.br";
  options.password = "s3nh@ secreta";
  SmtpTestServer server(options);

  SmtpSettings settings = SettingsFor(server, Security::kStartTls);
  // The connection is made by name here, while the table of certificates in the next test connects
  // by number.
  settings.host = "localhost";
  settings.username = options.user;
  settings.password = options.password;
  // The test authority is not one the system knows, so without this file the certificate would be
  // refused.
  settings.caFile = test::TestCerts().CaCert;
  Send(settings, SimpleMessage());

  const std::vector<ReceivedMail> mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0].tls);
  // The server reports the user who logged in, which shows that the credentials were really used
  // and not just configured.
  EXPECT_EQ(mails[0].login, options.user);
}

TEST(MailTest, ServerCertificateIsVerifiedAndOnlySelfSignedOnesCanBeAccepted) {
  const test::TestCertificates& certs = test::TestCerts();
  struct Case {
    const char* name;
    std::string cert, key, caFile;
    bool acceptSelfSigned;
    bool delivered;
  };
  // The two flags are independent of each other: accepting self-signed certificates does not let
  // in one issued by an unknown authority, and trusting the authority does not excuse a wrong host
  // name.
  const Case cases[] = {
      {"issued by the test authority, trusted", certs.ServerCert, certs.ServerKey, certs.CaCert,
       false, true},
      {"issued by an authority unknown to the system", certs.ServerCert, certs.ServerKey, "", false,
       false},
      {"unknown authority is not self-signed", certs.ServerCert, certs.ServerKey, "", true, false},
      {"self-signed, not accepted by default", certs.UntrustedCert, certs.UntrustedKey, "", false,
       false},
      {"self-signed, accepted when asked", certs.UntrustedCert, certs.UntrustedKey, "", true, true},
      {"trusted but for another host", certs.WrongNameCert, certs.WrongNameKey, certs.CaCert, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpServerOptions options;
    options.mode = Mode::kSmtps;
    options.certFile = c.cert;
    options.keyFile = c.key;
    // A new server for each row, so the count of mails below belongs to that row alone.
    SmtpTestServer server(options);
    SmtpSettings settings = SettingsFor(server, Security::kImplicitTls);
    settings.caFile = c.caFile;
    settings.acceptSelfSigned = c.acceptSelfSigned;
    const std::string error = SendError(settings, SimpleMessage());
    const std::vector<ReceivedMail> mails = server.Mails();
    if (c.delivered) {
      EXPECT_EQ(error, "");
      ASSERT_EQ(mails.size(), 1u);
      EXPECT_TRUE(mails[0].tls);
    } else {
      // The scheme in the message follows the security mode: smtps for implicit TLS, smtp in the
      // tests without it.
      EXPECT_THAT(error, HasSubstr("Falha ao enviar e-mail por smtps://127.0.0.1:"));
      EXPECT_TRUE(mails.empty());
    }
  }
}

// The authorities are read once for the e-mails sent while their files stay the same (the
// process's stores, shared with the HTTPS client), and again once the CA file is written anew.
TEST(MailTest, TheAuthoritiesAreReadOnceWhileTheirFilesStay) {
  const test::TestCertificates& certs = test::TestCerts();
  test::TempDir dir;
  SmtpServerOptions options;
  options.mode = Mode::kSmtps;
  SmtpTestServer server(options);
  SmtpSettings settings = SettingsFor(server, Security::kImplicitTls);
  settings.host = "localhost";
  settings.caFile = dir.Write("ca.pem", test::ReadFile(certs.CaCert));  // a set no one used yet
  struct Step {
    const char* name;
    std::function<void()> change;
    std::size_t made;  // stores made for the e-mail
  };
  // The order matters: the second step makes no store only because the first has just made it, and
  // the third replaces the file both of them used.
  const Step steps[] = {
      {"first e-mail", [] {}, 1},
      {"second e-mail", [] {}, 0},
      {"the CA file written anew",
       [&] {
         // The new file is written under another name and renamed over the old one, so the CA path
         // never holds half a file. The extra newline changes the contents but not the
         // certificates, so the e-mail still goes through.
         std::filesystem::rename(dir.Write("novo.pem", test::ReadFile(certs.CaCert) + "\n"),
                                 settings.caFile);
       },
       1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // The count belongs to the whole process and other tests add to it, so only the difference
    // around this one send is compared.
    const std::size_t before = TrustStores().Made();
    // Called directly, without SendError, so that a failed delivery ends the test instead of
    // passing as a send that made no store.
    Send(settings, SimpleMessage());
    EXPECT_EQ(TrustStores().Made() - before, step.made);
  }
  EXPECT_EQ(server.Mails().size(), 3u);
}

TEST(MailTest, RequiredStartTlsRefusesAServerWithoutIt) {
  SmtpTestServer server;  // plain only
  // Asking for STARTTLS makes it a condition: the send fails rather than going on in clear text,
  // and the server must end up with no mail.
  SmtpSettings settings = SettingsFor(server, Security::kStartTls);
  EXPECT_THAT(SendError(settings, SimpleMessage()), HasSubstr("Falha ao enviar e-mail"));
  EXPECT_TRUE(server.Mails().empty());
}

TEST(MailTest, RefusedLoginNamesTheFailureButNeverThePassword) {
  SmtpServerOptions options;
  options.user = "loja";
  options.password = "certa";
  SmtpTestServer server(options);
  SmtpSettings settings = SettingsFor(server);
  settings.username = "loja";
  settings.password = "SenhaErrada#123";
  const std::string error = SendError(settings, SimpleMessage());
  EXPECT_THAT(error, HasSubstr("Falha ao enviar e-mail por smtp://127.0.0.1:"));
  // Searches for the start of the password only, so it is found even if the message cut it short
  // or wrote the "#" in another way.
  EXPECT_THAT(error, Not(HasSubstr("SenhaErrada"))) << error;
  EXPECT_TRUE(server.Mails().empty());
}

TEST(MailTest, TemporaryRefusalsAreTriedThreeTimes) {
  struct Case {
    int failures;
    bool delivered;
  };
  // With 2 failures the first and second tries are refused and the third is delivered; with 3
  // every try is refused and the error reaches the caller.
  for (const Case c : {Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.failures);
    SmtpServerOptions options;
    options.fail = c.failures;
    SmtpTestServer server(options);
    const std::string error = SendError(SettingsFor(server), SimpleMessage());
    const std::vector<ReceivedMail> mails = server.Mails();
    // Refused tries are recorded as well, so both cases show three mails and only the last one
    // tells them apart.
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[2].accepted, c.delivered);
    EXPECT_EQ(error.empty(), c.delivered) << error;
  }
}

TEST(MailTest, NothingListeningFailsAfterItsTries) {
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  {
    // The server lives only inside this block. Its port is kept after it is gone, which gives a
    // port that was free a moment ago and has no listener.
    SmtpTestServer server;
    settings.port = server.Port();
  }
  EXPECT_THAT(SendError(settings, SimpleMessage()),
              HasSubstr("Falha ao enviar e-mail por smtp://"));
}

TEST(MailTest, TheStopAbortsASendTheServerStallsAndNoOtherTryBegins) {
  test::MuteServer servidor;
  Parada parada;
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  settings.port = servidor.Port();
  settings.parada = &parada;  // each of the three tries would wait its whole 120 s
  // The task uses the objects above by reference. The future is declared after them and so
  // destroyed first, and its destructor waits for the task; a failed ASSERT therefore cannot leave
  // the thread using dead objects.
  auto envio = std::async(std::launch::async, [&] { Send(settings, SimpleMessage()); });
  // Waits until the connection has arrived, so the stop is asked for during a send and not before
  // it begins.
  ASSERT_TRUE(servidor.Accept(std::chrono::seconds(60)));
  const auto pedida = std::chrono::steady_clock::now();
  parada.Pede();
  // Thirty seconds is far below the 120 s of a single try, so finishing in time means the stop
  // ended the wait and not the timeout.
  ASSERT_EQ(envio.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - pedida, std::chrono::seconds(30));
  // get() rethrows what the task threw. A stop has its own exception type, which keeps it apart
  // from a failed delivery.
  EXPECT_THROW(envio.get(), Interrompido);
  EXPECT_EQ(parada.Abandonadas(), 1u);
  EXPECT_FALSE(servidor.Accept(std::chrono::milliseconds(0)));  // no second try
}

TEST(MailTest, AddressEntriesAreSplitAndCheckedOneByOne) {
  // Both separators work inside an entry, and pieces left empty by a doubled or trailing
  // separator, or by an empty entry, are dropped without an error.
  EXPECT_THAT(SplitAddresses({"a@x.com;b@y.com", " c@z.com , ;", "<d@w.com>", ""}),
              ElementsAre("a@x.com", "b@y.com", "c@z.com", "d@w.com"));
  // The entry with CR LF would add a header of its own if it were let through. A quoted local part
  // is refused too.
  for (const char* bad : {"sem-arroba", "@x.com", "a@", "a b@x.com", "a@x.com\r\nBcc: e@x.com",
                          "\"a\"@x.com", "a<b@x.com"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SplitAddresses({bad}), MailError);
  }
}

TEST(MailTest, HeaderTextsAreEncodedOnlyWhenNeededAndCannotInjectHeaders) {
  EXPECT_EQ(EncodeHeaderText("Nota fiscal 1234"), "Nota fiscal 1234");
  // CR and LF each become one space, which is why two spaces stand where the line break was.
  EXPECT_EQ(EncodeHeaderText("Nota\r\nBcc: x@y.com"), "Nota  Bcc: x@y.com");
  // The three letters are five bytes in UTF-8, C3 A7 C3 A3 6F, and these give eight Base64
  // characters with one "=" of padding.
  EXPECT_EQ(EncodeHeaderText("ção"), "=?UTF-8?B?w6fDo28=?=");
  // A long plain subject is encoded too, so that it folds.
  const std::string longo = EncodeHeaderText(std::string(200, 'a'));
  // rfind with position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(longo.rfind("=?UTF-8?B?", 0), 0u);
  for (std::size_t pos = 0; pos < longo.size();) {
    std::size_t end = longo.find("\r\n", pos);
    if (end == std::string::npos) end = longo.size();
    EXPECT_LE(end - pos, 66u);
    pos = end + 2;
  }

  Message message = SimpleMessage();
  message.subject = "Assunto\r\nBcc: intruso@example.com";
  message.fromName = "Loja\nX-Injetado: 1";
  // Fixing the date, boundary and identifier makes the built text repeatable, so whole header
  // lines can be compared.
  MimeOptions fixed;
  fixed.date = 1715362265;  // 2024-05-10 17:31:05 UTC
  fixed.boundary = "LIMITE";
  fixed.messageId = "id@empresa.com.br";
  const std::string mime = BuildMime(message, fixed);
  EXPECT_THAT(mime, HasSubstr("\r\nSubject: Assunto  Bcc: intruso@example.com\r\n"));
  // The single LF became a single space, and the name is quoted because it holds a colon.
  EXPECT_THAT(mime, HasSubstr("\r\nFrom: \"Loja X-Injetado: 1\" <loja@empresa.com.br>\r\n"));
  EXPECT_THAT(mime, HasSubstr("Date: Fri, 10 May 2024 17:31:05 +0000\r\n"));
  EXPECT_THAT(mime, HasSubstr("Message-ID: <id@empresa.com.br>\r\n"));
  // The injected words are still in the subject; what must not happen is that they start a line.
  EXPECT_THAT(mime, Not(HasSubstr("\nBcc:")));
  EXPECT_THAT(mime, Not(HasSubstr("\nX-Injetado")));
}

TEST(MailTest, MessagesWithoutSenderOrRecipientsAreRefused) {
  Message noRecipient = SimpleMessage();
  // Nothing but a separator and spaces: the list is not empty, yet no address comes out of it.
  noRecipient.to = {" ; "};
  EXPECT_THROW(BuildMime(noRecipient), MailError);
  Message noSender = SimpleMessage();
  noSender.fromAddress = "";
  EXPECT_THROW(BuildMime(noSender), MailError);
  Message onlyBlind = SimpleMessage();
  // The recipient from SimpleMessage has to go first, or the blind one would not be alone. A blind
  // recipient is enough for a message.
  onlyBlind.to.clear();
  onlyBlind.bcc = {"oculto@example.com"};
  EXPECT_NO_THROW(BuildMime(onlyBlind));
}

}  // namespace
}  // namespace orv::mail
