// The distribution request: last NSU, one NSU or one key, each valid against the official schema;
// NSUs as fifteen digits whatever their size; the key check's alert.

#include "nfe/services/dist_dfe_int.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dfe/time/date_time.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/nfe/services/documentos_distribuicao.h"

namespace orv {
namespace {

using test::ComponenteWeb;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kEsquema =
    std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/distDFeInt_v1.01.xsd";

// A request that is complete except for what it asks for; a test then sets ultNSU, NSU or Chave
// and may replace the party and the state. The texts given to the constructor come back in the XML
// as the namespace, the message wrapper and the group and element names of a request by key.
TDistDFeInt Pedido() {
  TDistDFeInt pedido("1.01", "xmlns=\"http://www.portalfiscal.inf.br/nfe\"", "nfeDadosMsg",
                     "consChNFe", "chNFe", true);
  pedido.tpAmb = TpcnTipoAmbiente::taHomologacao;
  pedido.cUFAutor = 35;
  pedido.CNPJCPF = "11222333000181";
  return pedido;
}

// The request without its message wrapper, as the schema knows it.
std::string SemGrupoMsg(const std::string& xml) {
  const std::string abre = "<nfeDadosMsg>";
  const std::string fecha = "</nfeDadosMsg>";
  // Unless both tags are there the text is returned whole, so the fixed-length cut below can never
  // remove part of the request itself.
  if (!xml.starts_with(abre) || !xml.ends_with(fecha)) return xml;
  return xml.substr(abre.size(), xml.size() - abre.size() - fecha.size());
}

// When several fields are filled, NSU comes first, then Chave, then ultNSU, which is also the form
// used when all three are empty. A state of 0 leaves cUFAutor out. The party loses its punctuation
// and its length picks the element: "123.456.789-09" becomes a CPF of eleven digits.
TEST(DistDFeIntTest, EachKindOfRequestIsTheGoldenTextAndValid) {
  ComponenteWeb c;
  struct Caso {
    const char* nome;
    std::string ultNSU, NSU, chave, cnpjcpf;
    int cUFAutor;
    std::string corpo;  // after tpAmb
  };
  const std::string chave = test::ChaveFornecedor(77);
  const std::string sp = "<cUFAutor>35</cUFAutor><CNPJ>11222333000181</CNPJ>";
  const Caso casos[] = {
      {"last NSU", "123", "", "", "11222333000181", 35,
       sp + "<distNSU><ultNSU>000000000000123</ultNSU></distNSU>"},
      {"nothing seen yet", "", "", "", "11222333000181", 35,
       sp + "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"},
      {"one NSU above 2^31", "", "3000000000", "", "11222333000181", 35,
       sp + "<consNSU><NSU>000003000000000</NSU></consNSU>"},
      {"the largest NSU", "999999999999999", "", "", "11222333000181", 35,
       sp + "<distNSU><ultNSU>999999999999999</ultNSU></distNSU>"},
      {"by key", "5", "", chave, "11222333000181", 35,
       sp + "<consChNFe><chNFe>" + chave + "</chNFe></consChNFe>"},
      {"NSU wins over key and last NSU", "5", "7", chave, "11222333000181", 35,
       sp + "<consNSU><NSU>000000000000007</NSU></consNSU>"},
      {"not a number counts as zero", "12a", "", "", "11222333000181", 35,
       sp + "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"},
      {"sixteen digits count as zero", "1234567890123456", "", "", "11222333000181", 35,
       sp + "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"},
      {"a CPF party without state", "42", "", "", "123.456.789-09", 0,
       "<CPF>12345678909</CPF><distNSU><ultNSU>000000000000042</ultNSU></distNSU>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A new request for each row, so no field from the row before can change which form is chosen.
    TDistDFeInt pedido = Pedido();
    pedido.ultNSU = caso.ultNSU;
    pedido.NSU = caso.NSU;
    pedido.Chave = caso.chave;
    pedido.CNPJCPF = caso.cnpjcpf;
    pedido.cUFAutor = caso.cUFAutor;
    EXPECT_TRUE(pedido.GerarXML());
    EXPECT_THAT(pedido.Gerador.ListaDeAlertas, ElementsAre());
    const std::string xml = pedido.Gerador.ArquivoFormatoXML;
    EXPECT_EQ(xml,
              "<nfeDadosMsg><distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
              "versao=\"1.01\"><tpAmb>2</tpAmb>" +
                  caso.corpo + "</distDFeInt></nfeDadosMsg>");
    std::string erro;
    // The schema describes distDFeInt alone, so the wrapper is taken off before the check. The
    // component is here only to lend its validator.
    EXPECT_TRUE(c.nfe().SSL().Validar(SemGrupoMsg(xml), kEsquema, erro)) << erro;
  }
}

TEST(DistDFeIntTest, AKeyThatFailsTheCheckIsSentWithAnAlert) {
  std::string chave = test::ChaveFornecedor(77);
  // The last digit of a key is its check digit, and the other digits allow only one value for it.
  // Any different digit therefore fails the check: '0' becomes '1' and everything else becomes
  // '0'.
  chave.back() = chave.back() == '0' ? '1' : '0';
  TDistDFeInt pedido = Pedido();
  pedido.Chave = chave;
  // False reports the alert and does not mean that nothing was built: the request is still
  // generated, with the failing key in it, as the last check of this part shows.
  EXPECT_FALSE(pedido.GerarXML());
  // An assertion, because the lines below index the first alert.
  ASSERT_EQ(pedido.Gerador.ListaDeAlertas.size(), 1u);
  EXPECT_THAT(pedido.Gerador.ListaDeAlertas[0], HasSubstr("A12/chNFe(Chave do DFe)"));
  EXPECT_THAT(pedido.Gerador.ListaDeAlertas[0], HasSubstr("Chave do DFe inválida"));
  EXPECT_THAT(pedido.Gerador.ArquivoFormatoXML,
              HasSubstr("<consChNFe><chNFe>" + chave + "</chNFe></consChNFe>"));

  // A new generation starts without the old alert.
  pedido.Chave = test::ChaveFornecedor(77);
  EXPECT_TRUE(pedido.GerarXML());
  EXPECT_THAT(pedido.Gerador.ListaDeAlertas, ElementsAre());
}

// Outer blanks are dropped and up to fifteen digits are read; other text gives 0, such as sixteen
// digits, a sign or nothing at all. A caller can thus not tell an unreadable NSU from a real zero.
TEST(DistDFeIntTest, NSUTextsAndFileName) {
  EXPECT_EQ(NSUParaNumero("000000000000123"), 123);
  EXPECT_EQ(NSUParaNumero(" 3000000000 "), 3000000000);
  EXPECT_EQ(NSUParaNumero("999999999999999"), 999999999999999);
  EXPECT_EQ(NSUParaNumero("1000000000000000"), 0);
  EXPECT_EQ(NSUParaNumero("-5"), 0);
  EXPECT_EQ(NSUParaNumero(""), 0);
  // The name begins with the time as year, month, day, hour, minute and second, each padded with
  // zeros, so names of this kind sort by time.
  EXPECT_EQ(TDistDFeInt::ObterNomeArquivo(EncodeDateTime(2024, 5, 2, 9, 8, 7, 0)),
            "20240502090807-con-dist-dfe.xml");
}

}  // namespace
}  // namespace orv
