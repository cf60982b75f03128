// The messages of a lot on their own: the receipt query as written, and the readers of the
// asynchronous acknowledgement, of the receipt's result and of a document's situation (which also
// reads the synchronous reply), each with the reply forms of the layouts, prefixes, missing parts
// and texts that are no reply at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "nfe/services/cons_reci_nfe.h"
#include "nfe/services/cons_sit_nfe.h"
#include "nfe/services/ret_envi_nfe.h"

namespace orv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Feeds hand-written reply texts to the readers and compares the fields they leave behind; the one
// request is checked through the text it generates. Protocolo, Recibo and Situacao build replies
// by nesting: a protocol becomes part of the body of a receipt result or of a situation, so both
// readers are tried on the same fragment. A reader gets its text first (XmlRetorno, or
// Leitor.SetArquivo for the receipt result), then the read call tells whether the text was taken,
// and the fields are compared after that. Table rows each use a fresh reader, so no value can leak
// from one row to the next.
const std::string kNS = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
// The two keys differ in the document number and in the last digit, so comparing chDFe shows which
// protocol landed in which item.
const std::string kChave1 = "35240511222333000181550010000000011123456782";
const std::string kChave2 = "35240511222333000181550010000000021123456787";

TEST(ConsReciDFeTest, RequestCarriesEnvironmentAndReceipt) {
  TConsReciDFe consulta("4.00", kNS, "NFe");
  consulta.tpAmb = TpcnTipoAmbiente::taProducao;
  consulta.nRec = "351000000000777";
  EXPECT_TRUE(consulta.GerarXML());
  // The whole text is compared, so element order, the absence of blanks between elements and the
  // value 1 for taProducao are all fixed here.
  EXPECT_EQ(consulta.Gerador.ArquivoFormatoXML,
            "<consReciNFe " + kNS +
                " versao=\"4.00\"><tpAmb>1</tpAmb><nRec>351000000000777</nRec></consReciNFe>");

  // A receipt of another length is still written, with an alert.
  consulta.nRec = "3510";
  // False does not mean that no text was produced: the short receipt is still in the output, so a
  // caller has to look at the result and not at whether the text is empty.
  EXPECT_FALSE(consulta.GerarXML());
  EXPECT_THAT(consulta.Gerador.ArquivoFormatoXML, HasSubstr("<nRec>3510</nRec>"));
  // ASSERT stops the test here if the list is empty, because the next check indexes its first
  // entry.
  ASSERT_EQ(consulta.Gerador.ListaDeAlertas.size(), 1u);
  EXPECT_THAT(consulta.Gerador.ListaDeAlertas[0],
              HasSubstr("Tamanho menor que o mínimo permitido"));
}

// Each row gives a text and the fields expected after LerXml. Zero and the empty string stand for
// an element that is absent or was not read, so rows that fail to read expect every compared field
// at its default.
TEST(RetEnvDFeTest, AcknowledgementsOfEveryLayout) {
  struct Caso {
    const char* nome;
    std::string xml;
    bool lido;
    int cStat;
    std::string nRec;
    TDateTime dhRecbto;
    int tMed;
  };
  // The replies carry the offset -03:00, yet the expected value is the plain 10:00: the reader
  // keeps the local time as written and does not shift it to UTC.
  const TDateTime dez = EncodeDateTime(2024, 5, 10, 10, 0, 0, 0);
  const TDateTime onze = EncodeDateTime(2024, 5, 10, 11, 0, 0, 0);
  // The root element is left open on purpose. Each row appends its own ending, and the "cut short"
  // row never closes it.
  const std::string raiz = "<retEnviNFe " + kNS +
                           " versao=\"4.00\"><tpAmb>2</tpAmb>"
                           "<verAplic>SP</verAplic><cStat>103</cStat><xMotivo>Lote recebido"
                           "</xMotivo><cUF>35</cUF>";
  // The refused lot reuses the text before <cStat> and puts 225 there, with no infRec at all; it
  // still counts as read. The "cut short" row contains status 103 in full but expects cStat 0, so
  // a text that breaks off must leave nothing half filled.
  const Caso casos[] = {
      {"time in the root",
       raiz + "<dhRecbto>2024-05-10T10:00:00-03:00</dhRecbto><infRec>"
              "<nRec>351000000000001</nRec><tMed>1</tMed></infRec></retEnviNFe>",
       true, 103, "351000000000001", dez, 1},
      {"time in infRec only",
       raiz + "<infRec><nRec>351000000000002</nRec>"
              "<dhRecbto>2024-05-10T11:00:00-03:00</dhRecbto><tMed>3</tMed></infRec></retEnviNFe>",
       true, 103, "351000000000002", onze, 3},
      {"the root's time wins",
       raiz + "<dhRecbto>2024-05-10T10:00:00-03:00</dhRecbto><infRec>"
              "<nRec>351000000000003</nRec><dhRecbto>2024-05-10T11:00:00-03:00</dhRecbto></infRec>"
              "</retEnviNFe>",
       true, 103, "351000000000003", dez, 0},
      {"prefixes and blanks",
       "<n:retEnviNFe xmlns:n=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\n"
       "  <n:cStat> 103 </n:cStat>\n  <n:infRec>\n    <n:nRec> 351000000000004 </n:nRec>\n"
       "  </n:infRec>\n</n:retEnviNFe>",
       true, 103, "351000000000004", 0, 0},
      {"lot refused, no receipt",
       raiz.substr(0, raiz.find("<cStat>")) + "<cStat>225</cStat></retEnviNFe>", true, 225, "", 0,
       0},
      {"empty", "", false, 0, "", 0, 0},
      {"not XML", "Servico indisponivel", false, 0, "", 0, 0},
      {"cut short", raiz + "<infRec><nRec>3510", false, 0, "", 0, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TretEnvDFe leitor;
    leitor.XmlRetorno = caso.xml;
    EXPECT_EQ(leitor.LerXml(), caso.lido);
    EXPECT_EQ(leitor.cStat, caso.cStat);
    EXPECT_EQ(leitor.infRec.nRec, caso.nRec);
    EXPECT_DOUBLE_EQ(leitor.dhRecbto, caso.dhRecbto);
    EXPECT_EQ(leitor.infRec.tMed, caso.tMed);
    if (caso.lido && caso.cStat == 103) {
      EXPECT_EQ(leitor.versao, "4.00");
    }
  }
  // The table does not hold these root fields, so the first row's text is read once more to check
  // them.
  TretEnvDFe leitor;
  leitor.XmlRetorno = casos[0].xml;
  ASSERT_TRUE(leitor.LerXml());
  EXPECT_EQ(leitor.tpAmb, TOrvTipoAmbiente::taHomologacao);
  EXPECT_EQ(leitor.verAplic, "SP");
  EXPECT_EQ(leitor.xMotivo, "Lote recebido");
  EXPECT_EQ(leitor.cUF, 35);
}

// Builds one protNFe. The number serves as nProt and, behind "ID", as the Id attribute: "1" gives
// Id "ID1". The status also appears in the reason, so 302 gives "Motivo 302". The extra text goes
// inside infProt, which makes a message passed there the protocol's and not the lot's.
std::string Protocolo(const std::string& chave, const std::string& nProt, int cStat,
                      const std::string& extra = {}) {
  return "<protNFe versao=\"4.00\"><infProt Id=\"ID" + nProt +
         "\"><tpAmb>2</tpAmb><verAplic>SP_PL</verAplic><chNFe>" + chave +
         "</chNFe><dhRecbto>2024-05-10T15:00:01-03:00</dhRecbto><nProt>" + nProt +
         "</nProt><digVal>abc+/=</digVal><cStat>" + std::to_string(cStat) +
         "</cStat><xMotivo>Motivo " + std::to_string(cStat) + "</xMotivo>" + extra +
         "</infProt></protNFe>";
}

// Builds a receipt result. The message is placed before the body and beside the protocols,
// directly under the root, which is what makes it the lot's own. The time here is one second later
// than the one in Protocolo, so a mix-up of the two would show.
std::string Recibo(int cStat, const std::string& corpo, const std::string& mensagem = {}) {
  return "<retConsReciNFe " + kNS +
         " versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_PL</verAplic>"
         "<nRec>351000000000777</nRec><cStat>" +
         std::to_string(cStat) + "</cStat><xMotivo>Lote " + std::to_string(cStat) +
         "</xMotivo><cUF>35</cUF>"
         "<dhRecbto>2024-05-10T15:00:02-03:00</dhRecbto>" +
         mensagem + corpo + "</retConsReciNFe>";
}

// Reads a lot with status 104 and two protocols, the first with a message and the second without,
// and checks that each item takes its values from its own protNFe.
TEST(RetConsReciDFeTest, ProcessedLotGivesOneItemPerProtocol) {
  const std::string primeiro =
      Protocolo(kChave1, "135240000000001", 100, "<cMsg>7</cMsg><xMsg>Mensagem &amp; aviso</xMsg>");
  const std::string segundo = Protocolo(kChave2, "135240000000002", 302);
  TRetConsReciDFe leitor("NFe");
  leitor.Leitor.SetArquivo(Recibo(104, primeiro + segundo));
  ASSERT_TRUE(leitor.LerXML());

  EXPECT_EQ(leitor.versao, "4.00");
  EXPECT_EQ(leitor.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(leitor.verAplic, "SP_PL");
  EXPECT_EQ(leitor.nRec, "351000000000777");
  EXPECT_EQ(leitor.cStat, 104);
  EXPECT_EQ(leitor.xMotivo, "Lote 104");
  EXPECT_EQ(leitor.cUF, 35);
  // The lot has no message of its own: the protocol's is not taken for it.
  EXPECT_EQ(leitor.cMsg, 0);
  EXPECT_EQ(leitor.xMsg, "");
  ASSERT_EQ(leitor.ProtDFe.Count(), 2);

  const TProtDFeCollectionItem& a = leitor.ProtDFe.GetItem(0);
  // XMLprotDFe must be the exact source slice, with &amp; still escaped, whereas xMsg below holds
  // the decoded "&". Anyone who stores the protocol gets it unaltered.
  EXPECT_EQ(a.XMLprotDFe, primeiro);
  EXPECT_EQ(a.Id, "ID135240000000001");
  EXPECT_EQ(a.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(a.verAplic, "SP_PL");
  EXPECT_EQ(a.chDFe, kChave1);
  EXPECT_DOUBLE_EQ(a.dhRecbto, EncodeDateTime(2024, 5, 10, 15, 0, 1, 0));
  EXPECT_EQ(a.nProt, "135240000000001");
  EXPECT_EQ(a.digVal, "abc+/=");
  EXPECT_EQ(a.cStat, 100);
  EXPECT_EQ(a.xMotivo, "Motivo 100");
  EXPECT_EQ(a.cMsg, 7);
  EXPECT_EQ(a.xMsg, "Mensagem & aviso");
  const TProtDFeCollectionItem& b = leitor.ProtDFe.GetItem(1);
  EXPECT_EQ(b.XMLprotDFe, segundo);
  EXPECT_EQ(b.chDFe, kChave2);
  EXPECT_EQ(b.cStat, 302);
  // The first item's cMsg of 7 must not carry over to a protocol that has none.
  EXPECT_EQ(b.cMsg, 0);
}

// Covers the status that opens the protocols, the cap on their number and the texts that are
// turned down. The expected count is the number of items in ProtDFe after the reading, whether or
// not it succeeded.
TEST(RetConsReciDFeTest, OtherRepliesAndTexts) {
  struct Caso {
    const char* nome;
    std::string xml;
    bool lido;
    int cStat;
    int protocolos;
    int cMsg;
  };
  // Ten protocols more than the cap, so the row can tell a list cut at the limit from a reply
  // refused as a whole: the reading succeeds and exactly kMaximoProtocolosPorRecibo items remain.
  std::string muitos;
  for (int i = 0; i < kMaximoProtocolosPorRecibo + 10; ++i) {
    muitos += Protocolo(kChave1, std::to_string(135240000000100 + i), 100);
  }
  // Status 106 comes with a protocol in the text and still expects 0 items, so the status decides
  // and not the presence of the element. The bad time returns false but leaves cStat 104 and one
  // item behind: after a false result, filled fields prove nothing.
  const Caso casos[] = {
      {"still in processing", Recibo(105, ""), true, 105, 0, 0},
      {"not processed: protocols are not read", Recibo(106, Protocolo(kChave1, "1", 100)), true,
       106, 0, 0},
      {"the lot's own message",
       Recibo(104, Protocolo(kChave1, "1", 100), "<cMsg>12</cMsg><xMsg>Aviso do lote</xMsg>"), true,
       104, 1, 12},
      {"more protocols than a lot holds", Recibo(104, muitos), true, 104,
       kMaximoProtocolosPorRecibo, 0},
      {"another reply", "<retConsSitNFe " + kNS + "><cStat>100</cStat></retConsSitNFe>", false, 0,
       0, 0},
      {"empty", "", false, 0, 0, 0},
      {"a bad time",
       Recibo(104, "<protNFe><infProt><dhRecbto>ontem</dhRecbto></infProt></protNFe>"), false, 104,
       1, 0},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TRetConsReciDFe leitor("NFe");
    leitor.Leitor.SetArquivo(caso.xml);
    EXPECT_EQ(leitor.LerXML(), caso.lido);
    EXPECT_EQ(leitor.cStat, caso.cStat);
    EXPECT_EQ(leitor.ProtDFe.Count(), caso.protocolos);
    EXPECT_EQ(leitor.cMsg, caso.cMsg);
  }
}

// Builds a situation reply for kChave1. Its time, 16:00:00, differs from the protocol's 15:00:01,
// so the reply's dhRecbto cannot be confused with the protocol's.
std::string Situacao(int cStat, const std::string& corpo) {
  return "<retConsSitNFe " + kNS +
         " versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_PL</verAplic>"
         "<cStat>" +
         std::to_string(cStat) + "</cStat><xMotivo>Situacao " + std::to_string(cStat) +
         "</xMotivo><cUF>35</cUF><dhRecbto>2024-05-10T16:00:00-03:00"
         "</dhRecbto><chNFe>" +
         kChave1 + "</chNFe>" + corpo + "</retConsSitNFe>";
}

// Every row gets the same body with protocol, cancellation and two events; only the reply's status
// changes. Statuses 100, 104 and 150 open the protocol, 101 and 155 open the cancellation as well,
// and 217 and 135 open neither. The events are expected under all of them.
TEST(RetConsSitNFeTest, ProtocolCancellationAndEventsByStatus) {
  const std::string protocolo = Protocolo(kChave1, "135240000000001", 100);
  // It has its own status, time and protocol number, all unlike the protocol's. Its cStat stays
  // 101 even in the row whose reply says 155, which shows that the value comes from infCanc and
  // not from the root.
  const std::string cancelamento =
      "<infCanc><tpAmb>2</tpAmb><verAplic>SP_C</verAplic><cStat>101</cStat><xMotivo>Cancelada"
      "</xMotivo><cUF>35</cUF><chNFe>" +
      kChave1 +
      "</chNFe><dhRecbto>2024-05-11T09:00:00-03:00"
      "</dhRecbto><nProt>135240000000009</nProt></infCanc>";
  // A cancellation with its answer, and an event the event reader cannot take.
  const std::string evento1 =
      "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID110111" + kChave1 +
      "01\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>" + kChave1 +
      "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><detEvento versao=\"1.00\">"
      "<xJust>Erro de digitação</xJust></detEvento></infEvento></evento><retEvento "
      "versao=\"1.00\"><infEvento><cStat>135</cStat><tpEvento>110111</tpEvento><nProt>"
      "135240000000010</nProt></infEvento></retEvento></procEventoNFe>";
  // Its content has none of the event's elements, yet it must still take its place in the list
  // with its text kept, and must not make the whole reading fail.
  const std::string evento2 = "<procEventoNFe versao=\"1.00\"><evento>2</evento></procEventoNFe>";
  struct Caso {
    const char* nome;
    int cStat;
    bool protocoloLido;
    bool cancelamentoLido;
  };
  const Caso casos[] = {
      {"authorised", 100, true, false},          {"processed lot", 104, true, false},
      {"authorised late", 150, true, false},     {"cancelled", 101, true, true},
      {"cancelled late", 155, true, true},       {"not found", 217, false, false},
      {"cancelled by event", 135, false, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TRetConsSitNFe leitor("4.00");
    leitor.XmlRetorno = Situacao(caso.cStat, protocolo + cancelamento + evento1 + evento2);
    ASSERT_TRUE(leitor.LerXml());
    EXPECT_EQ(leitor.versao, "4.00");
    EXPECT_EQ(leitor.tpAmb, TpcnTipoAmbiente::taHomologacao);
    EXPECT_EQ(leitor.verAplic, "SP_PL");
    EXPECT_EQ(leitor.cStat, caso.cStat);
    EXPECT_EQ(leitor.cUF, 35);
    EXPECT_EQ(leitor.chNfe, kChave1);
    EXPECT_DOUBLE_EQ(leitor.dhRecbto, EncodeDateTime(2024, 5, 10, 16, 0, 0, 0));
    // XMLprotNFe stays empty when the status does not open the protocol, although the element is
    // in the reply.
    EXPECT_EQ(leitor.XMLprotNFe, caso.protocoloLido ? protocolo : "");
    EXPECT_EQ(leitor.protNFe.nProt, caso.protocoloLido ? "135240000000001" : "");
    EXPECT_EQ(leitor.protNFe.cStat, caso.protocoloLido ? 100 : 0);
    EXPECT_EQ(leitor.retCancNFe.cStat, caso.cancelamentoLido ? 101 : 0);
    EXPECT_EQ(leitor.retCancNFe.nProt, caso.cancelamentoLido ? "135240000000009" : "");
    ASSERT_EQ(leitor.procEventoNFe.Count(), 2);
    const TRetEventoNFe& cancelamentoLido = leitor.procEventoNFe.GetItem(0).RetEventoNFe;
    EXPECT_EQ(cancelamentoLido.XmlRetorno, evento1);
    // XmlRetorno keeps the text as received, while XML holds it converted. The accented letters of
    // "digitação" are what makes the two differ.
    EXPECT_EQ(cancelamentoLido.XML, TextToAnsiBytes(evento1)) << "Windows-1252 bytes";
    EXPECT_EQ(cancelamentoLido.InfEvento.tpEvento, TpcnTpEvento::teCancelamento);
    EXPECT_EQ(cancelamentoLido.InfEvento.detEvento.xJust, "Erro de digitação");
    ASSERT_EQ(cancelamentoLido.retEvento.Count(), 1);
    EXPECT_EQ(cancelamentoLido.retEvento.GetItem(0).RetInfEvento.nProt, "135240000000010");
    EXPECT_EQ(leitor.procEventoNFe.GetItem(1).RetEventoNFe.XmlRetorno, evento2);
  }

  // One reader is used twice here: the first reply has an event and the second has none, so a list
  // that was only appended to would still count 1 at the end.
  TRetConsSitNFe leitor("4.00");
  leitor.XmlRetorno = Situacao(101, protocolo + cancelamento + evento1);
  ASSERT_TRUE(leitor.LerXml());
  ASSERT_EQ(leitor.procEventoNFe.Count(), 1);
  leitor.XmlRetorno = Situacao(101, protocolo + cancelamento);
  ASSERT_TRUE(leitor.LerXml());
  const TProcDFe& p = leitor.protNFe;
  EXPECT_EQ(p.Versao(), "4.00");
  EXPECT_EQ(p.tagGrupo(), "nfeProc");
  EXPECT_EQ(p.tpAmb, TOrvTipoAmbiente::taHomologacao);
  EXPECT_EQ(p.verAplic, "SP_PL");
  EXPECT_EQ(p.chDFe, kChave1);
  EXPECT_DOUBLE_EQ(p.dhRecbto, EncodeDateTime(2024, 5, 10, 15, 0, 1, 0));
  EXPECT_EQ(p.digVal, "abc+/=");
  EXPECT_EQ(p.xMotivo, "Motivo 100");
  const TRetCancNFe& c = leitor.retCancNFe;
  EXPECT_EQ(c.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(c.verAplic, "SP_C");
  EXPECT_EQ(c.xMotivo, "Cancelada");
  EXPECT_EQ(c.cUF, 35);
  EXPECT_EQ(c.chNFE, kChave1);
  EXPECT_DOUBLE_EQ(c.dhRecbto, EncodeDateTime(2024, 5, 11, 9, 0, 0, 0));
  EXPECT_EQ(leitor.procEventoNFe.Count(), 0) << "each reading replaces the events";
}

// A document has a handful of events: a reply with more than 100 (a million cost 2.9 GiB and
// minutes) is refused before anything is built.
TEST(RetConsSitNFeTest, MoreEventsThanADocumentHasAreRefused) {
  // Repeats one fragment n times inside a small reply with status 100.
  const auto resposta = [](std::size_t n, const std::string& cada) {
    std::string xml =
        "<retConsSitNFe versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>100"
        "</cStat><xMotivo>Autorizado</xMotivo><cUF>35</cUF><chNFe>" +
        kChave1 + "</chNFe>";
    // Room for the whole text is taken at once, since a million fragments are appended; the extra
    // 20 covers the 16 characters of the closing tag.
    xml.reserve(xml.size() + n * cada.size() + 20);
    for (std::size_t i = 0; i < n; ++i) xml += cada;
    return xml + "</retConsSitNFe>";
  };
  const std::string evento = "<procEventoNFe versao=\"1.00\"><evento>1</evento></procEventoNFe>";
  struct Caso {
    std::size_t quantos;
    std::string cada;
    bool lido;
  };
  // The rows 100 and 101 pin the limit from both sides. The other two must be refused as well, so
  // a prefix or an element without content gives no way past it.
  const Caso casos[] = {
      {100, evento, true},
      {101, evento, false},
      {101, "<nfe:procEventoNFe/>", false},
      {1000000, "<procEventoNFe/>", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.quantos) + caso.cada);
    TRetConsSitNFe leitor("4.00");
    leitor.XmlRetorno = resposta(caso.quantos, caso.cada);
    EXPECT_EQ(leitor.LerXml(), caso.lido);
    if (caso.lido) {
      EXPECT_EQ(leitor.procEventoNFe.Count(), static_cast<int>(caso.quantos));
    }
  }
}

// Each text must make LerXml return false: empty, a root never closed, plain words, and a
// well-formed reply whose status 100 opens a protocol with the unreadable time "ontem".
TEST(RetConsSitNFeTest, TextsThatAreNoReply) {
  // The plain literals are wrapped in std::string because a braced list in a range-for needs
  // elements of one type, and Situacao returns std::string.
  for (const std::string& texto :
       {std::string(), std::string("<retConsSitNFe>"), std::string("Servico indisponivel"),
        Situacao(100,
                 "<protNFe><infProt><dhRecbto>ontem</dhRecbto>"
                 "</infProt></protNFe>")}) {
    SCOPED_TRACE(texto);
    TRetConsSitNFe leitor("4.00");
    leitor.XmlRetorno = texto;
    EXPECT_FALSE(leitor.LerXml());
  }
}

}  // namespace
}  // namespace orv
