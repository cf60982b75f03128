#pragma once

// Expressions of memo texts, visibility conditions and barcode contents.
//
// Operands: numbers (1, 2.5), strings ('it''s'), True/False, data fields (<Set."Field"> or
// Set."Field"), variables (<Name> or Name), function calls (Name(a, b)). Operators, from the
// loosest: or; and; not; = <> < > <= >=; + -; * /; unary -. "+" joins texts when either side is
// a text. Built-in functions: IIF(c, a, b) (only the chosen branch is evaluated),
// FormatFloat(mask, n), FormatDateTime(mask, d), Trim(s), Copy(s, start, count) (1-based
// characters), Length(s), UpperCase(s); other names go to the caller's function registry.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/value.h"

namespace orv::report {

class ValueFormatter;
struct FunctionEntry;

// What an expression reads while it is evaluated.
class EvalContext {
 public:
  virtual ~EvalContext() = default;
  virtual Value DataField(std::string_view dataSet, std::string_view field) = 0;
  virtual Value Variable(std::string_view name) = 0;
  virtual const FunctionEntry* Function(std::string_view name) = 0;
  virtual const ValueFormatter& Formatter() = 0;
};

struct ExprNode;

class Expression {
 public:
  // Raises ReportError naming the text when it is not an expression.
  static Expression Parse(std::string_view text);
  Value Evaluate(EvalContext& context) const;
  const std::string& Text() const { return text_; }
  // Lower-case names of the variables the expression reads.
  const std::set<std::string>& VariableNames() const { return names_; }

 private:
  std::string text_;
  std::shared_ptr<const ExprNode> root_;
  std::set<std::string> names_;
};

// A text with expressions between delimiters ("Page [Page] of [TotalPages]").
class TextTemplate {
 public:
  struct Part {
    std::string literal;
    std::shared_ptr<const Expression> expression;  // set for an expression part
  };
  // Raises ReportError for an unclosed delimiter or a bad expression.
  static TextTemplate Compile(std::string_view text, char open = '[', char close = ']');

  bool HasExpressions() const { return hasExpressions_; }
  bool UsesVariable(std::string_view lowerName) const;
  const std::vector<Part>& Parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
  bool hasExpressions_ = false;
};

}  // namespace orv::report
