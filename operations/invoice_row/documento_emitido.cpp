/*
 * Decides from a row's XML, key and status whether it still holds a document it issued and that is
 * not settled, and compares the data of two documents. The row tests build on one another: the
 * emission type in the key, then the Id and signature in the XML, then the status. The tests by id
 * run on the caller's query and close it, so a result it held before is lost. The comparisons work
 * on the text of infNFe, not on a parsed tree.
 */
#include "operations/invoice_row/documento_emitido.h"

#include <algorithm>
#include <array>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/text_utils.h"
#include "operations/invoice_row/linha_nf.h"

namespace orv {

namespace {

// Counted from zero: the nine digits just before it, from 25 to 33, are the number NumeroDaChave
// takes.
constexpr std::size_t kPosicaoTipoEmissao = 34;
constexpr std::string_view kEmitidosAntesDoEnvio = "23459";

}  // namespace

bool EmitidoAntesDoEnvio(std::string_view chave) {
  // The size is tested first, so the index below is always inside the key.
  return chave.size() == 44 && IsAllDigits(chave) &&
         kEmitidosAntesDoEnvio.find(chave[kPosicaoTipoEmissao]) != std::string_view::npos;
}

bool DocumentoEmitido(std::string_view xml, std::string_view chave) {
  if (chave.size() != 44 || !IsAllDigits(chave)) return false;
  // The whole attribute is matched, quotes included, so a document that only mentions the key
  // elsewhere does not pass.
  const std::string id = "Id=\"NFe" + std::string(chave) + "\"";
  if (xml.find(id) == std::string_view::npos) return false;
  return EmitidoAntesDoEnvio(chave) || XmlHasSignature(xml);
}

bool EmitidoPendente(const db::Query& nf, const std::string& chave) {
  // A status that is blank or not a number reads as 0, which is not final, so such a row can still
  // be pending.
  return !StatusFinal(StatusDaLinha(nf)) &&
         DocumentoEmitido(nf.FieldByName("XML").AsString(), chave);
}

bool ImpressoPendente(const db::Query& nf, const std::string& chave) {
  return EmitidoAntesDoEnvio(chave) && EmitidoPendente(nf, chave);
}

namespace {

// The row of the id on `busca`, tested by `teste` with its key, and closed again.
template <class Teste>
bool TestaLinha(db::Query& busca, int id, Teste teste) {
  AbreLinha(busca, id, kSqlDocumentoDaLinha);
  // The test reads its fields from the open query, so it must run before Close. A missing row
  // answers false.
  const bool resultado = !busca.Eof() && teste(busca, Campo(busca, "CHAVENFE"));
  busca.Close();
  return resultado;
}

}  // namespace

bool LinhaComDocumentoEmitido(db::Query& busca, int id) {
  return TestaLinha(busca, id, EmitidoPendente);
}

bool LinhaComImpressoPendente(db::Query& busca, int id) {
  return TestaLinha(busca, id, ImpressoPendente);
}

namespace {

// What differs between two issues of the same data.
constexpr std::array<std::string_view, 9> kProprioDaEmissao = {
    "cNF", "cDV", "dhEmi", "dhSaiEnt", "dhCont", "xJust", "tpEmis", "hashCSRT", "verProc"};

// The element `tag` (and its content) taken out of `dados` wherever it is.
void TiraElemento(std::string& dados, std::string_view tag) {
  std::string abertura(1, '<');
  abertura.append(tag).push_back('>');
  std::string fechamento("</");
  fechamento.append(tag).push_back('>');
  // Only an opening without attributes matches. After an erase the search resumes at the same
  // index, where the following text now lies; an opening without its closing ends the loop, which
  // would otherwise find it forever.
  for (std::size_t i = dados.find(abertura); i != std::string::npos; i = dados.find(abertura, i)) {
    const std::size_t f = dados.find(fechamento, i);
    if (f == std::string::npos) break;
    dados.erase(i, f + fechamento.size() - i);
  }
}

// The infNFe element without its Id attribute, the elements of kProprioDaEmissao and those of
// `alteraveis`.
std::string DadosDoDocumento(std::string_view xml, std::span<const std::string> alteraveis = {}) {
  const std::size_t inicio = xml.find("<infNFe");
  const std::size_t fim = xml.find("</infNFe>");
  if (inicio == std::string_view::npos || fim == std::string_view::npos || fim < inicio) return {};
  std::string dados(xml.substr(inicio, fim - inicio));
  const std::size_t abre = dados.find('>');
  // Drops the opening tag whole, and with it the Id that carries the key.
  dados.erase(0, abre == std::string::npos ? 0 : abre + 1);
  for (const std::string_view tag : kProprioDaEmissao) TiraElemento(dados, tag);
  for (const std::string& tag : alteraveis) TiraElemento(dados, tag);
  return dados;
}

}  // namespace

bool MesmosDados(std::string_view a, std::string_view b) {
  const std::string dadosA = DadosDoDocumento(a);
  // Two documents without infNFe both give empty text; the first test keeps them from passing as
  // equal.
  return !dadosA.empty() && dadosA == DadosDoDocumento(b);
}

std::string DiferencaDeDados(std::string_view a, std::string_view b,
                             std::span<const std::string> alteraveis) {
  const std::string dadosA = DadosDoDocumento(a, alteraveis);
  const std::string dadosB = DadosDoDocumento(b, alteraveis);
  if (dadosA.empty() || dadosB.empty()) return "infNFe";
  const auto [ia, ib] = std::ranges::mismatch(dadosA, dadosB);
  if (ia == dadosA.end() && ib == dadosB.end()) return {};
  // The innermost element opened before the first difference.
  const std::size_t posicao = static_cast<std::size_t>(ia - dadosA.begin());
  // Walks back from the difference to an opening tag, stepping over closing ones. With vNF holding
  // 10 in one and 12 in the other, the texts part at the second digit and the nearest opening
  // gives "vNF". At index 0 the loop stops, since abre - 1 would wrap around.
  for (std::size_t abre = dadosA.rfind('<', posicao == 0 ? 0 : posicao - 1);
       abre != std::string::npos;
       abre = abre == 0 ? std::string::npos : dadosA.rfind('<', abre - 1)) {
    if (abre + 1 < dadosA.size() && dadosA[abre + 1] != '/') {
      const std::size_t fimNome = dadosA.find_first_of(" >/", abre + 1);
      return dadosA.substr(abre + 1,
                           fimNome == std::string::npos ? std::string::npos : fimNome - abre - 1);
    }
  }
  return "infNFe";
}

std::string NumeroDaChave(std::string_view chave) {
  // Text that is not a 44-digit key comes back as it is. In a key, 000001234 gives "1234" and nine
  // zeros give "0".
  if (chave.size() != 44 || !IsAllDigits(chave)) return std::string(chave);
  const std::string_view numero = chave.substr(25, 9);
  const std::size_t primeiro = numero.find_first_not_of('0');
  return primeiro == std::string_view::npos ? "0" : std::string(numero.substr(primeiro));
}

}  // namespace orv
