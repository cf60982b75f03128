/*
 * Checks Brazilian document numbers, check digits and layouts through tables of input and expected
 * result. Most validator tests hand their rows to RunCases, which builds one validator per row,
 * sets its type and switches, then the document, and compares both the message and the verdict of
 * Validar. Other tests drive the validator by hand where order matters: setting a document drops
 * the earlier verdict, and a refusal can reach an event handler and an exception. The remaining
 * tables feed the check-digit calculator and the formatting functions.
 */
#include "dfe/fiscal/validators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

// Switches of the validator, all off by default, so {} in a row means strict length, no calculated
// digit in the message and no empty document.
struct Options {
  bool adjust = false;
  bool showDigit = false;
  bool allowEmpty = false;
};

struct Case {
  TOrvValTipoDocto type;
  std::string number;
  // State the document belongs to. In the RunCases tables the postal code rows use it, and the
  // other rows leave it empty.
  std::string complement;
  Options options;
  std::string message;  // empty: valid
};

// Runs one validator per row and prints the failing row.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new validator per row keeps switches and verdicts from leaking into the next row, so rows
    // can be reordered or removed freely.
    TOrvValidador v;
    v.SetTipoDocto(c.type);
    v.SetComplemento(c.complement);
    v.SetAjustarTamanho(c.options.adjust);
    v.SetExibeDigitoCorreto(c.options.showDigit);
    v.SetPermiteVazio(c.options.allowEmpty);
    // Setting a document clears the previous verdict, so it comes after the switches and right
    // before Validar.
    v.SetDocumento(c.number);
    const bool valid = v.Validar();
    // EXPECT rather than ASSERT: a failing row reports its message and its verdict, and the rows
    // after it still run.
    EXPECT_EQ(v.MsgErro(), c.message) << "type " << int(c.type) << " number '" << c.number << "'";
    EXPECT_EQ(valid, c.message.empty()) << "type " << int(c.type) << " number '" << c.number << "'";
  }
}

// Filled by position in the order adjust, showDigit, allowEmpty. Reordering the fields of Options
// would change these constants without a compile error.
constexpr Options kAdjust{true, false, false};
constexpr Options kShow{false, true, false};
constexpr Options kAllowEmpty{false, false, true};

// For 123456789 the weights 2 to 10 from the right sum to 210, remainder 1, so the first digit is
// 0. With that 0 appended, the weights 2 to 11 sum to 255, remainder 2, and 11 - 2 gives 9: hence
// 09.
TEST(ValidatorTest, CPF) {
  // Repeated digits need a rule of their own: 111111111 really yields the check digits 11 (sums 54
  // and 65, both remainder 10), so the arithmetic alone would accept it. Its message ends in " !"
  // to tell it from a wrong digit. Adjusting pads a short number with zeros on the left but does
  // not cut a long one.
  RunCases({
      {docCPF, "123.456.789-09", "", {}, ""},
      {docCPF, "111.111.111-11", "", {}, "CPF inválido !"},
      {docCPF, "000.000.000-00", "", {}, "CPF inválido !"},
      {docCPF, "123.456.789-08", "", {}, "CPF inválido."},
      {docCPF, "123.456.789-08", "", kShow, "CPF inválido... Dígito calculado: 09"},
      {docCPF, "1234567890", "", {}, "CPF deve ter 11 dígitos. (Apenas números)"},
      {docCPF, "1234567890", "", kAdjust, ""},  // 01234567890
      {docCPF, "123456789012", "", kAdjust, "CPF deve ter 11 dígitos. (Apenas números)"},
      {docCPF, "123.456.789-0X", "", {}, "CPF deve ter 11 dígitos. (Apenas números)"},
      {docCPF, "", "", {}, "CPF não pode ser vazio."},
      {docCPF, " ./- ", "", {}, "CPF não pode ser vazio."},
      {docCPF, "", "", kAllowEmpty, ""},
  });
}

// Letters count as their character code minus 48, so A is 17 and E is 21. For 12ABC34501DE the
// first sum is 459, remainder 8, digit 3; the second is 424, remainder 6, digit 5: hence 35. Lower
// case gives the same result because the text is upper-cased first.
TEST(ValidatorTest, CNPJIncludingAlphanumeric) {
  // The all-zero number has sums of 0 and so the matching digits 00, which means its refusal comes
  // from a separate rule and not from the check digits.
  RunCases({
      {docCNPJ, "11.222.333/0001-81", "", {}, ""},
      {docCNPJ, "12.ABC.345/01DE-35", "", {}, ""},
      {docCNPJ, "12.abc.345/01de-35", "", {}, ""},
      {docCNPJ, "12.ABC.345/01DE-34", "", {}, "CNPJ inválido."},
      {docCNPJ, "12.ABC.345/01DE-34", "", kShow, "CNPJ inválido... Digito calculado: 35"},
      {docCNPJ, "11.222.333/0001-80", "", kShow, "CNPJ inválido... Digito calculado: 81"},
      {docCNPJ, "00.000.000/0000-00", "", {}, "CNPJ inválido."},
      {docCNPJ, "1234567000195", "", {}, "CNPJ deve ter 14 dígitos. (Apenas números)"},
      {docCNPJ, "1234567000195", "", kAdjust, ""},  // 01234567000195
      {docCNPJ, "11.222.333/0001-8!", "", {}, "CNPJ deve ter 14 dígitos. (Apenas números)"},
      {docCNPJ, "", "", {}, "CNPJ não pode ser vazio."},
  });
}

// The choice depends on the length without separators. "123.456.789-09" has 14 characters as
// written, the length of a CNPJ, yet it is judged as a CPF because 11 remain. Twelve characters
// already count as a CNPJ, so the length message names that type.
TEST(ValidatorTest, CNPJOrCPFChoosesByLength) {
  EXPECT_EQ(CNPJOrCPFErrorText("112223330001"), "CNPJ deve ter 14 dígitos. (Apenas números)");
  EXPECT_EQ(CNPJOrCPFErrorText("12ABC34501DE35"), "");
  EXPECT_EQ(CNPJOrCPFErrorText("12ABC34501DE36"), "CNPJ inválido.");
  EXPECT_EQ(CNPJOrCPFErrorText("123.456.789-09"), "");
  EXPECT_EQ(CNPJOrCPFErrorText("123.456.789-00"), "CPF inválido.");
  EXPECT_EQ(CPFErrorText(""), "CPF não pode ser vazio.");
}

TEST(ValidatorTest, StateAbbreviationIsComparedWhole) {
  // "AC,AL" is there to catch a search inside a joined list of states, which would find such a
  // piece and accept it.
  RunCases({
      {docUF, "SP", "", {}, ""},
      {docUF, "sp", "", {}, ""},  // the normalisation upper-cases
      {docUF, "EX", "", {}, ""},
      {docUF, "XX", "", {}, "UF inválido: XX"},
      {docUF, "AC,AL", "", {}, "UF inválido: AC,AL"},
      {docUF, "S", "", {}, "UF inválido: S"},
  });
  // Unlike the validator, this function does not normalise its argument: "to" is refused here,
  // while docUF accepts "sp".
  EXPECT_TRUE(IsValidUFAbbrev("TO"));
  EXPECT_FALSE(IsValidUFAbbrev("to"));
  EXPECT_FALSE(IsValidUFAbbrev("AC.AL"));
  EXPECT_FALSE(IsValidUFAbbrev(""));
}

// With weights 2 to 9 from the right, the cheque number 123456 sums to 77, remainder 0, digit 0.
// The RENAVAM 1000000013 sums to 12, remainder 1, and 11 - 1 = 10 is written as 0.
TEST(ValidatorTest, ChequePisSuframaRenavamCaepf) {
  // A CAEPF uses the CNPJ weights and then adds 12 to the pair of digits. For 123456789012 the
  // sums 272 and 286 give 3 and 0, and 30 + 12 = 42. Likewise 293654780001 gives 05, hence 17.
  RunCases({
      {docNumCheque, "1234560", "", {}, ""},
      {docNumCheque, "1234561", "", kShow, "Número de Cheque inválido... Dígito correto: 0"},
      {docNumCheque, "12345a", "", {}, "Digite apenas os números do Cheque"},
      {docPIS, "120.54523.00-5", "", {}, ""},
      {docPIS, "12345678900", "", {}, ""},  // a remainder of 0 gives 0
      {docPIS, "12054523006", "", kShow, "PIS inválido... Dígito calculado: 5"},
      {docPIS, "1205452300", "", {}, "PIS deve ter 11 dígitos. (Apenas números)"},
      {docSuframa, "10.1234.56-2", "", {}, ""},
      {docSuframa, "1012345629", "", {}, ""},  // characters after the ninth are not examined
      {docSuframa, "101234563", "", kShow, "Número SUFRAMA inválido. Dígito calculado: 2"},
      {docSuframa,
       "10123456",
       "",
       {},
       "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
      {docRenavam, "00639884962", "", {}, ""},
      {docRenavam, "639884962", "", kAdjust, ""},
      {docRenavam, "10000000130", "", {}, ""},  // a result of 10 gives 0
      {docRenavam, "00639884961", "", kShow, "RENAVAM inválido... Dígito calculado: 2"},
      {docRenavam, "639884962", "", {}, "RENAVAM deve ter 11 dígitos. (Apenas números)"},
      {docCAEPF, "123.456.789/012-42", "", {}, ""},
      {docCAEPF, "29365478000117", "", {}, ""},
      {docCAEPF, "12345678901243", "", kShow, "CAEPF inválido... Digito calculado: 42"},
      {docCAEPF, "00000000000000", "", {}, "CAEPF inválido."},
      {docCAEPF, "1234567890124", "", {}, "CAEPF deve ter 14 dígitos. (Apenas números)"},
  });
}

// The complement narrows the check to one state. An unknown state is reported as such even when
// the code itself is valid, and a code outside the ranges fails with or without a state. Adjusting
// turns 1310100 into 01310100.
TEST(ValidatorTest, PostalCodeRangesPerState) {
  RunCases({
      {docCEP, "01310-100", "", {}, ""},
      {docCEP, "01310-100", "SP", {}, ""},
      {docCEP, "01310-100", "RJ", {}, "CEP inválido para RJ !"},
      {docCEP, "01310-100", "XX", {}, "UF inválido: XX"},
      {docCEP, "76850-000", "RO", {}, ""},
      {docCEP, "78950-000", "", {}, "CEP inválido !"},  // the span starting at 789 has no state
      {docCEP, "78950-000", "MT", {}, "CEP inválido para MT !"},
      {docCEP, "00999-999", "", {}, "CEP inválido !"},
      {docCEP, "69400-000", "AM", {}, ""},
      {docCEP, "1310-100", "", {}, "CEP deve ter 8 dígitos. (Apenas números)"},
      {docCEP, "1310-100", "", kAdjust, ""},
  });
}

// Doubling starts at the digit next to the check digit, so the count must run from the right for
// 14, 15 and 16 digits to work alike. For 411111111111111 the doubled digits add 8 + 14 and the
// others 7, in all 29, and 1 completes 30.
TEST(ValidatorTest, PaymentCardUsesLuhnFromTheRight) {
  // Hyphens are dropped before the check, but a blank inside the number stays and makes it
  // non-numeric.
  RunCases({
      {docCartaoCredito, "378282246310005", "", {}, ""},   // 15 digits
      {docCartaoCredito, "4111111111111111", "", {}, ""},  // 16 digits
      {docCartaoCredito, "30569309025904", "", {}, ""},    // 14 digits
      {docCartaoCredito, "4111-1111-1111-1111", "", {}, ""},
      {docCartaoCredito, "378282246310006", "", kShow,
       "Numero do Cartão Inválido... Dígito calculado: 5"},
      {docCartaoCredito, "4111111111111112", "", kShow,
       "Numero do Cartão Inválido... Dígito calculado: 1"},
      {docCartaoCredito, "4111 1111", "", {}, "Cartão deve ter apenas Números"},
  });
}

// Weights 3 and 1 alternate from the right, which suits all four lengths. For 789100031550 the sum
// is 17 * 3 + 22 = 73, and 7 completes 80.
TEST(ValidatorTest, GtinAndPrefix) {
  // The prefix rows show the order of the checks: 1401234567893 has a wrong check digit and gets
  // the plain GTIN message, while 1401234567892 passes that step and is refused for its prefix
  // 140.
  RunCases({
      {docGTIN, "7891000315507", "", {}, ""},
      {docGTIN, "96385074", "", {}, ""},
      {docGTIN, "036000291452", "", {}, ""},
      {docGTIN, "17891000315504", "", {}, ""},
      {docGTIN, "7891000315508", "", {}, "Código GTIN inválido."},
      {docGTIN, "7891000315508", "", kShow, "Código GTIN inválido. Dígito calculado: 7"},
      {docGTIN,
       "789100031550X",
       "",
       {},
       "Código GTIN inválido, o código GTIN deve conter somente números."},
      {docGTIN,
       "7891000315",
       "",
       {},
       "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
      {docPrefixoGTIN, "7891000315507", "", {}, ""},
      {docPrefixoGTIN, "7901234567891", "", {}, ""},
      {docPrefixoGTIN, "0501234567890", "", {}, ""},
      {docPrefixoGTIN, "96385074", "", {}, ""},  // GTIN-8: prefix 963
      {docPrefixoGTIN,
       "1401234567892",
       "",
       {},
       "Prefixo \"140\" do GTIN \"1401234567892\" informado inválido"},
      {docPrefixoGTIN,
       "3811234567897",
       "",
       {},
       "Prefixo \"381\" do GTIN \"3811234567897\" informado inválido"},
      {docPrefixoGTIN, "1401234567893", "", {}, "Código GTIN inválido."},
  });
  EXPECT_EQ(GTINErrorText("7891000315507"), "");
  EXPECT_EQ(GTINPrefixErrorText("1401234567892"),
            "Prefixo \"140\" do GTIN \"1401234567892\" informado inválido");
}

TEST(ValidatorTest, GtinShortcutGivesTheValidatorsVerdict) {
  // Well-formed codes of every length, wrong check digits, and codes the validator normalises
  // (separators, blanks, lower case) or refuses.
  const char* const codes[] = {"96385074",        "96385075",
                               "036000291452",    "036000291453",
                               "7891000315507",   "7891000315508",
                               "17891000315504",  "17891000315505",
                               "00000000",        "789.100.031.550-7",
                               " 7891000315507 ", "789100031550x",
                               "7891000315",      "",
                               "SEM GTIN",        "078910003155070"};
  for (const char* code : codes) {
    // The expected text is computed by a full validator instead of being written out, so the
    // shortcut and the validator cannot drift apart unnoticed.
    TOrvValidador validator;
    // With exceptions off, a refused code comes back as false and its message can be compared.
    validator.SetRaiseExcept(false);
    validator.SetPermiteVazio(false);
    validator.SetTipoDocto(docGTIN);
    validator.SetDocumento(code);
    const std::string expected = validator.Validar() ? std::string() : validator.MsgErro();
    EXPECT_EQ(GTINErrorText(code), expected) << '"' << code << '"';
  }
}

TEST(ValidatorTest, EmailRules) {
  const std::string invalid = "e-mail inválido!";
  RunCases({
      {docEmail, "fulano@empresa.com.br", "", {}, ""},
      {docEmail, "zoë.silva@empresa.com", "", {}, ""},  // not a forbidden character
      {docEmail, "a@b.com", "", {}, "e-mail não pode conter menos do que 8 caracteres!"},
      {docEmail, "fulano@@empresa.com", "", {}, invalid},
      {docEmail, "fulano.empresa.com", "", {}, invalid},
      {docEmail, "fulano@empresacom", "", {}, invalid},
      {docEmail, "ful.ano@empresacom", "", {}, invalid},
      {docEmail, "fulano..x@empresa.com", "", {}, invalid},
      {docEmail, ".fulano@empresa.com", "", {}, invalid},
      {docEmail, "fulano@empresa.com.", "", {}, invalid},
      {docEmail, "@fulanoempresa.com", "", {}, invalid},
      {docEmail, "fulano.@empresa.com", "", {}, invalid},
      {docEmail, "fulano@.empresa.com", "", {}, invalid},
      {docEmail, "josé@empresa.com", "", {}, invalid},
      {docEmail, "fulano@empre§a.com", "", {}, invalid},
      {docEmail, "fulanoˆ@empresa.com", "", {}, invalid},
      {docEmail, "ful ano@empresa.com", "", {}, invalid},
      {docEmail, "fulano\\x@empresa.com", "", {}, invalid},
      {docEmail, "", "", {}, "E-Mail não pode ser vazio."},
  });
}

TEST(ValidatorTest, EmailListStopsAtFirstInvalidAddress) {
  EXPECT_EQ(EmailListErrorText("fulano@empresa.com;ciclano.silva@empresa"), "e-mail inválido!");
  EXPECT_EQ(EmailListErrorText("fulano@empresa.com"), "");
  // The blank after the delimiter is not taken as part of the second address.
  EXPECT_EQ(EmailListErrorText("fulano@empresa.com; ciclano@empresa.com"), "");
  EXPECT_EQ(EmailListErrorText("fulano@empresa.com,ciclano@empresa.com"), "");
  EXPECT_EQ(EmailListErrorText("fulano@empresa.com|ciclano@empresa.com"), "");
  // Only the first listed delimiter splits: the rest stays in one address.
  EXPECT_EQ(EmailListErrorText("fulano@empresa.com;ciclano@empresa.com|beltrano@x.com.br"),
            "e-mail inválido!");
  // The text returned is that of the first failing address, here the length message, even though a
  // valid address follows.
  EXPECT_EQ(EmailListErrorText("a@b.com;fulano@empresa.com"),
            "e-mail não pode conter menos do que 8 caracteres!");
  EXPECT_EQ(EmailListErrorText("fulano@empresa"), "e-mail inválido!");
}

// For the licence 100000001 both remainders are 10. The first is written as 0 and sets the
// correction of 2, and the second becomes 10 - 2 = 8: hence 08.
TEST(ValidatorTest, DrivingLicencePlateAndHealthCard) {
  // Definitive health cards weigh the first 11 digits from 15 down to 5. For 10000000006 the sum
  // is 45, remainder 1, which would need the digit 10; so 2 is added, 47 leaves 3, and the ending
  // is "001" with 11 - 3 = 8. Cards starting with 7 or 8 weigh all 15 digits from 15 to 1 and need
  // a remainder of 0: 7 * 15 + 5 = 110.
  RunCases({
      {docCNH, "12345678900", "", {}, ""},
      {docCNH, "10000000108", "", {}, ""},  // first remainder 10: second digit corrected by -2
      {docCNH, "10000000100", "", {}, "C.N.H. Inválida !!"},
      {docCNH, "22222222222", "", {}, "C.N.H. não deve conter números repetidos !"},
      {docCNH, "1234567890", "", {}, "C.N.H. deve ter 11 dígitos. (Apenas números)"},
      {docPlacaMercosul, "ABC1D23", "", {}, ""},
      {docPlacaMercosul, "abc-1d23", "", {}, ""},
      {docPlacaMercosul, "AB1234", "", {}, "Placa deve ter 7 dígitos. (Somente letras e números)"},
      {docPlacaMercosul,
       "ABC 1D23",
       "",
       {},
       "Placa deve ter 7 dígitos. (Somente letras e números)"},
      // Definitive cards, remainders 0, 5, 10 ("000" and the digit) and 1 ("001" and the digit).
      {docCNS, "100000000080000", "", {}, ""},
      {docCNS, "100000000090006", "", {}, ""},
      {docCNS, "100000000100001", "", {}, ""},
      {docCNS, "100000000060018", "", {}, ""},
      {docCNS,
       "100000000060000",
       "",
       {},
       "O número do Cartão Nacional do SUS informado é inválido!"},
      {docCNS,
       "100000000090007",
       "",
       {},
       "O número do Cartão Nacional do SUS informado é inválido!"},
      {docCNS, "700000000000005", "", {}, ""},
      {docCNS, "898765432101233", "", {}, ""},
      {docCNS,
       "898765432101234",
       "",
       {},
       "O número do Cartão Nacional do SUS informado é inválido!"},
      {docCNS,
       "300000000000005",
       "",
       {},
       "O número do Cartão Nacional do SUS informado é inválido!"},
      {docCNS, "70000000000005", "", {}, "O número do Cartão Nacional do SUS deve ter 15 dígitos"},
      {docCNS, "70000000000005", "", kAdjust,
       "O número do Cartão Nacional do SUS informado é inválido!"},  // 070...: no card kind
  });
}

TEST(ValidatorTest, MessageEventExceptionAndStaleVerdict) {
  TOrvValidador v;
  EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
  std::vector<std::string> events;
  v.SetOnMsgErro([&](const std::string& m) { events.push_back(m); });
  // No type has been set, and the refusal below is a CPF one, so CPF is the type a new validator
  // starts with.
  v.SetDocumento("123.456.789-08");
  EXPECT_EQ(v.DoctoValidado(), "12345678908");
  EXPECT_FALSE(v.Validar());
  // The calculated digits are available after a refusal even though the switch that puts them in
  // the message is off.
  EXPECT_EQ(v.DigitoCalculado(), "09");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "CPF inválido.");

  // A new document makes the old verdict stale: message and digits must be reset until Validar
  // runs again, or a caller could read the result of another number.
  v.SetDocumento("123.456.789-09");
  EXPECT_EQ(v.MsgErro(), "Função Validar não foi chamada");
  EXPECT_EQ(v.DigitoCalculado(), "");
  EXPECT_TRUE(v.Validar());
  // An accepted document fires no event, so the count stays at 1.
  EXPECT_EQ(events.size(), 1u);

  v.SetRaiseExcept(true);
  v.SetDocumento("111.111.111-11");
  try {
    v.Validar();
    FAIL() << "no exception";
  } catch (const EOrvException& e) {
    EXPECT_STREQ(e.what(), "CPF inválido !");
  }
  // The event fires as well when the refusal is raised as an exception.
  EXPECT_EQ(events.size(), 2u);

  // A validator is a component that an owner holds and frees.
  TOrvComponent owner;
  // The owner takes the validator over, so the reference is valid only while the owner lives.
  TOrvValidador& owned = owner.InsertComponent(std::make_unique<TOrvValidador>());
  EXPECT_EQ(owned.Owner(), &owner);
  EXPECT_EQ(owned.MsgErro(), "Função Validar não foi chamada");

  TOrvValidador other;
  // A value outside the enumeration shows the order of the checks: an empty document is refused
  // with a generic message before the type is looked at, while a filled one reaches the choice by
  // type and throws, although raising exceptions was not switched on.
  other.SetTipoDocto(static_cast<TOrvValTipoDocto>(40));
  other.SetDocumento("");
  EXPECT_FALSE(other.Validar());
  EXPECT_EQ(other.MsgErro(), "Documento não pode ser vazio.");
  other.SetDocumento("1");
  EXPECT_THROW(other.Validar(), EOrvException);
}

TEST(ValidatorTest, IgnoredCharactersAreConfigurable) {
  TOrvValidador v;
  v.SetIgnorarChar("");
  v.SetDocumento("123.456.789-09");
  EXPECT_FALSE(v.Validar());
  EXPECT_EQ(v.MsgErro(), "CPF deve ter 11 dígitos. (Apenas números)");
  // The middle dot takes two bytes in UTF-8. Both must go for the 11 digits of a valid CPF to
  // remain.
  v.SetIgnorarChar(".-·");
  v.SetDocumento("123·456·789-09");
  EXPECT_TRUE(v.Validar()) << v.MsgErro();
}

TEST(CalcDigitoTest, WeightsAndFormulas) {
  struct Row {
    std::string doc;
    // Weights run from first to last, counted from the last character of the document, and start
    // over when last is reached. A start of 0 means that no starting weight is given.
    int first, last, start;
    TOrvCalcDigFormula formula;
    // Wider than int because the extreme rows pass its range: three characters weighted near the
    // int maximum sum to 3 * kMax - 2.
    std::int64_t sum;
    int remainder, digit;
  };
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const std::vector<Row> rows = {
      // 5*2 + 4*3 + 3*4 + 2*5 + 1*6 = 50
      {"12345", 2, 9, 0, frModulo11, 50, 6, 5},
      // weights 2..9 repeat: 1*(2+3+4+5+6+7+8+9) + 1*2 = 46
      {"111111111", 2, 9, 0, frModulo11, 46, 2, 9},
      // starting weight 5: 1*5 + 1*6
      {"11", 2, 9, 5, frModulo11, 11, 0, 0},
      // a starting weight outside the range is ignored
      {"11", 2, 9, 12, frModulo11, 5, 5, 6},
      // letters count as their code minus 48: A = 17
      {"A", 2, 9, 0, frModulo11, 34, 1, 0},
      // descending 2, 1, 2 ...: Luhn over 7992739871, products above 9 as digit sums
      {"7992739871", 2, 1, 0, frModulo10, 67, 7, 3},
      {"0", 2, 9, 0, frModulo10, 0, 0, 0},
      // PIS: 11 - remainder, 0 above 9
      {"1205452300", 2, 9, 0, frModulo10PIS, 127, 6, 5},
      {"1234567890", 2, 9, 0, frModulo10PIS, 231, 0, 0},
      // extreme weights: the sum leaves the int range and the weight steps at the limits
      {"111", kMax - 1, kMax, 0, frModulo11, 3LL * kMax - 2, 1, 0},
      {"11", kMin + 1, kMin, 0, frModulo11, 2LL * kMin + 1, -3, 0},
  };
  for (const Row& r : rows) {
    TOrvCalcDigito c;
    c.MultiplicadorInicial = r.first;
    c.MultiplicadorFinal = r.last;
    c.MultiplicadorAtual = r.start;
    c.FormulaDigito = r.formula;
    c.Documento = r.doc;
    c.Calcular();
    EXPECT_EQ(c.SomaDigitos(), r.sum) << r.doc;
    // The remainder keeps the sign of the sum, as % does in C++: 2 * kMin + 1 leaves -3.
    EXPECT_EQ(c.ModuloFinal(), r.remainder) << r.doc;
    EXPECT_EQ(c.DigitoFinal(), r.digit) << r.doc;
    // The plain function runs the same calculator (it takes no starting weight).
    if (r.start == 0) {
      // Only rows without a starting weight can be compared, since the function has no parameter
      // for one.
      EXPECT_EQ(CheckDigitOf(r.doc, r.first, r.last, r.formula), r.digit) << r.doc;
    }
  }
  EXPECT_EQ(Mod11CheckDigit("12345"), "5");
  // The upper weight matters: with weights 2 to 10 the sum is 210, remainder 1, which is written
  // as 0.
  EXPECT_EQ(Mod11CheckDigit("123456789", 2, 10), "0");  // CPF first digit of 123456789-09
}

// Formatting does not validate: short input is padded with zeros and an empty CNPJ becomes a full
// row of them, while FormatCNPJOrCPF keeps an empty text empty.
TEST(DocumentFormatTest, DocumentLayouts) {
  struct Row {
    std::string got, expected;
  };
  // A postal code is padded on the left up to five digits and then on the right, so "123" becomes
  // 00123-000, but "1234567" gets one zero in front. In a mask each "*" takes one character from
  // the right: "12345" in "**-*" keeps 345, and a short text is filled with zeros.
  const std::vector<Row> rows = {
      {FormatCPF("12345678909"), "123.456.789-09"},
      {FormatCPF("1234"), "000.000.012-34"},
      {FormatCNPJ("12ABC34501DE35"), "12.ABC.345/01DE-35"},
      {FormatCNPJ(""), "00.000.000/0000-00"},
      {FormatCAEPF("12345678901242"), "123.456.789/012-42"},
      {FormatCNPJOrCPF(""), ""},
      {FormatCNPJOrCPF("11.222.333/0001-81"), "11.222.333/0001-81"},
      {FormatCNPJOrCPF("12345678909"), "123.456.789-09"},
      {FormatChequeNumber("123456"), "012345-6"},
      {FormatPIS("12054523005"), "12.05452.300.5"},
      {FormatCEP("12345"), "12345-000"},
      {FormatCEP("1234567"), "01234-567"},
      {FormatCEP("123"), "00123-000"},
      {FormatCEP("01310-100"), "01310-100"},
      {FormatCEPNumber(1310100), "01310-100"},
      {FormatCEPNumber(37741), "00037-741"},
      {FormatCEPNumber(0), "00000-000"},
      {FormatPlate(" abc1d23 "), "ABC-1D23"},
      {ApplyMask("123", "**-**"), "01-23"},
      {ApplyMask("12345", "**-*"), "34-5"},
      {ApplyMask(" 12 ", "(**)"), "(12)"},
      {GTINCheckDigit("789100031550"), "7"},
      {GTINCheckDigit("9638507"), "4"},
      {GTINCheckDigit("78910A"), ""},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected);
}

TEST(DocumentFormatTest, PhoneNumbers) {
  struct Row {
    std::string number, area, expected;
  };
  // Leading zeros are dropped first, also after the country code, so 55011987654321 and
  // 5511987654321 give the same text, and "000" leaves nothing. 0800 numbers keep their zero and
  // are split 4-3-4. A separate area code is used only when there is a number.
  const std::vector<Row> rows = {
      {"11987654321", "", "(11)98765-4321"},
      {"33334444", "47", "(47)3333-4444"},
      {"33334444", "", "3333-4444"},
      {"987654321", "", "98765-4321"},
      {"1133334444", "", "(11)3333-4444"},
      {"(011) 3333-4444", "", "(11)3333-4444"},
      {"08001234567", "", "0800-123-4567"},
      {"551133334444", "", "+55(11)3333-4444"},
      {"5511987654321", "", "+55(11)98765-4321"},
      {"55011987654321", "", "+55(11)98765-4321"},
      {"", "47", ""},
      {"000", "", ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(FormatPhoneNumber(r.number, r.area), r.expected) << r.number << " / " << r.area;
}

TEST(DocumentFormatTest, ValidatorFormatsItsType) {
  struct Row {
    TOrvValTipoDocto type;
    std::string number, complement, expected;
  };
  // The formatter works on the normalised text, so lower-case plates and CNPJs come out in upper
  // case, whereas an e-mail address is trimmed and keeps its case. The state in the complement
  // picks the layout of a state registration.
  const std::vector<Row> rows = {
      {docCPF, "12345678909", "", "123.456.789-09"},
      {docCNPJ, "12abc34501de35", "", "12.ABC.345/01DE-35"},
      {docInscEst, "0623079040081", "MG", "062.307.904/0081"},
      {docCEP, "1310100", "", "01310-100"},
      {docPlacaMercosul, "abc1d23", "", "ABC-1D23"},
      {docEmail, "  Fulano@Empresa.com ", "", "Fulano@Empresa.com"},
      {docGTIN, " 7891000315507", "", "7891000315507"},
  };
  for (const Row& r : rows) {
    TOrvValidador v;
    v.SetTipoDocto(r.type);
    v.SetComplemento(r.complement);
    v.SetDocumento(r.number);
    EXPECT_EQ(v.Formatar(), r.expected) << r.number;
  }
}

}  // namespace
}  // namespace orv
