#pragma once

#include <stdexcept>
#include <string>

namespace orv::report {

// Any failure of the report engine: a template it refuses, an expression that cannot be
// evaluated, a picture it cannot decode, an output it cannot write.
class ReportError : public std::runtime_error {
 public:
  explicit ReportError(const std::string& what) : std::runtime_error(what) {}
};

// A template that cannot be read or that uses what the engine does not offer.
class TemplateError : public ReportError {
 public:
  explicit TemplateError(const std::string& what) : ReportError(what) {}
};

}  // namespace orv::report
