/*
 * Forwards each method of the proxy to the server as one command on the shared RestConnection. The
 * two methods that take JSON values use POST and drop the result; the three text methods go
 * through TextCommand, which uses GET and expects a text back.
 */
#include "data/cloud/server_methods.h"

namespace orv {

void TMetodosOrvaliaClient::DSServerModuleCreate(const std::optional<JsonValue>& sender) {
  // A missing sender still travels as one argument, giving {"_parameters":[null]} rather than an
  // empty list.
  connection_->Execute(RestMethod::Post, "TMetodosOrvalia.\"DSServerModuleCreate\"",
                       {sender ? *sender : JsonValue(nullptr)});
}

void TMetodosOrvaliaClient::pUploadArquivo(const JsonValue& arquivo) {
  connection_->Execute(RestMethod::Post, "TMetodosOrvalia.\"pUploadArquivo\"", {arquivo});
}

std::string TMetodosOrvaliaClient::EchoString(std::string_view value,
                                              std::string_view requestFilter) {
  return TextCommand("TMetodosOrvalia.EchoString", value, requestFilter);
}

std::string TMetodosOrvaliaClient::ReverseString(std::string_view value,
                                                 std::string_view requestFilter) {
  return TextCommand("TMetodosOrvalia.ReverseString", value, requestFilter);
}

std::string TMetodosOrvaliaClient::BuscaPessoas(std::string_view empresa,
                                                std::string_view requestFilter) {
  return TextCommand("TMetodosOrvalia.BuscaPessoas", empresa, requestFilter);
}

// The argument becomes a path segment, so EchoString with "a b" asks for
// "/TMetodosOrvalia/EchoString/a%20b".
std::string TMetodosOrvaliaClient::TextCommand(std::string_view commandText,
                                               std::string_view argument,
                                               std::string_view requestFilter) {
  const JsonValue result =
      connection_->Execute(RestMethod::Get, commandText, {JsonValue(argument)}, requestFilter);
  // Execute guarantees an array but not its content, so emptiness is tested before the first
  // element is touched. Further elements are ignored.
  if (result.empty() || !result[0].is_string()) {
    throw EServerMethodError(
        std::string(commandText) + ": resultado não é texto: " + result.dump().substr(0, 200), 0);
  }
  return result[0].get<std::string>();
}

TMetodosOrvaliaClient& TClientModule1::ServerMethods2Client() {
  if (!serverMethods_) {
    // The proxy keeps a pointer to connection_, so the returned reference is usable only while
    // this module exists and stays in place.
    serverMethods_ = std::make_unique<TMetodosOrvaliaClient>(connection_, InstanceOwner());
  }
  return *serverMethods_;
}

}  // namespace orv
