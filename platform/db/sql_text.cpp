/*
 * Rewrites SQL text before it goes to the server, without parsing its grammar. Both public
 * functions walk the text once and use the same two helpers to step over comments, literals and
 * quoted identifiers, so a ":" or "?" inside those is never taken for a parameter. Nothing is kept
 * between calls.
 */
#include "platform/db/sql_text.h"

#include "platform/db/names.h"

namespace orv::db {

namespace {

bool NameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool NamePart(char c) {
  return NameStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// The end of the literal or quoted identifier that starts at i; a doubled quote stays inside.
std::size_t QuotedEnd(std::string_view sql, std::size_t i) {
  // For 'a''b' the pair at 2 and 3 is skipped and the result is 6, one past the last quote.
  // Without a closing quote it is the text's size.
  const char quote = sql[i];
  std::size_t j = i + 1;
  while (j < sql.size()) {
    if (sql[j] == quote) {
      if (j + 1 < sql.size() && sql[j + 1] == quote) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return j;
}

// The end of the comment that starts at i, or i when none does.
std::size_t CommentEnd(std::string_view sql, std::size_t i) {
  std::string_view end;
  if (sql.substr(i, 2) == "--") end = "\n";
  if (sql.substr(i, 2) == "/*") end = "*/";
  if (end.empty()) return i;
  const std::size_t stop = sql.find(end, i + 2);
  return stop == std::string_view::npos ? sql.size() : stop + end.size();
}

}  // namespace

std::string Utf8Literals(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  for (std::size_t i = 0; i < sql.size();) {
    std::size_t end = CommentEnd(sql, i);
    const char c = sql[i];
    if (end == i && (c == '\'' || c == '"')) end = QuotedEnd(sql, i);
    if (end == i) {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::string_view piece = sql.substr(i, end - i);
    // A name character right before the quote means the literal already has a prefix, as in
    // _WIN1252'...' or x'...', and a second one would break it.
    const bool introduced = i > 0 && NamePart(sql[i - 1]);
    if (c == '\'' && !introduced) {
      // One byte beyond ASCII is enough: 'ação' becomes _UTF8'ação', while 'abc' stays as it is.
      for (const char b : piece)
        if (static_cast<unsigned char>(b) >= 0x80) {
          out += "_UTF8";
          break;
        }
    }
    out.append(piece);
    i = end;
  }
  return out;
}

ParsedSql ParseSql(std::string_view sql) {
  ParsedSql out;
  out.text.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    std::size_t end = CommentEnd(sql, i);
    if (end == i && (c == '\'' || c == '"')) end = QuotedEnd(sql, i);
    if (end != i) {
      // A comment, a literal or a quoted identifier, as it is.
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == ':' && i + 1 < sql.size() && NameStart(sql[i + 1])) {
      std::size_t j = i + 1;
      while (j < sql.size() && NamePart(sql[j])) ++j;
      std::string name(sql.substr(i + 1, j - i - 1));
      // "A = :X OR B = :x OR C = :Y" gives names X, Y and slots 0, 0, 1: one slot for each "?"
      // written.
      std::size_t index = 0;
      while (index < out.names.size() && !SameName(out.names[index], name)) ++index;
      if (index == out.names.size()) out.names.push_back(name);
      out.slots.push_back(index);
      out.text.push_back('?');
      i = j;
    } else if (c == '?') {
      // Each bare "?" gets its own empty name, which no ":NAME" can match.
      out.names.emplace_back();
      out.slots.push_back(out.names.size() - 1);
      out.text.push_back('?');
      ++i;
    } else {
      out.text.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace orv::db
