// Reading 10,000 rows of 40 columns of NF_PRODUTOS from the embedded engine: through the database
// layer (fields by name, text converted to UTF-8, decimals exact) against a bare loop over the
// client's OO API on the same statement.

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/script.h"

namespace {

using namespace orv::db;

// The order matters: the first four columns are handled as integers by position (i < 4), and the
// same index serves the select list, the insert parameters and the text flags. Of the other 36,
// IsText picks 12 and the remaining 24 are decimals. A new column goes after the first four, and
// into IsText if it holds text.
const std::vector<std::string> kColumns = {"CODIGO",
                                           "IDNF",
                                           "IDORDEM",
                                           "CODIGOPRODUTO",
                                           "CODIGOBENEFICIO",
                                           "CFOP",
                                           "QUANTIDADE",
                                           "QUANTIDADETRIBUTAVEL",
                                           "VALORUNITARIO",
                                           "VALORTOTAL",
                                           "OUTROS",
                                           "FRETE",
                                           "SEGURO",
                                           "DESCONTOS",
                                           "DESCONTO_RATEIO",
                                           "OBSITEM",
                                           "OBS",
                                           "MD5",
                                           "NRE",
                                           "CHAVEEXPORTA",
                                           "CSTICMS",
                                           "ORIGEM_CST",
                                           "BASEICMS",
                                           "ALIQUOTAICMS",
                                           "VALORICMS",
                                           "BASEICMSST",
                                           "ALIQUOTAICMSST",
                                           "VALORICMSST",
                                           "CSTIPI",
                                           "BASEIPI",
                                           "ALIQUOTAIPI",
                                           "VALORIPI",
                                           "CSTPIS",
                                           "BASEPIS",
                                           "ALIQUOTAPIS",
                                           "VALORPIS",
                                           "CSTCOFINS",
                                           "BASECOFINS",
                                           "ALIQUOTACOFINS",
                                           "VALORCOFINS"};

// Compares against each name in turn, so the layer's benchmark stores the answers before its timed
// loop.
bool IsText(const std::string& name) {
  for (const char* text :
       {"CODIGOBENEFICIO", "CFOP", "OBSITEM", "OBS", "MD5", "NRE", "CHAVEEXPORTA", "CSTICMS",
        "ORIGEM_CST", "CSTIPI", "CSTPIS", "CSTCOFINS"})
    if (name == text) return true;
  return false;
}

// Both benchmarks run this same text. There is no ORDER BY, as the checksums do not depend on row
// order.
std::string SelectText() {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kColumns.size(); ++i) sql += (i ? ", " : "") + kColumns[i];
  return sql + " FROM NF_PRODUTOS";
}

// One database for the whole run, filled once.
const ConnectionParams& Database() {
  // The lambda runs on the first call only, whichever benchmark makes it, and both call it before
  // their timed loops. Its own connection closes when it returns, leaving just the parameters.
  static ConnectionParams params = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "orv_bench.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so dir holds the real directory name
    // afterwards and each run gets a new database.
    if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
    ConnectionParams p;
    p.database = dir + "/bench.fdb";
    p.userName = "SYSDBA";
    CreateDatabase(p);
    std::ifstream in(ORV_SOURCE_DIR "/data/schema/orvalia.sql");
    std::string schema((std::istreambuf_iterator<char>(in)), {});
    Connection connection(p);
    ExecuteScript(connection, schema);
    // One transaction holds all 10,000 inserts; the rows become visible to the benchmarks' own
    // connections with the commit.
    connection.DefaultTransaction().StartTransaction();
    Query insert(connection);
    std::string sql = "INSERT INTO NF_PRODUTOS (";
    std::string values;
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      sql += (i ? ", " : "") + kColumns[i];
      // Placeholders follow the column order (:CODIGO, :IDNF and so on), so parameter i belongs to
      // kColumns[i].
      values += (i ? ", :" : ":") + kColumns[i];
    }
    insert.SetSql(sql + ") VALUES (" + values + ")");
    for (int row = 1; row <= 10000; ++row) {
      for (std::size_t i = 0; i < kColumns.size(); ++i) {
        Param param = insert.Params(i);
        const std::string& name = kColumns[i];
        // Values vary by row but are the same in each run. Row 7 puts 70, 71, 72 and 73 in the
        // integer columns, 7 in ORIGEM_CST and 17 in the other short texts, which stay between 10
        // and 99. Decimals start from row * 12345 + i: row 2 at index 6 gives 24696. The order of
        // the tests counts, since IsText is also true for OBSITEM, OBS and ORIGEM_CST.
        if (i < 4)
          param.SetInteger(row * 10 + static_cast<int>(i));
        else if (name == "OBSITEM" || name == "OBS")
          param.SetString("Observação do item " + std::to_string(row));
        else if (name == "ORIGEM_CST")
          param.SetString(std::to_string(row % 9));
        else if (IsText(name))
          param.SetString(std::to_string(row % 90 + 10));
        else
          param.SetDecimal({row * 12345LL + static_cast<long long>(i), 4});
      }
      insert.Execute();
    }
    connection.DefaultTransaction().Commit();
    return p;
  }();
  return params;
}

// Times the whole pass through the layer: opening the query, fetching each row, finding each field
// by name, converting it and closing.
void BM_LayerFieldsByName(benchmark::State& state) {
  Connection connection(Database());
  // Attached before the timed loop, as the bare loop is.
  connection.Open();
  Query q(connection);
  q.SetSql(SelectText());
  std::vector<bool> text(kColumns.size());
  for (std::size_t i = 0; i < kColumns.size(); ++i) text[i] = IsText(kColumns[i]);
  for (auto _ : state) {
    // Uses every value read, so the conversions cannot be optimised away. It is not meant to equal
    // the bare loop's sum: the two accented letters of the observation texts take two bytes each
    // in UTF-8 and one in ISO8859_1.
    std::size_t checksum = 0;
    q.Open();
    for (; !q.Eof(); q.Next()) {
      for (std::size_t i = 0; i < kColumns.size(); ++i) {
        // The lookup by name is part of what is measured: 40 for each row, 400,000 in a pass.
        Field f = q.FieldByName(kColumns[i]);
        if (i < 4)
          checksum += static_cast<std::size_t>(f.AsInteger());
        else if (text[i])
          checksum += f.AsString().size();
        else
          checksum += static_cast<std::size_t>(f.AsCurrencyUnits());
      }
    }
    q.Close();
    benchmark::DoNotOptimize(checksum);
  }
  // Counts rows, so the reported rate is rows per second; 10000 must match the number inserted in
  // Database().
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LayerFieldsByName)->Unit(benchmark::kMillisecond);

// The attachment is made once, outside the timing; each pass then starts a transaction, prepares,
// reads all rows and commits.
void BM_BareOOApi(benchmark::State& state) {
  using namespace Firebird;
  IMaster* master = fb_get_master_interface();
  // Turns an error status into an exception, which is why the calls below have no checks of their
  // own.
  ThrowStatusWrapper status(master->getStatus());
  IProvider* provider = master->getDispatcher();
  IUtil* util = master->getUtilInterface();
  IXpbBuilder* dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
  // Text arrives in the single-byte set and is counted as it comes, without conversion to UTF-8.
  dpb->insertString(&status, isc_dpb_lc_ctype, "ISO8859_1");
  IAttachment* attachment = provider->attachDatabase(
      &status, Database().database.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
  dpb->dispose();
  std::string sql = SelectText();
  for (auto _ : state) {
    std::size_t checksum = 0;
    ITransaction* transaction = attachment->startTransaction(&status, 0, nullptr);
    // The flag asks for the column metadata along with the prepare, so reading it below needs no
    // further request.
    IStatement* statement =
        attachment->prepare(&status, transaction, 0, sql.c_str(), SQL_DIALECT_V6,
                            IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = statement->getOutputMetadata(&status);
    unsigned count = meta->getCount(&status);
    // The message layout is fixed for the statement, so it is looked up once per pass and not for
    // each row.
    std::vector<unsigned> offsets(count), types(count), nulls(count);
    for (unsigned i = 0; i < count; ++i) {
      offsets[i] = meta->getOffset(&status, i);
      nulls[i] = meta->getNullOffset(&status, i);
      // The lowest bit of a type code only says that the column is nullable: 449 and 448 both mean
      // SQL_VARYING. Clearing it lets the comparisons below match either.
      types[i] = meta->getType(&status, i) & ~1u;
    }
    // A single buffer serves all rows and each fetch overwrites it, so a value has to be used or
    // copied before the next one.
    std::vector<unsigned char> buffer(meta->getMessageLength(&status));
    IResultSet* cursor = statement->openCursor(&status, transaction, nullptr, nullptr, meta, 0);
    // Ends when the cursor reports no more data; an error leaves by exception instead.
    while (cursor->fetchNext(&status, buffer.data()) == IStatus::RESULT_OK) {
      for (unsigned i = 0; i < count; ++i) {
        const unsigned char* p = buffer.data() + offsets[i];
        short isNull;
        // The null indicator is a two-byte integer apart from the value, nonzero for null. Copying
        // with memcpy avoids any assumption about alignment.
        std::memcpy(&isNull, buffer.data() + nulls[i], sizeof isNull);
        if (isNull) continue;
        if (types[i] == SQL_VARYING) {
          // A VARCHAR is a two-byte length followed by that many bytes, with no terminator. The
          // string is built so that this loop also pays for a copy of the text.
          unsigned short length;
          std::memcpy(&length, p, sizeof length);
          std::string text(reinterpret_cast<const char*>(p) + 2, length);
          checksum += text.size();
        } else if (types[i] == SQL_LONG) {
          int v;
          std::memcpy(&v, p, sizeof v);
          checksum += static_cast<std::size_t>(v);
        } else {
          // Whatever is neither text nor a 32-bit integer is read as eight bytes, as a scaled
          // 64-bit integer with its scale left unapplied. A column of any other type needs a
          // branch of its own.
          long long v;
          std::memcpy(&v, p, sizeof v);
          checksum += static_cast<std::size_t>(v);
        }
      }
    }
    // The cursor goes before its statement, and the statement before its transaction. On success
    // close, free and commit also release their interfaces, so only the metadata needs an explicit
    // release.
    cursor->close(&status);
    meta->release();
    statement->free(&status);
    transaction->commit(&status);
    benchmark::DoNotOptimize(checksum);
  }
  attachment->detach(&status);
  status.dispose();
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_BareOOApi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
