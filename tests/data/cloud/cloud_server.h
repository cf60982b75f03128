#pragma once

// Runs cloud_server.py for one test: the product server and the application server on
// 127.0.0.1, recording every request with the problems it found in it.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/json.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

struct CloudRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // raw bytes
  long status = 0;   // the server's answer
  std::vector<std::string> problems;

  std::optional<std::string> Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

class CloudServer {
 public:
  // Arguments of cloud_server.py besides --log ("--user", "u", ...).
  explicit CloudServer(const std::vector<std::string>& arguments = {})
      : log_(dir_.File("requests.jsonl")) {
    std::vector<std::string> argv =
        PythonCommand({ORV_SOURCE_DIR "/tests/data/cloud/cloud_server.py", "--log", log_});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    process_ = std::make_unique<ChildProcess>(argv, ChildProcess::Output::kCapture);
    port_ = ReadPort(*process_, "cloud server");
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The requests answered so far, oldest first (the server logs before it answers).
  std::vector<CloudRequest> Requests() const {
    std::vector<CloudRequest> requests;
    for (const Json& entry : ReadJsonLines(log_)) {
      CloudRequest r;
      r.method = Text(entry, "method");
      r.path = Text(entry, "path");
      r.body = Text(entry, "body");
      r.status = std::stol(Text(entry, "status"));
      for (const Json& pair : Items(entry, "headers")) {
        const auto& items = std::get<Json::Array>(pair.value);
        r.headers.emplace_back(std::get<std::string>(items.at(0).value),
                               std::get<std::string>(items.at(1).value));
      }
      for (const Json& problem : Items(entry, "problems")) {
        r.problems.push_back(std::get<std::string>(problem.value));
      }
      requests.push_back(std::move(r));
    }
    return requests;
  }

 private:
  TempDir dir_;
  std::string log_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace orv::test
