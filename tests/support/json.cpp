/*
 * Reads JSON by recursive descent into a Json tree and offers typed lookups on it. ParseJson hands
 * the text to a JsonReader, whose Read() chooses by the first character and is called back by
 * ReadObject and ReadArray for nested values. The lookups go through Json::Field, directly or by
 * way of Items. ReadJsonLines parses a log line by line, and JsonQuote goes the other way, from
 * text to a literal.
 */
#include "tests/support/json.h"

#include <fstream>
#include <stdexcept>

namespace orv::test {

namespace {

// The methods share pos_: each one starts there and leaves it just past what it consumed. The
// reader holds only a view, so the text must outlive it.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  Json ReadDocument() {
    Json value = Read();
    SkipBlanks();
    if (pos_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON not understood (" + what + ") at " + std::to_string(pos_));
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != npos) ++pos_;
  }

  char Next() {
    if (pos_ >= text_.size()) Fail("unexpected end");
    return text_[pos_++];
  }

  void Expect(char c) {
    if (Next() != c) Fail(std::string("expected ") + c);
  }

  // Moves pos_ only on a match, so callers can try one word after another. Near the end substr
  // gives a shorter piece, which simply does not match.
  bool Accept(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json Read() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("unexpected end");
    char c = text_[pos_];
    if (c == '{') return ReadObject();
    if (c == '[') return ReadArray();
    if (c == '"') return Json{ReadString()};
    if (Accept("null")) return Json{nullptr};
    if (Accept("true")) return Json{true};
    if (Accept("false")) return Json{false};
    // A number is kept as its run of characters, so no precision is lost, and 12 and "12" give the
    // same value.
    size_t start = pos_;
    while (pos_ < text_.size() && std::string_view("+-.0123456789eE").find(text_[pos_]) != npos) {
      ++pos_;
    }
    if (start == pos_) Fail("unknown value");
    return Json{std::string(text_.substr(start, pos_ - start))};
  }

  Json ReadObject() {
    Expect('{');
    Json::Object object;
    SkipBlanks();
    // The empty object is settled before the loop, so after a comma a member must follow: {"a":1,}
    // fails because ReadString expects a quote. ReadArray follows the same pattern.
    if (Accept("}")) return Json{std::move(object)};
    for (;;) {
      SkipBlanks();
      std::string key = ReadString();
      SkipBlanks();
      Expect(':');
      object.emplace_back(std::move(key), Read());
      SkipBlanks();
      if (Accept("}")) return Json{std::move(object)};
      Expect(',');
    }
  }

  Json ReadArray() {
    Expect('[');
    Json::Array array;
    SkipBlanks();
    if (Accept("]")) return Json{std::move(array)};
    for (;;) {
      array.push_back(Read());
      SkipBlanks();
      if (Accept("]")) return Json{std::move(array)};
      Expect(',');
    }
  }

  std::string ReadString() {
    Expect('"');
    std::string out;
    for (;;) {
      char c = Next();
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      char escape = Next();
      // The two strings pair up by position: n is at index 5 of kFrom, and index 5 of kTo is the
      // line feed.
      constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
      if (auto at = kFrom.find(escape); at != npos) {
        out += kTo[at];
      } else if (escape == 'u') {
        if (pos_ + 4 > text_.size()) Fail("short \\u escape");
        unsigned long code = std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16);
        pos_ += 4;
        if (code > 0xFF) Fail("code point above 255");
        out += static_cast<char>(code);
      } else {
        Fail("unknown escape");
      }
    }
  }

  static constexpr auto npos = std::string_view::npos;
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

const Json* Json::Field(std::string_view name) const {
  const auto* object = std::get_if<Object>(&value);
  if (object == nullptr) return nullptr;
  // ReadObject keeps repeated names, and the first one wins here. The pointer leads into this
  // object's tree and is good only while that stays unchanged.
  for (const auto& [key, field] : *object) {
    if (key == name) return &field;
  }
  return nullptr;
}

Json ParseJson(std::string_view text) {
  return JsonReader(text).ReadDocument();
}

std::string Text(const Json& entry, std::string_view name) {
  const Json* field = entry.Field(name);
  const auto* text = field != nullptr ? std::get_if<std::string>(&field->value) : nullptr;
  if (text == nullptr) throw std::runtime_error("JSON entry without " + std::string(name));
  return *text;
}

std::optional<std::string> OptionalText(const Json& entry, std::string_view name) {
  const Json* field = entry.Field(name);
  if (field == nullptr || std::holds_alternative<std::nullptr_t>(field->value)) return {};
  // A member that is present but not text still raises, through Text.
  return Text(entry, name);
}

std::optional<bool> OptionalBool(const Json& entry, std::string_view name) {
  const Json* field = entry.Field(name);
  if (field == nullptr || std::holds_alternative<std::nullptr_t>(field->value)) return {};
  const auto* flag = std::get_if<bool>(&field->value);
  if (flag == nullptr) throw std::runtime_error("JSON member " + std::string(name) + " not bool");
  return *flag;
}

// Returns a reference into the entry, or to one shared empty list, so the entry must outlive its
// use. A member of another type raises instead of passing for empty.
const Json::Array& Items(const Json& entry, std::string_view name) {
  static const Json::Array kNone;
  const Json* field = entry.Field(name);
  if (field == nullptr || std::holds_alternative<std::nullptr_t>(field->value)) return kNone;
  const auto* items = std::get_if<Json::Array>(&field->value);
  if (items == nullptr) throw std::runtime_error("JSON member " + std::string(name) + " not list");
  return *items;
}

std::vector<Json> ReadJsonLines(const std::string& path) {
  std::vector<Json> entries;
  std::ifstream log(path, std::ios::binary);
  std::string line;
  while (std::getline(log, line)) {
    // getline reaches the end of the file only when the line had no line end: of "{}\n{" the first
    // line is parsed and the "{" is dropped. A file that cannot be opened ends the loop at once.
    if (log.eof()) break;
    if (!line.empty()) entries.push_back(ParseJson(line));
  }
  return entries;
}

std::string JsonQuote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::vector<std::string> Texts(const Json& entry, std::string_view name) {
  std::vector<std::string> texts;
  for (const Json& item : Items(entry, name)) {
    // Numbers pass as well, since the reader stores them as strings; null, true, false and nested
    // values raise.
    const auto* text = std::get_if<std::string>(&item.value);
    if (text == nullptr)
      throw std::runtime_error("list " + std::string(name) + " holds an item that is not text");
    texts.push_back(*text);
  }
  return texts;
}

}  // namespace orv::test
