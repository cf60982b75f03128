#include "shell/service/tabelas_proprias.h"

#include "platform/db/query.h"

namespace orv {
namespace {

constexpr char kExisteTabela[] =
    "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :NOME";

bool Existe(db::Connection& conexao, std::string_view nome) {
  db::Query q(conexao);
  q.SetSql(kExisteTabela);
  q.ParamByName("NOME").SetString(std::string(nome));
  q.Open();
  const bool existe = q.Fields(0).AsInteger() > 0;
  q.Close();
  return existe;
}

}  // namespace

void CriaTabelaSeFaltar(db::Connection& conexao, std::string_view nome, std::string_view criacao) {
  if (Existe(conexao, nome)) return;
  try {
    db::Query q(conexao);
    q.SetSql(criacao);
    q.Execute();
  } catch (const db::DbError&) {
    if (!Existe(conexao, nome)) throw;
  }
}

}  // namespace orv
