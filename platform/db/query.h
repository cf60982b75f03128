#pragma once

// SQL statements with ":NAME" parameters and their result rows.
//
// - The text is set whole or line by line; parameters are made from it (one per distinct name,
//   in order of first appearance; names inside literals, quoted identifiers and comments are
//   text). They are set by name (case ignored) or position and always travel bound, never spliced
//   into the text.
// - Open runs a statement that gives rows (SELECT, selectable procedure, EXECUTE PROCEDURE with
//   outputs); rows are fetched as the cursor moves (Next), all at once with FetchAll, and kept, so
//   First goes back. RecordCount counts the rows fetched so far. Execute runs any other statement
//   (DML, DDL, executable procedures) and RowsAffected tells how many rows it touched.
// - Fields are found by name without regard to case. A name that the result carries more than
//   once keeps it for its first column; the later ones are named NAME_1, NAME_2 ... (the next
//   number still free), as in "SELECT A.*, B.*".
// - NUMERIC/DECIMAL values are exact scaled integers (Decimal), never doubles on the way.
// - BLOB SUB_TYPE TEXT reads and takes text; CHAR values lose their trailing blanks; a NULL reads
//   as "", 0, false or the zero date. Required() reads raise a conversion error on NULL instead.
// - A text read comes whole, whatever its column's character set (a column without one is read
//   as Latin-1 bytes). A text parameter goes in the connection's set; but for a statement that is
//   no query (INSERT, UPDATE, a procedure), one beyond it goes whole first, which a column whose
//   set holds it keeps, and when a column cannot (the server's transliteration failure undoes the
//   statement) the statement runs again with every text narrowed ("?" for the rest).
// - Each query is independent of every other one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "platform/db/connection.h"
#include "platform/db/values.h"

namespace orv::db {

class Query;
class RequiredField;

// A parameter value: null, text, integer, exact decimal, double, date-time, Boolean, or bytes
// for a binary BLOB.
struct DateTimeValue {
  TDateTime value;
};
struct BytesValue {
  std::string bytes;
};
using ParamValue = std::variant<std::monostate, std::string, std::int64_t, Decimal, double,
                                DateTimeValue, bool, BytesValue>;

class Param {
 public:
  const std::string& Name() const;
  void Clear();  // NULL
  void SetString(std::string_view text);
  void SetInteger(std::int64_t value);
  void SetDecimal(Decimal value);
  template <FourDecimalMoney T>
  void SetCurrency(T value) {
    SetDecimal({static_cast<std::int64_t>(value.Units()), 4});
  }
  void SetFloat(double value);
  void SetDateTime(TDateTime value);
  void SetBoolean(bool value);
  void SetBytes(std::string_view bytes);
  const ParamValue& Value() const;
  bool IsNull() const { return std::holds_alternative<std::monostate>(Value()); }

 private:
  friend class Query;
  Param(Query* query, std::size_t index) : query_(query), index_(index) {}
  ParamValue& Slot();
  Query* query_;
  std::size_t index_;
};

// What a column holds, by its SQL type: Text (CHAR, VARCHAR, BLOB SUB_TYPE TEXT), Binary (OCTETS
// text, other BLOBs), Integer and Decimal (scaled integers), Float, Date, Time, DateTime
// (TIMESTAMP) and Boolean.
enum class FieldKind { Text, Binary, Integer, Decimal, Float, Date, Time, DateTime, Boolean };

// Reads of one column of the current row.
class Field {
 public:
  const std::string& Name() const;
  FieldKind Kind() const;
  bool IsNull() const;
  std::string AsString() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  Decimal AsDecimal() const;  // scale of the column; text and doubles read at scale 4
  // Four decimals, halves to even when the column has more.
  std::int64_t AsCurrencyUnits() const;
  template <FourDecimalMoney T>
  T AsCurrency() const {
    return T::FromUnits(AsCurrencyUnits());
  }
  TDateTime AsDateTime() const;
  bool AsBoolean() const;

  // The same reads, raising a conversion error when the value is NULL.
  RequiredField Required() const;

 private:
  friend class Query;
  Field(const Query* query, std::size_t index) : query_(query), index_(index) {}
  const Query* query_;
  std::size_t index_;
};

class RequiredField {
 public:
  std::string AsString() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  Decimal AsDecimal() const;
  std::int64_t AsCurrencyUnits() const;
  template <FourDecimalMoney T>
  T AsCurrency() const {
    return T::FromUnits(AsCurrencyUnits());
  }
  TDateTime AsDateTime() const;
  bool AsBoolean() const;

 private:
  friend class Field;
  explicit RequiredField(Field field) : field_(field) {}
  const Field& Checked(const char* type) const;
  Field field_;
};

class Query {
 public:
  // On the connection's own transaction, or on the one given (of the same connection).
  explicit Query(Connection& connection);
  explicit Query(Transaction& transaction);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Text. Setting it closes the query and makes the parameters again (values of names that
  // stay are kept); a new text is prepared again, the same one keeps its statement. The query
  // also keeps the statements of its last few other texts prepared, for when they come back.
  void ClearSql();
  void AddSql(std::string_view line);  // a line of its own
  void SetSql(std::string_view text);
  const std::string& Sql() const { return sql_; }
  Connection& GetConnection() const { return Conn(); }

  // Close also sets every parameter NULL (a search query that must not keep the last values).
  void SetClearParamsOnClose(bool clear) { clearParamsOnClose_ = clear; }

  std::size_t ParamCount() const { return paramNames_.size(); }
  Param Params(std::size_t index);
  Param ParamByName(std::string_view name);  // raises DbError when the text has no such name
  void ClearParams();                        // every parameter NULL

  void Prepare();  // Open and Execute prepare as needed
  void Open();
  void Execute();
  // Close the cursor; fetched rows are dropped.
  void Close();
  bool Active() const { return active_; }
  std::uint64_t RowsAffected() const { return rowsAffected_; }

  // Cursor.
  void First();
  void Next();
  bool Eof() const;
  bool IsEmpty() const;
  void FetchAll();
  std::size_t RecordCount() const { return rowCount_; }
  std::size_t RecNo() const { return current_ + 1; }

  std::size_t FieldCount() const { return columns_.size(); }
  Field Fields(std::size_t index) const;
  Field FieldByName(std::string_view name) const;  // raises DbError when missing
  std::optional<Field> FindField(std::string_view name) const;

 private:
  friend class Param;
  friend class Field;
  friend class Connection;
  friend class Transaction;

  struct Column {
    std::string name;
    unsigned type = 0;  // SQL_... without the nullable bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    std::size_t blobSlot = 0;  // position among the BLOB columns
  };
  using Statement = PreparedStatement;

  Connection& Conn() const;
  [[noreturn]] void Raise(const DbError& error);
  void Abandon();  // the attachment is gone: drop handles without calling the server
  void Unprepare();
  void SetStatementAside();  // the current statement goes to the connection's set-aside ones
  void EnsurePrepared();
  void ReleaseCursor();
  void CloseCursor();  // Close without the parameter clearing
  void CloseCursorKeepRows();
  bool FetchOne();
  void BuildColumns();
  struct Input;
  bool BuildInput(bool narrowAll, Input& input);
  void RunStatement(bool wantRows);
  std::string ReadBlob(const unsigned char* row, const Column& column);
  [[noreturn]] void UnsupportedType(std::size_t index) const;
  const unsigned char* Row() const;
  std::string BlobText(std::size_t index) const;

  Connection* connection_;
  Transaction* transaction_;
  std::string sql_;
  std::vector<std::string> paramNames_;
  std::vector<std::size_t> slots_;
  std::vector<ParamValue> paramValues_;
  std::string serverSql_;

  std::unique_ptr<Statement> statement_;
  std::vector<Column> columns_;
  std::vector<std::size_t> sortedNames_;  // column indexes by upper-case name
  std::vector<std::string> upperNames_;

  bool clearParamsOnClose_ = false;
  bool active_ = false;
  bool cursorOpen_ = false;
  bool eof_ = true;
  std::vector<unsigned char> rows_;       // fetched rows, message layout, one after another
  std::vector<std::string> blobs_;        // BLOB contents, blobColumns_ per row
  std::vector<std::size_t> blobColumns_;  // result columns that are BLOBs
  std::size_t rowCount_ = 0;
  std::size_t current_ = 0;
  std::size_t messageLength_ = 0;
  std::uint64_t rowsAffected_ = 0;
};

}  // namespace orv::db
