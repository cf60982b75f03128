#pragma once

#include <string>

#include "dfe/exceptions.h"

namespace orv {

// Exception of the NF-e component's classes (document list, report link, service inputs).
class EOrvNFeException : public EOrvDFeException {
 public:
  explicit EOrvNFeException(const std::string& message) : EOrvDFeException(message) {}
};

}  // namespace orv
