#include "tests/support/test_server.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <variant>

#include "tests/support/test_certs.h"

namespace orv::test {

namespace {

// Just enough JSON for the server's log lines: objects, arrays, strings (code points up to 255,
// one byte each), numbers kept as text, true, false, null.
struct Json {
  using Object = std::vector<std::pair<std::string, Json>>;
  using Array = std::vector<Json>;
  std::variant<std::nullptr_t, bool, std::string, Array, Object> value;

  const Json* Field(std::string_view name) const {
    const auto* object = std::get_if<Object>(&value);
    if (object == nullptr) return nullptr;
    for (const auto& [key, field] : *object) {
      if (key == name) return &field;
    }
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  Json ReadDocument() {
    Json value = Read();
    SkipBlanks();
    if (pos_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("log line not understood (" + what + ") at " + std::to_string(pos_));
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != npos) ++pos_;
  }

  char Next() {
    if (pos_ >= text_.size()) Fail("unexpected end");
    return text_[pos_++];
  }

  void Expect(char c) {
    if (Next() != c) Fail(std::string("expected ") + c);
  }

  bool Accept(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json Read() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("unexpected end");
    char c = text_[pos_];
    if (c == '{') return ReadObject();
    if (c == '[') return ReadArray();
    if (c == '"') return Json{ReadString()};
    if (Accept("null")) return Json{nullptr};
    if (Accept("true")) return Json{true};
    if (Accept("false")) return Json{false};
    size_t start = pos_;
    while (pos_ < text_.size() && std::string_view("+-.0123456789eE").find(text_[pos_]) != npos) {
      ++pos_;
    }
    if (start == pos_) Fail("unknown value");
    return Json{std::string(text_.substr(start, pos_ - start))};
  }

  Json ReadObject() {
    Expect('{');
    Json::Object object;
    SkipBlanks();
    if (Accept("}")) return Json{std::move(object)};
    for (;;) {
      SkipBlanks();
      std::string key = ReadString();
      SkipBlanks();
      Expect(':');
      object.emplace_back(std::move(key), Read());
      SkipBlanks();
      if (Accept("}")) return Json{std::move(object)};
      Expect(',');
    }
  }

  Json ReadArray() {
    Expect('[');
    Json::Array array;
    SkipBlanks();
    if (Accept("]")) return Json{std::move(array)};
    for (;;) {
      array.push_back(Read());
      SkipBlanks();
      if (Accept("]")) return Json{std::move(array)};
      Expect(',');
    }
  }

  std::string ReadString() {
    Expect('"');
    std::string out;
    for (;;) {
      char c = Next();
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      char escape = Next();
      constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
      if (auto at = kFrom.find(escape); at != npos) {
        out += kTo[at];
      } else if (escape == 'u') {
        if (pos_ + 4 > text_.size()) Fail("short \\u escape");
        unsigned long code = std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16);
        pos_ += 4;
        if (code > 0xFF) Fail("code point above 255");
        out += static_cast<char>(code);
      } else {
        Fail("unknown escape");
      }
    }
  }

  static constexpr auto npos = std::string_view::npos;
  std::string_view text_;
  size_t pos_ = 0;
};

std::string Text(const Json& entry, std::string_view name) {
  const Json* field = entry.Field(name);
  const auto* text = field != nullptr ? std::get_if<std::string>(&field->value) : nullptr;
  if (text == nullptr) throw std::runtime_error("log entry without " + std::string(name));
  return *text;
}

std::optional<std::string> OptionalText(const Json& entry, std::string_view name) {
  const Json* field = entry.Field(name);
  if (field == nullptr || std::holds_alternative<std::nullptr_t>(field->value)) return {};
  return Text(entry, name);
}

RecordedRequest ToRequest(const Json& entry) {
  RecordedRequest request;
  request.method = Text(entry, "method");
  request.path = Text(entry, "path");
  request.version = Text(entry, "version");
  request.body = Text(entry, "body");
  request.clientCert = OptionalText(entry, "client_cert");
  request.tlsVersion = OptionalText(entry, "tls_version");
  request.proxyUser = OptionalText(entry, "proxy_user");
  const Json* headers = entry.Field("headers");
  const auto* list = headers != nullptr ? std::get_if<Json::Array>(&headers->value) : nullptr;
  if (list == nullptr) throw std::runtime_error("log entry without headers");
  for (const Json& pair : *list) {
    const auto* items = std::get_if<Json::Array>(&pair.value);
    if (items == nullptr || items->size() != 2) throw std::runtime_error("bad header in log");
    const auto* name = std::get_if<std::string>(&(*items)[0].value);
    const auto* value = std::get_if<std::string>(&(*items)[1].value);
    if (name == nullptr || value == nullptr) throw std::runtime_error("bad header in log");
    request.headers.emplace_back(*name, *value);
  }
  return request;
}

bool IEquals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (IEquals(key, name)) return value;
  }
  return {};
}

TestServerOptions HttpsServerOptions(ClientAuth clientAuth, const std::string& certFile,
                                     const std::string& keyFile) {
  const TestCertificates& certs = TestCerts();
  TestServerOptions options;
  options.certFile = certFile.empty() ? certs.ServerCert : certFile;
  options.keyFile = keyFile.empty() ? certs.ServerKey : keyFile;
  options.clientCaFile = certs.CaCert;
  options.clientAuth = clientAuth;
  return options;
}

TestServerOptions ProxyServerOptions(const std::string& proxyAuth) {
  TestServerOptions options;
  options.proxy = true;
  options.proxyAuth = proxyAuth;
  return options;
}

TestServer::TestServer(const TestServerOptions& options) : logFile_(dir_.File("requests.jsonl")) {
  std::vector<std::string> argv = PythonCommand({ORV_TLS_SERVER_SCRIPT, "--log", logFile_});
  if (options.proxy) {
    argv.push_back("--proxy");
    if (!options.proxyAuth.empty()) argv.insert(argv.end(), {"--proxy-auth", options.proxyAuth});
  } else {
    argv.insert(argv.end(), {"--cert", options.certFile, "--key", options.keyFile});
    if (!options.clientCaFile.empty())
      argv.insert(argv.end(), {"--client-ca", options.clientCaFile});
    static constexpr const char* kModes[] = {"none", "optional", "required"};
    argv.insert(argv.end(), {"--client-auth", kModes[static_cast<int>(options.clientAuth)]});
  }
  process_ = std::make_unique<ChildProcess>(argv, ChildProcess::Output::kCapture);
  std::string line = process_->ReadLine(std::chrono::seconds(30));
  try {
    port_ = std::stoi(line);
  } catch (const std::exception&) {
    throw std::runtime_error("test server gave no port: " + line);
  }
}

TestServer::~TestServer() = default;

std::string TestServer::Url(std::string_view pathAndQuery) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<RecordedRequest> TestServer::Requests() const {
  std::vector<RecordedRequest> requests;
  std::ifstream log(logFile_, std::ios::binary);
  std::string line;
  while (std::getline(log, line)) {
    // A line still being written has no end yet; it is read next time.
    if (log.eof()) break;
    if (!line.empty()) requests.push_back(ToRequest(JsonReader(line).ReadDocument()));
  }
  return requests;
}

bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Requests().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace orv::test
