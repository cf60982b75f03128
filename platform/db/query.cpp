/*
 * Runs SQL through the Firebird client interfaces and turns parameters and result columns into the
 * program's own types. SetSql parses the text into parameter names and slots, Param stores values,
 * and RunStatement prepares the statement, packs the values into an input message with BuildInput
 * and executes it or opens a cursor. FetchOne appends each raw row to rows_ and its BLOBs to
 * blobs_, where they stay until the cursor is closed for good, and Field decodes the current row
 * from there on each call. Param and Field are only a query and an index, so they depend on the
 * query's present state.
 */
#include "platform/db/query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/db/fb_api.h"
#include "platform/db/names.h"
#include "platform/db/prepared_statement.h"
#include "platform/db/sql_text.h"
#include "platform/unicode.h"

namespace orv::db {

using namespace Firebird;

namespace {

constexpr std::size_t kMaxBlobBytes = 64u << 20;  // larger BLOBs are refused, not read
// Limit in bytes for a text or byte string sent outside a BLOB, and for a text column widened to
// UTF8.
constexpr std::size_t kMaxVarcharBytes = 32765;
// The server's numbers for these character sets, as the message metadata reports them.
constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetAscii = 2;
constexpr unsigned kCharsetUnicodeFss = 3;
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kCharsetLatin1 = 21;
constexpr unsigned kCharsetWin1252 = 53;

// An n of zero or less gives 1. The largest power that fits in 64 bits is n = 18.
std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

bool AllAscii(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return false;
  return true;
}

std::int64_t RoundHalfEven(double value) {
  // So 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(value);  // the default rounding mode goes to even
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with infinities. The bound lies just below 2^63 (about 9.223e18), which keeps the cast
  // in range.
  if (!(std::fabs(r) < 9.2e18)) throw DbError("Valor fora da faixa: " + FloatToText(value));
  return static_cast<std::int64_t>(r);
}

// The character sets whose texts this side converts itself; the server converts the others to
// and from UTF8.
bool ConvertedHere(unsigned charSet) {
  // Column reading, BLOB reading and TextForSet must agree on this list: a set added here also
  // needs its own case in TextOfSet and TextForSet, or its bytes pass through unconverted.
  switch (charSet) {
    case kCharsetNone:
    case kCharsetOctets:
    case kCharsetAscii:
    case kCharsetUnicodeFss:
    case kCharsetUtf8:
    case kCharsetLatin1:
    case kCharsetWin1252:
      return true;
    default:
      return false;
  }
}

// A column's text as UTF-8 from the bytes of its set. Those of a column without a set (NONE) are
// read as Latin-1 unless the connection writes UTF8.
std::string TextOfSet(unsigned charSet, std::string_view bytes, bool utf8Text) {
  if (AllAscii(bytes)) return std::string(bytes);
  switch (charSet) {
    case kCharsetLatin1:
      return Latin1ToUtf8(bytes);
    case kCharsetWin1252:
      return Win1252ToUtf8(bytes);
    case kCharsetNone:
      return utf8Text ? std::string(bytes) : Latin1ToUtf8(bytes);
    default:  // UTF8, UNICODE_FSS, OCTETS, ASCII
      // BLOBs in a set that is not converted here also end up in this case; ReadBlob has already
      // asked the server for them in UTF8.
      return std::string(bytes);
  }
}

// A text parameter in the bytes of the set it is written in: the column's set, converted here
// where this side knows it (whole: no character became "?"), else UTF8 for the server to
// convert. Narrowed, every text is Latin-1 ("?" for the rest), and ASCII for a set this side does
// not know, which no set fails.
struct TextInSet {
  std::string bytes;
  unsigned charSet = kCharsetNone;
  bool whole = true;
};
// The returned charSet may differ from the one asked for. BuildInput compares the two to learn
// that the server has to convert. A narrowed result is always whole, which is what ends
// BuildInput's second attempt.
TextInSet TextForSet(const std::string& text, unsigned charSet, bool narrowed) {
  if (narrowed) {
    std::string latin1 = Utf8ToLatin1(text);
    switch (charSet) {
      case kCharsetUtf8:
      case kCharsetUnicodeFss:
        return {Latin1ToUtf8(latin1), charSet};
      case kCharsetNone:
      case kCharsetLatin1:
      case kCharsetWin1252:  // holds every character a narrowed text has
        return {std::move(latin1), charSet};
      default:  // ASCII, or a set that may lack some of Latin-1
        for (char& c : latin1)
          if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        // Only ASCII bytes are left at this point, so labelling them Latin-1 for an unknown set is
        // correct and gives the server an easy conversion.
        return {std::move(latin1), charSet == kCharsetAscii ? charSet : kCharsetLatin1};
    }
  }
  switch (charSet) {
    case kCharsetUtf8:
    case kCharsetUnicodeFss:
      if (IsValidUtf8(text)) return {text, charSet};
      // Bytes that are not valid UTF-8 are passed through Latin-1 to become valid, and the text is
      // marked as not whole.
      return {Latin1ToUtf8(Utf8ToLatin1(text)), charSet, false};
    case kCharsetLatin1: {
      std::string latin1 = Utf8ToLatin1(text);
      // The way back exposes a lost character: "€" is not in Latin-1, becomes "?" and no longer
      // equals the original.
      const bool whole = AllAscii(text) || Latin1ToUtf8(latin1) == text;
      return {std::move(latin1), charSet, whole};
    }
    case kCharsetWin1252: {
      TextInSet out{{}, charSet};
      out.whole = Utf8ToWin1252(text, out.bytes);
      return out;
    }
    case kCharsetNone:  // its bytes: Latin-1, as it is read
      return {Utf8ToLatin1(text), charSet};
    case kCharsetAscii:
      // The narrowed branch does the replacing, so "é" goes out as "?"; the flag is judged on the
      // original text.
      return {TextForSet(text, charSet, true).bytes, charSet, AllAscii(text)};
    default:
      return {text, kCharsetUtf8};
  }
}

// The parameters of a text BLOB converted from one set to another as it is read or written.
using TextBlobConversion = std::array<unsigned char, 13>;
// One version byte, then four clauses of tag, length 1 and value: 1 + 4 * 3 = 13 bytes.
TextBlobConversion Conversion(unsigned from, unsigned to) {
  return {isc_bpb_version1,
          isc_bpb_source_type, 1, isc_blob_text,
          isc_bpb_source_interp, 1, static_cast<unsigned char>(from),
          isc_bpb_target_type, 1, isc_blob_text,
          isc_bpb_target_interp, 1, static_cast<unsigned char>(to)};
}

// The texts of a set this side does not convert are asked for in UTF8.
void ReadInUtf8WhatIsNotConvertedHere(fb::Ref<IMessageMetadata>& output, fb::Status& status) {
  const unsigned count = output->getCount(&status);
  fb::Ref<IMetadataBuilder> builder;
  for (unsigned i = 0; i < count && !status.Failed(); ++i) {
    // The lowest bit of a type only says that the column may be null, so it is masked off before
    // comparing.
    const unsigned type = output->getType(&status, i) & ~1u;
    if ((type != SQL_TEXT && type != SQL_VARYING) || ConvertedHere(output->getCharSet(&status, i)))
      continue;
    // The builder is made at the first column that needs it; without one the output keeps the
    // server's own metadata.
    if (!builder) builder.Reset(output->getBuilder(&status));
    const unsigned length = output->getLength(&status, i);
    builder->setCharSet(&status, i, kCharsetUtf8);
    // One byte may grow to a character of up to four bytes in UTF8: a length of 10 becomes 40,
    // while 10000 would become 40000 and is capped at 32765.
    builder->setLength(&status, i, std::min<unsigned>(length * 4, kMaxVarcharBytes));
  }
  // The new lengths shift the offsets of the columns, so this has to happen before BuildColumns
  // records them.
  if (builder && !status.Failed()) output.Reset(builder->getMetadata(&status));
}

[[noreturn]] void ConversionError(const std::string& text, const char* type) {
  throw DbError("'" + text + "' não é um valor " + type + " válido");
}

}  // namespace

// ---- Param ----

ParamValue& Param::Slot() {
  // Each setter replaces the whole value, kind included, so the last one called decides the type
  // sent. Nothing reaches the server until BuildInput reads the values at the next run.
  return query_->paramValues_[index_];
}
const ParamValue& Param::Value() const {
  return query_->paramValues_[index_];
}
const std::string& Param::Name() const {
  return query_->paramNames_[index_];
}
void Param::Clear() {
  // The empty alternative is what BuildInput sends as NULL.
  Slot() = std::monostate{};
}
void Param::SetString(std::string_view text) {
  Slot() = std::string(text);
}
void Param::SetInteger(std::int64_t value) {
  Slot() = value;
}
void Param::SetDecimal(Decimal value) {
  Slot() = value;
}
void Param::SetFloat(double value) {
  Slot() = value;
}
void Param::SetDateTime(TDateTime value) {
  // The wrapper keeps a date apart from a plain floating-point value, so that it is sent as a
  // timestamp.
  Slot() = DateTimeValue{value};
}
void Param::SetBoolean(bool value) {
  Slot() = value;
}
void Param::SetBytes(std::string_view bytes) {
  // Wrapped to differ from a text: bytes are sent without any character set conversion.
  Slot() = BytesValue{std::string(bytes)};
}

// ---- Field ----

const std::string& Field::Name() const {
  return query_->columns_[index_].name;
}

// Follows the declared column, not the value, so it also answers for a null field. A whole-number
// type with a negative scale is a decimal: scale -2 means two decimal places.
FieldKind Field::Kind() const {
  const Query::Column& c = query_->columns_[index_];
  switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
      return c.charSet == kCharsetOctets ? FieldKind::Binary : FieldKind::Text;
    case SQL_BLOB:
      return c.subType == 1 ? FieldKind::Text : FieldKind::Binary;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return FieldKind::Float;
    case SQL_TIMESTAMP:
      return FieldKind::DateTime;
    case SQL_TYPE_DATE:
      return FieldKind::Date;
    case SQL_TYPE_TIME:
      return FieldKind::Time;
    case SQL_BOOLEAN:
      return FieldKind::Boolean;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      return c.scale < 0 ? FieldKind::Decimal : FieldKind::Integer;
    default:
      query_->UnsupportedType(index_);
  }
}

// Without a row every field counts as null, so the As... methods give zero, false or an empty text
// on an empty result instead of touching the row buffer.
bool Field::IsNull() const {
  const unsigned char* row = query_->Row();
  if (!row) return true;
  // Values and indicators are copied out with memcpy because their place in the row buffer need
  // not suit the alignment of their type.
  short indicator = 0;
  std::memcpy(&indicator, row + query_->columns_[index_].nullOffset, sizeof indicator);
  return indicator != 0;
}

std::string Field::AsString() const {
  if (IsNull()) return {};
  const Query::Column& c = query_->columns_[index_];
  const unsigned char* p = query_->Row() + c.offset;
  auto text = [&](std::string_view bytes) {
    return TextOfSet(c.charSet, bytes, query_->Conn().Utf8Text());
  };
  switch (c.type) {
    case SQL_TEXT: {
      std::string_view bytes(reinterpret_cast<const char*>(p), c.length);
      // A CHAR column arrives padded with blanks to its full length. They are cut off, so trailing
      // blanks that were stored on purpose are lost too, and a value of blanks alone becomes
      // empty.
      std::size_t end = bytes.find_last_not_of(' ');
      return text(bytes.substr(0, end == std::string_view::npos ? 0 : end + 1));
    }
    case SQL_VARYING: {
      // A VARCHAR starts with its length in two bytes, and the text follows. Its trailing blanks
      // are kept.
      unsigned short length = 0;
      std::memcpy(&length, p, sizeof length);
      return text(std::string_view(reinterpret_cast<const char*>(p) + 2, length));
    }
    case SQL_BLOB:
      // Only a text BLOB goes through the character set; the bytes of any other BLOB are returned
      // as they were read.
      if (c.subType == 1) return text(query_->BlobText(index_));
      return query_->BlobText(index_);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return FloatToText(AsFloat());
    case SQL_TIMESTAMP:
      return DateTimeToText(AsDateTime());
    case SQL_TYPE_DATE:
      return DateToText(AsDateTime());
    case SQL_TYPE_TIME:
      return TimeToText(AsDateTime());
    case SQL_BOOLEAN:
      return AsBoolean() ? "True" : "False";
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // Plain integers take this way too, with a scale of 0.
      return DecimalToText(AsDecimal());
    default:
      query_->UnsupportedType(index_);
  }
}

std::int64_t Field::AsInteger() const {
  if (IsNull()) return 0;
  const Query::Column& c = query_->columns_[index_];
  switch (c.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      Decimal d = AsDecimal();
      return RescaleDecimal(d, 0);
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return RoundHalfEven(AsFloat());
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      // The whole days of the date, with the time cut off towards zero: 2.75 gives 2.
      return static_cast<std::int64_t>(std::trunc(AsDateTime()));
    case SQL_BOOLEAN:
      return AsBoolean() ? 1 : 0;
    default: {
      std::string s = AsString();
      std::int64_t value = 0;
      if (!ParseInteger(s, value)) ConversionError(s, "inteiro");
      return value;
    }
  }
}

// The numeric readers call one another, and this ends because each hands over only types that the
// other reads straight from the row: AsFloat leaves integers to AsDecimal and dates to AsDateTime,
// while those two leave the floating-point types to AsFloat. Keep that split when adding a type,
// or the calls go round in circles.
double Field::AsFloat() const {
  if (IsNull()) return 0;
  const Query::Column& c = query_->columns_[index_];
  const unsigned char* p = query_->Row() + c.offset;
  switch (c.type) {
    case SQL_FLOAT: {
      float f = 0;
      std::memcpy(&f, p, sizeof f);
      return f;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double d = 0;
      std::memcpy(&d, p, sizeof d);
      return d;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      Decimal d = AsDecimal();
      // Units 1234 with scale 2 give 1234 / 100 = 12.34.
      return static_cast<double>(d.units) / static_cast<double>(Pow10(d.scale));
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      return AsDateTime();
    case SQL_BOOLEAN:
      return AsBoolean() ? 1 : 0;
    default: {
      std::string s = AsString();
      double value = 0;
      if (!ParseFloat(s, value)) ConversionError(s, "numérico");
      return value;
    }
  }
}

Decimal Field::AsDecimal() const {
  if (IsNull()) return {};
  const Query::Column& c = query_->columns_[index_];
  const unsigned char* p = query_->Row() + c.offset;
  // The server counts decimal places as a negative scale and Decimal as a positive one, so -2
  // becomes 2.
  int scale = -c.scale;
  switch (c.type) {
    case SQL_SHORT: {
      std::int16_t v = 0;
      std::memcpy(&v, p, sizeof v);
      return {v, scale};
    }
    case SQL_LONG: {
      std::int32_t v = 0;
      std::memcpy(&v, p, sizeof v);
      return {v, scale};
    }
    case SQL_INT64: {
      std::int64_t v = 0;
      std::memcpy(&v, p, sizeof v);
      return {v, scale};
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      // These types have no decimal scale of their own, so they are brought to four places, as
      // texts are below.
      return {DoubleToScaled(AsFloat(), 4), 4};
    case SQL_BOOLEAN:
      return {AsBoolean() ? 1 : 0, 0};
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
      std::string s = AsString();
      std::int64_t units = 0;
      if (!ParseDecimal(s, 4, units)) ConversionError(s, "numérico");
      return {units, 4};
    }
    default:
      query_->UnsupportedType(index_);
  }
}

std::int64_t Field::AsCurrencyUnits() const {
  return RescaleDecimal(AsDecimal(), 4);
}

TDateTime Field::AsDateTime() const {
  if (IsNull()) return 0;
  const Query::Column& c = query_->columns_[index_];
  const unsigned char* p = query_->Row() + c.offset;
  switch (c.type) {
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, p, sizeof ts);
      return FromFirebird(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE: {
      ISC_DATE d = 0;
      std::memcpy(&d, p, sizeof d);
      // A date without a time is its midnight.
      return FromFirebird(d, 0);
    }
    case SQL_TYPE_TIME: {
      ISC_TIME t = 0;
      std::memcpy(&t, p, sizeof t);
      return FromFirebird(15018, t);  // day 0 of TDateTime
    }
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
      std::string s = AsString();
      TDateTime value = 0;
      if (!ParseDateTime(s, value)) ConversionError(s, "de data e hora");
      return value;
    }
    default:
      // Numbers are taken as a count of days, and texts are already handled above.
      return AsFloat();
  }
}

bool Field::AsBoolean() const {
  if (IsNull()) return false;
  const Query::Column& c = query_->columns_[index_];
  switch (c.type) {
    case SQL_BOOLEAN:
      return query_->Row()[c.offset] != 0;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
      std::string s = UpperName(AsString());
      if (s == "TRUE" || s == "T" || s == "1" || s == "S") return true;
      // An empty text is false, whereas any other unknown word is an error.
      if (s == "FALSE" || s == "F" || s == "0" || s == "N" || s.empty()) return false;
      ConversionError(s, "lógico");
    }
    default:
      // Numbers are true unless zero. A floating-point value is judged on its four decimal places,
      // as AsDecimal gives it.
      return AsDecimal().units != 0;
  }
}

RequiredField Field::Required() const {
  return RequiredField(*this);
}

// The one difference from the plain Field readers: they turn a null into zero or an empty value,
// while everything read through here throws and names the field.
const Field& RequiredField::Checked(const char* type) const {
  if (field_.IsNull())
    throw DbError("Não é possível converter o valor nulo do campo '" + field_.Name() + "' em " +
                  type);
  return field_;
}

std::string RequiredField::AsString() const {
  return Checked("texto").AsString();
}
std::int64_t RequiredField::AsInteger() const {
  return Checked("inteiro").AsInteger();
}
double RequiredField::AsFloat() const {
  return Checked("número").AsFloat();
}
Decimal RequiredField::AsDecimal() const {
  return Checked("número").AsDecimal();
}
std::int64_t RequiredField::AsCurrencyUnits() const {
  return Checked("valor monetário").AsCurrencyUnits();
}
TDateTime RequiredField::AsDateTime() const {
  return Checked("data e hora").AsDateTime();
}
bool RequiredField::AsBoolean() const {
  return Checked("lógico").AsBoolean();
}

// ---- Query ----

Query::Query(Connection& connection) : Query(connection.DefaultTransaction()) {}

Query::Query(Transaction& transaction)
    : connection_(&transaction.GetConnection()), transaction_(&transaction) {
  // The connection keeps the bare address of this object, so the destructor has to take it out of
  // the list again.
  connection_->queries_.push_back(this);
}

Query::~Query() {
  // The cursor goes first, since it belongs to the statement. While the connection still exists,
  // the statement is handed to it for reuse; otherwise the reference is just dropped.
  ReleaseCursor();
  if (connection_) SetStatementAside();
  statement_.reset();
  if (connection_) {
    auto& list = connection_->queries_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

Connection& Query::Conn() const {
  if (!connection_) throw DbError("A conexão desta consulta não existe mais");
  return *connection_;
}

void Query::Raise(const DbError& error) {
  // Callers in this class go on as if this does not return, so they undo their own half-done state
  // before calling it.
  Conn().Raise(error);
}

void Query::Abandon() {
  // Unlike ReleaseCursor, this closes nothing on the server and does not tell the transaction; it
  // only lets go of the references, the cursor before its statement.
  cursorOpen_ = false;
  if (statement_) {
    statement_->cursor.Reset();
    statement_->handle.Reset();
  }
  statement_.reset();
}

void Query::ClearSql() {
  SetSql({});
}

void Query::AddSql(std::string_view line) {
  // The whole text is parsed again for each added line, and values already set survive because
  // SetSql carries them over by name.
  std::string text = sql_;
  if (!text.empty()) text += '\n';
  text += line;
  SetSql(text);
}

void Query::SetSql(std::string_view text) {
  // Rows of the old text go first. The statement is set aside under the old serverSql_, so that
  // has to happen before the new text replaces it.
  CloseCursor();
  // The same text keeps its prepared statement; another one sets it aside.
  if (text != sql_) SetStatementAside();
  sql_ = std::string(text);
  ParsedSql parsed = ParseSql(sql_);
  // Values follow their names into the new text: a value set for "id" still applies when the new
  // text has ":ID". Unnamed and new parameters start with the default value.
  std::vector<ParamValue> values(parsed.names.size());
  for (std::size_t i = 0; i < parsed.names.size(); ++i)
    for (std::size_t j = 0; j < paramNames_.size(); ++j)
      if (!parsed.names[i].empty() && SameName(parsed.names[i], paramNames_[j]))
        values[i] = paramValues_[j];
  paramNames_ = std::move(parsed.names);
  // For each parameter position the server sees, a slot gives the index of its value, so one value
  // can fill several positions.
  slots_ = std::move(parsed.slots);
  paramValues_ = std::move(values);
  serverSql_ = std::move(parsed.text);
}

Param Query::Params(std::size_t index) {
  if (index >= paramNames_.size())
    throw DbError("Parâmetro " + std::to_string(index) + " fora da lista de " +
                  std::to_string(paramNames_.size()));
  return Param(this, index);
}

Param Query::ParamByName(std::string_view name) {
  for (std::size_t i = 0; i < paramNames_.size(); ++i)
    if (!paramNames_[i].empty() && SameName(paramNames_[i], name)) return Param(this, i);
  throw DbError("Parâmetro '" + std::string(name) + "' não encontrado");
}

void Query::ClearParams() {
  for (ParamValue& v : paramValues_) v = std::monostate{};
}

void Query::Unprepare() {
  // Unlike SetStatementAside, this frees the statement on the server instead of keeping it for
  // reuse. Rows already fetched are not cleared.
  ReleaseCursor();
  FreeStatement(statement_, connection_);
}

void Query::SetStatementAside() {
  ReleaseCursor();
  // The server text is the key under which EnsurePrepared looks for the statement later. Without a
  // text it could not be found again, so it is freed.
  if (!statement_ || serverSql_.empty()) {
    FreeStatement(statement_, connection_);
    return;
  }
  Conn().SetStatementAside(serverSql_, std::move(statement_));
}

void Query::ReleaseCursor() {
  if (!statement_ || !statement_->cursor) {
    cursorOpen_ = false;
    return;
  }
  fb::Status status;
  statement_->cursor->close(&status);
  // In the Firebird interfaces a successful close also releases the object, which is what Done
  // marks. After a failed close the reference is still held, and Reset drops it. The error itself
  // is not reported.
  if (!status.Failed()) statement_->cursor.Done();
  statement_->cursor.Reset();
  if (cursorOpen_) {
    // Cleared before the transaction is told, so each CursorOpened is answered by one CursorClosed
    // even if this method is entered again.
    cursorOpen_ = false;
    if (transaction_) {
      try {
        transaction_->CursorClosed();
      } catch (const DbError&) {
        // Reported to the error handler; closing goes on.
      }
    }
  }
}

// Used when the last row has been fetched: the cursor ends, but rows_ and blobs_ stay readable.
// Unlike in ReleaseCursor, an error from the transaction reaches the caller.
void Query::CloseCursorKeepRows() {
  if (!cursorOpen_) return;
  fb::Status status;
  statement_->cursor->close(&status);
  if (!status.Failed()) statement_->cursor.Done();
  statement_->cursor.Reset();
  cursorOpen_ = false;
  transaction_->CursorClosed();
}

void Query::Prepare() {
  EnsurePrepared();
  transaction_->StatementDone();  // a transaction started only to prepare ends here
}

void Query::EnsurePrepared() {
  Connection& connection = Conn();
  // A statement is valid only on the attachment it was prepared on. After a reconnection the
  // generation differs, and the statement is replaced below.
  if (statement_ && statement_->generation == connection.Generation() && connection.Connected())
    return;
  ReleaseCursor();
  FreeStatement(statement_, &connection);
  // A statement kept from an earlier use of the same text saves the round trip of preparing. Its
  // metadata comes with it, but columns_ belongs to this query and must be built anew.
  if ((statement_ = connection.TakeStatementAside(serverSql_))) {
    BuildColumns();
    return;
  }
  if (serverSql_.empty()) throw DbError("A consulta não tem texto SQL");
  IAttachment* attachment = connection.Attachment();
  ITransaction* transaction = transaction_->Handle();
  auto statement = std::make_unique<Statement>();
  fb::Status status;
  // Literals such as 'NÃO' reach their columns whole.
  const std::string text = connection.Utf8Text() ? serverSql_ : Utf8Literals(serverSql_);
  // A length of 0 tells the server that the text ends at its NUL.
  statement->handle.Reset(attachment->prepare(&status, transaction, 0, text.c_str(), SQL_DIALECT_V6,
                                              IStatement::PREPARE_PREFETCH_METADATA));
  // Each step runs only if the ones before it worked, so the error reported is the first one.
  if (!status.Failed()) statement->type = statement->handle->getType(&status);
  if (!status.Failed()) statement->input.Reset(statement->handle->getInputMetadata(&status));
  if (!status.Failed()) statement->output.Reset(statement->handle->getOutputMetadata(&status));
  if (!status.Failed()) ReadInUtf8WhatIsNotConvertedHere(statement->output, status);
  if (status.Failed()) {
    // The error is copied out before the transaction is let go. The new statement is still a
    // local, so a failed prepare leaves the query unprepared.
    DbError error = status.Error();
    transaction_->StatementDone();
    Raise(error);
  }
  statement->generation = connection.Generation();
  statement_ = std::move(statement);
  BuildColumns();
}

void Query::BuildColumns() {
  columns_.clear();
  blobColumns_.clear();
  fb::Status status;
  IMessageMetadata* out = statement_->output.get();
  unsigned count = out->getCount(&status);
  std::vector<std::string> upperOriginal;
  for (unsigned i = 0; i < count && !status.Failed(); ++i) {
    Column c;
    const char* alias = out->getAlias(&status, i);
    c.name = alias ? alias : "";
    // The name is the alias, else the field's own name, else its position: a nameless first column
    // is COLUMN1.
    if (c.name.empty()) {
      const char* field = out->getField(&status, i);
      c.name = field ? field : "";
    }
    if (c.name.empty()) c.name = "COLUMN" + std::to_string(i + 1);
    c.type = out->getType(&status, i) & ~1u;
    c.subType = out->getSubType(&status, i);
    c.scale = out->getScale(&status, i);
    c.length = out->getLength(&status, i);
    c.charSet = out->getCharSet(&status, i);
    c.offset = out->getOffset(&status, i);
    c.nullOffset = out->getNullOffset(&status, i);
    if (c.type == SQL_BLOB) {
      // Position among the BLOB columns alone. blobs_ holds one entry per BLOB column for each
      // row, and BlobText uses this number to find its own.
      c.blobSlot = blobColumns_.size();
      blobColumns_.push_back(i);
    }
    upperOriginal.push_back(UpperName(c.name));
    columns_.push_back(std::move(c));
  }
  if (!status.Failed()) messageLength_ = out->getMessageLength(&status);
  if (status.Failed()) Raise(status.Error());

  // Later columns with a name already taken become NAME_1, NAME_2 ...
  upperNames_.clear();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::string upper = upperOriginal[i];
    // A new name must differ from the names given so far and from the later original names.
    auto taken = [&](const std::string& n) {
      return std::find(upperNames_.begin(), upperNames_.end(), n) != upperNames_.end() ||
             std::find(upperOriginal.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       upperOriginal.end(), n) != upperOriginal.end();
    };
    // For columns ID, ID and ID_1, the second would become ID_1, but a later column owns that
    // name, so it becomes ID_2 and the third stays ID_1.
    if (std::find(upperNames_.begin(), upperNames_.end(), upper) != upperNames_.end()) {
      std::string base = columns_[i].name;
      for (int k = 1;; ++k) {
        std::string candidate = UpperName(base) + "_" + std::to_string(k);
        if (!taken(candidate)) {
          columns_[i].name = base + "_" + std::to_string(k);
          upper = candidate;
          break;
        }
      }
    }
    upperNames_.push_back(upper);
  }
  // Column numbers in order of their final upper-case names, for the binary search in FindField.
  // This has to come after the renaming above.
  sortedNames_.resize(columns_.size());
  for (std::size_t i = 0; i < sortedNames_.size(); ++i) sortedNames_[i] = i;
  std::stable_sort(sortedNames_.begin(), sortedNames_.end(),
                   [&](std::size_t a, std::size_t b) { return upperNames_[a] < upperNames_[b]; });
}

// The input message of a run: its layout and its bytes.
struct Query::Input {
  fb::Ref<IMessageMetadata> metadata;
  std::vector<unsigned char> buffer;
};

// Builds the input message from the parameter values. A connection that writes UTF8 sends its
// texts as they are. Any other writes each text in its column's set, converted here where this side
// knows the set and by the server otherwise; a text a set cannot hold whole, and every text of a
// query (`narrowAll`), makes every text narrowed to Latin-1 ("?" for the rest), which no column
// fails. True when a text went to the server to convert (its failure runs the statement narrowed).
bool Query::BuildInput(bool narrowAll, Input& input) {
  // Works in two passes. The first describes every parameter to the builder and prepares the
  // texts; only then are the offsets known, and the second pass writes the values to them. A
  // restart with `narrowAll` rebuilds both the metadata and the buffer from the beginning.
  Connection& connection = Conn();
  ITransaction* transaction = transaction_->Handle();
  IAttachment* attachment = connection.Attachment();
  fb::Status status;
  IMessageMetadata* original = statement_->input.get();
  unsigned count = original->getCount(&status);
  if (status.Failed()) Raise(status.Error());
  // The parser's count must match the server's, since position i is used for both slots_ and the
  // metadata.
  if (count != slots_.size())
    Raise(DbError("O texto SQL tem " + std::to_string(slots_.size()) +
                  " parâmetros e o servidor espera " + std::to_string(count)));
  // The input stays empty here, and RunStatement then passes null for the metadata and the buffer.
  if (count == 0) return false;

  bool whole = false;
  std::vector<std::string> texts(count);
  std::vector<unsigned> sets(count, kCharsetNone);  // of the texts sent
  // Starts from the server's own description, so whatever is not overridden below, such as the
  // type of a null parameter, stays as the server expects it.
  fb::Ref<IMetadataBuilder> builder(original->getBuilder(&status));
  for (unsigned i = 0; i < count && !status.Failed(); ++i) {
    const ParamValue& value = paramValues_[slots_[i]];
    unsigned type = original->getType(&status, i) & ~1u;
    // Describes the parameter by the type of its value, not of its column; the server converts
    // between the two.
    auto setNumber = [&](unsigned t, unsigned length, int scale) {
      builder->setType(&status, i, t);
      builder->setSubType(&status, i, 0);
      builder->setLength(&status, i, length);
      builder->setScale(&status, i, scale);
    };
    if (auto* s = std::get_if<std::string>(&value)) {
      int subType = original->getSubType(&status, i);
      const unsigned charSet = original->getCharSet(&status, i);
      sets[i] = charSet;
      // Bytes for a binary column have no characters to convert, even when they were set as a
      // text.
      bool binary = type == SQL_BLOB ? subType != 1 : charSet == kCharsetOctets;
      if (binary || connection.Utf8Text()) {
        texts[i] = *s;
      } else {
        TextInSet text = TextForSet(*s, charSet, narrowAll);
        // One text that does not fit restarts the work for all of them. It happens once at most,
        // because a narrowed text always counts as whole.
        if (!text.whole) return BuildInput(true, input);
        // A set different from the column's means the server converts, and that can still fail
        // when the statement runs.
        whole = whole || (!narrowAll && text.charSet != charSet);
        texts[i] = std::move(text.bytes);
        sets[i] = text.charSet;
        if (type != SQL_BLOB) builder->setCharSet(&status, i, text.charSet);
      }
      if (type != SQL_BLOB) {
        if (texts[i].size() > kMaxVarcharBytes)
          Raise(DbError("Texto longo demais para o parâmetro '" + paramNames_[slots_[i]] + "'"));
        bool textual = type == SQL_TEXT || type == SQL_VARYING;
        builder->setType(&status, i, SQL_VARYING);
        // A text given for a number or a date is sent as characters without a set, and the server
        // reads the value from it.
        if (!textual) builder->setCharSet(&status, i, kCharsetNone);
        builder->setSubType(&status, i, 0);
        builder->setScale(&status, i, 0);
        // The declared length is at least 1, also for an empty text; the length stored with the
        // value says 0.
        builder->setLength(&status, i,
                           std::max<unsigned>(1, static_cast<unsigned>(texts[i].size())));
      }
    } else if (auto* b = std::get_if<BytesValue>(&value)) {
      texts[i] = b->bytes;
      if (type != SQL_BLOB) {
        if (texts[i].size() > kMaxVarcharBytes)
          Raise(DbError("Dados longos demais para o parâmetro '" + paramNames_[slots_[i]] + "'"));
        builder->setType(&status, i, SQL_VARYING);
        builder->setCharSet(&status, i, kCharsetOctets);
        builder->setSubType(&status, i, 0);
        builder->setScale(&status, i, 0);
        builder->setLength(&status, i,
                           std::max<unsigned>(1, static_cast<unsigned>(texts[i].size())));
      }
    } else if (std::holds_alternative<std::int64_t>(value)) {
      setNumber(SQL_INT64, 8, 0);
    } else if (auto* d = std::get_if<Decimal>(&value)) {
      // The sign turns back to the server's way: 12.34 is 1234 units with a scale of -2.
      setNumber(SQL_INT64, 8, -d->scale);
    } else if (std::holds_alternative<double>(value)) {
      setNumber(SQL_DOUBLE, 8, 0);
    } else if (std::holds_alternative<DateTimeValue>(value)) {
      setNumber(SQL_TIMESTAMP, 8, 0);
    } else if (std::holds_alternative<bool>(value)) {
      setNumber(SQL_BOOLEAN, 1, 0);
    }
  }
  if (!status.Failed()) input.metadata.Reset(builder->getMetadata(&status));
  unsigned length = status.Failed() ? 0 : input.metadata->getMessageLength(&status);
  if (status.Failed()) Raise(status.Error());
  input.buffer.assign(length, 0);
  for (unsigned i = 0; i < count; ++i) {
    const ParamValue& value = paramValues_[slots_[i]];
    unsigned offset = input.metadata->getOffset(&status, i);
    unsigned nullOffset = input.metadata->getNullOffset(&status, i);
    // Read from the finished metadata, because the first pass may have changed the type: a number
    // given for a BLOB column is no longer a BLOB here.
    unsigned type = input.metadata->getType(&status, i) & ~1u;
    if (status.Failed()) Raise(status.Error());
    unsigned char* p = input.buffer.data() + offset;
    short indicator = 0;
    if (std::holds_alternative<std::monostate>(value)) {
      indicator = -1;
    } else if (type == SQL_BLOB) {
      // The content goes to the server now, and the message carries only the identifier that
      // createBlob fills in.
      ISC_QUAD id{};
      // A text in another set than its column's is converted as it is written.
      const unsigned columnSet = original->getCharSet(&status, i);
      const TextBlobConversion bpb = Conversion(sets[i], columnSet);
      // Only text BLOBs are converted, and not on a connection that writes UTF8, whose texts go as
      // they are.
      const bool convert = !connection.Utf8Text() && sets[i] != columnSet &&
                           original->getSubType(&status, i) == 1;
      fb::Ref<IBlob> blob(attachment->createBlob(&status, transaction, &id,
                                                 convert ? bpb.size() : 0, convert ? bpb.data() : nullptr));
      // Written in pieces of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464. An
      // empty text still creates an empty BLOB, which is not NULL.
      for (std::size_t pos = 0; !status.Failed() && pos < texts[i].size(); pos += 32768) {
        std::size_t n = std::min<std::size_t>(32768, texts[i].size() - pos);
        blob->putSegment(&status, static_cast<unsigned>(n), texts[i].data() + pos);
      }
      if (!status.Failed()) blob->close(&status);
      // A text its column's set cannot hold: every text narrowed.
      if (status.Failed() && !narrowAll && status.Has(isc_transliteration_failed))
        return BuildInput(true, input);
      if (status.Failed()) Raise(status.Error());
      blob.Done();
      std::memcpy(p, &id, sizeof id);
    } else if (type == SQL_VARYING) {
      // The length fits in two bytes because the first pass refused anything above
      // kMaxVarcharBytes.
      unsigned short n = static_cast<unsigned short>(texts[i].size());
      std::memcpy(p, &n, sizeof n);
      std::memcpy(p + 2, texts[i].data(), n);
    } else if (auto* v = std::get_if<std::int64_t>(&value)) {
      std::memcpy(p, v, sizeof *v);
    } else if (auto* d = std::get_if<Decimal>(&value)) {
      std::memcpy(p, &d->units, sizeof d->units);
    } else if (auto* f = std::get_if<double>(&value)) {
      std::memcpy(p, f, sizeof *f);
    } else if (auto* t = std::get_if<DateTimeValue>(&value)) {
      int date = 0;
      unsigned time = 0;
      ToFirebird(t->value, date, time);
      ISC_TIMESTAMP ts{date, time};
      std::memcpy(p, &ts, sizeof ts);
    } else if (auto* b = std::get_if<bool>(&value)) {
      *p = *b ? 1 : 0;
    }
    // Written for every parameter: 0 for a value, -1 for NULL. The bytes of a NULL stay zero from
    // the assign above.
    std::memcpy(input.buffer.data() + nullOffset, &indicator, sizeof indicator);
  }
  return whole;
}

// Runs the statement with the parameter values: opens the cursor (wantRows and a cursor statement)
// or executes it, keeping a single output row. A statement that writes takes each text whole where
// its column's set holds it (UTF8, WIN1252); when a column cannot (found here, or the server's
// transliteration failure, which undoes the statement) it runs with every text narrowed. A query's
// texts are narrowed at once.
void Query::RunStatement(bool wantRows) {
  // Comes first because the statement type, the columns and the input layout used below all come
  // from the prepared statement.
  EnsurePrepared();
  unsigned type = statement_->type;
  bool cursorStatement =
      type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
  // Anything but a plain select may wait for a row another transaction holds.
  if (type != isc_info_sql_stmt_select) transaction_->BeforeWaiting();
  Input input;
  bool whole = BuildInput(cursorStatement, input);
  ITransaction* transaction = transaction_->Handle();
  fb::Status status;
  if (type != isc_info_sql_stmt_select) transaction_->MayWrite();
  IMessageMetadata* output = statement_->output.get();
  if (cursorStatement) {
    statement_->cursor.Reset(statement_->handle->openCursor(
        &status, transaction, input.metadata.get(),
        input.buffer.empty() ? nullptr : input.buffer.data(), output, 0));
    if (status.Failed()) {
      // The same order on each failure here: copy the error, let the transaction finish with the
      // statement, then raise.
      DbError error = status.Error();
      statement_->cursor.Reset();
      transaction_->StatementDone();
      Raise(error);
    }
    cursorOpen_ = true;
    transaction_->CursorOpened();
    // Execute on a select opens the cursor and closes it at once, so the statement runs but no row
    // is kept.
    if (!wantRows) ReleaseCursor();
    rowsAffected_ = 0;
    return;
  }
  // At least one byte, so data() is a real address even without output columns.
  std::vector<unsigned char> row(messageLength_ > 0 ? messageLength_ : 1);
  // Captures by reference, so the second call below sends the input that BuildInput has rebuilt in
  // between.
  auto execute = [&] {
    statement_->handle->execute(&status, transaction, input.metadata.get(),
                                input.buffer.empty() ? nullptr : input.buffer.data(),
                                columns_.empty() ? nullptr : output,
                                columns_.empty() ? nullptr : row.data());
  };
  execute();
  // Tried again only if some text was left to the server to convert; otherwise narrowing would
  // change nothing in the cause. The old failure must be cleared, or it would be taken for the
  // second run's result.
  if (status.Failed() && whole && status.Has(isc_transliteration_failed)) {
    status.Clear();
    BuildInput(true, input);
    execute();
  }
  if (!status.Failed()) rowsAffected_ = statement_->handle->getAffectedRecords(&status);
  if (status.Failed()) {
    DbError error = status.Error();
    transaction_->StatementDone();
    Raise(error);
  }
  // After a change to the schema, statements prepared before it are not to be reused.
  if (type == isc_info_sql_stmt_ddl) Conn().FreeStatementsAside();
  if (wantRows && !columns_.empty()) {
    // A statement without a cursor gives its single row straight from execute. It is stored just
    // as FetchOne would store it, so Field and Next work the same way.
    rows_.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(messageLength_));
    blobs_.clear();
    rowCount_ = 1;
    // BLOBs of the single row are read while the transaction is still open.
    for (std::size_t column : blobColumns_)
      blobs_.push_back(ReadBlob(rows_.data(), columns_[column]));
  }
  // Comes after the BLOBs because it may end the transaction they are read in.
  transaction_->StatementDone();
}

void Query::Open() {
  CloseCursor();
  // Done ahead of RunStatement so that an instruction without rows is refused before it runs and
  // changes anything.
  EnsurePrepared();
  unsigned type = statement_->type;
  bool cursorStatement =
      type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
  if (!cursorStatement && columns_.empty())
    Raise(DbError("A instrução não devolve linhas; use Execute"));
  rows_.clear();
  blobs_.clear();
  rowCount_ = 0;
  current_ = 0;
  RunStatement(true);
  // Set only after a successful run; a failure leaves the query closed, as CloseCursor left it.
  active_ = true;
  // The first row is fetched at once, so Eof and IsEmpty are right without a call to Next.
  if (cursorStatement) FetchOne();
  eof_ = rowCount_ == 0;
}

void Query::Execute() {
  CloseCursor();
  RunStatement(false);
}

void Query::Close() {
  CloseCursor();
  // Only an explicit Close can clear the parameters. Open, Execute and SetSql use CloseCursor,
  // which keeps the values the next run needs.
  if (clearParamsOnClose_) ClearParams();
}

void Query::CloseCursor() {
  // Ends the cursor on the server and drops the rows in memory, leaving the query positioned as an
  // empty result.
  ReleaseCursor();
  active_ = false;
  rows_.clear();
  blobs_.clear();
  rowCount_ = 0;
  current_ = 0;
  eof_ = true;
}

// Adds one row at the end of rows_ without moving the current position. False means there are no
// more rows.
bool Query::FetchOne() {
  if (!cursorOpen_) return false;
  fb::Status status;
  std::size_t start = rows_.size();
  // Growing may move the buffer, so an address taken from Row() does not survive a fetch.
  rows_.resize(start + messageLength_);
  int result = statement_->cursor->fetchNext(&status, rows_.data() + start);
  if (status.Failed() || result != IStatus::RESULT_OK) {
    rows_.resize(start);
    if (status.Failed()) Raise(status.Error());
    // The cursor is closed as soon as the rows run out, so the transaction need not wait for the
    // caller to close the query.
    CloseCursorKeepRows();
    return false;
  }
  std::size_t blobStart = blobs_.size();
  try {
    for (std::size_t column : blobColumns_)
      blobs_.push_back(ReadBlob(rows_.data() + start, columns_[column]));
  } catch (const DbError&) {
    // Takes back the partly read row, so that rows_, blobs_ and rowCount_ keep describing the same
    // rows.
    rows_.resize(start);
    blobs_.resize(blobStart);
    throw;
  }
  ++rowCount_;
  return true;
}

void Query::First() {
  // Goes back within the rows held in memory, so it works even after the cursor has closed.
  current_ = 0;
  eof_ = rowCount_ == 0;
}

void Query::Next() {
  if (eof_) return;
  // Rows already in memory are used before the server is asked. At the end the position stays put:
  // after three rows current_ remains 2, and the fields still show the last row.
  if (current_ + 1 < rowCount_ || FetchOne())
    ++current_;
  else
    eof_ = true;
}

bool Query::Eof() const {
  return eof_;
}

bool Query::IsEmpty() const {
  return rowCount_ == 0;
}

void Query::FetchAll() {
  while (FetchOne()) {
  }
}

std::string Query::ReadBlob(const unsigned char* row, const Column& c) {
  short indicator = 0;
  std::memcpy(&indicator, row + c.nullOffset, sizeof indicator);
  // A null BLOB gives an empty text but still takes its place in blobs_, which BlobText counts on.
  if (indicator) return {};
  ISC_QUAD id;
  std::memcpy(&id, row + c.offset, sizeof id);
  fb::Status status;
  // A text of a set this side does not convert is read in UTF8.
  const TextBlobConversion bpb = Conversion(c.charSet, kCharsetUtf8);
  // Must match the choice made in TextOfSet: what the server converts here is passed through there
  // unchanged.
  const bool convert = c.subType == 1 && !ConvertedHere(c.charSet);
  fb::Ref<IBlob> blob(Conn().Attachment()->openBlob(&status, transaction_->Handle(), &id,
                                                    convert ? bpb.size() : 0,
                                                    convert ? bpb.data() : nullptr));
  std::string content;
  char chunk[32768];
  while (!status.Failed()) {
    unsigned got = 0;
    int result = blob->getSegment(&status, sizeof chunk, chunk, &got);
    // A partly delivered segment is a normal result, so only the end of the data or an error stops
    // the loop.
    if (status.Failed() || result == IStatus::RESULT_NO_DATA) break;
    content.append(chunk, got);
    // Checked after each chunk, so memory use passes the limit by one chunk at most before the
    // read is refused.
    if (content.size() > kMaxBlobBytes)
      Raise(DbError("O campo '" + c.name + "' passa do limite de " +
                    std::to_string(kMaxBlobBytes >> 20) + " MiB"));
  }
  if (!status.Failed()) blob->close(&status);
  if (status.Failed()) Raise(status.Error());
  blob.Done();
  return content;
}

const unsigned char* Query::Row() const {
  if (rowCount_ == 0) return nullptr;
  // Rows lie one after another at a fixed length: with 40 bytes a row, row 2 starts at byte 80.
  return rows_.data() + current_ * messageLength_;
}

std::string Query::BlobText(std::size_t index) const {
  // Entries are grouped by row: with two BLOB columns, slot 1 of row 3 is entry 3 * 2 + 1 = 7.
  return blobs_[current_ * blobColumns_.size() + columns_[index].blobSlot];
}

void Query::UnsupportedType(std::size_t index) const {
  // Throws in every case, which is why the switches that end in this call return nothing after it.
  throw DbError("O campo '" + columns_[index].name + "' tem um tipo que esta camada não lê (" +
                std::to_string(columns_[index].type) + ")");
}

Field Query::Fields(std::size_t index) const {
  if (index >= columns_.size())
    throw DbError("Campo " + std::to_string(index) + " fora da lista de " +
                  std::to_string(columns_.size()));
  return Field(this, index);
}

std::optional<Field> Query::FindField(std::string_view name) const {
  // The search is by upper-case name and relies on the order of sortedNames_. lower_bound gives
  // the first name not below the one sought, so equality still has to be checked.
  std::string upper = UpperName(name);
  auto it =
      std::lower_bound(sortedNames_.begin(), sortedNames_.end(), upper,
                       [&](std::size_t i, const std::string& n) { return upperNames_[i] < n; });
  if (it == sortedNames_.end() || upperNames_[*it] != upper) return std::nullopt;
  return Field(this, *it);
}

Field Query::FieldByName(std::string_view name) const {
  // For columns that must exist; FindField is the way to ask about one that may be absent.
  if (auto field = FindField(name)) return *field;
  throw DbError("Campo '" + std::string(name) + "' não encontrado");
}

}  // namespace orv::db
