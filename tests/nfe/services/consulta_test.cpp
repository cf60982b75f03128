// The protocol consultation against the tax-authority simulator over mutual TLS: a document
// authorised there and loaded as a signed NF-e becomes its processed document (checked by xmllint
// and xmlsec1) and is saved; replies that are no processed document change nothing; a key is
// consulted at the service of its own state and model; digest checks; the key's setter; and the
// component's Consultar over the transmit hook. After every test the simulator's log shows each
// request valid against its schema.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/cons_sit_nfe.h"
#include "nfe/services/evento_nfe.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/web_services.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/nfe/services/documento_processado.h"
#include "tests/nfe/services/transmissor.h"
#include "tests/support/exception_message.h"
#include "tests/support/sefaz_simulator.h"

namespace orv {
namespace {

using test::ComponenteWeb;
using test::Elemento;
using test::kDeclaracaoUTF8;
using test::MessageOf;
using test::SefazSimulator;
using test::SimulatorRequest;
using test::SimulatorRule;
using test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Expected xMotivo texts are compared whole, accents included, so the bytes in this source must be
// the same encoding as the strings the services return.
const std::string kMotivo100 = "Autorizado o uso da NF-e";
const std::string kMotivo217 = "Rejeição: NF-e não consta na base de dados da SEFAZ";
// The simulator's moment as a wall time at offset -03:00. TDateTime counts days, so the fixture's
// clock adds 3.0 / 24 = 0.125 of a day and stands at 18:00, the same moment on a computer in UTC.
// Tests compare received times with 15:00, which fails if the component reports its own UTC time.
const TDateTime kRelogio = EncodeDateTime(2024, 5, 10, 15, 0, 0, 0);
// Half an hour before the simulator's moment. An access key carries the year and month of this
// date, 2405 here, straight after the two digits of the state.
const TDateTime kEmissao = EncodeDateTime(2024, 5, 10, 14, 30, 0, 0);

// A valid key of the test emitter for the state and model.
std::string Chave(int cUF, int modelo, int nNF) {
  // The emitter, the date and the other literals are fixed, so two keys differ just by state,
  // model, number and the check digit that follows from them. A test that needs a key of its own
  // has to pass a number no other part of it uses.
  return BuildAccessKey(cUF, test::kCNPJEmitente, 1, -1, modelo, 12345678, 1, nNF, kEmissao);
}

// The exact request text for the test environment: element order, the absence of whitespace and
// the missing XML declaration all count. One test compares it whole with GerarXML, others look for
// it inside the posted SOAP body, so a change in how the request is written shows in both places.
std::string Pedido(const std::string& chave) {
  return "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2"
         "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
         chave + "</chNFe></consSitNFe>";
}

TEST(ConsSitNFeTest, RequestCarriesEnvironmentServiceAndKey) {
  TConsSitNFe pedido;
  pedido.tpAmb = TpcnTipoAmbiente::taHomologacao;
  pedido.chNFe = Chave(35, 55, 1);
  pedido.Versao = "4.00";
  // Compared as text, not as parsed XML: an equivalent request with another attribute order or an
  // added declaration would fail here.
  EXPECT_EQ(pedido.GerarXML(), Pedido(pedido.chNFe));
}

// The key's setter on its own: no call is made.
TEST(NFeConsultaChaveTest, SetterKeepsOnlyTheDigitsOfAValidKey) {
  ComponenteWeb c;
  TNFeConsulta& consulta = c.nfe().WebServices().Consulta();
  const std::string chave = Chave(35, 55, 7);
  std::string errada = chave;
  // The last digit is the check digit. A '0' becomes '1' and anything else becomes '0', so the
  // result differs from the valid key whatever digit it ended in, and the key stays 44 digits
  // long.
  errada.back() = errada.back() == '0' ? '1' : '0';

  // Setting the same text again returns before validation. That is why the empty string passes
  // here but is refused in the loop below, where a valid key is already held.
  consulta.SetNFeChave("");  // the text it holds: nothing happens
  EXPECT_EQ(consulta.NFeChave(), "");
  consulta.SetNFeChave("NFe" + chave);
  EXPECT_EQ(consulta.NFeChave(), chave);
  consulta.SetNFeChave(chave);
  EXPECT_EQ(consulta.NFeChave(), chave);

  // One value per way of being invalid: a wrong check digit, a prefix with no digits behind it, 43
  // digits instead of 44, and nothing. They run on the same object, so each refusal also has to
  // leave the earlier key for the next round.
  for (const std::string& valor : {errada, std::string("NFe"), chave.substr(1), std::string()}) {
    SCOPED_TRACE(valor);
    const std::optional<EOrvNFeException> erro =
        test::ErrorOf<EOrvNFeException>([&] { consulta.SetNFeChave(valor); });
    ASSERT_TRUE(erro.has_value());
    // The message quotes the value as it was given, prefix included, not the digits extracted from
    // it.
    EXPECT_EQ(std::string(erro->what()), "Chave \"" + valor + "\" inválida.");
    EXPECT_EQ(consulta.NFeChave(), chave) << "the key held stays";
  }
}

class ConsultaTest : public ::testing::Test {
 protected:
  // Runs after all members exist, the ones declared further down included, so the simulator and
  // the folder can be handed to the component here.
  ConsultaTest() { test::LigarAoSimulador(c_, sefaz_, notas_); }

  // Every request the simulator received was a valid message.
  void TearDown() override {
    // Tests here also authorise documents and send events, so the callback looks at the service
    // name first and checks the message type of consultations alone.
    test::ConferirPedidos(sefaz_, [](const SimulatorRequest& pedido) {
      if (pedido.service == "consulta") {
        EXPECT_EQ(pedido.message, "consSitNFe");
      }
    });
  }

  TOrvNFe& NFe() { return c_.nfe(); }
  TNFeConsulta& Consulta() { return NFe().WebServices().Consulta(); }

  // A document the simulator authorised with the status given (its own when none). The list is
  // emptied and the processed document the send saved is removed.
  struct Autorizada {
    // What a test needs after the document itself has left the list: these are copies, so they
    // stay usable when the list is cleared and the same text is loaded again.
    std::string chave;
    std::string assinada;  // the signed NF-e as sent, with the declaration
    std::string protocolo;
    std::string digest;
    // The path the component would choose for this document. Autorizar deletes the file there, so
    // finding it later proves that the consultation under test wrote it.
    std::string arquivoPadrao;
  };
  // Clears the list on entry and again before returning, so any reference to a document held by
  // the caller is dead afterwards. Tests that need several documents authorise them all first and
  // load them later from the signed text.
  Autorizada Autorizar(int nNF, std::optional<int> cStat = std::nullopt) {
    NFe().NotasFiscais().Clear();
    if (cStat) {
      SimulatorRule regra;
      regra.service = "autorizacao";
      // The status is set for the document, not for the lot: 302 here makes the simulator record a
      // denial with a protocol, which a later consultation then reports.
      regra.itemCStat = {*cStat};
      sefaz_.Script(regra);
    }
    NotaFiscal& nota = NFe().NotasFiscais().Add();
    nota.NFe() = test::DocumentoHomologacao(nNF);
    // Enviar throws when the document is denied, yet by then the document in the list holds its
    // protocol and digest. The exception is swallowed so that the copy below is made in both
    // cases, and a failure nobody scripted still marks the test as failed.
    try {
      NFe().Enviar(std::to_string(nNF), false, true, false);
    } catch (const EOrvDFeException&) {
      EXPECT_TRUE(cStat.has_value()) << "only a scripted denial fails";
    }
    // Must be built before the list is cleared, since nota refers into it. Elemento cuts the NFe
    // element alone out of the text, so whatever might surround it is left behind and loading it
    // later gives a document without a protocol.
    Autorizada a{nota.NumID(), kDeclaracaoUTF8 + Elemento(nota.XMLAssinado(), "NFe"),
                 nota.NFe().procNFe.nProt, nota.NFe().signature.DigestValue,
                 nota.CalcularNomeArquivoCompleto()};
    std::filesystem::remove(a.arquivoPadrao);
    NFe().NotasFiscais().Clear();
    // Drops the status changes of the send, so a test can compare the whole list with those of its
    // consultation. The log is not cleared, and tests therefore search it or look at its last
    // entry.
    c_.status.clear();
    return a;
  }

  // The text loaded from a file of that name; the document added.
  NotaFiscal& Carregar(const std::string& nome, const std::string& xml) {
    // A loaded document goes to the end of the list, so the count before loading is its index:
    // with one document present the new one is Items(1). The reference is good until the list is
    // cleared, and one test keeps the first document's while loading a second.
    const int antes = NFe().NotasFiscais().Count();
    // The fatal ASSERT macros return without a value and so cannot be used in a function that
    // returns a reference. A failed load is recorded and execution goes on to Items.
    EXPECT_TRUE(NFe().NotasFiscais().LoadFromFile(notas_.Write(nome, xml)));
    return NFe().NotasFiscais().Items(antes);
  }

  // Only builds the rule; it takes effect when the caller hands it to sefaz_.Script. The service
  // is set first, so the callback fills in just what differs from the simulator's own answer.
  SimulatorRule Regra(std::function<void(SimulatorRule&)> preencher) {
    SimulatorRule regra;
    regra.service = "consulta";
    preencher(regra);
    return regra;
  }

  // Declaration order matters: members are built from top to bottom, and c_ takes relogio_ in its
  // constructor. Destruction runs the other way, so the component goes first, while the simulator,
  // the folder and the clock still exist.
  SefazSimulator sefaz_;
  TempDir notas_;
  // The simulator's moment on a computer whose zone is UTC.
  FixedClock relogio_{kRelogio + 3.0 / 24, 0};
  ComponenteWeb c_{relogio_};
};

TEST_F(ConsultaTest, AuthorisedDocumentLoadedAsSignedBecomesItsProcessedDocument) {
  const Autorizada a = Autorizar(11);
  NotaFiscal& nota = Carregar("entrada.xml", a.assinada);
  // Fixes the starting point: the root is NFe, not nfeProc, so the processed document found later
  // can only come from the consultation.
  ASSERT_THAT(nota.XMLOriginal(), StartsWith(kDeclaracaoUTF8 + "<NFe "));

  // Without a key the documents in the list are consulted, each by its own key.
  ASSERT_TRUE(NFe().Consultar());

  TNFeConsulta& consulta = Consulta();
  EXPECT_EQ(consulta.NFeChave(), a.chave);
  EXPECT_EQ(consulta.cStat(), 100);
  EXPECT_EQ(consulta.XMotivo(), kMotivo100);
  EXPECT_EQ(consulta.Msg(), kMotivo100);
  EXPECT_EQ(consulta.versao(), "4.00");
  EXPECT_EQ(consulta.TpAmb(), TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(consulta.cUF(), 35);
  EXPECT_FALSE(consulta.verAplic().empty());
  EXPECT_EQ(consulta.Protocolo(), a.protocolo);
  // The reply's time is kept as the wall time of its own offset: 15:00, although the computer's
  // clock reads 18:00. Authorisation and consultation share this value because the simulator's
  // clock does not advance.
  EXPECT_DOUBLE_EQ(consulta.DhRecbto(), kRelogio);
  EXPECT_EQ(consulta.protNFe().nProt, a.protocolo);
  EXPECT_EQ(consulta.protNFe().digVal, a.digest);
  EXPECT_EQ(consulta.protNFe().Versao, "4.00");
  // Zero is the state of a part the reply did not carry.
  EXPECT_EQ(consulta.retCancNFe().cStat, 0);
  EXPECT_EQ(consulta.RetNFeDFe(), "") << "no event, no combined text";

  // A reference into the loaded document: the consultation updates the document in place instead
  // of replacing it in the list.
  const TProcNFe& procNFe = nota.NFe().procNFe;
  EXPECT_EQ(procNFe.cStat, 100);
  EXPECT_EQ(procNFe.nProt, a.protocolo);
  EXPECT_EQ(procNFe.chNFe, a.chave);
  EXPECT_EQ(procNFe.digVal, a.digest);
  EXPECT_EQ(procNFe.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_DOUBLE_EQ(procNFe.dhRecbto, kRelogio);
  EXPECT_TRUE(nota.Confirmada());

  // nfeProc: the signed document as loaded and the reply's protocol, over the loaded file and
  // under the standard name.
  const std::string xml = nota.XMLOriginal();
  // The signature covers the exact content of the signed element, so the document must be joined
  // to the protocol as text. Writing it again from the model could alter a byte and the signature
  // would no longer verify.
  test::ConferirNFeProc(notas_.File("entrada.xml"), xml);
  EXPECT_EQ(Elemento(xml, "NFe"), Elemento(a.assinada, "NFe"));
  // The protocol is likewise the element of the reply as received, not one rebuilt from the parsed
  // fields.
  EXPECT_EQ(Elemento(xml, "protNFe"), Elemento(consulta.RetWS(), "protNFe"));
  EXPECT_EQ(test::ReadFile(notas_.File("entrada.xml")), xml);
  EXPECT_EQ(test::ReadFile(a.arquivoPadrao), xml);

  const std::vector<SimulatorRequest> pedidos = sefaz_.Requests("consulta");
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].authority, "SP");
  EXPECT_EQ(pedidos[0].cStat, 100);
  // A substring check, because the body is the SOAP envelope around the request.
  EXPECT_THAT(pedidos[0].body, HasSubstr(Pedido(a.chave)));
  EXPECT_THAT(c_.Arquivos(),
              testing::IsSupersetOf({a.chave + "-ped-sit.xml", a.chave + "-ped-sit-soap.xml",
                                     a.chave + "-sit.xml", a.chave + "-sit-soap.xml"}));
  // Exactly two changes, the second back to idle. A consultation that left the component busy
  // would end the list early.
  EXPECT_THAT(c_.status, ElementsAre(TStatusOrvNFe::stNFeConsulta, TStatusOrvNFe::stIdle));
  // The space before each line break is part of the logged text, and the comparison needs it.
  EXPECT_THAT(c_.log, Contains(HasSubstr("Identificador: " + a.chave + " \r\nAmbiente: 2 \r\n")));
  EXPECT_THAT(c_.log,
              Contains(HasSubstr("Status Código: 100 \r\nStatus Descrição: " + kMotivo100 +
                                 " \r\nUF: SP \r\nChave Acesso: " + a.chave +
                                 " \r\nRecebimento: 10/05/2024 15:00:00 \r\nProtocolo: " +
                                 a.protocolo + " \r\nDigest Value: " + a.digest + " \r\n")));

  // Consulted again as nfeProc: the same processed document.
  ASSERT_TRUE(NFe().Consultar());
  // Joining a protocol must be repeatable: the NFe is taken out of the nfeProc already held, so no
  // second wrapper or second protocol appears.
  EXPECT_EQ(nota.XMLOriginal(), xml);
}

// A denied document is no success, but it takes its protocol like an authorised one: nfeProc
// over the loaded file and under its standard name.
TEST_F(ConsultaTest, DeniedDocumentBecomesItsProcessedDocument) {
  const std::string motivo = "Uso Denegado: Irregularidade fiscal do destinatário";
  const Autorizada a = Autorizar(22, 302);
  NotaFiscal& nota = Carregar("entrada.xml", a.assinada);

  // The service is driven directly here. With only a key set, it finds the loaded document by that
  // key and updates it, just as it does when called through the component.
  Consulta().SetNFeChave(a.chave);
  // The result tells whether the status counts as success, not whether the document changed: this
  // call returns false and still updates the model and both files.
  EXPECT_FALSE(Consulta().Executar());

  EXPECT_EQ(Consulta().cStat(), 302);
  EXPECT_EQ(Consulta().XMotivo(), motivo);
  EXPECT_EQ(Consulta().Protocolo(), a.protocolo);
  const TProcNFe& procNFe = nota.NFe().procNFe;
  EXPECT_EQ(procNFe.cStat, 302);
  EXPECT_EQ(procNFe.nProt, a.protocolo);
  EXPECT_EQ(procNFe.digVal, a.digest);
  // Holding a protocol is not enough to be confirmed; the status decides, and 302 is a denial.
  EXPECT_FALSE(nota.Confirmada());
  const std::string xml = nota.XMLOriginal();
  test::ConferirNFeProc(notas_.File("entrada.xml"), xml);
  EXPECT_EQ(Elemento(xml, "NFe"), Elemento(a.assinada, "NFe"));
  EXPECT_THAT(Elemento(xml, "protNFe"), HasSubstr("<digVal>" + a.digest + "</digVal>"));
  EXPECT_EQ(test::ReadFile(notas_.File("entrada.xml")), xml);
  EXPECT_EQ(test::ReadFile(a.arquivoPadrao), xml);
}

TEST_F(ConsultaTest, ReplyThatIsNoProcessedDocumentChangesNothing) {
  const Autorizada autorizada = Autorizar(21);
  // Signed, never sent.
  NotaFiscal& rascunho = NFe().NotasFiscais().Add();
  rascunho.NFe() = test::DocumentoHomologacao(23);
  rascunho.Assinar();
  // Protocol and digest stay empty because this document never reached the authority. The copy has
  // to be taken before the list is cleared below.
  const Autorizada desconhecida{rascunho.NumID(), rascunho.XMLAssinado(), "", "",
                                rascunho.CalcularNomeArquivoCompleto()};
  // Removing a file that does not exist is no error, so this holds whether or not signing saved
  // one. The loop later checks that the path is still free.
  std::filesystem::remove(desconhecida.arquivoPadrao);
  NFe().NotasFiscais().Clear();

  struct Caso {
    const char* nome;
    // A reference, so both documents must outlive the array. roteiro is the status forced on the
    // simulator; without one it answers from its own records, which is how the unsent document
    // gets 217.
    const Autorizada& documento;
    std::optional<int> roteiro;
    int cStat;
    std::string motivo;
  };
  const Caso casos[] = {
      {"unknown to the authority", desconhecida, std::nullopt, 217, kMotivo217},
      {"improper use", autorizada, 656, 656, "Rejeição: Consumo Indevido"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NFe().NotasFiscais().Clear();
    if (caso.roteiro) sefaz_.Script(Regra([&](SimulatorRule& r) { r.cStat = *caso.roteiro; }));
    const std::string arquivo = std::string(caso.nome) + ".xml";
    NotaFiscal& nota = Carregar(arquivo, caso.documento.assinada);
    // Both are copies. A reference would follow the document, and the comparisons after the call
    // would then hold whatever had changed.
    const std::string antes = nota.XMLOriginal();
    const TProcNFe protocoloAntes = nota.NFe().procNFe;

    Consulta().SetNFeChave(caso.documento.chave);
    EXPECT_FALSE(Consulta().Executar());

    EXPECT_EQ(Consulta().cStat(), caso.cStat);
    EXPECT_EQ(Consulta().XMotivo(), caso.motivo);
    EXPECT_EQ(Consulta().Msg(), caso.motivo);
    // The authorised document does have a protocol, but this reply carries none, and the property
    // reports the reply.
    EXPECT_EQ(Consulta().Protocolo(), "");
    EXPECT_EQ(nota.XMLOriginal(), antes);
    EXPECT_TRUE(nota.NFe().procNFe == protocoloAntes);
    EXPECT_EQ(test::ReadFile(notas_.File(arquivo)), caso.documento.assinada);
    // A refused consultation saves nothing under the standard name either. Autorizar or the
    // removal above made sure that the path was free.
    EXPECT_FALSE(std::filesystem::exists(caso.documento.arquivoPadrao));
    EXPECT_EQ(sefaz_.Requests("consulta").back().cStat, caso.cStat);
    // The reply is kept all the same.
    EXPECT_THAT(test::ReadFile(c_.Pasta() + "/" + caso.documento.chave + "-sit.xml"),
                HasSubstr("<cStat>" + std::to_string(caso.cStat) + "</cStat>"));
  }
}

TEST_F(ConsultaTest, KeyIsConsultedAtTheServiceOfItsStateAndModel) {
  struct Caso {
    const char* nome;
    int cUF;
    int modelo;
    TpcnTipoEmissao emissao;
    std::string autoridade;
  };
  // State and model are read from the key, not from the configuration, which stays on SP. Compare
  // the rows for state 29: model 55 goes to BA, model 65 to SVRS, and the same model 55 to SVC-AN
  // once the form of emission is contingency, which outranks the state's own service.
  const Caso casos[] = {
      {"the configured state and model", 35, 55, TpcnTipoEmissao::teNormal, "SP"},
      {"another state with its own service", 29, 55, TpcnTipoEmissao::teNormal, "BA"},
      {"a consumer invoice of that state", 29, 65, TpcnTipoEmissao::teNormal, "SVRS"},
      {"a state served by SVAN", 21, 55, TpcnTipoEmissao::teNormal, "SVAN"},
      {"contingency authoriser", 29, 55, TpcnTipoEmissao::teSVCAN, "SVC-AN"},
  };
  int numero = 30;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Set in each round because the component keeps it; a contingency row would otherwise redirect
    // the rows after it.
    c_.conf().Geral().SetFormaEmissao(caso.emissao);
    // The increment comes first, so the numbers run from 31 to 35. None of these keys was
    // authorised, which is why each round expects 217.
    const std::string chave = Chave(caso.cUF, caso.modelo, ++numero);

    // Consultar returns true even though the status is 217: at this level true means the
    // consultation was carried out. Tests that need the verdict on the status call Executar on the
    // service instead.
    ASSERT_TRUE(NFe().Consultar(chave));

    const SimulatorRequest pedido = sefaz_.Requests("consulta").back();
    EXPECT_EQ(pedido.authority, caso.autoridade);
    EXPECT_EQ(pedido.path, "/" + caso.autoridade + "/NFeConsultaProtocolo4");
    EXPECT_EQ(pedido.soapAction,
              "http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4/nfeConsultaNF");
    EXPECT_THAT(pedido.body, HasSubstr(Pedido(chave)));
    EXPECT_EQ(Consulta().URL(), sefaz_.Url(caso.autoridade, "NFeConsultaProtocolo4"));
    EXPECT_EQ(Consulta().cStat(), 217);
    // Taken from the reply, so it is 29 or 21 in the rows for other states while the configuration
    // still says 35.
    EXPECT_EQ(Consulta().cUF(), caso.cUF) << "the reply's, for the key's state";
  }
}

TEST_F(ConsultaTest, DigestIsComparedWithoutRegardToLetterCase) {
  const Autorizada a = Autorizar(41);
  std::string outraCaixa = a.digest;
  // Swaps the case of each letter and leaves digits and symbols alone, so aB3= becomes Ab3=. The
  // cast to unsigned char is required: the character functions are undefined for negative values,
  // which a plain char may hold.
  for (char& c : outraCaixa)
    c = static_cast<char>(std::islower(static_cast<unsigned char>(c))
                              ? std::toupper(static_cast<unsigned char>(c))
                              : std::tolower(static_cast<unsigned char>(c)));
  // A digest without letters would come out unchanged and the first case would prove nothing.
  ASSERT_NE(outraCaixa, a.digest);
  const std::string outro = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";

  struct Caso {
    const char* nome;
    // digVal is what the authority is made to answer, validar the component's setting, aceito
    // whether the document may take the protocol. With checking on, an empty digest is a mismatch,
    // not a reason to skip the comparison.
    std::string digVal;
    bool validar;
    bool aceito;
  };
  const Caso casos[] = {
      {"the same digest in other letter case", outraCaixa, true, true},
      {"another digest", outro, true, false},
      {"another digest, not checked", outro, false, true},
      {"no digest: it names no document", "", true, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NFe().NotasFiscais().Clear();
    // The setting outlives the round, so each row states its own.
    c_.conf().Geral().SetValidarDigest(caso.validar);
    sefaz_.Script(Regra([&](SimulatorRule& r) { r.digVal = caso.digVal; }));
    NotaFiscal& nota = Carregar("digest.xml", a.assinada);

    if (caso.aceito) {
      ASSERT_TRUE(NFe().Consultar());
      // The model takes the digest of the reply, even where it differs from the document's in
      // letter case or, unchecked, altogether.
      EXPECT_EQ(nota.NFe().procNFe.digVal, caso.digVal);
      EXPECT_THAT(nota.XMLOriginal(), HasSubstr("<digVal>" + caso.digVal + "</digVal>"));
      EXPECT_TRUE(nota.Confirmada());
      continue;
    }
    // Both digests appear in the message, the authority's first. An empty one is named in words,
    // so the sentence does not end up with a gap: "autorizado sem digVal, documento ...".
    const std::string falha = "DigestValue do documento " + a.chave + " não confere: autorizado " +
                              (caso.digVal.empty() ? std::string("sem digVal") : caso.digVal) +
                              ", documento " + a.digest + ".";
    EXPECT_EQ(MessageOf([&] { NFe().Consultar(); }), falha);
    EXPECT_EQ(c_.log.back(), "ERRO: " + falha);
    // The reply is on disk although the call failed, so it is saved before the digest is compared
    // and remains available to explain the mismatch.
    EXPECT_THAT(test::ReadFile(c_.Pasta() + "/" + a.chave + "-sit.xml"),
                HasSubstr("<digVal>" + caso.digVal + "</digVal>"));
    // The comparison comes before any change to the document: model, text and file are all as
    // loaded, with no half-taken protocol.
    EXPECT_EQ(nota.NFe().procNFe.cStat, 0);
    EXPECT_EQ(nota.NFe().procNFe.nProt, "");
    EXPECT_EQ(nota.XMLOriginal(), a.assinada);
    EXPECT_EQ(test::ReadFile(notas_.File("digest.xml")), a.assinada);
    // The status goes back to idle on the way out of an exception as well.
    EXPECT_EQ(NFe().Status(), TStatusOrvNFe::stIdle);
  }
}

// The protocol names a digest: a document of the key without a signature is not the one it
// names, and gets nothing.
TEST_F(ConsultaTest, UnsignedDocumentOfTheKeyDoesNotTakeTheProtocol) {
  const Autorizada a = Autorizar(43);
  // The first match is the opening tag of the Signature element, which precedes SignatureValue
  // inside it. The closing search includes the bracket, so it cannot stop at the end tag of
  // SignatureValue.
  const std::size_t inicio = a.assinada.find("<Signature");
  const std::size_t fim = a.assinada.find("</Signature>");
  ASSERT_NE(fim, std::string::npos);
  // fim is where the closing tag starts, so its 12 characters are added to resume right after it.
  // What remains is the document as it was before signing, with the same key.
  const std::string semAssinatura =
      a.assinada.substr(0, inicio) + a.assinada.substr(fim + std::string("</Signature>").size());
  NFe().NotasFiscais().Clear();
  NotaFiscal& nota = Carregar("sem-assinatura.xml", semAssinatura);

  // Checking is left at its default here, and a missing signature gets its own wording instead of
  // an empty digest.
  EXPECT_EQ(MessageOf([&] { NFe().Consultar(); }), "DigestValue do documento " + a.chave +
                                                       " não confere: autorizado " + a.digest +
                                                       ", documento sem assinatura.");

  EXPECT_EQ(nota.NFe().procNFe.nProt, "");
  EXPECT_EQ(test::ReadFile(notas_.File("sem-assinatura.xml")), semAssinatura);
}

TEST_F(ConsultaTest, OnlyTheFirstOfTwoDocumentsWithTheKeyIsUpdated) {
  const Autorizada a = Autorizar(51);
  NotaFiscal& primeira = Carregar("primeira.xml", a.assinada);
  NotaFiscal& segunda = Carregar("segunda.xml", a.assinada);

  ASSERT_TRUE(NFe().Consultar());

  // The key of both consultations is the same, and the search for the document stops at the first
  // match. The second reply therefore meets primeira again, and segunda is left as loaded.
  EXPECT_EQ(sefaz_.Requests("consulta").size(), 2u) << "one consultation per loaded document";
  EXPECT_THAT(primeira.XMLOriginal(), StartsWith(test::kInicioNFeProc));
  EXPECT_EQ(primeira.NFe().procNFe.nProt, a.protocolo);
  EXPECT_EQ(segunda.XMLOriginal(), a.assinada);
  EXPECT_EQ(segunda.NFe().procNFe.nProt, "");
  EXPECT_EQ(test::ReadFile(notas_.File("segunda.xml")), a.assinada);
}

TEST_F(ConsultaTest, APrefixedReplyGivesAWellFormedProcessedDocument) {
  const Autorizada a = Autorizar(13);
  sefaz_.Script(Regra([](SimulatorRule& r) { r.prefixed = true; }));
  NotaFiscal& nota = Carregar("prefixada.xml", a.assinada);

  ASSERT_TRUE(NFe().Consultar());

  // The protocol joins the document without the reply's prefix; both files hold it.
  const std::string xml = nota.XMLOriginal();
  // A prefixed element pasted as it stands would refer to a prefix the document does not declare.
  // The prefix is taken off, so the protocol falls under the default namespace of nfeProc.
  test::ConferirNFeProc(notas_.File("prefixada.xml"), xml);
  EXPECT_EQ(test::ReadFile(notas_.File("prefixada.xml")), xml);
  EXPECT_EQ(test::ReadFile(a.arquivoPadrao), xml);
  EXPECT_EQ(Elemento(xml, "NFe"), Elemento(a.assinada, "NFe"));
  EXPECT_THAT(xml, HasSubstr("<nProt>" + a.protocolo + "</nProt>"));
  EXPECT_THAT(xml, Not(HasSubstr("nfe:")));
  // Read back, the file gives the protocol.
  TNotasFiscais& notas = NFe().NotasFiscais();
  // Clearing the list ends nota, so from here on the test works with the copied text and the saved
  // file only.
  notas.Clear();
  ASSERT_TRUE(notas.LoadFromFile(a.arquivoPadrao));
  EXPECT_EQ(notas.Items(0).NFe().procNFe.nProt, a.protocolo);
  EXPECT_EQ(notas.Items(0).NFe().procNFe.cStat, 100);
}

// ---- Events in the reply ----

const std::string kJustificativa = "Cancelamento por erro de digitacao do pedido";

// A signed document another program wrote (here its quantity with two decimals, where this
// writer puts four) keeps its signed text byte for byte when the consultation finds it cancelled.
TEST_F(ConsultaTest, ACancelledDocumentWrittenElsewhereKeepsItsSignedText) {
  c_.conf().Geral().SetAtualizarXMLCancelado(true);
  const Autorizada a = Autorizar(97);
  // Guards the replacement further down: if this writer stopped using four decimals, nothing would
  // be replaced and the document would not differ from the original.
  ASSERT_THAT(a.assinada, HasSubstr(".0000</qCom>"));
  std::string alheio = a.assinada;
  const std::size_t assinatura = alheio.find("<Signature");
  // The length runs from the start of the opening tag to the end of the closing one, which has 12
  // characters: an element opening at 5000 whose closing tag starts at 6500 loses 1512 characters.
  alheio.erase(assinatura, alheio.find("</Signature>") + 12 - assinatura);
  alheio = ReplaceOccurrences(alheio, ".0000</qCom>", ".00</qCom>", rfReplaceAll);
  // Signed again because the changed quantity changes the digest. The old signature had to go
  // first, or the document would hold two.
  alheio = NFe().SSL().Assinar(alheio, "NFe", "infNFe");
  // The opening tag is 13 characters long, so this points at the first character of the digest.
  const std::size_t inicioDigest = alheio.find("<DigestValue>") + 13;
  const std::string digest =
      alheio.substr(inicioDigest, alheio.find("</DigestValue>") - inicioDigest);
  ASSERT_NE(digest, a.digest);

  // The cancellation goes through the original text, whose digest the simulator knows. Both texts
  // share one key, so the event applies to the other program's document as well.
  Carregar("cancelar.xml", a.assinada);
  ASSERT_TRUE(NFe().Cancelamento(kJustificativa, 97));
  NFe().NotasFiscais().Clear();
  // The authority holds the other program's digest.
  sefaz_.Script(Regra([&](SimulatorRule& r) { r.digVal = digest; }));
  const std::string arquivo = notas_.Write("alheia.xml", alheio);
  ASSERT_TRUE(NFe().NotasFiscais().LoadFromFile(arquivo));
  NotaFiscal& nota = NFe().NotasFiscais().Items(0);

  ASSERT_TRUE(NFe().Consultar());

  EXPECT_EQ(Consulta().cStat(), 101);
  EXPECT_TRUE(nota.Cancelada());
  const std::string xml = nota.XMLOriginal();
  // Writing the document from the model would put .0000 back into the quantity, and both this
  // comparison and the signature check below would fail.
  EXPECT_EQ(Elemento(xml, "NFe"), Elemento(alheio, "NFe"));
  // The joined protocol is that of the authorisation, even though the document is now cancelled.
  EXPECT_THAT(Elemento(xml, "protNFe"), HasSubstr("<nProt>" + a.protocolo + "</nProt>"));
  EXPECT_EQ(test::ReadFile(arquivo), xml);
  test::ConferirNFeProc(arquivo, xml);
}

// The computer runs in UTC: the cancellation is dated with the wall time of the state whose
// offset it is written with, not three hours ahead.
TEST_F(ConsultaTest, CancellationIsDatedWithTheStatesWallTime) {
  const Autorizada a = Autorizar(79);
  Carregar("cancelar.xml", a.assinada);
  ASSERT_TRUE(NFe().Cancelamento(kJustificativa, 3));
  ASSERT_FALSE(sefaz_.Requests("evento").empty());
  EXPECT_THAT(sefaz_.Requests("evento").back().body,
              HasSubstr("<dhEvento>2024-05-10T15:00:00-03:00</dhEvento>"));
}

TEST_F(ConsultaTest, CancelledByEventGivesTheEventsProtocolAndTheCombinedFile) {
  struct Caso {
    const char* nome;
    // Decides where the cancellation ends up. When set, the model takes the event's protocol with
    // status 101 and the event gets its own file; when not, the model keeps status 100 and no
    // event file is written. The saved nfeProc is the same either way.
    bool atualizarCancelado;
  };
  int numero = 80;
  for (const Caso& caso : {Caso{"cancellation recorded beside the authorised document", true},
                           Caso{"joined to its authorisation", false}}) {
    SCOPED_TRACE(caso.nome);
    c_.conf().Geral().SetAtualizarXMLCancelado(caso.atualizarCancelado);
    // A fresh document per round, since the one before is already cancelled at the simulator.
    const Autorizada a = Autorizar(++numero);
    Carregar("cancelar.xml", a.assinada);
    ASSERT_TRUE(NFe().Cancelamento(kJustificativa, numero));
    // A copy, because it is compared after further calls on the component, and those must not be
    // able to change the expected values.
    const TRetInfEvento cancelamento = NFe().EventoNFe().Evento().Items(0).RetInfEvento;
    ASSERT_EQ(cancelamento.cStat, 135);
    NFe().NotasFiscais().Clear();
    NotaFiscal& nota = Carregar("cancelada.xml", a.assinada);
    // The file the event service wrote goes: the consultation writes its own.
    const std::string arquivoEvento =
        c_.conf().Arquivos().GetPathEvento(TpcnTpEvento::teCancelamento,
                                           std::string(test::kCNPJEmitente)) +
        "/110111" + a.chave + "01-procEventoNFe.xml";
    std::filesystem::remove(arquivoEvento);

    ASSERT_TRUE(NFe().Consultar());

    TNFeConsulta& consulta = Consulta();
    EXPECT_EQ(consulta.cStat(), 101);
    EXPECT_EQ(consulta.XMotivo(), "Cancelamento de NF-e homologado");
    // Two protocols are in play. Protocolo and DhRecbto give those of the cancellation, whereas
    // protNFe keeps the one of the authorisation, checked a few lines below.
    EXPECT_EQ(consulta.Protocolo(), cancelamento.nProt);
    EXPECT_DOUBLE_EQ(consulta.DhRecbto(), cancelamento.dhRegEvento);
    EXPECT_EQ(consulta.Msg(), "Evento registrado e vinculado a NF-e");
    EXPECT_EQ(consulta.protNFe().nProt, a.protocolo);
    ASSERT_EQ(consulta.procEventoNFe().Count(), 1);
    const TRetEventoNFe& evento = consulta.procEventoNFe().GetItem(0).RetEventoNFe;
    EXPECT_EQ(evento.InfEvento.tpEvento, TpcnTpEvento::teCancelamento);
    EXPECT_EQ(evento.InfEvento.detEvento.xJust, kJustificativa);
    EXPECT_EQ(evento.InfEvento.detEvento.nProt, a.protocolo);
    ASSERT_EQ(evento.retEvento.Count(), 1);
    EXPECT_EQ(evento.retEvento.GetItem(0).RetInfEvento.nProt, cancelamento.nProt);

    // The document: nfeProc whose signature still verifies, saved over the loaded file and under
    // the standard name.
    const std::string xml = nota.XMLOriginal();
    test::ConferirNFeProc(notas_.File("cancelada.xml"), xml);
    EXPECT_EQ(test::ReadFile(notas_.File("cancelada.xml")), xml);
    EXPECT_EQ(test::ReadFile(a.arquivoPadrao), xml);
    // Either way the authorised nfeProc stays as the authority returned it: the signed text as
    // loaded and the authorisation protocol.
    const std::string protocolo = Elemento(xml, "protNFe");
    EXPECT_EQ(Elemento(xml, "NFe"), Elemento(a.assinada, "NFe"));
    EXPECT_EQ(protocolo, Elemento(consulta.RetWS(), "protNFe"));
    EXPECT_THAT(protocolo, HasSubstr("<nProt>" + a.protocolo + "</nProt>"));
    EXPECT_THAT(protocolo, HasSubstr("<cStat>100</cStat>"));
    if (caso.atualizarCancelado) {
      // The cancellation: in the model and in its event's own file.
      EXPECT_EQ(nota.NFe().procNFe.nProt, cancelamento.nProt);
      EXPECT_EQ(nota.NFe().procNFe.cStat, 101);
      EXPECT_TRUE(nota.Cancelada());
      ASSERT_TRUE(std::filesystem::exists(arquivoEvento));
      test::ConferirSchema(arquivoEvento, "procEventoNFe_v1.00.xsd");
      EXPECT_THAT(test::ReadFile(arquivoEvento),
                  HasSubstr("<nProt>" + cancelamento.nProt + "</nProt>"));
    } else {
      EXPECT_EQ(nota.NFe().procNFe.cStat, 100);
      EXPECT_FALSE(std::filesystem::exists(arquivoEvento));
    }

    // The combined document-and-events file beside it.
    const std::string combinado = consulta.RetNFeDFe();
    // The outer procEventoNFe is a container with the layout version 4.00, and the events inside
    // bear the same name. This is why the text ends with two identical closing tags.
    EXPECT_THAT(combinado, StartsWith(kDeclaracaoUTF8 + "<NFeDFe><procNFe versao=\"4.00\">" +
                                      Elemento(xml, "NFe") + protocolo +
                                      "</procNFe><procEventoNFe versao=\"4.00\"><procEventoNFe "));
    EXPECT_THAT(combinado, HasSubstr(Elemento(consulta.RetWS(), "procEventoNFe")));
    EXPECT_THAT(combinado, testing::EndsWith("</procEventoNFe></procEventoNFe></NFeDFe>"));
    // Same folder as the standard name, but with a suffix of its own, so the combined text does
    // not replace the processed document.
    const std::string arquivo =
        (std::filesystem::path(a.arquivoPadrao).parent_path() / (a.chave + "-NFeDFe.xml")).string();
    EXPECT_EQ(test::ReadFile(arquivo), combinado);
    EXPECT_EQ(test::RunProgram({"xmllint", "--noout", arquivo}).exitCode, 0) << "well-formed";
    NFe().NotasFiscais().Clear();
  }
}

TEST_F(ConsultaTest, EventsAreExtractedOneFilePerEventWhateverTheReplysForm) {
  TArquivosConfNFe& arquivos = c_.conf().Arquivos();
  // The type of event and the emitter each get a folder below this one, which gives the two events
  // different folders and lets the test see that each file lands in its own.
  arquivos.SetPathEvento(notas_.File("eventos"));
  arquivos.SetAdicionarLiteral(true);
  arquivos.SetSepararPorCNPJ(true);
  const Autorizada a = Autorizar(90);
  // A correction letter, then the cancellation.
  TInfEvento& carta = NFe().EventoNFe().Evento().New().InfEvento;
  carta.CNPJ = std::string(test::kCNPJEmitente);
  carta.chNFe = a.chave;
  carta.dhEvento = kRelogio;
  carta.tpEvento = TpcnTpEvento::teCCe;
  carta.versaoEvento = "1.00";
  carta.detEvento.xCorrecao = "Endereco de entrega na Rua das Flores, 100, sala 2";
  ASSERT_TRUE(NFe().EnviarEvento(1));
  Carregar("cancelar.xml", a.assinada);
  ASSERT_TRUE(NFe().Cancelamento(kJustificativa, 2));
  NFe().NotasFiscais().Clear();

  // Characters 6 to 19 of a key are the emitter's CNPJ, after two digits of state and four of year
  // and month. The path is normalised because it is later compared as text, where a doubled
  // separator would count as a difference.
  const std::string pastaCarta =
      std::filesystem::path(arquivos.GetPathEvento(TpcnTpEvento::teCCe, a.chave.substr(6, 14)))
          .lexically_normal()
          .string();
  const std::string pastaCancelamento =
      std::filesystem::path(
          arquivos.GetPathEvento(TpcnTpEvento::teCancelamento, a.chave.substr(6, 14)))
          .lexically_normal()
          .string();
  ASSERT_NE(pastaCarta, pastaCancelamento);

  struct Caso {
    const char* nome;
    bool pretty;
    bool prefixed;
    // Both ways of consulting must extract the events: by key alone, when the list is empty, and
    // with a document to update at the same time.
    bool carregada;  // the document loaded, else consulted by its key alone
  };
  const Caso casos[] = {
      {"compact, by key", false, false, false},
      {"indented, by key", true, false, false},
      {"prefixed, by key", false, true, false},
      {"indented and prefixed, loaded document", true, true, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Sending the events already wrote files here, and so did the round before. With the folder
    // gone, whatever is found afterwards comes from this reply.
    std::filesystem::remove_all(notas_.File("eventos"));
    sefaz_.Script(Regra([&](SimulatorRule& r) {
      r.pretty = caso.pretty;
      r.prefixed = caso.prefixed;
    }));
    if (caso.carregada) {
      NFe().NotasFiscais().Clear();
      Carregar("extrair.xml", a.assinada);
      // An empty key keeps the list and consults the loaded document; the second argument asks for
      // the events to be extracted.
      ASSERT_TRUE(NFe().Consultar({}, true));
    } else {
      ASSERT_TRUE(NFe().Consultar(a.chave, true));
    }
    EXPECT_EQ(Consulta().cStat(), 101);
    // Still two in the later rounds: the events of a new reply replace those of the last one
    // instead of adding to them.
    EXPECT_EQ(Consulta().procEventoNFe().Count(), 2);

    std::vector<std::string> gravados;
    for (const auto& item : std::filesystem::recursive_directory_iterator(notas_.File("eventos"))) {
      // The recursive walk also yields the folders themselves, which are skipped.
      if (item.is_regular_file()) gravados.push_back(item.path().lexically_normal().string());
    }
    // Directory order is unspecified, so both lists are sorted before they are compared. Comparing
    // them whole also catches a file too many, such as one event written twice.
    std::sort(gravados.begin(), gravados.end());
    const std::string nomeCarta = pastaCarta + "/110110" + a.chave + "01-procEventoNFe.xml";
    const std::string nomeCancelamento =
        pastaCancelamento + "/110111" + a.chave + "01-procEventoNFe.xml";
    std::vector<std::string> esperados = {nomeCarta, nomeCancelamento};
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(gravados, esperados);
    for (const std::string& arquivo : gravados) {
      // In the reply an event may inherit its namespace or carry a prefix. On its own in a file it
      // needs the declaration and the default namespace, in whichever form it arrived.
      EXPECT_THAT(test::ReadFile(arquivo),
                  StartsWith(kDeclaracaoUTF8 + "<procEventoNFe versao=\"1.00\" "
                                               "xmlns=\"http://www.portalfiscal.inf.br/nfe\""));
      test::ConferirSchema(arquivo, "procEventoNFe_v1.00.xsd");
      // The simulator's prefixed form prefixes the signed event too, which no signature
      // survives; the compact and indented forms carry it as signed.
      if (!caso.prefixed) test::ConferirAssinatura(arquivo, "infEvento");
    }
  }
}

TEST_F(ConsultaTest, CancelamentoSendsOneEventPerDocumentWithItsProtocol) {
  const Autorizada primeira = Autorizar(101);
  const Autorizada segunda = Autorizar(102);
  Carregar("primeira.xml", primeira.assinada);
  Carregar("segunda.xml", segunda.assinada);

  ASSERT_TRUE(NFe().Cancelamento(kJustificativa, 7));

  const std::vector<SimulatorRequest> eventos = sefaz_.Requests("evento");
  // Two requests with one event each, not one request with two events; both use the lot number
  // given.
  ASSERT_EQ(eventos.size(), 2u);
  const Autorizada* documentos[] = {&primeira, &segunda};
  for (std::size_t i = 0; i < eventos.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& corpo = eventos[i].body;
    EXPECT_EQ(eventos[i].authority, "SP");
    EXPECT_THAT(eventos[i].items, ElementsAre("135"));
    EXPECT_EQ(eventos[i].signaturesOk, true);
    EXPECT_THAT(corpo, HasSubstr("<idLote>7</idLote>"));
    EXPECT_THAT(corpo, HasSubstr("<cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>" +
                                 std::string(test::kCNPJEmitente) + "</CNPJ><chNFe>" +
                                 documentos[i]->chave + "</chNFe>"));
    // The documents were loaded as signed and hold no protocol, so the one sent here was learnt
    // from the consultation.
    EXPECT_THAT(corpo, HasSubstr("<nProt>" + documentos[i]->protocolo + "</nProt><xJust>" +
                                 kJustificativa + "</xJust>"));
  }
  // Each document was consulted first.
  const std::vector<SimulatorRequest> consultas = sefaz_.Requests("consulta");
  ASSERT_EQ(consultas.size(), 2u);
  // Only the order within each pair is fixed. Consulting both documents before sending either
  // event would pass, just like alternating.
  EXPECT_LT(consultas[0].seq, eventos[0].seq);
  EXPECT_LT(consultas[1].seq, eventos[1].seq);
}

TEST_F(ConsultaTest, CancellationEventWithoutProtocolTakesTheConsultedOne) {
  const Autorizada a = Autorizar(105);
  // Loaded as signed: the document holds no protocol.
  Carregar("assinada.xml", a.assinada);
  // Neither the key nor the protocol is filled in: the loaded document and its consultation have
  // to supply them.
  TInfEvento& evento = NFe().EventoNFe().Evento().New().InfEvento;
  evento.dhEvento = kRelogio;
  evento.tpEvento = TpcnTpEvento::teCancelamento;
  evento.detEvento.xJust = kJustificativa;

  ASSERT_TRUE(NFe().EnviarEvento(3));

  // The protocol is written back into the caller's event, not just into the message sent.
  EXPECT_EQ(evento.detEvento.nProt, a.protocolo);
  // Requests of all services in order, the authorisation included, so only the last two are
  // examined. The size check keeps the subtraction below from wrapping around.
  const std::vector<SimulatorRequest> pedidos = sefaz_.Requests();
  ASSERT_GE(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[pedidos.size() - 2].service, "consulta");
  EXPECT_EQ(pedidos.back().service, "evento");
  EXPECT_THAT(pedidos.back().items, ElementsAre("135"));
  EXPECT_THAT(pedidos.back().body, HasSubstr("<nProt>" + a.protocolo + "</nProt>"));
}

TEST_F(ConsultaTest, CancelamentoFailuresRaiseAReason) {
  const Autorizada autorizada = Autorizar(111);
  // Kept apart from the first document, which gets cancelled along the way: a duplicate would
  // otherwise be refused before the deadline comes into question.
  const Autorizada antiga = Autorizar(113);
  NotaFiscal& rascunho = NFe().NotasFiscais().Add();
  rascunho.NFe() = test::DocumentoHomologacao(112);
  rascunho.Assinar();
  const std::string desconhecida = rascunho.XMLAssinado();
  NFe().NotasFiscais().Clear();

  // Unlike Regra, this also scripts the rule, since the cases call it from inside their own
  // preparation.
  const auto regraEvento = [&](std::function<void(SimulatorRule&)> preencher) {
    SimulatorRule regra;
    regra.service = "evento";
    preencher(regra);
    sefaz_.Script(regra);
  };
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    // Empty for the case that must succeed; otherwise the start of the expected message.
    std::string motivo;
    int eventos;  // event requests this case sends
  };
  // The order of the cases matters, as they share the simulator's records. The refused lot
  // registers nothing, so the next case can succeed; that success is what makes the later attempt
  // a duplicate. It also relies on the scripted refusal not reaching past its own case.
  const Caso casos[] = {
      {"no document", [] {}, "Nenhuma Nota Fiscal Eletrônica Informada!", 0},
      {"unknown to the authority", [&] { Carregar("desconhecida.xml", desconhecida); }, kMotivo217,
       0},
      {"event lot refused",
       [&] {
         Carregar("autorizada.xml", autorizada.assinada);
         regraEvento([](SimulatorRule& r) { r.cStat = 108; });
       },
       "Serviço Paralisado Momentaneamente (curto prazo)", 1},
      {"registered", [&] { Carregar("autorizada.xml", autorizada.assinada); }, "", 1},
      {"event lot not answered",
       [&] {
         Carregar("autorizada.xml", autorizada.assinada);
         regraEvento([](SimulatorRule& r) {
           r.body = "empty_result";
           r.process = true;
         });
       },
       "Erro ao obter resposta do webservice.", 1},
      {"cancelled before", [&] { Carregar("autorizada.xml", autorizada.assinada); },
       "Rejeição: Duplicidade de Evento", 1},
      // A week and an hour after its authorisation (the last case: the clock stays).
      {"past the cancellation deadline",
       [&] {
         Carregar("antiga.xml", antiga.assinada);
         sefaz_.SetClock("2024-05-17T16:00:00-03:00");
       },
       "Rejeição: Prazo de cancelamento superior ao previsto na Legislação", 1},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    NFe().NotasFiscais().Clear();
    caso.preparar();
    // The simulator's log grows through all cases, so each one counts from here. Zero new events
    // shows that the failure came before anything was sent.
    const std::size_t antes = sefaz_.Requests("evento").size();

    if (caso.motivo.empty()) {
      EXPECT_TRUE(NFe().Cancelamento(kJustificativa, 9));
    } else {
      const std::string mensagem = MessageOf([&] { NFe().Cancelamento(kJustificativa, 9); });
      // Only the beginning is fixed, because the message may go on with further details. The whole
      // of it is then required in the log.
      EXPECT_THAT(mensagem, StartsWith(caso.motivo));
      EXPECT_EQ(c_.log.back(), "ERRO: " + mensagem);
    }
    EXPECT_EQ(sefaz_.Requests("evento").size() - antes, static_cast<std::size_t>(caso.eventos));
    EXPECT_EQ(NFe().Status(), TStatusOrvNFe::stIdle);
  }
}

// The component's entry point over the transmit hook: no network.
class ConsultarTest : public ::testing::Test {
 protected:
  ConsultarTest() {
    // The services need addresses to be resolved before a request reaches the hook, but nothing
    // connects to this one.
    c_.Tabela(test::SimulatorServiceTable("https://127.0.0.1:9"));
    transmissor_.Ligar(c_.nfe());
    // One reply serves all posts of a test, which the test with three consultations depends on.
    // Its status is 217, so a loaded document has nothing to take from it.
    transmissor_.respostas = {{Resposta(kMotivo217, 217)}};
  }

  // The smallest reply that can be read: it has a status but no protocol and no events. A test
  // that wants more inserts it before the closing retConsSitNFe tag.
  static std::string Resposta(const std::string& motivo, int cStat) {
    return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
           "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4\">"
           "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2"
           "</tpAmb><verAplic>SP</verAplic><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" + motivo +
           "</xMotivo><cUF>35</cUF></retConsSitNFe></nfeResultMsg></soap12:Body>"
           "</soap12:Envelope>";
  }

  // The document is generated but not signed. That is enough here, because a reply without a
  // protocol leads to no digest comparison.
  NotaFiscal& Nota(int nNF) {
    NotaFiscal& nota = c_.nfe().NotasFiscais().Add();
    nota.NFe() = test::DocumentoHomologacao(nNF);
    nota.GerarXML();
    return nota;
  }

  // The key of each request posted, in order.
  std::vector<std::string> ChavesConsultadas() const {
    std::vector<std::string> chaves;
    for (const auto& post : transmissor_.posts) {
      // Skips the 7 characters of the tag itself. Each post must be a consultation, since the tag
      // is expected to be present.
      const std::size_t inicio = post.dados.find("<chNFe>") + 7;
      chaves.push_back(post.dados.substr(inicio, post.dados.find("</chNFe>") - inicio));
    }
    return chaves;
  }

  ComponenteWeb c_;
  test::Transmissor transmissor_;
};

TEST_F(ConsultarTest, WithoutKeyOrDocumentFailsBeforeAnyCall) {
  const std::string texto = "Nenhuma Nota Fiscal Eletrônica ou Chave Informada!";
  EXPECT_EQ(MessageOf([&] { c_.nfe().Consultar(); }), texto);
  EXPECT_EQ(c_.log.back(), "ERRO: " + texto);

  c_.tratar = true;
  // With the error handled by the application no exception is raised, and the call has to stop
  // there: the empty list of posts covers this attempt and the one before.
  EXPECT_TRUE(c_.nfe().Consultar()) << "a handled check lets the call end";
  EXPECT_TRUE(transmissor_.posts.empty());
}

TEST_F(ConsultarTest, KeyEmptiesTheListAndNoKeyConsultsEveryDocumentInOrder) {
  // The key is copied at once, so it does not matter what adding the second document does to the
  // first.
  const std::string primeira = Nota(61).NumID();
  const std::string segunda = Nota(62).NumID();

  EXPECT_TRUE(c_.nfe().Consultar());
  EXPECT_THAT(ChavesConsultadas(), ElementsAre(primeira, segunda));
  EXPECT_EQ(c_.nfe().NotasFiscais().Count(), 2);

  const std::string outra = Chave(35, 55, 63);
  // The prefix is dropped on the way to the request: the key posted is the bare one. The posts
  // accumulate, hence the two earlier keys in the next comparison.
  EXPECT_TRUE(c_.nfe().Consultar("NFe" + outra, true));
  EXPECT_THAT(ChavesConsultadas(), ElementsAre(primeira, segunda, outra));
  // Emptied although the reply was 217: asking by key discards the loaded documents whatever the
  // answer.
  EXPECT_EQ(c_.nfe().NotasFiscais().Count(), 0);
  EXPECT_TRUE(c_.nfe().WebServices().Consulta().ExtrairEventos());
  EXPECT_EQ(c_.nfe().WebServices().Consulta().cStat(), 217);
}

TEST_F(ConsultarTest, ReplyThatCannotBeReadGivesItsTextAsMessage) {
  transmissor_.respostas = {
      {"<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/"
       "soap-envelope\"><soap12:Body><nfeResultMsg>Servico indisponivel"
       "</nfeResultMsg></soap12:Body></soap12:Envelope>"}};
  TNFeConsulta& consulta = c_.nfe().WebServices().Consulta();
  consulta.SetNFeChave(Chave(35, 55, 64));
  EXPECT_FALSE(consulta.Executar());
  // No status could be read, so it stays at zero, and Msg is the only place where the reason can
  // be found.
  EXPECT_EQ(consulta.cStat(), 0);
  EXPECT_EQ(consulta.Msg(), "Erro ao obter resposta do webservice.\r\nServico indisponivel");
}

TEST_F(ConsultarTest, EventNamesThatAreNoDigitsNeverLeaveTheEventFolder) {
  TempDir pastas;
  c_.conf().Arquivos().SetPathEvento(pastas.File("eventos"));
  const std::string chave = Chave(35, 55, 65);
  // The Id holds path steps and letters where a type, a key and a sequence are expected. File
  // names are built from such values, so this one would point outside the event folder if it were
  // used as it came.
  const std::string evento =
      "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID../../../../"
      "fora/" +
      std::string(50, 'x') +
      "\"><CNPJ>11222333000181</CNPJ><tpEvento>110110</tpEvento>"
      "</infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpEvento>110110</tpEvento>"
      "</infEvento></retEvento></procEventoNFe>";
  std::string resposta = Resposta("Autorizado o uso da NF-e", 100);
  // Placed inside retConsSitNFe, where the events of a real reply stand; after the closing tag it
  // would not belong to the reply.
  resposta.insert(resposta.find("</retConsSitNFe>"), evento);
  transmissor_.respostas = {{resposta}};

  ASSERT_TRUE(c_.nfe().Consultar(chave, true));

  std::vector<std::string> gravados;
  // The walk starts one level above the event folder, so a file written beside that folder is
  // counted too.
  for (const auto& item : std::filesystem::recursive_directory_iterator(pastas.Path())) {
    if (item.is_regular_file()) gravados.push_back(item.path().filename().string());
  }
  ASSERT_EQ(gravados.size(), 1u) << "only inside the event folder";
  // The file is still written, but under a name of 14 digits with nothing of the Id in it. The
  // pattern must match the whole name.
  EXPECT_THAT(gravados[0], testing::MatchesRegex("[0-9]{14}-procEventoNFe\\.xml"));
  EXPECT_FALSE(std::filesystem::exists(pastas.File("fora")));
}

}  // namespace
}  // namespace orv
