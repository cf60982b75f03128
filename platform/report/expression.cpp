/*
 * Parses report expressions into trees and evaluates them against an EvalContext.
 * Expression::Parse runs Parser once, which builds immutable ExprNodes and collects the variable
 * names; Evaluate then walks the tree with an Evaluator, asking the context for fields, variables,
 * functions and formatting. TextTemplate::Compile cuts a text into literal parts and parsed
 * expressions, so syntax errors surface at compile time, while unknown functions and wrong
 * argument counts surface only on evaluation.
 */
#include "platform/report/expression.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/report/functions.h"
#include "platform/report/report_error.h"
#include "platform/report/text.h"
#include "platform/report/value_formatter.h"

namespace orv::report {

// One node of the tree; `type` tells which members count. A unary node has one entry in `args`, a
// binary node two, and a call as many as were written.
struct ExprNode {
  enum class Type { Literal, Field, Variable, Call, Unary, Binary };
  Type type = Type::Literal;
  Value literal;
  std::string name;   // variable or function name; data-set name of a field
  std::string field;  // field name
  std::string op;     // operator of a unary or binary node, lower case
  std::vector<std::shared_ptr<const ExprNode>> args;
};

namespace {

using NodePtr = std::shared_ptr<const ExprNode>;

[[noreturn]] void Fail(std::string_view text, const std::string& why) {
  throw ReportError("expression \"" + std::string(text) + "\": " + why);
}

// Recursive descent with one method per precedence level, loosest first: or, and, not, comparison,
// sum, product, sign, primary. "1 + 2 * 3 = 7 and not x" becomes an "and" of the comparison and
// the "not". Each method leaves pos_ just after what it consumed.
class Parser {
 public:
  Parser(std::string_view text, std::set<std::string>& names) : text_(text), names_(names) {}

  NodePtr ParseAll() {
    NodePtr node = ParseOr();
    SkipBlanks();
    // Leftover text is an error; without this test "1 2" would quietly evaluate to 1.
    if (pos_ != text_.size()) Fail(text_, "unexpected \"" + std::string(text_.substr(pos_)) + "\"");
    return node;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  static bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
  }
  // "#" may stand inside a name but not begin one.
  static bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#';
  }

  // Reads a keyword operator ("and") when it stands here as a whole word.
  bool TakeWord(std::string_view word) {
    SkipBlanks();
    if (text_.size() - pos_ < word.size()) return false;
    if (!EqualsNoCase(text_.substr(pos_, word.size()), word)) return false;
    std::size_t end = pos_ + word.size();
    // Keeps "or" from matching the start of a name such as "order".
    if (end < text_.size() && IsIdentChar(text_[end])) return false;
    pos_ = end;
    return true;
  }
  bool TakeSymbol(std::string_view symbol) {
    SkipBlanks();
    // On a mismatch only blanks have been skipped, so the caller can try another symbol at the
    // same place.
    if (text_.substr(pos_, symbol.size()) != symbol) return false;
    pos_ += symbol.size();
    return true;
  }

  static NodePtr Binary(std::string op, NodePtr a, NodePtr b) {
    auto node = std::make_shared<ExprNode>();
    node->type = ExprNode::Type::Binary;
    node->op = std::move(op);
    node->args = {std::move(a), std::move(b)};
    return node;
  }
  static NodePtr Unary(std::string op, NodePtr a) {
    auto node = std::make_shared<ExprNode>();
    node->type = ExprNode::Type::Unary;
    node->op = std::move(op);
    node->args = {std::move(a)};
    return node;
  }

  NodePtr ParseOr() {
    NodePtr left = ParseAnd();
    while (TakeWord("or")) left = Binary("or", left, ParseAnd());
    return left;
  }
  NodePtr ParseAnd() {
    NodePtr left = ParseNot();
    while (TakeWord("and")) left = Binary("and", left, ParseNot());
    return left;
  }
  NodePtr ParseNot() {
    // Binds looser than a comparison: "not a = b" negates the result of a = b.
    if (TakeWord("not")) return Unary("not", ParseNot());
    return ParseComparison();
  }
  NodePtr ParseComparison() {
    NodePtr left = ParseSum();
    // The two-character operators come first; otherwise "<=" would be taken as "<" and "=" would
    // be left where an operand is expected. Only one comparison is read, so "a < b < c" fails on
    // its second "<" unless parentheses group it.
    for (std::string_view op : {"<>", "<=", ">=", "=", "<", ">"}) {
      if (TakeSymbol(op)) return Binary(std::string(op), left, ParseSum());
    }
    return left;
  }
  NodePtr ParseSum() {
    // Growing the tree on its left side keeps subtraction in reading order: 10 - 4 - 3 is (10 - 4)
    // - 3 = 3, not 9.
    NodePtr left = ParseProduct();
    for (;;) {
      if (TakeSymbol("+")) {
        left = Binary("+", left, ParseProduct());
      } else if (TakeSymbol("-")) {
        left = Binary("-", left, ParseProduct());
      } else {
        return left;
      }
    }
  }
  NodePtr ParseProduct() {
    NodePtr left = ParseUnary();
    for (;;) {
      if (TakeSymbol("*")) {
        left = Binary("*", left, ParseUnary());
      } else if (TakeSymbol("/")) {
        left = Binary("/", left, ParseUnary());
      } else {
        return left;
      }
    }
  }
  NodePtr ParseUnary() {
    if (TakeSymbol("-")) return Unary("-", ParseUnary());
    // A plus sign leaves no node behind, so "-" is the only sign the evaluator meets.
    if (TakeSymbol("+")) return ParseUnary();
    return ParsePrimary();
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. A doubled quote stands
  // for one: 'D''Ávila' reads as D'Ávila.
  std::string ReadQuoted(char quote) {
    std::string out;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) Fail(text_, "unclosed quote");
      char c = text_[pos_++];
      if (c == quote) {
        if (pos_ < text_.size() && text_[pos_] == quote) {
          out += quote;
          ++pos_;
          continue;
        }
        return out;
      }
      out += c;
    }
  }

  // Tells a data field from a variable by the form of the content. In DS."Total" the dot is at 2
  // and the length is 10, so the field name starts at 4 and has 10 - 2 - 3 = 5 characters.
  NodePtr Reference(std::string_view content) {
    auto node = std::make_shared<ExprNode>();
    std::size_t dot = content.find(".\"");
    // The size test requires a closing quote distinct from the opening one, so that the length
    // computed below cannot wrap around.
    if (dot != std::string_view::npos && content.size() >= dot + 3 && content.back() == '"') {
      node->type = ExprNode::Type::Field;
      node->name = TrimText(content.substr(0, dot));
      node->field = std::string(content.substr(dot + 2, content.size() - dot - 3));
      if (node->name.empty() || node->field.empty()) Fail(text_, "incomplete data field");
    } else {
      node->type = ExprNode::Type::Variable;
      node->name = TrimText(content);
      if (node->name.empty()) Fail(text_, "empty reference <>");
      // Stored in lower case, the form TextTemplate::UsesVariable looks names up in. Data fields
      // are not recorded.
      names_.insert(LowerAscii(node->name));
    }
    return node;
  }

  NodePtr ParsePrimary() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail(text_, "operand missing");
    char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      NodePtr inner = ParseOr();
      if (!TakeSymbol(")")) Fail(text_, "\")\" missing");
      return inner;
    }
    if (c == '\'') {
      auto node = std::make_shared<ExprNode>();
      node->literal = Value::Text(ReadQuoted('\''));
      return node;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t start = pos_;
      // Takes digits and dots greedily and leaves the judgement to strtod: "1.2.3" is read whole,
      // conversion stops after "1.2", and the number is refused.
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
        ++pos_;
      }
      std::string number(text_.substr(start, pos_ - start));
      char* end = nullptr;
      double d = std::strtod(number.c_str(), &end);
      if (end != number.c_str() + number.size()) Fail(text_, "bad number " + number);
      auto node = std::make_shared<ExprNode>();
      node->literal = Value::Number(d);
      return node;
    }
    // "<" opens a reference only where an operand is expected; after an operand ParseComparison
    // takes it as "less than". So "a < <b>" compares two variables.
    if (c == '<') {
      // A reference: up to the ">" that is not inside the field's quotes.
      std::size_t start = ++pos_;
      bool quoted = false;
      while (pos_ < text_.size() && (quoted || text_[pos_] != '>')) {
        // A field name may thus contain the bracket, as in <DS."a>b">.
        if (text_[pos_] == '"') quoted = !quoted;
        ++pos_;
      }
      if (pos_ >= text_.size()) Fail(text_, "unclosed <");
      std::string_view content = text_.substr(start, pos_ - start);
      ++pos_;
      return Reference(content);
    }
    if (IsIdentStart(c)) {
      std::size_t start = pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      std::string name(text_.substr(start, pos_ - start));
      if (text_.substr(pos_, 2) == ".\"") {
        ++pos_;
        // Called only to move pos_ past the closing quote; Reference gets the raw text, quotes
        // included, and splits it itself.
        ReadQuoted('"');
        return Reference(text_.substr(start, pos_ - start));
      }
      // Tested before the call and variable forms, so a bare true or false is never looked up in
      // the context.
      if (EqualsNoCase(name, "true") || EqualsNoCase(name, "false")) {
        auto node = std::make_shared<ExprNode>();
        node->literal = Value::Boolean(EqualsNoCase(name, "true"));
        return node;
      }
      if (TakeSymbol("(")) {
        auto node = std::make_shared<ExprNode>();
        node->type = ExprNode::Type::Call;
        node->name = name;
        // An empty argument list must be recognised here, because ParseOr fails when it finds no
        // operand.
        if (!TakeSymbol(")")) {
          do {
            node->args.push_back(ParseOr());
          } while (TakeSymbol(","));
          if (!TakeSymbol(")")) Fail(text_, "\")\" missing after the arguments of " + name);
        }
        return node;
      }
      return Reference(name);
    }
    Fail(text_, "unexpected \"" + std::string(1, c) + "\"");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Belongs to the Expression being built, which has to outlive the parser.
  std::set<std::string>& names_;
};

// Walks a tree recursively and keeps no state between nodes. The text is held only to be named in
// error messages.
class Evaluator {
 public:
  Evaluator(std::string_view text, EvalContext& context) : text_(text), context_(context) {}

  Value Eval(const ExprNode& node) {
    switch (node.type) {
      case ExprNode::Type::Literal:
        return node.literal;
      case ExprNode::Type::Field:
        return context_.DataField(node.name, node.field);
      case ExprNode::Type::Variable:
        return context_.Variable(node.name);
      case ExprNode::Type::Unary:
        return EvalUnary(node);
      case ExprNode::Type::Binary:
        return EvalBinary(node);
      case ExprNode::Type::Call:
        return EvalCall(node);
    }
    return {};
  }

 private:
  const ValueFormatter& Fmt() { return context_.Formatter(); }

  Value EvalUnary(const ExprNode& node) {
    Value a = Eval(*node.args[0]);
    if (node.op == "not") return Value::Boolean(!a.AsBoolean());
    return Value::Number(-a.AsNumber());
  }

  static int Compare(const Value& a, const Value& b, const ValueFormatter& fmt) {
    // A Null beside a numeric value is compared as a number; two Nulls, and pairs not wholly
    // numeric or Null, are compared by their text. The distinction matters: 10 is above 9 as a
    // number, but "10" sorts before "9" as text.
    bool numeric = (a.IsNumeric() || a.IsNull()) && (b.IsNumeric() || b.IsNull()) &&
                   !(a.IsNull() && b.IsNull());
    if (numeric) {
      double x = a.AsNumber(), y = b.AsNumber();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Compares bytes, so letter case counts.
    int c = a.AsText(fmt).compare(b.AsText(fmt));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  Value EvalBinary(const ExprNode& node) {
    const std::string& op = node.op;
    // "and" and "or" are handled before both operands are evaluated, so the right one is skipped
    // when the left decides. In "x <> 0 and 10 / x > 2" a zero x therefore raises no division
    // error.
    if (op == "and")
      return Value::Boolean(Eval(*node.args[0]).AsBoolean() && Eval(*node.args[1]).AsBoolean());
    if (op == "or")
      return Value::Boolean(Eval(*node.args[0]).AsBoolean() || Eval(*node.args[1]).AsBoolean());
    Value a = Eval(*node.args[0]);
    Value b = Eval(*node.args[1]);
    if (op == "+") {
      // One text operand turns the plus into joining. Since sums group from the left, 1 + 2 + 'x'
      // adds the numbers first and then joins.
      if (a.IsText() || b.IsText()) return Value::Text(a.AsText(Fmt()) + b.AsText(Fmt()));
      if (a.GetKind() == Value::Kind::DateTime || b.GetKind() == Value::Kind::DateTime) {
        return Value::DateTime(a.AsNumber() + b.AsNumber());
      }
      return Value::Number(a.AsNumber() + b.AsNumber());
    }
    if (op == "-") {
      // A date less a number is a date; a date less a date falls through to a plain number, the
      // days between them.
      if (a.GetKind() == Value::Kind::DateTime && b.GetKind() != Value::Kind::DateTime) {
        return Value::DateTime(a.AsNumber() - b.AsNumber());
      }
      return Value::Number(a.AsNumber() - b.AsNumber());
    }
    if (op == "*") return Value::Number(a.AsNumber() * b.AsNumber());
    if (op == "/") {
      double d = b.AsNumber();
      if (d == 0) Fail(text_, "division by zero");
      return Value::Number(a.AsNumber() / d);
    }
    // Only the six comparison operators get this far, so the last return can stand for ">="
    // without a test.
    int c = Compare(a, b, Fmt());
    if (op == "=") return Value::Boolean(c == 0);
    if (op == "<>") return Value::Boolean(c != 0);
    if (op == "<") return Value::Boolean(c < 0);
    if (op == ">") return Value::Boolean(c > 0);
    if (op == "<=") return Value::Boolean(c <= 0);
    return Value::Boolean(c >= 0);
  }

  void CheckCount(const ExprNode& node, std::size_t count) {
    if (node.args.size() != count) {
      Fail(text_, node.name + " takes " + std::to_string(count) + " argument(s), not " +
                      std::to_string(node.args.size()));
    }
  }

  std::string TextArg(const ExprNode& node, std::size_t i) {
    return Eval(*node.args[i]).AsText(Fmt());
  }

  Value EvalCall(const ExprNode& node) {
    const std::string name = LowerAscii(node.name);
    // The built-in names are matched first, in any letter case; a context function of the same
    // name is not reached.
    if (name == "iif") {
      CheckCount(node, 3);
      // Evaluates only the chosen branch, so the other may hold something that would fail, such as
      // a division by zero.
      return Eval(*node.args[Eval(*node.args[0]).AsBoolean() ? 1 : 2]);
    }
    if (name == "formatfloat") {
      CheckCount(node, 2);
      std::string mask = TextArg(node, 0);
      return Value::Text(Fmt().FormatFloat(mask, Eval(*node.args[1]).AsNumber()));
    }
    if (name == "formatdatetime") {
      CheckCount(node, 2);
      std::string mask = TextArg(node, 0);
      return Value::Text(Fmt().FormatDateTime(mask, Eval(*node.args[1]).AsNumber()));
    }
    if (name == "trim") {
      CheckCount(node, 1);
      return Value::Text(TrimText(TextArg(node, 0)));
    }
    if (name == "uppercase") {
      CheckCount(node, 1);
      return Value::Text(UpperCaseLatin(TextArg(node, 0)));
    }
    if (name == "length") {
      CheckCount(node, 1);
      return Value::Number(static_cast<double>(Utf8Length(TextArg(node, 0))));
    }
    if (name == "copy") {
      CheckCount(node, 3);
      std::string s = TextArg(node, 0);
      // Positions count from 1: copy('abcdef', 2, 3) skips one character and gives "bcd". A start
      // below 1 becomes 1 without shortening the count, so copy('abc', 0, 2) gives "ab".
      double start = std::floor(Eval(*node.args[1]).AsNumber());
      double count = std::floor(Eval(*node.args[2]).AsNumber());
      if (start < 1) start = 1;
      // The byte length is an upper bound on the characters, so a start beyond it is certainly
      // past the end.
      if (count <= 0 || start > static_cast<double>(s.size())) return Value::Text({});
      // The cap keeps the double within what std::size_t can hold, as converting a larger one
      // would be undefined.
      return Value::Text(Utf8Substr(s, static_cast<std::size_t>(start) - 1,
                                    static_cast<std::size_t>(std::min(count, 1e9))));
    }
    const FunctionEntry* entry = context_.Function(node.name);
    if (entry == nullptr) Fail(text_, "unknown function " + node.name);
    // Checked before any argument is evaluated, so the function is called only with the count its
    // entry declares.
    CheckCount(node, entry->parameterCount);
    std::vector<Value> args;
    args.reserve(node.args.size());
    for (const auto& arg : node.args) args.push_back(Eval(*arg));
    return entry->call(args);
  }

  std::string_view text_;
  EvalContext& context_;
};

}  // namespace

Expression Expression::Parse(std::string_view text) {
  Expression e;
  e.text_ = std::string(text);
  // The parser views e.text_ rather than the caller's text. The nodes copy the strings they need,
  // so none of them points into it once e is returned.
  Parser parser(e.text_, e.names_);
  e.root_ = parser.ParseAll();
  return e;
}

Value Expression::Evaluate(EvalContext& context) const {
  Evaluator evaluator(text_, context);
  return evaluator.Eval(*root_);
}

// Splits the text at the delimiters, each expression being parsed at once. With "[" and "]", the
// text Total: [a + b] gives the literal "Total: " and the expression a + b. An empty pair of
// delimiters is an error, since the parser finds no operand.
TextTemplate TextTemplate::Compile(std::string_view text, char open, char close) {
  TextTemplate t;
  std::string literal;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c != open) {
      literal += c;
      ++pos;
      continue;
    }
    // Find the closing delimiter outside quotes.
    std::size_t end = pos + 1;
    // Holds the quote character that is open, or 0. A closing delimiter inside quotes is skipped,
    // as in [FormatFloat('[0]', x)], and the other kind of quote does not end the one that is
    // open.
    char quote = 0;
    while (end < text.size() && (quote != 0 || text[end] != close)) {
      if (quote == 0 && (text[end] == '\'' || text[end] == '"')) {
        quote = text[end];
      } else if (quote != 0 && text[end] == quote) {
        quote = 0;
      }
      ++end;
    }
    if (end >= text.size()) {
      throw ReportError("text \"" + std::string(text) + "\": unclosed " + std::string(1, open));
    }
    if (!literal.empty()) t.parts_.push_back({std::move(literal), nullptr});
    // A moved-from string has unspecified contents, so it is emptied before the next literal is
    // gathered.
    literal.clear();
    t.parts_.push_back({{},
                        std::make_shared<const Expression>(
                            Expression::Parse(text.substr(pos + 1, end - pos - 1)))});
    t.hasExpressions_ = true;
    pos = end + 1;
  }
  if (!literal.empty()) t.parts_.push_back({std::move(literal), nullptr});
  return t;
}

bool TextTemplate::UsesVariable(std::string_view lowerName) const {
  for (const auto& part : parts_) {
    // Literal parts have no expression. The name is compared as given, so it must already be in
    // lower case, like the names the parser stored.
    if (part.expression && part.expression->VariableNames().count(std::string(lowerName)))
      return true;
  }
  return false;
}

}  // namespace orv::report
