#pragma once

// Runs tests/support/smtp_server.py for one test: an SMTP server on 127.0.0.1 (plain, STARTTLS
// required, or TLS from the first byte) that records every message it is given, as Python's own
// e-mail parser reads it. Stopped and reaped at destruction.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

struct SmtpServerOptions {
  enum class Mode { kPlain, kStartTls, kSmtps };
  Mode mode = Mode::kPlain;
  std::string certFile;  // TLS modes; empty: TestCerts().ServerCert and ServerKey
  std::string keyFile;
  std::string user;  // login demanded; empty: none
  std::string password;
  int fail = 0;  // the first DATA commands answered with 451
};

struct ReceivedAttachment {
  std::string filename;
  std::string contentType;
  std::string data;  // decoded bytes
};

// One DATA command as the server received it. Texts are bytes; decoded header texts are UTF-8.
struct ReceivedMail {
  bool accepted = false;  // false: answered 451
  std::string mailFrom;
  std::vector<std::string> rcptTos;
  bool tls = false;
  std::optional<std::string> login;
  std::string raw;
  std::string subject;
  std::string from;
  std::optional<std::string> to, cc, bcc, replyTo;
  std::vector<std::string> structure;  // content types, depth first
  std::optional<std::string> text, html;
  std::vector<ReceivedAttachment> attachments;
};

class SmtpTestServer {
 public:
  // Starts the server and reads its port; raises std::runtime_error when it does not come up.
  explicit SmtpTestServer(const SmtpServerOptions& options = {});
  ~SmtpTestServer();

  int Port() const { return port_; }
  // Every DATA command so far, oldest first.
  std::vector<ReceivedMail> Mails() const;

 private:
  TempDir dir_;
  std::string logFile_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace orv::test
