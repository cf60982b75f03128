/*
 * Checks amounts and dates written out in Portuguese against expected sentences. The tests go from
 * the three-digit groups to whole amounts with currency words, then the same amounts without them,
 * and last the dates. Besides the words they fix the joins (comma, E, DE), the rounding to cents,
 * the blanks left behind and the inputs that raise EConvertError.
 */
#include "data/routines/in_words.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

TEST(InWordsTest, HundredsInWords) {
  struct Case {
    const char* digits;
    const char* words;
  };
  // Exactly 100 is "CEM", while 101 to 199 start with "CENTO". Input that is not three digits
  // gives empty text, the same as "000".
  const Case cases[] = {
      {"000", ""},
      {"100", "CEM"},
      {"101", "CENTO E UM"},
      {"110", "CENTO E DEZ"},
      {"115", "CENTO E QUINZE"},
      {"010", "DEZ"},
      {"019", "DEZENOVE"},
      {"020", "VINTE"},
      {"007", "SETE"},
      {"205", "DUZENTOS E CINCO"},
      {"999", "NOVECENTOS E NOVENTA E NOVE"},
      {"12", ""},
      {"1a0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CentenaPorExtenso(c.digits), c.words) << c.digits;
}

TEST(InWordsTest, AmountsWithCurrencyWords) {
  struct Case {
    double value;
    const char* words;
  };
  // "DE" comes before the currency only when nothing follows the millions or billions: 1000000 has
  // it, 1001000 does not. Rounding to cents comes first for the words, so 0.999 is one real, in
  // the singular. The comma rule looks at the unrounded amount: 1500.001 has no cents to speak yet
  // reads "UM MIL, QUINHENTOS" where 1500 reads "UM MIL E QUINHENTOS".
  const Case cases[] = {
      {0, "ZERO"},
      {1, "UM REAL"},
      {100, "CEM REAIS"},
      {110, "CENTO E DEZ REAIS"},
      {1000, "UM MIL REAIS"},
      {1001, "UM MIL E UM REAIS"},
      {1500, "UM MIL E QUINHENTOS REAIS"},
      {1500.50, "UM MIL, QUINHENTOS REAIS E CINQUENTA CENTAVOS"},
      {1234.56, "UM MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"},
      {101000, "CENTO E UM MIL REAIS"},
      {1000000, "UM MILHAO DE REAIS"},
      {1001000, "UM MILHAO, UM MIL REAIS"},
      {1000000.01, "UM MILHAO DE REAIS E UM CENTAVO"},
      {2000000, "DOIS MILHOES DE REAIS"},
      {1000000000, "UM BILHAO DE REAIS"},
      {2500000000.25, "DOIS BILHOES, QUINHENTOS MILHOES DE REAIS E VINTE E CINCO CENTAVOS"},
      {0.01, "UM CENTAVO"},
      {0.5, "CINQUENTA CENTAVOS"},
      {1.01, "UM REAL E UM CENTAVO"},
      {21.11, "VINTE E UM REAIS E ONZE CENTAVOS"},
      // Spoken as the amount rounded to cents.
      {0.999, "UM REAL"},
      {0.004, "ZERO"},
      {10.125, "DEZ REAIS E TREZE CENTAVOS"},
      // The sign is not spoken and does not change the currency word.
      {-1, "UM REAL"},
      {-1234.56, "UM MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"},
      // The units are joined by a comma whenever the amount has a fractional part.
      {1500.001, "UM MIL, QUINHENTOS REAIS"},
      {1500.999, "UM MIL, QUINHENTOS E UM REAIS"},
      {999999999999.99,
       "NOVECENTOS E NOVENTA E NOVE BILHOES, NOVECENTOS E NOVENTA E NOVE MILHOES, NOVECENTOS E "
       "NOVENTA E NOVE MIL, NOVECENTOS E NOVENTA E NOVE REAIS E NOVENTA E NOVE CENTAVOS"},
  };
  for (const Case& c : cases) EXPECT_EQ(VALOREXTENSO(c.value, true), c.words) << c.value;
}

TEST(InWordsTest, AmountsWithoutCurrencyWordsKeepTheirBlanks) {
  EXPECT_EQ(VALOREXTENSO(100, false), "CEM ");
  EXPECT_EQ(VALOREXTENSO(1000000, false), "UM MILHAO DE ");
  EXPECT_EQ(VALOREXTENSO(0.01, false), "UM ");
  // Only the currency words drop out. The blank after "DOIS" and the one before "E" both stay,
  // hence the double blank and the one at the end.
  EXPECT_EQ(VALOREXTENSO(2.5, false), "DOIS  E CINQUENTA ");
  EXPECT_EQ(VALOREXTENSO(0, false), "ZERO");
}

// The limit applies to the size of the amount after rounding: 999999999999.99 is still spoken,
// while 999999999999.996 rounds up to 10^12 and is refused, as is a large negative amount.
TEST(InWordsTest, AmountThatIsNoNumberOrTooLargeRaises) {
  EXPECT_THROW(VALOREXTENSO(std::numeric_limits<double>::quiet_NaN(), true), EConvertError);
  EXPECT_THROW(VALOREXTENSO(std::numeric_limits<double>::infinity(), true), EConvertError);
  // From 10^12 on the amount has no words here: refused rather than spoken wrong ("ZERO").
  for (const double v : {1e12, 1000000000001.0, 999999999999.996, -5e15})
    EXPECT_THROW(VALOREXTENSO(v, true), EConvertError) << v;
}

TEST(InWordsTest, DatesInWords) {
  struct Case {
    TDateTime date;
    const char* words;
  };
  // The time of day is ignored, the day has no leading zero and the year is padded to four digits,
  // so 845 gives "0845".
  const Case cases[] = {
      {EncodeDate(2026, 3, 5), "5 de Março de 2026"},
      {EncodeDateTime(1999, 12, 31, 23, 59, 59), "31 de Dezembro de 1999"},
      {EncodeDate(2000, 1, 1), "1 de Janeiro de 2000"},
      {EncodeDate(2024, 2, 29), "29 de Fevereiro de 2024"},
      {EncodeDate(845, 7, 10), "10 de Julho de 0845"},
  };
  for (const Case& c : cases) EXPECT_EQ(DATAEXTENSO(c.date), c.words) << c.words;
  // Dates count days from 30 December 1899, so -700000 falls before year 1 and cannot be turned
  // into a calendar date.
  EXPECT_THROW(DATAEXTENSO(-700000), EConvertError);
}

}  // namespace
}  // namespace orv
