#pragma once

// The steps of a build (MontaNFe runs them in this order) and the reading rules they share:
// columns of the invoice and configuration queries read NULL as "", 0 or no date; a required
// read of NULL raises the database layer's conversion error. Texts are read as the document
// carries them: narrowed to Latin-1 (NarrowToLatin1), a character without a plain equivalent
// refused (TextoRecusado) before anything is built.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/text/exceptions.h"
#include "operations/builder/gera_nfe.h"
#include "operations/builder/valor_exato.h"

namespace orv {

// ---- gera_nfe.cpp ----
// Reads the row and the configuration, configures the component, makes the document and its
// cNF. False when the row's status is final.
bool IniciaNFe(GeraNFeContexto& c);

// ---- gera_nfe_pagamentos.cpp ----
// Payments, nature of the operation and payment indicator; run before the identification, so the
// rules gated by D see the configured environment.
void PreenchePagamentos(GeraNFeContexto& c);

// ---- gera_nfe_ide.cpp ----
void PreencheIdentificacao(GeraNFeContexto& c);
void PreencheResponsavelTecnico(GeraNFeContexto& c);
// Purpose, final consumer, presence, intermediary, destination of the operation, print type.
void PreencheFinalidade(GeraNFeContexto& c);

// ---- gera_nfe_locais.cpp ----
// Model 55: delivery and pickup places with the invoice's party name, then referenced documents.
void PreencheLocaisComNome(GeraNFeContexto& c);
void PreencheReferencias(GeraNFeContexto& c);
// Every model: pickup and delivery addresses over what the first pass left.
void PreencheRetiradaEntrega(GeraNFeContexto& c);

// ---- gera_nfe_partes.cpp ----
void PreencheEmitente(GeraNFeContexto& c);
void PreencheDestinatario(GeraNFeContexto& c);
void PreencheAutXML(GeraNFeContexto& c);

// ---- gera_nfe_itens.cpp ----
// One Det item per NF_PRODUTOS row in IDORDEM order (PreencheProduto for each).
void PreencheItens(GeraNFeContexto& c);
// The product fields, import declarations, order reference, export detail, fuel group, text and
// approximate tax of the line at the item query's current row.
void PreencheProduto(GeraNFeContexto& c, const db::Query& item, TDetCollectionItem& det);

// ---- gera_nfe_impostos.cpp ----
// The tax groups of the line at the item query's current row (end of PreencheProduto).
void PreencheImpostos(GeraNFeContexto& c, const db::Query& item, TDetCollectionItem& det);
// ICMS and ISSQN totals, after the last line.
void PreencheTotais(GeraNFeContexto& c);

// ---- gera_nfe_fechamento.cpp ----
void PreencheTransporte(GeraNFeContexto& c);
void PreencheCobranca(GeraNFeContexto& c);
void PreencheInformacoesAdicionais(GeraNFeContexto& c);
void PreencheExporta(GeraNFeContexto& c);
// A printed document a build mends: its key, its text, and the elements whose values may change.
struct TDocumentoImpresso {
  std::string chave;
  std::string xml;
  std::vector<std::string> alteraveis;
};

// Writes the XML, saves the file and records the row; raises when any of them fails, and before
// anything is saved when the build mends `impresso` and the document's key is another or its
// data are not the printed document's but for a change of its `alteraveis`.
void GravaNFe(GeraNFeContexto& c, const TDocumentoImpresso* impresso = nullptr);

// ---- Reading ----

// Sets the lines and the integer parameters (by position) and opens.
void AbreConsulta(db::Query& consulta, std::span<const std::string_view> linhas,
                  std::initializer_list<std::int64_t> parametros);

// A text of the ERP the document cannot carry: the column and the characters (each once).
class TextoRecusado : public EOrvException {
 public:
  TextoRecusado(std::string campo, std::u32string caracteres, int item = 0);
  // The same text, of the product line `item`.
  TextoRecusado DoItem(int item) const { return TextoRecusado(campo_, caracteres_, item); }

 private:
  std::string campo_;
  std::u32string caracteres_;
};

// The column's text narrowed for the document; TextoRecusado when it holds a character the
// document cannot carry.
std::string Texto(const db::Query& q, std::string_view campo);
// The same for a required column: NULL raises the conversion error.
std::string TextoObrigatorio(const db::Query& q, std::string_view campo);
inline std::int64_t Inteiro(const db::Query& q, std::string_view campo) {
  return q.FieldByName(campo).AsInteger();
}
inline Currency Valor(const db::Query& q, std::string_view campo) {
  return q.FieldByName(campo).AsCurrency<Currency>();
}
inline db::RequiredField Obrigatorio(const db::Query& q, std::string_view campo) {
  return q.FieldByName(campo).Required();
}
// A required value: NULL raises the conversion error.
inline Currency ValorObrigatorio(const db::Query& q, std::string_view campo) {
  return Obrigatorio(q, campo).AsCurrency<Currency>();
}
inline bool Nulo(const db::Query& q, std::string_view campo) {
  return q.FieldByName(campo).IsNull();
}

// "#,##0.00" with the program's separators ("1.234,50").
std::string TextoMoeda(Currency valor);

// TPNF of a return: "DE" returns an entry, "DS" a sale.
inline bool Devolucao(std::string_view tpnf) {
  return tpnf == "DE" || tpnf == "DS";
}

// The trimmed text as an integer, or nothing when it is not one.
std::optional<std::int64_t> TextoInteiro(std::string_view texto);
// The trimmed text as an integer; a text that is not one raises EConvertError.
std::int64_t InteiroDoTexto(std::string_view texto);

// The enumerator of the ordinal when it is one of the first `quantidade`, else nothing.
template <class E>
std::optional<E> Ordinal(std::int64_t valor, int quantidade) {
  if (valor < 0 || valor >= quantidade) return std::nullopt;
  return static_cast<E>(valor);
}

}  // namespace orv
