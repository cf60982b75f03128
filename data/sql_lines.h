#pragma once

// Query texts kept as their lines.

#include <span>
#include <string_view>

#include "platform/db/query.h"

namespace orv {

inline void SetSqlLines(db::Query& query, std::span<const std::string_view> lines) {
  query.ClearSql();
  for (std::string_view line : lines) query.AddSql(line);
}

// Close, set the first parameter, open: how a query of one key is opened again.
inline void ReopenWith(db::Query& query, std::int64_t key) {
  query.Close();
  query.Params(0).SetInteger(key);
  query.Open();
}

}  // namespace orv
