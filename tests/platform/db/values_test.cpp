#include "platform/db/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/db_error.h"
#include "platform/db/sql_text.h"
#include "platform/unicode.h"

namespace orv::db {
namespace {

TEST(ValuesTest, DecimalsConvertExactlyWithHalfToEven) {
  struct Case {
    std::string text;
    int scale;
    bool ok;
    std::int64_t units;
  };
  const std::vector<Case> cases = {
      {"12,5", 2, true, 1250},
      {"-0.005", 2, true, 0},  // tie: to the even 0
      {"0.015", 2, true, 2},
      {"0.025", 2, true, 2},
      {"0.0251", 2, true, 3},
      {" 7 ", 0, true, 7},
      {"+3.14159", 4, true, 31416},
      {"922337203685477.5807", 4, true, 9223372036854775807},
      {"922337203685477.5808", 4, false, 0},
      {"-922337203685477.5808", 4, true, INT64_MIN},
      {"1.2.3", 2, false, 0},
      {"", 2, false, 0},
      {"abc", 0, false, 0},
      {"1e3", 0, false, 0},
      {".5", 0, true, 0},
      {"1.5", 0, true, 2},
  };
  for (const Case& c : cases) {
    std::int64_t units = 0;
    EXPECT_EQ(ParseDecimal(c.text, c.scale, units), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(units, c.units) << c.text;
    }
  }
  struct Text {
    Decimal value;
    std::string text;
  };
  for (const Text& t : std::vector<Text>{{{1250, 2}, "12.5"},
                                         {{-5, 4}, "-0.0005"},
                                         {{0, 4}, "0"},
                                         {{100, 2}, "1"},
                                         {{INT64_MIN, 0}, "-9223372036854775808"},
                                         {{123, 0}, "123"}})
    EXPECT_EQ(DecimalToText(t.value), t.text);
  EXPECT_EQ(RescaleDecimal({12345, 4}, 2), 123);  // 1.2345 -> 1.23
  EXPECT_EQ(RescaleDecimal({12350, 4}, 2), 124);  // tie to even
  EXPECT_EQ(RescaleDecimal({-12250, 4}, 2), -122);
  EXPECT_EQ(RescaleDecimal({5, 0}, 4), 50000);
  EXPECT_THROW(RescaleDecimal({INT64_MAX, 0}, 4), DbError);
  EXPECT_EQ(DoubleToScaled(0.1, 4), 1000);
  EXPECT_EQ(DoubleToScaled(2.00005, 4), 20000);  // the shortest text is the exact tie 2.00005
  EXPECT_THROW(DoubleToScaled(1e300, 4), DbError);
}

TEST(ValuesTest, DatesMapBetweenFirebirdAndTDateTime) {
  struct Case {
    int date;
    unsigned time;
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {15018, 0, 0.0, "30/12/1899 00:00:00"},
      {15018 + 45000, 432000000, 45000.5, "15/03/2023 12:00:00"},
      {15017, 216000000, -1.25, "29/12/1899 06:00:00"},  // negative days keep a positive time
      {0, 0, -15018.0, "17/11/1858 00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FromFirebird(c.date, c.time), c.value) << c.text;
    int date = 0;
    unsigned time = 0;
    ToFirebird(c.value, date, time);
    EXPECT_EQ(date, c.date) << c.text;
    EXPECT_EQ(time, c.time) << c.text;
    EXPECT_EQ(DateTimeToText(c.value), c.text);
    TDateTime parsed = 0;
    ASSERT_TRUE(ParseDateTime(c.text, parsed)) << c.text;
    EXPECT_DOUBLE_EQ(parsed, c.value) << c.text;
  }
  TDateTime value = 0;
  EXPECT_TRUE(ParseDateTime("2024-02-29T23:59:59.500", value));
  EXPECT_FALSE(ParseDateTime("2023-02-29", value));
  EXPECT_FALSE(ParseDateTime("31/04/2023", value));
  EXPECT_FALSE(ParseDateTime("12:60", value));
  EXPECT_FALSE(ParseDateTime("ontem", value));
}

TEST(ValuesTest, TextCrossesTheLatin1Connection) {
  EXPECT_EQ(Utf8ToLatin1("ção É"), "\xe7\xe3o \xc9");
  EXPECT_EQ(Latin1ToUtf8("\xe7\xe3o \xc9"), "ção É");
  EXPECT_EQ(Utf8ToLatin1("€ 😀"), "? ?");  // beyond Latin-1
  EXPECT_EQ(Utf8ToLatin1("a\xff"
                         "b"),
            "a\xff"
            "b");                                           // not UTF-8: taken as Latin-1
  EXPECT_EQ(Utf8ToLatin1("\xed\xa0\xa1"), "\xed\xa0\xa1");  // encoded surrogate is no character
  // Control characters 0x80-0x9F, which a WIN1252 column cannot hold, as a character or a byte.
  EXPECT_EQ(Utf8ToLatin1("a\xc2\x85" "b\x93"), "a?b?");
}

TEST(ValuesTest, TextCrossesAWindows1252Column) {
  struct Case {
    std::string utf8;
    std::string bytes;
    bool whole;
  };
  const Case cases[] = {
      {"ção “Oferta” – 10 € ™", "\xe7\xe3o \x93Oferta\x94 \x96 10 \x80 \x99", true},
      {"Š Ž š ž Ÿ … ‰", "\x8a \x8e \x9a \x9e \x9f \x85 \x89", true},
      {"😀 Ł \xc2\x85", "? ? ?", false},  // beyond the set, and a control it lacks
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(Utf8ToWin1252(c.utf8, bytes), c.whole) << c.utf8;
    EXPECT_EQ(bytes, c.bytes) << c.utf8;
    if (c.whole) {
      EXPECT_EQ(Win1252ToUtf8(bytes), c.utf8);
    }
  }
  EXPECT_EQ(Win1252ToUtf8("a\x81\x8d\x8f\x90\x9d"), "a?????");  // unassigned bytes
  EXPECT_TRUE(IsValidUtf8("ção 😀"));
  EXPECT_FALSE(IsValidUtf8("a\xe7o"));
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\xa1"));
}

TEST(SqlTextTest, NamedParametersBecomePlaceholders) {
  struct Case {
    std::string sql;
    std::string text;
    std::vector<std::string> names;
    std::vector<std::size_t> slots;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM T WHERE A = :PARAM AND B = :param",
       "SELECT * FROM T WHERE A = ? AND B = ?",
       {"PARAM"},
       {0, 0}},
      {"UPDATE T SET A = ':X', B = :Y WHERE C = 'it''s :Z' AND D = :X",
       "UPDATE T SET A = ':X', B = ? WHERE C = 'it''s :Z' AND D = ?",
       {"Y", "X"},
       {0, 1}},
      {"SELECT \"A:B\" FROM T -- :NOTE\nWHERE X = :P1 /* :Q */",
       "SELECT \"A:B\" FROM T -- :NOTE\nWHERE X = ? /* :Q */",
       {"P1"},
       {0}},
      {"VALUES (null, :tabela, :id) MATCHING (COD, CODID)",
       "VALUES (null, ?, ?) MATCHING (COD, CODID)",
       {"tabela", "id"},
       {0, 1}},
      {"SELECT * FROM BUSCA(:P,:P_TIPO,1,:DATAI)",
       "SELECT * FROM BUSCA(?,?,1,?)",
       {"P", "P_TIPO", "DATAI"},
       {0, 1, 2}},
      {"SELECT 1 FROM T WHERE A = ?", "SELECT 1 FROM T WHERE A = ?", {""}, {0}},
      {"SELECT ':' || :1X FROM T", "SELECT ':' || :1X FROM T", {}, {}},
  };
  for (const Case& c : cases) {
    ParsedSql parsed = ParseSql(c.sql);
    EXPECT_EQ(parsed.text, c.text) << c.sql;
    EXPECT_EQ(parsed.names, c.names) << c.sql;
    EXPECT_EQ(parsed.slots, c.slots) << c.sql;
  }
}

TEST(SqlTextTest, LiteralsBeyondAsciiAreMarkedUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT 1 FROM T WHERE A = 'NÃO' AND B = 'SIM'",
       "SELECT 1 FROM T WHERE A = _UTF8'NÃO' AND B = 'SIM'"},
      {"UPDATE T SET A = 'd''água'||'€'", "UPDATE T SET A = _UTF8'd''água'||_UTF8'€'"},
      {"SELECT _WIN1252'ç', \"Ç\" FROM T -- 'ç'\n/* 'é' */", "SELECT _WIN1252'ç', \"Ç\" FROM T -- 'ç'\n/* 'é' */"},
      {"SELECT 'a' FROM T WHERE B = 'ç", "SELECT 'a' FROM T WHERE B = _UTF8'ç"},
  };
  for (const auto& [sql, marked] : cases) EXPECT_EQ(Utf8Literals(sql), marked) << sql;
}

}  // namespace
}  // namespace orv::db
