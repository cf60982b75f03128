/*
 * Turns a server command into one HTTP request and its reply into the "result" array. Execute has
 * CommandUrl build the address, with the arguments in the path for GET and in the body for POST,
 * and adds the authorization header when a user is set. The reply is then judged in a fixed order:
 * is it JSON, does it carry an error, is the status 200, does it hold a result array. The first
 * check that fails raises EServerMethodError.
 */
#include "data/cloud/rest_connection.h"

#include "dfe/text/text_utils.h"

namespace orv {
namespace {

constexpr std::size_t kMaxReplyBytes = 16u << 20;
constexpr long kTimeoutMs = 30000;
constexpr std::size_t kMaxErrorText = 1000;

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Percent-encodes every byte outside the unreserved characters and `keep`.
std::string Encode(std::string_view text, std::string_view keep = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Bytes of accented letters can be negative as plain char, and the shifts below would then
    // index outside kHex. Unsigned, the two UTF-8 bytes of "ã" come out as "%C3%A3".
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c) || keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Cut(std::string text) {
  if (text.size() > kMaxErrorText) text = text.substr(0, kMaxErrorText) + "...";
  return text;
}

}  // namespace

std::string BasicAuthorization(std::string_view user, std::string_view password) {
  std::string credentials(user);
  credentials += ':';
  credentials += password;
  return "Basic " + EncodeBase64(credentials);
}

RestConnection::RestConnection(HttpClient& http, AppServerSettings settings)
    : http_(&http), settings_(std::move(settings)) {}

std::string RestConnection::CommandUrl(std::string_view commandText,
                                       const std::vector<JsonValue>& pathArguments,
                                       std::string_view requestFilter) const {
  // The first dot separates class from method, and both sides must be non-empty. Quotes stay in
  // the method and are encoded with it: TMetodosOrvalia."pUploadArquivo" ends as
  // "/TMetodosOrvalia/%22pUploadArquivo%22".
  const std::size_t dot = commandText.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == commandText.size()) {
    throw EServerMethodError("Comando sem classe e método: \"" + std::string(commandText) + "\"",
                             0);
  }
  // Brings the context to one leading slash and no trailing one, since each segment adds its own:
  // "api/" becomes "/api", and "/" becomes empty.
  std::string context = settings_.contexto;
  if (!context.empty() && context.front() != '/') context.insert(0, "/");
  while (!context.empty() && context.back() == '/') context.pop_back();

  std::string url = settings_.protocolo;
  url += "://";
  url += settings_.host;
  url += ':';
  url += std::to_string(settings_.porta);
  url += context;
  for (std::string_view segment : {commandText.substr(0, dot), commandText.substr(dot + 1)}) {
    url += '/';
    url += Encode(segment);
  }
  for (const JsonValue& argument : pathArguments) {
    if (!argument.is_string()) {
      throw EServerMethodError("Argumento de " + std::string(commandText) + " deve ser texto", 0);
    }
    url += '/';
    url += Encode(argument.get_ref<const std::string&>());
  }
  if (!requestFilter.empty()) {
    url += '?';
    // The kept characters are those that may stand unencoded in a query, so "a=1&b=2" passes
    // unchanged. "%" is not among them: the filter must arrive unencoded, or "%20" would turn into
    // "%2520".
    url += Encode(requestFilter, "!$&'()*+,;=:@/?");
  }
  return url;
}

JsonValue RestConnection::Execute(RestMethod method, std::string_view commandText,
                                  const std::vector<JsonValue>& arguments,
                                  std::string_view requestFilter) {
  HttpRequest request;
  request.timeoutMs = kTimeoutMs;
  request.maxResponseBytes = kMaxReplyBytes;
  if (method == RestMethod::Get) {
    request.method = "GET";
    request.url = CommandUrl(commandText, arguments, requestFilter);
  } else {
    request.method = "POST";
    request.url = CommandUrl(commandText, {}, requestFilter);
    JsonValue body = JsonValue::object();
    // The arguments always form an array, so a command without any still sends {"_parameters":[]}.
    body["_parameters"] = JsonValue(arguments);
    request.body = JsonText(body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.headers.emplace_back("Accept", "application/json");
  if (!settings_.usuario.empty()) {
    request.headers.emplace_back("Authorization",
                                 BasicAuthorization(settings_.usuario, settings_.senha));
  }

  const HttpResponse response = http_->Send(request);
  const std::string command(commandText);
  JsonValue answer;
  try {
    // The body is parsed before the status is judged, because an error status may come with the
    // server's own explanation, which says more than the status line. Only when the body is not
    // JSON does the status decide which message is raised.
    answer = ParseJsonText(response.body, kMaxReplyBytes);
  } catch (const EConvertError&) {
    if (response.status != 200) {
      throw EServerMethodError(command + ": servidor respondeu " + response.statusLine,
                               response.status);
    }
    throw EServerMethodError(command + ": resposta não é JSON: " + Cut(response.body), 0);
  }
  if (answer.is_object()) {
    // The presence of the member is enough, even with status 200, in which case the exception
    // carries 0. An error that is not a string is shown as its JSON text.
    if (const auto error = answer.find("error"); error != answer.end()) {
      const std::string text = error->is_string() ? error->get<std::string>() : error->dump();
      throw EServerMethodError(command + ": " + Cut(text),
                               response.status == 200 ? 0 : response.status);
    }
  }
  if (response.status != 200) {
    throw EServerMethodError(command + ": servidor respondeu " + response.statusLine,
                             response.status);
  }
  // end() stands both for an answer that is no object and for a missing member, so one comparison
  // below covers the two.
  const auto result = answer.is_object() ? answer.find("result") : answer.end();
  if (result == answer.end() || !result->is_array()) {
    throw EServerMethodError(command + ": resposta sem \"result\": " + Cut(response.body), 0);
  }
  return *result;
}

}  // namespace orv
