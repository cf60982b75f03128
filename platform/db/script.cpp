/*
 * Cuts SQL scripts into single statements, runs them on a connection's default transaction and
 * creates databases. SplitScript walks the text once, copying literals and comments whole so that
 * a terminator inside them does not count, and its finish step either switches the terminator or
 * keeps a statement. ExecuteScript sends each result to the server without parameters and rolls
 * back before raising a statement's error. CreateDatabase shares no state with them.
 */
#include "platform/db/script.h"

#include "platform/db/fb_api.h"
#include "platform/db/names.h"
#include "platform/db/query.h"
#include "platform/db/sql_text.h"
#include "platform/db/values.h"

namespace orv::db {

using namespace Firebird;

namespace {

// Control characters count as blanks too; the unsigned cast keeps bytes from 0x80 up, such as
// those of accented letters, from comparing as negative and being cut off.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Removes comments that stand before the statement's first word.
std::string_view SkipLeadingComments(std::string_view s) {
  // Blanks and comments can alternate, so each round trims again; a comment that never ends leaves
  // an empty view, which SplitScript drops.
  while (true) {
    s = Trimmed(s);
    if (s.substr(0, 2) == "--") {
      std::size_t end = s.find('\n');
      s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
    } else if (s.substr(0, 2) == "/*") {
      std::size_t end = s.find("*/");
      s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 2);
    } else {
      return s;
    }
  }
}

}  // namespace

std::vector<std::string> SplitScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string terminator = ";";
  std::string current;
  std::size_t i = 0;
  // "SET TERM ^ ;" arrives here as "SET TERM ^", so "^" takes over until "SET TERM ; ^" turns it
  // back. body points into current, so it must be copied out before the clear.
  auto finish = [&] {
    std::string_view body = SkipLeadingComments(current);
    std::string upper = UpperName(body.substr(0, 9));
    if (upper.rfind("SET TERM", 0) == 0) {
      std::string_view rest = Trimmed(body.substr(8));
      terminator = std::string(rest);
    } else if (!body.empty()) {
      statements.emplace_back(body);
    }
    current.clear();
  };
  while (i < script.size()) {
    char c = script[i];
    if (c == '\'' || c == '"') {
      // A doubled quote passes as two literals side by side, which copies the same text.
      std::size_t j = i + 1;
      while (j < script.size() && script[j] != c) ++j;
      current.append(script.substr(i, j + 1 - i));
      i = j + 1;
    } else if (script.substr(i, 2) == "--") {
      std::size_t j = script.find('\n', i);
      j = j == std::string_view::npos ? script.size() : j;
      // The newline stays for the next round; without it the following line would become part of
      // the comment.
      current.append(script.substr(i, j - i));
      i = j;
    } else if (script.substr(i, 2) == "/*") {
      std::size_t j = script.find("*/", i + 2);
      j = j == std::string_view::npos ? script.size() : j + 2;
      current.append(script.substr(i, j - i));
      i = j;
    } else if (script.substr(i, terminator.size()) == terminator) {
      // A "SET TERM" line ends with the terminator in force.
      i += terminator.size();
      finish();
    } else {
      current.push_back(c);
      ++i;
    }
  }
  // Keeps a last statement that has no terminator.
  finish();
  return statements;
}

void ExecuteScript(Connection& connection, std::string_view script) {
  Transaction& transaction = connection.DefaultTransaction();
  std::vector<std::string> statements = SplitScript(script);
  connection.FreeStatementsAside();  // a script may change the tables
  transaction.StartTransaction();
  for (std::size_t n = 0; n < statements.size(); ++n) {
    const std::string& sql = statements[n];
    if (SameName(sql, "COMMIT") || SameName(sql, "COMMIT WORK")) {
      transaction.CommitAndRestart();
      continue;
    }
    // Statements run as written: a ":NAME" in a procedure body is a variable, not a parameter.
    fb::Status status;
    const std::string text = connection.Utf8Text() ? sql : Utf8Literals(sql);
    ITransaction* handle = transaction.Handle();
    transaction.MayWrite();
    connection.Attachment()->execute(&status, handle, 0, text.c_str(), SQL_DIALECT_V6, nullptr,
                                     nullptr, nullptr, nullptr);
    if (status.Failed()) {
      std::string first = sql.substr(0, sql.find('\n'));
      // The error is copied before the rollback, which undoes only the work since the last COMMIT.
      // The position starts at 1 and counts COMMIT entries but not SET TERM lines.
      DbError error = status.Error();
      transaction.Rollback();
      connection.Raise(DbError(std::string(error.what()) + "\n(instrução " + std::to_string(n + 1) +
                                   " do script: " + first + ")",
                               error.Codes()));
    }
  }
  transaction.Commit();
}

void CreateDatabase(const ConnectionParams& params) {
  fb::Xpb dpb(IXpbBuilder::DPB);
  if (!params.userName.empty()) dpb.Str(isc_dpb_user_name, params.userName);
  if (!params.password.empty()) dpb.Str(isc_dpb_password, params.password);
  if (!params.characterSet.empty()) {
    dpb.Str(isc_dpb_lc_ctype, params.characterSet);
    dpb.Str(isc_dpb_set_db_charset, params.characterSet);
  }
  dpb.Int(isc_dpb_page_size, 16384);
  dpb.Int(isc_dpb_sql_dialect, 3);
  fb::Status status;
  std::string target = params.AttachString();
  fb::Ref<IAttachment> attachment(
      fb::Provider()->createDatabase(&status, target.c_str(), dpb.Length(), dpb.Buffer()));
  status.Check();
  attachment->detach(&status);
  // A successful detach already releases the interface, so the reference gives it up only then.
  if (!status.Failed()) attachment.Done();
  status.Check();
}

}  // namespace orv::db
