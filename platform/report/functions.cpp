/*
 * Turns a Pascal-style declaration into a callable entry once, at registration, so that a lookup
 * has nothing left to parse. Add cuts the name from between the word "function" and the first
 * parenthesis, counts the parameters up to the first closing one and stores both with the
 * callback. Add and Find compare names without regard to case, which keeps one entry per name.
 */
#include "platform/report/functions.h"

#include <cctype>
#include <stdexcept>

#include "platform/report/text.h"

namespace orv::report {

namespace {

bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// "a, b : String; const c: Integer" holds three parameters.
std::size_t CountParameters(std::string_view list) {
  std::size_t count = 0;
  std::size_t start = 0;
  // An empty list still runs one pass, whose blank group adds nothing, so "()" gives 0.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view group = list.substr(start, end - start);
    group = group.substr(0, group.find(':'));
    if (!TrimText(group).empty()) {
      std::size_t names = 1;
      for (char c : group) names += (c == ',');
      count += names;
    }
    start = end + 1;
  }
  return count;
}

}  // namespace

void FunctionRegistry::Add(std::string_view declaration, std::string_view category,
                           ReportFunction call) {
  std::string lower = LowerAscii(declaration);
  std::size_t pos = lower.find("function");
  std::size_t open = declaration.find('(');
  std::size_t close = declaration.find(')');
  if (pos == std::string::npos || open == std::string_view::npos ||
      close == std::string_view::npos || close < open || open < pos) {
    throw std::invalid_argument("not a function declaration: " + std::string(declaration));
  }
  // 8 is the length of "function": in "function SONUMEROS(s: String)" the parenthesis is at 18, so
  // the ten characters from 8 are cut and trimmed.
  std::string name = TrimText(declaration.substr(pos + 8, open - pos - 8));
  bool valid = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name) valid = valid && IsIdentChar(c);
  if (!valid)
    throw std::invalid_argument("not a function declaration: " + std::string(declaration));

  FunctionEntry entry{name, std::string(declaration), std::string(category),
                      CountParameters(declaration.substr(open + 1, close - open - 1)),
                      std::move(call)};
  for (auto& existing : entries_) {
    if (EqualsNoCase(existing.name, name)) {
      existing = std::move(entry);
      return;
    }
  }
  // Growing the vector can move the entries, so a pointer from an earlier Find must not be kept
  // across Add.
  entries_.push_back(std::move(entry));
}

const FunctionEntry* FunctionRegistry::Find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (EqualsNoCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace orv::report
