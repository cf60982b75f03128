/*
 * Turns a message in memory into MIME text and delivers it over SMTP with libcurl. Send checks the
 * server settings, builds the text once, gathers the envelope recipients and repeats TrySend until
 * a try succeeds, fails for good or the attempts run out. Each try gets a fresh curl handle and a
 * fresh Transfer, which the callbacks reach through their user pointer, so the read position and
 * error text of a failed try do not carry over. Addresses pass through SplitAddresses before they
 * reach a header or the envelope, and names and the subject lose their line breaks first, so none
 * of them can begin a header line.
 */
#include "platform/mail.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/curl_global.h"
#include "platform/trust_stores.h"

namespace orv::mail {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The longest Base64 line MIME allows. It is a multiple of 4, so every full line holds whole
// groups.
constexpr std::size_t kBase64LineChars = 76;
// A multiple of 3, so a full word needs no padding. After "Subject: " the first line takes 9 + 64
// = 73 characters, within the 78 a header line should keep.
constexpr std::size_t kEncodedWordBytes = 39;  // 52 Base64 characters: 64 with the markers
// Longer texts are encoded words, which fold where plain text might not.
constexpr std::size_t kPlainHeaderChars = 66;

std::string Base64(std::string_view bytes) {
  // Four characters for each started group of 3 bytes: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a NUL after the text, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Base64 in lines of 76 characters, each ended by CRLF.
void AppendBase64Lines(std::string& out, std::string_view bytes) {
  const std::string encoded = Base64(bytes);
  // The last line takes what is left: 58 bytes encode to 80 characters, a line of 76 and one of 4.
  // Empty input adds no line.
  for (std::size_t pos = 0; pos < encoded.size(); pos += kBase64LineChars) {
    out.append(encoded, pos, kBase64LineChars);
    out += kCrLf;
  }
}

// Two digits per byte, so 16 bytes give 32 characters.
std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  // Any result but 1 means the buffer was not filled with random bytes, and identifiers made from
  // it could repeat.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw MailError("Falha ao gerar identificador da mensagem");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// Bytes of a UTF-8 sequence fail whether char is signed (they are negative) or unsigned (they
// exceed 0x7E). An empty text passes.
bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A line break inside a header value would end that header and start another. Each CR and each LF
// becomes one blank, so the length stays the same.
std::string WithoutLineBreaks(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  // Leads from 0xF8 up pass the first test and end here as 1; continuation bytes, 0x80 to 0xBF,
  // reach the last return.
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Addresses stand unquoted in headers and between angle brackets in the envelope, so characters
// that delimit either are refused. The domain is only required to be non-empty: "a@b" passes, "@b"
// and "a@" do not.
bool ValidAddress(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // strchr would also match a NUL, as the end of its list, but the first test has already
    // refused that byte.
    return u <= 0x20 || u == 0x7F || std::strchr("<>()[]\\,;:\"", c) != nullptr;
  });
}

// "Name" <address>, the name quoted or encoded.
std::string Mailbox(std::string_view name, const std::string& address) {
  const std::string clean = WithoutLineBreaks(Trim(name));
  if (clean.empty()) return address;
  std::string shown;
  if (IsPrintableAscii(clean)) {
    shown = "\"";
    for (char c : clean) {
      // Inside a quoted string a quote or backslash needs a backslash in front: Ana "Lu" becomes
      // "Ana \"Lu\"".
      if (c == '"' || c == '\\') shown += '\\';
      shown += c;
    }
    shown += '"';
  } else {
    // Encoded words stay outside quotes, since mail readers do not decode them inside a quoted
    // string.
    shown = EncodeHeaderText(clean);
  }
  return shown + " <" + address + ">";
}

// "Name: a, b, c" folded after the commas when the line would grow past 78 characters.
void AppendAddressHeader(std::string& out, std::string_view name,
                         const std::vector<std::string>& addresses) {
  if (addresses.empty()) return;
  std::string line = std::string(name) + ": ";
  // Index in `line` where the current physical line begins, so the width is measured from the last
  // fold and not from the header's start.
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) {
      line += ",";
      // Counts the comma just added, the blank to come and the next address. "To: " with a
      // 40-character address and its comma is 45; another such address would make 86, so it moves
      // to the next line. An address is never split, however long.
      if (line.size() - lineStart + 1 + addresses[i].size() > 78) {
        line += "\r\n";
        lineStart = line.size();
      }
      // After a fold this blank marks the line as a continuation; without it the address would be
      // read as a new header.
      line += " ";
    }
    line += addresses[i];
  }
  out += line;
  out += kCrLf;
}

// The value is written as it is, so callers must pass it already encoded, folded and free of stray
// line breaks.
void AppendHeader(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += kCrLf;
}

std::string DateHeader(std::time_t when) {
  // Mail dates need English names, whereas strftime would follow the process's locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // The time is broken down in UTC, which is what makes the fixed +0000 below true.
  gmtime_r(&when, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buffer;
}

struct MediaTypeRow {
  std::string_view extension;
  std::string_view type;
};

// Extensions must be in lower case here, because MediaType lowers only the file name's side of the
// comparison.
constexpr MediaTypeRow kMediaTypes[] = {
    {".pdf", "application/pdf"}, {".xml", "application/xml"}, {".txt", "text/plain"},
    {".html", "text/html"},      {".htm", "text/html"},       {".png", "image/png"},
    {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},     {".zip", "application/zip"},
};

std::string_view MediaType(std::string_view fileName) {
  for (const MediaTypeRow& row : kMediaTypes) {
    // Keeps the subtraction below from wrapping around for names shorter than the extension.
    if (fileName.size() < row.extension.size()) continue;
    const std::string_view tail = fileName.substr(fileName.size() - row.extension.size());
    if (std::equal(tail.begin(), tail.end(), row.extension.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return row.type;
    }
  }
  return "application/octet-stream";
}

// RFC 2231 value: UTF-8 with every byte outside the unreserved set percent-encoded.
std::string ExtendedParameter(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The two quotes enclose an empty language tag. "ação.pdf" becomes UTF-8''a%C3%A7%C3%A3o.pdf.
  std::string out = "UTF-8''";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || std::strchr("-._~", c) != nullptr) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

void AppendAttachment(std::string& out, const Attachment& attachment) {
  const std::string name = WithoutLineBreaks(attachment.name);
  const std::string_view type = MediaType(name);
  if (IsPrintableAscii(name) && name.find_first_of("\"\\") == std::string::npos) {
    out += "Content-Type: " + std::string(type) + "; name=\"" + name + "\"\r\n";
    out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
  } else {
    out +=
        "Content-Type: " + std::string(type) + ";\r\n name=\"" + EncodeHeaderText(name) + "\"\r\n";
    out += "Content-Disposition: attachment;\r\n filename*=" + ExtendedParameter(name) + "\r\n";
  }
  // The empty line ends the part's headers. The content's last line ends with CRLF, so the next
  // boundary starts on a line of its own.
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  AppendBase64Lines(out, attachment.content);
}

// Base64 keeps long lines and non-ASCII bytes of the body out of the transfer, and its alphabet
// has no "-", so no body line can look like a boundary.
void AppendTextPart(std::string& out, std::string_view subtype, std::string_view body) {
  out += "Content-Type: text/";
  out += subtype;
  out += "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  AppendBase64Lines(out, body);
}

// ---- SMTP ----

void GlobalInit() {
  if (!CurlGlobalInit()) throw MailError("Falha ao iniciar a biblioteca de transferência");
}

// Owning the handle through this deleter frees it also when SetOption throws halfway through the
// setup.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Whatever the callbacks of one try need.
struct Transfer {
  // The struct borrows the settings and the payload; both must live until the try ends.
  const SmtpSettings* settings = nullptr;
  std::string_view payload;
  // Bytes of the payload already handed to libcurl; never more than its size.
  std::size_t sent = 0;
  // Set by OnSslContext with the file it could not use; TrySend prefers it to libcurl's own text.
  std::string callbackError;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CurlAuthorities authorities;  // the ones libcurl would load
};

// Accepts a certificate whose only fault is being self-signed; every other fault stands.
int AcceptSelfSigned(int ok, X509_STORE_CTX* context) {
  if (ok != 0) return ok;
  const int error = X509_STORE_CTX_get_error(context);
  // Means the server's own certificate is the self-signed one. A chain that ends in an unknown
  // self-signed authority has a different error and is still refused.
  if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) {
    // Returning 1 lets the handshake go on, but libcurl also looks at the recorded verification
    // result afterwards, so the error has to be cleared too.
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return 1;
  }
  return 0;
}

// The connection verifies with the process's store of the system's authorities and the extra
// CAs, loaded once while their files stay the same.
CURLcode OnSslContext(CURL*, void* sslContext, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  const SmtpSettings& settings = *transfer->settings;
  std::string error;
  const X509StorePtr store = TrustStores().For(
      transfer->authorities.file, transfer->authorities.folder, settings.caFile, error);
  if (!store) {
    // Names the extra CA file when one is set, otherwise the system's file.
    transfer->callbackError =
        "arquivo de certificados \"" +
        (settings.caFile.empty() ? transfer->authorities.file : settings.caFile) + "\" não lido";
    // Final counts this code as final, so a bad certificate file is not tried again.
    return CURLE_SSL_CACERT_BADFILE;
  }
  // The set1 form takes its own reference, so the connection keeps the store after the local
  // pointer is gone.
  SSL_CTX_set1_cert_store(context, store.get());
  // SSL_VERIFY_PEER has to be repeated, since this call sets the mode along with the callback.
  if (settings.acceptSelfSigned) SSL_CTX_set_verify(context, SSL_VERIFY_PEER, AcceptSelfSigned);
  return CURLE_OK;
}

// Called at least once a second, also while nothing moves: a stop ends the try.
int OnProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<Transfer*>(userdata);
  // A non-zero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  return ParadaPedida(transfer->settings->parada) ? 1 : 0;
}

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  // Gives what fits in the buffer or what is left, whichever is smaller. Once everything is sent
  // this is 0, which libcurl takes as the end of the data.
  const std::size_t n = std::min(size * count, transfer->payload.size() - transfer->sent);
  std::memcpy(buffer, transfer->payload.data() + transfer->sent, n);
  transfer->sent += n;
  return n;
}

// curl_easy_setopt is variadic and converts nothing, so T must be exactly the type the option
// reads: hence the 1L literals and the casts to long, curl_off_t and pointers at the calls.
template <class T>
void SetOption(CURL* easy, CURLoption option, T value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
    throw MailError("Opção de envio não aceita pela biblioteca de transferência");
  }
}

// Failures another try cannot mend.
bool Final(CURLcode code) {
  switch (code) {
    case CURLE_LOGIN_DENIED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    // With STARTTLS required, this is the outcome when the session cannot be raised to TLS.
    case CURLE_USE_SSL_FAILED:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_OUT_OF_MEMORY:
      return true;
    // Timeouts and lost connections come here and are tried again. So does an abort by OnProgress,
    // but Send checks for the stop before it asks Final.
    default:
      return false;
  }
}

std::string ServerUrl(const SmtpSettings& settings) {
  const std::string_view host = Trim(settings.host);
  // These characters have a meaning in a URL and would change where the host ends.
  if (host.empty() || host.find_first_of("/@?#% \t\r\n") != std::string_view::npos) {
    throw MailError("Servidor de e-mail inválido: \"" + std::string(host) + "\"");
  }
  const bool implicit = settings.security == Security::kImplicitTls;
  // Zero or a negative port selects the default, and STARTTLS shares 25 with plain SMTP. Only the
  // upper bound is therefore left to check.
  int port = settings.port > 0 ? settings.port : (implicit ? 465 : 25);
  if (port > 65535)
    throw MailError("Porta do servidor de e-mail inválida: " + std::to_string(settings.port));
  const bool ipv6 = host.find(':') != std::string_view::npos && host.front() != '[';
  return std::string(implicit ? "smtps://" : "smtp://") + (ipv6 ? "[" : "") + std::string(host) +
         (ipv6 ? "]" : "") + ":" + std::to_string(port);
}

// One try; CURLE_OK or the failure with its text in `error`.
CURLcode TrySend(const SmtpSettings& settings, const std::string& url, const std::string& from,
                 curl_slist* recipients, std::string_view payload, std::string& error) {
  // Declared before the handle and so destroyed after it: the handle holds pointers to this struct
  // and its error buffer until its cleanup.
  Transfer transfer;
  transfer.settings = &settings;
  transfer.payload = payload;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw MailError("Falha ao preparar o envio do e-mail");
  CURL* h = easy.get();
  SetOption(h, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
  SetOption(h, CURLOPT_NOSIGNAL, 1L);
  SetOption(h, CURLOPT_URL, url.c_str());
  SetOption(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (settings.security == Security::kStartTls) {
    SetOption(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  }
  SetOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The authorities go into the store of the TLS callback, kept between sends, instead of being
  // read by libcurl for each connection.
  transfer.authorities = DefaultAuthorities(h);
  SetOption(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  SetOption(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  SetOption(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  SetOption(h, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  SetOption(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&transfer));
  if (!settings.username.empty()) {
    SetOption(h, CURLOPT_USERNAME, settings.username.c_str());
    SetOption(h, CURLOPT_PASSWORD, settings.password.c_str());
  }
  SetOption(h, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl keeps the pointer and does not copy the list; Send owns it across all tries.
  SetOption(h, CURLOPT_MAIL_RCPT, recipients);
  SetOption(h, CURLOPT_UPLOAD, 1L);
  SetOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  SetOption(h, CURLOPT_READFUNCTION, &OnRead);
  SetOption(h, CURLOPT_READDATA, static_cast<void*>(&transfer));
  // Progress reports are off by default, and OnProgress would then never be called.
  SetOption(h, CURLOPT_NOPROGRESS, 0L);
  SetOption(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  SetOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  SetOption(h, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  SetOption(h, CURLOPT_TIMEOUT_MS, settings.timeoutMs);

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    error = curl_easy_strerror(code);
    const std::string detail =
        !transfer.callbackError.empty() ? transfer.callbackError : transfer.errorBuffer;
    // The detail is left out when it only repeats the general text.
    if (!detail.empty() && detail != error) error += " (" + detail + ")";
  }
  return code;
}

}  // namespace

std::vector<std::string> SplitAddresses(const std::vector<std::string>& entries) {
  std::vector<std::string> addresses;
  for (const std::string& entry : entries) {
    std::size_t pos = 0;
    // The last piece sets pos to size + 1, which ends the loop. "a@x;b@y" gives the pieces at 0
    // and 4, then pos is 8 against a size of 7. An empty piece after a trailing separator is
    // dropped.
    while (pos <= entry.size()) {
      std::size_t end = entry.find_first_of(";,", pos);
      if (end == std::string::npos) end = entry.size();
      std::string_view piece = Trim(std::string_view(entry).substr(pos, end - pos));
      // Only a piece wholly in brackets is unwrapped; "Ana <a@b>" keeps its brackets and is
      // refused by ValidAddress.
      if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') {
        piece = Trim(piece.substr(1, piece.size() - 2));
      }
      if (!piece.empty()) {
        if (!ValidAddress(piece)) {
          throw MailError("Endereço de e-mail inválido: \"" + WithoutLineBreaks(piece) + "\"");
        }
        addresses.emplace_back(piece);
      }
      pos = end + 1;
    }
  }
  return addresses;
}

std::string EncodeHeaderText(std::string_view text) {
  const std::string clean = WithoutLineBreaks(text);
  if (IsPrintableAscii(clean) && clean.size() <= kPlainHeaderChars) return clean;
  std::string out;
  std::size_t pos = 0;
  while (pos < clean.size()) {
    std::size_t end = pos;
    while (end < clean.size()) {
      const std::size_t next = end + Utf8Length(static_cast<unsigned char>(clean[end]));
      // Adds whole characters while the word stays within 39 bytes. Of twenty "ã", 2 bytes each,
      // the first word takes 19 (38 bytes) and the second takes the last one.
      if (next - pos > kEncodedWordBytes || next > clean.size()) break;
      end = next;
    }
    // Taking one byte guarantees progress; otherwise the outer loop would not end.
    if (end == pos) end = std::min(clean.size(), pos + 1);  // a broken sequence at the end
    // Readers drop the white space between adjacent encoded words, so the fold does not show up in
    // the decoded text.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(std::string_view(clean).substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return out;
}

Attachment AttachmentFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MailError("Anexo não encontrado: \"" + path + "\"");
  Attachment attachment;
  const std::size_t slash = path.find_last_of("/\\");
  attachment.name = slash == std::string::npos ? path : path.substr(slash + 1);
  char buffer[65536];
  // The final short read sets the fail state but still delivers bytes, which gcount reveals: a
  // file of 100000 bytes comes as 65536 and then 34464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    attachment.content.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each block, so reading an oversized file stops at most one block past the
    // limit.
    if (attachment.content.size() > kMaxAttachmentFileBytes) {
      throw MailError("Anexo maior que o permitido: \"" + path + "\"");
    }
  }
  if (in.bad()) throw MailError("Falha ao ler o anexo: \"" + path + "\"");
  return attachment;
}

std::string BuildMime(const Message& message, const MimeOptions& options) {
  const std::vector<std::string> from = SplitAddresses({message.fromAddress});
  if (from.size() != 1) throw MailError("Remetente do e-mail não informado");
  const std::vector<std::string> to = SplitAddresses(message.to);
  const std::vector<std::string> cc = SplitAddresses(message.cc);
  const std::vector<std::string> replyTo = SplitAddresses(message.replyTo);
  // Bcc alone is enough, although it never shows in a header.
  if (to.empty() && cc.empty() && SplitAddresses(message.bcc).empty()) {
    throw MailError("Nenhum destinatário de e-mail informado");
  }
  // The "_" is not in the Base64 alphabet, so this generated boundary cannot occur in an encoded
  // body.
  const std::string boundary = options.boundary.empty() ? "=_" + RandomHex(16) : options.boundary;
  const std::string alternative = boundary + "_alt";
  const std::string messageId = options.messageId.empty()
                                    ? RandomHex(16) + from[0].substr(from[0].rfind('@'))
                                    : options.messageId;

  std::string out;
  AppendHeader(out, "Date", DateHeader(options.date != 0 ? options.date : std::time(nullptr)));
  AppendHeader(out, "From", Mailbox(message.fromName, from[0]));
  AppendAddressHeader(out, "To", to);
  AppendAddressHeader(out, "Cc", cc);
  AppendAddressHeader(out, "Reply-To", replyTo);
  AppendHeader(out, "Subject", EncodeHeaderText(message.subject));
  AppendHeader(out, "Message-ID", "<" + messageId + ">");
  if (message.readingConfirmation) AppendHeader(out, "Disposition-Notification-To", from[0]);
  AppendHeader(out, "MIME-Version", "1.0");
  AppendHeader(out, "Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
  out += kCrLf;

  out += "--" + boundary + "\r\n";
  out += "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\r\n\r\n";
  out += "--" + alternative + "\r\n";
  // Plain text goes first because readers show the last alternative they can handle, here the
  // HTML.
  AppendTextPart(out, "plain", message.text);
  out += "--" + alternative + "\r\n";
  AppendTextPart(out, "html", message.html);
  out += "--" + alternative + "--\r\n";
  for (const Attachment& attachment : message.attachments) {
    out += "--" + boundary + "\r\n";
    AppendAttachment(out, attachment);
    // Measures the encoded size: an attachment of 32 MiB takes about 44 MiB as Base64 lines, so
    // two of them exceed the limit.
    if (out.size() > kMaxMessageBytes) throw MailError("Mensagem de e-mail maior que o permitido");
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

void Send(const SmtpSettings& settings, const Message& message) {
  GlobalInit();
  const std::string url = ServerUrl(settings);
  // Built once, ahead of the tries, so bad input fails before any connection and every try carries
  // the same Message-ID and date.
  const std::string payload = BuildMime(message);
  // BuildMime has already refused anything but exactly one sender, so at(0) finds it.
  const std::string from = "<" + SplitAddresses({message.fromAddress}).at(0) + ">";

  std::unique_ptr<curl_slist, SlistDeleter> recipients;
  for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
    for (const std::string& address : SplitAddresses(*list)) {
      // The text is copied, so the temporary may go. On failure the old list is left untouched and
      // still owned by `recipients`.
      curl_slist* grown = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
      if (grown == nullptr) throw MailError("Falha ao preparar o envio do e-mail");
      (void)recipients.release();
      // The grown list usually has the same head as before; a reset without the release above
      // would free the very list being stored.
      recipients.reset(grown);
    }
  }

  // Zero or a negative setting still gives one try.
  const int attempts = std::max(1, settings.attempts);
  std::string error;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    AbandonaSePedida(settings.parada, Trabalho::Email);
    error.clear();
    const CURLcode code = TrySend(settings, url, from, recipients.get(), payload, error);
    if (code == CURLE_OK) return;
    // Comes before the Final test so that a try cut short by a stop ends as a stop and not as a
    // MailError.
    AbandonaSePedida(settings.parada, Trabalho::Email);
    if (Final(code)) break;
  }
  throw MailError("Falha ao enviar e-mail por " + url + ": " + error);
}

}  // namespace orv::mail
