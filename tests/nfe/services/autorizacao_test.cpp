// The component's send against the tax-authority simulator over mutual TLS: synchronous lots that
// become processed documents (checked by xmllint and xmlsec1) or raise the protocol's reason,
// asynchronous lots polled with injected waits, a synchronous lot answered with a receipt, a partly
// denied lot, digest checks, the lot's size limit at its edge and a compressed lot. After every
// test the simulator's log shows each request valid against its schema with every document
// signature verified.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dfe/system/compression.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/web_services.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/nfe/services/componentes_falsos.h"
#include "tests/nfe/services/documento_processado.h"
#include "tests/support/exception_message.h"
#include "tests/support/sefaz_simulator.h"

namespace orv {
namespace {

using test::ComponenteWeb;
using test::MessageOf;
using test::SefazSimulator;
using test::SimulatorRequest;
using test::SimulatorRule;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using test::Elemento;
const std::string kDeclaracao = test::kDeclaracaoUTF8;
const std::string kMotivo100 = "Autorizado o uso da NF-e";
const std::string kMotivo302 = "Uso Denegado: Irregularidade fiscal do destinatário";
// The time expected in the simulator's acknowledgements and protocols. The tests compare dhRecbto
// with it exactly.
const TDateTime kRelogio = EncodeDateTime(2024, 5, 10, 15, 0, 0, 0);

TNFe Documento(int nNF, int itens = 1) {
  return test::DocumentoHomologacao(nNF, itens);
}

// The NFe element of the key in a lot.
std::string ElementoNFe(const std::string& lote, const std::string& chave) {
  // The search goes from the Id back to the nearest "<NFe " before it, which picks the right
  // document out of a lot with several. A key that is not found passes npos through and yields an
  // empty string, so callers must rule out that two empty texts compare as equal.
  const std::size_t id = lote.find("Id=\"NFe" + chave + "\"");
  const std::size_t inicio = id == std::string::npos ? id : lote.rfind("<NFe ", id);
  return inicio == std::string::npos ? std::string() : Elemento(lote, "NFe", inicio);
}

// A rule with neither times nor always serves one request. The table tests rely on this: after a
// case scripted with 150, the next one gets the simulator's own 100 again without clearing the
// script.
SimulatorRule Regra(const std::string& servico, std::function<void(SimulatorRule&)> preencher) {
  SimulatorRule regra;
  regra.service = servico;
  preencher(regra);
  return regra;
}

// Drives the real component against the simulator. A test sets the configuration, scripts the
// replies that should differ from the simulator's own, adds documents with Nota and sends; the
// Conferir helpers then compare the document, the request body and the saved files.
class AutorizacaoTest : public ::testing::Test {
 protected:
  AutorizacaoTest() {
    test::LigarAoSimulador(c_, sefaz_, notas_);
    c_.nfe().WebServices().Retorno().SetAguardar(
        [this](std::chrono::milliseconds tempo) { esperas_.push_back(tempo.count()); });
  }

  // Every request the simulator received was a valid message with verified signatures.
  void TearDown() override {
    // Runs after failed sends too, so a lot that the test expects to be refused must still have
    // been valid and correctly signed. A request to another service than autorizacao has to be a
    // receipt query.
    test::ConferirPedidos(sefaz_, [](const SimulatorRequest& pedido) {
      if (pedido.service == "autorizacao") {
        EXPECT_EQ(pedido.message, "enviNFe");
        EXPECT_FALSE(pedido.signatures.empty());
        EXPECT_EQ(pedido.signaturesOk, true);
      } else {
        EXPECT_EQ(pedido.message, "consReciNFe");
      }
    });
  }

  TOrvNFe& NFe() { return c_.nfe(); }
  TNFeRecepcao& Envio() { return NFe().WebServices().Enviar(); }
  TNFeRetRecepcao& Retorno() { return NFe().WebServices().Retorno(); }

  NotaFiscal& Nota(const TNFe& documento) {
    NotaFiscal& nota = NFe().NotasFiscais().Add();
    // The document is copied in unsigned; the send signs it. Changes to the caller's object after
    // this have no effect on the lot.
    nota.NFe() = documento;
    return nota;
  }

  // The processed document is valid against its schema and its signature still verifies.
  void ConferirNFeProc(const std::string& xml) {
    test::ConferirNFeProc(notas_.Write("proc.xml", xml), xml);
  }

  // The document became nfeProc with the protocol the simulator sent (an authorisation or a
  // denial), its NFe element exactly as it went in the lot, and was saved under its standard name.
  void ConferirComProtocolo(NotaFiscal& nota, int cStat, const std::string& lote) {
    SCOPED_TRACE(nota.NumID());
    // A reference into the document, so the checks below see what the send attached and not a copy
    // taken earlier.
    const TProcNFe& protocolo = nota.NFe().procNFe;
    EXPECT_EQ(protocolo.cStat, cStat);
    EXPECT_EQ(protocolo.chNFe, nota.NumID());
    EXPECT_EQ(protocolo.nProt.size(), 15u);
    EXPECT_EQ(protocolo.digVal, nota.NFe().signature.DigestValue);
    EXPECT_DOUBLE_EQ(protocolo.dhRecbto, kRelogio);
    EXPECT_EQ(protocolo.tpAmb, TpcnTipoAmbiente::taHomologacao);
    // Holding a protocol is not the same as being authorised: 100 and 150 confirm the document,
    // while a denial such as 302 has a protocol number and stays unconfirmed.
    EXPECT_EQ(nota.Confirmada(), cStat == 100 || cStat == 150);
    EXPECT_THAT(protocolo.XML_prot, StartsWith("<protNFe"));
    EXPECT_THAT(protocolo.XML_prot, HasSubstr("<nProt>" + protocolo.nProt + "</nProt>"));

    const std::string& xml = nota.XMLOriginal();
    ConferirNFeProc(xml);
    // The signature covers the bytes as they were sent, so the NFe element in the processed
    // document must equal the one in the lot character by character. The next check excludes two
    // empty strings, which is what both sides give when the element is not found.
    EXPECT_EQ(Elemento(xml, "NFe"), ElementoNFe(lote, nota.NumID()));
    EXPECT_NE(Elemento(xml, "NFe"), "");
    EXPECT_EQ(Elemento(xml, "protNFe"), protocolo.XML_prot);
    // After processing, the signed text is replaced by the nfeProc too, and the saved file holds
    // the same bytes.
    EXPECT_EQ(nota.XMLAssinado(), xml);
    EXPECT_EQ(test::ReadFile(nota.CalcularNomeArquivoCompleto()), xml);
  }

  // The document kept its signed text and got no processed document.
  static void ConferirNaoProcessada(NotaFiscal& nota) {
    // The space after "<NFe" and the declaration right before it rule out a text whose root became
    // nfeProc.
    EXPECT_THAT(nota.XMLOriginal(), StartsWith(kDeclaracao + "<NFe "));
    EXPECT_FALSE(nota.Confirmada());
  }

  // Members are destroyed in reverse order: the component, declared last, goes first, while the
  // simulator and the folder it was attached to still exist.
  std::vector<std::int64_t> esperas_;
  SefazSimulator sefaz_;
  TempDir notas_;
  ComponenteWeb c_;
};

TEST_F(AutorizacaoTest, SynchronousLotBecomesTheProcessedDocument) {
  struct Caso {
    const char* nome;
    int nNF;
    std::optional<int> cStat;  // of the document, scripted; none: the simulator's own
    bool nfce;
    bool sincrono;  // as asked
    bool doArquivo;
    bool prefixada = false;  // the reply's NF-e elements carry a namespace prefix
  };
  // The consumer invoice is asked for asynchronously yet must go out as synchronous, with indSinc
  // 1 and no receipt query; the checks after the send are therefore the same for all the cases.
  const Caso casos[] = {
      {"authorised", 11, std::nullopt, false, true, false},
      {"authorised late", 12, 150, false, true, false},
      {"loaded from a file", 13, std::nullopt, false, true, true},
      {"consumer invoice asked asynchronously", 14, std::nullopt, true, false, false},
      {"reply with namespace prefixes", 15, std::nullopt, false, true, true, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NFe().NotasFiscais().Clear();
    c_.status.clear();
    // The simulator keeps its requests across the cases, so the count is taken before the send and
    // compared as a difference.
    const std::size_t pedidosAntes = sefaz_.Requests().size();
    TConfiguracoesNFe& conf = c_.conf();
    conf.Geral().SetModeloDF(caso.nfce ? TpcnModeloDF::moNFCe : TpcnModeloDF::moNFe);
    conf.Geral().SetIdCSC("000001");
    conf.Geral().SetCSC("0123456789ABCDEF0123456789ABCDEF");
    if (caso.cStat || caso.prefixada) {
      sefaz_.Script(Regra("autorizacao", [&](SimulatorRule& r) {
        if (caso.cStat) r.itemCStat = {*caso.cStat};
        r.prefixed = caso.prefixada;
      }));
    }
    TNFe documento = caso.nfce ? test::NFCeCartaoEDinheiro() : Documento(caso.nNF);
    // An NFC-e of normal emission reaches the authority within minutes of its emission.
    if (caso.nfce) documento.Ide.dEmi = EncodeDateTime(2024, 5, 10, 14, 58, 0);
    // Set after the document is built because the consumer invoice sample does not take the number
    // as an argument, and the lot number below is derived from it.
    documento.Ide.nNF = caso.nNF;
    documento.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
    std::string entrada;
    if (caso.doArquivo) {
      // The draft exists to produce an XML file. The list is then emptied so that the document
      // sent is the one loaded back, with its file known to the component.
      NotaFiscal& rascunho = Nota(documento);
      entrada = notas_.Write("entrada-" + std::to_string(caso.nNF) + ".xml", rascunho.GerarXML());
      NFe().NotasFiscais().Clear();
      ASSERT_TRUE(NFe().NotasFiscais().LoadFromFile(entrada));
    } else {
      Nota(documento);
    }
    NotaFiscal& nota = NFe().NotasFiscais().Items(0);
    // The lot number differs from the document number, 111 for document 11, so a mix-up of the two
    // shows in idLote and in the file names.
    const std::string lote = std::to_string(100 + caso.nNF);

    // The arguments are the lot number, whether to print, whether to send synchronously and
    // whether to compress.
    ASSERT_TRUE(NFe().Enviar(lote, false, caso.sincrono, false));

    const int esperado = caso.cStat.value_or(100);
    EXPECT_TRUE(Envio().Sincrono());
    EXPECT_EQ(Envio().cStat(), esperado);
    EXPECT_EQ(Envio().Protocolo(), nota.NFe().procNFe.nProt);
    EXPECT_EQ(Envio().xMotivo(), nota.Msg());
    EXPECT_EQ(Envio().Msg(), nota.Msg());
    // A prefix match, because the late authorisation (150) has a reason of its own that must begin
    // with the same words.
    EXPECT_THAT(nota.Msg(), StartsWith(kMotivo100));
    EXPECT_EQ(Envio().Recibo(), "");
    EXPECT_DOUBLE_EQ(Envio().dhRecbto(), kRelogio);

    const std::vector<SimulatorRequest> pedidos = sefaz_.Requests();
    ASSERT_EQ(pedidos.size(), pedidosAntes + 1) << "no receipt query follows";
    const SimulatorRequest& pedido = pedidos.back();
    EXPECT_EQ(pedido.service, "autorizacao");
    EXPECT_THAT(pedido.items, ElementsAre(std::to_string(esperado)));
    EXPECT_THAT(pedido.body, HasSubstr("<idLote>" + lote + "</idLote><indSinc>1</indSinc><NFe "));
    ConferirComProtocolo(nota, esperado, pedido.body);
    if (caso.doArquivo) {
      // For a document loaded from a file, the processed text is written back over that same file.
      EXPECT_EQ(test::ReadFile(entrada), nota.XMLOriginal());
    }

    // The lot's files are named by the lot number: what was sent and what came back, each with and
    // without its SOAP envelope.
    for (const char* sufixo :
         {"-env-lot.xml", "-env-lot-soap.xml", "-pro-lot.xml", "-pro-lot-soap.xml"}) {
      EXPECT_TRUE(std::filesystem::exists(c_.Pasta() + "/" + lote + sufixo)) << sufixo;
    }
    // Exactly one busy state and one return to idle; a hidden receipt query would add a second
    // pair.
    EXPECT_THAT(c_.status, ElementsAre(TStatusOrvNFe::stNFeRecepcao, TStatusOrvNFe::stIdle));
    EXPECT_THAT(c_.log, testing::Contains(HasSubstr("Status Código: " + std::to_string(esperado) +
                                                    " \r\nStatus Descrição: " + nota.Msg())));
  }
}

TEST_F(AutorizacaoTest, SynchronousRejectionRaisesTheProtocolsReason) {
  // Authorised first, under number 21.
  Nota(Documento(21));
  ASSERT_TRUE(NFe().Enviar("1", false, true, false));
  // The key and the protocol number are copied out now, because the loop clears the list and later
  // sends overwrite what Envio holds.
  const std::string chave = NFe().NotasFiscais().Items(0).NumID();
  const std::string protocolo = Envio().Protocolo();
  const std::string autorizacao = "[nProt:" + protocolo + "][dhAut:2024-05-10T15:00:00-03:00]";

  struct Caso {
    const char* nome;
    std::function<TNFe()> documento;
    std::optional<int> cStat;  // scripted
    int esperado;
    std::string motivo;
  };
  // The first case repeats number 21 with the same key. The second changes cNF, which is part of
  // the key, so the number clashes under a new key and the reason has to cite the key authorised
  // first.
  const Caso casos[] = {
      {"the same document again", [] { return Documento(21); }, std::nullopt, 204,
       "Rejeição: Duplicidade de NF-e " + autorizacao},
      {"the same number under another key",
       [] {
         TNFe outro = Documento(21);
         outro.Ide.cNF = 11223344;
         return outro;
       },
       std::nullopt, 539,
       "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso [chNFe:" + chave + "]" +
           autorizacao},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NFe().NotasFiscais().Clear();
    NotaFiscal& nota = Nota(caso.documento());
    if (caso.cStat) {
      sefaz_.Script(Regra("autorizacao", [&](SimulatorRule& r) { r.itemCStat = {*caso.cStat}; }));
    }
    // The exception text is the protocol's reason alone, without a prefix; just the log entry adds
    // "ERRO: " before it.
    EXPECT_EQ(MessageOf([&] { NFe().Enviar("2", false, true, false); }), caso.motivo);
    EXPECT_EQ(Envio().cStat(), caso.esperado);
    EXPECT_EQ(Envio().Msg(), caso.motivo);
    EXPECT_EQ(Envio().Protocolo(), "");
    EXPECT_EQ(nota.NFe().procNFe.cStat, 0) << "a rejected protocol attaches nothing";
    EXPECT_EQ(nota.NFe().procNFe.nProt, "");
    ConferirNaoProcessada(nota);
    EXPECT_EQ(sefaz_.Requests().back().items,
              std::vector<std::string>{std::to_string(caso.esperado)});
    EXPECT_EQ(c_.log.back(), "ERRO: " + caso.motivo);
  }
  // A synchronous rejection is final, so neither the authorised send nor the rejected ones may
  // have asked for a receipt.
  EXPECT_EQ(sefaz_.Requests("retAutorizacao").size(), 0u);
}

// A synchronous denial fails the send with its reason; the document is kept with its protocol.
TEST_F(AutorizacaoTest, SynchronousDenialKeepsTheDocumentWithItsProtocol) {
  sefaz_.Script(Regra("autorizacao", [](SimulatorRule& r) { r.itemCStat = {302}; }));
  NotaFiscal& nota = Nota(Documento(22));

  EXPECT_EQ(MessageOf([&] { NFe().Enviar("2", false, true, false); }), kMotivo302);

  EXPECT_EQ(Envio().cStat(), 302);
  // The send object reports no protocol number because the document was not authorised, while the
  // document itself keeps the 15-digit number of the denial, as ConferirComProtocolo checks.
  EXPECT_EQ(Envio().Protocolo(), "");
  EXPECT_EQ(nota.NFe().procNFe.xMotivo, kMotivo302);
  ConferirComProtocolo(nota, 302, sefaz_.Requests("autorizacao")[0].body);
}

TEST_F(AutorizacaoTest, SynchronousLotAnsweredWithAReceiptIsPolledToTheEnd) {
  c_.conf().WebServices().SetAguardarConsultaRet(700);
  // The lot is sent with synchronous processing requested, but the simulator answers with a
  // receipt. The component must follow the reply, not the request, and go on to poll.
  sefaz_.Script(Regra("autorizacao", [](SimulatorRule& r) { r.cStat = 103; }));
  NotaFiscal& nota = Nota(Documento(31));

  ASSERT_TRUE(NFe().Enviar("31", false, true, false));

  EXPECT_TRUE(Envio().RespostaAssincrona());
  EXPECT_EQ(Envio().cStat(), 103);
  EXPECT_EQ(Envio().Recibo().size(), 15u);
  EXPECT_DOUBLE_EQ(Envio().dhRecbto(), kRelogio);
  const std::vector<SimulatorRequest> consultas = sefaz_.Requests("retAutorizacao");
  ASSERT_EQ(consultas.size(), 1u);
  EXPECT_THAT(consultas[0].body, HasSubstr("<nRec>" + Envio().Recibo() + "</nRec>"));
  // The first query already brings the result, so the configured 700 ms is waited once and no
  // retry interval follows.
  EXPECT_THAT(esperas_, ElementsAre(700));
  EXPECT_EQ(Retorno().cStat(), 100);
  EXPECT_EQ(Retorno().Protocolo(), nota.NFe().procNFe.nProt);
  ConferirComProtocolo(nota, 100, sefaz_.Requests("autorizacao")[0].body);
  // The acknowledgement is kept under the lot, the receipt's result under the receipt.
  EXPECT_THAT(c_.Arquivo("-rec.xml"), HasSubstr("<nRec>" + Envio().Recibo() + "</nRec>"));
  EXPECT_THAT(test::ReadFile(c_.Pasta() + "/" + Envio().Recibo() + "-pro-rec.xml"),
              HasSubstr("<protNFe"));
}

TEST_F(AutorizacaoTest, AsynchronousLotIsPolledWithTheInjectedWaits) {
  TWebServicesConf& webServices = c_.conf().WebServices();
  webServices.SetTentativas(5);
  webServices.SetAguardarConsultaRet(2500);
  webServices.SetIntervaloTentativas(300);
  // Two replies of 105, still in processing, and then the simulator's own result: three queries in
  // all, within the five tries allowed.
  sefaz_.Script(Regra("retAutorizacao", [](SimulatorRule& r) {
    r.cStat = 105;
    r.times = 2;
  }));
  NotaFiscal& primeira = Nota(Documento(41));
  NotaFiscal& segunda = Nota(Documento(42));

  // Uses the overload that takes the lot number as an integer; it must come out as plain digits,
  // 4100, in idLote and in the file names.
  ASSERT_TRUE(NFe().Enviar(std::int64_t{4100}, false, false, false));

  EXPECT_EQ(Envio().cStat(), 103);
  EXPECT_EQ(Envio().xMotivo(), "Lote recebido com sucesso");
  EXPECT_EQ(Envio().TMed(), 1);
  // Layout 4.00 gives the time in the root.
  EXPECT_DOUBLE_EQ(Envio().dhRecbto(), kRelogio);
  const std::vector<SimulatorRequest> consultas = sefaz_.Requests("retAutorizacao");
  ASSERT_EQ(consultas.size(), 3u);
  for (const SimulatorRequest& consulta : consultas) {
    EXPECT_THAT(consulta.body, HasSubstr("<tpAmb>2</tpAmb><nRec>" + Envio().Recibo() + "</nRec>"));
  }
  // The first wait is the configured 2500 ms. The two that follow the 105 replies are 1000 ms
  // each, although the interval was set to 300.
  EXPECT_THAT(esperas_, ElementsAre(2500, 1000, 1000));

  const std::string lote = sefaz_.Requests("autorizacao")[0].body;
  EXPECT_THAT(lote, HasSubstr("<idLote>4100</idLote><indSinc>0</indSinc><NFe "));
  ConferirComProtocolo(primeira, 100, lote);
  ConferirComProtocolo(segunda, 100, lote);
  // For a lot of two, Retorno reports the first document's status, key and protocol number; the
  // second document's are found in its own procNFe.
  EXPECT_EQ(Retorno().cStat(), 100);
  EXPECT_EQ(Retorno().Msg(), kMotivo100);
  EXPECT_EQ(Retorno().ChaveNFe(), primeira.NumID());
  EXPECT_EQ(Retorno().Protocolo(), primeira.NFe().procNFe.nProt);
  EXPECT_NE(primeira.NFe().procNFe.nProt, segunda.NFe().procNFe.nProt);

  const std::string recibo = Envio().Recibo();
  // An asynchronous lot leaves eight files: request and acknowledgement under the lot number,
  // query and result under the receipt number. The acknowledgement ends in -rec, not in the
  // -pro-lot of a synchronous reply.
  EXPECT_EQ(c_.Arquivos(),
            (std::vector<std::string>{recibo + "-ped-rec-soap.xml", recibo + "-ped-rec.xml",
                                      recibo + "-pro-rec-soap.xml", recibo + "-pro-rec.xml",
                                      "4100-env-lot-soap.xml", "4100-env-lot.xml",
                                      "4100-rec-soap.xml", "4100-rec.xml"}));
  EXPECT_THAT(c_.status, ElementsAre(TStatusOrvNFe::stNFeRecepcao, TStatusOrvNFe::stIdle,
                                     TStatusOrvNFe::stNFeRetRecepcao, TStatusOrvNFe::stIdle));
}

TEST_F(AutorizacaoTest, LotStillInProcessingStopsAfterTheLastTry) {
  // A setting of n gives n + 1 queries, the first one and n repeats: 2 gives 3, and 0, taken as 5,
  // gives 6. A wait goes before each of them, so there are as many waits as queries.
  struct Caso {
    int tentativas;
    std::size_t consultas;
  };
  // Tentativas 0 counts as 5.
  for (const Caso& caso : {Caso{2, 3}, Caso{0, 6}}) {
    SCOPED_TRACE(caso.tentativas);
    // The rule scripted below is marked always and does not run out, so the one from the previous
    // round is removed first.
    sefaz_.ClearScript();
    sefaz_.Script(Regra("retAutorizacao", [](SimulatorRule& r) {
      r.cStat = 105;
      r.always = true;
    }));
    esperas_.clear();
    c_.status.clear();
    NFe().NotasFiscais().Clear();
    NotaFiscal& nota = Nota(Documento(50 + caso.tentativas));
    c_.conf().WebServices().SetTentativas(caso.tentativas);
    const std::size_t antes = sefaz_.Requests("retAutorizacao").size();

    EXPECT_EQ(MessageOf([&] { NFe().Enviar("5", false, false, false); }), "Lote em processamento");

    EXPECT_EQ(sefaz_.Requests("retAutorizacao").size() - antes, caso.consultas);
    EXPECT_EQ(esperas_.size(), caso.consultas);
    EXPECT_EQ(Retorno().cStat(), 105);
    EXPECT_EQ(Retorno().Recibo(), Envio().Recibo()) << "kept for a later attempt";
    EXPECT_EQ(Retorno().Recibo().size(), 15u);
    // Giving up leaves the document signed but unprocessed. Together with the receipt kept above,
    // that is what a later query needs.
    ConferirNaoProcessada(nota);
    EXPECT_EQ(NFe().Status(), TStatusOrvNFe::stIdle);
    EXPECT_EQ(c_.status.back(), TStatusOrvNFe::stIdle);
  }
}

TEST_F(AutorizacaoTest, PartlyDeniedLotListsTheDocumentsNotAuthorised) {
  test::DANFEGravador danfe;
  NFe().SetDANFE(&danfe);
  // The codes are handed out in the order of the documents in the lot: 100 to number 61 and 302 to
  // number 62.
  sefaz_.Script(Regra("autorizacao", [](SimulatorRule& r) { r.itemCStat = {100, 302}; }));
  NotaFiscal& autorizada = Nota(Documento(61));
  NotaFiscal& denegada = Nota(Documento(62));

  // One authorised document is enough for the send to succeed. The denied one is reported through
  // Msg instead of an exception.
  EXPECT_TRUE(NFe().Enviar("6", true, false, false));

  EXPECT_EQ(Retorno().Msg(), "Nota(s) não confirmadas:\r\n62->302-" + kMotivo302 + "\r\n");
  EXPECT_EQ(Retorno().cStat(), 100);
  ConferirComProtocolo(autorizada, 100, sefaz_.Requests("autorizacao")[0].body);
  // The denied document is kept with its protocol too, and not printed.
  EXPECT_EQ(denegada.NFe().procNFe.xMotivo, kMotivo302);
  ConferirComProtocolo(denegada, 302, sefaz_.Requests("autorizacao")[0].body);
  // Printing was asked for by the second argument, and it must skip the denied document even
  // though that one has a protocol as well.
  EXPECT_THAT(danfe.Chamadas, ElementsAre("ImprimirDANFE 61"));
  // The recorder is local to this test while the component lives on in the fixture, so it is
  // detached before it goes out of scope.
  NFe().SetDANFE(nullptr);
}

TEST_F(AutorizacaoTest, DigestOfAnotherDocumentRaisesAfterTheReplyFilesAreWritten) {
  struct Caso {
    const char* nome;
    bool sincrono;
    bool validar;
    bool outraCaixa;  // the right digest in other letter case, else another digest
    bool vazio = false;  // no digest at all: the protocol names no document
  };
  // The letter-case entry guards against comparing digests without regard to case: in Base64 "a"
  // and "A" stand for different bits. The entries without a digest must fail just as a wrong one
  // does, since such a protocol proves nothing about the document.
  const Caso casos[] = {
      {"synchronous, letter case", true, true, true},
      {"asynchronous, another digest", false, true, false},
      {"asynchronous, not checked", false, false, false},
      {"synchronous, no digest", true, true, false, true},
      {"asynchronous, no digest", false, true, false, true},
  };
  int numero = 70;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NFe().NotasFiscais().Clear();
    NotaFiscal& nota = Nota(Documento(++numero));
    // Signed the same way by the send.
    nota.Assinar();
    const std::string digest = nota.NFe().signature.DigestValue;
    std::string errado = caso.vazio        ? std::string()
                         : caso.outraCaixa ? digest
                                           : "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    if (caso.outraCaixa) {
      for (char& c : errado) {
        // The cast is needed because islower and toupper are undefined for negative char values.
        // Digits and signs of the digest stay as they are.
        const unsigned char u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
      }
    }
    ASSERT_NE(errado, digest);
    c_.conf().Geral().SetValidarDigest(caso.validar);
    // The digest travels with the protocol, so the rule goes to the service whose reply holds it:
    // the lot's own reply when synchronous, the receipt reply otherwise.
    sefaz_.Script(Regra(caso.sincrono ? "autorizacao" : "retAutorizacao",
                        [&](SimulatorRule& r) { r.digVal = errado; }));
    const std::string lote = std::to_string(numero);

    // With the check off, the mismatched digest is stored as received and the document still
    // counts as authorised.
    if (!caso.validar) {
      EXPECT_TRUE(NFe().Enviar(lote, false, caso.sincrono, false));
      EXPECT_EQ(nota.NFe().procNFe.digVal, errado);
      EXPECT_TRUE(nota.Confirmada());
      continue;
    }
    EXPECT_EQ(MessageOf([&] { NFe().Enviar(lote, false, caso.sincrono, false); }),
              "DigestValue do documento " + nota.NumID() + " não confere: autorizado " +
                  (caso.vazio ? std::string("sem digVal") : errado) + ", documento " + digest +
                  ".");
    // The reply must be on disk although the send failed, so the files have to be written before
    // the digest is compared. The synchronous reply is named by the lot, the other by the receipt.
    const std::string resposta =
        caso.sincrono ? lote + "-pro-lot.xml" : Envio().Recibo() + "-pro-rec.xml";
    EXPECT_THAT(test::ReadFile(c_.Pasta() + "/" + resposta),
                HasSubstr("<digVal>" + errado + "</digVal>"));
    EXPECT_EQ(nota.NFe().procNFe.cStat, 0);
    EXPECT_EQ(nota.NFe().procNFe.nProt, "");
    ConferirNaoProcessada(nota);
    EXPECT_EQ(NFe().Status(), TStatusOrvNFe::stIdle);
  }
}

// A reply's receipt number once named the reply files: "../" or an absolute folder wrote them
// anywhere, and 400 digits made an authorised send fail on the name's length.
TEST_F(AutorizacaoTest, ReceiptNumberOtherThanFifteenDigitsNamesNoFile) {
  const std::string fora = notas_.File("fora");
  // A path relative to the component's folder that climbs out of it; the assertion below makes
  // sure that it does begin with "../", without which the case would test nothing.
  const std::string acima = std::filesystem::relative(notas_.File("acima"), c_.Pasta()).string();
  ASSERT_TRUE(acima.starts_with("../")) << acima;
  // An absolute path, a climbing path, a subfolder, 400 digits and 14 digits. The last is made of
  // digits alone and one short of fifteen, so the length has to be checked as well as the
  // characters.
  const std::string casos[] = {fora + "/x", acima + "/x", "sub/x", std::string(400, '7'),
                               "12345678901234"};
  int numero = 80;
  for (const std::string& recibo : casos) {
    SCOPED_TRACE(recibo.substr(0, 40));
    NFe().NotasFiscais().Clear();
    NotaFiscal& nota = Nota(Documento(++numero));
    sefaz_.Script(Regra("autorizacao", [&](SimulatorRule& r) { r.fields = {{"nRec", recibo}}; }));
    const std::string lote = std::to_string(numero);

    // The reply already carries the authorising protocol, so an unusable receipt must not spoil
    // the send: the receipt is dropped and the lot's own number names the files.
    ASSERT_TRUE(NFe().Enviar(lote, false, true, false));

    EXPECT_EQ(Envio().Recibo(), "");
    EXPECT_TRUE(nota.Confirmada());
    EXPECT_THAT(test::ReadFile(c_.Pasta() + "/" + lote + "-pro-lot.xml"),
                HasSubstr("<nRec>" + recibo + "</nRec>"));
  }
  EXPECT_FALSE(std::filesystem::exists(fora));
  EXPECT_FALSE(std::filesystem::exists(notas_.File("acima")));
  EXPECT_FALSE(std::filesystem::exists(c_.Pasta() + "/sub"));

  // A lot taken for later processing under such a receipt cannot be asked for: an error, and no
  // query goes out.
  NFe().NotasFiscais().Clear();
  Nota(Documento(++numero));
  // The reply is given raw because this case needs an acknowledgement with 103 and no protocol,
  // where the receipt is the sole way to the result.
  sefaz_.Script(Regra("autorizacao", [&](SimulatorRule& r) {
    r.raw =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
        "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">"
        "<retEnviNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
        "<verAplic>SP</verAplic><cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo>"
        "<cUF>35</cUF><dhRecbto>2024-05-10T15:00:00-03:00</dhRecbto><infRec><nRec>" +
        acima + "/x</nRec><tMed>1</tMed></infRec></retEnviNFe></nfeResultMsg></soap:Body>"
                "</soap:Envelope>";
    r.contentType = "application/soap+xml; charset=utf-8";
    r.process = true;
  }));
  EXPECT_EQ(MessageOf([&] { NFe().Enviar(std::to_string(numero), false, false, false); }),
            "Resposta sem número de recibo válido (nRec)");
  // This also covers the loop above, as the service must not have been called once in the whole
  // test.
  EXPECT_EQ(sefaz_.Requests("retAutorizacao").size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(notas_.File("acima")));
}

TEST_F(AutorizacaoTest, LotOfExactlyTheLimitIsSentAndOneCharacterMoreIsNot) {
  // The lot's text around its one document: the lot number's digits and the padding of the
  // additional information tune its length to the character.
  const std::string envolta =
      "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote></idLote>"
      "<indSinc>1</indSinc></enviNFe>";
  const std::size_t limite = 512000;
  // Each call replaces the list with one freshly signed document and returns the length of its NFe
  // element. The document of the last call therefore stays in the list, and it is the one sent
  // below.
  const auto tamanhoDoElemento = [&](int itens, std::size_t enchimento) {
    NFe().NotasFiscais().Clear();
    TNFe documento = Documento(81, itens);
    documento.InfAdic.infCpl += std::string(enchimento, 'X');
    NotaFiscal& nota = Nota(documento);
    nota.Assinar();
    return Elemento(nota.XMLAssinado(), "NFe").size();
  };
  const std::size_t com300 = tamanhoDoElemento(300, 0);
  const std::size_t porItem = tamanhoDoElemento(301, 0) - com300;
  // The wrapper takes 113 characters and the one-digit lot number 1, so the signed element must
  // fill 512000 - 114 = 511886. The count of items is rounded down with 2500 characters held back,
  // because items with longer numbers can take more room than the 301st measured here. The padding
  // then closes the gap.
  const int itens = 300 + static_cast<int>((limite - envolta.size() - 1 - com300 - 2500) / porItem);
  const std::size_t base = tamanhoDoElemento(itens, 0);
  // The sizes are unsigned, so a base above the limit would wrap the subtraction below into a huge
  // padding; this check stops the test first.
  ASSERT_LT(base + envolta.size() + 1, limite);
  const std::size_t enchimento = limite - envolta.size() - 1 - base;
  ASSERT_LE(enchimento, 4000u);
  ASSERT_EQ(tamanhoDoElemento(itens, enchimento) + envolta.size() + 1, limite);

  ASSERT_TRUE(NFe().Enviar("8", false, true, false));
  const SimulatorRequest pedido = sefaz_.Requests("autorizacao").back();
  EXPECT_EQ(Elemento(pedido.body, "enviNFe").size(), limite);
  EXPECT_EQ(Envio().DadosMsg().size(), limite);

  const std::size_t pedidos = sefaz_.Requests().size();
  // The lot number "89" has one digit more than "8", which makes the same document's lot 512001
  // characters. The message still says 500 because the size is given in whole Kbytes: 512001 /
  // 1024 is 500 and a fraction.
  EXPECT_EQ(MessageOf([&] { NFe().Enviar("89", false, true, false); }),
            "Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: 500 Kbytes");
  // The document has become nfeProc since the first send, yet the lot grew by one character, so
  // just its NFe element is put in the lot and not the protocol.
  EXPECT_EQ(Envio().DadosMsg().size(), limite + 1);
  EXPECT_EQ(sefaz_.Requests().size(), pedidos);
  EXPECT_EQ(NFe().Status(), TStatusOrvNFe::stIdle);
}

TEST_F(AutorizacaoTest, CompressedLotCarriesTheSignedBytesUnchanged) {
  // Keeps the accents in the text, so that multi-byte UTF-8 characters go through signing,
  // compression and Base64.
  c_.conf().Geral().SetRetirarAcentos(false);
  TNFe documento = Documento(91);
  documento.InfAdic.infCpl = "Entrega após às 14h, Padaria São João";
  NotaFiscal& nota = Nota(documento);

  ASSERT_TRUE(NFe().Enviar("9", false, true, true));

  const SimulatorRequest pedido = sefaz_.Requests("autorizacao").back();
  EXPECT_EQ(pedido.soapAction,
            "http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4/nfeAutorizacaoLoteZIP");
  EXPECT_THAT(pedido.body, HasSubstr("<nfeDadosMsgZip xmlns="));
  EXPECT_EQ(Envio().BodyElement(), "nfeDadosMsgZip");
  // Undoes the transport form, Base64 over compressed text, to get back the lot. The comparison
  // with the processed document below then works on the very bytes that were signed.
  const std::string lote = DecompressText(DecodeBase64(Envio().DadosMsg()));
  EXPECT_THAT(lote, StartsWith(kDeclaracao + "<enviNFe "));
  EXPECT_THAT(lote, HasSubstr("Padaria São João"));
  ConferirComProtocolo(nota, 100, lote);
  EXPECT_THAT(nota.XMLOriginal(), HasSubstr("Entrega após às 14h, Padaria São João"));
}

}  // namespace
}  // namespace orv
