/*
 * Supplies the steps that join an authority's protocol to a loaded document: finding the document
 * by its key, checking the protocol's digest against the document's signature, and writing the
 * processed document to disk. The status test that says whether a document is kept with its
 * protocol also decides when a missing digest is an error.
 */
#include "nfe/services/protocolo_nota.h"

#include <filesystem>
#include <system_error>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

NotaFiscal* NotaPelaChave(TNotasFiscais& Notas, const std::string& Chave) {
  const std::string chave = KeepDigits(Chave);
  for (int i = 0; i < Notas.Count(); ++i) {
    if (Notas.Items(i).NumID() == chave) return &Notas.Items(i);
  }
  return nullptr;
}

bool GuardaComProtocolo(int cStat) {
  return TOrvNFe::CstatProcessado(cStat) || TOrvNFe::CstatDenegada(cStat);
}

void ConferirDigest(bool Validar, const NotaFiscal& Nota, const std::string& digVal, int cStat,
                    TConferenciaDigest Conferencia) {
  // A status such as 204 without a digest is passed over here, while 100 or 302 without one goes
  // on and raises below.
  if (!Validar || (digVal.empty() && !GuardaComProtocolo(cStat))) return;
  const std::string& doDocumento = Nota.NFe().signature.DigestValue;
  const bool confere =
      !digVal.empty() && (Conferencia == TConferenciaDigest::Exata
                              ? digVal == doDocumento
                              : !doDocumento.empty() && SameTextAscii(digVal, doDocumento));
  if (!confere) {
    throw EOrvNFeException(
        "DigestValue do documento " + Nota.NumID() + " não confere: autorizado " +
        (digVal.empty() ? std::string("sem digVal") : digVal) + ", documento " +
        (doDocumento.empty() ? std::string("sem assinatura") : doDocumento) + ".");
  }
}

void GravarNotaProcessada(TOrvNFe& Componente, NotaFiscal& Nota) {
  if (!Componente.Configuracoes().Arquivos().Salvar()) return;
  // Comes before both writes, so the XML is checked while the files on disk are still untouched.
  ExigirXMLBemFormado(Nota);
  // The document under its standard name is the record, on the disk first; the file it was read
  // from elsewhere (the builder's copy in the save folder) follows it as a copy of that record.
  const std::string lido = Nota.NomeArq();
  // With an error_code a failed lookup gives false instead of throwing, so a source file that is
  // gone simply means no copy is written.
  std::error_code erro;
  const bool copia = !lido.empty() && lido != Nota.CalcularNomeArquivoCompleto() &&
                     std::filesystem::is_regular_file(lido, erro);
  Nota.GravarXML();
  if (copia) Componente.GravarCaminho(lido, Nota.XMLOriginal(), true, TGravacao::CopiaDoRegistro);
}

}  // namespace orv
