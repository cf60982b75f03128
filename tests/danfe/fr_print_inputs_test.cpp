// The component's event lot turned into what the event form prints, and read by the template
// engine's event data set.

#include "danfe/fr_print_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "danfe/danfe_fr.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/evento_nfe.h"

namespace orv {
namespace {

using enum TpcnTpEvento;

// The leading 35 is the state that cOrgao falls back to below when an event sets none.
constexpr char kChave[] = "35240511222333000181550010000012341123456786";

// Two events go through LoteEventosImpressao, and the converted lot then goes to the report
// engine. The letter leaves cOrgao unset and has an answer. The second event is the reverse, so
// both the defaults and the explicit values are covered.
TEST(LoteEventosImpressaoTest, EveryEventWithItsAnswerAndTheFieldsTheFormReads) {
  TEventoNFe lote;
  lote.Versao = "1.00";
  // This reference is read again after the second New(), so the test relies on the collection
  // keeping its items in place as it grows.
  TInfEventoCollectionItem& carta = lote.Evento().New();
  carta.InfEvento.tpEvento = teCCe;
  carta.InfEvento.chNFe = kChave;
  carta.InfEvento.nSeqEvento = 2;
  carta.InfEvento.tpAmb = TpcnTipoAmbiente::taHomologacao;
  carta.InfEvento.dhEvento = EncodeDateTime(2024, 5, 2, 9, 30, 0, 0);
  carta.InfEvento.versaoEvento = "1.00";
  carta.InfEvento.detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, 100";
  carta.InfEvento.detEvento.SetxCondUso("");
  carta.RetInfEvento.cStat = 135;
  carta.RetInfEvento.xMotivo = "Evento registrado e vinculado a NF-e";
  carta.RetInfEvento.nProt = "135240000012345";
  carta.RetInfEvento.dhRegEvento = EncodeDateTime(2024, 5, 2, 9, 30, 5, 0);

  TInfEventoCollectionItem& ator = lote.Evento().New();
  ator.InfEvento.tpEvento = teAtorInteressadoNFe;
  ator.InfEvento.chNFe = kChave;
  ator.InfEvento.SetcOrgao(91);
  ator.InfEvento.nSeqEvento = 1;
  ator.InfEvento.detEvento.autXML.New().CNPJCPF = "34028316000103";
  ator.InfEvento.detEvento.autXML.New().CNPJCPF = "12345678909";
  ator.InfEvento.detEvento.tpAutorizacao = TAutorizacao::taPermite;
  // The engine's xJust column is checked at the end of the test. It must hold a text built from
  // autXML and tpAutorizacao, and not this one.
  ator.InfEvento.detEvento.xJust = "not printed for this type";
  // The Ids as the writer computes them, and the times written at São Paulo's offset.
  TTimeZoneConf saoPaulo;
  // A manual zone keeps the written offset independent of the zone of the machine running the
  // test.
  saoPaulo.SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  saoPaulo.SetTimeZoneStr("-03:00");
  lote.SetTimeZoneConf(saoPaulo);
  lote.GerarXml();

  const TLoteEventosImpressao impressao = LoteEventosImpressao(lote);
  // Stops here on a wrong size, because the checks below index both elements.
  ASSERT_EQ(impressao.Evento.size(), 2u);
  const TEventoImpressao& c = impressao.Evento[0];
  // "ID", the event code, the key and the sequence number padded to two digits, so nSeqEvento 2
  // ends the Id in "02".
  EXPECT_EQ(c.Id, std::string("ID110110") + kChave + "02");
  EXPECT_EQ(c.tpEvento, teCCe);
  EXPECT_EQ(c.TipoEvento, "110110");
  EXPECT_EQ(c.DescEvento, "Carta de Correcao");
  EXPECT_EQ(c.DescricaoTipoEvento, "CARTA DE CORREÇÃO ELETRÔNICA");
  EXPECT_EQ(c.chNFe, kChave);
  // The receiving authority of the key's state when none is set.
  EXPECT_EQ(c.cOrgao, 35);
  EXPECT_EQ(c.tpAmb, TpcnTipoAmbiente::taHomologacao);
  EXPECT_EQ(c.dhEvento, carta.InfEvento.dhEvento);
  EXPECT_EQ(c.nSeqEvento, 2);
  EXPECT_EQ(c.versaoEvento, "1.00");
  EXPECT_EQ(c.detEvento.xCorrecao, carta.InfEvento.detEvento.xCorrecao);
  EXPECT_EQ(c.detEvento.xCondUso, kCondicoesUsoCCe);
  EXPECT_EQ(c.RetInfEvento.cStat, 135);
  EXPECT_EQ(c.RetInfEvento.xMotivo, "Evento registrado e vinculado a NF-e");
  EXPECT_EQ(c.RetInfEvento.nProt, "135240000012345");
  EXPECT_EQ(c.RetInfEvento.dhRegEvento, carta.RetInfEvento.dhRegEvento);

  const TEventoImpressao& a = impressao.Evento[1];
  // An authority set on the event wins over the one taken from the key, which would give 35.
  EXPECT_EQ(a.cOrgao, 91);
  EXPECT_EQ(a.detEvento.autXML, (std::vector<std::string>{"34028316000103", "12345678909"}));
  EXPECT_EQ(a.detEvento.tpAutorizacao, TAutorizacao::taPermite);
  // No answer was filled in for this event, so its status stays zero.
  EXPECT_EQ(a.RetInfEvento.cStat, 0);

  // The engine's event data set reads the converted lot.
  TOrvNFeDANFEFR danfe;
  TOrvNFeFRClass& engine = danfe.Engine();
  // The engine is given the lot's address, so impressao has to outlive the loading of the data
  // set.
  engine.SetEvento(&impressao);
  // The index counts from one: 2 selects impressao.Evento[1], and the data set holds that single
  // record instead of two.
  danfe.FIndexImpressaoEventosIndividual = 2;
  engine.CarregaDadosEventos();
  const report::DataSet& eventos = engine.DataSet("Eventos");
  ASSERT_EQ(eventos.RecordCount(), 1u);
  EXPECT_EQ(eventos.Get(0, "DescricaoTipoEvento").TextRef(), "Ator interessado na NF-e");
  EXPECT_EQ(eventos.Get(0, "TipoEvento").TextRef(), "110150");
  // Only the first autXML entry is expected in the text, and taPermite is written as 1.
  EXPECT_EQ(eventos.Get(0, "xJust").TextRef(), "CNPJ: 34028316000103 - Tipo Autorização: 1");
}

TEST(LoteEventosImpressaoTest, TimesPrintInTheZoneOfTheKeysState) {
  // An Amazonas key (UTC-4): the event read at Brasília's offset and its answer in UTC print as
  // Amazonas's clocks read them; an event built here prints as it is until it is written, then by
  // the offset it was written with.
  constexpr char kChaveAM[] = "13240511222333000181550010000012341123456786";
  TEventoNFe lote;
  TInfEventoCollectionItem& lido = lote.Evento().New();
  lido.InfEvento.tpEvento = teCancelamento;
  lido.InfEvento.chNFe = kChaveAM;
  // 10:30 at -03:00 is 13:30 UTC, which is 09:30 at -04:00. The answer's 13:30:05 at +00:00
  // becomes 09:30:05 in the same way.
  lido.InfEvento.dhEvento = EncodeDateTime(2024, 5, 2, 10, 30, 0);
  lido.InfEvento.dhEventoFuso = "-03:00";
  lido.RetInfEvento.dhRegEvento = EncodeDateTime(2024, 5, 2, 13, 30, 5);
  lido.RetInfEvento.dhRegEventoFuso = "+00:00";
  TInfEventoCollectionItem& local = lote.Evento().New();
  local.InfEvento.tpEvento = teCancelamento;
  local.InfEvento.chNFe = kChaveAM;
  // dhEventoFuso is left unset here, so there is no offset to convert from and 10:30 is printed
  // unchanged until GerarXml runs.
  local.InfEvento.dhEvento = EncodeDateTime(2024, 5, 2, 10, 30, 0);

  TLoteEventosImpressao impressao = LoteEventosImpressao(lote);
  ASSERT_EQ(impressao.Evento.size(), 2u);
  // Comparing formatted text avoids comparing shifted TDateTime fractions for exact equality.
  auto texto = [](TDateTime valor) { return FormatDateTime("dd/mm/yyyy hh:nn:ss", valor); };
  EXPECT_EQ(texto(impressao.Evento[0].dhEvento), "02/05/2024 09:30:00");
  EXPECT_EQ(texto(impressao.Evento[0].RetInfEvento.dhRegEvento), "02/05/2024 09:30:05");
  EXPECT_EQ(texto(impressao.Evento[1].dhEvento), "02/05/2024 10:30:00");

  TTimeZoneConf saoPaulo;
  saoPaulo.SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  saoPaulo.SetTimeZoneStr("-03:00");
  lote.SetTimeZoneConf(saoPaulo);
  lote.GerarXml();
  // The lot is converted again because the first result was made before GerarXml. Written at
  // -03:00, the same 10:30 now prints as 09:30.
  impressao = LoteEventosImpressao(lote);
  EXPECT_EQ(texto(impressao.Evento[1].dhEvento), "02/05/2024 09:30:00");
}

TEST(LoteEventosImpressaoTest, AnEmptyLotGivesNoEvent) {
  EXPECT_TRUE(LoteEventosImpressao(TEventoNFe()).Evento.empty());
}

}  // namespace
}  // namespace orv
