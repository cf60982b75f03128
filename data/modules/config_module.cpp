/*
 * Gives three queries their fixed statements and opens each for a company code through one shared
 * helper, which turns an exception into a dialog and a closed query. Each query fails on its own,
 * so an error in the first does not keep the other two from loading.
 */
#include "data/modules/config_module.h"

#include <array>
#include <string_view>

#include "data/routines/sql_lines.h"

namespace orv {
namespace {

// All joins are inner: a company lacking its CONFIG row, city or state gives no row at all. CRT is
// just the first character of CREDITOICMS.
constexpr std::array<std::string_view, 8> kConfigSql = {
    "SELECT",
    "  CF.*, E.*, SUBSTRING(E.CREDITOICMS FROM 1 FOR 1) AS CRT,",
    "  CI.CODIGO AS CODCIDADE, CI.CIDADE AS DESCRICAOCIDADE, EE.IBGE AS UF",
    "FROM EMPRESA E",
    "INNER JOIN CIDADE CI ON E.CIDADE = CI.CODIGO",
    "INNER JOIN CONFIG CF ON CF.IDEMPRESA = E.CODIGO",
    "INNER JOIN ESTADO EE ON CI.ESTADO = EE.SIGLA",
    "WHERE E.CODIGO = :IDEMPRESA"};

constexpr std::array<std::string_view, 1> kConfigWebSql = {
    "SELECT CW.* FROM CONFIG_WEB CW WHERE CW.IDEMPRESA = :IDEMPRESA"};

constexpr std::array<std::string_view, 6> kEmissorEletronicoSql = {
    "SELECT",
    "  CI.IBGE, CI.ESTADO AS UF, CE.*, E.*",
    "FROM CONFIG_EMISSORELETRONICO CE",
    "INNER JOIN EMPRESA E ON (CE.EMPRESA = E.CODIGO)",
    "INNER JOIN CIDADE CI ON (E.CIDADE = CI.CODIGO)",
    "WHERE CE.EMPRESA = :PARAM"};

}  // namespace

TDMConfig::TDMConfig(db::Connection& connection, MessageDialogs& messages, int empresa,
                     bool carrega)
    : fdqConfig(connection),
      fdqConfigWeb(connection),
      fdqEmissorEletronico(connection),
      messages_(messages) {
  SetSqlLines(fdqConfig, kConfigSql);
  SetSqlLines(fdqConfigWeb, kConfigWebSql);
  SetSqlLines(fdqEmissorEletronico, kEmissorEletronicoSql);
  // The statements are already set, so a module made empty can still be loaded later through the
  // Abre methods.
  if (!carrega) return;
  AbreConfigEmpresa(empresa);
  AbreConfigWeb(empresa);
  AbreConfigEmissorEletronico(empresa);
}

void TDMConfig::Reabre(db::Query& query, int codigo) {
  try {
    ReopenWith(query, codigo);
  } catch (const std::exception& e) {
    query.Close();
    messages_.Exibe(eMSG::MSG_ERR, e.what());
  }
}

void TDMConfig::AbreConfigEmpresa(int codigo) {
  Reabre(fdqConfig, codigo);
}

void TDMConfig::AbreConfigWeb(int codigo) {
  Reabre(fdqConfigWeb, codigo);
}

void TDMConfig::AbreConfigEmissorEletronico(int codigo) {
  Reabre(fdqEmissorEletronico, codigo);
}

}  // namespace orv
