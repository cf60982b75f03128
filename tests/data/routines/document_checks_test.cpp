#include "data/routines/document_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

struct Case {
  std::string text;
  bool valid;
};

TEST(DocumentChecksTest, CPF) {
  const Case cases[] = {
      {"52998224725", true},
      {"12345678909", true},
      {"90748337806", true},        // first check digit 0 (remainder below 2)
      {"52998224725 extra", true},  // only the first eleven characters count
      {"52998224724", false},       // wrong second digit
      {"52998224735", false},       // wrong first digit
      {"11111111111", false},       // equal digits pass the arithmetic but are rejected
      {"00000000000", false},
      {"11111111111 ", false},    // also when something follows them
      {"529.982.247-25", false},  // punctuation is no digit
      {"5299822472", false},      // too short
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CPFValido(c.text), c.valid) << c.text;
}

TEST(DocumentChecksTest, CNPJ) {
  const Case cases[] = {
      {"11222333000181", true},  {"95896935049200", true},  // second check digit 0
      {"00000000000000", true},                             // equal digits are not rejected
      {"11222333000181/", true},  // only the first fourteen characters count
      {"11222333000182", false}, {"11222333000191", false}, {"11.222.333/0001-81", false},
      {"1122233300018", false},  {"1122233300018A", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CNPJValido(c.text), c.valid) << c.text;
}

TEST(DocumentChecksTest, AccessKey) {
  const std::string key = "35250162023453000160550010000001231123456785";
  const Case cases[] = {
      {key, true},
      {"41260311222333000181650010000045671900001230", true},  // remainder 1 gives digit 0
      {"35250162023453000160550010000001231123456784", false},
      {key.substr(0, 43), false},
      {key + "5", false},
      {std::string(44, '0'), false},                      // weighted sum 0
      {key.substr(0, 20) + " " + key.substr(21), false},  // a blank leaves 43 digits
      {key.substr(0, 20) + "x" + key.substr(21), false},
      {"3525 0162 0234 5300 0160 5500 1000 0001 2311 2345 6785", false},  // not 44 characters
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ChaveAcessoValida(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace orv
