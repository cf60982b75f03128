/*
 * Holds the fixed SQL for the invoice header, emitter settings, import additions and referenced
 * documents, and hands it to queries sharing one connection. The constructor only prepares them:
 * the caller sets CODIGO or PARAM and then opens the query it needs. The header query uses inner
 * joins throughout, so an invoice whose company, operation, customer or either city has no
 * matching row yields no row at all. Four further queries get no text here and take whatever
 * search an operation gives them.
 */
#include "data/modules/nfe_data_sets.h"

#include <array>
#include <string_view>

#include "data/routines/sql_lines.h"

namespace orv {
namespace {

// Complementary information joins both texts even when one is NULL, and the version comes from
// the first row of SISTEMA however many it holds.
constexpr std::array<std::string_view, 22> kNFeSql = {
    "SELECT N.DOCUMENTO AS NNF, O.DESCRICAO as NATOP, N.MODELO, N.SERIE, N.DATAEMISSAO AS DEMI, "
    "N.DATAENTRADA AS DSAIENT,",
    "N.HORASAIDA AS HSAIENT, N.HORA AS HSAI, N.TIPO AS TPNF, N.EMISSAO AS TPEMIS, N.AMBIENTE AS "
    "TPAMB, SUBSTRING(C.IBGE FROM 1 FOR 2) AS CUF,",
    "(SELECT FIRST 1 REPLACE((S.VERSAO||'.'||S.VERSAO_BANCO), ' ','') FROM SISTEMA S) AS VERPROC, "
    "C.IBGE AS CMUNFG,",
    "E.CNPJ AS CNPJCPF, E.INSCRICAOESTADUAL AS IE, E.RAZAOSOCIAL AS XNOME, E.FANTASIA AS XFANT, "
    "E.FONE AS FONE,",
    "E.CEP, E.ENDERECO AS XLGR, E.NUMERORUA AS NRO, '' AS XCPL, E.BAIRRO AS XBAIRRO, C.IBGE AS "
    "CMUN, C.CIDADE AS XMUN,",
    "C.ESTADO AS UF, E.IEST, E.IM, E.CNAE, SUBSTRING(E.CREDITOICMS FROM 1 FOR 1) AS CRT, "
    "P3.CONSUMIDORFINAL AS INDFINAL,",
    "N.RETIRADA AS INDPRES, N.STATUS, N.CHAVENFE, N.CHAVECONTINGENCIA, N.CHAVEORIGINAL,",
    "P3.PESSOAFISICAJURIDICA AS DEST_PFJ, P3.CPFCNPJ AS DEST_CNPJCPF, P3.RGIE AS DEST_IE, P3.NOME "
    "AS DEST_XNOME, P3.APELIDO AS DEST_XFANT,",
    "P3.FONE01 AS DEST_FONE, P3.ENDERECO AS DEST_XLGR, P3.NUMERORUA AS DEST_XNUM, P3.COMPLEMENTO "
    "AS DEST_XCPL, P3.BAIRRO AS DEST_XBAIRRO,",
    "C6.IBGE AS DEST_CMUN, C6.CIDADE AS DEST_XMUN, P3.CEP AS DEST_CEP, 1058 AS DEST_CPAIS, "
    "'BRASIL' AS DEST_XPAIS, C6.ESTADO AS DEST_UF, P3.SUFRAMA AS DEST_SUFRAMA,",
    "N.BASEICMS AS VBC, N.VALORICMS AS VICMS, N.BASEICMSST AS VBCST, N.VALORICMSST AS VST, "
    "N.VALORPRODUTO AS VPROD, N.VALORFRETE AS VFRETE,",
    "N.VALORACRESCIMO AS VSEG, N.VALORDESCONTO AS VDESC, N.VALORIPI AS VIPI, N.VALORPIS AS VPIS, "
    "N.VALORCOFINS AS VCOFINS, N.VALOROUTROS AS VOUTRO, N.VALORTOTAL AS VNF,",
    "(COALESCE(N.OBSERVACAO, '') || COALESCE(N.TIPOCARTEIRA, '')) AS INFCPL, N.OBSERVACAOFISCO AS "
    "INFADFISCO, N.UFDESEMBARQUE AS UFembarq, N.LOCALDESEMBARQUE AS xLocEmbarq, "
    "p3.CONTRIBUINTEICMS,",
    "SUBSTRING(N.LOCALENTREGA FROM 1 FOR 60) AS XLOCEXPORTA, E.NRE AS EMISSORNRE, N.FINALIDADE, "
    "N.UFDESEMBARQUE, N.TIPOCARTEIRA, N.IMPOSTOSTOTAIS, N.VALORISS, N.BASEISS, "
    "VALOROUTROS_SOMADO,",
    "N.DATAFISCAL AS DATANFCE, N.INTERESTADUAL, N.COUVERT, P3.ISENTO",
    "FROM NF N",
    "INNER JOIN EMPRESA E ON N.EMPRESA = E.CODIGO",
    "INNER JOIN OPERACOES O ON N.OPERACAO = O.CODIGO",
    "INNER JOIN CIDADE C ON E.CIDADE = C.CODIGO",
    "INNER JOIN PESSOAS P3 ON N.IDPESSOAS = P3.CODIGO",
    "INNER JOIN CIDADE C6 ON P3.CIDADE = C6.CODIGO",
    "WHERE N.CODIGO = :CODIGO"};

// PARAM is the company's code, not an invoice's. The inner joins give no row unless the company,
// its city and its CONFIG row all exist.
constexpr std::array<std::string_view, 5> kConfigEmissorSql = {
    "SELECT * FROM CONFIG_EMISSORELETRONICO C", "INNER JOIN EMPRESA E ON C.EMPRESA = E.CODIGO",
    "INNER JOIN CIDADE CI ON E.CIDADE = CI.CODIGO",
    "INNER JOIN CONFIG CC ON C.EMPRESA = CC.IDEMPRESA", "WHERE C.EMPRESA = :PARAM"};

// Here and in the next query PARAM is the invoice's key, the value fdqNFE takes as CODIGO; an
// invoice may have several rows or none.
constexpr std::array<std::string_view, 2> kAdicaoNFSql = {"SELECT * FROM NF_ADICOES",
                                                          "WHERE IDNF = :PARAM"};

constexpr std::array<std::string_view, 1> kNFDevSql = {
    "SELECT * FROM NF_DEVOLUCOES PM WHERE PM.IDNF = :PARAM"};

}  // namespace

// The span views a constant array that lives as long as the program, so callers may keep it.
// Another connection's query built from it needs its own PARAM value.
std::span<const std::string_view> ConfigEmissorSql() {
  return kConfigEmissorSql;
}

// The connection is passed to every query, so the header and its detail rows are read through the
// same one.
NFeDataSetQueries::NFeDataSetQueries(db::Connection& connection)
    : fdqNFE(connection),
      fdqConfigEmissor(connection),
      fdqAdicaoNF(connection),
      fdqNFDev(connection),
      fdqBuscaXML(connection),
      fdqBusca(connection),
      fdqBusca2(connection),
      fdqBusca3(connection) {
  SetSqlLines(fdqNFE, kNFeSql);
  SetSqlLines(fdqConfigEmissor, kConfigEmissorSql);
  SetSqlLines(fdqAdicaoNF, kAdicaoNFSql);
  SetSqlLines(fdqNFDev, kNFDevSql);
  // A value from one search cannot slip into the next, but parameters must be set again before
  // each reopening: one left NULL makes an "=" comparison match no row. The four queries with
  // fixed text are not switched to this here.
  for (db::Query* search : {&fdqBuscaXML, &fdqBusca, &fdqBusca2, &fdqBusca3})
    search->SetClearParamsOnClose(true);
}

}  // namespace orv
