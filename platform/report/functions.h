#pragma once

// Functions that template expressions may call besides the built-in ones, registered by the
// caller with a Pascal-style declaration ("function SONUMEROS(s: String) : String") and a
// category. Names compare without regard to case; a later registration of a name replaces the
// earlier one.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/value.h"

namespace orv::report {

using ReportFunction = std::function<Value(std::span<const Value> args)>;

struct FunctionEntry {
  std::string name;
  std::string declaration;
  std::string category;
  std::size_t parameterCount = 0;
  ReportFunction call;
};

class FunctionRegistry {
 public:
  // Raises std::invalid_argument when the declaration has no "function NAME(...)" form.
  void Add(std::string_view declaration, std::string_view category, ReportFunction call);
  // The entry of the name, or nullptr.
  const FunctionEntry* Find(std::string_view name) const;
  const std::vector<FunctionEntry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<FunctionEntry> entries_;
};

}  // namespace orv::report
