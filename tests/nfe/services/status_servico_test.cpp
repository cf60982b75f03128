// The service-status call against the tax-authority simulator over mutual TLS: replies of every
// form, each failure of the network, certificates and reply with its files, whether the message
// may have reached the authority, the envelope byte for byte, the time correction of SVRS
// replies, and an independent TLS peer that shows the client certificate is presented.

#include "nfe/services/status_servico.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "nfe/services/web_services.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/test_server.h"

namespace orv {
namespace {

using test::ComponenteWeb;
using test::MessageOf;
using test::SefazSimulator;
using test::SimulatorRule;
using test::TestCerts;
using test::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kAcaoStatus =
    "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF";
const std::vector<std::string> kTodosOsArquivos = {"<hora>-ped-sta-soap.xml", "<hora>-ped-sta.xml",
                                                   "<hora>-sta-soap.xml", "<hora>-sta.xml"};
const std::vector<std::string> kArquivosDoPedido = {"<hora>-ped-sta-soap.xml",
                                                    "<hora>-ped-sta.xml"};

TNFeStatusServico& Status(ComponenteWeb& c) {
  return c.nfe().WebServices().StatusServico();
}

SimulatorRule Regra(const std::function<void(SimulatorRule&)>& preencher) {
  return test::RuleFor("status", preencher);
}

class StatusServicoTest : public ::testing::Test {
 protected:
  StatusServicoTest() { c_.Tabela(sefaz_.ServiceTable()); }

  SefazSimulator sefaz_;
  ComponenteWeb c_;
};

TEST_F(StatusServicoTest, WorkingServiceAnswersOverMutualTls) {
  sefaz_.SetClock("2024-05-02T10:00:00-03:00");
  TNFeStatusServico& status = Status(c_);
  ASSERT_TRUE(status.Executar());

  EXPECT_EQ(status.cStat(), 107);
  EXPECT_EQ(status.xMotivo(), "Serviço em Operação");
  EXPECT_EQ(status.versao(), "4.00");
  EXPECT_EQ(status.tpAmb(), TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(status.cUF(), 35);
  EXPECT_EQ(status.verAplic(), "SIMULADOR_4.00");
  EXPECT_EQ(status.TMed(), 1);
  EXPECT_DOUBLE_EQ(status.dhRecbto(), EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
  EXPECT_EQ(status.dhRetorno(), 0);
  // The simulator's reply has no xObs.
  EXPECT_EQ(status.xObs(), "");
  EXPECT_EQ(status.Msg(), "Serviço em Operação\r\n");
  EXPECT_EQ(status.URL(), sefaz_.Url("SP", "NFeStatusServico4"));
  EXPECT_EQ(status.SoapAction(), kAcaoStatus);

  // The simulator checked the request on its side.
  const auto pedidos = sefaz_.Requests("status");
  ASSERT_EQ(pedidos.size(), 1u);
  const test::SimulatorRequest& pedido = pedidos[0];
  EXPECT_EQ(pedido.authority, "SP");
  EXPECT_THAT(pedido.clientCert.value_or(""), HasSubstr("EMPRESA TESTE LTDA:11222333000181"));
  EXPECT_EQ(pedido.soapAction, kAcaoStatus);
  EXPECT_EQ(pedido.contentType, "application/soap+xml; charset=utf-8");
  EXPECT_EQ(pedido.envelopeOk, true);
  EXPECT_EQ(pedido.headerPresent, false);
  EXPECT_EQ(pedido.schemaOk, true);
  EXPECT_EQ(pedido.cStat, 107);
  EXPECT_EQ(pedido.body, status.EnvelopeSoap());
  EXPECT_EQ(pedido.reply, status.RetornoWS());

  // Request and reply saved with and without the envelope; the reply's raw text as received.
  EXPECT_EQ(c_.Arquivos(), kTodosOsArquivos);
  EXPECT_EQ(c_.Arquivo("-ped-sta.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + status.DadosMsg());
  EXPECT_EQ(c_.Arquivo("-ped-sta-soap.xml"), status.EnvelopeSoap());
  EXPECT_EQ(c_.Arquivo("-sta-soap.xml"), pedido.reply);
  EXPECT_THAT(c_.Arquivo("-sta.xml"), HasSubstr("<cStat>107</cStat>"));
  EXPECT_THAT(status.RetWS(), StartsWith("<retConsStatServ "));

  EXPECT_EQ(c_.log.front(), "Inicio TNFeStatusServico");
  EXPECT_EQ(c_.log.back(),
            "Versão Layout: 4.00 \r\nAmbiente: 2\r\nVersão Aplicativo: SIMULADOR_4.00 \r\n"
            "Status Código: 107\r\nStatus Descrição: Serviço em Operação\r\nUF: SP\r\n"
            "Recebimento: 02/05/2024 10:00:00\r\nTempo Médio: 1\r\nRetorno: \r\n"
            "Observação: \r\n");
  EXPECT_THAT(c_.status, ElementsAre(TStatusOrvNFe::stNFeStatusServico, TStatusOrvNFe::stIdle));
  EXPECT_EQ(status.Status(), TStatusOrvNFe::stNFeStatusServico);
}

// The request and reply copies are filed by the month of the call, so the folder of the copies
// holds one folder per month and no loose files; a call after midnight of the month's last day
// goes to the next month's folder.
TEST(StatusServicoArquivosTest, CopiesAreFiledByMonth) {
  SefazSimulator sefaz;
  FixedClock relogio(EncodeDateTime(2024, 5, 31, 23, 59, 0, 0));
  ComponenteWeb c(relogio);
  c.Tabela(sefaz.ServiceTable());
  ASSERT_TRUE(Status(c).Executar());
  relogio.Set(EncodeDateTime(2024, 6, 1, 0, 1, 0, 0));
  ASSERT_TRUE(Status(c).Executar());

  std::vector<std::string> topo;
  for (const auto& item : std::filesystem::directory_iterator(c.PastaSalvar())) {
    EXPECT_TRUE(item.is_directory()) << item.path();
    topo.push_back(item.path().filename().string());
  }
  std::sort(topo.begin(), topo.end());
  EXPECT_EQ(topo, (std::vector<std::string>{"202405", "202406"}));
  EXPECT_THAT(test::ReadFile(c.PastaSalvar() + "/202405/20240531235900-sta.xml"),
              HasSubstr("<cStat>107</cStat>"));
  EXPECT_THAT(test::ReadFile(c.PastaSalvar() + "/202406/20240601000100-ped-sta.xml"),
              HasSubstr("<consStatServ"));
}

TEST_F(StatusServicoTest, RepliesOfEveryFormAreRead) {
  struct Caso {
    const char* nome;
    SimulatorRule regra;
    bool resultado;
    int cStat;
    std::string msg;
    TDateTime dhRetorno;
    std::string linhaRetorno;
  };
  const std::string parado = "Servico Paralisado Momentaneamente (curto prazo)";
  const Caso casos[] = {
      {"stopped for a short time", Regra([&](SimulatorRule& r) {
         r.cStat = 108;
         r.xMotivo = parado;
         r.fields = {{"xObs", "Manutencao ate as 12h"}, {"dhRetorno", "2024-05-02T12:00:00-03:00"}};
       }),
       false, 108, parado + "\r\nManutencao ate as 12h", EncodeDateTime(2024, 5, 2, 12, 0, 0, 0),
       "\r\nRetorno: 02/05/2024 12:00:00\r\n"},
      {"stopped without forecast", Regra([](SimulatorRule& r) {
         r.cStat = 109;
         r.xMotivo = "Servico Paralisado sem Previsao";
       }),
       false, 109, "Servico Paralisado sem Previsao\r\n", 0, "\r\nRetorno: \r\n"},
      {"empty return time", Regra([](SimulatorRule& r) {
         r.fields = {{"dhRetorno", ""}};
       }),
       true, 107, "Serviço em Operação\r\n", 0, "\r\nRetorno: \r\n"},
      {"namespace prefixes", Regra([](SimulatorRule& r) {
         r.prefixed = true;
         r.fields = {{"xObs", "Prefixos"}};
       }),
       true, 107, "Serviço em Operação\r\nPrefixos", 0, "\r\nRetorno: \r\n"},
      {"indented", Regra([](SimulatorRule& r) {
         r.pretty = true;
         r.prefixed = true;
       }),
       true, 107, "Serviço em Operação\r\n", 0, "\r\nRetorno: \r\n"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    sefaz_.Script(caso.regra);
    c_.log.clear();
    TNFeStatusServico& status = Status(c_);
    EXPECT_EQ(status.Executar(), caso.resultado);
    EXPECT_EQ(status.cStat(), caso.cStat);
    EXPECT_EQ(status.Msg(), caso.msg);
    EXPECT_DOUBLE_EQ(status.dhRetorno(), caso.dhRetorno);
    EXPECT_EQ(status.cUF(), 35);
    EXPECT_EQ(status.versao(), "4.00");
    EXPECT_EQ(status.TMed(), 1);
    ASSERT_FALSE(c_.log.empty());
    EXPECT_THAT(c_.log.back(), HasSubstr(caso.linhaRetorno));
  }
  EXPECT_EQ(sefaz_.Requests("status").size(), std::size(casos));
}

TEST_F(StatusServicoTest, AverageTimeBecomesTheWaitBeforeTheFirstReceiptQueryWhenAsked) {
  for (const bool ajustar : {true, false}) {
    SCOPED_TRACE(ajustar);
    c_.conf().WebServices().SetAguardarConsultaRet(777);
    c_.conf().WebServices().SetAjustaAguardaConsultaRet(ajustar);
    sefaz_.Script(Regra([](SimulatorRule& r) { r.fields = {{"tMed", "3"}}; }));
    EXPECT_TRUE(Status(c_).Executar());
    EXPECT_EQ(Status(c_).TMed(), 3);
    EXPECT_EQ(c_.conf().WebServices().AguardarConsultaRet(), ajustar ? 3000u : 777u);
  }
}

TEST_F(StatusServicoTest, FilesFollowTheTwoSaveSwitches) {
  struct Caso {
    bool geral, webServices;
    std::vector<std::string> arquivos;
  };
  const Caso casos[] = {
      {true, false, {"<hora>-ped-sta.xml", "<hora>-sta.xml"}},
      {false, true, {"<hora>-ped-sta-soap.xml", "<hora>-sta-soap.xml"}},
      {false, false, {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.geral) + std::to_string(caso.webServices));
    std::filesystem::remove_all(c_.Pasta());
    c_.conf().Geral().SetSalvar(caso.geral);
    c_.conf().WebServices().SetSalvar(caso.webServices);
    EXPECT_TRUE(Status(c_).Executar());
    EXPECT_EQ(c_.Arquivos(), caso.arquivos);
  }
}

// Each failure: the exception and its text, the files written, what reached the simulator.
TEST(StatusServicoFalhasTest, FailuresGiveTheirOutcomeAndFiles) {
  struct Caso {
    const char* nome;
    std::function<void(ComponenteWeb&, SefazSimulator&)> preparar;
    std::string mensagem;  // a regular expression for the whole text
    bool tempoEsgotado;
    std::vector<std::string> arquivos;
    std::size_t pedidos;
    bool handshakeRecusado;
  };
  // Every case has a simulator of its own; the address differs only by the port.
  const std::string urlRegex = R"(https://127\.0\.0\.1:[0-9]+/SP/NFeStatusServico4)";
  const Caso casos[] = {
      {"no client certificate",
       [](ComponenteWeb& c, SefazSimulator&) { c.conf().Certificados().SetArquivoPFX(""); },
       "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !", false, kArquivosDoPedido,
       0, false},
      {"client certificate of another CA",
       [](ComponenteWeb& c, SefazSimulator&) {
         test::UseTestPfx(c.conf().Certificados(), TestCerts().OutraAcPfx);
       },
       "Erro Interno: 12157\r\nErro HTTP: 0\r\nURL: " + urlRegex + "\r\n(.|\r|\n)*", false,
       kArquivosDoPedido, 0, true},
      {"expired client certificate",
       [](ComponenteWeb& c, SefazSimulator&) {
         test::UseTestPfx(c.conf().Certificados(), TestCerts().ExpiradaPfx);
       },
       "Data de Validade do Certificado já expirou: (31/12/2020|01/01/2021)", false,
       kArquivosDoPedido, 0, false},
      {"nothing listens", [](ComponenteWeb&, SefazSimulator& s) { s.Stop(); },
       "Erro Interno: 10061\r\nErro HTTP: 0\r\nURL: " + urlRegex + "\r\n(.|\r|\n)*", false,
       kArquivosDoPedido, 0, false},
      {"HTTP 500 with a SOAP fault",
       [](ComponenteWeb&, SefazSimulator& s) {
         s.Script(Regra([](SimulatorRule& r) { r.httpStatus = 500; }));
       },
       "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + urlRegex +
           "\r\n(.|\r|\n)*<soap:Fault>(.|\r|\n)*",
       false, kArquivosDoPedido, 1, false},
      {"reply past the time-out",
       [](ComponenteWeb& c, SefazSimulator& s) {
         // Wide: a loaded machine may take seconds to connect. The reply is held until the
         // client gives up.
         c.conf().WebServices().SetTimeOut(10000);
         s.Script(Regra([](SimulatorRule& r) { r.delayMs = 600000; }));
       },
       "Connection Time Out", true, kArquivosDoPedido, 1, false},
      {"empty result element",
       [](ComponenteWeb&, SefazSimulator& s) {
         s.Script(Regra([](SimulatorRule& r) { r.body = "empty_result"; }));
       },
       "Erro ao obter resposta do webservice\\.\r\n<\\?xml(.|\r|\n)*<nfeResultMsg "
       "[^>]*/>(.|\r|\n)*",
       false, kTodosOsArquivos, 1, false},
      {"reply that is not XML",
       [](ComponenteWeb&, SefazSimulator& s) {
         s.Script(Regra([](SimulatorRule& r) { r.body = "not_xml"; }));
       },
       "Erro ao obter resposta do webservice\\.\r\n(.|\r|\n)+", false, kTodosOsArquivos, 1, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    SefazSimulator sefaz;
    ComponenteWeb c;
    c.Tabela(test::SimulatorServiceTable(sefaz.BaseUrl()));
    caso.preparar(c, sefaz);
    std::string mensagem;
    bool tempoEsgotado = false;
    try {
      Status(c).Executar();
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeExceptionTimeOut& e) {
      tempoEsgotado = true;
      mensagem = e.what();
    } catch (const EOrvDFeException& e) {
      mensagem = e.what();
    }
    EXPECT_TRUE(std::regex_match(mensagem, std::regex(caso.mensagem))) << mensagem;
    EXPECT_EQ(tempoEsgotado, caso.tempoEsgotado);
    EXPECT_EQ(c.log.back(), "ERRO: " + mensagem);
    EXPECT_EQ(c.Arquivos(), caso.arquivos);
    EXPECT_EQ(c.nfe().Status(), TStatusOrvNFe::stIdle);
    // Only a reply that was read logs its summary.
    EXPECT_EQ(c.log.size(), caso.arquivos.size() == 4 ? 3u : 2u);
    if (caso.nome != std::string("nothing listens")) {
      // The simulator may still be writing its log when the client has given up.
      EXPECT_TRUE(sefaz.WaitForRequests(caso.pedidos));
      EXPECT_EQ(sefaz.Requests().size(), caso.pedidos);
      if (caso.handshakeRecusado) {
        EXPECT_TRUE(test::WaitUntil([&] { return !sefaz.RefusedHandshakes().empty(); }));
      } else {
        EXPECT_TRUE(sefaz.RefusedHandshakes().empty());
      }
    }
  }
}

TEST_F(StatusServicoTest, EnvelopeIsTheGoldenTextByteForByte) {
  const std::string golden =
      test::ReadFile(std::string(ORV_TEST_DATA_DIR) + "/status-SP-homologacao-envelope.xml");
  ASSERT_FALSE(golden.empty());
  TNFeStatusServico& status = Status(c_);
  ASSERT_TRUE(status.Executar());
  EXPECT_EQ(status.EnvelopeSoap(), golden);
  ASSERT_EQ(sefaz_.Requests().size(), 1u);
  EXPECT_EQ(sefaz_.Requests()[0].body, golden);
  EXPECT_EQ(status.DadosMsg(),
            "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
            "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
}

// The SVRS reply time runs an hour ahead where the state dropped daylight saving: corrected only
// when it is ahead of the local clock by more than 50 minutes, outside daylight saving, and only
// for SVRS addresses.
TEST(StatusServicoSVRSTest, ReplyTimeAheadOfTheClockIsCorrected) {
  struct Caso {
    const char* nome;
    const char* uf;
    const char* horaDaResposta;
    TDateTime relogio;
    TDateTime esperada;
  };
  const TDateTime maio13h = EncodeDateTime(2024, 5, 2, 13, 0, 0, 0);
  const TDateTime dezembro13h = EncodeDateTime(2018, 12, 1, 13, 0, 0, 0);
  const TDateTime minuto = 1.0 / 1440;
  const Caso casos[] = {
      {"SVRS 70 minutes ahead", "PB", "2024-05-02T13:00:00-03:00", maio13h - 70 * minuto,
       maio13h - 60 * minuto},
      {"SVRS 51 minutes ahead", "PB", "2024-05-02T13:00:00-03:00", maio13h - 51 * minuto,
       maio13h - 60 * minuto},
      {"SVRS 50 minutes ahead", "PB", "2024-05-02T13:00:00-03:00", maio13h - 50 * minuto, maio13h},
      {"SVRS 40 minutes ahead", "PB", "2024-05-02T13:00:00-03:00", maio13h - 40 * minuto, maio13h},
      {"SVRS 70 minutes behind", "PB", "2024-05-02T13:00:00-03:00", maio13h + 70 * minuto, maio13h},
      {"own authority 70 minutes ahead", "SP", "2024-05-02T13:00:00-03:00", maio13h - 70 * minuto,
       maio13h},
      {"SVRS in daylight saving", "RJ", "2018-12-01T13:00:00-02:00", dezembro13h - 70 * minuto,
       dezembro13h},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    SefazSimulator sefaz;
    sefaz.SetClock(caso.horaDaResposta);
    FixedClock relogio(caso.relogio);
    ComponenteWeb c(relogio);
    c.Tabela(sefaz.ServiceTable());
    c.conf().WebServices().SetUF(caso.uf);
    EXPECT_TRUE(Status(c).Executar());
    EXPECT_DOUBLE_EQ(Status(c).dhRecbto(), caso.esperada)
        << FormatDateTime("yyyy-mm-dd hh:nn:ss", Status(c).dhRecbto());
    // The file names carry the local time of the call.
    EXPECT_TRUE(std::filesystem::exists(c.Pasta() + "/" + FormatCompactDateTime(caso.relogio) +
                                        "-sta.xml"));
  }
}

// Whether the call's message may have reached the authority comes from this call's own posts:
// once any of them may have, the call may have; a refused connection, an answer 503 and a stop
// before the transfer say it did not, whatever the call before said. A post dropped on the kept
// connection once went again on a new one, and a retry refused after a post that had arrived
// once made the call look never sent.
TEST(StatusServicoChegadaTest, WhetherTheMessageMayHaveArrivedComesFromThisCallsPosts) {
  TestServer servidor(test::HttpsServerOptions(test::ClientAuth::Required));
  // The transmit-error handler asks for one more post, with nothing listening any more.
  const auto retentarSemServidor = [](ComponenteWeb& c, SefazSimulator& s) {
    c.nfe().SetOnTransmitError([&s, vez = 0](int, int, const std::string&, const std::string&,
                                             const std::string&, bool& retentar, bool&) mutable {
      retentar = vez++ == 0;
      s.Stop();
    });
  };
  const auto status = [](int codigo) {
    return [codigo](ComponenteWeb&, SefazSimulator& s) {
      s.Script(Regra([codigo](SimulatorRule& r) { r.httpStatus = codigo; }));
    };
  };
  struct Caso {
    const char* nome;
    std::function<void(ComponenteWeb&, SefazSimulator&)> preparar;
    bool podeTerChegado;
    std::size_t pedidos;  // the simulator's, the preparation's included
  };
  const Caso casos[] = {
      {"nothing listens", [](ComponenteWeb&, SefazSimulator& s) { s.Stop(); }, false, 0},
      {"HTTP 503", status(503), false, 1},
      {"HTTP 500", status(500), true, 1},
      {"HTTP 502", status(502), true, 1},
      {"HTTP 504", status(504), true, 1},
      {"redirection to http",
       [&servidor](ComponenteWeb& c, SefazSimulator&) {
         c.Tabela("[NFe_SP_H]\r\nNfeStatusServico_4.00=" +
                  servidor.Url("/redirect-to?url=http%3A%2F%2F127.0.0.1%3A1%2Fws") + "\r\n");
       },
       true, 0},
      {"post dropped on the kept connection once read",
       [](ComponenteWeb& c, SefazSimulator& s) {
         ASSERT_TRUE(Status(c).Executar());
         s.Script(Regra([](SimulatorRule& r) { r.drop = true; }));
       },
       true, 2},
      {"retry refused after a post dropped once read",
       [&](ComponenteWeb& c, SefazSimulator& s) {
         s.Script(Regra([](SimulatorRule& r) { r.drop = true; }));
         retentarSemServidor(c, s);
       },
       true, 1},
      {"retry refused after an answer 503",
       [&](ComponenteWeb& c, SefazSimulator& s) {
         status(503)(c, s);
         retentarSemServidor(c, s);
       },
       false, 1},
      {"stop before the transfer after a call answered 500",
       [](ComponenteWeb& c, SefazSimulator& s) {
         s.Script(Regra([](SimulatorRule& r) { r.httpStatus = 500; }));
         EXPECT_THROW(Status(c).Executar(), EOrvDFeException);
         ASSERT_TRUE(Status(c).PodeTerChegado());
         c.nfe().SSL().Interromper();
       },
       false, 1},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    SefazSimulator sefaz;
    ComponenteWeb c;
    c.Tabela(test::SimulatorServiceTable(sefaz.BaseUrl()));
    caso.preparar(c, sefaz);
    EXPECT_THROW(Status(c).Executar(), EOrvDFeException);
    EXPECT_EQ(Status(c).PodeTerChegado(), caso.podeTerChegado);
    EXPECT_EQ(sefaz.Requests().size(), caso.pedidos);
  }
}

// An independent TLS peer: openssl s_server demanding a client certificate shows the one the
// transport presented. It answers no HTTP, so the call ends at the time-out.
TEST(StatusServicoTlsTest, ClientCertificateIsPresentedToAnIndependentPeer) {
  const test::TestCertificates& certs = TestCerts();
  test::ChildProcess servidor(
      {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert", certs.ServerCert,
       "-key", certs.ServerKey, "-CAfile", certs.CaCert, "-Verify", "1", "-www"},
      test::ChildProcess::Output::kCaptureErrors);
  std::string porta;
  for (int linhas = 0; linhas < 10 && porta.empty(); ++linhas) {
    const std::string linha = servidor.ReadLine(test::kCeiling);
    if (linha.starts_with("ACCEPT 127.0.0.1:")) porta = linha.substr(17);
  }
  ASSERT_FALSE(porta.empty());

  ComponenteWeb c;
  c.Tabela(test::SimulatorServiceTable("https://127.0.0.1:" + porta));
  c.conf().WebServices().SetTimeOut(10000);  // wide: the handshake must end before it
  EXPECT_THROW(Status(c).Executar(), EOrvDFeExceptionTimeOut);

  const std::string saida = servidor.ReadAll(test::kCeiling);
  EXPECT_THAT(saida, HasSubstr("depth=0 C = BR, ST = SP, L = SAO PAULO, O = ICP-Brasil, "
                               "OU = Certificado PJ A1, CN = EMPRESA TESTE LTDA:11222333000181"));
  EXPECT_THAT(saida, HasSubstr("verify return:1"));
  EXPECT_THAT(saida, Not(HasSubstr("verify error")));
}

}  // namespace
}  // namespace orv
