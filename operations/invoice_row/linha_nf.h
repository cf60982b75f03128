#pragma once

// The invoice row (NF) as the operations read and write it. The build, the send, the
// consultation, the cancellation, the DANFE and the e-mail open the row of their id here, read its
// columns through these functions and write what a request leaves in it through GravaLinha; the
// row's document and its copies are read by operations/invoice_row/documento_da_linha.h.
//
//   const db::Query& nf = AbreLinha(contexto, id);
//   if (nf.Eof()) ...                                // NotaNaoEncontrada(id)
//   if (StatusFinal(StatusDaLinha(nf))) ...           // never sent again
//   const ComandoNF comando = ComandoDoDesfecho(id, {.status = 999, .motivo = erro, ...});
//   if (GravaLinha(transacao, consulta, comando) == 0) ...  // the row is gone

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace orv {

struct TContextoNFe;
class TGeralConfNFe;

// ---- Reading ----

inline constexpr std::string_view kSqlLinha = "SELECT * FROM NF WHERE NF.CODIGO = :PARAM";
// The columns that tell whether the row holds the document it issued.
inline constexpr std::string_view kSqlDocumentoDaLinha =
    "SELECT NF.STATUS, NF.CHAVENFE, NF.XML FROM NF WHERE NF.CODIGO = :PARAM";

// The row of the id, whole, on the data-set module's fdqBuscaXML; Eof when there is none. Inside
// a request (LinhaDoPedido) the row read last is served again while it is the id's and no
// statement that may write ran on the connection since.
db::Query& AbreLinha(TContextoNFe& contexto, int id);

// One request's reads of its row: while one lives (they nest), AbreLinha reads the row of an id
// once and again only after the request (or anything on the connection) may have written; after
// the last one ends, every AbreLinha reads the row, so what another program changed between
// requests is always seen.
class LinhaDoPedido {
 public:
  explicit LinhaDoPedido(TContextoNFe& contexto);
  ~LinhaDoPedido();
  LinhaDoPedido(const LinhaDoPedido&) = delete;
  LinhaDoPedido& operator=(const LinhaDoPedido&) = delete;

 private:
  TContextoNFe& contexto_;
};
// The row of the id on `busca` by `sql` (its parameter PARAM); Eof when there is none.
db::Query& AbreLinha(db::Query& busca, int id, std::string_view sql);

// A column of the row the query stands on, as text without the blanks around it.
std::string Campo(const db::Query& nf, std::string_view nome);

// Columns of the row of the id, read on `busca` and closed again: one text per column name, all
// empty when the row is gone.
std::vector<std::string> ColunasDaLinha(db::Query& busca, int id,
                                        std::span<const std::string_view> nomes);
template <std::size_t N>
std::array<std::string, N> ColunasDaLinha(db::Query& busca, int id,
                                          const std::array<std::string_view, N>& nomes) {
  std::vector<std::string> lidas =
      ColunasDaLinha(busca, id, std::span<const std::string_view>(nomes));
  std::array<std::string, N> valores;
  for (std::size_t i = 0; i < N; ++i) valores[i] = std::move(lidas[i]);
  return valores;
}

// A mark of the invoice's data as the ERP keeps them: the record versions of its row and of its
// items, read on `busca` and closed again. Two equal marks: nothing of these was written between
// them, by any program; "" when the row is gone.
std::string MarcaDosDados(db::Query& busca, int id);

// STATUS of a row (or any status text): 0 when it is not a number.
int StatusDoTexto(std::string_view texto);
// The STATUS of the row the query stands on.
int StatusDaLinha(const db::Query& nf);
// 100, 101, 102, 110, 150, 205, 233, 234, 301, 302: never sent again.
bool StatusFinal(int status);
// The same but 102 (a voided number): such a row is built again.
bool StatusNaoReconstruivel(int status);
// The model of the row the query stands on: 55 for MODELO "55", else 65.
int ModeloDaLinha(const db::Query& nf);

// "Nota fiscal N não encontrada": the reason for an id without an NF row.
std::string NotaNaoEncontrada(int id);

// The invoice as a person names it: "Nota " + its number (DOCUMENTO), read on `busca` and closed
// again; "Nota fiscal " + the id when the row or its number is missing.
std::string NomeDaNota(db::Query& busca, int id);

// The invoice's model row (MODELO of NF.IDMODELO), read on `busca` and closed again: its security
// code (IDCSC, TOKENCSC), each when set, into the component's settings. Reads those two columns
// only (the build, the send, the download).
void AplicaCSCDaNota(db::Query& busca, int id, TGeralConfNFe& geral);
// The same for the DANFE, which also reads the name of its template (ARQ_RELATORIO): that name when
// set.
std::optional<std::string> AplicaModeloDaNota(db::Query& busca, int id, TGeralConfNFe& geral);

// ---- Writing ----

// A parameter value of a statement.
struct ValorSql {
  enum class Tipo { Texto, Inteiro, DataHora, Data } tipo;
  std::string texto;
  std::int64_t inteiro = 0;
  double data = 0;
};
ValorSql Texto(std::string texto);
ValorSql Inteiro(std::int64_t valor);
ValorSql DataHora(double valor);
// The date alone.
ValorSql Data(double valor);

// A statement on NF with its values in order, and the id of the row it writes.
struct ComandoNF {
  std::string sql;
  std::vector<ValorSql> valores;
  int id = 0;
};

// One column set by an update; without a value, to NULL.
struct ColunaNF {
  std::string_view nome;
  std::optional<ValorSql> valor;
};

// The update of the columns of the row of the id.
ComandoNF AtualizaLinha(int id, std::span<const ColunaNF> colunas);
inline ComandoNF AtualizaLinha(int id, std::initializer_list<ColunaNF> colunas) {
  return AtualizaLinha(id, std::span<const ColunaNF>(colunas.begin(), colunas.size()));
}

// The last 255 characters of a reason (the whole text when shorter), as NF keeps it.
std::string FinalDoTexto(const std::string& texto);

// What a request leaves in the row: STATUS, HORARECIBO and the reason (XEVENTOMANIFESTO, its last
// 255 characters), WEB_TRANSMITIDO 0, and what it says of the protocol, the key and the document.
struct Desfecho {
  int status = 0;
  std::optional<std::string> protocolo{};  // PROTOCOLO; none: left as it is
  TDateTime hora = 0;
  std::string motivo{};
  // NF.XML: written with `xml` when set, unless `naLinha` (the text the row holds) is that very
  // text (written again, it would be one more copy in the database); set to NULL when `semXml`.
  std::optional<std::string> xml{};
  std::optional<std::string> naLinha{};
  bool semXml = false;
  std::optional<std::string> chave{};          // CHAVENFE
  std::optional<TDateTime> dataEmissao{};      // DATAEMISSAO, the date alone
  std::optional<std::int64_t> cancelamento{};  // IDUSERCANCELADO: the user who cancelled
};
ComandoNF ComandoDoDesfecho(int id, const Desfecho& desfecho);

// Runs the statement with the values in order as one unit of the transaction, started when it is
// not active (a savepoint when it is) and committed; a failure rolls the unit back and raises.
// The number of rows it touched (0: the row is gone).
std::int64_t GravaLinha(db::Transaction& transacao, db::Query& comando, std::string_view sql,
                        std::span<const ValorSql> valores);
// The same for the statement on the row: a row another program holds (db::RegistroEmUso) raises
// LinhaEmUso naming the invoice (NomeDaNota on `busca`); a failure because the row is gone (deleted
// by the transaction the write waited for) touched no row.
std::int64_t GravaLinha(db::Transaction& transacao, db::Query& comando, const ComandoNF& linha,
                        db::Query& busca);

// The NF row is held by another program (a screen of the ERP in edit, a SELECT ... WITH LOCK): a
// write of it waited the few seconds the transaction allows and gave up, nothing of it written.
// Said in a person's words: "Nota N em uso por outro programa: " + what waits for the row + "
// quando for liberada.".
class LinhaEmUso : public std::exception {
 public:
  explicit LinhaEmUso(std::string nota, std::string pendente = {});
  // "Nota N em uso por outro programa": the same for every request of the invoice while it lasts.
  std::string Causa() const;
  // What waits for the row ("o resultado do envio (...) será gravado"), when not said yet: the
  // first caller that knows it says it.
  void Pendente(const std::string& pendente);
  const char* what() const noexcept override { return texto_.c_str(); }

 private:
  void Diz();

  std::string nota_;
  std::string pendente_;
  std::string texto_;
};

// "<status> - <reason>" and ", protocolo <protocol>" when there is one: an answer of the authority
// as the messages quote it.
std::string RespostaEmPalavras(int status, const std::string& motivo, const std::string& protocolo);

}  // namespace orv
