/*
 * Checks number formatting by mask, the parsing of text back into numbers, and the Currency type,
 * which counts ten-thousandths in a 64-bit integer. Tables of inputs and expected results drive
 * much of it, so a new rule usually becomes a new row. Rounding joins the parts: FormatFloat,
 * FormatFixed, RoundHalfAway and Currency::FromDouble must agree on halves, judged on the decimal
 * digits and not on the binary value. One test holds FormatFixed to FormatFloat directly, for
 * doubles and for Currency amounts. Text that does not parse and results out of range are expected
 * to raise EConvertError.
 */
#include "dfe/text/format_float.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "dfe/text/currency.h"
#include "dfe/text/exceptions.h"

namespace orv {
namespace {

const FormatSettings kPoint{};
// The decimal separator comes first and the grouping separator second, so 1234567.891 under
// "#,##0.00" reads 1.234.567,89.
const FormatSettings kBrazil{',', '.'};

struct FloatCase {
  const char* mask;
  double value;
  FormatSettings fs;
  const char* expected;
};

TEST(FormatFloatTest, MaskTable) {
  // 1.005 shows why the decimal form matters: the nearest double lies slightly below it, so
  // rounding the binary value to two places would give 1.00, while the 15-digit form is a true
  // half and gives 1.01. The section is chosen after rounding: -0.001 under three sections becomes
  // zero and prints the third, whereas 0.005 rounds to 0.01 and stays positive. An empty section
  // falls back to the first one, so "0.00;;'nada'" prints -1.50 with its sign.
  const std::vector<FloatCase> cases = {
      // Half-way values round away from zero on their 15-digit decimal form.
      {"0.00", 10.125, kPoint, "10.13"},
      {"0.00", 0.125, kPoint, "0.13"},
      {"0.00", 1.005, kPoint, "1.01"},
      {"0.00", 2.675, kPoint, "2.68"},
      {"0.00", -2.675, kPoint, "-2.68"},
      {"0.00", 123456789012.345, kPoint, "123456789012.35"},
      {"0", 2.5, kPoint, "3"},
      {"0", -2.5, kPoint, "-3"},
      {"0", 0.5, kPoint, "1"},
      {"0", 0.49999, kPoint, "0"},
      {"0.0", -0.05, kPoint, "-0.1"},
      {"0.000", 1234.5, kPoint, "1234.500"},
      {"000", 7, kPoint, "007"},
      {"0#", 5, kPoint, "05"},
      // Never a signed zero.
      {"0.00", -0.004, kPoint, "0.00"},
      {"0", -0.4, kPoint, "0"},
      {"0.00", -0.0, kPoint, "0.00"},
      // Grouping.
      {"#,##0.00", 1234567.891, kPoint, "1,234,567.89"},
      {"#,##0.00", 1234567.891, kBrazil, "1.234.567,89"},
      {",0.00", 1234.5, kBrazil, "1.234,50"},
      {"#,##0.00", -1234.5, kPoint, "-1,234.50"},
      {"#,##0", 999.5, kPoint, "1,000"},
      {"#,##0", 123, kPoint, "123"},
      {"#,##0.00", 0, kPoint, "0.00"},
      {"#,##0.00", 1234.5, FormatSettings{',', '\0'}, "1234,50"},
      // Optional digits.
      {"0.00##", 1.5, kPoint, "1.50"},
      {"0.00##", 1.234, kPoint, "1.234"},
      {"0.00##", 1.23456, kPoint, "1.2346"},
      {"0.##", 5, kPoint, "5"},
      {"#.##", 0.5, kPoint, ".5"},
      {"#", 0, kPoint, ""},
      // Literals, quoted or not; the minus goes in front.
      {"'R$ '#,##0.00", 1234.5, kPoint, "R$ 1,234.50"},
      {"\"US$\" 0.00", 2, kPoint, "US$ 2.00"},
      {"'0;#'0", 4, kPoint, "0;#4"},
      {"0 kg", 5, kPoint, "5 kg"},
      {"'Nº '0", 5, kPoint, "Nº 5"},
      {"'R$ '0.00", -3, kPoint, "-R$ 3.00"},
      // Sections: positive; negative (no sign printed); zero.
      {"0.00;(0.00)", -5, kPoint, "(5.00)"},
      {"0.00;(0.00)", 5, kPoint, "5.00"},
      {"0.00;(0.00);'zero'", 0, kPoint, "zero"},
      {"0.00;(0.00);'zero'", -0.001, kPoint, "zero"},
      {"0.00;(0.00);'zero'", 0.004, kPoint, "zero"},
      {"0.00;(0.00);'zero'", 0.005, kPoint, "0.01"},
      {"0.00;(0.00)", -0.001, kPoint, "0.00"},
      {"0.00;;'nada'", -1.5, kPoint, "-1.50"},
      {"0.00;(0.00);", 0, kPoint, "0.00"},
      // Exponent forms.
      {"0.00E+00", 1234.5, kPoint, "1.23E+03"},
      {"0.00E+00", 0.000123456, kPoint, "1.23E-04"},
      {"0.00E-00", 1234.5, kPoint, "1.23E03"},
      {"0.00e-0", 0.05, kPoint, "5.00e-2"},
      {"0.###E+0", 1500, kPoint, "1.5E+3"},
      {"00.0E+0", 1234.5, kPoint, "12.3E+2"},
      {"0.00E+00", 9.995, kPoint, "1.00E+01"},
      {"0.00E+00", -1234.5, kBrazil, "-1,23E+03"},
      {"0.00E+00", 0, kPoint, "0.00E+00"},
      // Empty mask: general format.
      {"", 1.5, kPoint, "1.5"},
      {"", 1.5, kBrazil, "1,5"},
      {"", 0.1 + 0.2, kPoint, "0.3"},
      {"0.00", std::numeric_limits<double>::quiet_NaN(), kPoint, "NAN"},
      {"0.00", -std::numeric_limits<double>::infinity(), kPoint, "-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.mask, c.value, c.fs), c.expected)
        << "mask \"" << c.mask << "\" value " << c.value;
}

// Without a mask, up to 15 significant digits are kept, which turns 0.1 + 0.2 into 0.3. Plain
// notation has a limit on both sides: 123456789012345 has 15 integer digits and stays plain, 1e15
// needs 16 and becomes 1E15; 0.0001 stays plain and 0.00001 becomes 1E-5.
TEST(FormatFloatTest, FloatToStrGeneralForm) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0, "0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {100, "100"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {-2.5e18, "-2.5E18"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(FloatToStr(value), expected) << "value " << value;
  EXPECT_EQ(FloatToStr(-0.25, kBrazil), "-0,25");
}

// Negative places round to the left of the point: 1250 at -2 is 12.5 hundreds, which goes to 13
// and gives 1300. The comparison is exact, so a result must be the very double its literal
// denotes, but a negative zero would pass as 0 because the two compare equal.
TEST(FormatFloatTest, RoundHalfAwayOnDecimalForm) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const std::vector<Case> cases = {
      {2.675, 2, 2.68},   {1.005, 2, 1.01}, {-2.5, 0, -3},   {0.125, 2, 0.13}, {2.4999, 0, 2},
      {1234.5, -1, 1230}, {1250, -2, 1300}, {-0.0049, 2, 0}, {0.3, 5, 0.3},    {99.995, 2, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundHalfAway(c.value, c.decimals), c.expected)
        << c.value << " to " << c.decimals << " decimals";
}

// FormatFloat with the equivalent mask is the reference, so FormatFixed must match its rounding,
// its zero padding and its dropped minus on values that round to zero, from 0 to 10 places.
TEST(FormatFloatTest, FormatFixedIsTheFixedMaskWithoutParsingIt) {
  const double values[] = {0,      -0.0,     0.004,    -0.004, 0.005,
                           -0.005, 1,        10.125,   2.675,  1.005,
                           -2.5,   99.995,   -99.995,  1234.5, 0.1,
                           1e-7,   -1e-7,    12.5,     1e15,   123456789.987654321,
                           1e20,   -3.14159, 0.000049, 7.0E-3, 999999.9999,
                           0.5,    -0.5};
  for (const double value : values) {
    for (int places = 0; places <= 10; ++places) {
      // Zero places take the bare "0" and not "0."; three places give "0.000". kBrazil matches the
      // ',' passed to FormatFixed, and its grouping character does not show because the mask asks
      // for no grouping.
      const std::string mask = places == 0 ? "0" : "0." + std::string(places, '0');
      EXPECT_EQ(FormatFixed(value, places, ','), FormatFloat(mask, value, kBrazil))
          << value << " with " << places << " places";
    }
  }
  // Currency values give the text of their double.
  const std::int64_t units[] = {0,
                                1,
                                -1,
                                5,
                                -5,
                                12345,
                                -12345,
                                999'999'999'999'999,
                                -999'999'999'999'999,
                                1'000'000'000'000'000,
                                1'234'567'890'123'456'789,
                                std::numeric_limits<std::int64_t>::min()};
  std::vector<std::int64_t> amostra(std::begin(units), std::end(units));
  // A spread of magnitudes and last digits (halves included) up to 15 digits, both signs.
  std::uint64_t x = 88172645463325252u;
  // Xorshift steps from a fixed nonzero seed give the same samples on every run, so a failure can
  // be repeated. A zero state would stay zero for good.
  for (int i = 0; i < 3000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // % binds tighter than >>, so the value is first brought below 10^15 and then shifted right by
    // 0 to 49 bits. That spreads the samples from 15 digits down to 0 or 1, since 10^15 is a
    // little under 2^50.
    const auto u = static_cast<std::int64_t>(x % 1'000'000'000'000'000u >> (i % 50));
    // Signs alternate; u is below 10^15, so negating it cannot overflow.
    amostra.push_back(i % 2 == 0 ? u : -u);
  }
  // The double of a Currency, written from the same exact digits, agrees with the mask too.
  for (const std::int64_t u : amostra) {
    const Currency c = Currency::FromUnits(u);
    for (int places = 0; places <= 10; ++places) {
      const std::string mask = places == 0 ? "0" : "0." + std::string(places, '0');
      const std::string expected = FormatFloat(mask, c.ToDouble(), kBrazil);
      // ASSERT ends the test at the first mismatch; with 3012 amounts and 11 precisions, one
      // broken rule could otherwise print thousands of failures.
      ASSERT_EQ(FormatFixed(c, places, ','), expected)
          << u << " units with " << places << " places";
      ASSERT_EQ(FormatFixed(c.ToDouble(), places, ','), expected)
          << u << " units as a double with " << places << " places";
    }
  }
  EXPECT_EQ(FormatFixed(12.5, 3), "12.500");
  EXPECT_EQ(FormatFixed(-0.001, 2), "0.00");
}

TEST(FormatFloatTest, StrToFloatAcceptsPlainNumbersOnly) {
  // White space around the number is dropped, one sign is allowed, and digits may be missing on
  // one side of the point but not on both: ".5" and "5." pass, "." does not.
  const std::vector<std::pair<const char*, double>> valid = {
      {"1.5", 1.5}, {" 1.5 ", 1.5}, {"-2", -2},        {"+3.25", 3.25}, {".5", 0.5},
      {"5.", 5},    {"1e3", 1000},  {"1.5E-2", 0.015}, {"\t7\r\n", 7},  {"-0.0001", -0.0001},
  };
  for (const auto& [text, expected] : valid) {
    double out = 0;
    EXPECT_TRUE(TryStrToFloat(text, out)) << text;
    EXPECT_EQ(out, expected) << text;
    EXPECT_EQ(StrToFloat(text), expected) << text;
  }
  // Hexadecimal, inf and nan are refused although the C library's strtod accepts them, and 1e999
  // fails because it exceeds the range of a double.
  const std::vector<const char*> invalid = {"",    "  ",  "abc", "1,5",  "1.234,56", "1.2.3",
                                            "1e",  "--1", "+-1", "1 2",  "0x10",     "inf",
                                            "nan", ".",   "-",   "1e999"};
  for (const char* text : invalid) {
    // A sentinel: a parser that stored a partial result before failing would be caught here.
    double out = 42;
    EXPECT_FALSE(TryStrToFloat(text, out)) << text;
    EXPECT_EQ(out, 42) << "output untouched for " << text;
    EXPECT_THROW(StrToFloat(text), EConvertError) << text;
  }
}

// The given decimal separator replaces the point instead of being accepted beside it, so "1.5"
// fails under kBrazil. The grouping separator is not skipped either: "1.234,5" fails.
TEST(FormatFloatTest, StrToFloatUsesTheSettingsSeparator) {
  EXPECT_EQ(StrToFloat("1,5", kBrazil), 1.5);
  EXPECT_EQ(StrToFloat("-0,25", kBrazil), -0.25);
  double out = 0;
  EXPECT_FALSE(TryStrToFloat("1.5", out, kBrazil));
  EXPECT_FALSE(TryStrToFloat("1.234,5", out, kBrazil));
  // Caught by hand because EXPECT_THROW checks the type and not the message, which has to quote
  // the rejected text.
  try {
    StrToFloat("abc");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' não é um valor numérico válido");
  }
}

// Leading zeros do not mean octal: "007" is 7. The largest and smallest 64-bit values parse, and
// one above the largest must fail instead of wrapping.
TEST(FormatFloatTest, IntegerParsing) {
  const std::vector<std::pair<const char*, std::int64_t>> valid = {
      {"42", 42},
      {" -7 ", -7},
      {"+8", 8},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [text, expected] : valid) EXPECT_EQ(StrToInt64(text), expected) << text;
  const std::vector<const char*> invalid = {
      "", "9223372036854775808", "1.0", "+-1", "--1", "12a", "1 2", "-"};
  for (const char* text : invalid) {
    std::int64_t out = 0;
    EXPECT_FALSE(TryStrToInt64(text, out)) << text;
    EXPECT_THROW(StrToInt64(text), EConvertError) << text;
  }
  EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<int>::min());
  // This value fits in 64 bits but is one more than a 32-bit int holds, so narrowing it without a
  // range check would turn it negative.
  EXPECT_THROW(StrToInt("2147483648"), EConvertError);
  EXPECT_EQ(StrToIntDef("2147483648", -1), -1);
  EXPECT_EQ(StrToIntDef(" 12 ", -1), 12);
  EXPECT_EQ(StrToIntDef("x", -1), -1);
}

// A unit is one ten-thousandth: 12345678 units are 1234.5678 and print as 1,234.57. The largest
// amount, 922337203685477.5807, has 19 digits, more than a double can hold, so a detour through
// double would spoil the last ones.
TEST(CurrencyTest, FormatCurrWorksOnExactUnits) {
  struct Case {
    const char* mask;
    std::int64_t units;
    FormatSettings fs;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"#,##0.00", 12345678, kPoint, "1,234.57"},
      {"#,##0.00", 12345678, kBrazil, "1.234,57"},
      {"0.00", 1250, kPoint, "0.13"},
      {"0.00", -1250, kPoint, "-0.13"},
      {"0.00", 125, kPoint, "0.01"},
      {"0.00", -49, kPoint, "0.00"},
      {"0.0000", std::numeric_limits<std::int64_t>::max(), kPoint, "922337203685477.5807"},
      {"", std::numeric_limits<std::int64_t>::min(), kPoint, "-922337203685477.5808"},
      {"#,##0", std::numeric_limits<std::int64_t>::max(), kPoint, "922,337,203,685,478"},
      {"", 123400, kBrazil, "12,34"},
      {"0.00;(0.00);'-'", -5000, kPoint, "(0.50)"},
      {"0.00;(0.00);'-'", 0, kPoint, "-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatCurr(c.mask, Currency::FromUnits(c.units), c.fs), c.expected)
        << "mask \"" << c.mask << "\" units " << c.units;
}

// Halves are decided past the fourth decimal: 1.00005 is 10000.5 units and becomes 10001, and
// -0.00005 becomes -1. NaN and 1e20 have no unit count and must raise.
TEST(CurrencyTest, FromDoubleRoundsOnDecimalForm) {
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {2.675, 26750},         {1.00005, 10001},
      {-1.00005, -10001},     {-0.00005, -1},
      {0.00004, 0},           {0.1 + 0.2, 3000},
      {1234.56789, 12345679}, {92233720368.5477, 922337203685477},
  };
  for (const auto& [value, units] : cases)
    EXPECT_EQ(Currency::FromDouble(value).Units(), units) << value;
  EXPECT_THROW(Currency::FromDouble(1e20), EConvertError);
  EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

TEST(CurrencyTest, ToStringAndArithmetic) {
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {125000, "12.5"}, {-30000, "-3"}, {1, "0.0001"}, {0, "0"}, {-10, "-0.001"},
  };
  for (const auto& [units, expected] : cases)
    EXPECT_EQ(Currency::FromUnits(units).ToString(), expected) << units;
  Currency c = Currency::FromInt(3);
  c += Currency::FromUnits(2500);
  c -= Currency::FromUnits(500);
  EXPECT_EQ(c.Units(), 32000);
  EXPECT_EQ((-c).Units(), -32000);
  EXPECT_LT(Currency::FromUnits(-1), Currency{});
  EXPECT_DOUBLE_EQ(Currency::FromUnits(32000).ToDouble(), 3.2);
}

TEST(CurrencyTest, ResultsOutsideTheRangeRaise) {
  const Currency max = Currency::FromUnits(std::numeric_limits<std::int64_t>::max());
  const Currency min = Currency::FromUnits(std::numeric_limits<std::int64_t>::min());
  // The lambdas differ in type, so std::function gives them one to share in the table and puts the
  // calls off until EXPECT_THROW runs them. FromInt scales by 10000: 922337203685478 would need
  // 9223372036854780000 units, above the limit of 9223372036854775807, while one less still fits.
  const std::vector<std::pair<const char*, std::function<Currency()>>> overflows = {
      {"FromInt above", [] { return Currency::FromInt(922337203685478); }},
      {"FromInt below", [] { return Currency::FromInt(-922337203685478); }},
      {"sum", [&] { return max + Currency::FromUnits(1); }},
      {"difference", [&] { return min - Currency::FromUnits(1); }},
      {"negation of the lowest", [&] { return -min; }},
      {"add-assign",
       [&] {
         Currency c = max;
         return c += max;
       }},
      {"subtract-assign",
       [&] {
         Currency c = min;
         return c -= max;
       }},
  };
  for (const auto& [name, operation] : overflows) EXPECT_THROW(operation(), EConvertError) << name;
  // The edges themselves are fine.
  EXPECT_EQ(Currency::FromInt(922337203685477).Units(), 9223372036854770000);
  EXPECT_EQ(Currency::FromInt(-922337203685477).Units(), -9223372036854770000);
  // The lowest value lies one further from zero than the highest, hence -1. For the same reason
  // -max is in range while -min raises.
  EXPECT_EQ((max + min).Units(), -1);
  EXPECT_EQ((-max).Units(), -std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace orv
