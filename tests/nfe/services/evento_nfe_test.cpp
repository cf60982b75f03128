// The event lot and its request writer: the requests of the event types against golden texts
// (fixed date-times and offset), the event Id, the author document, the time-zone offset of the
// receiving authority, the alerts, the accent option of the events that keep accents, file names,
// the INI reader, the type texts, and loading single events from files.

#include "nfe/services/evento_nfe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "nfe/model/enums.h"
#include "tests/nfe/services/dados_eventos.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using enum TpcnTpEvento;
using test::kChaveAM;
using test::kChaveCPF;
using test::kChaveNFCe;
using test::kChaveSP;
using test::kCNPJ;
using test::kCNPJDestinatario;
using test::kMomento;
using test::ReadFile;

// ORV_TEST_DATA_DIR comes from the build, so the golden files are found from whatever directory
// the tests are started in.
const std::string kDados = std::string(ORV_TEST_DATA_DIR) + "/eventos/";

// The golden text, one line without the editor's final line break.
std::string Golden(const std::string& nome) {
  // The loop strips a whole run of trailing CR and LF characters, so a file saved with CRLF or
  // with several final breaks still compares equal. Breaks inside the text stay and would fail the
  // comparison.
  std::string texto = ReadFile(kDados + nome);
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  return texto;
}

// Leaving out the offset keeps whatever text a new TTimeZoneConf starts with. The tzPCN test uses
// it that way, because there the state table supplies the offset.
TTimeZoneConf Fuso(TTimeZoneModoDeteccao modo, const std::string& deslocamento = {}) {
  TTimeZoneConf fuso;
  fuso.SetModoDeteccao(modo);
  if (!deslocamento.empty()) fuso.SetTimeZoneStr(deslocamento);
  return fuso;
}

// A lot of version 1.00 and number 42 whose date-times carry "-03:00"; alerts as "ID/TAG:MSG".
class EventoNFeTest : public ::testing::Test {
 public:
  EventoNFeTest() {
    lote_.Versao = "1.00";
    lote_.idLote = 42;
    // With a manual offset the date-times written do not depend on the zone of the machine that
    // runs the tests. The offset test replaces this setting.
    lote_.SetTimeZoneConf(Fuso(TTimeZoneModoDeteccao::tzManual, "-03:00"));
    // An alert of field HP10 with tag CNPJ thus reads "HP10/CNPJ:Conteúdo inválido". The expected
    // alerts in the tests are spelled in this form, so changing the format breaks them all at
    // once.
    lote_.Opcoes().FormatoAlerta = "%ID%/%TAG%:%MSG%";
  }

  // An event of the company on the key, in homologation, sequence 1, at kMomento.
  TInfEvento& Novo(TpcnTpEvento tipo, const std::string& chave = kChaveSP) {
    // The reference points into the lot, so what a test sets on it afterwards is part of the next
    // generated request. It must not be used after the lot has been cleared.
    TInfEvento& inf = lote_.Evento().New().InfEvento;
    // cOrgao is deliberately not set here: it then follows the first two digits of the key, 35 for
    // kChaveSP. Tests that need another authority call SetcOrgao themselves.
    inf.tpEvento = tipo;
    inf.chNFe = chave;
    inf.CNPJ = kCNPJ;
    inf.tpAmb = TpcnTipoAmbiente::taHomologacao;
    inf.dhEvento = kMomento;
    inf.nSeqEvento = 1;
    return inf;
  }

  // Builds the request from the present content of lote_ and returns its text. The alerts are
  // those of the latest run, so a test reads ListaDeAlertas after this call. A failed generation
  // is reported without stopping the test, and the text is still returned for the checks that
  // follow.
  std::string Gerar() {
    EXPECT_TRUE(lote_.GerarXml());
    return lote_.XmlEnvio();
  }

  // Public, because the free function Manifestacao and the lambdas of the golden cases reach the
  // lot through a reference to the fixture.
  TEventoNFe lote_;
};

// ---- Requests against golden texts ----

struct CasoGolden {
  // Does double duty: it names the golden file below the data directory, and the test name is cut
  // out of it.
  std::string arquivo;
  // Receives the fixture when the test runs. The table of cases is built at registration, before
  // there is a lot to fill, so it can hold only the recipe and not the event.
  std::function<void(EventoNFeTest&)> montar;
};
// Named by its file in the test list.
void PrintTo(const CasoGolden& caso, std::ostream* os) {
  *os << caso.arquivo;
}

// Deriving from EventoNFeTest lets the test hand itself to montar, so the recipes use the same lot
// and the same Novo as the plain tests.
class EventoGoldenTest : public EventoNFeTest, public ::testing::WithParamInterface<CasoGolden> {};

// Fill the lot, generate, compare. The whole text is compared, so a change in element order,
// number format or spacing in the writer shows up here for the event types in the table.
TEST_P(EventoGoldenTest, TheRequestIsTheGoldenText) {
  GetParam().montar(*this);
  EXPECT_EQ(Gerar(), Golden(GetParam().arquivo));
  // This has to follow Gerar, which produces the alerts. Comparing with an empty vector instead of
  // asking for emptiness makes a failure print the alerts themselves.
  EXPECT_EQ(lote_.ListaDeAlertas(), std::vector<std::string>{});
}

// The four manifests: cOrgao 91, the recipient as author.
TInfEvento& Manifestacao(EventoNFeTest& t, TpcnTpEvento tipo) {
  // Does not go through Novo because both the author and the authority differ. Without the
  // explicit 91 the authority would be taken from the key and come out as 35.
  TInfEvento& inf = t.lote_.Evento().New().InfEvento;
  inf.tpEvento = tipo;
  inf.chNFe = kChaveSP;
  inf.CNPJ = kCNPJDestinatario;
  inf.SetcOrgao(91);
  inf.tpAmb = TpcnTipoAmbiente::taHomologacao;
  inf.dhEvento = kMomento;
  inf.nSeqEvento = 1;
  return inf;
}

// One test for each golden file. The recipes set little beyond what the type needs, so a new event
// type is covered by adding its file and a case that fills its detail.
INSTANTIATE_TEST_SUITE_P(
    Tipos, EventoGoldenTest,
    ::testing::Values(CasoGolden{"envEvento-cancelamento.xml",
                                 [](EventoNFeTest& t) {
                                   TDetEvento& det = t.Novo(teCancelamento).detEvento;
                                   det.nProt = "135240000123456";
                                   det.xJust = "Cancelamento por erro de digitacao";
                                 }},
                      CasoGolden{"envEvento-confirmacao.xml",
                                 [](EventoNFeTest& t) { Manifestacao(t, teManifDestConfirmacao); }},
                      CasoGolden{"envEvento-ciencia.xml",
                                 [](EventoNFeTest& t) { Manifestacao(t, teManifDestCiencia); }},
                      CasoGolden{
                          "envEvento-desconhecimento.xml",
                          [](EventoNFeTest& t) { Manifestacao(t, teManifDestDesconhecimento); }},
                      CasoGolden{"envEvento-operacao-nao-realizada.xml",
                                 [](EventoNFeTest& t) {
                                   // Of the four manifests this is the one given a justification;
                                   // the other three leave their detail untouched.
                                   Manifestacao(t, teManifDestOperNaoRealizada).detEvento.xJust =
                                       "Mercadoria devolvida ao transportador";
                                 }},
                      CasoGolden{"envEvento-cce.xml",
                                 [](EventoNFeTest& t) {
                                   TDetEvento& det = t.Novo(teCCe).detEvento;
                                   det.xCorrecao = "Endereco de entrega: Rua das Flores, 100";
                                   // Passing an empty text stores the standard conditions text.
                                   // Without this call xCondUso would stay empty, since a new
                                   // detail starts that way.
                                   det.SetxCondUso("");
                                 }},
                      CasoGolden{"envEvento-epec-nfe.xml",
                                 [](EventoNFeTest& t) {
                                   TInfEvento& inf = t.Novo(teEPECNFe);
                                   // The receiving authority and the author's authority are
                                   // separate values: the event goes to 91 while cOrgaoAutor below
                                   // stays 35.
                                   inf.SetcOrgao(91);
                                   TDetEvento& det = inf.detEvento;
                                   det.cOrgaoAutor = 35;
                                   det.verAplic = "Orv 1.0";
                                   det.dhEmi = kMomento;
                                   det.tpNF = TpcnTipoNFe::tnSaida;
                                   det.IE = "110042490114";
                                   det.dest.UF = "RJ";
                                   // Given with punctuation on purpose; the document of the
                                   // recipient is reduced to its digits when it is written.
                                   det.dest.CNPJCPF = "34.028.316/0001-03";
                                   det.dest.IE = "12345678";
                                   det.vNF = Currency::FromDouble(1500.5);
                                   det.vICMS = Currency::FromDouble(180.06);
                                   det.vST = Currency::FromDouble(0);
                                 }},
                      CasoGolden{"envEvento-epec-nfce.xml",
                                 [](EventoNFeTest& t) {
                                   // The same event type as the case before, but the key is of an
                                   // NFC-e. The model in the key selects the other layout: with no
                                   // recipient filled in, no dest is written, the values stand
                                   // directly in detEvento and there is no vST.
                                   TDetEvento& det = t.Novo(teEPECNFe, kChaveNFCe).detEvento;
                                   det.cOrgaoAutor = 35;
                                   det.verAplic = "Orv 1.0";
                                   det.dhEmi = kMomento;
                                   det.tpNF = TpcnTipoNFe::tnSaida;
                                   det.IE = "110042490114";
                                   det.vNF = Currency::FromDouble(99.9);
                                   det.vICMS = Currency::FromDouble(17.98);
                                 }},
                      CasoGolden{"envEvento-ator-interessado.xml",
                                 [](EventoNFeTest& t) {
                                   TInfEvento& inf = t.Novo(teAtorInteressadoNFe);
                                   inf.SetcOrgao(91);
                                   TDetEvento& det = inf.detEvento;
                                   det.cOrgaoAutor = 35;
                                   det.tpAutor = TpcnTipoAutor::taEmpresaEmitente;
                                   // The accent is part of the case: this event type keeps accents
                                   // although the lot's option to remove them is on.
                                   det.verAplic = "Versão 1.0";
                                   det.autXML.New().CNPJCPF = kCNPJDestinatario;
                                   // Permission brings the conditions text into the request by
                                   // itself, so this case does not call SetxCondUso.
                                   det.tpAutorizacao = TAutorizacao::taPermite;
                                 }},
                      CasoGolden{"envEvento-conciliacao.xml",
                                 [](EventoNFeTest& t) {
                                   TDetEvento& det = t.Novo(teConcFinanceira).detEvento;
                                   det.verAplic = "Orv 1.0";
                                   TdetPagCollectionItem& pix = det.detPag.New();
                                   // The first payment is completed before the second New, so the
                                   // reference pix is not needed once the collection has grown.
                                   pix.indPag = TpcnIndicadorPagamento::ipVista;
                                   pix.tPag = TpcnFormaPagamento::fpPagamentoInstantaneo;
                                   pix.vPag = Currency::FromDouble(250);
                                   pix.dPag = EncodeDate(2024, 5, 3);
                                   TdetPagCollectionItem& cartao = det.detPag.New();
                                   // indPag is left at its default here, while the card fields
                                   // that the first payment lacks are filled, so the two payments
                                   // exercise different optional elements.
                                   cartao.tPag = TpcnFormaPagamento::fpCartaoCredito;
                                   cartao.vPag = Currency::FromDouble(49.9);
                                   cartao.dPag = EncodeDate(2024, 5, 4);
                                   cartao.CNPJPag = kCNPJDestinatario;
                                   cartao.UFPag = "SP";
                                   cartao.tBand = TpcnBandeiraCartao::bcVisa;
                                   cartao.cAut = "A1B2C3";
                                 }},
                      CasoGolden{"envEvento-insucesso-entrega.xml",
                                 [](EventoNFeTest& t) {
                                   TInfEvento& inf = t.Novo(teInsucessoEntregaNFe);
                                   inf.SetcOrgao(91);
                                   TDetEvento& det = inf.detEvento;
                                   det.cOrgaoAutor = 92;
                                   det.verAplic = "Orv 1.0";
                                   det.dhTentativaEntrega = kMomento;
                                   det.nTentativa = 2;
                                   det.tpMotivo = TtpMotivo::tmRecusa;
                                   // Must not appear in the golden text: the justification is
                                   // written for tmOutro, and the reason set above is tmRecusa.
                                   det.xJustMotivo = "never written for this reason";
                                   det.latGPS = -23.5505;
                                   det.longGPS = -46.6333;
                                   det.hashTentativaEntrega = "aGFzaCBkYSB0ZW50YXRp";
                                   det.dhHashTentativaEntrega = kMomento;
                                   det.UF = "SP";
                                 }},
                      CasoGolden{"envEvento-dois-eventos.xml",
                                 [](EventoNFeTest& t) {
                                   // The first of two events of different types on the same key,
                                   // which shows that one lot may mix types and that they are
                                   // written in the order of insertion.
                                   TDetEvento& can = t.Novo(teCancelamento).detEvento;
                                   can.nProt = "135240000123456";
                                   can.xJust = "Cancelamento por erro de digitacao";
                                   t.Novo(teCCe).detEvento.xCorrecao =
                                       "Quantidade do item 1 e 2 caixas";
                                   // Items counts from zero, so index 1 is the correction letter
                                   // just added. It is fetched again because the line before kept
                                   // no reference to it.
                                   t.lote_.Evento().Items(1).InfEvento.detEvento.SetxCondUso("");
                                   t.lote_.Evento().Items(1).InfEvento.nSeqEvento = 2;
                                 }}),
    [](const ::testing::TestParamInfo<CasoGolden>& info) {
      // Google Test accepts only letters, digits and underscores in the name of a case, and the
      // names must be unique within the suite.
      std::string nome;
      // Cuts off the 10 characters of "envEvento-" and the 4 of ".xml", 14 together. For
      // "envEvento-dois-eventos.xml", 26 characters long, substr(10, 12) gives "dois-eventos", and
      // without the dash the name is "doiseventos". A file name without that prefix and extension
      // would be cut in the wrong place.
      for (char c : info.param.arquivo.substr(10, info.param.arquivo.size() - 14)) {
        if (c != '-') nome += c;
      }
      return nome;
    });

// ---- Id, author, offset ----

TEST_F(EventoNFeTest, TheIdIsTypeKeyDigitsAndASequenceOfAtLeastTwoDigits) {
  struct Caso {
    std::string chave;
    int sequencia;
    std::string id;
    bool alerta;
  };
  // A regular Id has 54 characters: "ID", 6 for the type, 44 key digits and 2 for the sequence.
  // The sequence is padded to two digits but not cut, so 0 gives "00" and 123 gives 55 characters.
  // The ten-digit key gives 2 + 6 + 10 + 2 = 20 and raises the alert.
  const std::vector<Caso> casos = {
      {kChaveSP, 0, std::string("ID110111") + kChaveSP + "00", false},
      {kChaveSP, 12, std::string("ID110111") + kChaveSP + "12", false},
      // 55 characters: only shorter Ids are flagged.
      {kChaveSP, 123, std::string("ID110111") + kChaveSP + "123", false},
      {"3524 0511 2223 3300 0181 5500 1000 0000 0111 2345 6782", 1,
       std::string("ID110111") + kChaveSP + "01", false},
      {"3524051122", 1, "ID110111352405112201", true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.chave + " " + std::to_string(caso.sequencia));
    // Each case needs a lot with a single event, as Items(0) and the alerts are read without
    // looking for the right one.
    lote_.Evento().Clear();
    TInfEvento& inf = Novo(teCancelamento, caso.chave);
    inf.nSeqEvento = caso.sequencia;
    const std::string xml = Gerar();
    // Read after Gerar because the generation computes the Id and stores it in the event; Novo
    // leaves it alone.
    EXPECT_EQ(lote_.Evento().Items(0).InfEvento.id, caso.id);
    EXPECT_NE(xml.find("<infEvento Id=\"" + caso.id + "\">"), std::string::npos);
    // The key is written as stored.
    EXPECT_NE(xml.find("<chNFe>" + caso.chave + "</chNFe>"), std::string::npos);
    const auto& alertas = lote_.ListaDeAlertas();
    // Looks for this one alert among the rest, since a key of the wrong length also raises alerts
    // for its own field. The comparison with caso.alerta checks both its presence and its absence.
    EXPECT_EQ(
        std::find(alertas.begin(), alertas.end(), "HP07/ID:ID de Evento inválido") != alertas.end(),
        caso.alerta);
  }
  // The key with blanks is too long for its field.
  lote_.Evento().Clear();
  // The blanks are dropped for the Id but not for chNFe: 44 digits and 10 blanks make 54
  // characters, over the limit of the field. The alert quotes the value as stored.
  Novo(teCancelamento, "3524 0511 2223 3300 0181 5500 1000 0000 0111 2345 6782");
  Gerar();
  EXPECT_EQ(lote_.ListaDeAlertas().front(),
            "HP12/chNFe:Tamanho maior que o máximo permitido "
            "[3524 0511 2223 3300 0181 5500 1000 0000 0111 2345 6782]");
}

TEST_F(EventoNFeTest, TheAuthorDocument) {
  struct Caso {
    TpcnTpEvento tipo;
    std::string chave, cnpj, elemento;
  };
  // Three zeros in front of the 11 digits of a CPF fill up the 14 places of a CNPJ. The cases show
  // when the writer takes the CPF out again.
  const std::string cpfNoCNPJ = "00052998224725";
  // Three things decide the element: whether a document was given, the series inside the key, and
  // the event type. The same 14 digits come out as CPF in a cancellation on kChaveCPF, but as CNPJ
  // in a manifest on that key or in a cancellation on kChaveSP.
  const std::vector<Caso> casos = {
      // Empty: the emitter of the key.
      {teCancelamento, kChaveSP, "", "<CNPJ>11222333000181</CNPJ>"},
      {teCancelamento, kChaveCPF, "", "<CPF>52998224725</CPF>"},
      // Punctuation is dropped.
      {teCancelamento, kChaveSP, "11.222.333/0001-81", "<CNPJ>11222333000181</CNPJ>"},
      // An individual emitter's series: the CPF inside the 14 digits ...
      {teCancelamento, kChaveCPF, cpfNoCNPJ, "<CPF>52998224725</CPF>"},
      {teCCe, kChaveCPF, cpfNoCNPJ, "<CPF>52998224725</CPF>"},
      // ... but the recipient's manifests keep the 14 digits.
      {teManifDestConfirmacao, kChaveCPF, cpfNoCNPJ, "<CNPJ>00052998224725</CNPJ>"},
      {teManifDestCiencia, kChaveCPF, cpfNoCNPJ, "<CNPJ>00052998224725</CNPJ>"},
      {teManifDestDesconhecimento, kChaveCPF, cpfNoCNPJ, "<CNPJ>00052998224725</CNPJ>"},
      {teManifDestOperNaoRealizada, kChaveCPF, cpfNoCNPJ, "<CNPJ>00052998224725</CNPJ>"},
      {teManifDestCiencia, kChaveSP, kCNPJDestinatario, "<CNPJ>34028316000103</CNPJ>"},
      // Another series keeps any 14-digit document.
      {teCancelamento, kChaveSP, cpfNoCNPJ, "<CNPJ>00052998224725</CNPJ>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(TpEventoToStr(caso.tipo) + " " + caso.chave + " " + caso.cnpj);
    lote_.Evento().Clear();
    // Replaces the company document that Novo has set, also by an empty text, which is what
    // triggers the fallback to the emitter in the key.
    Novo(caso.tipo, caso.chave).CNPJ = caso.cnpj;
    const std::string xml = Gerar();
    // Anchoring the element between tpAmb and chNFe proves that exactly one document element is
    // written and that it stands in its place.
    EXPECT_NE(xml.find("<tpAmb>2</tpAmb>" + caso.elemento + "<chNFe>"), std::string::npos) << xml;
  }

  // A wrong check digit is alerted and written all the same.
  lote_.Evento().Clear();
  // The digits are those of the company with the last one changed from 1 to 0. Validation adds an
  // alert but neither corrects nor drops the value.
  Novo(teCancelamento).CNPJ = "11222333000180";
  EXPECT_NE(Gerar().find("<CNPJ>11222333000180</CNPJ>"), std::string::npos);
  EXPECT_EQ(lote_.ListaDeAlertas().front(), "HP10/CNPJ:Conteúdo inválido");
  lote_.Evento().Clear();
  // Eleven digits select the CPF element, so the alert carries the id and tag of CPF instead of
  // those of CNPJ. The valid number ends in 25.
  Novo(teCancelamento).CNPJ = "52998224720";
  Gerar();
  EXPECT_EQ(lote_.ListaDeAlertas().front(), "HP11/CPF:Conteúdo inválido");
}

TEST_F(EventoNFeTest, TheDateTimeCarriesTheOffsetOfTheReceivingAuthority) {
  // The state table with its former daylight saving: December 2018 was summer time in SP and
  // DF, never in AM.
  lote_.SetTimeZoneConf(Fuso(TTimeZoneModoDeteccao::tzPCN));
  // A plain clock reading without a zone. It comes out as 09:30:15 in all cases; the offset is
  // appended and the time is not converted.
  const TDateTime verao = EncodeDateTime(2018, 12, 3, 9, 30, 15, 0);
  struct Caso {
    std::string chave;
    int cOrgao;
    std::string elementos;
  };
  // The offset follows cOrgao and not the key. The key of AM gives -04:00 while its own state
  // receives the event, but -02:00 as soon as cOrgao is 90, 91 or 53. Here 90 and 91 get the same
  // offset as 53, the Distrito Federal.
  const std::vector<std::pair<Caso, std::string>> esperados = {
      {{kChaveAM, 0, "<cOrgao>13</cOrgao>"}, "2018-12-03T09:30:15-04:00"},
      {{kChaveSP, 0, "<cOrgao>35</cOrgao>"}, "2018-12-03T09:30:15-02:00"},
      {{kChaveAM, 91, "<cOrgao>91</cOrgao>"}, "2018-12-03T09:30:15-02:00"},
      {{kChaveAM, 90, "<cOrgao>90</cOrgao>"}, "2018-12-03T09:30:15-02:00"},
      {{kChaveAM, 53, "<cOrgao>53</cOrgao>"}, "2018-12-03T09:30:15-02:00"},
  };
  for (const auto& [caso, dhEvento] : esperados) {
    SCOPED_TRACE(caso.chave + " " + std::to_string(caso.cOrgao));
    lote_.Evento().Clear();
    TInfEvento& inf = Novo(teCancelamento, caso.chave);
    // A zero stands for "not set", so the first two cases fall back to the state in the key and
    // give 13 and 35.
    inf.SetcOrgao(caso.cOrgao);
    inf.dhEvento = verao;
    const std::string xml = Gerar();
    // KeepDigits makes the expected Id the way the writer does, from the digits of the key.
    // Searching for Id and cOrgao as one text also fixes cOrgao as the first element of infEvento.
    EXPECT_NE(
        xml.find("<infEvento Id=\"ID110111" + KeepDigits(caso.chave) + "01\">" + caso.elementos),
        std::string::npos);
    EXPECT_NE(xml.find("<dhEvento>" + dhEvento + "</dhEvento>"), std::string::npos) << xml;
  }
}

TEST_F(EventoNFeTest, TheReceivingAuthorityDefaultsToTheKeysState) {
  // No lot is involved: the default is worked out in the getter at the time of the call. That is
  // why a key assigned after construction is seen at once.
  TInfEvento inf;
  EXPECT_EQ(inf.cOrgao(), 0);
  inf.chNFe = kChaveAM;
  EXPECT_EQ(inf.cOrgao(), 13);
  inf.SetcOrgao(91);
  EXPECT_EQ(inf.cOrgao(), 91);
  // Setting zero gives up the explicit 91 and returns to the value from the key. It has to come
  // first, as otherwise 91 would hide the result for the unreadable key, which is 0 and not an
  // exception.
  inf.SetcOrgao(0);
  inf.chNFe = "XX123";
  EXPECT_EQ(inf.cOrgao(), 0);
}

// ---- Lot rules ----

TEST_F(EventoNFeTest, MoreThanTwentyEventsAreAlertedAndAllWritten) {
  // Running sequence numbers from 1 to 21 give the events different Ids, although type and key are
  // the same.
  for (int i = 1; i <= 21; ++i) {
    TInfEvento& inf = Novo(teManifDestCiencia);
    inf.nSeqEvento = i;
    inf.SetcOrgao(91);
  }
  const std::string xml = Gerar();
  int eventos = 0;
  // The blank after the name limits the match to opening tags with attributes, and the bracket
  // before it leaves out envEvento and closing tags. Starting again at pos + 1 keeps the search
  // from finding the same tag forever.
  for (std::size_t pos = xml.find("<evento "); pos != std::string::npos;
       pos = xml.find("<evento ", pos + 1)) {
    ++eventos;
  }
  EXPECT_EQ(eventos, 21);
  // One alert for the whole lot, not one for the surplus event, and nothing is cut off: the caller
  // has to split a lot that is too large.
  EXPECT_EQ(lote_.ListaDeAlertas(),
            std::vector<std::string>{
                "#1/evento:Número de ocorrências maior que o máximo permitido - Máximo 20"});
  // Twenty pass.
  lote_.Evento().Delete(20);
  Gerar();
  EXPECT_TRUE(lote_.ListaDeAlertas().empty());
}

TEST_F(EventoNFeTest, ATypeWithoutDetailWritesNoDetEvento) {
  // For a type the writer has no detail for, infEvento ends right after verEvento. The expected
  // text also shows that an event without signature data gets no Signature element.
  Novo(teEncerramento);
  const std::string xml = Gerar();
  EXPECT_NE(xml.find("<verEvento>1.00</verEvento></infEvento></evento></envEvento>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("detEvento"), std::string::npos);
}

TEST_F(EventoNFeTest, ASignedEventLoadedFromAFileIsWrittenWithItsSignature) {
  // The item itself is kept here and not just its InfEvento, because the signature sits beside
  // InfEvento in the item.
  TInfEventoCollectionItem& item = lote_.Evento().New();
  item.InfEvento.tpEvento = teManifDestCiencia;
  item.InfEvento.chNFe = kChaveSP;
  item.InfEvento.CNPJ = kCNPJDestinatario;
  item.InfEvento.nSeqEvento = 1;
  // The reference is "#" followed by the Id that the generation computes for this event: type
  // 210210, the key and sequence 01. The writer copies the signature values as they are, so the
  // texts below need not be real ones.
  item.signature.URI = std::string("#ID210210") + kChaveSP + "01";
  item.signature.DigestValue = "ZGlnZXN0";
  item.signature.SignatureValue = "c2lnbmF0dXJl";
  item.signature.X509Certificate = "Y2VydGlmaWNhdGU=";
  const std::string xml = Gerar();
  EXPECT_NE(xml.find("</infEvento><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Reference URI=\"" + item.signature.URI + "\">"), std::string::npos);
  EXPECT_NE(xml.find("<DigestValue>ZGlnZXN0</DigestValue>"), std::string::npos);
  EXPECT_NE(xml.find("<SignatureValue>c2lnbmF0dXJl</SignatureValue>"), std::string::npos);
  // Closing tags up to evento are included to show that the signature is inside its own event and
  // is the last thing in it.
  EXPECT_NE(xml.find("<X509Certificate>Y2VydGlmaWNhdGU=</X509Certificate></X509Data></KeyInfo>"
                     "</Signature></evento>"),
            std::string::npos);
}

// ---- Details ----

TEST_F(EventoNFeTest, ACorrectionLetterWrittenEmptyCarriesTheConditionsText) {
  // The getter returns the stored text and the substitution happens in the setter. A new detail
  // therefore reads empty, and an empty text cannot be stored through the setter: it turns into
  // the standard conditions.
  TDetEvento det;
  EXPECT_EQ(det.xCondUso(), "");
  det.SetxCondUso("");
  EXPECT_EQ(det.xCondUso(), kCondicoesUsoCCe);
  det.SetxCondUso("Outro texto");
  EXPECT_EQ(det.xCondUso(), "Outro texto");
}

TEST_F(EventoNFeTest, TheInterestedPartysAuthorisation) {
  struct Caso {
    TAutorizacao autorizacao;
    std::string trecho;
  };
  // The pieces follow directly on the party's document, so the first case proves that nothing
  // stands between autXML and the end of the detail. With taPermite the conditions text comes
  // last, though no test code here sets it.
  const std::vector<Caso> casos = {
      {TAutorizacao::taNaoInformar, "</autXML></detEvento>"},
      {TAutorizacao::taNaoPermite, "</autXML><tpAutorizacao>0</tpAutorizacao></detEvento>"},
      {TAutorizacao::taPermite, "</autXML><tpAutorizacao>1</tpAutorizacao><xCondUso>O emitente"},
  };
  for (const Caso& caso : casos) {
    lote_.Evento().Clear();
    TDetEvento& det = Novo(teAtorInteressadoNFe).detEvento;
    det.autXML.New().CNPJCPF = "529.982.247-25";
    det.tpAutorizacao = caso.autorizacao;
    const std::string xml = Gerar();
    EXPECT_NE(xml.find("<autXML><CPF>52998224725</CPF>" + caso.trecho), std::string::npos) << xml;
    EXPECT_EQ(xml.find("xCondUso") != std::string::npos,
              caso.autorizacao == TAutorizacao::taPermite);
  }
  // More than one party: alerted, all written.
  lote_.Evento().Clear();
  TDetEvento& det = Novo(teAtorInteressadoNFe).detEvento;
  // verAplic and cOrgaoAutor are filled because the alert list is compared as a whole below; the
  // surplus party has to be the single complaint.
  det.verAplic = "1";
  det.cOrgaoAutor = 35;
  det.autXML.New().CNPJCPF = kCNPJ;
  det.autXML.New().CNPJCPF = kCNPJDestinatario;
  const std::string xml = Gerar();
  EXPECT_NE(xml.find("<autXML><CNPJ>11222333000181</CNPJ></autXML><autXML><CNPJ>34028316000103"),
            std::string::npos);
  EXPECT_EQ(lote_.ListaDeAlertas(),
            std::vector<std::string>{
                "#1/autXML:Número de ocorrências maior que o máximo permitido - Máximo 1"});
}

TEST_F(EventoNFeTest, AccentsStayOnlyInTheEventsThatKeepThem) {
  // The interested party and the conciliation cancellation keep accents; the option is back for
  // the next event and the next run.
  TDetEvento& ator = Novo(teAtorInteressadoNFe).detEvento;
  // The order of the four events matters: an event that keeps accents is followed by one that
  // loses them, twice. If the writer failed to restore the option after such an event, the next
  // one would show it.
  ator.verAplic = "Versão 1";
  TDetEvento& cancelamento = Novo(teCancelamento).detEvento;
  cancelamento.xJust = "Cancelação por duplicidade";
  TDetEvento& conciliacao = Novo(teCancConcFinanceira).detEvento;
  conciliacao.verAplic = "Versão 2";
  TDetEvento& carta = Novo(teCCe).detEvento;
  carta.xCorrecao = "Correção do endereço";
  // The second run starts from the options as the first one left them, so a lasting change would
  // appear in the texts or in the check of RetirarAcentos.
  for (int vez = 0; vez < 2; ++vez) {
    const std::string xml = Gerar();
    EXPECT_NE(xml.find("<verAplic>Versão 1</verAplic>"), std::string::npos);
    EXPECT_NE(xml.find("<xJust>Cancelacao por duplicidade</xJust>"), std::string::npos);
    EXPECT_NE(xml.find("<verAplic>Versão 2</verAplic>"), std::string::npos);
    EXPECT_NE(xml.find("<xCorrecao>Correcao do endereco</xCorrecao>"), std::string::npos);
    EXPECT_TRUE(lote_.Opcoes().RetirarAcentos);
  }
  // With accents kept by the caller, every event keeps them.
  lote_.Opcoes().RetirarAcentos = false;
  EXPECT_NE(Gerar().find("<xJust>Cancelação por duplicidade</xJust>"), std::string::npos);
  EXPECT_FALSE(lote_.Opcoes().RetirarAcentos);
}

TEST_F(EventoNFeTest, EPECRecipientByModel) {
  struct Caso {
    std::string chave;
    // Initialised in the order UF, CNPJCPF, idEstrangeiro, IE; the cases below rely on it. In
    // {"EX", "", "AB12345", ""} the third text is the foreign identification.
    TDestinatario dest;
    std::string depoisDoIE;
  };
  // The UF "EX" selects idEstrangeiro, written even when empty for an NF-e, and a recipient
  // without any document gets an empty CPF. For an NFC-e a state alone is not enough: {"SP", "",
  // "", "123"} has no document, so dest is left out altogether.
  const std::vector<Caso> casos = {
      // NF-e: dest always, values inside it.
      {kChaveSP,
       {"EX", "", "", ""},
       "<dest><UF>EX</UF><idEstrangeiro></idEstrangeiro><vNF>10.00</vNF><vICMS>0.00</vICMS>"
       "<vST>0.00</vST></dest></detEvento>"},
      {kChaveSP,
       {"SP", "529.982.247-25", "", ""},
       "<dest><UF>SP</UF><CPF>52998224725</CPF><vNF>10.00</vNF><vICMS>0.00</vICMS>"
       "<vST>0.00</vST></dest></detEvento>"},
      {kChaveSP,
       {"", "", "", ""},
       "<dest><UF></UF><CPF></CPF><vNF>10.00</vNF><vICMS>0.00</vICMS><vST>0.00</vST></dest>"
       "</detEvento>"},
      // NFC-e: dest only with a state and an identification, values outside, no vST.
      {kChaveNFCe, {"", "", "", ""}, "<vNF>10.00</vNF><vICMS>0.00</vICMS></detEvento>"},
      {kChaveNFCe, {"SP", "", "", "123"}, "<vNF>10.00</vNF><vICMS>0.00</vICMS></detEvento>"},
      {kChaveNFCe,
       {"SP", "11222333000181", "", "123"},
       "<dest><UF>SP</UF><CNPJ>11222333000181</CNPJ></dest><vNF>10.00</vNF><vICMS>0.00</vICMS>"
       "</detEvento>"},
      {kChaveNFCe,
       {"EX", "", "AB12345", ""},
       "<dest><UF>EX</UF><idEstrangeiro>AB12345</idEstrangeiro></dest><vNF>10.00</vNF>"
       "<vICMS>0.00</vICMS></detEvento>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.chave + " " + caso.dest.UF + caso.dest.CNPJCPF + caso.dest.idEstrangeiro);
    lote_.Evento().Clear();
    TDetEvento& det = Novo(teEPECNFe, caso.chave).detEvento;
    // Serves as the anchor: the expected text starts right after this element and runs to the end
    // of detEvento, so an extra or misplaced element in between is noticed.
    det.IE = "110042490114";
    det.dest = caso.dest;
    // vICMS and vST are left alone, which shows that unset amounts are written as 0.00 and not
    // omitted, except for vST in the NFC-e layout.
    det.vNF = Currency::FromInt(10);
    const std::string xml = Gerar();
    EXPECT_NE(xml.find("<IE>110042490114</IE>" + caso.depoisDoIE), std::string::npos) << xml;
  }
}

TEST_F(EventoNFeTest, ExtensionRequestItems) {
  TDetEvento& det = Novo(tePedProrrog1).detEvento;
  det.nProt = "135240000123456";
  // 991 is one more than the 990 allowed, the smallest number that raises the alert.
  for (int i = 1; i <= 991; ++i) {
    TitemPedidoCollectionItem& item = det.itemPedido.New();
    item.numItem = i;
    // The multiples of one half have exact doubles, so rounding cannot disturb the texts: 1 gives
    // 1.50, 2 gives 3.00 and 991 gives 1486.50.
    item.qtdeItem = Currency::FromDouble(i * 1.5);
  }
  const std::string xml = Gerar();
  EXPECT_NE(xml.find("<nProt>135240000123456</nProt><itemPedido numItem=\"1\"><qtdeItem>1.50"
                     "</qtdeItem></itemPedido><itemPedido numItem=\"2\"><qtdeItem>3.00"),
            std::string::npos);
  // The last item directly before the closing tag proves that the surplus one is written as well;
  // the limit produces an alert and no truncation.
  EXPECT_NE(xml.find("<itemPedido numItem=\"991\"><qtdeItem>1486.50</qtdeItem></itemPedido>"
                     "</detEvento>"),
            std::string::npos);
  EXPECT_EQ(lote_.ListaDeAlertas(),
            std::vector<std::string>{
                "#1/itemPedido:Número de ocorrências maior que o máximo permitido - Máximo 990"});
}

TEST_F(EventoNFeTest, DeliveryFailureWritesTheJustificationOnlyForOtherReasons) {
  for (TtpMotivo motivo : {TtpMotivo::tmNaoEncontrado, TtpMotivo::tmRecusa,
                           TtpMotivo::tmInexistente, TtpMotivo::tmOutro}) {
    lote_.Evento().Clear();
    TDetEvento& det = Novo(teInsucessoEntregaNFe).detEvento;
    det.tpMotivo = motivo;
    // Filled for all four reasons, so that a missing element is the decision of the writer and not
    // a missing value.
    det.xJustMotivo = "Destinatario mudou de endereco";
    const std::string xml = Gerar();
    // Comparing the two conditions checks both directions at once: present for tmOutro and absent
    // for the other three.
    EXPECT_EQ(
        xml.find("<xJustMotivo>Destinatario mudou de endereco</xJustMotivo>") != std::string::npos,
        motivo == TtpMotivo::tmOutro)
        << xml;
  }
}

TEST_F(EventoNFeTest, SubstitutionCancellationChecksTheReferencedKey) {
  TDetEvento& det = Novo(teCancSubst).detEvento;
  det.cOrgaoAutor = 35;
  det.verAplic = "1";
  det.nProt = "135240000123456";
  det.xJust = "Substituida por outra NFC-e";
  // The length of 44 is right and the last digit is wrong. The modulo 11 sum over the first 43
  // digits is 482, which leaves 9, so the check digit would have to be 11 - 9 = 2 and not 1. The
  // key is alerted but still written unchanged.
  det.chNFeRef = "35240511222333000181650010000000021123456781";
  const std::string xml = Gerar();
  EXPECT_NE(xml.find("<detEvento versao=\"1.00\"><descEvento>Cancelamento por substituicao"
                     "</descEvento><cOrgaoAutor>35</cOrgaoAutor><tpAutor>1</tpAutor><verAplic>1"
                     "</verAplic><nProt>135240000123456</nProt><xJust>Substituida por outra NFC-e"
                     "</xJust><chNFeRef>35240511222333000181650010000000021123456781</chNFeRef>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(lote_.ListaDeAlertas(),
            std::vector<std::string>{"HP31/chNFeRef:Chave de NF-e Refenciada inválida"});
}

TEST_F(EventoNFeTest, MissingAndOversizedValuesAreAlertedNotRefused) {
  TDetEvento& det = Novo(teCancelamento).detEvento;
  // An empty required value and one that is too short take different alerts. Both elements are
  // written all the same, and the alerts come in the order in which the fields are written.
  det.nProt = "";
  det.xJust = "curta";
  const std::string xml = Gerar();
  EXPECT_NE(xml.find("<nProt></nProt><xJust>curta</xJust>"), std::string::npos) << xml;
  EXPECT_EQ(lote_.ListaDeAlertas(),
            (std::vector<std::string>{"HP20/nProt:Nenhum valor informado",
                                      "HP21/xJust:Tamanho menor que o mínimo permitido [curta]"}));
}

// ---- Names and texts ----

TEST_F(EventoNFeTest, RequestFileNames) {
  // Correction letters, cancellations and manifests are named after the lot, hence the 15 in the
  // expected names. The remaining types in the table use the key.
  lote_.idLote = 15;
  // The type passed to ObterNomeArquivo decides the name, not the type of the event in the lot.
  // This one event is here to supply the key for the names that contain it.
  Novo(teCCe);
  const std::string chave = kChaveSP;
  const std::vector<std::pair<TpcnTpEvento, std::string>> casos = {
      {teCCe, "15-cce.xml"},
      {teCancelamento, "15-can-eve.xml"},
      {teCancSubst, "15-can-eve.xml"},
      {teManifDestConfirmacao, "15-man-des.xml"},
      {teManifDestCiencia, "15-man-des.xml"},
      {teManifDestDesconhecimento, "15-man-des.xml"},
      {teManifDestOperNaoRealizada, "15-man-des.xml"},
      {teEPECNFe, chave + "-ped-epec.xml"},
      {tePedProrrog1, chave + "-ped-prorr.xml"},
      {tePedProrrog2, chave + "-ped-prorr.xml"},
      {teCanPedProrrog1, chave + "-can-prorr.xml"},
      {teCanPedProrrog2, chave + "-can-prorr.xml"},
      {teComprEntregaNFe, chave + "-comp-entr.xml"},
      {teCancComprEntregaNFe, chave + "-can-entr.xml"},
      {teAtorInteressadoNFe, chave + "-ator-inter.xml"},
  };
  for (const auto& [tipo, nome] : casos) EXPECT_EQ(lote_.ObterNomeArquivo(tipo), nome);
  // These types have no file name and must throw. The try block is used in place of EXPECT_THROW
  // because the message is compared too; ADD_FAILURE is reached only when nothing was thrown.
  for (TpcnTpEvento tipo : {teInsucessoEntregaNFe, teConcFinanceira, teEncerramento}) {
    try {
      lote_.ObterNomeArquivo(tipo);
      ADD_FAILURE() << TpEventoToStr(tipo) << " has a file name";
    } catch (const EventoException& e) {
      EXPECT_STREQ(e.what(), "Obter nome do arquivo de Evento não Implementado!");
    }
  }
}

TEST_F(EventoNFeTest, TypeTexts) {
  struct Caso {
    TpcnTpEvento tipo;
    std::string codigo, descEvento, descricao;
  };
  // The two texts are separate: descEvento is the one for the request, descricao the one for
  // display, and they may differ in case, accents or wording. A type known to neither table has an
  // empty descEvento but the description "Não Definido".
  const std::vector<Caso> casos = {
      {teCCe, "110110", "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"},
      {teCancelamento, "110111", "Cancelamento", "CANCELAMENTO DE NF-e"},
      {teManifDestCiencia, "210210", "Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO"},
      {teManifDestOperNaoRealizada, "210240", "Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA"},
      {teCancSubst, "110112", "Cancelamento por substituicao", "Cancelamento por substituicao"},
      {teConcFinanceira, "110750", "ECONF", "ECONF"},
      {teCancConcFinanceira, "110751", "Cancelamento Conciliação Financeira",
       "Cancelamento Conciliação Financeira"},
      {teEncerramento, "", "Encerramento", "ENCERRAMENTO"},
      {teRegistroPassagemNFe, "", "Registro de Passagem NF-e", "REGISTRO DE PASSAGEM NF-e"},
      {teComprEntrega, "", "Comprovante de Entrega do CT-e", "Comprovante de Entrega do CT-e"},
      {tePrestDesacordo, "", "", "Não Definido"},
  };
  for (const Caso& caso : casos) {
    TInfEvento inf;
    inf.tpEvento = caso.tipo;
    SCOPED_TRACE(caso.descEvento);
    // An empty codigo means that the table does not fix the code. For those types the test still
    // demands that TipoEvento and TpEventoToStr agree.
    if (!caso.codigo.empty()) {
      EXPECT_EQ(inf.TipoEvento(), caso.codigo);
    }
    EXPECT_EQ(inf.TipoEvento(), TpEventoToStr(caso.tipo));
    EXPECT_EQ(inf.DescEvento(), caso.descEvento);
    // A static member that takes the type, so the description can be had without an event.
    EXPECT_EQ(TInfEvento::DescricaoTipoEvento(caso.tipo), caso.descricao);
  }
}

// ---- INI ----

TEST_F(EventoNFeTest, AnIniWhoseFirstEventSaysFIMGivesAnEmptyLot) {
  // Puts an event into the lot beforehand: the count of 0 below then proves that reading replaces
  // the old events. It also proves that FIM ends the reading, since the second section has a
  // usable key, and that an empty result still counts as success.
  Novo(teCancelamento);
  EXPECT_TRUE(
      lote_.LerFromIni("[EVENTO]\nidLote=9\n[EVENTO001]\nchNFe=FIM\n"
                       "[EVENTO002]\nchNFe=35240511222333000181550010000000011123456782\n"));
  EXPECT_EQ(lote_.Evento().Count(), 0);
  EXPECT_EQ(lote_.idLote, 9);
}

TEST_F(EventoNFeTest, TheIniReaderFillsEveryTypeWithItsDefaults) {
  // The text mixes notations on purpose: dates as ISO or as day/month/year, amounts with comma or
  // point, documents with or without punctuation. The lists end at FIM in their leading field
  // (qtdeItem, CNPJCPF, vPag), and the events end at the empty chNFe of the seventh section.
  const std::string ini =
      "[EVENTO]\nidLote=77\n"
      "[EVENTO001]\nchNFe=35240511222333000181550010000000011123456782\ncOrgao=35\n"
      "CNPJ=11222333000181\ndhEvento=2024-05-02T10:30:00\ntpEvento=110111\n"
      "nProt=135240000123456\nxJust=Cancelamento por erro de digitacao\n"
      "[EVENTO002]\nchNFe=35240511222333000181550010000000011123456782\ntpEvento=111500\n"
      "nSeqEvento=3\nnProt=135240000123456\n"
      "[itemPedido001]\nqtdeItem=2.5\nnumItem=1\n[itemPedido002]\nqtdeItem=10\nnumItem=4\n"
      "[itemPedido003]\nqtdeItem=FIM\n"
      "[EVENTO003]\nchNFe=35240511222333000181550010000000011123456782\ntpEvento=110150\n"
      "tpAutorizacao=1\n[autXML01]\nCNPJCPF=34.028.316/0001-03\n[autXML02]\nCNPJCPF=FIM\n"
      "[EVENTO004]\nchNFe=35240511222333000181550010000000011123456782\ntpEvento=110140\n"
      "cOrgaoAutor=35\ndhEmi=02/05/2024 09:00:00\nIE=110042490114\nvNF=1500,50\n"
      "vICMS=180.06\n[DEST]\nDestUF=RJ\nDestCNPJCPF=34028316000103\nDestIE=12345678\n"
      "[EVENTO005]\nchNFe=35240511222333000181550010000000011123456782\ntpEvento=110192\n"
      "UF=SP\nhashTentativaEntrega=aGFzaCBkYSB0ZW50YXRp\n"
      "[EVENTO006]\nchNFe=35240511222333000181550010000000011123456782\ntpEvento=110750\n"
      "[detPag001]\nvPag=250.00\ntPag=17\ndPag=2024-05-03\nindPag=0\n"
      "[detPag002]\nvPag=49,90\nCNPJPag=34028316000103\nUFPag=SP\ntBand=01\n"
      "[detPag003]\nvPag=FIM\n"
      "[EVENTO007]\nchNFe=\n";
  ASSERT_TRUE(lote_.LerFromIni(ini));
  EXPECT_EQ(lote_.idLote, 77);
  // Asserted, because the checks below index up to item 5 and make no sense if fewer events were
  // read.
  ASSERT_EQ(lote_.Evento().Count(), 6);

  const TInfEvento& cancelamento = lote_.Evento().Items(0).InfEvento;
  EXPECT_EQ(cancelamento.tpEvento, teCancelamento);
  EXPECT_EQ(cancelamento.cOrgao(), 35);
  EXPECT_EQ(cancelamento.CNPJ, kCNPJ);
  EXPECT_EQ(cancelamento.dhEvento, EncodeDateTime(2024, 5, 2, 10, 30, 0, 0));
  // From here on some values are not in the INI text: the sequence 1, the version 1.00 and
  // verAplic "1.0" are the reader's defaults.
  EXPECT_EQ(cancelamento.nSeqEvento, 1);
  EXPECT_EQ(cancelamento.versaoEvento, "1.00");
  EXPECT_EQ(cancelamento.detEvento.nProt, "135240000123456");
  EXPECT_EQ(cancelamento.detEvento.xJust, "Cancelamento por erro de digitacao");
  EXPECT_EQ(cancelamento.detEvento.verAplic, "1.0");
  // Every type but EPEC goes through the conditions setter.
  EXPECT_EQ(cancelamento.detEvento.xCondUso(), kCondicoesUsoCCe);

  const TDetEvento& pedido = lote_.Evento().Items(1).InfEvento.detEvento;
  EXPECT_EQ(lote_.Evento().Items(1).InfEvento.tpEvento, tePedProrrog1);
  EXPECT_EQ(lote_.Evento().Items(1).InfEvento.nSeqEvento, 3);
  // Three sections were given, but the third says FIM and adds no item.
  ASSERT_EQ(pedido.itemPedido.Count(), 2);
  EXPECT_EQ(pedido.itemPedido.Items(0).qtdeItem, Currency::FromDouble(2.5));
  EXPECT_EQ(pedido.itemPedido.Items(1).numItem, 4);

  const TDetEvento& ator = lote_.Evento().Items(2).InfEvento.detEvento;
  // Not given in the INI, so this is the default of the reader, while tpAutorizacao=1 was read and
  // became taPermite.
  EXPECT_EQ(ator.tpAutor, TpcnTipoAutor::taEmpresaEmitente);
  EXPECT_EQ(ator.tpAutorizacao, TAutorizacao::taPermite);
  ASSERT_EQ(ator.autXML.Count(), 1);
  // The INI has this document with punctuation and the EPEC recipient below without, and both must
  // equal the same constant: the reader leaves the digits only.
  EXPECT_EQ(ator.autXML.Items(0).CNPJCPF, kCNPJDestinatario);

  const TDetEvento& epec = lote_.Evento().Items(3).InfEvento.detEvento;
  EXPECT_EQ(epec.cOrgaoAutor, 35);
  // Missing in the INI as well; an EPEC without tpNF is taken as an outgoing document.
  EXPECT_EQ(epec.tpNF, TpcnTipoNFe::tnSaida);
  EXPECT_EQ(epec.dhEmi, EncodeDateTime(2024, 5, 2, 9, 0, 0, 0));
  // "1500,50" with a comma and "180.06" with a point, in the same section, are both understood as
  // decimals.
  EXPECT_EQ(epec.vNF, Currency::FromDouble(1500.5));
  EXPECT_EQ(epec.vICMS, Currency::FromDouble(180.06));
  EXPECT_EQ(epec.dest, (TDestinatario{"RJ", kCNPJDestinatario, "", "12345678"}));
  // EPEC reads no texts of the other types.
  EXPECT_EQ(epec.xCondUso(), "");

  const TDetEvento& insucesso = lote_.Evento().Items(4).InfEvento.detEvento;
  // The section gives just UF and the hash, so 92, the first attempt and the reason
  // tmNaoEncontrado are all defaults for this type.
  EXPECT_EQ(insucesso.cOrgaoAutor, 92);
  EXPECT_EQ(insucesso.nTentativa, 1);
  EXPECT_EQ(insucesso.tpMotivo, TtpMotivo::tmNaoEncontrado);
  EXPECT_EQ(insucesso.UF, "SP");

  const TDetEvento& conciliacao = lote_.Evento().Items(5).InfEvento.detEvento;
  ASSERT_EQ(conciliacao.detPag.Count(), 2);
  EXPECT_EQ(conciliacao.detPag.Items(0).tPag, TpcnFormaPagamento::fpPagamentoInstantaneo);
  EXPECT_EQ(conciliacao.detPag.Items(0).indPag, TpcnIndicadorPagamento::ipVista);
  EXPECT_EQ(conciliacao.detPag.Items(0).dPag, EncodeDate(2024, 5, 3));
  EXPECT_EQ(conciliacao.detPag.Items(1).vPag, Currency::FromDouble(49.9));
  // The second payment has neither tPag nor indPag. They fall back to cash and to "none", which is
  // not the same as ipVista, the value read from indPag=0 in the first payment.
  EXPECT_EQ(conciliacao.detPag.Items(1).tPag, TpcnFormaPagamento::fpDinheiro);
  EXPECT_EQ(conciliacao.detPag.Items(1).indPag, TpcnIndicadorPagamento::ipNenhum);
  EXPECT_EQ(conciliacao.detPag.Items(1).tBand, TpcnBandeiraCartao::bcVisa);
  EXPECT_EQ(conciliacao.detPag.Items(1).CNPJPag, kCNPJDestinatario);
}

TEST_F(EventoNFeTest, CorrectionLettersFromAnIniOfTheOlderSection) {
  // The lot number is found in [CCE] when there is no [EVENTO] section. Without the second
  // argument the section name has no influence on the type: tpEvento=110111 still gives a
  // cancellation.
  ASSERT_TRUE(lote_.LerFromIni(
      "[CCE]\nidLote=5\n[EVENTO001]\nchNFe=35240511222333000181550010000000011123456782\n"
      "tpEvento=110111\nxCorrecao=Endereco de entrega correto\n"));
  EXPECT_EQ(lote_.idLote, 5);
  ASSERT_EQ(lote_.Evento().Count(), 1);
  EXPECT_EQ(lote_.Evento().Items(0).InfEvento.tpEvento, teCancelamento);

  // With the second argument true the events become correction letters whatever tpEvento says. The
  // unreadable lot number gives 0 and does not keep the 5 of the first reading, and the count of 1
  // shows that the earlier event was replaced.
  ASSERT_TRUE(lote_.LerFromIni(
      "[CCE]\nidLote=abc\n[EVENTO001]\nchNFe=35240511222333000181550010000000011123456782\n"
      "tpEvento=110111\nxCorrecao=Endereco de entrega correto\n",
      true));
  EXPECT_EQ(lote_.idLote, 0);
  ASSERT_EQ(lote_.Evento().Count(), 1);
  const TInfEvento& carta = lote_.Evento().Items(0).InfEvento;
  EXPECT_EQ(carta.tpEvento, teCCe);
  EXPECT_EQ(carta.detEvento.xCorrecao, "Endereco de entrega correto");
  EXPECT_EQ(carta.detEvento.xCondUso(), kCondicoesUsoCCe);
}

TEST_F(EventoNFeTest, AnIniThatCannotBeLoaded) {
  test::TempDir dir;
  // The argument may be INI text or the path of a file. A path to a file that does not exist is
  // refused with an exception, not read as an empty INI.
  EXPECT_THROW(lote_.LerFromIni(dir.File("nenhum.ini")), EOrvDFeException);
  // Only the lot section and no event: this is still a successful reading, and the lot number
  // proves that the content of the file was used.
  dir.Write("lote.ini", "[EVENTO]\nidLote=3\n");
  EXPECT_TRUE(lote_.LerFromIni(dir.File("lote.ini")));
  EXPECT_EQ(lote_.idLote, 3);
}

}  // namespace
}  // namespace orv
