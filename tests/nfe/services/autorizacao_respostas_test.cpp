// The send sequence without a network: the component's OnTransmit answers canned replies, so that
// a lot of an older layout, reply forms the simulator does not produce (escaped, with entities,
// with the receipt reply's root, of the older layout), the log summaries, the checks made before
// any post and a log handler that takes failures over can be followed post by post.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/xml_document.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/web_services.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/nfe/services/transmissor.h"
#include "tests/support/exception_message.h"

namespace orv {
namespace {

using test::ComponenteWeb;
using test::MessageOf;
using test::Transmissor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kNS = "http://www.portalfiscal.inf.br/nfe";
const std::string kWsdl = kNS + "/wsdl/";
// The two keys differ in the document number (000000001 and 000000002) and in the last digit, so a
// protocol matched to the wrong document shows up at once.
const std::string kChave1 = "35240511222333000181550010000000011123456782";
const std::string kChave2 = "35240511222333000181550010000000021123456787";
const std::string kRecibo = "351000000000777";

// The content goes in as it is, so a caller that wants an escaped or broken reply must pass it
// that way. The nfeResultMsg namespace stays that of NFeAutorizacao4 even around receipt replies
// and layout 3.10, so these tests also need the component to accept a reply whatever service that
// namespace names.
std::string Envelope(const std::string& conteudo) {
  return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<nfeResultMsg xmlns=\"" +
         kWsdl + "NFeAutorizacao4\">" + conteudo + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// The default digVal equals the DigestValue that Nota gives document number 1; a protocol for
// document 2 has to pass "DIGEST2=" to match. The protocol number is the same for every document.
// xMotivo is inserted raw, so entities in it reach the component as entities.
std::string Protocolo(const std::string& chave, int cStat, const std::string& xMotivo,
                      const std::string& digVal = "DIGEST1=") {
  return "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000001\"><tpAmb>2</tpAmb>"
         "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
         chave +
         "</chNFe><dhRecbto>2024-05-10T15:00:01-03:00</dhRecbto><nProt>135240000000001</nProt>"
         "<digVal>" +
         digVal + "</digVal><cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" + xMotivo +
         "</xMotivo></infProt></protNFe>";
}

// Acknowledgement of an asynchronous lot; `infRecDh` puts the time into infRec (older layout)
// instead of the root.
std::string Recebido(bool infRecDh = false, const std::string& versao = "4.00") {
  const std::string dh = "<dhRecbto>2024-05-10T15:00:00-03:00</dhRecbto>";
  // The nRec sent here is what the next post must ask for. The versao argument changes just the
  // root's attribute, while the SOAP wrapper stays the same for both layouts.
  return Envelope("<retEnviNFe xmlns=\"" + kNS + "\" versao=\"" + versao +
                  "\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>103</cStat>"
                  "<xMotivo>Lote recebido com sucesso</xMotivo><cUF>35</cUF>" +
                  (infRecDh ? "" : dh) + "<infRec><nRec>" + kRecibo + "</nRec>" +
                  (infRecDh ? dh : "") + "<tMed>2</tMed></infRec></retEnviNFe>");
}

// With raiz "retEnviNFe" the same body serves as the answer to a synchronous lot. Its 104 speaks
// for the lot; a document's own result is in its protNFe. The root's time is 15:00:02, the
// protocol's 15:00:01 and the acknowledgement's 15:00:00, so an assertion on a time tells which of
// them was read.
std::string Processado(const std::string& protocolos, const std::string& raiz = "retConsReciNFe") {
  return "<" + raiz + " xmlns=\"" + kNS +
         "\" versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><nRec>" + kRecibo +
         "</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>"
         "<dhRecbto>2024-05-10T15:00:02-03:00</dhRecbto>" +
         protocolos + "</" + raiz + ">";
}

// Every markup character of the reply escaped, as some authorities send it.
std::string Escapada(const std::string& xml) {
  // An ampersand is copied unchanged, so the input must hold no entities: a "&lt;" already in the
  // text would turn into markup when the reply is unescaped. The one caller passes a reason
  // without any.
  std::string texto;
  for (const char c : xml) {
    if (c == '<')
      texto += "&lt;";
    else if (c == '>')
      texto += "&gt;";
    else if (c == '"')
      texto += "&quot;";
    else
      texto += c;
  }
  return texto;
}

// Joins a component, a transmitter with canned replies and a record of the waits, built anew for
// each test. A test adds its documents, fills transmissor_.respostas in the order of the expected
// posts, sends, and then reads the posts, the document and the log.
class AutorizacaoRespostasTest : public ::testing::Test {
 protected:
  AutorizacaoRespostasTest() {
    // The URLs differ by layout and service, so the url of a recorded post proves which entry was
    // chosen: a 3.10 lot must go to aut3 and its receipt query to ret3.
    c_.Tabela(
        "[NFe_SP_H]\r\nNfeAutorizacao_4.00=https://sp.test/aut4\r\n"
        "NfeRetAutorizacao_4.00=https://sp.test/ret4\r\n"
        "NfeAutorizacao_3.10=https://sp.test/aut3\r\nNfeRetAutorizacao_3.10=https://sp.test/"
        "ret3\r\n"
        "[NFCe_SP_H]\r\nNfeAutorizacao_4.00=https://sp.test/nfce4\r\n");
    transmissor_.Ligar(c_.nfe());
    // Replaces the pause before a receipt query with a note of its length in milliseconds, so
    // polling runs without sleeping and the waits can be asserted.
    c_.nfe().WebServices().Retorno().SetAguardar(
        [this](std::chrono::milliseconds tempo) { esperas_.push_back(tempo.count()); });
  }

  TWebServices& WS() { return c_.nfe().WebServices(); }

  // A document given as its signed text, so that the lot needs no signing.
  NotaFiscal& Nota(const std::string& chave, double versao = 4.00, int nNF = 1) {
    // The returned reference belongs to the component's list and ends with the next Clear.
    NotaFiscal& nota = c_.nfe().NotasFiscais().Add();
    TNFe& nfe = nota.NFe();
    nfe.infNFe.ID = "NFe" + chave;
    // This field of the model, not the signed text below, selects the lot's layout: the text says
    // 4.00 throughout, yet a document added with 3.10 goes out in a 3.10 lot.
    nfe.infNFe.Versao = versao;
    nfe.Ide.cUF = 35;
    nfe.Ide.nNF = nNF;
    nfe.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
    nfe.signature.DigestValue = "DIGEST" + std::to_string(nNF) + "=";
    // The Signature is a bare skeleton, enough for the text to count as signed; nothing in these
    // tests verifies it.
    nota.SetXMLAssinado("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"" + kNS +
                        "\"><infNFe versao=\"4.00\" Id=\"NFe" + chave + "\"><ide><nNF>" +
                        std::to_string(nNF) +
                        "</nNF></ide></infNFe><Signature xmlns=\"http://www.w3.org/2000/09/"
                        "xmldsig#\"><SignedInfo/></Signature></NFe>");
    return nota;
  }

  // A lot of the one document of key kChave1 alone, its posts answered by `respostas`.
  NotaFiscal& LoteDeUma(std::vector<Transmissor::Resposta> respostas) {
    // Clearing the posts together with the documents lets a table-driven test count the posts of
    // one case alone. The log is left as it is, so a test that reads it clears it itself.
    c_.nfe().NotasFiscais().Clear();
    transmissor_.posts.clear();
    transmissor_.respostas = std::move(respostas);
    return Nota(kChave1);
  }

  ComponenteWeb c_;
  Transmissor transmissor_;
  std::vector<std::int64_t> esperas_;
};

TEST_F(AutorizacaoRespostasTest, LotOfAnOlderLayoutCarriesItsHeaderAndNames) {
  // Nothing else in this test mentions 3.10 to the component, so the URLs, SOAP actions, header
  // and message versions checked below all derive from the document.
  NotaFiscal& nota = Nota(kChave1, 3.10);
  // The receipt reply has a 4.00 root on purpose of contrast: the nfeProc below must still say
  // 3.10, which then cannot have come from the reply.
  transmissor_.respostas = {
      {Recebido(true, "3.10")},
      {Envelope(Processado(Protocolo(kChave1, 100, "Autorizado o uso da NF-e")))}};

  ASSERT_TRUE(WS().Envia("7", false, false));

  ASSERT_EQ(transmissor_.posts.size(), 2u);
  // Layout 3.10 needs a SOAP header with the state and the data version, and its service names
  // lack the final 4. The expected text joins header and body without a gap, so an element slipped
  // between them fails the match too.
  const std::string cabecalho = "<soap12:Header><nfeCabecMsg xmlns=\"" + kWsdl +
                                "NfeAutorizacao\"><cUF>35</cUF><versaoDados>3.10</versaoDados>"
                                "</nfeCabecMsg></soap12:Header>";
  EXPECT_EQ(transmissor_.posts[0].url, "https://sp.test/aut3");
  EXPECT_EQ(transmissor_.posts[0].soapAction, kWsdl + "NfeAutorizacao");
  EXPECT_THAT(transmissor_.posts[0].dados,
              HasSubstr(cabecalho + "<soap12:Body><nfeDadosMsg xmlns=\"" + kWsdl +
                        "NfeAutorizacao\"><enviNFe xmlns=\"" + kNS +
                        "\" versao=\"3.10\"><idLote>7</idLote><indSinc>0</indSinc><NFe xmlns="));
  EXPECT_EQ(transmissor_.posts[1].url, "https://sp.test/ret3");
  EXPECT_EQ(transmissor_.posts[1].soapAction, kWsdl + "NfeRetAutorizacao");
  EXPECT_THAT(transmissor_.posts[1].dados,
              HasSubstr("<nfeCabecMsg xmlns=\"" + kWsdl + "NfeRetAutorizacao\"><cUF>35</cUF>"));
  // The query repeats the lot's version and environment and carries the receipt from the
  // acknowledgement, which shows that the receipt travelled from Enviar to Retorno.
  EXPECT_EQ(WS().Retorno().DadosMsg(), "<consReciNFe xmlns=\"" + kNS +
                                           "\" versao=\"3.10\"><tpAmb>2</tpAmb><nRec>" + kRecibo +
                                           "</nRec></consReciNFe>");
  // Restored after the calls.
  EXPECT_EQ(WS().Enviar().HeaderElement(), "nfeCabecMsg");
  EXPECT_EQ(WS().Enviar().Layout(), TLayOut::LayNfeAutorizacao);
  // The older reply has its time in infRec only.
  EXPECT_DOUBLE_EQ(WS().Enviar().dhRecbto(), EncodeDateTime(2024, 5, 10, 15, 0, 0, 0));
  EXPECT_EQ(WS().Enviar().TMed(), 2);
  EXPECT_THAT(nota.XMLOriginal(), StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc "
                                             "versao=\"3.10\" xmlns=\"" +
                                             kNS + "\"><NFe xmlns="));
  // One entry means one wait, placed before the first query; none follows, because that reply
  // settled the lot.
  EXPECT_THAT(esperas_, ElementsAre(0));
}

TEST_F(AutorizacaoRespostasTest, ReplyFormsAreReadAndProtocolsKeepTheirText) {
  struct Caso {
    const char* nome;
    bool sincrono;
    std::vector<Transmissor::Resposta> respostas;
    std::string xMotivo;     // of the document's protocol as read
    std::string trechoProt;  // in the protocol element kept
  };
  const std::string autorizado = "Autorizado o uso da NF-e";
  // The same reason has two expected forms: decoded in the model's xMotivo ("&" and "<SP>") and
  // still escaped in the protocol text. Writing the decoded form back into the XML would make the
  // document ill-formed.
  const std::string comEntidade = "Autorizado o uso da NF-e &amp; registrado em &lt;SP&gt;";
  // The cases vary one thing each: the whole reply escaped as text, entities inside the reason,
  // the position of the protocol, the root's name and the root's prefix. With another key's
  // protocol first, the document must be matched by chNFe; matching by position would give it the
  // reason "outra".
  const Caso casos[] = {
      {"escaped receipt reply",
       false,
       {{Recebido()}, {Envelope(Escapada(Processado(Protocolo(kChave1, 100, autorizado))))}},
       autorizado,
       "<xMotivo>" + autorizado + "</xMotivo>"},
      {"protocol text with entities",
       false,
       {{Recebido()}, {Envelope(Processado(Protocolo(kChave1, 100, comEntidade)))}},
       "Autorizado o uso da NF-e & registrado em <SP>",
       "<xMotivo>" + comEntidade + "</xMotivo>"},
      {"protocol of another key first",
       false,
       {{Recebido()},
        {Envelope(
            Processado(Protocolo(kChave2, 100, "outra") + Protocolo(kChave1, 100, autorizado)))}},
       autorizado,
       "<chNFe>" + kChave1 + "</chNFe>"},
      {"synchronous reply with the receipt reply's root",
       true,
       {{Envelope(Processado(Protocolo(kChave1, 100, comEntidade)))}},
       "Autorizado o uso da NF-e & registrado em <SP>",
       "<xMotivo>" + comEntidade + "</xMotivo>"},
      {"synchronous reply with a namespace prefix",
       true,
       {{Envelope("<nfe:retEnviNFe xmlns:nfe=\"" + kNS +
                  "\" versao=\"4.00\"><nfe:tpAmb>2</nfe:tpAmb><nfe:cStat>104</nfe:cStat>"
                  "<nfe:xMotivo>Lote processado</nfe:xMotivo><nfe:cUF>35</nfe:cUF>" +
                  Protocolo(kChave1, 100, autorizado) + "</nfe:retEnviNFe>")}},
       autorizado,
       "<cStat>100</cStat>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NotaFiscal& nota = LoteDeUma(caso.respostas);

    ASSERT_TRUE(WS().Envia("8", caso.sincrono, false));

    // The number of posts must equal the number of canned replies: two when a receipt is polled,
    // one when the synchronous reply already holds the protocol, even under the receipt reply's
    // root.
    EXPECT_EQ(transmissor_.posts.size(), caso.respostas.size());
    const TProcNFe& protocolo = nota.NFe().procNFe;
    EXPECT_EQ(protocolo.cStat, 100);
    EXPECT_EQ(protocolo.nProt, "135240000000001");
    EXPECT_EQ(protocolo.xMotivo, caso.xMotivo);
    EXPECT_THAT(protocolo.XML_prot, StartsWith("<protNFe"));
    EXPECT_THAT(protocolo.XML_prot, HasSubstr(caso.trechoProt));
    // The processed document is well-formed XML with the protocol as it came.
    EXPECT_THAT(nota.XMLOriginal(), HasSubstr(caso.trechoProt));
    // Parsing the result again catches a protocol pasted in with a bare "&" or "<", which the
    // substring checks above would not show as ill-formed.
    TOrvXmlDocument documento;
    EXPECT_NO_THROW(documento.LoadFromXml(nota.XMLOriginal()));
  }
}

TEST_F(AutorizacaoRespostasTest, PollingWithoutAnAuthorisedDocumentRaisesTheList) {
  // This reference is used after a second document is added, so the list must keep its documents
  // in place as it grows.
  NotaFiscal& primeira = Nota(kChave1, 4.00, 1);
  NotaFiscal& segunda = Nota(kChave2, 4.00, 2);
  // One denial and one rejection leave the lot without an authorised document, and that is what
  // turns the list of results into an exception. A lot with at least one authorised document
  // returns true instead.
  transmissor_.respostas = {
      {Recebido()},
      {Envelope(Processado(Protocolo(kChave1, 110, "Uso Denegado") +
                           Protocolo(kChave2, 539, "Rejeição: Duplicidade", "DIGEST2=")))}};

  // A line of the list is number, "->", code, "-" and reason, closed by CRLF: document 1 with 110
  // gives "1->110-Uso Denegado".
  EXPECT_EQ(MessageOf([&] { WS().Envia("9", false, false); }),
            "Nota(s) não confirmadas:\r\n1->110-Uso Denegado\r\n2->539-Rejeição: Duplicidade\r\n");

  // The protocols are recorded; the denied document became nfeProc, the rejected one did not.
  EXPECT_EQ(primeira.NFe().procNFe.cStat, 110);
  EXPECT_EQ(primeira.NFe().procNFe.nProt, "135240000000001");
  EXPECT_EQ(segunda.NFe().procNFe.cStat, 539);
  EXPECT_THAT(primeira.XMLOriginal(), HasSubstr("<nfeProc"));
  EXPECT_THAT(primeira.XMLOriginal(), HasSubstr("<cStat>110</cStat>"));
  // The rejected document has its 539 recorded in procNFe but gets no processed text, since Nota
  // set only the signed text.
  EXPECT_EQ(segunda.XMLOriginal(), "");
  // Retorno reports the first document's key and code, so cStat is 110 here and not the lot's 104.
  EXPECT_EQ(WS().Retorno().ChaveNFe(), kChave1);
  EXPECT_EQ(WS().Retorno().cStat(), 110);

  // The next question first withdraws what this reply attached.
  WS().Retorno().Clear();
  EXPECT_EQ(primeira.NFe().procNFe.cStat, 0);
  EXPECT_EQ(primeira.NFe().procNFe.nProt, "");
  EXPECT_EQ(segunda.NFe().procNFe.xMotivo, "");
}

TEST_F(AutorizacaoRespostasTest, UnreadableReplyRaisesWithTheReplyText) {
  struct Caso {
    const char* nome;
    bool sincrono;
    std::vector<Transmissor::Resposta> respostas;
    std::string ilegivel;  // the reply the message carries
  };
  // The text stops inside cStat, after a 104 that could pass for a processed lot if it were picked
  // out without parsing the whole reply.
  const std::string cortada = "<retEnviNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><cStat>104";
  // The status 100 and the protocol number are readable and just the time is not. The case proves
  // that such a protocol is refused as a whole and not attached with a missing time.
  const std::string dataRuim = Processado(
      "<protNFe versao=\"4.00\"><infProt><chNFe>" + kChave1 +
      "</chNFe><dhRecbto>ontem</dhRecbto><nProt>135240000000001</nProt><cStat>100</cStat>"
      "</infProt></protNFe>");
  const Caso casos[] = {
      {"synchronous reply cut short", true, {{Envelope(cortada)}}, cortada},
      {"acknowledgement that is no XML",
       false,
       {{Envelope("Servico paralisado")}},
       "Servico paralisado"},
      {"receipt reply with a protocol time that is no time",
       false,
       {{Recebido()}, {Envelope(dataRuim)}},
       dataRuim},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NotaFiscal& nota = LoteDeUma(caso.respostas);

    // The message carries the content of nfeResultMsg without the SOAP envelope around it, so that
    // the authority's plain text, such as "Servico paralisado", reaches the user.
    EXPECT_EQ(MessageOf([&] { WS().Envia("13", caso.sincrono, false); }),
              "Erro ao obter resposta do webservice.\r\n" + caso.ilegivel);

    EXPECT_EQ(transmissor_.posts.size(), caso.respostas.size()) << "no question after it";
    EXPECT_EQ(nota.NFe().procNFe.cStat, 0) << "nothing of an unread protocol is attached";
    EXPECT_EQ(nota.NFe().procNFe.nProt, "");
    EXPECT_EQ(nota.XMLOriginal(), "");
    // The status has to return to idle on the exception path as well, or the component would still
    // look busy to the next send.
    EXPECT_EQ(c_.nfe().Status(), TStatusOrvNFe::stIdle);
  }
}

TEST_F(AutorizacaoRespostasTest, LogSummariesOfTheThreeReplies) {
  Nota(kChave1);
  transmissor_.respostas = {{Recebido()},
                            {Envelope(Processado(Protocolo(kChave1, 100, "Autorizado")))}};
  ASSERT_TRUE(WS().Envia("10", false, false));
  // Contains with a plain string asks for one log entry equal to it, so the spaces before each
  // CRLF and the order of the lines count. UF is shown as SP for the reply's cUF 35, and the time
  // in day/month/year form.
  EXPECT_THAT(c_.log,
              testing::Contains(
                  "Versão Layout: 4.00 \r\nAmbiente: 2 \r\nVersão Aplicativo: SP_NFE_PL009_V4 \r\n"
                  "Status Código: 103 \r\nStatus Descrição: Lote recebido com sucesso \r\nUF: SP "
                  "\r\nRecibo: " +
                  kRecibo + " \r\nRecebimento: 10/05/2024 15:00:00 \r\nTempo Médio: 2 \r\n"));
  // The receipt summary puts the receipt before the status and reports the lot's 104, not the
  // document's 100. The reply has no cMsg or xMsg, which come out as 0 and as empty text.
  EXPECT_THAT(c_.log,
              testing::Contains("Versão Layout: 4.00 \r\nAmbiente: 2 \r\nVersão Aplicativo: "
                                "SP_NFE_PL009_V4 \r\nRecibo: " +
                                kRecibo +
                                " \r\nStatus Código: 104 \r\nStatus Descrição: Lote processado "
                                "\r\nUF: SP \r\ncMsg: 0 \r\nxMsg:  \r\n"));

  LoteDeUma({{Envelope(Processado(Protocolo(kChave1, 100, "Autorizado"), "retEnviNFe"))}});
  c_.log.clear();
  ASSERT_TRUE(WS().Envia("11", true, false));
  // The synchronous summary takes status and reason from the protocol (100, not the lot's 104) but
  // the time from the root: 15:00:02, not the protocol's 15:00:01.
  EXPECT_THAT(c_.log, testing::Contains("Versão Layout: 4.00 \r\nAmbiente: 2 \r\nVersão "
                                        "Aplicativo: SP_NFE_PL009_V4 \r\nStatus Código: 100 \r\n"
                                        "Status Descrição: Autorizado \r\nUF: SP \r\ndhRecbto: "
                                        "10/05/2024 15:00:02 \r\nchNFe:  \r\n"));
}

TEST_F(AutorizacaoRespostasTest, ChecksBeforeAnyPost) {
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::function<void()> enviar;
    std::string mensagem;
    bool doDocumento;  // EOrvNFeException of the document layer
  };
  TOrvNFe& nfe = c_.nfe();
  // The limits are tried through Enviar and through the sequence itself, so neither entry may rely
  // on the other for the check. Through Enviar the 51 documents are empty, which shows that the
  // count is checked before their content is needed; straight to the sequence they already carry
  // signed text.
  const Caso casos[] = {
      {"no document", [] {}, [&] { nfe.Enviar("1", false, false, false); },
       "Nenhuma NF-e adicionada ao Lote", false},
      {"51 documents",
       [&] {
         for (int i = 0; i < 51; ++i) nfe.NotasFiscais().Add();
       },
       [&] { nfe.Enviar("1", false, false, false); },
       "Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51", false},
      {"51 documents straight to the sequence",
       [&] {
         for (int i = 1; i <= 51; ++i) Nota(kChave1, 4.00, i);
       },
       [&] { WS().Envia("1", false, false); },
       "Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51", false},
      {"two consumer invoices",
       [&] {
         nfe.Configuracoes().Geral().SetModeloDF(TpcnModeloDF::moNFCe);
         Nota(kChave1);
         Nota(kChave2);
       },
       [&] { WS().Envia("1", true, false); },
       "Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. Quantidade atual: 2", false},
      {"document of another environment",
       [&] { Nota(kChave1).NFe().Ide.tpAmb = TpcnTipoAmbiente::taProducao; },
       [&] { WS().Envia("1", true, false); },
       "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
       "(Configuracoes.WebServices.Ambiente)",
       true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    nfe.NotasFiscais().Clear();
    // The consumer invoice case switches the model and the component is shared by the cases, so
    // the model is set back here; otherwise the next case would run under the limit of one
    // document.
    nfe.Configuracoes().Geral().SetModeloDF(TpcnModeloDF::moNFe);
    caso.preparar();
    // The two handlers tell which layer refused the lot, since the message alone would not.
    // ADD_FAILURE does not leave the block, so the checks after it still run when nothing is
    // thrown.
    try {
      caso.enviar();
      ADD_FAILURE() << "no exception";
    } catch (const EOrvNFeException& e) {
      EXPECT_TRUE(caso.doDocumento);
      EXPECT_EQ(e.what(), caso.mensagem);
    } catch (const EOrvDFeException& e) {
      EXPECT_FALSE(caso.doDocumento);
      EXPECT_EQ(e.what(), caso.mensagem);
    }
    // The posts are not cleared between cases, so this covers the earlier ones as well.
    EXPECT_TRUE(transmissor_.posts.empty());
    EXPECT_EQ(nfe.Status(), TStatusOrvNFe::stIdle);
  }
}

TEST_F(AutorizacaoRespostasTest, LogHandlerTakingTheFailureOverGivesFalseWithoutPolling) {
  // Makes the log handler claim the failure as handled. The same replies would otherwise raise
  // their reason; here the send has to report it by returning false.
  c_.tratar = true;
  struct Caso {
    const char* nome;
    bool sincrono;
    std::string resposta;
    std::string motivo;
  };
  // The first reply holds a rejected protocol, the second refuses the lot itself and has no
  // infRec, so there is no receipt to ask for. Both must end after one post.
  const Caso casos[] = {
      {"synchronous rejection", true,
       Envelope(Processado(Protocolo(kChave1, 539, "Rejeição: Duplicidade"), "retEnviNFe")),
       "Rejeição: Duplicidade"},
      {"asynchronous lot refused", false,
       Envelope("<retEnviNFe xmlns=\"" + kNS +
                "\" versao=\"4.00\"><tpAmb>2</tpAmb><cStat>225</cStat><xMotivo>Rejeição: Falha "
                "no Schema XML do lote de NFe</xMotivo><cUF>35</cUF></retEnviNFe>"),
       "Rejeição: Falha no Schema XML do lote de NFe"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NotaFiscal& nota = LoteDeUma({{caso.resposta}});
    c_.log.clear();

    EXPECT_FALSE(WS().Envia("12", caso.sincrono, false));

    EXPECT_EQ(transmissor_.posts.size(), 1u) << "no receipt query";
    // The failure has to be the last entry: nothing may be logged as a result after the handler
    // took it over.
    EXPECT_EQ(c_.log.back(), "ERRO: " + caso.motivo);
    EXPECT_EQ(nota.NFe().procNFe.cStat, 0);
  }
}

}  // namespace
}  // namespace orv
