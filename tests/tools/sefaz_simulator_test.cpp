// The tax-authority simulator as the product's tests use it: through the C++ fixture, over
// mutual TLS with the platform's HTTPS client, and through the service table the fixture writes.

#include "tests/support/sefaz_simulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "tests/support/test_certs.h"

namespace orv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Service names are appended directly, so the trailing slash must stay: with "NFeStatusServico4"
// it gives the namespace of nfeDadosMsg, and a further "/nfeStatusServicoNF" gives the SOAPAction.
constexpr const char* kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// Both arguments go into the text unescaped, so the message must already be well-formed XML. The
// service name only completes the namespace; the caller picks the address separately, through
// simulator.Url.
std::string Envelope(const std::string& service, const std::string& message) {
  return "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
         "<nfeDadosMsg xmlns=\"" +
         std::string(kWsdl) + service + "\">" + message +
         "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

// The state is the numeric code for cUF, not the abbreviation used in the URLs: the tests send
// "35" with SP, and "25" for PB, which SVRS serves.
std::string StatusEnvelope(const std::string& state) {
  return Envelope("NFeStatusServico4",
                  "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                  "<tpAmb>2</tpAmb><cUF>" +
                      state + "</cUF><xServ>STATUS</xServ></consStatServ>");
}

// Built apart from Envelope because here the namespace sits on an extra nfeDistDFeInteresse
// element around nfeDadosMsg. ultNSU is fixed at zero, so each call asks from the start again; the
// restart test depends on this to see the same document twice.
std::string DistributionEnvelope(const std::string& party) {
  return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
         "<soap12:Body><nfeDistDFeInteresse xmlns=\"" +
         std::string(kWsdl) +
         "NFeDistribuicaoDFe\"><nfeDadosMsg><distDFeInt "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb>"
         "<cUFAutor>35</cUFAutor><CNPJ>" +
         party +
         "</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU></distDFeInt>"
         "</nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>";
}

// Posted with the test client's certificate (withCertificate), or with the test company's
// (asCompany), which names its CNPJ as the distribution service requires.
HttpResponse Post(const std::string& url, const std::string& envelope, bool withCertificate,
                  const std::string& action = {}, bool asCompany = false) {
  const TestCertificates& certs = TestCerts();
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/soap+xml; charset=utf-8"}};
  // The action is sent in double quotes, and an empty one leaves the header out altogether instead
  // of sending an empty value.
  if (!action.empty()) request.headers.emplace_back("SOAPAction", "\"" + action + "\"");
  request.body = envelope;
  // A ceiling for a simulator that stalls: a restarted one on a loaded machine is only slow.
  request.timeoutMs = kCeilingMs;
  request.caFile = certs.CaCert;
  // asCompany is tested first and so overrides withCertificate; callers that pass both get the
  // company's identity. With both false no identity is set, which is how the refused-handshake
  // test connects.
  if (asCompany) {
    request.clientIdentity =
        TlsClientIdentity::FromPem(ReadFile(certs.EmpresaCert), ReadFile(certs.EmpresaKey));
  } else if (withCertificate) {
    request.clientIdentity =
        TlsClientIdentity::FromPem(ReadFile(certs.ClientCert), ReadFile(certs.ClientKey));
  }
  // An HTTP error status such as 500 comes back as an ordinary response, while a refused handshake
  // or a failed connection is thrown as HttpError; the tests rely on both.
  return CurlHttpClient().Send(request);
}

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". The patterns used here cannot overlap themselves, so their counts are plain
// occurrences.
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(SefazSimulatorTest, StatusOverMutualTlsIsCheckedAndLogged) {
  SefazSimulator simulator;
  const std::string envelope = StatusEnvelope("35");
  HttpResponse response = Post(simulator.Url("SP", "NFeStatusServico4"), envelope, true,
                               std::string(kWsdl) + "NFeStatusServico4/nfeStatusServicoNF");
  EXPECT_EQ(response.status, 200);
  EXPECT_THAT(response.body, HasSubstr("<cStat>107</cStat>"));
  EXPECT_THAT(response.body, HasSubstr("<xMotivo>Serviço em Operação</xMotivo>"));

  auto requests = simulator.Requests();
  // Fatal, unlike the checks around it, because requests[0] below would be out of range on an
  // empty log.
  ASSERT_EQ(requests.size(), 1u);
  const SimulatorRequest& request = requests[0];
  EXPECT_EQ(request.authority, "SP");
  EXPECT_EQ(request.service, "status");
  EXPECT_EQ(request.message, "consStatServ");
  EXPECT_EQ(request.clientCert, kClientSubject);
  EXPECT_EQ(request.soapAction, std::string(kWsdl) + "NFeStatusServico4/nfeStatusServicoNF");
  EXPECT_EQ(request.envelopeOk, true);
  EXPECT_EQ(request.headerPresent, false);
  EXPECT_EQ(request.schemaOk, true);
  EXPECT_EQ(request.signaturesOk, true);
  EXPECT_EQ(request.cStat, 107);
  EXPECT_EQ(request.httpStatus, 200);
  EXPECT_EQ(request.body, envelope);
  EXPECT_EQ(request.reply, response.body);
  EXPECT_EQ(request.rule, std::nullopt);
}

TEST(SefazSimulatorTest, ScriptedRepliesReachTheClientInOrder) {
  SefazSimulator simulator;
  // With the clock set, the reply's dhRecbto is a fixed text that the first case can compare in
  // full.
  simulator.SetClock("2024-05-02T10:00:00-03:00");
  SimulatorRule stopped;
  stopped.service = "status";
  stopped.cStat = 108;
  // A field without a value takes the element out of the reply, and one with a value puts it in:
  // the first case expects no tMed and the given xObs.
  stopped.fields = {{"tMed", std::nullopt}, {"xObs", "Manutencao programada"}};
  SimulatorRule failure;
  failure.httpStatus = 500;
  SimulatorRule empty;
  empty.service = "status";
  empty.body = "empty_result";
  SimulatorRule prefixed;
  prefixed.service = "status";
  prefixed.authority = "SP";
  prefixed.prefixed = true;
  // Two uses make this rule answer the fourth and fifth requests, so the four rules cover five
  // replies and the sixth case sees the normal one.
  prefixed.times = 2;
  // The order of these calls fixes both the order of the replies and the names the log gives the
  // rules, from fixture-1 for the stopped service to fixture-4 for the prefixed reply.
  for (const auto* rule : {&stopped, &failure, &empty, &prefixed}) simulator.Script(*rule);

  struct Case {
    int status;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {200,
       {"<cStat>108</cStat>", "<xObs>Manutencao programada</xObs>",
        "<dhRecbto>2024-05-02T10:00:00-03:00</dhRecbto>"},
       {"<tMed>"}},
      {500, {"<soap:Fault>", "soap:Receiver"}, {"cStat"}},
      {200,
       {"<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\"/>"},
       {"cStat"}},
      {200, {"<nfe:cStat>107</nfe:cStat>", "<soap:Body>"}, {"<cStat>"}},
      {200, {"<nfe:cStat>107</nfe:cStat>"}, {}},
      {200, {"<cStat>107</cStat>"}, {"nfe:"}},  // the rules are used up
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(&expected - cases);
    HttpResponse response =
        Post(simulator.Url("SP", "NFeStatusServico4"), StatusEnvelope("35"), true);
    EXPECT_EQ(response.status, expected.status);
    for (const auto& text : expected.present) EXPECT_THAT(response.body, HasSubstr(text));
    for (const auto& text : expected.absent) EXPECT_THAT(response.body, Not(HasSubstr(text)));
  }
  std::vector<std::optional<std::string>> rules;
  for (const auto& request : simulator.Requests("status")) rules.push_back(request.rule);
  EXPECT_EQ(rules,
            (std::vector<std::optional<std::string>>{"fixture-1", "fixture-2", "fixture-3",
                                                     "fixture-4", "fixture-4", std::nullopt}));
}

TEST(SefazSimulatorTest, HandshakeWithoutClientCertificateIsRefused) {
  SefazSimulator simulator;
  EXPECT_THROW(Post(simulator.Url("SP", "NFeStatusServico4"), StatusEnvelope("35"), false),
               HttpError);
  // The simulator may record the refusal after the client has already seen its connection fail, so
  // the test waits for the entry instead of reading it at once.
  EXPECT_TRUE(
      WaitUntil([&] { return !simulator.RefusedHandshakes().empty(); }));
  EXPECT_THAT(simulator.RefusedHandshakes().front(), HasSubstr("certificate"));
  EXPECT_TRUE(simulator.Requests().empty());
}

TEST(SefazSimulatorTest, ServiceTableSendsEveryServiceToTheSimulator) {
  SefazSimulator simulator;
  IniFile table;
  table.LoadFromText(simulator.ServiceTable());
  struct Entry {
    const char* section;
    const char* key;
    std::string value;
  };
  // Sections either hold addresses themselves or name, under Usar, the section that does: NFe_PB_H
  // points to NFe_SVRS_H. NFCe_BA_H shows that a redirected section can still carry a key of its
  // own, the QR code address.
  const Entry entries[] = {
      {"NFe_SP_H", "NfeStatusServico_4.00", simulator.Url("SP", "NFeStatusServico4")},
      {"NFe_SP_P", "NfeAutorizacao_4.00", simulator.Url("SP", "NFeAutorizacao4")},
      {"NFe_PB_H", "Usar", "NFe_SVRS_H"},
      {"NFe_MA_P", "Usar", "NFe_SVAN_P"},
      {"NFe_SVRS_H", "NfeConsultaProtocolo_4.00", simulator.Url("SVRS", "NFeConsultaProtocolo4")},
      {"NFe_SVC-AN_H", "RecepcaoEvento_4.00", simulator.Url("SVC-AN", "NFeRecepcaoEvento4")},
      {"NFe_AN_H", "RecepcaoEvento_4.00", simulator.Url("AN", "NFeRecepcaoEvento4")},
      {"NFe_AN_P", "NFeDistribuicaoDFe_1.01", simulator.Url("AN", "NFeDistribuicaoDFe")},
      // The national environment's events under their published operation.
      {"NFe_AN_P", "SoapAction", "SOAP_V4_AN"},
      {"SOAP_V4_AN", "RecepcaoEvento_4.00",
       std::string(kWsdl) + "NFeRecepcaoEvento4/nfeRecepcaoEventoNF"},
      {"NFCe_SP_H", "NfeRetAutorizacao_4.00", simulator.Url("SP", "NFeRetAutorizacao4")},
      {"NFCe_BA_H", "Usar", "NFCe_SVRS_H"},
      {"NFCe_BA_H", "URL-QRCode", simulator.BaseUrl() + "/BA/nfce/qrcode"},
      {"NFCe_SVRS_P", "NfeAutorizacao_4.00", simulator.Url("SVRS", "NFeAutorizacao4")},
  };
  for (const Entry& entry : entries) {
    // The default "(none)" differs from all the expected values, so a missing key fails visibly
    // and is not mistaken for an empty one.
    EXPECT_EQ(table.ReadString(entry.section, entry.key, "(none)"), entry.value)
        << entry.section << " " << entry.key;
  }
  EXPECT_FALSE(table.SectionExists("NFCe_AN_H"));
  // Every "\r\n" contains one "\n", so equal counts mean that no line ends in a bare "\n".
  EXPECT_EQ(Count(simulator.ServiceTable(), "\r\n"), Count(simulator.ServiceTable(), "\n"));
  for (const std::string& section : table.ReadSections()) {
    const std::string target = table.ReadString(section, "Usar", "");
    if (!target.empty()) {
      EXPECT_TRUE(table.SectionExists(target)) << section;
    }
  }

  // A state served by another authoriser reaches the simulator at that authoriser.
  const std::string url =
      table.ReadString(table.ReadString("NFe_PB_H", "Usar", ""), "NfeStatusServico_4.00", "");
  HttpResponse response = Post(url, StatusEnvelope("25"), true);
  EXPECT_THAT(response.body, HasSubstr("<cStat>107</cStat>"));
  ASSERT_EQ(simulator.Requests().size(), 1u);
  // The log shows the authoriser of the redirected address, although the message itself carries
  // the state code 25.
  EXPECT_EQ(simulator.Requests()[0].authority, "SVRS");
}

TEST(SefazSimulatorTest, RestartKeepsPortAndStore) {
  SefazSimulator simulator;
  const std::string party = "11222333000181";
  SimulatorOffer offer;
  offer.party = party;
  offer.xml =
      "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
      "<chNFe>35240511222333000181550010000000011000000010</chNFe><CNPJ>11222333000181</CNPJ>"
      "<xNome>EMPRESA TESTE LTDA</xNome><IE>111111111111</IE>"
      "<dhEmi>2024-05-02T10:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>10.00</vNF>"
      "<dhRecbto>2024-05-02T10:00:01-03:00</dhRecbto><nProt>135240000000009</nProt>"
      "<cSitNFe>1</cSitNFe></resNFe>";
  offer.compression = "zlib";
  simulator.Offer(offer);
  // Taken before the restart and used again after it, so the second post only gets through if the
  // port stays the same.
  const std::string url = simulator.Url("AN", "NFeDistribuicaoDFe");
  const std::string before = Post(url, DistributionEnvelope(party), true, {}, true).body;
  EXPECT_THAT(before, HasSubstr("<cStat>138</cStat>"));
  EXPECT_EQ(Count(before, "<docZip NSU=\"000000000000001\" schema=\"resNFe_v1.01.xsd\">"), 1);

  const int port = simulator.Port();
  simulator.Restart();
  EXPECT_EQ(simulator.Port(), port);
  const std::string after = Post(url, DistributionEnvelope(party), true, {}, true).body;
  // The offer was taken in once and kept: the same single document, not a second copy.
  EXPECT_THAT(after, HasSubstr("<maxNSU>000000000000001</maxNSU>"));
  EXPECT_EQ(Count(after, "<docZip "), 1);
  // The request log outlives the restart too: one request before it and one after.
  EXPECT_EQ(simulator.Requests("distribuicao").size(), 2u);

  simulator.Stop();
  EXPECT_THROW(Post(url, DistributionEnvelope(party), true, {}, true), HttpError);
}

}  // namespace
}  // namespace orv::test
