#pragma once

// Small program-wide routines shared by the shell, the report functions and the invoice
// operations: version, month names, a numeric test, the interstate ICMS rate, a product's stock,
// the log of released actions and the saved column layouts of grids.

#include <span>
#include <string>
#include <string_view>

#include "dfe/text/currency.h"
#include "platform/clock.h"
#include "platform/db/connection.h"

namespace orv {

// "10.0.039": the application version written into the documents.
std::string VersaoSistema();

// The month's name ("Março"), or its first three letters ("Mar") when abbreviated; a month
// outside 1..12 gives an empty text.
std::string NOMEMES(int mes, bool abreviado);

// Whether the text, read as a number in the Brazilian format ("0,6"), rounds (halves to even) to
// an integer other than 0. Text that is no number gives false.
bool NumeroNaoNulo(std::string_view texto);

// The ICMS rate in percent of a sale from state `origem` to state `destino` (two capital letters;
// "EX" abroad). A southern or south-eastern origin with a destination that is neither a state nor
// "EX" has no rate: 0.
Currency AliquotaICMSPorUF(std::string_view origem, std::string_view destino);

// Where the stock is counted: the main window's company and stock place.
struct LocalDoEstoque {
  int empresa = 0;
  int localEstoque = 0;
};

// The product's total stock from the procedure BUSCA_PRODUTOS for today, on a query of its own;
// 0 when there is no row or anything fails.
Currency BuscaEstoque(db::Connection& connection, std::int64_t idProduto,
                      const LocalDoEstoque& local, const Clock& clock = SystemClock());

// A released action in LOG_LIBERACAO, written in the shared transaction and not committed (the
// next commit keeps it). Every failure is ignored.
void GravaLogLiberacao(db::Transaction& compartilhada, std::string_view tela,
                       std::string_view mensagem, std::string_view detalhes, int codigoLiberacao,
                       int usuarioSistema, int usuarioLiberou);

// The column settings of one grid of a window, in the grid's own text form.
struct LayoutGrade {
  std::string nome;     // the grid's component name
  std::string colunas;  // what the grid saves of its columns
};

// Saves each grid's layout, the last grid first, as programFolder + "Config/" + user + form name +
// grid name + ".ini" (the folder made when missing, each file replaced whole); then commits the
// shared transaction when it is active and starts it again. Nothing at all while `ignorar` (the
// program's IgnoraLayoutGrades) is set. File failures raise std::system_error.
void SalvaLayoutGrades(std::string_view programFolder, int usuario, std::string_view nomeForm,
                       std::span<const LayoutGrade> grades, bool ignorar,
                       db::Transaction* compartilhada);

}  // namespace orv
