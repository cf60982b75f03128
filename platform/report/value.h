#pragma once

// A value of a report expression, data-set field or variable.

#include <string>
#include <string_view>
#include <utility>

namespace orv::report {

class ValueFormatter;

class Value {
 public:
  enum class Kind { Null, Boolean, Number, Text, DateTime };

  Value() = default;
  static Value Boolean(bool b) { return Value(Kind::Boolean, b ? 1 : 0, {}); }
  static Value Number(double d) { return Value(Kind::Number, d, {}); }
  static Value DateTime(double days) { return Value(Kind::DateTime, days, {}); }
  static Value Text(std::string s) { return Value(Kind::Text, 0, std::move(s)); }

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsText() const { return kind_ == Kind::Text; }
  // Number, date-time and Boolean values compare and add as numbers.
  bool IsNumeric() const {
    return kind_ == Kind::Number || kind_ == Kind::DateTime || kind_ == Kind::Boolean;
  }

  // Null gives 0; a text must hold a number written with a point or a comma (else ReportError).
  double AsNumber() const;
  // Null, 0, "", "False" and "0" are false; a text other than those raises ReportError.
  bool AsBoolean() const;
  // The raw text (bytes of a blob) of a text value; other kinds as DisplayText.
  std::string AsText(const ValueFormatter& formatter) const;
  // How the value shows in a memo without a display format: numbers in the general form,
  // date-times as "dd/mm/yyyy" (with " hh:nn:ss" when the time is not midnight), Booleans as
  // "True"/"False", Null as "".
  std::string DisplayText(const ValueFormatter& formatter) const;
  // The stored text of a text value; empty for other kinds.
  const std::string& TextRef() const { return text_; }

 private:
  Value(Kind k, double d, std::string s) : kind_(k), number_(d), text_(std::move(s)) {}
  Kind kind_ = Kind::Null;
  double number_ = 0;
  std::string text_;
};

}  // namespace orv::report
