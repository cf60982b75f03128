#pragma once

// E-mail: a message in memory, its MIME text, and its delivery to an SMTP server through libcurl.
//
// - The MIME text is multipart/mixed: first a multipart/alternative part with the plain-text body
//   and then the HTML body (UTF-8, Base64), then each attachment in Base64. Subject and sender
//   name are RFC 2047 encoded words when they are not plain ASCII; attachment names too (and as
//   RFC 2231 parameters).
// - Every To, Cc and Bcc address is a recipient of the SMTP envelope; Bcc appears in no header.
//   An entry "a@x;b@y" (or with commas) is two addresses.
// - Security: plain, STARTTLS required (the send fails when the server does not offer it), or
//   TLS from the first byte (smtps). The server's certificate is verified against the system's
//   CAs (and an extra CA file when given); a self-signed certificate is accepted only when the
//   settings say so, and the host name is checked all the same.
// - Up to `attempts` tries; failures that another try cannot mend (refused login, untrusted
//   certificate, bad address) end at once, and so does the program's stop (within a second).
// - The password goes only to the server: it is never part of an error text.

#include <cstddef>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/parada.h"

namespace orv::mail {

// Any failure of building or sending a message; the text is meant for the user (Portuguese).
class MailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Attachment {
  std::string name;     // file name shown to the reader
  std::string content;  // the bytes
};

struct Message {
  std::string fromAddress;
  std::string fromName;  // UTF-8; may be empty
  // Entries of addresses; each entry may hold several separated by ";" or ",".
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::vector<std::string> replyTo;
  std::string subject;  // UTF-8
  std::string html;     // UTF-8 HTML body
  std::string text;     // UTF-8 plain-text body
  std::vector<Attachment> attachments;
  bool readingConfirmation = false;  // asks for a disposition notification to the sender
};

// Largest attachment read from a file, and largest message built.
inline constexpr std::size_t kMaxAttachmentFileBytes = 32u << 20;
inline constexpr std::size_t kMaxMessageBytes = 64u << 20;

// The addresses of the entries: each split at ";" and ",", trimmed, empty pieces dropped, "<a@b>"
// taken as "a@b". An address with blanks, control characters, brackets, quotes or without a
// local part and a domain raises MailError naming it.
std::vector<std::string> SplitAddresses(const std::vector<std::string>& entries);

// RFC 2047 form of a header text: the text itself when it is short printable ASCII, else Base64
// UTF-8 encoded words of at most 75 characters (never splitting a character) joined by a folding
// line break, so no header line grows past 78 characters. Line breaks in the text become blanks.
std::string EncodeHeaderText(std::string_view text);

// The attachment read from the file (at most kMaxAttachmentFileBytes), named by the file's name.
Attachment AttachmentFromFile(const std::string& path);

// What BuildMime needs besides the message; fixed values make the output reproducible.
struct MimeOptions {
  std::time_t date = 0;   // 0: now
  std::string boundary;   // empty: random
  std::string messageId;  // without brackets; empty: random at the sender's domain
};

// The full message text (headers and body, CRLF line ends). Raises MailError for a message
// without sender or recipients, with a bad address, or larger than kMaxMessageBytes.
std::string BuildMime(const Message& message, const MimeOptions& options = {});

enum class Security { kNone, kStartTls, kImplicitTls };

struct SmtpSettings {
  std::string host;
  int port = 0;          // 0: 465 with implicit TLS, else 25
  std::string username;  // empty: no authentication
  std::string password;
  Security security = Security::kNone;
  bool acceptSelfSigned = false;
  std::string caFile;  // PEM certificates trusted besides the system's
  int attempts = 3;
  long connectTimeoutMs = 30000;
  long timeoutMs = 120000;  // the whole of one try
  // Once asked for, the try under way is aborted and no other begins (Interrompido is raised);
  // none: never.
  Parada* parada = nullptr;
};

// Builds the message and sends it; raises MailError after the last failed try, Interrompido when
// the stop cut it short.
void Send(const SmtpSettings& settings, const Message& message);

}  // namespace orv::mail
