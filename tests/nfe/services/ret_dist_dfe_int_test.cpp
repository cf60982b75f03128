// The distribution reply reader: every kind of document in every container, the situation of a
// full document by its protocol, bad docZips kept apart from the good ones, the bounds of the
// unpacked documents, and failures of the reply itself.

#include "nfe/services/ret_dist_dfe_int.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "nfe/model/enums.h"
#include "tests/nfe/services/documentos_distribuicao.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::DocZipDe;
using test::MessageOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One docZip element of a test reply. Its parts go into the XML as they are, so a case can hand
// over text that is not Base64, or no text at all.
struct DocZip {
  std::string nsu;
  std::string schema;
  std::string conteudo;  // the docZip text
};

// Builds a complete reply around the given documents. ultNSU and maxNSU are fixed and do not
// follow the documents' own NSUs. Without documents the loteDistDFeInt element is left out
// altogether, and dhResp can be replaced to give the reply a date that cannot be read.
std::string Resposta(const std::vector<DocZip>& documentos,
                     const std::string& dhResp = "2024-05-02T10:00:00-03:00") {
  std::string xml =
      "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
      "<tpAmb>2</tpAmb><verAplic>1.7.6</verAplic><cStat>138</cStat>"
      "<xMotivo>Documento(s) localizado(s)</xMotivo><dhResp>" +
      dhResp + "</dhResp><ultNSU>000000000000009</ultNSU><maxNSU>000000000000012</maxNSU>";
  if (!documentos.empty()) {
    xml += "<loteDistDFeInt>";
    for (const DocZip& d : documentos) {
      xml +=
          "<docZip NSU=\"" + d.nsu + "\" schema=\"" + d.schema + "\">" + d.conteudo + "</docZip>";
    }
    xml += "</loteDistDFeInt>";
  }
  return xml + "</retDistDFeInt>";
}

// GoogleTest builds a new fixture for each test, so retorno_ starts empty. Tests that run several
// cases build a reader for each case instead, so that nothing read in one carries over to the
// next.
class RetDistDFeIntTest : public ::testing::Test {
 protected:
  // Event types are read through a registered converter. No component is built here whose
  // construction would make the codes known, so the suite registers the converter itself, once,
  // before its first test.
  static void SetUpTestSuite() { RegisterNFeEventConverter(); }

  // Reads the text into the fixture's own reader and returns a reference to it, so a second call
  // would change what the first one returned. A failed read marks the test as failed but does not
  // stop it; the callers check the document count before they index.
  TRetDistDFeInt& Ler(const std::string& texto) {
    retorno_.Leitor.SetArquivo(texto);
    EXPECT_TRUE(retorno_.LerXml());
    return retorno_;
  }

  TRetDistDFeInt retorno_;
};

TEST_F(RetDistDFeIntTest, EveryKindOfDocumentInEveryContainer) {
  const std::string chave = test::ChaveFornecedor(5);
  // Two keys are in play: the summaries carry the supplier's, the full document and its event the
  // test NF-e's. An item filled from its neighbour would show the wrong key.
  const std::string chaveTeste(test::kChaveNFeDeTeste);
  const std::string evento = test::ProcEventoNFe(test::EventoCiencia(chaveTeste), chaveTeste);
  // The reply gives a schema name for each docZip but nothing about its container, so the reader
  // has to tell gzip, zlib and zip apart by the bytes. The items must come out in the order of the
  // reply, which the indexes below rely on.
  const TRetDistDFeInt& r =
      Ler(Resposta({{"000000000000001", "resNFe_v1.01.xsd", DocZipDe(test::ResNFe(chave), "gzip")},
                    {"000000000000002", "resEvento_v1.01.xsd",
                     DocZipDe(test::ResEvento(chave, "110111", 2), "zlib")},
                    {"000000000000003", "procNFe_v4.00.xsd",
                     DocZipDe(test::NFeProc(test::NFeDeTeste(), 100), "zip")},
                    {"000000000000004", "procEventoNFe_v1.00.xsd", DocZipDe(evento, "gzip")}}));

  EXPECT_EQ(r.versao, "1.01");
  EXPECT_EQ(r.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(r.verAplic, "1.7.6");
  EXPECT_EQ(r.cStat, 138);
  EXPECT_EQ(r.xMotivo, "Documento(s) localizado(s)");
  // The clock time is expected as written, 10:00, with the -03:00 offset left out of the value.
  EXPECT_DOUBLE_EQ(r.dhResp, EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
  EXPECT_EQ(r.ultNSU, "000000000000009");
  EXPECT_EQ(r.maxNSU, "000000000000012");
  ASSERT_EQ(r.docZip.Count(), 4);

  const TdocZipCollectionItem& resumo = r.docZip[0];
  EXPECT_EQ(resumo.Erro, "");
  EXPECT_EQ(resumo.NSU, "000000000000001");
  EXPECT_EQ(resumo.schema, TSchemaDFe::schresNFe);
  // The NF-e summary gets an XML declaration put in front of it. The event summary and the
  // registered event below come back exactly as they were packed.
  EXPECT_EQ(resumo.XML, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + test::ResNFe(chave));
  // InfZip keeps the docZip text as it arrived. The comparison packs the summary a second time, so
  // it needs a packer that gives the same bytes for the same input.
  EXPECT_EQ(resumo.InfZip, DocZipDe(test::ResNFe(chave), "gzip"));
  EXPECT_EQ(resumo.resDFe.chDFe, chave);
  EXPECT_EQ(resumo.resDFe.CNPJCPF, test::kCNPJFornecedor);
  EXPECT_EQ(resumo.resDFe.xNome, "FORNECEDOR & FILHOS LTDA");
  EXPECT_EQ(resumo.resDFe.IE, "123456789012");
  EXPECT_DOUBLE_EQ(resumo.resDFe.dhEmi, EncodeDateTime(2024, 5, 2, 8, 30, 0, 0));
  EXPECT_EQ(resumo.resDFe.tpNF, TpcnTipoNFe::tnSaida);
  EXPECT_EQ(resumo.resDFe.vNF, Currency::FromUnits(12345600));
  EXPECT_EQ(resumo.resDFe.nProt, "135240000000003");
  EXPECT_EQ(resumo.resDFe.cSitDFe, TSituacaoDFe::snAutorizado);

  const TdocZipCollectionItem& resEvento = r.docZip[1];
  EXPECT_EQ(resEvento.Erro, "");
  EXPECT_EQ(resEvento.schema, TSchemaDFe::schresEvento);
  EXPECT_EQ(resEvento.XML, test::ResEvento(chave, "110111", 2));
  EXPECT_EQ(resEvento.resEvento.cOrgao, 35);
  EXPECT_EQ(resEvento.resEvento.chDFe, chave);
  EXPECT_EQ(resEvento.resEvento.tpEvento, TpcnTpEvento::teCancelamento);
  EXPECT_EQ(resEvento.resEvento.nSeqEvento, 2);
  EXPECT_EQ(resEvento.resEvento.xEvento, "Cancelamento");
  EXPECT_DOUBLE_EQ(resEvento.resEvento.dhEvento, EncodeDateTime(2024, 5, 2, 11, 0, 0, 0));

  const TdocZipCollectionItem& completo = r.docZip[2];
  EXPECT_EQ(completo.Erro, "");
  EXPECT_EQ(completo.schema, TSchemaDFe::schprocNFe);
  EXPECT_THAT(completo.XML, StartsWith("<nfeProc "));
  EXPECT_EQ(completo.resDFe.chDFe, chaveTeste);
  EXPECT_EQ(completo.resDFe.CNPJCPF, test::kCNPJEmpresa);
  EXPECT_EQ(completo.resDFe.tpNF, TpcnTipoNFe::tnSaida);
  EXPECT_DOUBLE_EQ(completo.resDFe.dhEmi, EncodeDateTime(2024, 5, 10, 10, 0, 0, 0));
  EXPECT_EQ(completo.resDFe.nProt, "135240000000001");
  EXPECT_DOUBLE_EQ(completo.resDFe.dhRecbto, EncodeDateTime(2024, 5, 10, 10, 5, 0, 0));
  // The exact amount belongs to the shared test document, so it is enough here that one was read.
  EXPECT_GT(completo.resDFe.vNF, Currency());

  const TdocZipCollectionItem& procEvento = r.docZip[3];
  EXPECT_EQ(procEvento.Erro, "");
  EXPECT_EQ(procEvento.schema, TSchemaDFe::schprocEventoNFe);
  EXPECT_EQ(procEvento.XML, evento);
  // The Id is "ID", the event type 210210, the key and the sequence number in two digits, which is
  // why nSeqEvento 1 appears as "01".
  EXPECT_EQ(procEvento.procEvento.Id, "ID210210" + chaveTeste + "01");
  EXPECT_EQ(procEvento.procEvento.cOrgao, 91);
  EXPECT_EQ(procEvento.procEvento.CNPJ, test::kCNPJEmpresa);
  EXPECT_EQ(procEvento.procEvento.chDFe, chaveTeste);
  EXPECT_EQ(procEvento.procEvento.tpEvento, TpcnTpEvento::teManifDestCiencia);
  EXPECT_EQ(procEvento.procEvento.nSeqEvento, 1);
  EXPECT_EQ(procEvento.procEvento.verEvento, "1.00");
  EXPECT_EQ(procEvento.procEvento.detEvento.versao, "1.00");
  EXPECT_EQ(procEvento.procEvento.detEvento.descEvento, "Ciencia da Operacao");
  // The registration is a part of its own inside the event, with its own Id and protocol number;
  // cOrgao and tpEvento occur in both parts.
  const TprocEvento_RetInfEvento& registro = procEvento.procEvento.RetinfEvento;
  EXPECT_EQ(registro.Id, "ID891240000000002");
  EXPECT_EQ(registro.cStat, 135);
  EXPECT_EQ(registro.cOrgao, 91);
  EXPECT_EQ(registro.tpEvento, TpcnTpEvento::teManifDestCiencia);
  EXPECT_EQ(registro.CNPJDest, test::kCNPJEmpresa);
  EXPECT_EQ(registro.nProt, "891240000000002");
  EXPECT_DOUBLE_EQ(registro.dhRegEvento, EncodeDateTime(2024, 5, 3, 9, 0, 5, 0));
}

// The transport-document parts of an event's details, and a registration under its second name.
TEST_F(RetDistDFeIntTest, EventDetailsOfTransportDocumentsAndTheRegistrationsOtherName) {
  const std::string chave = test::ChaveFornecedor(5);
  // Starts from a complete registered event and exchanges pieces of its text, so everything
  // outside those pieces stays as the reader already knows it.
  std::string evento = test::ProcEventoNFe(test::EventoCiencia(chave), chave);
  const std::string detalhe =
      "<descEvento>Averbacao</descEvento><tpAutor>1</tpAutor><verAplic>AN_2</verAplic>"
      "<CTe><chCTe>35240511222333000181570010000000011123456789</chCTe><modal>01</modal>"
      "<dhEmi>2024-05-01T07:00:00-03:00</dhEmi><nProt>135240000000010</nProt>"
      "<dhRecbto>2024-05-01T07:01:00-03:00</dhRecbto></CTe>"
      "<emit><CNPJ>11444777000161</CNPJ><IE>111222333444</IE><xNome>TRANSP &amp; CIA</xNome>"
      "</emit>"
      "<itensAverbados><dhEmbarque>2024-05-01T08:00:00-03:00</dhEmbarque>"
      "<dhAverbacao>2024-05-01T09:00:00-03:00</dhAverbacao><nDue>24BR0001</nDue>"
      "<nItem>1</nItem><nItemDue>10</nItemDue><qItem>2.5000</qItem>"
      "<motAlteracao>1</motAlteracao></itensAverbados>"
      "<itensAverbados><nItem>2</nItem><qItem>7.0000</qItem></itensAverbados>";
  // Replaces the first occurrence only. ASSERT_NE leaves just this lambda, not the test: if the
  // text is not found, the failure is recorded and the event stays as it was.
  const auto trocar = [&evento](std::string_view de, const std::string& por) {
    const std::size_t onde = evento.find(de);
    ASSERT_NE(onde, std::string::npos) << de;
    evento.replace(onde, de.size(), por);
  };
  trocar("<descEvento>Ciencia da Operacao</descEvento>", detalhe);
  // The space after the name limits the match to the opening tag with its attributes. The closing
  // tag needs its own call, and both must change or the XML is no longer well formed.
  trocar("<retEvento ", "<retEventoNFe ");
  trocar("</retEvento>", "</retEventoNFe>");

  const TRetDistDFeInt& r =
      Ler(Resposta({{"000000000000001", "procEventoNFe_v1.00.xsd", DocZipDe(evento, "gzip")}}));
  ASSERT_EQ(r.docZip.Count(), 1);
  const TprocEvento& proc = r.docZip[0].procEvento;
  const TprocEvento_DetEvento& det = proc.detEvento;
  EXPECT_EQ(det.descEvento, "Averbacao");
  EXPECT_EQ(det.tpAutor, 1);
  EXPECT_EQ(det.verAplic, "AN_2");
  EXPECT_EQ(det.CTe.chCTe, "35240511222333000181570010000000011123456789");
  // The text "01" becomes the number 1, whereas the item numbers further down stay text.
  EXPECT_EQ(det.CTe.modal, 1);
  EXPECT_DOUBLE_EQ(det.CTe.dhEmi, EncodeDateTime(2024, 5, 1, 7, 0, 0, 0));
  EXPECT_EQ(det.CTe.nProt, "135240000000010");
  EXPECT_EQ(det.Emit.CNPJ, "11444777000161");
  EXPECT_EQ(det.Emit.IE, "111222333444");
  // The entity is decoded: "TRANSP &amp; CIA" in the XML is read as "TRANSP & CIA".
  EXPECT_EQ(det.Emit.xNome, "TRANSP & CIA");
  // Each itensAverbados element gives one entry, in document order. The second one carries only
  // nItem and qItem, so a group with most of its fields absent is still read.
  ASSERT_EQ(det.itensAverbados.size(), 2u);
  EXPECT_DOUBLE_EQ(det.itensAverbados[0].dhEmbarque, EncodeDateTime(2024, 5, 1, 8, 0, 0, 0));
  EXPECT_EQ(det.itensAverbados[0].nDue, "24BR0001");
  EXPECT_EQ(det.itensAverbados[0].nItemDue, "10");
  EXPECT_DOUBLE_EQ(det.itensAverbados[0].qItem, 2.5);
  EXPECT_EQ(det.itensAverbados[0].motAlteracao, "1");
  EXPECT_EQ(det.itensAverbados[1].nItem, "2");
  EXPECT_DOUBLE_EQ(det.itensAverbados[1].qItem, 7.0);
  // The registration is read under retEventoNFe as well.
  EXPECT_EQ(proc.RetinfEvento.cStat, 135);
  EXPECT_EQ(proc.RetinfEvento.nProt, "891240000000002");
}

TEST_F(RetDistDFeIntTest, SituationOfAFullDocumentFollowsItsProtocol) {
  const struct {
    int cStat;
    TSituacaoDFe situacao;
  } casos[] = {
      {100, TSituacaoDFe::snAutorizado},
      {101, TSituacaoDFe::snCancelado},
      {110, TSituacaoDFe::snDenegado},
      {132, TSituacaoDFe::snEncerrado},
      // Other codes leave the situation as it was.
      {999, TSituacaoDFe::snAutorizado},
  };
  // Every case gets a new reader. The result for 999 therefore shows the value a full document
  // starts with: no code matched, and snAutorizado is what remains.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.cStat);
    TRetDistDFeInt retorno;
    retorno.Leitor.SetArquivo(
        Resposta({{"000000000000001", "procNFe_v4.00.xsd",
                   DocZipDe(test::NFeProc(test::NFeDeTeste(), caso.cStat), "gzip")}}));
    ASSERT_TRUE(retorno.LerXml());
    ASSERT_EQ(retorno.docZip.Count(), 1);
    EXPECT_EQ(retorno.docZip[0].resDFe.cSitDFe, caso.situacao);
  }
  // A summary says it in its own field.
  TRetDistDFeInt retorno;
  // The "3" given to the summary is its situation code and comes out as snCancelado; the summary
  // in the first test, built without that argument, comes out as snAutorizado.
  retorno.Leitor.SetArquivo(
      Resposta({{"000000000000001", "resNFe_v1.01.xsd",
                 DocZipDe(test::ResNFe(test::ChaveFornecedor(5), "3"), "gzip")}}));
  ASSERT_TRUE(retorno.LerXml());
  EXPECT_EQ(retorno.docZip[0].resDFe.cSitDFe, TSituacaoDFe::snCancelado);
}

TEST_F(RetDistDFeIntTest, ABadDocZipIsKeptApartAndTheOthersAreRead) {
  const std::string resumo = test::ResNFe(test::ChaveFornecedor(5));
  const std::string bom = DocZipDe(resumo, "gzip");
  // Empacotar gives the packed bytes, which can be damaged before they are encoded, while DocZipDe
  // gives finished docZip text. Half of the bytes still include the gzip header, so the container
  // is recognised and the failure is the missing rest.
  std::string gzipTruncado = test::Empacotar(resumo, "gzip");
  gzipTruncado.resize(gzipTruncado.size() / 2);
  std::string gzipCorrompido = test::Empacotar(resumo, "gzip");
  // Indexes 12 and 13 lie past the fixed ten-byte gzip header, so the container is still
  // recognised and it is the unpacking that fails. XOR with a mask other than zero is sure to
  // change the byte.
  gzipCorrompido[12] = static_cast<char>(gzipCorrompido[12] ^ 0x55);
  gzipCorrompido[13] = static_cast<char>(gzipCorrompido[13] ^ 0x55);
  // Each case fails at a different point: schema name, Base64, container, unpacking, size or
  // content. The last one would unpack to 1 GiB, 64 times the limit of 16777216 bytes named in its
  // message. Only the start of each error is compared, so details may follow it.
  const struct {
    const char* nome;
    std::string schema;
    std::string conteudo;
    std::string erro;  // start of the item's error
  } casos[] = {
      {"unknown schema name", "resCTeX_v1.00.xsd", bom,
       "\"schresCTeX\" não é um valor TSchemaDFe válido."},
      {"not Base64", "resNFe_v1.01.xsd", "H4sI*not*base64", "Base64 inválido"},
      {"truncated gzip", "resNFe_v1.01.xsd", EncodeBase64(gzipTruncado),
       "Dados compactados truncados"},
      {"corrupt deflate data", "resNFe_v1.01.xsd", EncodeBase64(gzipCorrompido),
       "Erro ao descompactar dados"},
      {"plain XML, not packed", "resNFe_v1.01.xsd", EncodeBase64(resumo),
       "Erro ao descompactar dados"},
      {"empty", "resNFe_v1.01.xsd", "", "Conteúdo do documento não reconhecido"},
      {"content of no known kind", "resNFe_v1.01.xsd", DocZipDe("<outro>1</outro>", "gzip"),
       "Conteúdo do documento não reconhecido"},
      {"decompression bomb", "resNFe_v1.01.xsd",
       EncodeBase64(test::BombaGzip(std::uint64_t{1} << 30)),
       "Dados descompactados maiores que o limite de 16777216 bytes"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TRetDistDFeInt retorno;
    // The bad document stands between two good ones: the first shows that what was already read is
    // kept, the third that reading goes on after the failure.
    retorno.Leitor.SetArquivo(Resposta({{"000000000000001", "resNFe_v1.01.xsd", bom},
                                        {"000000000000002", caso.schema, caso.conteudo},
                                        {"000000000000003", "resNFe_v1.01.xsd", bom}}));
    ASSERT_TRUE(retorno.LerXml());
    EXPECT_EQ(retorno.cStat, 138);
    EXPECT_EQ(retorno.ultNSU, "000000000000009");
    EXPECT_EQ(retorno.maxNSU, "000000000000012");
    ASSERT_EQ(retorno.docZip.Count(), 3);
    for (const int bons : {0, 2}) {
      EXPECT_EQ(retorno.docZip[bons].Erro, "");
      EXPECT_EQ(retorno.docZip[bons].resDFe.chDFe, test::ChaveFornecedor(5));
    }
    const TdocZipCollectionItem& ruim = retorno.docZip[1];
    // The NSU survives the failure, so a caller can tell which document was not read; the XML
    // stays empty, and Erro holds the reason.
    EXPECT_EQ(ruim.NSU, "000000000000002");
    EXPECT_EQ(ruim.XML, "");
    EXPECT_THAT(ruim.Erro, StartsWith(caso.erro));
  }
}

TEST_F(RetDistDFeIntTest, UnpackedDocumentsAreBoundOneByOneAndTogether) {
  const std::string resumo = test::ResNFe(test::ChaveFornecedor(5));
  const std::string docZip = DocZipDe(resumo, "zip");
  const std::vector<DocZip> tres = {{"000000000000001", "resNFe_v1.01.xsd", docZip},
                                    {"000000000000002", "resNFe_v1.01.xsd", docZip},
                                    {"000000000000003", "resNFe_v1.01.xsd", docZip}};
  // With n as the size of one unpacked summary, a limit of n lets it through and n - 1 refuses it,
  // so the bound is inclusive. A total of 100n never comes into play. A total of 2n + 1 is used up
  // to 2n by the first two documents, and the one byte left is too little for the third.
  const struct {
    const char* nome;
    std::size_t porDocumento, total;
    std::vector<bool> lidos;
  } casos[] = {
      {"exactly the size", resumo.size(), 100 * resumo.size(), {true, true, true}},
      {"one byte short", resumo.size() - 1, 100 * resumo.size(), {false, false, false}},
      {"room for two", resumo.size(), 2 * resumo.size() + 1, {true, true, false}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TRetDistDFeInt retorno;
    // Both limits apply while LerXml unpacks, so they have to be set before it is called.
    retorno.TamanhoMaximoDocZip = caso.porDocumento;
    retorno.TamanhoMaximoDocZips = caso.total;
    retorno.Leitor.SetArquivo(Resposta(tres));
    ASSERT_TRUE(retorno.LerXml());
    ASSERT_EQ(retorno.docZip.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // Erro is empty exactly for the documents that were read.
      EXPECT_EQ(retorno.docZip[i].Erro.empty(), caso.lidos[static_cast<std::size_t>(i)]);
      if (!caso.lidos[static_cast<std::size_t>(i)]) {
        // The limit for one document and the limit for all of them share these words, so one check
        // serves every case.
        EXPECT_THAT(retorno.docZip[i].Erro, HasSubstr("maiores que o limite"));
      }
    }
  }
}

TEST_F(RetDistDFeIntTest, FailuresOfTheReplyItself) {
  // No reply element: nothing read.
  TRetDistDFeInt vazio;
  // A well-formed reply of another service is no exception: LerXml returns false, and cStat stays
  // 0 although the text holds a 107.
  vazio.Leitor.SetArquivo("<retConsStatServ><cStat>107</cStat></retConsStatServ>");
  EXPECT_FALSE(vazio.LerXml());
  EXPECT_EQ(vazio.cStat, 0);

  // A field of the reply that cannot be read raises with the reading's own message.
  TRetDistDFeInt dataRuim;
  // Month 13 and hour 99 make the date unreadable. A failure in the reply's own fields raises,
  // unlike a failure inside a docZip, which is stored in that item.
  dataRuim.Leitor.SetArquivo(Resposta({}, "2024-13-45T99:00:00-03:00"));
  const std::string msg = MessageOf([&] { dataRuim.LerXml(); });
  EXPECT_NE(msg, "");
  EXPECT_THAT(msg, ::testing::Not(HasSubstr("Inativo")));

  // Far more documents than a reply holds.
  std::vector<DocZip> muitos(1001, {"000000000000001", "resNFe_v1.01.xsd", "AAAA"});
  TRetDistDFeInt demais;
  demais.Leitor.SetArquivo(Resposta(muitos));
  // 1001 documents are one more than the 1000 allowed, and the reply fails as a whole instead of
  // marking the surplus item.
  EXPECT_EQ(MessageOf([&] { demais.LerXml(); }), "Resposta com mais de 1000 documentos");
}

TEST_F(RetDistDFeIntTest, ReadsAReplyFromAFile) {
  test::TempDir pasta;
  const std::string chave = test::ChaveFornecedor(9);
  // Unlike the replies handed over as strings, the file starts with an XML declaration and a line
  // break, which the reader has to accept before the reply element.
  const std::string arquivo =
      pasta.Write("resposta.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                                      Resposta({{"000000000000007", "resNFe_v1.01.xsd",
                                                 DocZipDe(test::ResNFe(chave), "gzip")}}));
  TRetDistDFeInt retorno;
  // This one call takes the place of setting the text and calling LerXml.
  ASSERT_TRUE(retorno.LerXMLFromFile(arquivo));
  ASSERT_EQ(retorno.docZip.Count(), 1);
  EXPECT_EQ(retorno.docZip[0].NSU, "000000000000007");
  EXPECT_EQ(retorno.docZip[0].resDFe.chDFe, chave);
}

}  // namespace
}  // namespace orv
