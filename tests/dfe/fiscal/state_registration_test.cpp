#include "dfe/fiscal/state_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/fiscal/validators.h"

namespace orv {
namespace {

std::string CheckWithOptions(const std::string& ie, const std::string& state, bool adjust,
                             bool showDigit) {
  TOrvValidador v;
  v.SetTipoDocto(docInscEst);
  v.SetComplemento(state);
  v.SetAjustarTamanho(adjust);
  v.SetExibeDigitoCorreto(showDigit);
  v.SetDocumento(ie);
  return v.Validar() ? std::string() : v.MsgErro();
}

// Published or hand-worked registrations, one per state and variant. digit is the 1-based
// position of a check digit (0: the last character).
struct ValidIE {
  std::string state, ie;
  int digit = 0;
};

const std::vector<ValidIE> kValid = {
    {"AC", "01.004.823/001-12"},
    {"AC", "012345679"},  // nine-digit variant
    {"AL", "240000048"},
    {"AP", "030123459"},  // below 030170010: C adds 5
    {"AP", "030000020"},  // raw result 11 gives 0
    {"AP", "030171000"},  // from 030170010 to 030190229: C adds 9
    {"AP", "030170071"},  // ... and a raw result 11 gives 1
    {"AP", "030195004"},  // from 030190230 on: no addition
    {"AM", "04.145.871-0"},
    {"BA", "123456-63"},   // eight digits, modulus 10
    {"BA", "612345-57"},   // eight digits, modulus 11
    {"BA", "1000003-06"},  // nine digits, modulus 10
    {"BA", "0700000-96"},  // nine digits, modulus 11
    {"CE", "06000001-5"},
    {"DF", "07300001001-09"},
    {"ES", "999999990"},
    {"GO", "10.987.654-7"},
    {"GO", "10.103.105-1"},  // remainder 1 inside 101031050-101199979 gives 1
    {"GO", "10.000.007-0"},  // remainder 1 outside it gives 0
    {"MA", "120000385"},
    {"MT", "0013000001-9"},
    {"MT", "130000019"},  // nine digits are read as eleven
    {"MS", "283115947"},
    {"MG", "062.307.904/0081"},
    {"PA", "15-999999-5"},
    {"PB", "16000001-7"},
    {"PR", "123.45678-50"},
    {"PE", "0321418-40"},
    {"PE", "18.1.001.0000004-9"},  // fourteen digits
    {"PE", "18.1.001.0000003-1"},  // fourteen digits, raw result 11 gives 1
    {"PI", "193016567"},
    {"RJ", "99.999.99-3"},
    {"RN", "20.040.040-1"},
    {"RN", "20.0.040.040-0"},  // ten digits
    {"RS", "224/3658792"},
    {"RO", "101.62521-3"},  // nine digits
    {"RO", "101.00000-1"},  // nine digits, raw result 11 gives 1
    {"RO", "0000000062521-3"},
    {"RR", "24006628-1"},
    {"SC", "251.040.852"},
    {"SE", "27123456-3"},
    {"SP", "110.042.490.114"},
    {"SP", "P-01100424.3/002", 10},  // rural producer: the check digit is the tenth character
    {"TO", "29.01.022783-6"},        // eleven digits
    {"TO", "290102278"},
};

TEST(StateRegistrationTest, PublishedNumbersPassAndAWrongDigitIsNamed) {
  for (const ValidIE& c : kValid) {
    EXPECT_EQ(IEErrorText(c.ie, c.state), "") << c.state << " " << c.ie;
    EXPECT_TRUE(IsValidUFAbbrev(c.state));

    // Change the check digit (counted over the characters that remain after normalisation).
    std::string wrong;
    for (char ch : c.ie)
      if (ch != '.' && ch != '/' && ch != '-') wrong += ch;
    const std::size_t at = c.digit == 0 ? wrong.size() - 1 : static_cast<std::size_t>(c.digit - 1);
    const char right = wrong[at];
    wrong[at] = static_cast<char>('0' + (right - '0' + 1) % 10);
    const std::string expected =
        "Insc.Estadual inválida para " + c.state + " Dígito verificador inválido.";
    EXPECT_EQ(IEErrorText(wrong, c.state), expected) << c.state << " " << wrong;
    EXPECT_EQ(CheckWithOptions(wrong, c.state, false, true),
              expected + ".. Calculado: " + std::string(1, right))
        << c.state << " " << wrong;
  }
}

TEST(StateRegistrationTest, MessagesOfTheSteps) {
  struct Case {
    std::string ie, state;
    bool adjust;
    std::string message;
  };
  const std::string prefix = "Insc.Estadual inválida para ";
  const std::vector<Case> cases = {
      {"ISENTO", "SP", false, ""},
      {"isento", "", false, ""},
      {" Isento ", "XX", false, ""},
      {"110042490114", "", false, "Informe a UF no campo Complemento"},
      {"110042490114", "XX", false, "UF inválido: XX"},
      {"110042490114", "sp", false, "UF inválido: sp"},
      {"11004249011A", "SP", false, "Caracteres inválidos na Inscrição Estadual"},
      {"X10042490114", "SP", false, "Caracteres inválidos na Inscrição Estadual"},
      // One character has no digits after the first: refused before any length is looked at.
      {"5", "SP", false, "Caracteres inválidos na Inscrição Estadual"},
      {"P", "SP", true, "Caracteres inválidos na Inscrição Estadual"},
      {"7", "RS", true, "Caracteres inválidos na Inscrição Estadual"},
      {"062307904", "MG", false,
       prefix + "MG Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 9 "
                "caracteres."},
      {"123", "EX", false,
       prefix + "EX Tamanho inválido: Esperado 0 caracteres, mas foram digitados somente 3 "
                "caracteres."},
      {"250000048", "AL", false, prefix + "AL Dígito 2 deveria ser 4 "},
      {"149999995", "PA", false, prefix + "PA Dígito 2 deveria ser 5,6,7,8,9 "},
      {"29999993", "RJ", false, prefix + "RJ Dígito 1 deveria ser 1,7,8,9 "},
      {"08100100000049", "PE", false, prefix + "PE Dígito 1 deveria ser 1 "},
      {"18000100000049", "PE", false, prefix + "PE Dígito 3 deveria ser 1-9 "},
      {"29510227836", "TO", false, prefix + "TO Dígito 3 deveria ser 0,9 "},
      {"P01100424300", "SP", false,
       prefix + "SP Tamanho inválido: Esperado 13 caracteres, mas foram digitados somente 12 "
                "caracteres."},
      {"P011004243002", "MG", false, prefix + "MG Dígito 1 deveria ser 0-9 "},
      // GO: a prefix outside 10, 11 and 20-29 is refused even with the right digit, unless a
      // later step fails first.
      {"150000006", "GO", false, prefix + "GO Prefixo IE Inválido 10 ou 11 / 20 a 29"},
      {"150000007", "GO", false, prefix + "GO Dígito verificador inválido."},
      {"200000004", "GO", false, ""},
      // RS has ten digits: with AjustarTamanho eight are filled to ten.
      {"2243658792", "RS", true, ""},
      {"0022436588", "RS", false, ""},
      {"22436588", "RS", true, ""},
      {"22436588", "RS", false,
       prefix + "RS Tamanho inválido: Esperado 10 caracteres, mas foram digitados somente 8 "
                "caracteres."},
      {"103000-88", "BA", false, ""},  // eight digits read as 010300088
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckWithOptions(c.ie, c.state, c.adjust, false), c.message)
        << c.state << " " << c.ie;
}

TEST(StateRegistrationTest, EngineResultKeepsTheAdjustedNumberAndLastDigit) {
  IECheckResult r = CheckIE("22436588", "RS", true, false);
  EXPECT_EQ(r.Message, "");
  EXPECT_EQ(r.Number, "0022436588");
  EXPECT_EQ(r.CheckDigit, "8");

  r = CheckIE("110042490114", "SP");
  EXPECT_EQ(r.Message, "");
  EXPECT_EQ(r.CheckDigit, "4");  // the second pass

  r = CheckIE("12345663", "BA");
  EXPECT_EQ(r.Number, "012345663");
  EXPECT_EQ(r.CheckDigit, "6");  // the second pass yields the character before the last

  TOrvValidador v;
  v.SetTipoDocto(docInscEst);
  v.SetComplemento("MT");
  v.SetDocumento("130000019");
  EXPECT_TRUE(v.Validar()) << v.MsgErro();
  EXPECT_EQ(v.DoctoValidado(), "00130000019");
}

TEST(StateRegistrationTest, EmptyNumberUsesTheValidatorLabel) {
  EXPECT_EQ(IEErrorText("", "SP"), "Inscrição Estadual não pode ser vazio.");
  TOrvValidador v;
  v.SetTipoDocto(docInscEst);
  v.SetPermiteVazio(true);
  v.SetDocumento("");
  EXPECT_TRUE(v.Validar());
}

TEST(StateRegistrationTest, DisplayFormats) {
  struct Row {
    std::string ie, state, expected;
  };
  const std::vector<Row> rows = {
      {"0623079040081", "MG", "062.307.904/0081"},
      {"012345679", "AC", "00.000.123/456-79"},  // nine digits in the 13-character mask
      {"0100482300112", "AC", "01.004.823/001-12"},
      {"P011004243002", "SP", "P-01100424.3/002"},
      {"110042490114", "sp", "110.042.490.114"},
      {"18100100000049", "PE", "18.1.001.0000004-9"},
      {"032141840", "PE", "0321418-40"},
      {"2000400400", "RN", "20.0.040.040-0"},
      {"200400401", "RN", "20.040.040-1"},
      {"00000000625213", "RO", "0000000062521-3"},
      {"101625213", "RO", "101.62521-3"},
      {"29010227836", "TO", "29.01.022783-6"},
      {"290102278", "TO", "29.010.227-8"},
      {"12345663", "BA", "0123456-63"},
      {"1234567850", "PR", "123.45678-50"},
      {"2243658792", "RS", "224/3658792"},
      {"062.307.904/0081", "MG", "062.307.904/0081"},
      {"isento", "SP", "isento"},
      {"12345", "XX", "12345"},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatIE(r.ie, r.state), r.expected) << r.state << r.ie;
  EXPECT_EQ(IEMaskForState("123", "zz"), "***");
  EXPECT_EQ(IEMaskForState("P1", "SP"), "*-********.*/***");
  EXPECT_EQ(IEMaskForState("P", "SP"), "***.***.***.***");
}

}  // namespace
}  // namespace orv
