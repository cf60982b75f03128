#pragma once

// Query texts kept as their lines.

#include <span>
#include <string>
#include <string_view>

#include "platform/db/query.h"

namespace orv {

// The lines as the query's text, joined as AddSql joins them, every parameter NULL. The text set
// again keeps the statement prepared.
inline void SetSqlLines(db::Query& query, std::span<const std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  query.SetSql(text);
  query.ClearParams();
}

// Close, set the first parameter, open: how a query of one key is opened again.
inline void ReopenWith(db::Query& query, std::int64_t key) {
  query.Close();
  query.Params(0).SetInteger(key);
  query.Open();
}

}  // namespace orv
