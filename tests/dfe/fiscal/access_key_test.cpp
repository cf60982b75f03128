/*
 * Pins down how the 44-digit access key is built, validated, split and formatted, then checks the
 * smaller fiscal validators and formatters around it. Expected results are literal keys and tables
 * of rows, and a failing row prints its own input. Randomness enters as an argument: a scripted
 * source shows which draws are refused, and a seeded one covers many keys repeatably. The dates
 * and the clock are fixed too, so results don't depend on the day of the run. One test reads the
 * municipality table from disk and needs ORV_SOURCE_DIR to name the source tree.
 */
#include "dfe/fiscal/access_key.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

// 41 (PR), June 2018, CNPJ 78.393.592/0001-46, model 55, series 890, number 604, emission 1,
// numeric code 02819069, check digit 7.
const std::string kKey = "41180678393592000146558900000006041028190697";

// Replays fixed draws, then keeps answering the last one.
class ScriptedRandom final : public RandomSource {
 public:
  // At least one draw must be given, because Next reads the front of the queue and that is
  // undefined on an empty deque.
  explicit ScriptedRandom(std::deque<std::uint32_t> draws) : draws_(std::move(draws)) {}
  // The bound is recorded but not applied: a scripted value comes back as it stands, so each
  // script has to stay within range by itself.
  std::uint32_t Next(std::uint32_t bound) override {
    bounds.push_back(bound);
    const std::uint32_t value = draws_.front();
    // The last value stays queued, so a caller that redraws after a refusal keeps receiving it.
    // Scripts therefore end with an allowed code, such as 42 or 77 below.
    if (draws_.size() > 1) draws_.pop_front();
    return value;
  }
  // Bounds in call order; front() is the range asked for at the first draw.
  std::vector<std::uint32_t> bounds;

 private:
  std::deque<std::uint32_t> draws_;
};

// The codes the authority refuses, written out from the rule: zero, one digit repeated, and the
// ascending runs of digits wrapping from 9 to 0.
std::set<std::string> ForbiddenCodes(int width) {
  std::set<std::string> codes;
  // With width 7, start digit 8 gives 8888888 and 8901234, the modulo carrying the run past 9.
  // Zero needs no entry of its own: it is the repeated digit 0. Ten starts give twenty distinct
  // codes.
  for (int d = 0; d <= 9; ++d) {
    std::string same(static_cast<std::size_t>(width), static_cast<char>('0' + d));
    std::string up;
    for (int i = 0; i < width; ++i) up += static_cast<char>('0' + (d + i) % 10);
    codes.insert(same);
    codes.insert(up);
  }
  return codes;
}

// The digit is a modulo 11 sum with weights 2 to 9 repeating from the right. The first row sums to
// 829; 829 mod 11 is 4, and 11 - 4 gives 7. Remainders 0 and 1 would give 11 and 10, which don't
// fit one digit, so both become 0.
TEST(AccessKeyTest, CheckDigit) {
  struct Row {
    std::string text;
    int digit;
    bool complete;
  };
  const std::vector<Row> rows = {
      {"4118067839359200014655890000000604102819069", 7, true},
      {"4118 0678 3935 9200 0146 5589 0000 0006 0410 2819 069", 7, true},
      {"4118067839359200014655890000000604102819000", 0, true},  // remainder 1
      {"4118067839359200014655890000000604102819005", 0, true},  // remainder 0
      {"411806783935920001465589000000060410281906", 0, false},
  };
  for (const Row& r : rows) {
    // Starts outside 0 to 9, so the rows that expect 0 can't pass on a digit that was never
    // written.
    int digit = -1;
    EXPECT_EQ(ComputeAccessKeyCheckDigit(digit, r.text), r.complete) << r.text;
    // The last row has 42 digits instead of 43. Only the false result is checked there, and the
    // digit is left unspecified.
    if (r.complete) {
      EXPECT_EQ(digit, r.digit) << r.text;
    }
  }
}

TEST(AccessKeyTest, BuildsTheKeyFieldByField) {
  // Arguments run state, issuer, series, site, model, code, emission, number, date, which is not
  // the order in the key. The key reads 41, 1806, issuer, 55, 890, 000000604, 1, 02819069, 7; a
  // site of -1 means no site digit.
  EXPECT_EQ(BuildAccessKey(41, "78.393.592/0001-46", 890, -1, 55, 2819069, 1, 604,
                           EncodeDate(2018, 6, 15)),
            kKey);
  // A site digit takes position 36 and leaves seven digits for the code.
  EXPECT_EQ(BuildAccessKey(35, "11222333000181", 1, 5, 65, 1234567, 9, 123, EncodeDate(2025, 1, 2)),
            "35250111222333000181650010000001239512345670");
  // An issuer with a CPF: three zeros and the eleven digits.
  const std::string cpfKey =
      BuildAccessKey(35, "123.456.789-09", 920, -1, 55, 12312312, 1, 1, EncodeDate(2025, 1, 31));
  EXPECT_EQ(cpfKey, "35250100012345678909559200000000011123123127");
  // Series 920 is what marks the issuer as a CPF, so the reader drops the three padding zeros and
  // returns eleven digits.
  EXPECT_EQ(AccessKeyEmitterDocument(cpfKey), "12345678909");
  EXPECT_TRUE(IsValidAccessKey(cpfKey));
}

TEST(AccessKeyTest, FieldsTooWideAreRefusedInsteadOfCut) {
  const TDateTime date = EncodeDate(2025, 3, 1);
  struct Row {
    int cUF, serie, site, model, code, emission, number;
  };
  // Each row breaks one field and keeps the others in range. In the last one 10000000 has eight
  // digits, which would fit without a site, but site 3 leaves room for seven.
  const std::vector<Row> rows = {
      {35, 1000, -1, 55, 1, 1, 1},    {35, -1, -1, 55, 1, 1, 1}, {35, 1, -1, 55, 1, 1, 1000000000},
      {35, 1, -1, 55, 1, 1, -5},      {100, 1, -1, 55, 1, 1, 1}, {35, 1, -1, 155, 1, 1, 1},
      {35, 1, -1, 55, 1, 10, 1},      {35, 1, 10, 55, 1, 1, 1},  {35, 1, -1, 55, 100000000, 1, 1},
      {35, 1, 3, 55, 10000000, 1, 1},
  };
  for (const Row& r : rows)
    EXPECT_THROW(BuildAccessKey(r.cUF, "11222333000181", r.serie, r.site, r.model, r.code,
                                r.emission, r.number, date),
                 EOrvDFeException)
        << r.cUF << " " << r.serie << " " << r.number << " " << r.code;
  // An issuer document of more than 14 digits is refused, not cut to its first 14; one with
  // letters is refused, not stripped to its digits.
  struct Issuer {
    std::string given, shown;
  };
  // Punctuation is removed before the check and letters are kept, as the message shows. The first
  // issuer has 15 digits; the second has 14 characters, so its length is not the reason for the
  // refusal.
  for (const Issuer& i : std::vector<Issuer>{{"11.222.333/0001-812", "112223330001812"},
                                             {"12.ABC.345/01DE-35", "12ABC34501DE35"}}) {
    // EXPECT_THROW would discard the exception, so the message is checked by hand, and ADD_FAILURE
    // reports a call that returns normally.
    try {
      BuildAccessKey(35, i.given, 1, -1, 55, 1, 1, 1, date);
      ADD_FAILURE() << "no exception for " << i.given;
    } catch (const EOrvDFeException& e) {
      EXPECT_EQ(std::string(e.what()), "CNPJ/CPF inválido para a chave de acesso: " + i.shown +
                                           " (aceito até 14 dígitos)");
    }
  }
  try {
    BuildAccessKey(35, "11222333000181", 1000, -1, 55, 1, 1, 1, date);
    ADD_FAILURE() << "no exception";
  } catch (const EOrvDFeException& e) {
    EXPECT_STREQ(e.what(), "Série inválida para a chave de acesso: 1000 (aceito de 0 a 999)");
  }
  // The widest accepted values: three digits of series, eight of code, one of emission and nine of
  // number. One more in any of them would need another digit.
  EXPECT_NO_THROW(BuildAccessKey(35, "11222333000181", 999, -1, 55, 99999999, 9, 999999999, date));
}

TEST(AccessKeyTest, ZeroOrNegativeCodeDrawsAnAllowedOne) {
  const TDateTime date = EncodeDate(2025, 3, 1);
  // The draws offer the number, zero, a run, two sequences, then an allowed code.
  for (int given : {0, -1, -5, -99999999}) {
    // Six draws must be refused before 42 is taken. 604 equals the invoice number, and 1234567
    // counts as the run 01234567 once padded to eight digits.
    ScriptedRandom random({604, 0, 11111111, 12345678, 90123456, 1234567, 42});
    const std::string key =
        BuildAccessKey(41, "78393592000146", 890, -1, 55, given, 1, 604, date, random);
    // Offset 35 counts from zero, so this is positions 36 to 43, the eight digits between the
    // emission type and the check digit.
    EXPECT_EQ(key.substr(35, 8), "00000042") << given;
    // The range for eight digits is 10^8 - 1; with a site digit it drops to 10^7 - 1, as checked
    // further down.
    EXPECT_EQ(random.bounds.front(), 99999999u);
    EXPECT_TRUE(IsValidAccessKey(key));
  }
  // With a site digit the code has seven digits.
  ScriptedRandom random({123, 1234567, 8901234, 123456, 9999999, 77});
  const std::string key = BuildAccessKey(41, "78393592000146", 890, 3, 55, 0, 1, 123, date, random);
  // The site digit 3 comes first, then 77 padded to seven digits. The refused draws are judged at
  // that width too: 123456 is the run 0123456.
  EXPECT_EQ(key.substr(35, 8), "30000077");
  EXPECT_EQ(random.bounds.front(), 9999999u);
}

TEST(AccessKeyTest, ManyRandomKeysNeverCarryAForbiddenCode) {
  SeededRandom random(20250301);
  const std::set<std::string> forbidden = ForbiddenCodes(8);
  // Guards the helper itself: if two codes coincided, the set would shrink and the loop below
  // would check against an incomplete list.
  ASSERT_EQ(forbidden.size(), 20u);
  const TDateTime date = EncodeDate(2025, 3, 1);
  int failures = 0;
  // The fixed seed makes a failure reproducible, and stopping at five failures keeps a systematic
  // fault from flooding the log.
  for (int i = 0; i < 100000 && failures < 5; ++i) {
    // Mixes small and large invoice numbers, since the code must differ from the number too. For i
    // = 7 the number is 99999992, for i = 8 it is 9.
    const int number = i % 7 == 0 ? 99999999 - i : i + 1;
    const std::string key = BuildAccessKey(35, "11222333000181", 1, -1, 55, i % 2 == 0 ? 0 : -1, 1,
                                           number, date, random);
    const std::string code = key.substr(35, 8);
    // stoi reads base 10 despite leading zeros, so 00000042 compares as 42. Full validation runs
    // on one key in a hundred, while the code is checked on each.
    if (forbidden.count(code) != 0 || std::stoi(code) == number ||
        (i % 100 == 0 && !IsValidAccessKey(key))) {
      ++failures;
      ADD_FAILURE() << key << " number " << number;
    }
  }
}

TEST(AccessKeyTest, AllowedNumericCodes) {
  // stoi drops leading zeros, so 01234567 arrives as 1234567 and is recognised only if it is
  // padded back to the width. The number -1 can't equal a code, which leaves the list as the sole
  // reason for refusal.
  for (int width : {7, 8})
    for (const std::string& code : ForbiddenCodes(width))
      EXPECT_FALSE(IsAllowedNumericCode(std::stoi(code), -1, width)) << code;
  struct Row {
    int code, number, width;
    bool allowed;
  };
  // The same digits can change verdict with the width: 1234567 is refused at width 8 as 01234567.
  // 12345679 and 55555554 miss a listed pattern by their last digit and pass.
  const std::vector<Row> rows = {
      {42, 604, 8, true},
      {604, 604, 8, false},
      {12345679, 1, 8, true},
      {1234567, 1, 8, false},
      {123456, 1, 7, false},
      {55555554, 1, 8, true},
      {42, 42, 7, false},
      {90123456, 1, 8, false},
      {9012345, 1, 7, false},
      // Only ascending runs are on the list: descending ones are ordinary codes.
      {7654321, 1, 7, true},
      {87654321, 1, 8, true},
      {98765432, 1, 8, true},
      {10987654, 1, 8, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(IsAllowedNumericCode(r.code, r.number, r.width), r.allowed) << r.code;
  // Widths below 1 or of ten digits must raise instead of drawing; a ten-digit code could also
  // exceed a 32-bit int.
  for (int width : {0, -1, 10}) {
    SeededRandom any(1);
    EXPECT_THROW(RandomNumericCode(5, width, any), EOrvDFeException) << width;
  }
  SeededRandom random(7);
  for (int i = 0; i < 1000; ++i) {
    const int code = RandomNumericCode(5, 8, random);
    EXPECT_TRUE(code > 0 && code < 99999999 && code != 5) << code;
  }
}

TEST(AccessKeyTest, Validity) {
  struct Row {
    std::string key;
    bool valid;
  };
  // The state, month and issuer rows carry the check digit that fits their altered digits, so only
  // the field itself can cause the refusal. With month 13 the sum is 816; 816 mod 11 is 2, which
  // gives 9.
  const std::vector<Row> rows = {
      {kKey, true},
      {"4118 0678 3935 9200 0146 5589 0000 0006 0410 2819 0697", true},
      {"41180678393592000146558900000006041028190698", false},  // check digit
      {"99180678393592000146558900000006041028190697", false},  // state 99
      {"41181378393592000146558900000006041028190699", false},  // month 13
      {"41180678393592000147558900000006041028190699", false},  // issuer CNPJ
      {"4118067839359200014655890000000604102819069", false},   // 43 digits
      {"", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsValidAccessKey(r.key), r.valid) << r.key;
    EXPECT_EQ(ValidateAccessKeyText(r.key), r.valid) << r.key;
  }
}

TEST(AccessKeyTest, Extractors) {
  EXPECT_EQ(AccessKeyStateCode(kKey), 41);
  EXPECT_EQ(AccessKeyModel(kKey), "55");
  EXPECT_EQ(AccessKeySeries(kKey), 890);
  EXPECT_EQ(AccessKeyNumericCode(kKey), 2819069);
  EXPECT_EQ(AccessKeyEmissionType(kKey), 1);
  EXPECT_EQ(AccessKeyCheckDigit(kKey), 7);
  EXPECT_EQ(AccessKeyEmitterDocument(kKey), "78393592000146");
  // Text too short to hold the field gives 0 and no exception, so a caller can't tell it from a
  // field that reads 0.
  EXPECT_EQ(AccessKeyStateCode("ab"), 0);
  EXPECT_EQ(AccessKeyCheckDigit(""), 0);

  // Model 59: nine-digit series from 23, six-digit code from 38, no emission type.
  const std::string sat = "35250111222333000181591234567890123456789012";
  // After model 59 the digits split as 123456789, 012345, 678901 and 2. The usual offsets would
  // cut through the series, so the model has to be read first.
  EXPECT_EQ(AccessKeySeries(sat), 123456789);
  EXPECT_EQ(AccessKeyNumericCode(sat), 678901);
  EXPECT_EQ(AccessKeyEmissionType(sat), 0);
  // Models 62, 66 and 99: seven-digit code from 37.
  const std::string other = "35250111222333000181660010000000011123456780";
  // Position 36 holds a 1 that is not part of the code here; read as in model 55, the code would
  // be 12345678.
  EXPECT_EQ(AccessKeyNumericCode(other), 2345678);
  EXPECT_EQ(AccessKeyEmissionType(other), 1);

  EXPECT_EQ(FormatAccessKeyBlocks(kKey), "4118 0678 3935 9200 0146 5589 0000 0006 0410 2819 0697");
  // Non-digits go first, then groups of four are cut; a short remainder stays as it is, without
  // padding.
  EXPECT_EQ(FormatAccessKeyBlocks("41.18-06"), "4118 06");
}

TEST(AccessKeyTest, IssuerDocumentByModelSeriesAndEmission) {
  // Positions: 7-20 document, 21-22 model, 23-25 series, 26-34 number (30 = d), 35 emission.
  const auto key = [](std::string model, std::string series, std::string number,
                      std::string emission) {
    // The document starts with 999, not zeros, so the result shows whether the reader returned all
    // 14 digits or dropped the first three.
    return "3525019991234567890" + std::string("1") + model + series + number + emission +
           "123456780";
  };
  struct Row {
    std::string key, document;
  };
  // Models 55, 65 and 58 decide by series, with 920 and 969 inside the CPF range and 970 outside.
  // Emission 3 overrides this: model 55 then looks at d, and model 57 gives a CPF even with series
  // 001.
  const std::vector<Row> rows = {
      {key("55", "920", "000000001", "1"), "12345678901"},
      {key("65", "969", "000000001", "1"), "12345678901"},
      {key("55", "970", "000000001", "1"), "99912345678901"},
      {key("55", "920", "000020001", "3"), "12345678901"},     // d = 2
      {key("55", "920", "000010001", "3"), "99912345678901"},  // d = 1
      {key("57", "001", "000000001", "3"), "12345678901"},
      {key("57", "920", "000000001", "1"), "99912345678901"},
      {key("58", "925", "000000001", "1"), "12345678901"},
      {key("58", "900", "000000001", "1"), "99912345678901"},
      {key("59", "920", "000000001", "1"), "99912345678901"},
  };
  for (const Row& r : rows) EXPECT_EQ(AccessKeyEmitterDocument(r.key), r.document) << r.key;
}

TEST(LayoutNumbersTest, YearMonthStateAndCountry) {
  struct Text {
    std::string text;
    bool valid;
  };
  for (const Text& t : std::vector<Text>{{"1806", true},
                                         {"2512", true},
                                         {"1813", false},
                                         {"1800", false},
                                         {"18a6", false},
                                         {"180", false}})
    EXPECT_EQ(IsValidYearMonth(t.text), t.valid) << t.text;
  for (int code : {12, 41, 53, 90, 91, 17}) EXPECT_TRUE(IsValidUFCode(code)) << code;
  for (int code : {0, 1, 99, 54, 10, 412}) EXPECT_FALSE(IsValidUFCode(code)) << code;

  struct Country {
    int code, result;
  };
  // Three results: 1 for a listed code, 0 for an unlisted one whose check digit fits, -1 for a
  // malformed one. Short codes are padded to four digits, and a sign is not dropped.
  for (const Country& c : std::vector<Country>{{1058, 1},
                                               {132, 1},  // 0132
                                               {8958, 1},
                                               {1007, 0},  // unlisted, right digit
                                               {1008, -1},
                                               {10580, -1},
                                               {-1058, -1}})
    EXPECT_EQ(CheckCountryCode(c.code), c.result) << c.code;
}

TEST(LayoutNumbersTest, MunicipalityCodes) {
  struct Row {
    int code;
    bool valid;
  };
  // 355030 with weights 1 and 2, adding the digits of each product, sums to 12, so the digit is 8.
  // 2201919 and 5203962 are exceptions: the calculation gives 1 and 3, yet those forms are
  // refused. 3500006 has a fitting digit and still fails.
  const std::vector<Row> rows = {
      {9999999, true},  {3550308, true},   {3550307, false}, {2201919, true},   {2201910, false},
      {2201911, false}, {5203962, true},   {5203963, false}, {3500006, false},  {9900009, false},
      {355030, false},  {35503081, false}, {0, false},       {-3550308, false},
  };
  for (const Row& r : rows) EXPECT_EQ(IsValidMunicipalityCode(r.code), r.valid) << r.code;

  struct Stem {
    std::string text, result;
  };
  // A seventh digit is replaced, not trusted: 3550309 comes back as 3550308. Failures return the
  // fixed text and raise nothing.
  const std::vector<Stem> stems = {
      {"9999999", "9999999"},        {"355030", "3550308"},         {"3550309", "3550308"},
      {"220191", "2201919"},         {"2201919", "2201919"},        {"520396", "5203962"},
      {"99", "Codigo Invalido"},     {"990000", "Codigo Invalido"}, {"350000", "Codigo Invalido"},
      {"35A030", "Codigo Invalido"}, {"", "Codigo Invalido"},
  };
  for (const Stem& s : stems) EXPECT_EQ(MunicipalityCodeWithCheckDigit(s.text), s.result) << s.text;
}

TEST(LayoutNumbersTest, EveryOfficialMunicipalityCodePasses) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/resources/tables/municipios.csv");
  ASSERT_TRUE(in);
  std::string line;
  std::getline(in, line);
  ASSERT_EQ(line.substr(0, 12), "codigo_ibge,");
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::string code = line.substr(0, line.find(','));
    ++count;
    EXPECT_TRUE(IsValidMunicipalityCode(std::stoi(code))) << code;
    // Rebuilds the seventh digit from the first six, so an exception missing from the calculation
    // shows up as a mismatch with the table.
    EXPECT_EQ(MunicipalityCodeWithCheckDigit(code.substr(0, 6)), code);
  }
  // A truncated table would pass the loop with few rows or none, so a minimum count is required.
  EXPECT_GT(count, 5500);
}

TEST(LayoutNumbersTest, ReferencedModelAndServiceList) {
  EXPECT_TRUE(IsValidReferencedNFModel(1, 3.10));
  EXPECT_FALSE(IsValidReferencedNFModel(2, 3.10));
  EXPECT_TRUE(IsValidReferencedNFModel(2, 4.00));
  EXPECT_FALSE(IsValidReferencedNFModel(55, 4.00));
  // Neighbours such as 303 and 304, or 409 and 410, sit on both sides of gaps; -101 below shows
  // that the sign counts.
  for (int code : {101, 303, 304, 409, 410, 1401, 1724, 4001})
    EXPECT_TRUE(IsListedServiceCode(code)) << code;
  for (int code : {0, 100, 714, 715, 1707, 4002, -101})
    EXPECT_FALSE(IsListedServiceCode(code)) << code;
}

TEST(LayoutNumbersTest, RegistrationNumbersOfForeignTradeAndIncentives) {
  const FixedClock clock(EncodeDate(2025, 7, 1));
  struct Row {
    std::string text;
    bool valid;
  };
  // With the clock in 2025, years 24 to 26 pass while 23 and 27 fail.
  for (const Row& r : std::vector<Row>{{"", true},
                                       {"000000000000", true},
                                       {"250000000001", true},
                                       {"240000000999", true},
                                       {"260000000010", true},
                                       {"270000000001", false},
                                       {"230000000001", false},
                                       {"250000000000", false},
                                       {"25000000001", false},
                                       {"2500000000A1", false}})
    EXPECT_EQ(CheckExportRegistryNumber(r.text, clock), r.valid) << r.text;

  for (const Row& r : std::vector<Row>{{"251234568", true},
                                       {"25.123456-8", true},
                                       {"20251234568", true},  // eleven digits: the last nine
                                       {"251234567", false},
                                       {"281234568", false},
                                       {"25123456", false}})
    EXPECT_EQ(CheckDrawbackNumber(r.text, clock), r.valid) << r.text;

  // The two altered rows change the last digit and the one before it, so both are covered.
  for (const Row& r : std::vector<Row>{{"20190701000001234569", true},
                                       {"2019.0701.0000.0123.4569", true},
                                       {"20190701000001234568", false},
                                       {"20190701000001234579", false},
                                       {"2019070100000123456", false}})
    EXPECT_EQ(CheckRECOPINumber(r.text), r.valid) << r.text;

  // Two letters and four digits, in either case. In UTF-8 "ÁB123" takes six bytes, as many as
  // AB1234, so a length test alone would let it through.
  for (const Row& r : std::vector<Row>{{"AB1234", true},
                                       {"ab1234", true},
                                       {"A11234", false},
                                       {"AB123", false},
                                       {"AB12345", false},
                                       {"ÁB123", false}})
    EXPECT_EQ(CheckNVECode(r.text), r.valid) << r.text;

  for (const Row& r : std::vector<Row>{
           {"10.1234.56-2", true}, {"200000004", true}, {"101234563", false}, {"10123456", false}})
    EXPECT_EQ(CheckSUFRAMANumber(r.text), r.valid) << r.text;
}

TEST(LayoutNumbersTest, ValidatorForwardersAndFormats) {
  // A CNPJ with letters is valid here, although BuildAccessKey refuses the same document.
  EXPECT_TRUE(IsValidCNPJ("12.ABC.345/01DE-35"));
  EXPECT_FALSE(IsValidCNPJ("12.ABC.345/01DE-36"));
  EXPECT_TRUE(IsValidCPF("123.456.789-09"));
  EXPECT_FALSE(IsValidCPF(""));
  EXPECT_TRUE(IsValidCNPJOrCPF("12ABC34501DE35"));
  EXPECT_TRUE(IsValidCNPJOrCPF("12345678909"));
  EXPECT_FALSE(IsValidCNPJOrCPF("112223330001"));
  EXPECT_TRUE(IsValidIE("110.042.490.114", "SP"));
  EXPECT_FALSE(IsValidIE("110.042.490.115", "SP"));
  EXPECT_TRUE(IsValidGTIN("7891000315507"));
  EXPECT_TRUE(IsValidGTINPrefix("7891000315507"));
  // The check digit of 1401234567892 is right, so it is the prefix that fails.
  EXPECT_FALSE(IsValidGTINPrefix("1401234567892"));
  EXPECT_TRUE(IsDigitsOnly("0123"));
  EXPECT_FALSE(IsDigitsOnly(""));
  EXPECT_FALSE(IsDigitsOnly("12 3"));

  EXPECT_EQ(FormatNineDigitNumber("604"), "000.000.604");
  EXPECT_EQ(FormatNineDigitNumber(" 123456789 "), "123.456.789");
  EXPECT_EQ(FormatFifteenDigitNumber("123"), "0000.00000000123");
  EXPECT_TRUE(XmlHasSignature("<NFe><Signature xmlns=\"x\"/></NFe>"));
  EXPECT_TRUE(XmlHasSignature("<SIGNATURE>"));
  EXPECT_FALSE(XmlHasSignature("<NFe><infNFe/></NFe>"));
}

TEST(AccessKeyTest, SecurityCodeHash) {
  // The expected text is Base64 of the 20 raw SHA-1 bytes, hence 28 characters, not of their
  // hexadecimal form.
  EXPECT_EQ(CSRTHash("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO",
                     "41180678393592000146558900000006041028190697"),
            "aWv6LeEM4X6u4+qBI2OYZ8grigw=");
  // Text goes as Windows-1252 bytes: "é" is the single byte E9. SHA-1 of "\xE9".
  EXPECT_EQ(CSRTHash("\xC3\xA9", ""), "FZnp+kHsaMgCMEkZAnhr7oifW8s=");
}

}  // namespace
}  // namespace orv
