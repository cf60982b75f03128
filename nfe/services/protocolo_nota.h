#pragma once

// A protocol of the authority meeting a loaded document: the document of its key, the digest
// check, the protocol values copied into the document, and the processed document (nfeProc)
// saved.

#include <string>

#include "nfe/model/proc_nfe.h"

namespace orv {

class NotaFiscal;
class TNotasFiscais;
class TOrvNFe;

// The first document whose key is the digits of Chave; null when none.
NotaFiscal* NotaPelaChave(TNotasFiscais& Notas, const std::string& Chave);

// With Validar, a protocol digest that is not exactly the document's DigestValue raises
// "DigestValue do documento <key> não confere." (EOrvNFeException); an empty digVal is not checked.
// Base64 is case-sensitive: only the same text is the same digest.
void ConferirDigest(bool Validar, const NotaFiscal& Nota, const std::string& digVal);

// The values every protocol reader gives: key (chDFe), reception time, number, digest, status,
// reason and the authority's message. Environment and application version are the caller's.
template <class TProtocolo>
void CopiarProtocolo(const TProtocolo& Protocolo, TProcNFe& Destino) {
  Destino.chNFe = Protocolo.chDFe;
  Destino.dhRecbto = Protocolo.dhRecbto;
  Destino.nProt = Protocolo.nProt;
  Destino.digVal = Protocolo.digVal;
  Destino.cStat = Protocolo.cStat;
  Destino.xMotivo = Protocolo.xMotivo;
  Destino.cMsg = Protocolo.cMsg;
  Destino.xMsg = Protocolo.xMsg;
}

// With Arquivos.Salvar, the document's XML (its processed document) is written over the file it
// was loaded from, when that exists, and under its standard name when that is another file.
void GravarNotaProcessada(TOrvNFe& Componente, NotaFiscal& Nota);

}  // namespace orv
