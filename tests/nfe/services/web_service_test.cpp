// The web-service base without a network: the component's OnTransmit takes the post, so that the
// envelope, the names, the retries of the transmit-error handler, the failure convention, the
// component status and the files can be checked call by call.

#include "nfe/services/web_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/gerador.h"
#include "dfe/xml/xml_writer.h"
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

// Drives the web-service base through whole calls of the status service, and through a small
// service defined here, with posts caught by a hook. A table written into the fixture supplies the
// addresses, and canned replies stand for the authority's answer. Each test sets the configuration
// and the replies, runs Executar, then looks at what was posted, logged, saved to files or thrown,
// and at the component's status. The component and the service object live through a whole test,
// so loops clear the recorded posts, logs or files before the next case.
constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
// The envelope is compared as text, not as parsed XML, so the order of these attributes and the
// single blanks between them are part of the expectation.
constexpr const char* kEnvelopeAbre =
    "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">";
constexpr const char* kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The status reply wrapped in the given result element.
std::string Resposta(const std::string& resultado = "nfeResultMsg", int cStat = 107) {
  // The result name goes into both the opening and the closing tag, so a test can vary it and
  // still get well-formed XML. The cStat decides the outcome of the call: with 107 Executar gives
  // true, with 108 it gives false although the reply was read.
  return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><" +
         resultado + " xmlns=\"" + kWsdl + "NFeStatusServico4\">" +
         "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
         "<tpAmb>2</tpAmb><verAplic>T</verAplic><cStat>" +
         std::to_string(cStat) +
         "</cStat><xMotivo>Servico em Operacao</xMotivo><cUF>35</cUF>"
         "<dhRecbto>2024-05-02T10:00:00-03:00</dhRecbto><tMed>1</tMed></retConsStatServ></" +
         resultado + "></soap:Body></soap:Envelope>";
}

// Holds a component with its own service table and the hook that answers its posts. Unless a test
// says otherwise, a call is a status query for SP, in the test environment, in version 4.00.
class WebServiceTest : public ::testing::Test {
 protected:
  WebServiceTest() {
    // Each section serves a case: SP has an address for both versions, BA and SVC-AN only for
    // 3.10, RJ names its own WSDL and SOAP-action sections, and MG only a SOAP-action one. AC is
    // left out on purpose, as two tests need a state whose lookup fails.
    c_.Tabela(
        "[NFe_SP_H]\r\nNfeStatusServico_3.10=https://sp.test/status3\r\n"
        "NfeStatusServico_4.00=https://sp.test/status4\r\n"
        "[NFe_BA_H]\r\nNfeStatusServico_3.10=https://ba.test/status3\r\n"
        "[NFe_SVC-AN_H]\r\nNfeStatusServico_3.10=https://svc-an.test/status3\r\n"
        "[NFe_RJ_H]\r\nNfeStatusServico_4.00=https://rj.test/status4\r\nWSDL=WSDL_RJ\r\n"
        "SoapAction=SOAP_RJ\r\n"
        "[WSDL_RJ]\r\nNfeStatusServico_4.00=urn:status-rj\r\n"
        "[SOAP_RJ]\r\nNfeStatusServico_4.00=*\r\n"
        "[NFe_MG_H]\r\nNfeStatusServico_4.00=https://mg.test/status4\r\nSoapAction=SOAP_MG\r\n"
        "[SOAP_MG]\r\nNfeStatusServico_4.00=urn:acao-mg\r\n");
    // A single entry repeats for every post, so a test that sets no replies gets a successful
    // status however often it calls.
    transmissor_.respostas = {{Resposta()}};
    // The hook keeps a pointer to transmissor_, so tests can replace the replies or clear the
    // posts later without connecting it again.
    transmissor_.Ligar(c_.nfe());
  }

  // Gives the component's one status service, the same object at each use, so what a call left
  // behind can still be read after it.
  TNFeStatusServico& Status() { return c_.nfe().WebServices().StatusServico(); }

  ComponenteWeb c_;
  Transmissor transmissor_;
};

TEST_F(WebServiceTest, NamesAndHeaderFollowTheLayoutVersionAndState) {
  struct Caso {
    TpcnVersaoDF versao;
    const char* uf;
    TpcnTipoEmissao emissao;
    std::string url, servico, acao;
    std::string cabecalho;  // the whole soap12:Header, empty for none
    std::string mensagem;
  };
  const std::string consulta35 =
      "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\"><tpAmb>2</tpAmb>"
      "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
  // Version 3.10 uses this one text both as the namespace and as the SOAP action, with no
  // operation name after it; the 4.00 action for SP adds "/nfeStatusServicoNF".
  const std::string servico2 = std::string(kWsdl) + "NfeStatusServico2";
  // BA appears twice in 3.10 to show what the emission form changes. In normal emission it gets
  // its own address and names without the final 2. Under teSVCAN the address and names are those
  // of the contingency authoriser, while cUF stays 29 in the header and in the message. The header
  // exists only in the 3.10 cases.
  const Caso casos[] = {
      {TpcnVersaoDF::ve400, "SP", TpcnTipoEmissao::teNormal, "https://sp.test/status4",
       std::string(kWsdl) + "NFeStatusServico4",
       std::string(kWsdl) + "NFeStatusServico4/nfeStatusServicoNF", "",
       "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
       "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>"},
      {TpcnVersaoDF::ve310, "SP", TpcnTipoEmissao::teNormal, "https://sp.test/status3", servico2,
       servico2,
       "<soap12:Header><nfeCabecMsg xmlns=\"" + servico2 +
           "\"><cUF>35</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg></soap12:Header>",
       consulta35},
      {TpcnVersaoDF::ve310, "BA", TpcnTipoEmissao::teNormal, "https://ba.test/status3",
       std::string(kWsdl) + "NfeStatusServico",
       std::string(kWsdl) + "NfeStatusServico/NfeStatusServicoNF",
       "<soap12:Header><nfeCabecMsg xmlns=\"" + std::string(kWsdl) +
           "NfeStatusServico\"><cUF>29</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg>"
           "</soap12:Header>",
       "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
       "<tpAmb>2</tpAmb><cUF>29</cUF><xServ>STATUS</xServ></consStatServ>"},
      {TpcnVersaoDF::ve310, "BA", TpcnTipoEmissao::teSVCAN, "https://svc-an.test/status3", servico2,
       servico2,
       "<soap12:Header><nfeCabecMsg xmlns=\"" + servico2 +
           "\"><cUF>29</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg></soap12:Header>",
       "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
       "<tpAmb>2</tpAmb><cUF>29</cUF><xServ>STATUS</xServ></consStatServ>"},
      // The table's names win; a SOAP action "*" sends none.
      {TpcnVersaoDF::ve400, "RJ", TpcnTipoEmissao::teNormal, "https://rj.test/status4",
       "urn:status-rj", "", "",
       "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
       "<tpAmb>2</tpAmb><cUF>33</cUF><xServ>STATUS</xServ></consStatServ>"},
      {TpcnVersaoDF::ve400, "MG", TpcnTipoEmissao::teNormal, "https://mg.test/status4",
       std::string(kWsdl) + "NFeStatusServico4", "urn:acao-mg", "",
       "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
       "<tpAmb>2</tpAmb><cUF>31</cUF><xServ>STATUS</xServ></consStatServ>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.url);
    // All three settings are given for each case because the component keeps them: without the
    // emission form, the RJ case would still run under the teSVCAN of the case before it.
    c_.conf().Geral().SetVersaoDF(caso.versao);
    c_.conf().Geral().SetFormaEmissao(caso.emissao);
    c_.conf().WebServices().SetUF(caso.uf);
    // Clearing makes the count below that of this call alone.
    transmissor_.posts.clear();
    EXPECT_TRUE(Status().Executar());
    ASSERT_EQ(transmissor_.posts.size(), 1u);
    const Transmissor::Post& post = transmissor_.posts[0];
    EXPECT_EQ(post.url, caso.url);
    EXPECT_EQ(post.soapAction, caso.acao);
    EXPECT_EQ(post.mimeType, "");
    EXPECT_EQ(Status().Servico(), caso.servico);
    EXPECT_EQ(Status().DadosMsg(), caso.mensagem);
    // The expected post is put together from its parts, so the namespace of nfeDadosMsg must be
    // the same service name that the header uses, and no blank or line break may stand between the
    // parts.
    EXPECT_EQ(post.dados, std::string(kDeclaracao) + kEnvelopeAbre + caso.cabecalho +
                              "<soap12:Body><nfeDadosMsg xmlns=\"" + caso.servico + "\">" +
                              caso.mensagem + "</nfeDadosMsg></soap12:Body></soap12:Envelope>");
    EXPECT_EQ(Status().EnvelopeSoap(), post.dados);
    // Restored at the end of the call.
    EXPECT_EQ(Status().HeaderElement(), "nfeCabecMsg");
  }
}

TEST_F(WebServiceTest, ResultElementIsFoundInAnyCaseAndWithAPrefix) {
  struct Caso {
    std::string resposta;
    bool resultado;
  };
  // The name now has a prefix, so the namespace declaration must bind that prefix for the XML to
  // be valid. The search lands on the result element, because the envelope's own declaration reads
  // "xmlns:soap=" and does not match; 6 is the length of "xmlns=".
  std::string prefixada = Resposta("ws:NfeStatusServicoNFResult");
  prefixada.replace(prefixada.find("xmlns="), 6, "xmlns:ws=");
  const Caso casos[] = {
      {Resposta("nfeResultMsg"), true},
      {Resposta("NFESTATUSSERVICONF2RESULT"), true},
      {Resposta("nfestatusserviconfresult"), true},
      {prefixada, true},
      {Resposta("nfeResultMsg", 108), false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.resposta);
    transmissor_.respostas = {{caso.resposta}};
    // The last case separates finding the element from accepting the answer: cStat 108 and its
    // reason are read as usual, yet the call gives false.
    EXPECT_EQ(Status().Executar(), caso.resultado);
    EXPECT_EQ(Status().cStat(), caso.resultado ? 107 : 108);
    EXPECT_EQ(Status().xMotivo(), "Servico em Operacao");
    // What is kept is the inner reply, without the SOAP envelope and the result element around it.
    EXPECT_THAT(Status().RetWS(), ::testing::StartsWith("<retConsStatServ "));
  }
}

// The transmit-error handler: what it is told, how often the post is repeated, and what the call
// gives at the end.
TEST_F(WebServiceTest, TransmitErrorHandlerMayRetryOrTakeOverWithinBounds) {
  // The two flags are what the handler answers to a failed post; the remaining fields are what the
  // call must then show. The number of posts includes the first one.
  struct Caso {
    const char* nome;
    std::vector<Transmissor::Resposta> respostas;
    bool retentar, tratado;
    std::size_t posts;
    std::string erro;  // empty: the call succeeds
    bool tempoEsgotado;
    std::vector<std::string> arquivos;
  };
  // Names as the helper gives them, with "<hora>" in the place of the time. The two request files
  // are expected even when the post fails, the two reply files only once the call goes on to read
  // a reply.
  const std::vector<std::string> todos = {"<hora>-ped-sta-soap.xml", "<hora>-ped-sta.xml",
                                          "<hora>-sta-soap.xml", "<hora>-sta.xml"};
  const std::vector<std::string> pedido = {"<hora>-ped-sta-soap.xml", "<hora>-ped-sta.xml"};
  // In "retry then success" the first post fails with 12029 and the second gets the status reply:
  // two posts, one handler call. With a single failing entry the failure repeats until
  // kMaximoEnviosPorChamada stops it. A time-out is posted once although the handler asks for a
  // retry. A failure taken over goes on to the reading step, which finds an empty reply, so that
  // case also saves the reply files.
  const Caso casos[] = {
      {"no handler's answer", {{"", 12029}}, false, false, 1, "Erro ao Transmitir", false, pedido},
      {"retry until the cap",
       {{"", 12029}},
       true,
       false,
       kMaximoEnviosPorChamada,
       "Erro ao Transmitir",
       false,
       pedido},
      {"retry then success", {{"", 12029}, {Resposta()}}, true, false, 2, "", false, todos},
      {"time-out ends the retries",
       {{"", kErroInternoTimeOut}},
       true,
       false,
       1,
       "Connection Time Out",
       true,
       pedido},
      {"taken over: no reply",
       {{"", 12029}},
       false,
       true,
       1,
       "Erro ao obter resposta do webservice.",
       false,
       todos},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // The files of the previous case would otherwise be listed with those of this one.
    std::filesystem::remove_all(c_.Pasta());
    // The hook picks its reply by the number of posts recorded, so the list must be empty for a
    // case to start at its first reply.
    transmissor_.posts.clear();
    transmissor_.respostas = caso.respostas;
    struct Chamada {
      int http, interno;
      std::string url, dados, acao;
    };
    std::vector<Chamada> chamadas;
    // Setting the handler again in each round replaces the one that refers to the previous round's
    // variables.
    c_.nfe().SetOnTransmitError([&](int http, int interno, const std::string& url,
                                    const std::string& dados, const std::string& acao,
                                    bool& retentar, bool& tratado) {
      chamadas.push_back({http, interno, url, dados, acao});
      retentar = caso.retentar;
      tratado = caso.tratado;
    });
    if (caso.erro.empty()) {
      EXPECT_TRUE(Status().Executar());
    } else {
      // The time-out has an exception type of its own. It is caught first and sets the flag, so a
      // time-out thrown as a plain EOrvDFeException with the right text would still fail.
      bool tempoEsgotado = false;
      try {
        Status().Executar();
        ADD_FAILURE() << "no exception";
      } catch (const EOrvDFeExceptionTimeOut& e) {
        tempoEsgotado = true;
        EXPECT_EQ(e.what(), caso.erro);
      } catch (const EOrvDFeException& e) {
        EXPECT_EQ(e.what(), caso.erro);
      }
      EXPECT_EQ(tempoEsgotado, caso.tempoEsgotado);
      // The same text that is thrown must also be the last line logged.
      EXPECT_EQ(c_.log.back(), "ERRO: " + caso.erro);
    }
    // When the call succeeds, its last post did not fail, so the handler is expected one time
    // fewer than there were posts. With two posts it is called once.
    EXPECT_EQ(transmissor_.posts.size(), caso.posts);
    // Told once per failed post, with the codes of that post.
    ASSERT_EQ(chamadas.size(), caso.erro.empty() ? caso.posts - 1 : caso.posts);
    EXPECT_EQ(chamadas[0].interno, caso.respostas[0].erroInterno);
    // The hook gives no HTTP status for a failure unless the entry names one, so 0 must reach the
    // handler unchanged.
    EXPECT_EQ(chamadas[0].http, 0);
    EXPECT_EQ(chamadas[0].url, "https://sp.test/status4");
    EXPECT_EQ(chamadas[0].dados, Status().EnvelopeSoap());
    EXPECT_EQ(chamadas[0].acao, std::string(kWsdl) + "NFeStatusServico4/nfeStatusServicoNF");
    EXPECT_EQ(c_.Arquivos(), caso.arquivos);
    // Whether it succeeded or threw, the call must leave the component idle.
    EXPECT_EQ(c_.nfe().Status(), TStatusOrvNFe::stIdle);
  }
}

TEST_F(WebServiceTest, UnexpectedFailuresCarryTheServiceText) {
  // The third value makes the hook throw a plain runtime_error, a type the service does not use
  // for its own failures.
  transmissor_.respostas = {{"", 0, true}};
  // The message is made of the service's description, a hint to try again and the text of the
  // original exception, joined by line breaks.
  const std::string texto =
      "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.\r\n"
      "disco cheio";
  EXPECT_EQ(MessageOf([&] { Status().Executar(); }), texto);
  EXPECT_EQ(c_.log.back(), "ERRO: " + texto);
}

TEST_F(WebServiceTest, LogHandlerTakingFailuresOverMakesTheCallFalse) {
  // The log handler now answers that it has dealt with the line, which turns a failure from an
  // exception into a false result.
  c_.tratar = true;
  struct Caso {
    const char* nome;
    std::vector<Transmissor::Resposta> respostas;
    std::string erro;
  };
  // One failure of each kind: a transport error, a time-out, a reply without the result element
  // and an exception from the hook. For the reply without the element, the message carries the
  // text received.
  const Caso casos[] = {
      {"transport", {{"", 12029}}, "ERRO: Erro ao Transmitir"},
      {"time-out", {{"", kErroInternoTimeOut}}, "ERRO: Connection Time Out"},
      {"empty reply", {{"<a/>"}}, "ERRO: Erro ao obter resposta do webservice.\r\n<a/>"},
      {"unexpected", {{"", 0, true}}, "ERRO: WebService Consulta Status serviço:"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    c_.log.clear();
    transmissor_.respostas = caso.respostas;
    EXPECT_FALSE(Status().Executar());
    // Only the start of a line is compared, and other lines are allowed, because the log also
    // holds the normal lines of the call.
    EXPECT_THAT(c_.log, ::testing::Contains(::testing::StartsWith(caso.erro)));
    EXPECT_EQ(c_.nfe().Status(), TStatusOrvNFe::stIdle);
  }
}

TEST_F(WebServiceTest, StatusStaysWhenTheLookupFailsAndReturnsToIdleAfterAFailedReading) {
  // A status that the service does not set by itself, so that finding it again after the call
  // proves it was left alone.
  c_.nfe().SetStatus(TStatusOrvNFe::stNFeConsulta);
  c_.conf().WebServices().SetUF("AC");  // no section in the table
  EXPECT_EQ(MessageOf([&] { Status().Executar(); }),
            "Sessão \"NFe_AC_H\", não encontrada no arquivo \"OrvNFeServicos\"");
  // The lookup comes before the status change, the post and the files, so a failure there leaves
  // no trace of the call in any of them.
  EXPECT_EQ(c_.nfe().Status(), TStatusOrvNFe::stNFeConsulta);
  EXPECT_TRUE(transmissor_.posts.empty());
  EXPECT_TRUE(c_.Arquivos().empty());

  c_.conf().WebServices().SetUF("SP");
  // This post succeeds and only the reading fails, so the status does change and must come back to
  // idle.
  transmissor_.respostas = {{"<nada/>"}};
  // Drops the changes recorded so far, including the one made by SetStatus above, so that the list
  // holds only those of the next call.
  c_.status.clear();
  EXPECT_THAT(MessageOf([&] { Status().Executar(); }),
              ::testing::StartsWith("Erro ao obter resposta do webservice."));
  EXPECT_THAT(c_.status, ElementsAre(TStatusOrvNFe::stNFeStatusServico, TStatusOrvNFe::stIdle));
}

// The status a caller puts in words is its call's own: a call that posted nothing has none,
// whatever an earlier call got.
TEST_F(WebServiceTest, TheHTTPStatusIsThatOfTheCallsLastPost) {
  constexpr int kFalhaDoServidor = 12152;
  // The entry has both an internal code, which makes the post fail, and an HTTP status, which must
  // stay readable after the exception.
  transmissor_.respostas = {{"<soap:Fault/>", kFalhaDoServidor, false, 503}};
  EXPECT_EQ(MessageOf([&] { Status().Executar(); }), "Erro ao Transmitir");
  EXPECT_EQ(Status().CodigoHTTP(), 503);

  c_.conf().WebServices().SetUF("AC");  // no section in the table: nothing is posted
  EXPECT_THAT(MessageOf([&] { Status().Executar(); }), HasSubstr("NFe_AC_H"));
  // The same service object held 503 a moment ago; a call that stops at the lookup must not show
  // it.
  EXPECT_EQ(Status().CodigoHTTP(), 0);

  c_.conf().WebServices().SetUF("SP");
  // Restarts the choice of replies, so the next call gets the failing entry first and the good one
  // second.
  transmissor_.posts.clear();
  transmissor_.respostas = {{"", kFalhaDoServidor, false, 503}, {Resposta()}};
  c_.nfe().SetOnTransmitError([](int, int, const std::string&, const std::string&,
                                 const std::string&, bool& retentar, bool&) { retentar = true; });
  EXPECT_TRUE(Status().Executar());
  // The first post got 503 and the repeated one 200; the last one counts.
  EXPECT_EQ(Status().CodigoHTTP(), 200);
  Status().Clear();
  EXPECT_EQ(Status().CodigoHTTP(), 0);
}

TEST_F(WebServiceTest, CertificateExpiryIsCheckedOnlyWhenAsked) {
  // The certificate is expired in both rounds; only the setting changes, so any difference comes
  // from the check.
  test::UseTestPfx(c_.conf().Certificados(), test::TestCerts().ExpiradaPfx);
  // With the check on, the call must stop before posting; with it off, the same certificate goes
  // through and one post is made.
  for (const bool verificar : {true, false}) {
    SCOPED_TRACE(verificar);
    transmissor_.posts.clear();
    c_.conf().Certificados().SetVerificarValidade(verificar);
    if (verificar) {
      // Either date is accepted, since an expiry around midnight falls on one day or the next
      // depending on the time zone it is shown in.
      EXPECT_THAT(MessageOf([&] { Status().Executar(); }),
                  ::testing::MatchesRegex("Data de Validade do Certificado já expirou: "
                                          "(31/12/2020|01/01/2021)"));
    } else {
      EXPECT_TRUE(Status().Executar());
    }
    EXPECT_EQ(transmissor_.posts.size(), verificar ? 0u : 1u);
  }
}

TEST_F(WebServiceTest, LogLinesAreShownWhenAskedAndNotTakenOver) {
  struct Caso {
    bool visualizar, tratar;
    std::size_t mostradas;
  };
  // A line is shown only if showing is on and the log handler has not taken it over. The third
  // case has showing on, but the handler claims the line, so nothing appears.
  const Caso casos[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.visualizar) + std::to_string(caso.tratar));
    std::vector<std::string> mostradas;
    c_.nfe().SetExibirMensagem([&](const std::string& texto) { mostradas.push_back(texto); });
    c_.conf().WebServices().SetVisualizar(caso.visualizar);
    c_.tratar = caso.tratar;
    EXPECT_TRUE(Status().Executar());
    // Asserted, not just expected, because the first element is read below. Exactly one text is
    // shown for a call that logs more than one line.
    ASSERT_EQ(mostradas.size(), caso.mostradas);
    // The reply's summary, never the start line.
    if (!mostradas.empty()) {
      EXPECT_THAT(mostradas[0], ::testing::StartsWith("Versão Layout: 4.00"));
    }
  }
}

// A service of the base's own: a fixed message and the first result element.
class ServicoDeTeste : public TNFeWebService {
 public:
  // The base constructor cannot reach this class's Clear, as the derived part does not exist yet,
  // so the constructor calls it itself to set the file names. The qualified call makes plain which
  // version runs.
  ServicoDeTeste(TOrvNFe& nfe, std::string mensagem)
      : TNFeWebService(nfe), mensagem_(std::move(mensagem)) {
    ServicoDeTeste::Clear();
  }
  std::string ClassName() const override { return "ServicoDeTeste"; }
  using TNFeWebService::AplicarOpcoes;
  // The base's part comes first, so that the names set afterwards are not wiped by it.
  void Clear() override {
    TNFeWebService::Clear();
    FPArqEnv = "ped-teste";
    FPArqResp = "teste";
  }

 protected:
  // Leaves the names to the base's default rule, so this service differs from the status service
  // only in its message and in how it reads the reply.
  void DefinirServicoEAction() override {
    DefinirServicoEActionPadrao("NFeStatusServico4", "nfeStatusServicoNF");
  }
  void DefinirDadosMsg() override { FPDadosMsg = mensagem_; }
  // Succeeds for any reply the extraction accepts, whatever its cStat, as the tests using this
  // class look at the request and not at the answer.
  bool TratarResposta() override {
    ExtrairResposta({"nfeResultMsg"});
    return true;
  }

 private:
  std::string mensagem_;
};

TEST_F(WebServiceTest, OnlyEnvelopesWithoutSignatureGetTheDeclaration) {
  struct Caso {
    std::string mensagem;
    bool declaracao;
  };
  // The messages differ in whether they contain a Signature element, and that alone decides
  // whether the XML declaration is put before the envelope.
  const Caso casos[] = {
      {"<a>sem assinatura</a>", true},
      {"<a><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></a>", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.mensagem);
    transmissor_.posts.clear();
    // Built on the fixture's component, so it uses the same table and hook as the component's own
    // services.
    ServicoDeTeste servico(c_.nfe(), caso.mensagem);
    EXPECT_TRUE(servico.Executar());
    ASSERT_EQ(transmissor_.posts.size(), 1u);
    EXPECT_EQ(transmissor_.posts[0].dados.starts_with(kDeclaracao), caso.declaracao);
    EXPECT_THAT(transmissor_.posts[0].dados, HasSubstr(caso.mensagem));
    // The start line is built from ClassName and must come before anything else in the log.
    EXPECT_EQ(c_.log.front(), "Inicio ServicoDeTeste");
  }
}

TEST_F(WebServiceTest, WriterOptionsComeFromTheConfiguration) {
  TConfiguracoesNFe& conf = c_.conf();
  conf.Geral().SetFormatoAlerta("%TAG% %MSG%");
  conf.Geral().SetRetirarAcentos(false);
  conf.Geral().SetRetirarEspacos(false);
  conf.Geral().SetIdentarXML(true);
  conf.WebServices().SetQuebradeLinha("#");
  conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-04:00");
  ServicoDeTeste servico(c_.nfe(), "<a/>");
  // A generic lambda, because the two option types are separate but name these fields alike; one
  // check serves both.
  const auto confere = [](const auto& opcoes) {
    EXPECT_EQ(opcoes.FormatoAlerta, "%TAG% %MSG%");
    EXPECT_FALSE(opcoes.RetirarAcentos);
    EXPECT_FALSE(opcoes.RetirarEspacos);
    EXPECT_TRUE(opcoes.IdentarXML);
    EXPECT_EQ(opcoes.QuebraLinha, "#");
  };
  // The time zone belongs to the whole process, so it is saved here and put back at the end;
  // otherwise later tests would run at -04:00. The checks between only record failures and do not
  // leave the test, so the restoring line is reached even if one fails.
  const TTimeZoneConf antes = TimeZoneConfInstance().Get();
  TOrvXmlWriterOptions dom;
  servico.AplicarOpcoes(dom);
  confere(dom);
  // Filling the writer's options must leave the process-wide zone alone, although the
  // configuration already says -04:00.
  EXPECT_EQ(TimeZoneConfInstance().Get().TimeZoneStr(), antes.TimeZoneStr());
  // The generator's form also sets the process-wide time zone.
  TGeradorOpcoes gerador;
  servico.AplicarOpcoes(gerador);
  confere(gerador);
  EXPECT_EQ(TimeZoneConfInstance().Get().TimeZoneStr(), "-04:00");
  TimeZoneConfInstance().Assign(antes);
}

TEST_F(WebServiceTest, BaseStepsNotGivenByAServiceAreReported) {
  // The base is used directly, so none of the steps a service normally provides is there.
  TNFeWebService base(c_.nfe());
  // While nobody takes the failures over, the first missing step throws and ends the call.
  EXPECT_EQ(MessageOf([&] { base.Executar(); }),
            "DefinirServicoEAction não implementado para: TNFeWebService");
  c_.tratar = true;
  // With the log handler taking each failure over, the call goes on to the next step, so the
  // missing names, message and reply handling are all reported in one run. The result is still
  // false.
  EXPECT_FALSE(base.Executar());
  EXPECT_THAT(c_.log, ::testing::IsSupersetOf(
                          {"ERRO: Servico não definido para: TNFeWebService",
                           "ERRO: SoapAction não definido para: TNFeWebService",
                           "ERRO: DefinirDadosMsg não implementado para: TNFeWebService",
                           "ERRO: TratarResposta não implementado para: TNFeWebService"}));
}

TEST_F(WebServiceTest, ModelOfAnAccessKey) {
  struct Caso {
    std::string chave;
    TpcnModeloDF modelo;
  };
  // The model is in digits 21 and 22 of the key, after the state (2), year and month (4) and the
  // issuer's number (14): 65 gives NFCe and 55 gives NFe. The blanks around the second key must
  // not shift that position.
  const Caso casos[] = {
      {"35240511222333000181650010000000011000000010", TpcnModeloDF::moNFCe},
      {" 35240511222333000181550010000000011000000010 ", TpcnModeloDF::moNFe},
      {"", TpcnModeloDF::moNFCe},
      {"35240511222333000181990010000000011000000010", TpcnModeloDF::moNFCe},
  };
  // This is the fallback for a key that is empty or carries another model, such as 99. It is NFCe,
  // so the key with 55 is the one where the key must win over the configuration.
  c_.conf().Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.chave);
    EXPECT_EQ(Status().ModeloPelaChave(caso.chave), caso.modelo);
  }
}

// The authority's HTTP statuses said by what they mean, with the code; nothing for a success or
// for no status; an unlisted status by its class.
TEST(RespostaHTTPEmPalavrasTest, StatusesAreSaidInAPersonsWords) {
  // 507 and 418 have no wording of their own and take that of their class, 5xx for a server
  // failure and 4xx for a refused request; 302 fits neither and is called unexpected. Successes
  // and 0 give an empty text, so a caller can test for emptiness.
  const std::pair<int, const char*> casos[] = {
      {503, "SEFAZ indisponível (HTTP 503)"},
      {500, "Erro interno no servidor da SEFAZ (HTTP 500)"},
      {502, "SEFAZ indisponível: falha no servidor intermediário (HTTP 502)"},
      {504, "SEFAZ não respondeu a tempo (HTTP 504)"},
      {403, "SEFAZ recusou o acesso: confira o certificado digital e o ambiente (HTTP 403)"},
      {404, "Serviço da SEFAZ não encontrado no endereço configurado (HTTP 404)"},
      {429, "SEFAZ limitou as requisições deste computador; tente mais tarde (HTTP 429)"},
      {507, "Falha no servidor da SEFAZ (HTTP 507)"},
      {418, "SEFAZ recusou a requisição (HTTP 418)"},
      {302, "Resposta inesperada do servidor da SEFAZ (HTTP 302)"},
      {200, ""},
      {202, ""},
      {0, ""},
  };
  for (const auto& [status, palavras] : casos)
    EXPECT_EQ(RespostaHTTPEmPalavras(status), palavras) << status;
}

}  // namespace
}  // namespace orv
