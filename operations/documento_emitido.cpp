/*
 * Decides whether an invoice row already holds an issued document whose outcome is still open. The
 * key gives the emission type, the XML must carry that same key in its Id, and the status must not
 * be final.
 */
#include "operations/documento_emitido.h"

#include "dfe/fiscal/access_key.h"
#include "dfe/text/text_utils.h"
#include "operations/envia_nfe_passos.h"

namespace orv {

namespace {

// Counted from zero: the emission type is the 35th of the key's 44 digits.
constexpr std::size_t kPosicaoTipoEmissao = 34;
constexpr std::string_view kEmitidosAntesDoEnvio = "23459";
constexpr std::string_view kSqlLinhaEmitida =
    "SELECT NF.STATUS, NF.CHAVENFE, NF.XML FROM NF WHERE NF.CODIGO = :PARAM";

}  // namespace

bool EmitidoAntesDoEnvio(std::string_view chave) {
  // The length is tested first, so that index 34 exists when it is read.
  return chave.size() == 44 && IsAllDigits(chave) &&
         kEmitidosAntesDoEnvio.find(chave[kPosicaoTipoEmissao]) != std::string_view::npos;
}

bool DocumentoEmitido(std::string_view xml, std::string_view chave) {
  if (chave.size() != 44 || !IsAllDigits(chave)) return false;
  const std::string id = "Id=\"NFe" + std::string(chave) + "\"";
  if (xml.find(id) == std::string_view::npos) return false;
  // Emission types outside the list need a signature in the XML.
  return EmitidoAntesDoEnvio(chave) || XmlHasSignature(xml);
}

bool EmitidoPendente(const db::Query& nf, const std::string& chave) {
  return !StatusFinal(StatusDoTexto(nf.FieldByName("STATUS").AsString())) &&
         DocumentoEmitido(nf.FieldByName("XML").AsString(), chave);
}

bool LinhaComDocumentoEmitido(db::Query& busca, int id) {
  busca.Close();
  busca.SetSql(kSqlLinhaEmitida);
  busca.ParamByName("PARAM").SetInteger(id);
  busca.Open();
  const bool emitido =
      !busca.Eof() && EmitidoPendente(busca, Trim(busca.FieldByName("CHAVENFE").AsString()));
  busca.Close();
  return emitido;
}

}  // namespace orv
