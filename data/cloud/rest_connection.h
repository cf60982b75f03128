#pragma once

// Connection to the application server's REST interface of server methods, and the commands run
// on it.
//
// Wire form: a command "Class.Method" (a quoted method name such as Class."Method" keeps its
// quotes) is addressed as
//   <protocolo>://<host>:<porta><contexto>/Class/Method[/arg1/arg2...][?requestFilter]
// with every path segment percent-encoded. GET carries the text arguments as path segments;
// POST carries them as the body {"_parameters":[arg1, ...]} ("application/json"). The server
// answers 200 with {"result":[value, ...]}, or an error status whose body may be {"error":"text"}.
// Basic authentication goes with every request when a user is set.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/cloud/cloud_settings.h"
#include "data/cloud/produto_model.h"
#include "dfe/text/exceptions.h"
#include "platform/http_client.h"

namespace orv {

// "Basic " and the Base64 of "user:password".
std::string BasicAuthorization(std::string_view user, std::string_view password);

// A command the server refused or answered in a form that is no result. The HTTP status is 0 when
// the answer came with 200.
class EServerMethodError : public EOrvException {
 public:
  EServerMethodError(const std::string& message, long status)
      : EOrvException(message), status_(status) {}
  long Status() const { return status_; }

 private:
  long status_;
};

enum class RestMethod { Get, Post };

class RestConnection {
 public:
  // Opens nothing: every command is one request. The HTTP client must outlive the connection.
  RestConnection(HttpClient& http, AppServerSettings settings);

  const AppServerSettings& Settings() const { return settings_; }

  // Runs the command and returns the "result" array of the answer. GET takes text arguments only.
  // Transport failures raise HttpError; answers that are no result raise EServerMethodError.
  JsonValue Execute(RestMethod method, std::string_view commandText,
                    const std::vector<JsonValue>& arguments, std::string_view requestFilter = {});

  // The address of a command with its path arguments.
  std::string CommandUrl(std::string_view commandText, const std::vector<JsonValue>& pathArguments,
                         std::string_view requestFilter) const;

 private:
  HttpClient* http_;
  AppServerSettings settings_;
};

}  // namespace orv
