/*
 * Maps products to rows of PRODUTOS and back, driven by the model's field table. For writing, a
 * JSON product becomes a model, and the DAO binds its fields to a statement under their column
 * names; for reading, the columns of each row are fetched by name into a new model and the list
 * becomes JSON. Calls without a DAO make one on the process-wide connection, whose settings are
 * read when it is first needed. Each operation takes a query of its own on that connection.
 */
#include "data/cloud/produto_dao.h"

#include <limits>

#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "platform/ini_file.h"

namespace orv {
namespace {

using M = TProdutoModel;

// The type of the member pointer held by the field selects the lambda, so a new member type needs
// a branch here and in ReadProdutoColumn.
void BindProdutoParam(db::Query& query, const ProdutoField& field, const TProdutoModel& produto) {
  db::Param param = query.ParamByName(field.ColumnName());
  std::visit(ProdutoFieldVisitor{
                 [&](std::string M::*m) { param.SetString(produto.*m); },
                 [&](int M::*m) { param.SetInteger(produto.*m); },
                 [&](Currency M::*m) { param.SetCurrency(produto.*m); },
                 [&](TDateTime M::*m) {
                   // A date of zero is stored as NULL, not as the day that number zero stands for.
                   if (produto.*m == 0) {
                     param.Clear();  // no date
                   } else {
                     param.SetDateTime(produto.*m);
                   }
                 },
             },
             field.member);
}

// One loop builds both lists, so columns and parameters stay in step: the first two fields give
// "EMPRESA, CODIGOPRODUTO" and ":EMPRESA, :CODIGOPRODUTO".
std::string UpsertSql() {
  std::string columns;
  std::string params;
  for (const ProdutoField& field : ProdutoFields()) {
    const std::string column = field.ColumnName();
    if (!columns.empty()) {
      columns += ", ";
      params += ", ";
    }
    columns += column;
    params += ":" + column;
  }
  return "update or insert into PRODUTOS (" + columns + ")  values (" + params +
         ") matching (EMPRESA, CODIGO)";
}

// The name must match the table's spelling exactly, "Descricao" and not "DESCRICAO"; a miss is a
// programming error, hence logic_error.
const ProdutoField& FieldNamed(std::string_view name) {
  for (const ProdutoField& field : ProdutoFields()) {
    if (field.name == name) return field;
  }
  throw std::logic_error("campo de produto desconhecido: " + std::string(name));
}

}  // namespace

void ReadProdutoColumn(const db::Query& query, const ProdutoField& field, TProdutoModel& produto) {
  const db::Field column = query.FieldByName(field.ColumnName());
  std::visit(ProdutoFieldVisitor{
                 [&](std::string M::*m) { produto.*m = column.AsString(); },
                 [&](int M::*m) {
                   const std::int64_t value = column.AsInteger();
                   // The column arrives as 64 bits and the member is an int: 3000000000 raises
                   // here instead of being cut to another number.
                   if (value < std::numeric_limits<int>::min() ||
                       value > std::numeric_limits<int>::max()) {
                     throw EConvertError("Coluna " + field.ColumnName() +
                                         " fora da faixa de inteiros: " + std::to_string(value));
                   }
                   produto.*m = static_cast<int>(value);
                 },
                 [&](Currency M::*m) { produto.*m = column.AsCurrency<Currency>(); },
                 [&](TDateTime M::*m) { produto.*m = column.AsDateTime(); },
             },
             field.member);
}

// ---- TConexao, TSistemaControl ----

TConexao::TConexao(const std::string& folder, const RestDbSettings& settings) {
  db::ConnectionParams params;
  params.database = WithTrailingBackslash(folder) + kDbRestFileName;
  params.userName = settings.usuario;
  params.password = settings.senha;
  params.characterSet = "UTF8";
  conn_.SetParams(std::move(params));
}

std::unique_ptr<db::Query> TConexao::CriarQuery() {
  return std::make_unique<db::Query>(conn_);
}

// The folder is joined to the file name as it stands, so it must already end in a separator.
TSistemaControl::TSistemaControl(const std::string& folder)
    : conexao_(folder, ReadCloudSettings(IniFile(folder + "vornconfig.ini")).restDb) {}

TSistemaControl& TSistemaControl::GetInstance() {
  // Never destroyed: the database client shuts down at exit on its own, after which a
  // connection could no longer be closed.
  static TSistemaControl* const instance = new TSistemaControl(ProgramFolder());
  return *instance;
}

// ---- TProdutoDao ----

TProdutoDao::TProdutoDao() : conexao_(&TSistemaControl::GetInstance().Conexao()) {}

void TProdutoDao::Incluir(const TProdutoModel& produto) {
  // Built once per process, as the field table is constant.
  static const std::string sql = UpsertSql();
  const auto query = conexao_->CriarQuery();
  query->SetSql(sql);
  // Every column is written from the model, so a member the caller left at its default replaces
  // what an existing row held.
  for (const ProdutoField& field : ProdutoFields()) BindProdutoParam(*query, field, produto);
  query->Execute();
}

void TProdutoDao::Alterar(const TProdutoModel& produto) {
  const auto query = conexao_->CriarQuery();
  query->SetSql(
      "update produtos set descricao = :descricao, unsaida = :unsaida, preco = :preco "
      "where (empresa = :empresa and codigo = :codigo)");
  // These five names must cover the statement's parameters. They are bound under upper-case column
  // names while the SQL writes them in lower case, so the lookup has to ignore case.
  for (std::string_view name : {"Descricao", "Unsaida", "Preco", "Empresa", "Codigo"}) {
    BindProdutoParam(*query, FieldNamed(name), produto);
  }
  query->Execute();
  // An update that matches no row succeeds in SQL; the row count is what reveals a missing
  // product.
  if (query->RowsAffected() == 0) {
    throw EOrvException("Produto " + std::to_string(produto.Codigo) + " da empresa \"" +
                        produto.Empresa + "\" não encontrado para alteração");
  }
}

void TProdutoDao::Excluir(int id) {
  const auto query = conexao_->CriarQuery();
  // The company is not part of the condition, so a code used by two companies is deleted for both.
  // Unlike in Alterar, matching no row is no error.
  query->SetSql("delete from produtos where (codigo = :codigo)");
  query->ParamByName("codigo").SetInteger(id);
  query->Execute();
}

std::int64_t TProdutoDao::GetId(std::int64_t n) {
  const auto query = conexao_->CriarQuery();
  // rdb$database holds exactly one row, so the select returns the number once: 7 runs "SELECT 7 AS
  // CODIGO from rdb$database".
  query->SetSql("SELECT " + std::to_string(n) + " AS CODIGO from rdb$database");
  query->Open();
  return query->Fields(0).Required().AsInteger();
}

std::vector<TProdutoModel> TProdutoDao::Obter() {
  const auto query = conexao_->CriarQuery();
  query->SetSql("select codigo, descricao, unsaida, preco from produtos order by 1");
  query->Open();
  std::vector<TProdutoModel> produtos;
  for (; !query->Eof(); query->Next()) {
    // The reference is valid only until the next emplace_back, which may move the elements; it is
    // not kept beyond this pass.
    TProdutoModel& produto = produtos.emplace_back();
    // Only selected columns may be listed, since they are looked up by name; the other members
    // keep their defaults.
    for (std::string_view name : {"Codigo", "Descricao", "Unsaida", "Preco"}) {
      ReadProdutoColumn(*query, FieldNamed(name), produto);
    }
  }
  return produtos;
}

// ---- The service on TProdutoModel ----

JsonValue TProdutoModel::Incluir(const JsonValue& produto, TProdutoDao& dao) {
  // Parsing comes first, so malformed JSON raises before the database is touched.
  const TProdutoModel model = FromJson(produto);
  dao.Incluir(model);
  // The answer is the parsed model written anew, not an echo: members absent from the request
  // appear with their defaults.
  return model.ToJson();
}

JsonValue TProdutoModel::Alterar(const JsonValue& produto, TProdutoDao& dao) {
  const TProdutoModel model = FromJson(produto);
  dao.Alterar(model);
  return model.ToJson();
}

void TProdutoModel::Excluir(int id, TProdutoDao& dao) {
  dao.Excluir(id);
}

JsonValue TProdutoModel::Obter(TProdutoDao& dao) {
  return ProdutosToJson(dao.Obter());
}

std::int64_t TProdutoModel::GetId(std::int64_t n, TProdutoDao& dao) {
  return dao.GetId(n);
}

JsonValue TProdutoModel::Incluir(const JsonValue& produto) {
  // Making the DAO may create the shared connection, so a bad settings file can raise here, before
  // the product is parsed.
  TProdutoDao dao;
  return Incluir(produto, dao);
}

JsonValue TProdutoModel::Alterar(const JsonValue& produto) {
  TProdutoDao dao;
  return Alterar(produto, dao);
}

void TProdutoModel::Excluir(int id) {
  TProdutoDao dao;
  Excluir(id, dao);
}

JsonValue TProdutoModel::Obter() {
  TProdutoDao dao;
  return Obter(dao);
}

std::int64_t TProdutoModel::GetId(std::int64_t n) {
  TProdutoDao dao;
  return GetId(n, dao);
}

}  // namespace orv
