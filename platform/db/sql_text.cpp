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

}  // namespace

ParsedSql ParseSql(std::string_view sql) {
  ParsedSql out;
  out.text.reserve(sql.size());
  std::size_t i = 0;
  auto copyUntil = [&](std::string_view end) {
    std::size_t stop = sql.find(end, i);
    stop = stop == std::string_view::npos ? sql.size() : stop + end.size();
    out.text.append(sql.substr(i, stop - i));
    i = stop;
  };
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // Literal or quoted identifier; a doubled quote stays inside.
      std::size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == c) {
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      copyUntil("\n");
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      copyUntil("*/");
    } else if (c == ':' && i + 1 < sql.size() && NameStart(sql[i + 1])) {
      std::size_t j = i + 1;
      while (j < sql.size() && NamePart(sql[j])) ++j;
      std::string name(sql.substr(i + 1, j - i - 1));
      std::size_t index = 0;
      while (index < out.names.size() && !SameName(out.names[index], name)) ++index;
      if (index == out.names.size()) out.names.push_back(name);
      out.slots.push_back(index);
      out.text.push_back('?');
      i = j;
    } else if (c == '?') {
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
