#pragma once

// The local product service's database: "DB_REST.FDB" beside the executable (schema in
// db_rest.sql), its connection, the process-wide holder of that connection, and the product data
// access on it. Database failures reach the caller as db::DbError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/cloud/cloud_settings.h"
#include "data/cloud/produto_model.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace orv {

inline constexpr char kDbRestFileName[] = "DB_REST.FDB";

// One connection to `folder` + "DB_REST.FDB" (a local file, opened by the embedded engine) with the
// user and password of the settings; it attaches on first use.
class TConexao {
 public:
  TConexao(const std::string& folder, const RestDbSettings& settings);
  TConexao(const TConexao&) = delete;
  TConexao& operator=(const TConexao&) = delete;

  db::Connection& Conn() { return conn_; }
  // A new query on the connection, owned by the caller.
  std::unique_ptr<db::Query> CriarQuery();

 private:
  db::Connection conn_;
};

// Holds the connection of the local product service for the rest of the process.
class TSistemaControl {
 public:
  // Created on the first call: the database and the settings file "vornconfig.ini" in the
  // executable's folder. A failure raises and the next call tries again.
  static TSistemaControl& GetInstance();

  TConexao& Conexao() { return conexao_; }

 private:
  explicit TSistemaControl(const std::string& folder);
  TConexao conexao_;
};

class TProdutoDao {
 public:
  TProdutoDao();  // on TSistemaControl::GetInstance().Conexao()
  explicit TProdutoDao(TConexao& conexao) : conexao_(&conexao) {}

  // Inserts the product, or replaces the row of the same EMPRESA and CODIGO, with every column.
  void Incluir(const TProdutoModel& produto);
  // Sets DESCRICAO, UNSAIDA and PRECO of the row of the product's EMPRESA and CODIGO. Raises
  // EOrvException when no such row exists.
  void Alterar(const TProdutoModel& produto);
  // Deletes the products of that CODIGO.
  void Excluir(int id);
  // `n` back from the database.
  std::int64_t GetId(std::int64_t n);
  // Every product by code, with code, description, sale unit and price only.
  std::vector<TProdutoModel> Obter();

 private:
  TConexao* conexao_;
};

// The field's column of the current row into the product.
void ReadProdutoColumn(const db::Query& query, const ProdutoField& field, TProdutoModel& produto);

}  // namespace orv
