/*
 * Pins down how Variant stores a value and converts it, mostly through tables of variants and
 * expected results, with the row index in the failure message. Construction fixes the stored type,
 * and each conversion then works from that type: text is parsed, numbers are rounded or rescaled,
 * and an empty variant gives the zero value of the target. Text that cannot be read and numbers
 * that do not fit raise EConvertError rather than yield a default. The tables share no state, so a
 * row can be added anywhere.
 */
#include "dfe/xml/variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

using Type = Variant::Type;

// Among the integers in the table only plain int gives Type::Integer; even short becomes Int64. A
// string literal has to reach a text constructor, because a pointer converts to bool by a standard
// conversion, which would otherwise win over a user-defined one.
TEST(VariantTest, ConstructorsPickTheType) {
  const std::string text = "abc";
  const std::vector<std::pair<Variant, Type>> cases = {
      {Variant(), Type::Empty},
      {Variant("x"), Type::Text},
      {Variant(text), Type::Text},
      {Variant(std::string_view(text)), Type::Text},
      {Variant(5), Type::Integer},
      {Variant(5LL), Type::Int64},
      {Variant(5L), Type::Int64},
      {Variant(5u), Type::Int64},
      {Variant(std::size_t{5}), Type::Int64},
      {Variant(std::int64_t{5}), Type::Int64},
      {Variant(static_cast<short>(5)), Type::Int64},
      {Variant(1.5), Type::Double},
      {Variant(1.5f), Type::Double},
      {Variant(true), Type::Boolean},
      {Variant(Currency::FromInt(2)), Type::Currency},
      {Variant::FromDateTime(1.5), Type::DateTime},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].first.GetType(), cases[i].second) << "row " << i;
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_FALSE(Variant("").IsEmpty());
  EXPECT_EQ(Variant(5u).ToInt64(), 5);
  // The value has to widen as unsigned; a detour through a 32-bit int would give -1.
  EXPECT_EQ(Variant(std::numeric_limits<unsigned>::max()).ToInt64(), 4294967295LL);
}

// The sum 0.1 + 0.2 is stored as 0.30000000000000004, so the expected text needs fewer than 17
// significant digits. Currency counts ten-thousandths, which makes 125000 units 12.5. A date at
// midnight is written without a time part.
TEST(VariantTest, ToString) {
  const std::vector<std::pair<Variant, std::string>> cases = {
      {Variant(), ""},
      {Variant("ação"), "ação"},
      {Variant(42), "42"},
      {Variant(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Variant(1.5), "1.5"},
      {Variant(-0.25), "-0.25"},
      {Variant(0.1 + 0.2), "0.3"},
      {Variant(1e20), "1E20"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(Currency::FromUnits(125000)), "12.5"},
      {Variant::FromDateTime(EncodeDateTime(2024, 3, 5, 14, 7, 9)), "2024-03-05 14:07:09"},
      {Variant::FromDateTime(EncodeDate(2024, 3, 5)), "2024-03-05"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].first.ToString(), cases[i].second) << "row " << i;
}

TEST(VariantTest, NumbersFromTextTakePointOrComma) {
  const std::vector<std::pair<Variant, double>> doubles = {
      {Variant("1.5"), 1.5},  {Variant("1,5"), 1.5},
      {Variant(" -2 "), -2},  {Variant(), 0},
      {Variant(true), 1},     {Variant(false), 0},
      {Variant(7), 7},        {Variant(Currency::FromUnits(125000)), 12.5},
      {Variant("1e3"), 1000}, {Variant::FromDateTime(2.25), 2.25},
  };
  for (std::size_t i = 0; i < doubles.size(); ++i)
    EXPECT_EQ(doubles[i].first.ToDouble(), doubles[i].second) << "row " << i;
  // With both signs present, or one sign twice, thousands and decimals cannot be told apart, so
  // the text is refused instead of guessed. Empty text fails too, unlike Variant(), which converts
  // to 0.
  for (const char* bad : {"abc", "", "1.234,56", "1,234.56", "1.2.3", "12a"}) {
    EXPECT_THROW(Variant(bad).ToDouble(), EConvertError) << bad;
    EXPECT_THROW(Variant(bad).ToInt64(), EConvertError) << bad;
    EXPECT_THROW(Variant(bad).ToCurrency(), EConvertError) << bad;
  }
}

// 24999 currency units are 2.4999 and give 2, while 25000 give 3. The largest int64 as text must
// not pass through double, which would round it up to 2^63 and out of range. The literal
// 9007199254740993.0 is already 9007199254740992, as a double cannot hold odd integers above 2^53.
TEST(VariantTest, IntegersRoundHalfAwayFromZero) {
  const std::vector<std::pair<Variant, std::int64_t>> cases = {
      {Variant("12"), 12},
      {Variant("12.5"), 13},
      {Variant("-12.5"), -13},
      {Variant("12,4"), 12},
      {Variant(2.5), 3},
      {Variant(-2.5), -3},
      {Variant(1.005e3), 1005},
      {Variant(Currency::FromUnits(25000)), 3},
      {Variant(Currency::FromUnits(-25000)), -3},
      {Variant(Currency::FromUnits(24999)), 2},
      {Variant("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
      {Variant(9007199254740993.0), 9007199254740992},
      {Variant(true), 1},
      {Variant(), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].first.ToInt64(), cases[i].second) << "row " << i;
  // 1e19 lies above the int64 maximum of about 9.22e18, and NaN fits no range. Both must be caught
  // before the cast, which is undefined for them.
  EXPECT_THROW(Variant(1e19).ToInt64(), EConvertError);
  EXPECT_THROW(Variant(std::numeric_limits<double>::quiet_NaN()).ToInt64(), EConvertError);
  EXPECT_EQ(Variant(-2147483648LL).ToInt(), std::numeric_limits<int>::min());
  EXPECT_THROW(Variant(3000000000LL).ToInt(), EConvertError);
}

// Four decimals are kept: 12.345678 scales to 123456.78 units and rounds to 123457. The last row
// ends just below the int64 limit, whereas the int64 maximum times 10000 overflows and must raise.
TEST(VariantTest, ToCurrency) {
  const std::vector<std::pair<Variant, std::int64_t>> cases = {
      {Variant("12.345678"), 123457},
      {Variant("1,5"), 15000},
      {Variant(7), 70000},
      {Variant(2.675), 26750},
      {Variant(), 0},
      {Variant(Currency::FromUnits(-3)), -3},
      {Variant("922337203685477"), 9223372036854770000},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].first.ToCurrency().Units(), cases[i].second) << "row " << i;
  EXPECT_THROW(Variant(std::numeric_limits<std::int64_t>::max()).ToCurrency(), EConvertError);
}

// Dates with slashes are day first, so 05/03/2024 is 5 March. Equality is exact, so parsing must
// arrive at the same double as EncodeDateTime.
TEST(VariantTest, DateTimes) {
  const TDateTime when = EncodeDateTime(2024, 3, 5, 14, 7, 9);
  const std::vector<std::pair<Variant, TDateTime>> cases = {
      {Variant::FromDateTime(when), when},
      {Variant("2024-03-05 14:07:09"), when},
      {Variant(" 2024-03-05T14:07:09 "), when},
      {Variant("05/03/2024 14:07:09"), when},
      {Variant("2024-03-05"), EncodeDate(2024, 3, 5)},
      {Variant("05/03/2024"), EncodeDate(2024, 3, 5)},
      {Variant(45000.5), 45000.5},
      {Variant(), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].first.ToDateTime(), cases[i].second) << "row " << i;
  // The text form reads back.
  EXPECT_EQ(Variant(Variant::FromDateTime(when).ToString()).ToDateTime(), when);
  for (const char* bad : {"", "2024-02-30", "05/03/24", "ontem", "2024-03-05 25:00:00"})
    EXPECT_THROW(Variant(bad).ToDateTime(), EConvertError) << bad;
  EXPECT_THROW(Variant(true).ToDateTime(), EConvertError);
}

// One currency unit is 0.0001 and still true, so the test for zero cannot go through ToInt64,
// which would round it to 0.
TEST(VariantTest, ToBool) {
  const std::vector<std::pair<Variant, bool>> cases = {
      {Variant("TRUE"), true},
      {Variant(" false "), false},
      {Variant("0"), false},
      {Variant("2"), true},
      {Variant("0,5"), true},
      {Variant(), false},
      {Variant(0.0), false},
      {Variant(3), true},
      {Variant(false), false},
      {Variant(Currency{}), false},
      {Variant(Currency::FromUnits(1)), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].first.ToBool(), cases[i].second) << "row " << i;
  EXPECT_THROW(Variant("sim").ToBool(), EConvertError);
}

}  // namespace
}  // namespace orv
