/*
 * Gives the query one fixed statement at construction and reopens it for a company on Abre; the
 * readers go to the current row on each call and keep no copy.
 */
#include "data/modules/company_query.h"

#include <array>
#include <string_view>

#include "data/routines/sql_lines.h"

namespace orv {
namespace {

// The inner join yields no row for a company whose city is missing, and the readers then answer
// empty texts and 0.
constexpr std::array<std::string_view, 3> kEmpresaSql = {
    "SELECT C.ESTADO AS UFEMPRESA, E.* FROM EMPRESA E",
    "INNER JOIN CIDADE C ON (E.CIDADE = C.CODIGO)", "WHERE E.CODIGO = :EMPRESA"};

}  // namespace

CompanyQuery::CompanyQuery(db::Connection& connection) : fdqEmpresa(connection) {
  SetSqlLines(fdqEmpresa, kEmpresaSql);
}

void CompanyQuery::Abre(int empresa) {
  ReopenWith(fdqEmpresa, empresa);
}

std::string CompanyQuery::CNPJ() const {
  return HasRow() ? fdqEmpresa.FieldByName("CNPJ").AsString() : std::string();
}

std::string CompanyQuery::UFEMPRESA() const {
  return HasRow() ? fdqEmpresa.FieldByName("UFEMPRESA").AsString() : std::string();
}

int CompanyQuery::CODIGO() const {
  return HasRow() ? static_cast<int>(fdqEmpresa.FieldByName("CODIGO").AsInteger()) : 0;
}

}  // namespace orv
