#pragma once

// A company database after years of work, made in seconds inside Firebird, and the rows the other
// attachments of a database read, from Firebird's own counters (MON$TABLE_STATS): what shows that
// a request or a pass reads through indexes, whatever the database's size.

#include <cstdint>
#include <map>
#include <string>

#include "dfe/text/text_utils.h"
#include "platform/db/query.h"

namespace orv::test {

// The first id of the rows AnosDeTrabalho adds, past every id of the test data.
inline constexpr int kPrimeiroIdDosAnos = 1000000;

// The rows `notas` invoices leave behind in the ERP's tables and in the communicator's, added to
// the database's own (one EXECUTE BLOCK, then COMMIT): each invoice issued (NF) with three lines
// (NF_PRODUTOS) and a payment (NF_OPERACOES); every second one an instalment and a card
// instalment (NF_FATURA, DUPLICATAS); every tenth a return reference, delivery and pickup places,
// an import declaration with its item, a PIX payment, a downloaded batch (NSU) and a manifested
// document (MANIFESTOS); every twentieth a customer and a product; every fiftieth a DANFE given up
// (NFE_DANFE_PENDENTE at its last try) and every hundredth a request of an instruction the
// communicator does not carry out (NFE_INSTRUCAO, 4). A script: one EXECUTE BLOCK, then COMMIT.
inline std::string AnosDeTrabalho(int notas) {
  return "SET TERM ^ ;\n"
         "EXECUTE BLOCK AS\n"
         "  DECLARE I INTEGER = 0;\n"
         "  DECLARE ID INTEGER;\n"
         "BEGIN\n"
         "  WHILE (I < " +
         std::to_string(notas) +
         ") DO\n"
         "  BEGIN\n"
         "    ID = " +
         std::to_string(kPrimeiroIdDosAnos) +
         " + I;\n"
         "    INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, IDMODELO, EMPRESA, OPERACAO,\n"
         "      IDPESSOAS, STATUS, CHAVENFE, PROTOCOLO)\n"
         "      VALUES (:ID, :ID, '55', 9, 55, 1, 1, 10, '100', LPAD(:ID, 44, '0'), :ID);\n"
         "    INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, QUANTIDADE,\n"
         "      VALORUNITARIO, VALORTOTAL) VALUES (:ID * 3, :ID, 1, 1, 1, 10, 10);\n"
         "    INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, QUANTIDADE,\n"
         "      VALORUNITARIO, VALORTOTAL) VALUES (:ID * 3 + 1, :ID, 2, 2, 1, 10, 10);\n"
         "    INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, QUANTIDADE,\n"
         "      VALORUNITARIO, VALORTOTAL) VALUES (:ID * 3 + 2, :ID, 3, 3, 1, 10, 10);\n"
         "    INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, VALORTOTAL) VALUES (:ID, :ID, 1, "
         "30);\n"
         "    IF (MOD(I, 2) = 0) THEN\n"
         "    BEGIN\n"
         "      INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VALOR) VALUES (:ID, :ID, 1, 30);\n"
         "      INSERT INTO DUPLICATAS (ID, IDNFCARTAO, PARCELA, VALOR) VALUES (:ID, :ID, 1, 30);\n"
         "    END\n"
         "    IF (MOD(I, 10) = 0) THEN\n"
         "    BEGIN\n"
         "      INSERT INTO NF_DEVOLUCOES (ID, IDNF, TIPO, CHAVE) VALUES (:ID, :ID, 'O', :ID);\n"
         "      INSERT INTO NF_ENTREGA (ID, IDNF, IDCIDADE) VALUES (:ID, :ID, 1);\n"
         "      INSERT INTO NF_RETIRADA (ID, IDNF, IDCIDADE) VALUES (:ID, :ID, 1);\n"
         "      INSERT INTO NF_ADICOES (ID, IDNF, IDPRODUTO, NUMERO) VALUES (:ID, :ID, 1, :ID);\n"
         "      INSERT INTO NF_ADICOES_ITENS (ID, IDNF, IDDI, IDPRODUTO, NUMERO)\n"
         "        VALUES (:ID, :ID, :ID, 1, 1);\n"
         "      INSERT INTO PIX (ID, IDORIGEM, VALOR) VALUES (:ID, :ID, 30);\n"
         "      INSERT INTO NSU (ID, ULTIMONSU, MAXIMONSU, CSTAT, DATAHORA)\n"
         "        VALUES (:ID, LPAD(:I, 15, '0'), LPAD(:I + 50, 15, '0'), 138, "
         "CURRENT_TIMESTAMP);\n"
         "      INSERT INTO MANIFESTOS (ID, IDNF, CHAVE, NSU, STATUS, PROPRIA)\n"
         "        VALUES (:ID, 0, LPAD(:ID, 44, '9'), :I, 135, 0);\n"
         "    END\n"
         "    IF (MOD(I, 20) = 0) THEN\n"
         "    BEGIN\n"
         "      INSERT INTO PESSOAS (CODIGO, NOME, CIDADE) VALUES (:ID, 'CLIENTE ' || :ID, 1);\n"
         "      INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE) VALUES (:ID, 'PRODUTO ' || :ID, "
         "'UN');\n"
         "    END\n"
         "    IF (MOD(I, 50) = 0) THEN\n"
         "      INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS, ERRO, REGISTRO)\n"
         "        VALUES (:ID, 5, 'Erro ao gerar DANFE', CURRENT_TIMESTAMP);\n"
         "    IF (MOD(I, 100) = 0) THEN\n"
         "      INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO)\n"
         "        VALUES (:ID, :ID, 4, :ID);\n"
         "    I = I + 1;\n"
         "  END\n"
         "END^\n"
         "SET TERM ; ^\n"
         "COMMIT;\n";
}

// Rows read by table: through an index under the table's name, sequentially (a natural scan)
// under the name followed by " (natural)".
using Leituras = std::map<std::string, std::int64_t>;

// The rows each table had read by every attachment of the database since it was opened, those
// that ended included, but the caller's and the engine's own (the garbage collector's, which
// comes at its own time); the monitoring tables apart. Each call sees a new snapshot.
inline Leituras LeiturasDosOutros(db::Connection& conexao) {
  db::Query q(conexao);
  q.SetSql(
      "SELECT TRIM(T.MON$TABLE_NAME), SUM(IIF(T.MON$STAT_GROUP = 0, 1, -1) * "
      "R.MON$RECORD_IDX_READS), SUM(IIF(T.MON$STAT_GROUP = 0, 1, -1) * R.MON$RECORD_SEQ_READS) "
      "FROM MON$TABLE_STATS T JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
      "WHERE T.MON$STAT_ID IN (SELECT MON$STAT_ID FROM MON$DATABASE) "
      "OR T.MON$STAT_ID IN (SELECT MON$STAT_ID FROM MON$ATTACHMENTS "
      "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION OR MON$SYSTEM_FLAG = 1) GROUP BY 1");
  conexao.DefaultTransaction().StartTransaction();
  q.Open();
  Leituras leituras;
  for (; !q.Eof(); q.Next()) {
    const std::string tabela = q.Fields(0).AsString();
    if (tabela.starts_with("MON$")) continue;
    if (q.Fields(1).AsInteger() != 0) leituras[tabela] = q.Fields(1).AsInteger();
    if (q.Fields(2).AsInteger() != 0) leituras[tabela + " (natural)"] = q.Fields(2).AsInteger();
  }
  q.Close();
  conexao.DefaultTransaction().Commit();
  return leituras;
}

// What was read from `antes` to `depois`, tables read nothing apart.
inline Leituras Diferenca(const Leituras& depois, const Leituras& antes) {
  Leituras lidas;
  for (const auto& [tabela, linhas] : depois) {
    const auto anterior = antes.find(tabela);
    const std::int64_t delta = linhas - (anterior == antes.end() ? 0 : anterior->second);
    if (delta != 0) lidas[tabela] = delta;
  }
  return lidas;
}

// The rows read of the table, through an index or not.
inline std::int64_t DaTabela(const Leituras& leituras, const std::string& tabela) {
  std::int64_t linhas = 0;
  for (const std::string& chave : {tabela, tabela + " (natural)"})
    if (const auto lidas = leituras.find(chave); lidas != leituras.end()) linhas += lidas->second;
  return linhas;
}

inline std::int64_t Total(const Leituras& leituras) {
  std::int64_t total = 0;
  for (const auto& [tabela, linhas] : leituras) total += linhas;
  return total;
}

// "TABLE rows, ..." for a failure's message.
inline std::string Descreve(const Leituras& leituras) {
  std::string texto;
  for (const auto& [tabela, linhas] : leituras)
    texto += (texto.empty() ? "" : ", ") + tabela + " " + std::to_string(linhas);
  return texto.empty() ? "nenhuma" : texto;
}

}  // namespace orv::test
