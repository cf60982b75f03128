#pragma once

// Proxy of the application server's class TMetodosOrvalia, and the client module that holds the
// REST connection and the proxy.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/cloud/cloud_settings.h"
#include "data/cloud/rest_connection.h"

namespace orv {

// Each method is one command on the connection; errors reach the caller (HttpError,
// EServerMethodError). Arguments travel as values, so nothing is left for the proxy to release
// whatever InstanceOwner says.
class TMetodosOrvaliaClient {
 public:
  explicit TMetodosOrvaliaClient(RestConnection& connection)
      : TMetodosOrvaliaClient(connection, true) {}
  TMetodosOrvaliaClient(RestConnection& connection, bool instanceOwner)
      : connection_(&connection), instanceOwner_(instanceOwner) {}

  bool InstanceOwner() const { return instanceOwner_; }

  // The sender marshalled to JSON, or null when there is none.
  void DSServerModuleCreate(const std::optional<JsonValue>& sender);
  // A file as fArquivoParaJSON gives it.
  void pUploadArquivo(const JsonValue& arquivo);
  std::string EchoString(std::string_view value, std::string_view requestFilter = {});
  std::string ReverseString(std::string_view value, std::string_view requestFilter = {});
  std::string BuscaPessoas(std::string_view empresa, std::string_view requestFilter = {});

 private:
  std::string TextCommand(std::string_view commandText, std::string_view argument,
                          std::string_view requestFilter);

  RestConnection* connection_;
  bool instanceOwner_;
};

class TClientModule1 {
 public:
  // Opens no connection. The HTTP client must outlive the module.
  TClientModule1(HttpClient& http, AppServerSettings settings)
      : connection_(http, std::move(settings)) {}

  RestConnection& DSRestConnection1() { return connection_; }
  bool InstanceOwner() const { return true; }
  // The proxy, made on the first call.
  TMetodosOrvaliaClient& ServerMethods2Client();

 private:
  RestConnection connection_;
  std::unique_ptr<TMetodosOrvaliaClient> serverMethods_;
};

}  // namespace orv
