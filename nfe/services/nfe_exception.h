#pragma once

#include <string>

#include "dfe/text/exceptions.h"

namespace orv {

// Exception of the NF-e component's classes (document list, report link, service inputs).
class EOrvNFeException : public EOrvDFeException {
 public:
  explicit EOrvNFeException(const std::string& message) : EOrvDFeException(message) {}
};

}  // namespace orv
