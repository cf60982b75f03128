// The reader of the event documents by their root (reply, processed event, lot request, single
// event), and the lot's loading of single events from texts and files.

#include "nfe/services/ret_evento_nfe.h"

#include <gtest/gtest.h>

#include <string>

#include "dfe/time/date_time.h"
#include "nfe/model/enums.h"
#include "tests/nfe/services/dados_eventos.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using enum TpcnTpEvento;

// The reply texts below and the reference inside kSignature spell this key out digit by digit, so
// giving the shared constant another value breaks the comparisons with kChave until those literals
// change too.
constexpr const char* kChave = test::kChaveSP;

// The answer's infEvento of a registered cancellation.
const std::string kInfEventoRetorno =
    "<infEvento Id=\"ID135240000000777\"><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_1.0</verAplic>"
    "<cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo>"
    "<chNFe>35240511222333000181550010000000011123456782</chNFe><tpEvento>110111</tpEvento>"
    "<xEvento>Cancelamento registrado &amp; homologação</xEvento><nSeqEvento>1</nSeqEvento>"
    "<CPFDest>52998224725</CPFDest><emailDest>fiscal@example.com</emailDest>"
    "<dhRegEvento>2024-05-02T10:00:05-03:00</dhRegEvento><nProt>135240000000777</nProt>"
    "</infEvento>";

// The reference is fixed to the Id of sequence 1 (ID110111, the key, 01). Evento(2) carries the
// same signature, so its reference does not match its own Id; the tests compare the signature's
// texts and do not verify it.
const std::string kSignature =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<Reference URI=\"#ID1101113524051122233300018155001000000001112345678201\">"
    "<DigestValue>ZGlnZXN0</DigestValue></Reference></SignedInfo>"
    "<SignatureValue>c2lnbmF0dXJl</SignatureValue><KeyInfo><X509Data>"
    "<X509Certificate>Y2VydA==</X509Certificate></X509Data></KeyInfo></Signature>";

// The Id is "ID", the event type, the key and a two-digit sequence: sequence 1 ends in 01. The
// leading zero is a literal, so the sequence must stay within 1 to 9; 10 would give 010.
std::string InfEventoCancelamento(int sequencia = 1) {
  return "<infEvento Id=\"ID110111" + std::string(kChave) + "0" + std::to_string(sequencia) +
         "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>" + kChave +
         "</chNFe><dhEvento>2024-05-02T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
         "<nSeqEvento>" +
         std::to_string(sequencia) +
         "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>"
         "Cancelamento</descEvento><nProt>135240000123456</nProt><xJust>Cancelamento por erro de "
         "digitacao</xJust></detEvento></infEvento>";
}

std::string Evento(int sequencia = 1) {
  return "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">" +
         InfEventoCancelamento(sequencia) + kSignature + "</evento>";
}

// The inner event keeps its signature here, which is what gives the tests expecting an empty
// signature after reading this form their meaning.
std::string ProcEvento() {
  return "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">" + Evento() +
         "<retEvento versao=\"1.00\">" + kInfEventoRetorno + "</retEvento></procEventoNFe>";
}

// Each call reads with a fresh TRetEventoNFe, so nothing carries over between texts. A wrong
// result is a non-fatal failure that prints the text, because the line reported is the one in here
// and not the caller's; the reader is returned either way.
TRetEventoNFe Ler(const std::string& xml, bool esperado = true) {
  TRetEventoNFe leitor;
  leitor.XmlRetorno = xml;
  EXPECT_EQ(leitor.LerXml(), esperado) << xml;
  return leitor;
}

TEST(RetEventoNFeTest, AReplyGivesTheLotAndEveryAnswer) {
  // The first answer has nearly every field and the second just a few, with a CNPJ and pending
  // keys, so values leaking from one answer into the next would show.
  const TRetEventoNFe r =
      Ler("<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>"
          "123456789012345</idLote><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_1.0</verAplic><cOrgao>35"
          "</cOrgao><cStat>128</cStat><xMotivo>Lote de evento processado</xMotivo>"
          "<retEvento versao=\"1.00\">" +
          kInfEventoRetorno +
          "</retEvento><retEvento versao=\"1.00\"><infEvento><cStat>573</cStat><chNFe>" + kChave +
          "</chNFe><tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento><CNPJDest>34028316000103"
          "</CNPJDest><chNFePend>35240511222333000181550010000000021123456789</chNFePend>"
          "<chNFePend>35240511222333000181550010000000031123456785</chNFePend></infEvento>"
          "</retEvento></retEnvEvento>");
  EXPECT_EQ(r.versao, "1.00");
  // Fifteen digits do not fit in 32 bits, so the lot number needs a 64-bit type.
  EXPECT_EQ(r.idLote, 123456789012345);
  EXPECT_EQ(r.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(r.verAplic, "SP_EVENTOS_1.0");
  EXPECT_EQ(r.cOrgao, 35);
  EXPECT_EQ(r.cStat, 128);
  EXPECT_EQ(r.xMotivo, "Lote de evento processado");
  ASSERT_EQ(r.retEvento.Count(), 2);

  const TRetInfEvento& primeiro = r.retEvento.Items(0).RetInfEvento;
  EXPECT_EQ(primeiro.Id, "ID135240000000777");
  EXPECT_EQ(primeiro.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(primeiro.cStat, 135);
  EXPECT_EQ(primeiro.xMotivo, "Evento registrado e vinculado a NF-e");
  EXPECT_EQ(primeiro.chNFe, kChave);
  EXPECT_EQ(primeiro.tpEvento, teCancelamento);
  // The field holds the decoded text: &amp; has become &. The XML member checked below keeps it
  // escaped.
  EXPECT_EQ(primeiro.xEvento, "Cancelamento registrado & homologação");
  EXPECT_EQ(primeiro.nSeqEvento, 1);
  // The first answer has CPFDest and the second CNPJDest; both land in this one field.
  EXPECT_EQ(primeiro.CNPJDest, "52998224725");
  EXPECT_EQ(primeiro.emailDest, "fiscal@example.com");
  // The expected value is the clock time as written, 10:00:05, with no shift for the -03:00
  // offset.
  EXPECT_EQ(primeiro.dhRegEvento, EncodeDateTime(2024, 5, 2, 10, 0, 5, 0));
  EXPECT_EQ(primeiro.nProt, "135240000000777");
  // The kept text is exactly the infEvento element, without the retEvento around it.
  EXPECT_EQ(primeiro.XML, kInfEventoRetorno);
  EXPECT_EQ(primeiro.chNFePend.Count(), 0);

  const TRetInfEvento& segundo = r.retEvento.Items(1).RetInfEvento;
  EXPECT_EQ(segundo.cStat, 573);
  EXPECT_EQ(segundo.tpEvento, teManifDestCiencia);
  EXPECT_EQ(segundo.CNPJDest, "34028316000103");
  ASSERT_EQ(segundo.chNFePend.Count(), 2);
  EXPECT_EQ(segundo.chNFePend.Items(1).ChavePend, "35240511222333000181550010000000031123456785");
  // A reply has no event of its own.
  EXPECT_EQ(r.InfEvento.chNFe, "");
  EXPECT_EQ(r.signature.URI, "");
}

TEST(RetEventoNFeTest, AProcessedEventGivesTheEventAndItsAnswerButNoSignature) {
  const TRetEventoNFe r = Ler(ProcEvento());
  EXPECT_EQ(r.versao, "1.00");
  // Both the event and its answer have an element named infEvento. This Id must come from the
  // event's, not ID135240000000777 from the answer's.
  EXPECT_EQ(r.InfEvento.id, "ID110111" + std::string(kChave) + "01");
  EXPECT_EQ(r.InfEvento.cOrgao(), 35);
  EXPECT_EQ(r.InfEvento.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(r.InfEvento.CNPJ, "11222333000181");
  EXPECT_EQ(r.InfEvento.dhEvento, EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
  EXPECT_EQ(r.InfEvento.tpEvento, teCancelamento);
  EXPECT_EQ(r.InfEvento.versaoEvento, "1.00");
  EXPECT_EQ(r.InfEvento.detEvento.descEvento, "Cancelamento");
  EXPECT_EQ(r.InfEvento.detEvento.nProt, "135240000123456");
  ASSERT_EQ(r.retEvento.Count(), 1);
  EXPECT_EQ(r.retEvento.Items(0).RetInfEvento.nProt, "135240000000777");
  // ProcEvento() does contain a signature, so the empty URI shows that it is left unread for this
  // root.
  EXPECT_EQ(r.signature.URI, "");
}

TEST(RetEventoNFeTest, ASingleEventCarriesItsSignature) {
  const TRetEventoNFe r = Ler(Evento());
  EXPECT_EQ(r.InfEvento.chNFe, kChave);
  // The URI is kept as written, with its leading #.
  EXPECT_EQ(r.signature.URI, "#ID1101113524051122233300018155001000000001112345678201");
  EXPECT_EQ(r.signature.DigestValue, "ZGlnZXN0");
  EXPECT_EQ(r.signature.SignatureValue, "c2lnbmF0dXJl");
  EXPECT_EQ(r.signature.X509Certificate, "Y2VydA==");
  EXPECT_EQ(r.retEvento.Count(), 0);
}

TEST(RetEventoNFeTest, ALotRequestGivesOnlyItsFirstEvent) {
  const TRetEventoNFe r =
      Ler("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>7"
          "</idLote>" +
          Evento(1) + Evento(2) + "</envEvento>");
  EXPECT_EQ(r.idLote, 7);
  // The lot holds sequences 1 and 2; a 1 here shows that the second event did not overwrite the
  // first.
  EXPECT_EQ(r.InfEvento.nSeqEvento, 1);
  EXPECT_EQ(r.retEvento.Count(), 0);
}

TEST(RetEventoNFeTest, AnEPECDetailReadBack) {
  // The root has neither namespace nor version and the Id is a mere x, so the reading depends on
  // none of them. IE and vNF appear both in detEvento and in dest with different values, to show
  // which one each field takes.
  const TRetEventoNFe r =
      Ler("<evento><infEvento Id=\"x\"><cOrgao>91</cOrgao><CPF>52998224725</CPF><tpEvento>110140"
          "</tpEvento><detEvento><cOrgaoAutor>35</cOrgaoAutor><tpAutor>1</tpAutor><verAplic>Orv"
          "</verAplic><dhEmi>2024-05-02T09:00:00-03:00</dhEmi><tpNF>0</tpNF><IE>110042490114</IE>"
          "<vNF>1.00</vNF><dest><UF>RJ</UF><CNPJ>34028316000103</CNPJ><IE>123</IE><vNF>1500.50"
          "</vNF><vICMS>180.06</vICMS><vST>2.00</vST></dest><autXML><CPF>52998224725</CPF></autXML>"
          "<autXML><CNPJ>11222333000181</CNPJ></autXML><latGPS>-23.550500</latGPS></detEvento>"
          "</infEvento></evento>");
  const TDetEvento& det = r.InfEvento.detEvento;
  // The author's CPF goes into the CNPJ field, as with the recipient in the answers.
  EXPECT_EQ(r.InfEvento.CNPJ, "52998224725");
  EXPECT_EQ(r.InfEvento.tpEvento, teEPECNFe);
  EXPECT_EQ(det.cOrgaoAutor, 35);
  EXPECT_EQ(det.tpAutor, TpcnTipoAutor::taEmpresaEmitente);
  EXPECT_EQ(det.dhEmi, EncodeDateTime(2024, 5, 2, 9, 0, 0, 0));
  EXPECT_EQ(det.tpNF, TpcnTipoNFe::tnEntrada);
  EXPECT_EQ(det.IE, "110042490114");
  // The IE inside dest, 123, stays apart from the 110042490114 directly under detEvento. The third
  // member stays empty because the text has nothing for it.
  EXPECT_EQ(det.dest, (TDestinatario{"RJ", "34028316000103", "", "123"}));
  // The values only inside dest.
  EXPECT_EQ(det.vNF, Currency::FromDouble(1500.5));
  EXPECT_EQ(det.vICMS, Currency::FromDouble(180.06));
  EXPECT_EQ(det.vST, Currency::FromDouble(2));
  // The text has two autXML elements and one item is expected: the first, with the CPF.
  ASSERT_EQ(det.autXML.Count(), 1);
  EXPECT_EQ(det.autXML.Items(0).CNPJCPF, "52998224725");
  EXPECT_DOUBLE_EQ(det.latGPS, -23.5505);
  // Absent conditions read as the correction-letter text.
  EXPECT_EQ(det.xCondUso(), kCondicoesUsoCCe);
}

TEST(RetEventoNFeTest, PrefixedRepliesAreRead) {
  // Element names carry the nfe: prefix at every level while the versao attributes have none; the
  // same fields must be found as without prefixes.
  const TRetEventoNFe r =
      Ler("<nfe:retEnvEvento xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
          "<nfe:cStat>128</nfe:cStat><nfe:retEvento versao=\"1.00\"><nfe:infEvento><nfe:cStat>136"
          "</nfe:cStat><nfe:chNFe>35240511222333000181550010000000011123456782</nfe:chNFe>"
          "</nfe:infEvento></nfe:retEvento></nfe:retEnvEvento>");
  EXPECT_EQ(r.cStat, 128);
  ASSERT_EQ(r.retEvento.Count(), 1);
  EXPECT_EQ(r.retEvento.Items(0).RetInfEvento.cStat, 136);
  EXPECT_EQ(r.retEvento.Items(0).RetInfEvento.chNFe, kChave);
}

// An event lot has at most 20 events: a reply with more answers (a million cost a gigabyte) is
// refused before anything is built.
TEST(RetEventoNFeTest, MoreAnswersThanALotHoldsAreRefused) {
  const std::string resposta = "<retEvento versao=\"1.00\">" + kInfEventoRetorno + "</retEvento>";
  const auto lote = [&](std::size_t n, const std::string& cada) {
    std::string xml =
        "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1"
        "</idLote><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>128</cStat>"
        "<xMotivo>Lote processado</xMotivo>";
    // Reserving up front spares the loop repeated growth: a million copies of the 12-character
    // <retEvento/> make 12 million characters.
    xml.reserve(xml.size() + n * cada.size() + 20);
    for (std::size_t i = 0; i < n; ++i) xml += cada;
    return xml + "</retEnvEvento>";
  };
  // Twenty is the last count accepted, and 21 on the next line the first refused.
  EXPECT_EQ(Ler(lote(20, resposta)).retEvento.Count(), 20);
  Ler(lote(21, resposta), false);
  // Prefixed, self-closed answers count towards the limit as well, even with a prefix that is not
  // declared.
  Ler(lote(21, "<ns:retEvento/>"), false);
  Ler(lote(1000000, "<retEvento/>"), false);
}

TEST(RetEventoNFeTest, TextsThatCannotBeRead) {
  Ler("", false);
  Ler("not xml", false);
  // The cStat element is not closed, so the text is not well-formed. The two texts after it are
  // well-formed but lack the evento their root should hold, which is a failure too.
  Ler("<retEnvEvento><cStat>128</retEnvEvento>", false);
  Ler("<procEventoNFe versao=\"1.00\"><retEvento/></procEventoNFe>", false);
  Ler("<envEvento versao=\"1.00\"><idLote>1</idLote></envEvento>", false);
  // Any other root reads nothing but is no failure.
  const TRetEventoNFe r = Ler("<outro><cStat>128</cStat></outro>");
  EXPECT_EQ(r.cStat, 0);
}

// ---- Loading events into a lot ----

TEST(LerEventoTest, AProcessedEventBecomesAnEventWithItsAnswer) {
  TEventoNFe lote;
  // The empty item added first shows that loading appends: the event must arrive at index 1 and
  // leave index 0 in place.
  lote.Evento().New();
  EXPECT_TRUE(lote.LerXMLFromString(ProcEvento()));
  ASSERT_EQ(lote.Evento().Count(), 2);
  const TInfEventoCollectionItem& item = lote.Evento().Items(1);
  // The item keeps the whole text it was given, root included, while RetInfEvento.XML below holds
  // just the answer's infEvento.
  EXPECT_EQ(item.XML, ProcEvento());
  EXPECT_EQ(item.InfEvento.chNFe, kChave);
  EXPECT_EQ(item.InfEvento.detEvento.xJust, "Cancelamento por erro de digitacao");
  EXPECT_EQ(item.signature.URI, "");
  EXPECT_EQ(item.RetInfEvento.cStat, 135);
  EXPECT_EQ(item.RetInfEvento.nProt, "135240000000777");
  EXPECT_EQ(item.RetInfEvento.XML, kInfEventoRetorno);
}

TEST(LerEventoTest, ASignedEventFromAFileWithByteOrderMark) {
  test::TempDir dir;
  // The byte order mark and the XML declaration both stand before the root and must not keep it
  // from being recognised.
  dir.Write("evento.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Evento());
  TEventoNFe lote;
  EXPECT_TRUE(lote.LerXML(dir.File("evento.xml")));
  ASSERT_EQ(lote.Evento().Count(), 1);
  const TInfEventoCollectionItem& item = lote.Evento().Items(0);
  EXPECT_EQ(item.InfEvento.id, "ID110111" + std::string(kChave) + "01");
  EXPECT_EQ(item.signature.DigestValue, "ZGlnZXN0");
  // A lone evento brings no answer, so the item's answer keeps its default status of 0.
  EXPECT_EQ(item.RetInfEvento.cStat, 0);
  // A missing file throws, unlike a text that cannot be read, for which LerXMLFromString returns
  // false.
  EXPECT_THROW(lote.LerXML(dir.File("nenhum.xml")), EOrvDFeException);
}

TEST(LerEventoTest, ATextThatIsNotXmlLeavesAnItemHoldingOnlyTheText) {
  TEventoNFe lote;
  // The item is in the lot even though the load returns false, so a caller that goes on after a
  // failure has to expect an item with default event and answer.
  EXPECT_FALSE(lote.LerXMLFromString("isto não é XML"));
  ASSERT_EQ(lote.Evento().Count(), 1);
  const TInfEventoCollectionItem& item = lote.Evento().Items(0);
  EXPECT_EQ(item.XML, "isto não é XML");
  EXPECT_EQ(item.InfEvento, TInfEvento());
  EXPECT_EQ(item.RetInfEvento, TRetInfEvento());
}

}  // namespace
}  // namespace orv
