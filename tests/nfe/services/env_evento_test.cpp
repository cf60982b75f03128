// The event reception call against the tax-authority simulator: cancellation and the four
// manifests signed, valid and answered, each accepted event's procEventoNFe saved (checked by
// xmllint and xmlsec1), duplicates and lot rejections, routing by event type and emission form,
// answers matched by key, type and sequence, accented texts on the wire, prefixed replies, and
// the checks made before anything is sent. Then the component's EnviarEvento.

#include "nfe/services/env_evento.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dfe/config/registration.h"
#include "dfe/security/ssl.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/web_services.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/nfe/services/componentes_falsos.h"
#include "tests/nfe/services/dados_eventos.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/sefaz_simulator.h"

namespace orv {
namespace {

using enum TpcnTpEvento;
using test::ComponenteWeb;
using test::kChaveRJ;
using test::kChaveSP;
using test::kCNPJ;
using test::kCNPJDestinatario;
using test::kMomento;
using test::kProtocolo;
using test::MessageOf;
using test::ReadFile;
using test::SefazSimulator;
using test::SimulatorRequest;
using test::SimulatorRule;
using test::TestCerts;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The trailing slash belongs to the value, since ValidaContraSchema appends a bare schema file
// name to it.
const std::string kSchemas = std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/";

// Exit code 0 and the tool's words, or its messages.
testing::AssertionResult Ferramenta(const std::vector<std::string>& argv) {
  // The exit code alone decides the result. The tool's output goes into the failure message, so an
  // EXPECT_TRUE around this call shows what xmllint or xmlsec1 complained about. argv must not be
  // empty, because argv[0] names the tool in that message.
  const test::ProgramResult r = test::RunProgram(argv);
  if (r.exitCode == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << argv[0] << " " << r.exitCode << ": " << r.output;
}
// --noout keeps xmllint from echoing the document, so the captured output holds its messages and
// not the XML.
testing::AssertionResult ValidaContraSchema(const std::string& arquivo, const std::string& xsd) {
  return Ferramenta({"xmllint", "--noout", "--schema", kSchemas + xsd, arquivo});
}
// xmlsec1 reads no schema here, so --id-attr tells it that Id on infEvento is an identifier.
// Without that it could not resolve the signature's reference to the event's Id. The certificate
// must also chain to the test CA.
testing::AssertionResult AssinaturaVerifica(const std::string& arquivo) {
  return Ferramenta({"xmlsec1", "--verify", "--trusted-pem", TestCerts().CaCert, "--id-attr:Id",
                     "http://www.portalfiscal.inf.br/nfe:infEvento", arquivo});
}

// Builds a scripted reply for the service called "evento", the name the tests also pass to
// sefaz_.Requests. The callback sets the fields that differ from the default reply, and the result
// goes to sefaz_.Script.
SimulatorRule RegraEvento(const std::function<void(SimulatorRule&)>& preencher) {
  return test::RuleFor("evento", preencher);
}

// The component over the simulator, event files below their own folder (by CNPJ, with the
// literal and type levels), date-times at "-03:00".
class EnvEventoTest : public ::testing::Test {
 public:
  // Both members are already constructed when this body runs, so it may read the simulator's table
  // and the component's folder. The settings made here decide the paths and times the tests
  // expect: a cancellation by 11222333000181 lands in Evento/Cancelamento below that CNPJ's
  // folder.
  EnvEventoTest() {
    c_.Tabela(sefaz_.ServiceTable());
    // The fixed clock is what makes registration times comparable: the tests expect dhRegEvento to
    // be exactly 2 May 2024 10:00:05.
    sefaz_.SetClock("2024-05-02T10:00:05-03:00");
    TConfiguracoesNFe& conf = c_.conf();
    conf.Arquivos().SetSalvar(true);
    conf.Arquivos().SetPathEvento(Eventos());
    conf.Arquivos().SetSepararPorCNPJ(true);
    conf.Arquivos().SetAdicionarLiteral(true);
    // With manual detection the offset comes from the next line, not from the machine running the
    // tests.
    conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
  }

  // A suffix on the component's folder name, not a folder inside it, which keeps processed events
  // apart from the request and reply files that c_.Arquivos() lists.
  std::string Eventos() const { return c_.Pasta() + "-eventos"; }
  // Returns the component's own lot, which keeps its events and their answers after a send. A test
  // that sends a second, separate lot therefore calls Evento().Clear() first.
  TEventoNFe& Lote() { return c_.nfe().EventoNFe(); }
  TNFeEnvEvento& Servico() { return c_.nfe().WebServices().EnvEvento(); }

  // Appends an event with the fields common to the tests and returns it for the caller to finish.
  // The detail stays empty, and the sequence is 1, so a second event of the same type and key
  // needs another nSeqEvento.
  TInfEvento& Novo(TpcnTpEvento tipo, const std::string& chave = kChaveSP) {
    TInfEvento& inf = Lote().Evento().New().InfEvento;
    inf.tpEvento = tipo;
    inf.chNFe = chave;
    inf.CNPJ = kCNPJ;
    inf.dhEvento = kMomento;
    inf.nSeqEvento = 1;
    return inf;
  }
  // Adds what the cancellation schema requires: the protocol and a long enough justification.
  // Tests of invalid input start from this event and spoil one of the two, for example by setting
  // xJust to "curta".
  TInfEvento& Cancelamento(const std::string& chave = kChaveSP) {
    TInfEvento& inf = Novo(teCancelamento, chave);
    inf.detEvento.nProt = kProtocolo;
    inf.detEvento.xJust = "Cancelamento por erro de digitacao";
    return inf;
  }
  // A manifest of the recipient, received by the national environment (91).
  TInfEvento& Manifestacao(TpcnTpEvento tipo) {
    TInfEvento& inf = Novo(tipo);
    inf.CNPJ = kCNPJDestinatario;
    inf.SetcOrgao(91);
    // Of the four manifests, this one needs a justification; the others are sent without it and
    // still validate.
    if (tipo == teManifDestOperNaoRealizada) {
      inf.detEvento.xJust = "Mercadoria devolvida ao transportador";
    }
    return inf;
  }

  // The last request the simulator received.
  SimulatorRequest UltimoPedido() const {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The fallback
    // to an empty request keeps back() from being called on an empty vector, so a missing request
    // shows up as test failures and not as a crash.
    const std::vector<SimulatorRequest> pedidos = sefaz_.Requests("evento");
    EXPECT_FALSE(pedidos.empty());
    return pedidos.empty() ? SimulatorRequest{} : pedidos.back();
  }

  // The message sent, as a file for the command-line tools.
  std::string MensagemEnviada() {
    // DadosMsg is the bare event message, without the SOAP envelope, which is why it can be
    // validated directly against the envEvento schema. Repeated calls reuse one file name, so
    // check the file before sending the next lot.
    const std::string arquivo = c_.Pasta() + "-mensagem.xml";
    test::WriteFile(arquivo, Servico().DadosMsg());
    return arquivo;
  }

  // Declared before the component so that it is built first and destroyed last: the service
  // addresses given to c_ stay served for as long as c_ exists.
  SefazSimulator sefaz_;
  ComponenteWeb c_;
};

// ---- Accepted events ----

TEST_F(EnvEventoTest, ACancellationIsSignedValidAnsweredAndFiled) {
  // itemCStat scripts the status of the individual events, in lot order. Left unscripted, the
  // simulator answers a new event with 136, as it knows no document of the key.
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135}; }));
  Cancelamento();
  ASSERT_TRUE(c_.nfe().EnviarEvento(42));

  TNFeEnvEvento& servico = Servico();
  // Two levels of status are checked: 128 says that the lot was processed, while 135, further
  // down, is the answer to the single event.
  EXPECT_EQ(servico.cStat(), 128);
  EXPECT_EQ(servico.Msg(), servico.xMotivo());
  EXPECT_FALSE(servico.xMotivo().empty());
  // The Id is "ID", the six-digit type, the 44-digit key and the sequence in two digits: 2 + 6 +
  // 44 + 2 = 54 characters.
  const std::string id = std::string("ID110111") + kChaveSP + "01";
  const TInfEventoCollectionItem& item = Lote().Evento().Items(0);
  EXPECT_EQ(item.InfEvento.id, id);
  EXPECT_EQ(item.RetInfEvento.cStat, 135);
  EXPECT_THAT(item.RetInfEvento.nProt, StartsWith("135240"));
  EXPECT_EQ(item.RetInfEvento.dhRegEvento, EncodeDateTime(2024, 5, 2, 10, 0, 5, 0));
  EXPECT_EQ(item.RetInfEvento.tpAmb, TpcnTipoAmbiente::taHomologacao);

  // What the simulator received and how its own checks went.
  const SimulatorRequest pedido = UltimoPedido();
  EXPECT_EQ(pedido.authority, "SP");
  EXPECT_EQ(pedido.soapAction.value_or(""),
            "http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEvento");
  // schemaOk and signaturesOk are optional. Comparing with an optional holding true fails both
  // when the check failed and when the simulator did not run it.
  EXPECT_EQ(pedido.schemaOk, std::optional<bool>(true));
  EXPECT_EQ(pedido.signaturesOk, std::optional<bool>(true));
  ASSERT_EQ(pedido.details.size(), 1u);
  EXPECT_EQ(pedido.details[0].schema.value_or(""), "e110111_v1.00.xsd");
  EXPECT_EQ(pedido.details[0].ok, std::optional<bool>(true));

  // The same checks by the command-line tools.
  const std::string mensagem = MensagemEnviada();
  EXPECT_TRUE(ValidaContraSchema(mensagem, "envEvento_v1.00.xsd"));
  EXPECT_TRUE(AssinaturaVerifica(mensagem));
  // The message is embedded in a SOAP envelope, and an XML declaration may stand only at the very
  // start of a document.
  EXPECT_EQ(servico.DadosMsg().find("<?xml"), std::string::npos);

  // The processed event: in the event folder, valid, its signature intact, kept in XML.
  const std::string arquivo =
      Eventos() + "/11222333000181/Evento/Cancelamento/" + KeepDigits(id) + "-procEventoNFe.xml";
  // KeepDigits drops the leading "ID", so the file name starts with the 52 digits of type, key and
  // sequence.
  EXPECT_EQ(item.RetInfEvento.NomeArquivo, arquivo);
  ASSERT_TRUE(std::filesystem::exists(arquivo));
  EXPECT_TRUE(ValidaContraSchema(arquivo, "procEventoNFe_v1.00.xsd"));
  EXPECT_TRUE(AssinaturaVerifica(arquivo));
  const std::string salvo = ReadFile(arquivo);
  EXPECT_EQ(item.RetInfEvento.XML, salvo);
  // The expected start also fixes where the namespace stands: it is declared once on
  // procEventoNFe, and evento inherits it instead of repeating it.
  EXPECT_THAT(salvo, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe "
                                "versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                "<evento versao=\"1.00\"><infEvento Id=\"" +
                                id + "\">"));
  EXPECT_THAT(salvo, HasSubstr("</infEvento><Signature xmlns=\"http://www.w3.org/2000/09/"
                               "xmldsig#\"><SignedInfo>"));
  EXPECT_THAT(salvo,
              HasSubstr("</Signature></evento><retEvento versao=\"1.00\"><infEvento Id=\"ID" +
                        item.RetInfEvento.nProt + "\">"));
  // The file name is recorded twice, in the lot's event and in the service's own copy of the
  // reply, and both must agree.
  EXPECT_EQ(servico.EventoRetorno().retEvento.Items(0).RetInfEvento.NomeArquivo, arquivo);

  // The request and reply files carry the lot number.
  EXPECT_EQ(c_.Arquivos(), (std::vector<std::string>{"42-eve-soap.xml", "42-eve.xml",
                                                     "42-ped-eve-soap.xml", "42-ped-eve.xml"}));
  EXPECT_THAT(c_.log, testing::Contains(AllOf(HasSubstr("Status Código: 128 \r\n"),
                                              HasSubstr("Recebimento: 02/05/2024 10:00:05 \r\n"))));
}

// One component sends four lots in turn, so the test also shows that routing and results of one
// type do not leak into the next. Contingency is switched on for the whole loop, yet layout and
// address must remain those of the national environment.
TEST_F(EnvEventoTest, TheFourManifestsGoToTheNationalEnvironment) {
  // Also in contingency: the national environment receives them.
  c_.conf().Geral().SetFormaEmissao(TpcnTipoEmissao::teSVCAN);
  const std::vector<std::pair<TpcnTpEvento, std::string>> tipos = {
      {teManifDestConfirmacao, "ConfirmacaoDaOperacao"},
      {teManifDestCiencia, "CienciaDaOperacao"},
      {teManifDestDesconhecimento, "DesconhecimentoDaOperacao"},
      {teManifDestOperNaoRealizada, "OperacaoNaoRealizada"}};
  for (const auto& [tipo, pasta] : tipos) {
    SCOPED_TRACE(TpEventoToStr(tipo));
    // Without this the earlier manifests would stay in the lot, and both Items(0) and the expected
    // single detail would be wrong from the second round on.
    Lote().Evento().Clear();
    Manifestacao(tipo);
    ASSERT_TRUE(c_.nfe().EnviarEvento(7));
    const TInfEventoCollectionItem& item = Lote().Evento().Items(0);
    // The simulator knows no document of that key.
    EXPECT_EQ(item.RetInfEvento.cStat, 136);
    EXPECT_EQ(Servico().Layout(), TLayOut::LayNFeEventoAN);

    const SimulatorRequest pedido = UltimoPedido();
    EXPECT_EQ(pedido.authority, "AN");
    // The operation as the national environment publishes it.
    EXPECT_EQ(pedido.soapAction.value_or(""),
              "http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEventoNF");
    EXPECT_EQ(pedido.schemaOk, std::optional<bool>(true));
    EXPECT_EQ(pedido.signaturesOk, std::optional<bool>(true));
    ASSERT_EQ(pedido.details.size(), 1u);
    // The schema name follows from the type code: teManifDestCiencia, 210210, must be checked
    // against e210210_v1.00.xsd.
    EXPECT_EQ(pedido.details[0].schema.value_or(""), "e" + TpEventoToStr(tipo) + "_v1.00.xsd");
    EXPECT_EQ(pedido.details[0].ok, std::optional<bool>(true));
    const std::string mensagem = MensagemEnviada();
    EXPECT_TRUE(ValidaContraSchema(mensagem, "envEvento_v1.00.xsd"));
    EXPECT_TRUE(AssinaturaVerifica(mensagem));

    // Stops here when nothing was saved, since the tools below would otherwise be given an empty
    // file name.
    ASSERT_FALSE(item.RetInfEvento.NomeArquivo.empty());
    // The CNPJ folder is not the 11222333000181 of the cancellations, because a manifest carries
    // the recipient's CNPJ.
    EXPECT_THAT(item.RetInfEvento.NomeArquivo, StartsWith(Eventos() + "/34028316000103/Evento/"));
    EXPECT_TRUE(ValidaContraSchema(item.RetInfEvento.NomeArquivo, "procEventoNFe_v1.00.xsd"));
    EXPECT_TRUE(AssinaturaVerifica(item.RetInfEvento.NomeArquivo));
  }
}

// Status 155 must lead to a saved procEventoNFe just as 135 and 136 do in the other tests.
TEST_F(EnvEventoTest, ALateCancellationIsFiledLikeAnAcceptedOne) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {155}; }));
  Cancelamento();
  ASSERT_TRUE(c_.nfe().EnviarEvento(1));
  const TRetInfEvento& ret = Lote().Evento().Items(0).RetInfEvento;
  EXPECT_EQ(ret.cStat, 155);
  EXPECT_TRUE(ValidaContraSchema(ret.NomeArquivo, "procEventoNFe_v1.00.xsd"));
  EXPECT_TRUE(AssinaturaVerifica(ret.NomeArquivo));
}

// ---- Other answers ----

TEST_F(EnvEventoTest, ARepeatedEventGetsOnlyTheAnswerFields) {
  // No reply is scripted: the test relies on the simulator remembering the events it accepted, so
  // that the second send meets the first one.
  Manifestacao(teManifDestCiencia);
  ASSERT_TRUE(c_.nfe().EnviarEvento(1));
  ASSERT_EQ(Lote().Evento().Items(0).RetInfEvento.cStat, 136);

  // The same key, type and sequence once more, in a lot whose event kept no answer.
  Lote().Evento().Clear();
  Manifestacao(teManifDestCiencia);
  ASSERT_TRUE(c_.nfe().EnviarEvento(2));
  const TRetInfEvento& ret = Lote().Evento().Items(0).RetInfEvento;
  // 573 refuses the repeat. Status, reason and time are copied to the event, while protocol, XML,
  // file name and Id stay empty, because there is no new registration to file.
  EXPECT_EQ(ret.cStat, 573);
  EXPECT_FALSE(ret.xMotivo.empty());
  EXPECT_EQ(ret.dhRegEvento, EncodeDateTime(2024, 5, 2, 10, 0, 5, 0));
  EXPECT_EQ(ret.nProt, "");
  EXPECT_EQ(ret.XML, "");
  EXPECT_EQ(ret.NomeArquivo, "");
  EXPECT_EQ(ret.Id, "");
  EXPECT_EQ(Servico().EventoRetorno().retEvento.Items(0).RetInfEvento.cStat, 573);
}

TEST_F(EnvEventoTest, ALotRejectionGivesFalseAndAnswersNoEvent) {
  // cStat sets the status of the whole lot, unlike itemCStat, which sets that of its events. The
  // reply then carries no event answers at all.
  sefaz_.Script(RegraEvento([](SimulatorRule& r) {
    r.cStat = 215;
    r.xMotivo = "Rejeicao: Falha no schema XML";
  }));
  Cancelamento();
  TNFeEnvEvento& servico = Servico();
  // Executar is called directly here, so the lot number that EnviarEvento takes as its argument
  // has to be set by hand.
  servico.SetidLote(9);
  EXPECT_FALSE(servico.Executar());
  EXPECT_EQ(servico.cStat(), 215);
  EXPECT_EQ(servico.Msg(), "Rejeicao: Falha no schema XML");
  EXPECT_EQ(servico.EventoRetorno().retEvento.Count(), 0);
  // Comparing with a default-constructed answer proves that none of its fields was touched, not
  // just the status.
  EXPECT_EQ(Lote().Evento().Items(0).RetInfEvento, TRetInfEvento());

  // Through the component the reason is raised.
  sefaz_.Script(RegraEvento([](SimulatorRule& r) {
    r.cStat = 225;
    r.xMotivo = "Rejeicao: Falha no Schema XML do lote";
  }));
  // The event left from the first part is sent again. The same kind of rejection that made
  // Executar return false now surfaces as an exception carrying the authority's reason.
  EXPECT_EQ(MessageOf([&] { c_.nfe().EnviarEvento(10); }), "Rejeicao: Falha no Schema XML do lote");
  EXPECT_EQ(Lote().Evento().Items(0).RetInfEvento, TRetInfEvento());
}

TEST_F(EnvEventoTest, WithoutSavingNothingIsFiledButTheXmlIsKept) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135}; }));
  c_.conf().Arquivos().SetSalvar(false);
  Cancelamento();
  // A marker value: it must survive the call, which shows that NomeArquivo is left alone when
  // nothing is saved, not cleared.
  Lote().Evento().Items(0).RetInfEvento.NomeArquivo = "anterior.xml";
  ASSERT_TRUE(c_.nfe().EnviarEvento(3));
  const TRetInfEvento& ret = Lote().Evento().Items(0).RetInfEvento;
  EXPECT_EQ(ret.NomeArquivo, "anterior.xml");
  EXPECT_THAT(ret.XML, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe "));
  EXPECT_FALSE(std::filesystem::exists(Eventos()));
}

TEST_F(EnvEventoTest, EachEventOfAKeyTakesItsOwnAnswer) {
  // Two events of one key and sequence that differ in type only.
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {136, 135}; }));
  for (TpcnTpEvento tipo : {tePedProrrog1, tePedProrrog2}) {
    TDetEvento& det = Novo(tipo).detEvento;
    det.nProt = kProtocolo;
    TitemPedidoCollectionItem& item = det.itemPedido.New();
    item.numItem = 1;
    item.qtdeItem = Currency::FromInt(2);
  }
  ASSERT_TRUE(c_.nfe().EnviarEvento(4));
  const TRetInfEvento& primeiro = Lote().Evento().Items(0).RetInfEvento;
  const TRetInfEvento& segundo = Lote().Evento().Items(1).RetInfEvento;
  EXPECT_EQ(primeiro.cStat, 136);
  EXPECT_EQ(segundo.cStat, 135);
  EXPECT_NE(primeiro.nProt, segundo.nProt);
  EXPECT_THAT(primeiro.XML, HasSubstr("<tpEvento>111500</tpEvento>"));
  EXPECT_THAT(segundo.XML, HasSubstr("<tpEvento>111501</tpEvento>"));
  EXPECT_TRUE(AssinaturaVerifica(primeiro.NomeArquivo));
  EXPECT_TRUE(AssinaturaVerifica(segundo.NomeArquivo));
}

TEST_F(EnvEventoTest, EachDetailOfAMixedLotIsCheckedAgainstItsOwnSchema) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135, 135}; }));
  Cancelamento();
  // The letter takes a different detail schema from the cancellation beside it, so one lot has to
  // be checked against two schemas.
  Novo(teCCe).detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, 100";
  ASSERT_TRUE(c_.nfe().EnviarEvento(19));
  EXPECT_EQ(Lote().Evento().Items(0).RetInfEvento.cStat, 135);
  EXPECT_EQ(Lote().Evento().Items(1).RetInfEvento.cStat, 135);
  const SimulatorRequest pedido = UltimoPedido();
  ASSERT_EQ(pedido.details.size(), 2u);
  EXPECT_EQ(pedido.details[0].schema.value_or(""), "e110111_v1.00.xsd");
  EXPECT_EQ(pedido.details[1].schema.value_or(""), "e110110_v1.00.xsd");

  // A cancellation detail that breaks its own schema is still refused in such a lot.
  Lote().Evento().Clear();
  Cancelamento().detEvento.xJust = "curta";
  Novo(teCCe).detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, 100";
  EXPECT_THAT(MessageOf([&] { c_.nfe().EnviarEvento(20); }),
              AllOf(StartsWith("Falha na validação dos dados do Evento: "), HasSubstr("xJust")));
  // Still 1, the request of the first lot: one invalid detail holds back the whole second lot,
  // including its valid correction letter.
  EXPECT_EQ(sefaz_.Requests("evento").size(), 1u);
}

TEST_F(EnvEventoTest, AnsweredByTheSequenceToo) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {136, 135}; }));
  TInfEvento& primeira = Novo(teCCe);
  primeira.detEvento.xCorrecao = "Primeira correcao do endereco";
  // Same key and type as the first letter, so the sequence is all that tells the two apart. It
  // also ends the digits of the file name, hence "02-procEventoNFe.xml".
  TInfEvento& segunda = Novo(teCCe);
  segunda.nSeqEvento = 2;
  segunda.detEvento.xCorrecao = "Segunda correcao do endereco";
  ASSERT_TRUE(c_.nfe().EnviarEvento(5));
  EXPECT_EQ(Lote().Evento().Items(0).RetInfEvento.cStat, 136);
  EXPECT_EQ(Lote().Evento().Items(1).RetInfEvento.cStat, 135);
  EXPECT_THAT(Lote().Evento().Items(1).RetInfEvento.NomeArquivo, HasSubstr("02-procEventoNFe.xml"));
}

// The reply's schema makes type and sequence optional: an answer with the key alone is the
// answer of that key's event.
TEST_F(EnvEventoTest, AnAnswerCarryingOnlyTheKeyAnswersItsEvent) {
  const std::string motivo = "Rejeição: Prazo de cancelamento superior ao previsto na Legislação";
  // raw replaces the simulator's reply with this text. Its infEvento has chNFe but neither
  // tpEvento nor nSeqEvento, and the reason is accented, so the test also covers decoding of the
  // reply.
  sefaz_.Script(RegraEvento([&](SimulatorRule& r) {
    r.raw =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\"><retEnvEvento "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>7</idLote>"
        "<tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>128"
        "</cStat><xMotivo>Lote de evento processado</xMotivo><retEvento versao=\"1.00\">"
        "<infEvento><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao>"
        "<cStat>501</cStat><xMotivo>" +
        motivo + "</xMotivo><chNFe>" + std::string(kChaveSP) +
        "</chNFe><dhRegEvento>2024-05-02T10:00:05-03:00</dhRegEvento></infEvento></retEvento>"
        "</retEnvEvento></nfeResultMsg></soap:Body></soap:Envelope>";
  }));
  Cancelamento();
  TNFeEnvEvento& servico = Servico();
  servico.SetidLote(7);
  // True although the event itself was refused with 501: the result follows the lot's status, 128,
  // and the caller has to read each event's own answer.
  ASSERT_TRUE(servico.Executar());
  const TRetInfEvento& ret = Lote().Evento().Items(0).RetInfEvento;
  EXPECT_EQ(ret.cStat, 501);
  EXPECT_EQ(ret.xMotivo, motivo);
  EXPECT_EQ(ret.dhRegEvento, EncodeDateTime(2024, 5, 2, 10, 0, 5, 0));
}

// A reply that cannot be read is said to be so, with what came.
TEST_F(EnvEventoTest, AReplyThatCannotBeReadGivesItsText) {
  // Well-formed SOAP whose nfeResultMsg holds an erro element where retEnvEvento is expected, so
  // the failure arises in reading the answer and not in parsing the XML.
  const std::string resposta =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\"><erro>Servico "
      "indisponivel</erro></nfeResultMsg></soap:Body></soap:Envelope>";
  sefaz_.Script(RegraEvento([&](SimulatorRule& r) { r.raw = resposta; }));
  Cancelamento();
  const std::string mensagem = MessageOf([&] { c_.nfe().EnviarEvento(8); });
  EXPECT_THAT(mensagem, StartsWith("Erro ao obter resposta do webservice.\r\n"));
  EXPECT_THAT(mensagem, HasSubstr("Servico indisponivel"));
}

TEST_F(EnvEventoTest, APrefixedReplyIsReadAndFiledValid) {
  // prefixed makes the simulator write its reply with namespace prefixes. The answer must still be
  // found, and once joined with the signed event it has to validate and leave the signature
  // intact.
  sefaz_.Script(RegraEvento([](SimulatorRule& r) {
    r.itemCStat = {135};
    r.prefixed = true;
  }));
  Cancelamento();
  ASSERT_TRUE(c_.nfe().EnviarEvento(6));
  const TRetInfEvento& ret = Lote().Evento().Items(0).RetInfEvento;
  EXPECT_EQ(ret.cStat, 135);
  EXPECT_TRUE(ValidaContraSchema(ret.NomeArquivo, "procEventoNFe_v1.00.xsd"));
  EXPECT_TRUE(AssinaturaVerifica(ret.NomeArquivo));
}

// ---- Routing ----

TEST_F(EnvEventoTest, ACancellationGoesToTheAuthoriserOfTheKeyOrOfTheContingency) {
  // In normal emission the key decides the authority; in contingency the emission form does. The
  // key of São Paulo therefore appears three times with three different destinations.
  struct Caso {
    std::string chave;
    TpcnTipoEmissao forma;
    std::string autoridade;
  };
  const std::vector<Caso> casos = {
      {kChaveSP, TpcnTipoEmissao::teNormal, "SP"},
      // RJ is served by SVRS.
      {kChaveRJ, TpcnTipoEmissao::teNormal, "SVRS"},
      {kChaveSP, TpcnTipoEmissao::teSVCAN, "SVC-AN"},
      {kChaveSP, TpcnTipoEmissao::teSVCRS, "SVC-RS"},
  };
  // Three of the four cases share one key. Counting 1, 2, 3, 4 keeps each combination of key, type
  // and sequence new to the simulator.
  int sequencia = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.autoridade);
    sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135}; }));
    c_.conf().Geral().SetFormaEmissao(caso.forma);
    Lote().Evento().Clear();
    // The simulator keeps the events of every authoriser in one store.
    Cancelamento(caso.chave).nSeqEvento = ++sequencia;
    ASSERT_TRUE(c_.nfe().EnviarEvento(8));
    EXPECT_EQ(UltimoPedido().authority, caso.autoridade);
    // Contingency changes the address, not the layout, which is what sets these events apart from
    // the manifests.
    EXPECT_EQ(Servico().Layout(), TLayOut::LayNFeEvento);
    EXPECT_EQ(Lote().Evento().Items(0).RetInfEvento.cStat, 135);
  }
}

TEST_F(EnvEventoTest, AnNFCeEPECOfSaoPauloUsesItsOwnService) {
  // Appends a section to the simulator's table for this one service. It points at the simulator's
  // SP address, so a request sent by mistake would be recorded and caught by the last check.
  c_.Tabela(sefaz_.ServiceTable() +
            "[NFCe_SP_H]\r\nEventoEPEC_1.00=" + sefaz_.Url("SP", "NFeRecepcaoEvento4") + "\r\n");
  c_.conf().Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  c_.conf().WebServices().SetUF("SP");
  // Digits 21 and 22 of the key are the document model, here 65, which matches the NFC-e model
  // configured above.
  TInfEvento& epec = Novo(teEPECNFe, "35240511222333000181650010000000021123456782");
  epec.detEvento.cOrgaoAutor = 35;
  // No schema of the EPEC message is at hand: the check stops it before anything is sent.
  EXPECT_THROW(c_.nfe().EnviarEvento(11), EOrvDFeException);
  // Layout and address can be checked after the exception because the service settles both before
  // it validates the message.
  EXPECT_EQ(Servico().Layout(), TLayOut::LayNFCeEPEC);
  EXPECT_EQ(Servico().URL(), sefaz_.Url("SP", "NFeRecepcaoEvento4"));
  EXPECT_TRUE(sefaz_.Requests("evento").empty());
}

// ---- Checks before sending ----

TEST_F(EnvEventoTest, NothingIsSentWhenTheMessageOrADetailIsInvalid) {
  // montar receives the fixture as a parameter, so the lambdas capture nothing. They reach its
  // helpers through a base class reference, which works because the fixture declares them public.
  struct Caso {
    std::string nome;
    std::function<void(EnvEventoTest&)> montar;
    std::string inicio;
  };
  const std::vector<Caso> casos = {
      {"type without detail", [](EnvEventoTest& t) { t.Novo(teEncerramento); },
       "Falha na validação da Mensagem do Evento: "},
      {"justification too short",
       [](EnvEventoTest& t) { t.Cancelamento().detEvento.xJust = "curta"; },
       "Falha na validação dos dados do Evento: "},
      {"protocol missing", [](EnvEventoTest& t) { t.Cancelamento().detEvento.nProt.clear(); },
       "Falha na validação dos dados do Evento: "},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Lote().Evento().Clear();
    caso.montar(*this);
    // The start of the text tells which check refused the event: the one of the whole message or
    // the one of the event's own detail.
    EXPECT_THAT(MessageOf([&] { c_.nfe().EnviarEvento(12); }), StartsWith(caso.inicio));
    EXPECT_TRUE(sefaz_.Requests("evento").empty());
    // The component must return to idle after the exception; the next case reuses the same
    // component.
    EXPECT_EQ(c_.nfe().Status(), TStatusOrvNFe::stIdle);
  }
}

TEST_F(EnvEventoTest, AccentedTextsAreSignedAndSentAsTheSameBytes) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135}; }));
  // The accents have to reach the wire here, so their removal is switched off. The signature
  // covers the UTF-8 bytes, and re-encoding the text between signing and sending would invalidate
  // it.
  c_.conf().Geral().SetRetirarAcentos(false);
  Cancelamento().detEvento.xJust = "Cancelação por erro de digitação no preço";
  ASSERT_TRUE(c_.nfe().EnviarEvento(13));
  const SimulatorRequest pedido = UltimoPedido();
  EXPECT_THAT(pedido.body, HasSubstr("<xJust>Cancelação por erro de digitação no preço</xJust>"));
  EXPECT_EQ(pedido.signaturesOk, std::optional<bool>(true));
  EXPECT_TRUE(AssinaturaVerifica(Lote().Evento().Items(0).RetInfEvento.NomeArquivo));
  EXPECT_THAT(Lote().Evento().Items(0).RetInfEvento.XML,
              HasSubstr("<xJust>Cancelação por erro de digitação no preço</xJust>"));
}

// The justification holds &, < and >. Were they unescaped while the processed event is put
// together, the kept XML would no longer be well-formed and its signature could not be checked.
TEST_F(EnvEventoTest, MarkupCharactersStayEscapedInTheKeptProcessedEvent) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135}; }));
  Cancelamento().detEvento.xJust = "Troca de cliente & <dados> errados";
  ASSERT_TRUE(c_.nfe().EnviarEvento(18));
  const TRetInfEvento& ret = Lote().Evento().Items(0).RetInfEvento;
  EXPECT_THAT(ret.XML, HasSubstr("<xJust>Troca de cliente &amp; &lt;dados&gt; errados</xJust>"));
  EXPECT_EQ(ret.XML, ReadFile(ret.NomeArquivo));
  // What is kept in memory is a document as valid as the saved one.
  const std::string copia = c_.Pasta() + "-xml-mantido.xml";
  test::WriteFile(copia, ret.XML);
  EXPECT_TRUE(ValidaContraSchema(copia, "procEventoNFe_v1.00.xsd"));
  EXPECT_TRUE(AssinaturaVerifica(copia));
}

TEST_F(EnvEventoTest, ASignedEventThatCarriesADeclarationIsJoinedWithoutIt) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135}; }));
  // A signer of the caller's that returns the signed text with a declaration.
  TDFeSSLFactory fabrica;
  // The factory is filled before the signer is built on it, and the signer then selects its
  // cryptography and signing libraries and loads the test certificate.
  RegisterDFeLibraries(fabrica);
  TDFeSSL assinador(fabrica);
  assinador.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
  assinador.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  test::UseTestPfx(assinador, TestCerts().EmpresaPfx);
  // The handler replaces the text with one already signed, preceded by a declaration. It holds a
  // reference to the local assinador, so events may be signed only while this test body runs.
  c_.nfe().SetOnAntesDeAssinar([&](std::string& xml, const std::string& documento,
                                   const std::string& assinado, const std::string&,
                                   const std::string&, const std::string&) {
    xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + assinador.Assinar(xml, documento, assinado);
  });
  Cancelamento();
  ASSERT_TRUE(c_.nfe().EnviarEvento(16));
  // A declaration left in front of the event would end up in the middle of envEvento and make the
  // message malformed.
  EXPECT_THAT(Servico().DadosMsg(), StartsWith("<envEvento xmlns="));
  EXPECT_EQ(Servico().DadosMsg().find("<?xml"), std::string::npos);
  EXPECT_EQ(UltimoPedido().schemaOk, std::optional<bool>(true));
  EXPECT_TRUE(AssinaturaVerifica(Lote().Evento().Items(0).RetInfEvento.NomeArquivo));
}

// ---- The component's preparation of the lot ----

TEST_F(EnvEventoTest, TheLotSizeIsChecked) {
  EXPECT_EQ(MessageOf([&] { c_.nfe().EnviarEvento(1); }), "Nenhum Evento adicionado ao Lote");
  // The service called on its own refuses an empty lot too.
  EXPECT_EQ(MessageOf([&] { Servico().Executar(); }), "Nenhum Evento adicionado ao Lote");
  // The sequences 1 to 21 keep the events distinct, so that after one is removed the remaining
  // twenty are accepted and not answered as repeats.
  for (int i = 1; i <= 21; ++i) Manifestacao(teManifDestCiencia).nSeqEvento = i;
  EXPECT_EQ(MessageOf([&] { c_.nfe().EnviarEvento(1); }),
            "Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21");
  EXPECT_TRUE(sefaz_.Requests("evento").empty());

  // Twenty are sent, each answered.
  Lote().Evento().Delete(20);
  ASSERT_TRUE(c_.nfe().EnviarEvento(1));
  EXPECT_EQ(UltimoPedido().items.size(), 20u);
  for (const TInfEventoCollectionItem& item : Lote().Evento()) {
    EXPECT_EQ(item.RetInfEvento.cStat, 136);
  }
}

TEST_F(EnvEventoTest, EventsTakeSequenceEnvironmentAndTheLoadedDocumentsData) {
  sefaz_.Script(RegraEvento([](SimulatorRule& r) { r.itemCStat = {135}; }));
  // An authorised NF-e of the company with its protocol.
  ASSERT_TRUE(c_.nfe().NotasFiscais().LoadFromFile(std::string(ORV_SOURCE_DIR) +
                                                   "/tests/nfe/model/data/reader/"
                                                   "nfeProc-completa.xml"));
  const std::string chave = c_.nfe().NotasFiscais().Items(0).NumID();
  // The event starts without usable data: an empty key, a blank CNPJ, sequence 0 and the wrong
  // environment. EnviarEvento writes into the event itself, so the values it filled in are read
  // back through this reference.
  TInfEvento& inf = Novo(teCancelamento, "");
  inf.CNPJ = " ";
  inf.nSeqEvento = 0;
  inf.tpAmb = TpcnTipoAmbiente::taProducao;
  inf.detEvento.xJust = "Cancelamento por erro de digitacao";
  ASSERT_TRUE(c_.nfe().EnviarEvento(14));
  EXPECT_EQ(inf.chNFe, chave);
  EXPECT_EQ(inf.CNPJ, c_.nfe().NotasFiscais().Items(0).NFe().Emit.CNPJCPF);
  EXPECT_EQ(inf.nSeqEvento, 1);
  // The environment comes from the component's configuration and overrides what the caller set.
  EXPECT_EQ(inf.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(inf.detEvento.nProt, c_.nfe().NotasFiscais().Items(0).NFe().procNFe.nProt);
  EXPECT_THAT(UltimoPedido().body, HasSubstr("<nProt>" + inf.detEvento.nProt + "</nProt>"));

  // A key of no loaded document.
  Lote().Evento().Clear();
  // With a document loaded, the key must belong to a loaded one. In the other tests no document is
  // loaded, and the same kind of cancellation is sent without this check stopping it.
  Cancelamento(kChaveRJ);
  EXPECT_EQ(MessageOf([&] { c_.nfe().EnviarEvento(15); }),
            std::string("Não existe NFe com a chave [") + kChaveRJ + "] carregada");
}

TEST_F(EnvEventoTest, CorrectionLettersGoThroughTheEventLot) {
  TInfEvento& carta = c_.nfe().CartaCorrecao().CCe.Evento().New().InfEvento;
  carta.chNFe = kChaveSP;
  carta.CNPJ = kCNPJ;
  carta.dhEvento = kMomento;
  // A wrong type on purpose: EnviarCartaCorrecao must turn it into teCCe while keeping the
  // sequence 3 given below.
  carta.tpEvento = teCancelamento;
  carta.nSeqEvento = 3;
  carta.detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, 100";
  ASSERT_TRUE(c_.nfe().EnviarCartaCorrecao(17));
  ASSERT_EQ(Lote().Evento().Count(), 1);
  const TInfEventoCollectionItem& item = Lote().Evento().Items(0);
  EXPECT_EQ(item.InfEvento.tpEvento, teCCe);
  EXPECT_EQ(item.InfEvento.nSeqEvento, 3);
  // The test never sets the conditions of use; they have to be present for the letter all the
  // same.
  EXPECT_EQ(item.InfEvento.detEvento.xCondUso(), kCondicoesUsoCCe);
  EXPECT_EQ(item.RetInfEvento.cStat, 136);
  const SimulatorRequest pedido = UltimoPedido();
  EXPECT_EQ(pedido.details[0].schema.value_or(""), "e110110_v1.00.xsd");
  EXPECT_EQ(pedido.details[0].ok, std::optional<bool>(true));
}

// Runs without the fixture and its simulator because nothing is sent to an authority: the request
// is built, written to a string and attached to a message.
TEST(EventoComponenteTest, TheLotsRequestAsStreamAndByEmail) {
  ComponenteWeb c;
  c.conf().WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  c.conf().WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
  TInfEvento& inf = c.nfe().EventoNFe().Evento().New().InfEvento;
  inf.tpEvento = teCancelamento;
  inf.chNFe = kChaveSP;
  inf.CNPJ = kCNPJ;
  inf.dhEvento = kMomento;
  inf.nSeqEvento = 1;
  // The old content shows that GravarStream replaces the string instead of appending to it.
  std::string stream = "anterior";
  ASSERT_TRUE(c.nfe().GravarStream(stream));
  EXPECT_EQ(stream, c.nfe().EventoNFe().XmlEnvio());
  EXPECT_THAT(stream, StartsWith("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\""));

  test::MailGravador mail;
  c.nfe().SetMAIL(&mail);
  // Without a report the call ends with the print error.
  EXPECT_EQ(MessageOf([&] { c.nfe().EnviarEmailEvento("a@b.com", "Evento"); }),
            "Componente DANFE não associado.");
  // The missing report is noticed before the mail object is touched, so no half-prepared message
  // remains.
  EXPECT_TRUE(mail.Chamadas.empty());

  test::DANFEGravador danfe;
  c.nfe().SetDANFE(&danfe);
  c.nfe().EnviarEmailEvento("cliente@exemplo.com", "Cancelamento", {"Segue o evento"}, {},
                            {"/tmp/extra.pdf"});
  EXPECT_EQ(danfe.Chamadas, std::vector<std::string>{"ImprimirEVENTOPDF todas"});
  // ElementsAre fixes the order as well as the calls: old attachments are cleared before new ones
  // are added, the XML comes first, then the caller's file and the PDF, and sending is last.
  EXPECT_THAT(
      mail.Chamadas,
      testing::ElementsAre(
          "Limpar", "Para cliente@exemplo.com", "Assunto Cancelamento", "Corpo Segue o evento\r\n",
          "Alternativo Segue o evento\r\n", "LimparAnexos",
          "Anexo " + KeepDigits(std::string("ID110111") + kChaveSP + "01") + "-procEventoNFe.xml",
          "Arquivo /tmp/extra.pdf", "Arquivo /pdf/todas-procEventoNFe.pdf", "Enviar"));
  // The attachment is the lot's request, the same text GravarStream gave, since this event was
  // never sent and has no answer.
  EXPECT_EQ(mail.Anexos, std::vector<std::string>{stream});
  // danfe and mail are declared after the component and so destroyed before it. Detaching them
  // keeps the component from holding pointers to objects that are gone.
  c.nfe().SetDANFE(nullptr);
  c.nfe().SetMAIL(nullptr);
}

}  // namespace
}  // namespace orv
