/*
 * Checks how the outcome of a request is written to an invoice's row, by writing to a database and
 * reading the row back. A test first puts the row into a known state with Prepara, then runs a
 * command through GravaLinha and compares what LeLinha finds. Commands come either from a plain
 * list of columns or from a Desfecho, which decides by itself which columns to touch. Further
 * tests cover refused and locked writes, rows that don't exist, and the statuses that end sending
 * or building.
 */
#include "operations/invoice_row/linha_nf.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "dfe/time/date_time.h"
#include "platform/db/db_error.h"
#include "platform/db/query.h"
#include "tests/operations/nfe_fixture.h"
#include "tests/support/erp_session.h"

namespace orv::test {
namespace {

// Prepara only updates, so this row has to exist once ModulosNFe is built; 999999 serves below as
// a key with no row.
constexpr int kNota = 100;

// The columns an outcome writes, as the row holds them after it.
struct Linha {
  std::string status, protocolo, motivo, chave;
  // Empty optional means NULL in the column, which differs from an empty text.
  std::optional<std::string> xml;
  // In an expected row, 0 stands for "the date the row had before".
  TDateTime dataEmissao = 0;
  // User 0 is a valid value here, so NULL needs its own state.
  std::optional<std::int64_t> cancelamento;
  std::int64_t transmitido = 0;
};

Linha LeLinha(ModulosNFe& m) {
  db::Query& q = AbreLinha(m.busca, kNota, kSqlLinha);
  Linha l;
  l.status = Campo(q, "STATUS");
  l.protocolo = Campo(q, "PROTOCOLO");
  l.motivo = q.FieldByName("XEVENTOMANIFESTO").AsString();
  l.chave = Campo(q, "CHAVENFE");
  if (!q.FieldByName("XML").IsNull()) l.xml = q.FieldByName("XML").AsString();
  l.dataEmissao = q.FieldByName("DATAEMISSAO").AsDateTime();
  if (!q.FieldByName("IDUSERCANCELADO").IsNull())
    l.cancelamento = q.FieldByName("IDUSERCANCELADO").AsInteger();
  l.transmitido = q.FieldByName("WEB_TRANSMITIDO").AsInteger();
  q.Close();
  return l;
}

// Drops the count of rows GravaLinha returns: a write that finds no row passes unnoticed here, and
// only the comparison after it would show that.
void Grava(ModulosNFe& m, const ComandoNF& comando) {
  GravaLinha(m.connection.DefaultTransaction(), m.cdsBusca, comando.sql, comando.valores);
}

// The row as a request found it: a document, a protocol, a reason, sent to the web side.
void Prepara(ModulosNFe& m) {
  // The values are chosen to make a change visible: WEB_TRANSMITIDO starts at 1 because the
  // outcomes below bring it to 0, and IDUSERCANCELADO starts at NULL so that user 0 can be seen to
  // be written. DATAEMISSAO is left alone.
  Grava(m,
        AtualizaLinha(kNota, {{"STATUS", Texto("0")},
                              {"PROTOCOLO", Texto("141240000000001")},
                              {"XEVENTOMANIFESTO", Texto("antes")},
                              {"XML", Texto("<NFe>antes</NFe>")},
                              {"CHAVENFE", Texto("41240611222333000181650010000001001000001001")},
                              {"IDUSERCANCELADO", std::nullopt},
                              {"WEB_TRANSMITIDO", Inteiro(1)}}));
}

TEST(LinhaNFTest, AnOutcomeWritesWhatItSaysAndLeavesTheRest) {
  // 355 characters. Keeping the last 255 leaves only z; keeping the first 255 would leave 100 a
  // and 155 z, so the expected text tells the two cuts apart.
  const std::string longo = std::string(100, 'a') + std::string(255, 'z');
  // The time of day is there to be lost: 21:30 on 10 June is read back as 10 June alone.
  const TDateTime dia = EncodeDateTime(2024, 6, 10, 21, 30, 0);
  // Fields a Desfecho doesn't name keep their defaults, and the row then keeps its own value: the
  // first case gives no `xml` and the old document stays, the last gives no `protocolo` and the
  // old one stays. An empty `protocolo` given explicitly, as in the first case, clears the column.
  struct Caso {
    const char* nome;
    Desfecho desfecho;
    Linha esperada;
  } casos[] = {
      {"a failure keeps the document and the last 255 characters of its reason",
       {.status = 999, .protocolo = "", .motivo = longo},
       {"999", "", std::string(255, 'z'), "41240611222333000181650010000001001000001001",
        "<NFe>antes</NFe>", 0, std::nullopt, 0}},
      {"the same document as the row's is not written again",
       {.status = 100,
        .protocolo = "1",
        .motivo = "ok",
        .xml = "<NFe>antes</NFe>",
        .naLinha = "<NFe>antes</NFe>"},
       {"100", "1", "ok", "41240611222333000181650010000001001000001001", "<NFe>antes</NFe>", 0,
        std::nullopt, 0}},
      {"another document is written, with the key and the date of issue",
       {.status = 100,
        .protocolo = "2",
        .motivo = "ok",
        .xml = "<nfeProc/>",
        .naLinha = "<NFe>antes</NFe>",
        .chave = "41240611222333000181650010000001001000001002",
        .dataEmissao = dia},
       {"100", "2", "ok", "41240611222333000181650010000001001000001002", "<nfeProc/>",
        EncodeDate(2024, 6, 10), std::nullopt, 0}},
      {"a number held elsewhere lets the row's document go",
       {.status = 100, .protocolo = "3", .motivo = "fora", .semXml = true},
       {"100", "3", "fora", "41240611222333000181650010000001001000001001", std::nullopt, 0,
        std::nullopt, 0}},
      {"a cancellation keeps the protocol and names the user",
       {.status = 135, .motivo = "cancelado", .xml = "<procEvento/>", .cancelamento = 0},
       {"135", "141240000000001", "cancelado", "41240611222333000181650010000001001000001001",
        "<procEvento/>", 0, 0, 0}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ModulosNFe m;
    Prepara(m);
    // Read before the outcome is written, since Prepara doesn't set the date and cases without one
    // expect it unchanged.
    const TDateTime antes = LeLinha(m).dataEmissao;
    Grava(m, ComandoDoDesfecho(kNota, caso.desfecho));
    const Linha l = LeLinha(m);
    EXPECT_EQ(l.status, caso.esperada.status);
    EXPECT_EQ(l.protocolo, caso.esperada.protocolo);
    EXPECT_EQ(l.motivo, caso.esperada.motivo);
    EXPECT_EQ(l.chave, caso.esperada.chave);
    EXPECT_EQ(l.xml, caso.esperada.xml);
    EXPECT_EQ(l.dataEmissao, caso.esperada.dataEmissao == 0 ? antes : caso.esperada.dataEmissao);
    EXPECT_EQ(l.cancelamento, caso.esperada.cancelamento);
    EXPECT_EQ(l.transmitido, caso.esperada.transmitido);
  }
  // Written again, the same document would be one more copy in the database.
  EXPECT_EQ(ComandoDoDesfecho(kNota, casos[1].desfecho).sql.find("NF.XML"), std::string::npos);
  // Reading the row back can't tell a skipped write from one with the same text, so the statement
  // itself is searched. This second search, where the documents differ, proves that the column
  // does appear under that name when it is written.
  EXPECT_NE(ComandoDoDesfecho(kNota, casos[2].desfecho).sql.find("NF.XML"), std::string::npos);
}

TEST(LinhaNFTest, AWriteTheDatabaseRefusesRaisesAndLeavesTheRowForTheNext) {
  ModulosNFe m;
  Prepara(m);
  // A column that does not exist: nothing of the statement is written.
  EXPECT_THROW(
      Grava(m, AtualizaLinha(kNota, {{"STATUS", Texto("999")}, {"NAOEXISTE", Inteiro(1)}})),
      db::DbError);
  // STATUS exists and was first in the list, yet it keeps its old value: the statement fails as a
  // whole.
  EXPECT_EQ(LeLinha(m).status, "0");
  // The next write is kept.
  Grava(m, AtualizaLinha(kNota, {{"STATUS", Texto("100")}}));
  EXPECT_EQ(LeLinha(m).status, "100");
}

// A write of a row another program holds waits no longer than the transaction allows and raises
// the invoice's name and what waits for the row (the first step that knows it says it), nothing
// of it written; a write of a row that is gone touches none.
TEST(LinhaNFTest, ARowAnotherProgramHoldsOrThatIsGone) {
  ModulosNFe m;
  Prepara(m);
  db::Transaction& transacao = m.connection.DefaultTransaction();
  // Set on the same transaction the write below uses; the wait for the held row ends by this
  // limit, as the other session lets go only at the end of the block.
  transacao.SetLockTimeout(1);
  const std::string causa = "Nota 1500 em uso por outro programa";
  {
    SessaoDoERP erp(m.connection.Params(), kNota);
    try {
      GravaLinha(transacao, m.cdsBusca, AtualizaLinha(kNota, {{"STATUS", Texto("100")}}), m.busca);
      ADD_FAILURE() << "written";
    } catch (LinhaEmUso& e) {
      // The cause names invoice 1500 although the row's key is 100: the user sees the invoice's
      // number, not the key.
      EXPECT_EQ(e.Causa(), causa);
      EXPECT_EQ(std::string(e.what()),
                causa + ": o resultado da solicitação será gravado quando for liberada.");
      // The exception is changed in place. The first call replaces the default text between the
      // cause and "quando for liberada."; the second changes nothing, so an outer step can call it
      // without hiding what an inner one said.
      e.Pendente("nada foi enviado; o documento será enviado");
      e.Pendente("o resultado do envio será gravado");
      EXPECT_EQ(std::string(e.what()),
                causa + ": nada foi enviado; o documento será enviado quando for liberada.");
    }
  }
  EXPECT_EQ(LeLinha(m).status, "0");
  // The other session is gone with its block, so the same write now goes through. The result is
  // the number of rows written: 1 here, 0 for the missing key.
  EXPECT_EQ(GravaLinha(transacao, m.cdsBusca, AtualizaLinha(kNota, {{"STATUS", Texto("100")}}),
                       m.busca),
            1);
  EXPECT_EQ(GravaLinha(transacao, m.cdsBusca, AtualizaLinha(999999, {{"STATUS", Texto("100")}}),
                       m.busca),
            0);
  // The reason is trimmed at both ends, and the protocol is added only when there is one, as the
  // next check shows with an empty text.
  EXPECT_EQ(RespostaEmPalavras(100, " Autorizado o uso da NF-e ", "141240000000001"),
            "100 - Autorizado o uso da NF-e, protocolo 141240000000001");
  EXPECT_EQ(RespostaEmPalavras(217, "Rejeição: NF-e não consta na base de dados da SEFAZ", ""),
            "217 - Rejeição: NF-e não consta na base de dados da SEFAZ");
}

TEST(LinhaNFTest, ColumnsOfARowAndOfNone) {
  ModulosNFe m;
  Prepara(m);
  const auto [status, chave] =
      ColunasDaLinha(m.busca, kNota, std::array<std::string_view, 2>{"STATUS", "CHAVENFE"});
  EXPECT_EQ(status, "0");
  EXPECT_EQ(chave, "41240611222333000181650010000001001000001001");
  const auto vazias =
      ColunasDaLinha(m.busca, 999999, std::array<std::string_view, 2>{"STATUS", "CHAVENFE"});
  // A missing row gives empty texts instead of an error, so a caller that must tell it from a row
  // with empty columns needs the Eof of AbreLinha.
  EXPECT_EQ(vazias, (std::array<std::string, 2>{}));
  EXPECT_TRUE(AbreLinha(m.busca, 999999, kSqlLinha).Eof());
}

TEST(LinhaNFTest, StatusesThatEndTheSendAndTheBuild) {
  for (const int status : {100, 101, 110, 150, 205, 233, 234, 301, 302}) {
    EXPECT_TRUE(StatusFinal(status)) << status;
    EXPECT_TRUE(StatusNaoReconstruivel(status)) << status;
  }
  // A voided number is never sent again, but built again.
  EXPECT_TRUE(StatusFinal(102));
  EXPECT_FALSE(StatusNaoReconstruivel(102));
  // 999, the failure status used above, and 135, the cancellation's, end neither the send nor the
  // build.
  for (const int status : {0, 103, 135, 999}) {
    EXPECT_FALSE(StatusFinal(status)) << status;
    EXPECT_FALSE(StatusNaoReconstruivel(status)) << status;
  }
}

}  // namespace
}  // namespace orv::test
