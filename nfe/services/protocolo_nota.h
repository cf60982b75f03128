#pragma once

// A protocol of the authority meeting a loaded document: the document of its key, the digest
// check, the protocol values copied into the document, and the processed document (nfeProc)
// saved.

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/xml_writer.h"
#include "nfe/model/proc_nfe.h"

namespace orv {

class NotaFiscal;
class TNotasFiscais;
class TOrvNFe;

// The first document whose key is the digits of Chave; null when none.
NotaFiscal* NotaPelaChave(TNotasFiscais& Notas, const std::string& Chave);

// How a protocol's digest is compared with the document's DigestValue.
enum class TConferenciaDigest {
  // The authorisation: the same text (Base64 is case-sensitive), also against a document
  // without a digest.
  Exata,
  // The consultation: without regard to letter case; a document without a digest (unsigned) is
  // not the one the protocol names either.
  SemCaixa,
};

// With Validar, a protocol digest that differs from the document's DigestValue raises
// "DigestValue do documento <key> não confere: autorizado <digVal>, documento <DigestValue>."
// (EOrvNFeException). An authorisation or a denial (GuardaComProtocolo of `cStat`) without a
// digest names no document and raises the same ("autorizado sem digVal"); any other protocol
// without one is not checked.
void ConferirDigest(bool Validar, const NotaFiscal& Nota, const std::string& digVal, int cStat,
                    TConferenciaDigest Conferencia = TConferenciaDigest::Exata);

// A protocol whose document is kept joined to it (nfeProc): an authorisation (100, 150) or a
// denial (110, 301, 302).
bool GuardaComProtocolo(int cStat);

// A protocol reader's environment as the document model holds it.
inline TpcnTipoAmbiente AmbienteDoProtocolo(TOrvTipoAmbiente Valor) {
  return Valor == TOrvTipoAmbiente::taProducao ? TpcnTipoAmbiente::taProducao
                                               : TpcnTipoAmbiente::taHomologacao;
}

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
// was loaded from, when that exists, and under its standard name when that is another file. Only
// the file under the standard name is written as a record; another is a copy.
void GravarNotaProcessada(TOrvNFe& Componente, NotaFiscal& Nota);

}  // namespace orv
