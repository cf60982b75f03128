#pragma once

#include <stdexcept>
#include <string>

namespace orv {

// Conversion of a text that is not a number or date (the platform's conversion error).
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Silent abort: ends an operation without a message; the top-level handlers drop it unseen.
class EAbort : public std::runtime_error {
 public:
  explicit EAbort(const std::string& message = "Operation aborted") : std::runtime_error(message) {}
};

// Common base of the fiscal-document exceptions.
class EOrvException : public std::runtime_error {
 public:
  explicit EOrvException(const std::string& message) : std::runtime_error(message) {}
};

// Exception of the fiscal-document code. Create passes the text through ToMessageText, CreateDef
// takes it unchanged; both come out the same since ToMessageText keeps the text.
class EOrvDFeException : public EOrvException {
 public:
  explicit EOrvDFeException(const std::string& message) : EOrvException(message) {}
  static EOrvDFeException CreateDef(const std::string& message) {
    return EOrvDFeException(message);
  }
};

// Certificate whose private key cannot be exported.
class EOrvDFeExceptionNoPrivateKey : public EOrvDFeException {
 public:
  explicit EOrvDFeExceptionNoPrivateKey(const std::string& message) : EOrvDFeException(message) {}
};

// Socket time-out of a web-service call.
class EOrvDFeExceptionTimeOut : public EOrvDFeException {
 public:
  explicit EOrvDFeExceptionTimeOut(const std::string& message) : EOrvDFeException(message) {}
};

}  // namespace orv
