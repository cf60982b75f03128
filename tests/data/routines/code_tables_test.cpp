/*
 * Checks two lookup tables, ANP product codes and BACEN country codes, against expected texts
 * written out here. Product rows go through both product lookups, which must agree on known codes
 * and differ on unknown ones. Countries are tested in two steps: a wide pass over the codes looks
 * at the form and uniqueness of the names, then a short list ties chosen codes to their exact
 * names. Malformed codes are tried on both tables to show that a code has to match as a whole.
 */
#include "data/routines/code_tables.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace orv {
namespace {

// One code and its expected text, shared by the product and the country tables. Codes are text,
// because leading zeros such as in "0132" are significant.
struct Row {
  const char* code;
  const char* text;
};

// Compares the descriptions exactly, accents and punctuation included.
TEST(CodeTablesTest, EveryAnpProduct) {
  // The wording is uneven and must stay so: "DIESEL B20 S500 - COMUM" has a dash while "DIESEL B20
  // S50 COMUM" has none. Making the rows uniform here or in the table would break the match.
  const Row rows[] = {
      {"810201001", "ÁLCOOL METÍLICO"},
      {"820101001", "BIODIESEL B100"},
      {"820101010", "BIODIESEL FORA DE ESPECIFICAÇÃO"},
      {"610101009", "BRIGHT STOCK"},
      {"210202003", "BUTADIENO"},
      {"210202001", "BUTANO"},
      {"210202002", "BUTANO ESPECIAL"},
      {"620501002", "CICLO DIESEL"},
      {"620501001", "CICLO OTTO"},
      {"610101005", "CILINDRO I"},
      {"610101006", "CILINDRO II"},
      {"620601003", "CORRENTE DE MOTOSSERRA"},
      {"340101002", "DERIVADOS LEVES INTERMEDIÁRIOS"},
      {"560101002", "DERIVADOS PESADOS INTERMEDIÁRIOS"},
      {"820101026", "DIESEL B S1800 PARA GERAÇÃO DE ENERGIA ELÉTRICA"},
      {"820101032", "DIESEL B S50 PARA GERAÇÃO DE ENERGIA ELÉTRICA"},
      {"820101027", "DIESEL B S500 PARA GERAÇÃO DE ENERGIA ELÉTRICA"},
      {"820101004", "DIESEL B10"},
      {"820101005", "DIESEL B15"},
      {"820101022", "DIESEL B2 ESPECIAL - 200 PPM ENXOFRE"},
      {"820101014", "DIESEL B20 S1800 - ADITIVADO"},
      {"820101006", "DIESEL B20 S1800 - COMUM"},
      {"820101031", "DIESEL B20 S50 ADITIVADO"},
      {"820101030", "DIESEL B20 S50 COMUM"},
      {"820101016", "DIESEL B20 S500 - ADITIVADO"},
      {"820101015", "DIESEL B20 S500 - COMUM"},
      {"820101025", "DIESEL B30"},
      {"820101007", "DIESEL B4 S1800 - ADITIVADO"},
      {"820101002", "DIESEL B4 S1800 - COMUM"},
      {"820101009", "DIESEL B4 S500 - ADITIVADO"},
      {"820101008", "DIESEL B4 S500 - COMUM"},
      {"820101017", "DIESEL MARÍTIMO - DMA B2"},
      {"820101018", "DIESEL MARÍTIMO - DMA B5"},
      {"820101019", "DIESEL MARÍTIMO - DMB B2"},
      {"820101020", "DIESEL MARÍTIMO - DMB B5"},
      {"820101021", "DIESEL NÁUTICO B2 ESPECIAL - 200 PPM ENXOFRE"},
      {"420201001", "DMA - MGO"},
      {"420201003", "DMB - MDO"},
      {"620101002", "ENGRENAGENS E SISTEMAS CIRCULATÓRIOS"},
      {"620101007", "ESTAMPAGEM"},
      {"210301001", "ETANO"},
      {"810102001", "ETANOL ANIDRO"},
      {"810102004", "ETANOL ANIDRO COM CORANTE"},
      {"810102002", "ETANOL ANIDRO FORA DE ESPECIFICAÇÃO"},
      {"810102003", "ETANOL ANIDRO PADRÃO"},
      {"810101002", "ETANOL HIDRATADO ADITIVADO"},
      {"810101001", "ETANOL HIDRATADO COMUM"},
      {"810101003", "ETANOL HIDRATADO FORA DE ESPECIFICAÇÃO"},
      {"210301002", "ETENO"},
      {"210302004", "GÁS ÁCIDO"},
      {"210203001", "GLP"},
      // What a filling station sells every day.
      {"320102001", "GASOLINA C COMUM"},
      {"320102002", "GASOLINA C ADITIVADA"},
      {"320102003", "GASOLINA C PREMIUM"},
      {"820101034", "ÓLEO DIESEL B S10 - COMUM"},
      {"820101033", "ÓLEO DIESEL B S10 - ADITIVADO"},
      {"820101012", "ÓLEO DIESEL B S500 - COMUM"},
  };
  // Both functions must give the same text for a known code; the code is printed on failure
  // because the loop goes on after a mismatch.
  for (const Row& row : rows) {
    EXPECT_EQ(DescricaoProdutoANP(row.code), row.text) << row.code;
    EXPECT_EQ(BuscaProdutoANP(row.code), row.text) << row.code;
  }
  // Besides an absent and an empty code, these are near misses of 810201001: one digit short, one
  // digit too many, and a leading blank. None may match, so the lookup neither trims nor accepts a
  // prefix.
  for (const char* code : {"000000000", "", "81020100", "8102010010", " 810201001", "abc"}) {
    // The two functions part ways here: DescricaoProdutoANP falls back to "OUTROS", while
    // BuscaProdutoANP returns nullopt, so a caller can tell an unknown code from a real
    // description.
    EXPECT_EQ(DescricaoProdutoANP(code), "OUTROS") << code;
    EXPECT_EQ(BuscaProdutoANP(code), std::nullopt) << code;
  }
}

// Checks that the listed codes have a name, that it is written in the expected characters, and
// that no two share one. It does not check which name belongs to which code; the next test does
// that for chosen rows.
TEST(CodeTablesTest, EveryBacenCountryHasAName) {
  const char* const codes[] = {
      "0132", "0175", "0230", "0310", "0370", "0400", "0418", "0434", "0477", "0531", "0590",
      "0639", "0647", "0655", "0698", "0728", "0736", "0779", "0809", "0817", "0833", "0850",
      "0876", "0884", "0906", "0930", "0973", "0981", "1015", "1058", "1082", "1112", "1155",
      "1198", "1279", "1376", "1414", "1457", "1490", "1504", "1508", "1511", "1538", "1546",
      "1589", "1600", "1619", "1635", "1651", "1694", "1732", "1775", "1830", "1872", "1902",
      "1937", "1953", "1961", "1988", "1996", "2291", "2321", "2356", "2399", "2402", "2437",
      "2445", "2453", "2461", "2470", "2496", "2518", "2534", "2550", "2593", "2674", "2712",
      "2755", "2810", "2852", "2895", "2917", "2933", "2976", "3018", "3050", "3093", "3131",
      "3174", "3255", "3298", "3310", "3344", "3379", "3417", "3450", "3514", "3557", "3573",
      "3595", "3611", "3654", "3697", "3727", "3751", "3794", "3832", "3867", "3913", "3964",
      "3999", "4030", "4111", "4200", "4235", "4260", "4278", "4316", "4340", "4383", "4405",
      "4421", "4456", "4472", "4499", "4502", "4525", "4553", "4588", "4618", "4642", "4677",
      "4723", "4740", "4766", "4774", "4855", "4880", "4885", "4901", "4936", "4944", "4952",
      "4979", "4985", "4995", "5010", "5053", "5070", "5088", "5118", "5177", "5215", "5258",
      "5282", "5312", "5355", "5380", "5428", "5452", "5487", "5517", "5568", "5665", "5738",
      "5754", "5762", "5780", "5800", "5860", "5894", "5932", "5991", "6033", "6076", "6114",
      "6238", "6254", "6289", "6408", "6475", "6602", "6653", "6700", "6750", "6769", "6777",
      "6858", "6874", "6904", "6912", "6955", "6971", "7005", "7056", "7102", "7153", "7200",
      "7285", "7315", "7358", "7370", "7412", "7447", "7480", "7501", "7544", "7560", "7595",
      "7600", "7641", "7676", "7706", "7722", "7765", "7803", "7820", "7838", "7889", "7919",
      "7951", "8001", "8052", "8109", "8150", "8206", "8230", "8249", "8273", "8281", "8311",
      "8338", "8451", "8478", "8486", "8508", "8583", "8630", "8664", "8702", "8737", "8885",
      "8907",
  };
  std::set<std::string> names;
  // Each name goes into the set before the character check, so the accented one skipped below
  // still counts towards uniqueness.
  for (const char* code : codes) {
    const std::string name = NomePaisBACEN(code);
    // An unknown code yields an empty name, so an empty result means that the code is not in the
    // table. The assertion ends the test there, since an empty name would also upset the count at
    // the end.
    ASSERT_FALSE(name.empty()) << code;
    names.insert(name);
    // In UTF-8 the accented letter takes two bytes, neither of them in A to Z nor in the allowed
    // punctuation, so this name would fail the byte-by-byte check below.
    if (std::string(code) == "7600") continue;  // the one name with an accent
    // Capitals without accents.
    for (const char c : name)
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || std::string(" ,.()-").find(c) != std::string::npos)
          << code << " " << name;
  }
  // The set drops repeats, so it is smaller than the list when two codes share a name, and also
  // when a code is listed twice.
  EXPECT_EQ(names.size(), std::size(codes)) << "two codes share a name";
}

TEST(CodeTablesTest, BacenTellingRowsAndUnknownCodes) {
  // The rows include pairs that are easy to swap: 1872 and 1902 for the two Koreas, 8630 and 8664
  // for the two groups of Virgin Islands, and 7595 without an accent beside 7600 with one. A swap
  // would pass the previous test, because both names would still be present and different.
  const Row rows[] = {
      {"0132", "AFEGANISTAO"},
      {"0230", "ALEMANHA"},
      {"0639", "ARGENTINA"},
      {"0973", "BOLIVIA, ESTADO PLURINACIONAL DA"},
      {"1058", "BRASIL"},
      {"1600", "CHINA, REPUBLICA POPULAR"},
      {"1619", "FORMOSA (TAIWAN)"},
      {"1872", "COREIA (DO NORTE), REP.POP.DEMOCRATICA"},
      {"1902", "COREIA (DO SUL), REPUBLICA DA"},
      {"2496", "ESTADOS UNIDOS"},
      {"5860", "PARAGUAI"},
      {"6769", "RUSSIA, FEDERACAO DA"},
      {"7595", "SUDAO"},
      {"7600", "SUDÃO DO SUL"},
      {"8451", "URUGUAI"},
      {"8630", "VIRGENS,ILHAS (BRITANICAS)"},
      {"8664", "VIRGENS,ILHAS (E.U.A.)"},
      {"8885", "CONGO, REPUBLICA DEMOCRATICA DO"},
      {"8907", "ZAMBIA"},
  };
  for (const Row& row : rows) EXPECT_EQ(NomePaisBACEN(row.code), row.text) << row.code;
  // "105", "1058 " and "01058" are near misses of 1058. The last would be equal if codes were
  // compared as numbers, so it shows that they are compared as text. An unknown country gives an
  // empty name, with no fallback word as for products.
  for (const char* code : {"9999", "", "0000", "105", "1058 ", "01058", "codigo"})
    EXPECT_EQ(NomePaisBACEN(code), "") << code;
}

}  // namespace
}  // namespace orv
