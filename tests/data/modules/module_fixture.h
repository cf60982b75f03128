#pragma once

// Fixtures of the data-module tests: embedded databases made from the schema, the demonstration
// rows and rows of the test; settings files written by hand; a message function that records.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/modules/connection_module.h"
#include "data/routines/message_dialogs.h"
#include "dfe/text/unicode.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/script.h"
#include "tests/support/child_process.h"
#include "tests/support/made_once.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

inline const std::string& SchemaScript() {
  static const std::string script = ReadFile(ORV_SOURCE_DIR "/data/schema/orvalia.sql");
  return script;
}

inline const std::string& DemoRows() {
  static const std::string rows = ReadFile(ORV_SOURCE_DIR "/data/schema/demo.sql");
  return rows;
}

// Rows of a test database: the table CONEXOES where a trigger logs every attachment.
inline constexpr char kRegistroDeConexoes[] =
    "CREATE TABLE CONEXOES (ID BIGINT);\n"
    "SET TERM ^ ;\n"
    "CREATE TRIGGER CONTA_CONEXAO ACTIVE ON CONNECT POSITION 0 AS\n"
    "BEGIN\n"
    "  INSERT INTO CONEXOES (ID) VALUES (CURRENT_CONNECTION);\n"
    "END^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n";

// A new embedded database in the folder, with the schema, the demonstration company (code 1) and
// the extra rows, its texts in the character set given (the columns' default); the path of its
// file. Made by the engine once per test program, rows and set, copied afterwards.
inline std::string CompanyDatabase(const TempDir& dir, const std::string& name,
                                   const std::string& extraRows = {},
                                   const std::string& characterSet = "ISO8859_1") {
  db::ConnectionParams params;
  params.database = dir.File(name);
  params.userName = "SYSDBA";
  params.characterSet = characterSet;
  const std::string script = SchemaScript() + DemoRows() + extraRows;
  MadeOnce("company database " + characterSet + "\n" + script, params.database, [&] {
    db::CreateDatabase(params);
    db::Connection connection(params);
    db::ExecuteScript(connection, script);
  });
  return params.database;
}

// How many times the piece occurs in the text.
inline std::size_t Vezes(const std::string& texto, const std::string& trecho) {
  std::size_t vezes = 0;
  for (std::size_t i = texto.find(trecho); i != std::string::npos; i = texto.find(trecho, i + 1))
    ++vezes;
  return vezes;
}

// The names a query of one text column gives.
inline std::vector<std::string> Nomes(db::Connection& connection, const std::string& sql) {
  db::Query q(connection);
  q.SetSql(sql);
  q.Open();
  std::vector<std::string> nomes;
  for (; !q.Eof(); q.Next()) nomes.push_back(Trim(q.Fields(0).AsString()));
  return nomes;
}

// What a shop's ERP user has, given on `connection` by the database's owner: every right on the
// tables (those of `exceto` apart), its generators, procedures and exceptions, and none to create
// tables (in Firebird 3 only the owner may).
inline void DireitosDoERP(db::Connection& connection, const std::string& usuario,
                          const std::set<std::string>& exceto = {}) {
  const std::vector<std::pair<std::string, std::string>> objetos = {
      {"SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
       "GRANT ALL ON "},
      {"SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
       "GRANT USAGE ON SEQUENCE "},
      {"SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
       "GRANT EXECUTE ON PROCEDURE "},
      {"SELECT RDB$EXCEPTION_NAME FROM RDB$EXCEPTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
       "GRANT USAGE ON EXCEPTION "}};
  for (const auto& [lista, concessao] : objetos) {
    for (const std::string& nome : Nomes(connection, lista)) {
      if (exceto.contains(nome)) continue;
      db::Query q(connection);
      q.SetSql(concessao + nome + " TO " + usuario);
      q.Execute();
    }
  }
}

// The parameters of a new embedded company database (CompanyDatabase).
inline db::ConnectionParams CompanyParams(const TempDir& dir, const std::string& name,
                                          const std::string& extraRows = {}) {
  db::ConnectionParams params;
  params.database = CompanyDatabase(dir, name, extraRows);
  params.userName = "SYSDBA";
  return params;
}

// One company database for all the tests of a program that read it or set what they need first;
// made on first use, removed at the program's end.
class SharedCompanyDatabase {
 public:
  explicit SharedCompanyDatabase(const std::string& extraRows)
      : params_(CompanyParams(dir_, "empresa.fdb", extraRows)) {}
  const db::ConnectionParams& Params() const { return params_; }
  // Parameters of a database that does not exist, for the failures.
  db::ConnectionParams Missing() const {
    db::ConnectionParams missing = params_;
    missing.database = dir_.File("nenhum.fdb");
    return missing;
  }

 private:
  TempDir dir_;
  db::ConnectionParams params_;
};

// A connection module's collaborators that do nothing: no host answers, no script runs.
inline TdmConnection::Environment QuietEnvironment(const TempDir& dir) {
  TdmConnection::Environment env;
  env.programFolder = dir.Folder();
  env.executableName = "vorncomunicador";
  env.ping = [](std::string_view) { return false; };
  env.runScript = [](const std::string&) { return true; };
  env.trimMemory = [] {};
  return env;
}

// MD5 of ASCII texts by Python's hashlib, in upper-case hexadecimal, one process for all: an
// oracle that shares no code with the program.
inline std::vector<std::string> PythonMD5s(const std::vector<std::string>& texts) {
  std::vector<std::string> argv = {
      "-c",
      "import hashlib, sys\n"
      "for t in sys.argv[1:]: print(hashlib.md5(t.encode('ascii')).hexdigest().upper())"};
  argv.insert(argv.end(), texts.begin(), texts.end());
  const std::string output = ProgramOutput(PythonCommand(argv));
  std::vector<std::string> digests;
  for (std::size_t pos = 0; pos < output.size();) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    digests.push_back(output.substr(pos, end - pos));
    pos = end + 1;
  }
  return digests;
}

inline std::string PythonMD5(const std::string& text) {
  return PythonMD5s({text}).at(0);
}

struct ShownMessage {
  eMSG kind;
  std::string text;
  std::string title;
  std::string details;
};

// Keeps every message; answers modal ones with `answer`.
class RecordingMessages final : public MessageDialogs {
 public:
  int ExibeMensagem(eMSG kind, std::string_view text, std::string_view title,
                    std::string_view details, std::string_view, int, std::string_view code,
                    bool) override {
    EXPECT_EQ(code, "999");
    shown.push_back({kind, std::string(text), std::string(title), std::string(details)});
    return answer;
  }
  void FechaMensagens() override {}

  std::vector<ShownMessage> shown;
  int answer = kMsgFechado;
};

}  // namespace orv::test
