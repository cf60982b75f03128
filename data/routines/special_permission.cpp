/*
 * Decides whether a guarded action may go on and records who released it. The logged-in user's own
 * rows are tried first when no password is required of that user; otherwise, or when they do not
 * permit, a prompt asks for credentials and the database is searched for their holder. In both
 * stages a row for the action itself outranks the general row with code 0. Grants pass through one
 * lambda that writes the log, and refusals travel as exceptions to the same handler as database
 * errors.
 */
#include "data/routines/special_permission.h"

#include <array>
#include <optional>
#include <stdexcept>

#include "data/routines/program_globals.h"
#include "data/routines/record_digest.h"
#include "data/routines/sql_lines.h"
#include "data/routines/system_routines.h"
#include "dfe/text/unicode.h"
#include "platform/db/query.h"

namespace orv {
namespace {

// Used by TextoNegacao when the caller gives no denial text.
constexpr std::string_view kNegacaoPadrao = "Esse uSUÁRio não tem permiSSÃO para isso";
constexpr std::string_view kTituloPergunta = "PERMISSÃO DE USUÁRIO";
constexpr std::string_view kTelaLog = "NÃO IMPLEMENTADO";

// The user's own permission rows: the action's and the general one (code 0).
constexpr std::array<std::string_view, 3> kPermissoesDoUsuario = {
    "SELECT E.* FROM USUARIOS_ESPECIAIS E", "WHERE E.IDUSUARIOS = :PARAM1",
    "AND ((E.IDCONFIGESPECIAL = :PARAM2) OR (E.IDCONFIGESPECIAL = 0))"};

// Who holds the action's own permission, by security code or by user name and password.
constexpr std::array<std::string_view, 6> kEspecificaPorCodigo = {
    "SELECT T.*, E.*",
    "FROM USUARIOS T",
    "  INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS",
    "WHERE 1=1",
    "  AND T.CODIGOSEGUR = :PARAM1",
    "  AND ((E.IDCONFIGESPECIAL = :PARAM2))"};
// The user name takes PARAM1 here, the place the digest has in the search by code; Identifica
// keeps the two apart.
constexpr std::array<std::string_view, 6> kEspecificaPorSenha = {
    "SELECT T.*, E.*",
    "FROM USUARIOS T",
    "  INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS",
    "WHERE 1=1",
    "  AND T.SENHA = :PARAM AND T.USUARIO = :PARAM1",
    "  AND ((E.IDCONFIGESPECIAL = :PARAM2))"};

// Who holds every permission (code 0).
constexpr std::array<std::string_view, 4> kGeralPorCodigo = {
    "SELECT T.*, E.* FROM USUARIOS T",
    "  INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS", "WHERE T.CODIGOSEGUR = :PARAM1",
    "  AND ((E.IDCONFIGESPECIAL = 0))"};
// The general searches have no PARAM2, since code 0 is written into the text.
constexpr std::array<std::string_view, 4> kGeralPorSenha = {
    "SELECT T.*, E.* FROM USUARIOS T", "INNER JOIN USUARIOS_ESPECIAIS E ON T.CODIGO = E.IDUSUARIOS",
    "WHERE T.SENHA = :PARAM AND T.USUARIO = :PARAM1", "AND ((E.IDCONFIGESPECIAL = 0))"};

// Carries a refusal to the catch block of SolicitaPermissaoEspecial, where its text becomes the
// details of the error dialog.
class Negacao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void MostraFalha(const ContextoPermissao& c, std::string_view detalhes) {
  c.mensagens.Exibe(eMSG::ERR_OTHER, "não foi possível enviar a solicitação!",
                    "OPS, ALGO DEU ERRADO!", detalhes);
}

std::string TextoNegacao(std::string_view negacao) {
  return std::string(negacao.empty() ? kNegacaoPadrao : negacao);
}

// Sets the typed digest (and the user name) into the search's parameters.
void Identifica(db::Query& q, bool porCodigo, const std::string& digesto,
                const std::string& usuario) {
  if (porCodigo) {
    q.ParamByName("PARAM1").SetString(digesto);
  } else {
    q.ParamByName("PARAM").SetString(digesto);
    q.ParamByName("PARAM1").SetString(usuario);
  }
}

}  // namespace

std::string DigestoSenha(std::string_view texto) {
  // The outer MD5 runs over the 32 hexadecimal digits of the inner one, not over its raw bytes.
  // Because of the capitals, "abc" and "ABC" give the same digest.
  return MD5Texto(MD5Texto(UpperAscii(texto)));
}

bool SolicitaPermissaoEspecial(const ContextoPermissao& c, Liberacao& liberacao, int codigo,
                               std::string_view negacao, std::string_view textoPergunta,
                               bool informaCancelamento) {
  // Lifts a block on keyboard and mouse first, as the prompt below needs both.
  DesbloqueiaEntrada();
  // The logged-in user stands as the authoriser until a search finds someone else, so these values
  // also remain after a cancelled prompt.
  liberacao.UserLiberou = c.usuarioLogado;
  liberacao.PessoaLiberou = c.idFuncionario;
  // Captures by reference, so the log gets the authoriser known at the moment of the grant: the
  // logged-in user in the first stage, the holder of the typed credentials in the second.
  auto concede = [&] {
    GravaLogLiberacao(c.compartilhada, kTelaLog, textoPergunta, {}, codigo, c.usuarioLogado,
                      liberacao.UserLiberou);
    return true;
  };

  try {
    if (c.permiteSemSenha) {
      db::Query q(c.conexao);
      // Comes before the values are set, because SetSqlLines clears all parameters.
      SetSqlLines(q, kPermissoesDoUsuario);
      q.ParamByName("PARAM1").SetInteger(c.usuarioLogado);
      q.ParamByName("PARAM2").SetInteger(codigo);
      q.Open();
      // The action's own row decides; without it the general one.
      std::optional<bool> especifica, geral;
      // The rows come in no fixed order, so all are read before deciding. When codigo is itself 0,
      // the general row counts as the action's own.
      for (; !q.Eof(); q.Next()) {
        const bool permite = q.FieldByName("PERMITE").AsInteger() == 1;
        (q.FieldByName("IDCONFIGESPECIAL").AsInteger() == codigo ? especifica : geral) = permite;
      }
      // An own row with PERMITE 0 beats a general row with 1, giving false; with only the general
      // row, its 1 gives true. False does not end the request but leads to the prompt.
      if (especifica.value_or(geral.value_or(false))) return concede();
    }

    const eMSG kind = c.usaCodigoSeguranca ? eMSG::MSG_SECURITY : eMSG::MSG_PASSWORD;
    std::string_view texto = textoPergunta;
    if (texto.empty())
      texto =
          c.usaCodigoSeguranca ? "Digite a senha de Segurança:" : "Digite a senha com permissão:";
    // Without a prompt function the default answer has the result kMsgFechado, as if the prompt
    // had been closed.
    const RespostaSenha resposta =
        c.pergunta ? c.pergunta(kind, texto, kTituloPergunta) : RespostaSenha{};
    if (resposta.MsgResultado != kMsgConfirmado) {
      // Thrown rather than returned, so that the catch block shows the denial.
      if (informaCancelamento) throw Negacao(TextoNegacao(negacao));
      return false;
    }

    const std::string digesto = DigestoSenha(resposta.MsgTexto);
    const std::string usuario = UpperAscii(resposta.MsgUsuario);
    db::Query q(c.conexao);
    // The row of the search, or nothing: whether it permits, after taking its user as the
    // authoriser.
    auto busca = [&](std::span<const std::string_view> linhas) -> std::optional<bool> {
      // The same query object serves both searches, so the previous one is closed before its text
      // is replaced.
      q.Close();
      SetSqlLines(q, linhas);
      Identifica(q, c.usaCodigoSeguranca, digesto, usuario);
      // Sets the action's code only where the text has that parameter, which lets one lambda run
      // all four searches.
      for (std::size_t i = 0; i < q.ParamCount(); ++i)
        if (q.Params(i).Name() == "PARAM2") q.Params(i).SetInteger(codigo);
      q.Open();
      // No row and a row that forbids must stay distinct, since only the first lets the general
      // search run.
      if (q.Eof()) return std::nullopt;
      if (!q.FieldByName("CODIGO").IsNull()) {
        liberacao.UserLiberou = static_cast<int>(q.FieldByName("CODIGO").AsInteger());
        liberacao.PessoaLiberou = static_cast<int>(q.FieldByName("IDPESSOA").AsInteger());
      }
      return q.FieldByName("PERMITE").AsInteger() == 1;
    };

    std::optional<bool> permite =
        c.usaCodigoSeguranca ? busca(kEspecificaPorCodigo) : busca(kEspecificaPorSenha);
    // Runs only when the specific search found no row. A specific row with PERMITE other than 1 is
    // final, even if the same person holds the general permission.
    if (!permite) permite = c.usaCodigoSeguranca ? busca(kGeralPorCodigo) : busca(kGeralPorSenha);
    if (permite.value_or(false)) return concede();
    throw Negacao(TextoNegacao(negacao));
  } catch (const std::exception& e) {
    // Refusals and database errors both end here, with the exception's text as the details.
    MostraFalha(c, e.what());
    return false;
  }
}

}  // namespace orv
