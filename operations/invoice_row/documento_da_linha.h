#pragma once

// The document of an invoice row. The row is the record: NF.XML, beside the key, the protocol and
// the status, which every communicator on the database sees. The files are this workstation's
// copies: the processed document in the NF-e folder (Emitidos), the builder's copy and the
// document as sent in the log folder. Whatever reads a row's document again (its DANFE, its
// e-mail, its cancellation, its consultation, its re-send) takes it from the first of these that
// loads whole and is the row's own: the document of the row's key, its signature verified once it
// is signed, and for a row the authority settled with a protocol the processed document whose
// protocol names its digest. A copy that is missing or damaged is then written back, on the disk
// when the write returns, and the event log says so. A damaged copy never wins over the record.
// A copy that joins the row's issued document (the same digest) to the protocol naming it is
// better than a row without the protocol (whose write was lost after the exchange): it is the
// row's document, said once; and no copy holding the authority's protocol is written over by a
// document without it.
//
//   NotaFiscal& nota = ExigeDocumentoDaLinha(contexto, nf);  // or DocumentoIndisponivel
//   // the component's list holds the document alone, named for its copy (NomeArq)

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/query.h"

namespace orv {

struct TContextoNFe;
class NotaFiscal;
class TOrvNFe;

enum class TOrigemDocumento { Linha, PastaNFe, PastaLog };

struct DocumentoLido {
  TOrigemDocumento origem = TOrigemDocumento::Linha;
  // The copy it was read from; for the row, the copy the document is named for.
  std::string arquivo;
  // The copies written back, said ("" when none were).
  std::string aviso;
};

// The row's document is on none of its copies: trying again on this workstation does not change
// that (another one, or the ERP, may hold it).
class DocumentoIndisponivel : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key's document in the NF-e folder (for the row's model): filed under the row's emission
// date, or, when it is not there, under the month of issue the key carries, where the component
// files it (an NFC-e sold before midnight is issued after it; the row may have been restored
// without its document). The first when neither exists, so an error names it.
std::string ArquivoNFeDaLinha(TOrvNFe& nfe, const db::Query& nf, std::string_view chave);

// The authority settled the document with a protocol the row's document carries: authorised
// (100, 150), denied (110, 301, 302) or cancelled (101, 135, 151, 155).
bool AssentadaComProtocolo(int status);

// Loads the document of the NF row the query stands on (STATUS, PROTOCOLO, XML, MODELO,
// DATAEMISSAO; the key `chave`, CHAVENFE when empty) alone into the component's list, from the
// first of the row, the NF-e folder and the log folder that holds it whole (a copy joining it to
// its protocol first, while the row is not settled); the copies missing or damaged are written
// back and said in the event log. Nothing, with the list empty, when none holds it.
std::optional<DocumentoLido> CarregaDocumentoDaLinha(TContextoNFe& contexto, const db::Query& nf,
                                                     std::string_view chave = {});

// The same, raising DocumentoIndisponivel (SemDocumento) when none holds it; the document loaded.
NotaFiscal& ExigeDocumentoDaLinha(TContextoNFe& contexto, const db::Query& nf,
                                  std::string_view chave = {});

// The same for the document of the key whose signature has the digest (what the authority
// authorised under it), signed and verified, whatever the row's status; no copy is written.
std::optional<DocumentoLido> CarregaDocumentoComDigest(TContextoNFe& contexto, const db::Query& nf,
                                                       std::string_view chave,
                                                       std::string_view digest);

// "Documento da chave K não encontrado ...": the reason for a row whose document none of its
// copies holds.
std::string SemDocumento(std::string_view chave);

// A document the row held that is not the one the authority holds under its key (built again
// under another key, or another digest), kept aside in the log folder as
// "<its key>-nfe-nao-autorizado.xml", durably, before the row lets it go. The file's name; empty
// for an empty text. Raises when it cannot be written.
std::string GuardaDocumentoAlheio(TContextoNFe& contexto, std::string_view xml,
                                  std::string_view chave);

}  // namespace orv
