#include "data/routines/pix.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

TEST(PixTest, CrcIsCcittFalseOverLowBytesOfUtf16Units) {
  struct Case {
    std::string text;
    std::uint16_t crc;
  };
  // Expected values from an independent CRC-16/CCITT-FALSE over the Latin-1 / low bytes.
  const Case cases[] = {
      {"123456789", 0x29B1},
      {"", 0xFFFF},
      {"SÃO", 0x312E},           // Latin-1 bytes 53 C3 4F, not the UTF-8 bytes
      {"\xE2\x82\xAC", 0x9596},  // U+20AC: only its low byte AC counts
  };
  for (const Case& c : cases) EXPECT_EQ(CalculaCRC16(c.text), c.crc) << c.text;
}

TEST(PixTest, FieldLengthCountsUtf16Units) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"",
       "54"
       "00"},
      {"123456789",
       "54"
       "09"
       "123456789"},
      {"1234567890",
       "54"
       "10"
       "1234567890"},
      {std::string(100, 'x'),
       "54"
       "100" +
           std::string(100, 'x')},
      {"ção",
       "54"
       "03"
       "ção"},  // 5 UTF-8 bytes, 3 units
      {"\xF0\x9F\x98\x80",
       "54"
       "02"
       "\xF0\x9F\x98\x80"},  // one character, 2 units
  };
  for (const Case& c : cases) EXPECT_EQ(MontaCampoEMV("54", c.value), c.expected) << c.value;
}

// The example payload of the central bank's published manual, built from the same fields (it has
// no point-of-initiation and no amount field, which the static payload always writes).
TEST(PixTest, PublishedExamplePayload) {
  const std::string body = MontaCampoEMV("00", "01") +
                           ContaRecebedorPIX("123e4567-e12b-12d1-a456-426655440000", "") +
                           MontaCampoEMV("52", "0000") + MontaCampoEMV("53", "986") +
                           MontaCampoEMV("58", "BR") + MontaCampoEMV("59", "Fulano de Tal") +
                           MontaCampoEMV("60", "BRASILIA") + CampoAdicionalPIX("***") + "6304";
  EXPECT_EQ(body,
            "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865"
            "802BR5913Fulano de Tal6008BRASILIA62070503***6304");
  EXPECT_EQ(CalculaCRC16(body), 0x1D3D);
}

TEST(PixTest, StaticPayload) {
  struct Case {
    const char* name;
    std::string valor, chave, nome, descricao, cidade, txid;
    std::string expected;
  };
  // Expected payloads computed by an independent implementation of the field and CRC rules.
  const Case cases[] = {
      {"with description", "10.50", "fulano@example.com", "FULANO DE TAL", "Pedido 123",
       "SAO PAULO", "***",
       "00020101021226540014br.gov.bcb.pix0118fulano@example.com0210Pedido 1235204000053039865405"
       "10.505802BR5913FULANO DE TAL6009SAO PAULO62070503***63047642"},
      {"empty description", "1.00", "12345678909", "LOJA", "", "CURITIBA", "PED1",
       "00020101021226330014br.gov.bcb.pix01111234567890952040000530398654041.005802BR5904LOJA6008"
       "CURITIBA62080504PED16304C0DD"},
      {"blank description", "1.00", "12345678909", "LOJA", "   ", "CURITIBA", "PED1",
       "00020101021226330014br.gov.bcb.pix01111234567890952040000530398654041.005802BR5904LOJA6008"
       "CURITIBA62080504PED16304C0DD"},
      {"description kept untrimmed, empty txid", "0.99", "+5541999998888", "LOJA", " pago ",
       "CURITIBA", "",
       "00020101021226460014br.gov.bcb.pix0114+55419999988880206 pago 52040000530398654040.995802"
       "BR5904LOJA6008CURITIBA620405006304D968"},
      {"accented and euro sign", "25.00", "chave", "JOÃO AÇAÍ", "Café € 1", "SÃO JOSÉ", "X",
       "00020101021226390014br.gov.bcb.pix0105chave0208Café € 1520400005303986540525.005802BR5909"
       "JOÃO AÇAÍ6008SÃO JOSÉ62050501X63049CCF"},
      {"character outside the basic plane", "5.00", "k", "N", "\xF0\x9F\x98\x80", "C", "T",
       "00020101021226290014br.gov.bcb.pix0101k0202\xF0\x9F\x98\x80"
       "52040000530398654045.005802BR5901N6001C62050501T63041AF9"},
      {"value of 100 characters", "1.00", "k", std::string(100, 'A'), "", "C", "T",
       "00020101021226230014br.gov.bcb.pix0101k52040000530398654041.005802BR59100" +
           std::string(100, 'A') + "6001C62050501T63044044"},
  };
  for (const Case& c : cases) {
    const std::string payload =
        GetPayLoadStatic(c.valor, c.chave, c.nome, c.descricao, c.cidade, c.txid);
    EXPECT_EQ(payload, c.expected) << c.name;
    // The CRC field closes the payload and covers everything before its four digits.
    ASSERT_GE(payload.size(), 8u) << c.name;
    const std::string body = payload.substr(0, payload.size() - 4);
    EXPECT_EQ(body.substr(body.size() - 4), "6304") << c.name;
    EXPECT_EQ(std::stoul(payload.substr(payload.size() - 4), nullptr, 16), CalculaCRC16(body))
        << c.name;
  }
}

}  // namespace
}  // namespace orv
