/*
 * Turns SmtpServerOptions into the command line of a Python child process, and the JSON lines that
 * process logs into ReceivedMail values. The constructor starts the child and takes its port; from
 * then on the log file in the temporary folder is what Mails() works from, parsed afresh at each
 * call.
 */
#include "tests/support/smtp_server.h"

#include <stdexcept>
#include <variant>

#include "tests/support/json.h"
#include "tests/support/test_certs.h"

namespace orv::test {

namespace {

ReceivedMail ToMail(const Json& entry) {
  ReceivedMail mail;
  mail.accepted = OptionalBool(entry, "accepted").value_or(false);
  mail.mailFrom = Text(entry, "mail_from");
  mail.rcptTos = Texts(entry, "rcpt_tos");
  mail.tls = OptionalBool(entry, "tls").value_or(false);
  mail.login = OptionalText(entry, "login");
  mail.raw = Text(entry, "raw");
  // Subject and sender fall back to "", while the optional fields below keep "not there" apart
  // from "there but empty".
  mail.subject = OptionalText(entry, "subject").value_or("");
  mail.from = OptionalText(entry, "from").value_or("");
  mail.to = OptionalText(entry, "to");
  mail.cc = OptionalText(entry, "cc");
  mail.bcc = OptionalText(entry, "bcc");
  mail.replyTo = OptionalText(entry, "reply-to");
  mail.structure = Texts(entry, "structure");
  mail.text = OptionalText(entry, "text");
  mail.html = OptionalText(entry, "html");
  for (const Json& item : Items(entry, "attachments")) {
    mail.attachments.push_back({OptionalText(item, "filename").value_or(""),
                                Text(item, "content_type"), Text(item, "data")});
  }
  return mail;
}

}  // namespace

SmtpTestServer::SmtpTestServer(const SmtpServerOptions& options)
    : logFile_(dir_.File("mails.jsonl")) {
  using Mode = SmtpServerOptions::Mode;
  // Indexed by the enumerator's value, so the order must follow Mode: kStartTls is 1 and picks
  // "starttls".
  static constexpr const char* kModes[] = {"plain", "starttls", "smtps"};
  std::vector<std::string> argv = PythonCommand({ORV_SMTP_SERVER_SCRIPT, "--log", logFile_,
                                                 "--mode", kModes[static_cast<int>(options.mode)],
                                                 "--fail", std::to_string(options.fail)});
  if (options.mode != Mode::kPlain) {
    // Each path falls back on its own, so a custom certificate needs its matching key set too.
    argv.insert(argv.end(),
                {"--cert", options.certFile.empty() ? TestCerts().ServerCert : options.certFile,
                 "--key", options.keyFile.empty() ? TestCerts().ServerKey : options.keyFile});
  }
  if (!options.user.empty()) {
    argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
  }
  process_ = std::make_unique<ChildProcess>(argv, ChildProcess::Output::kCapture);
  port_ = ReadPort(*process_, "SMTP test server");
}

// Members die in reverse order of declaration: process_ goes before dir_ removes the folder
// holding the log.
SmtpTestServer::~SmtpTestServer() = default;

std::vector<ReceivedMail> SmtpTestServer::Mails() const {
  std::vector<ReceivedMail> mails;
  for (const Json& entry : ReadJsonLines(logFile_)) mails.push_back(ToMail(entry));
  return mails;
}

}  // namespace orv::test
