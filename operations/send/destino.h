#pragma once

// A document's fate after a send that did not end in its authorisation, decided by evidence only:
// what the authority judged (its own protocol for this very document), what provably never left,
// what it may hold. The table (kDestinos in destino.cpp, and docs/requests.md), by what the
// document was before the send and what the send showed:
//
//   before the send        local     data      not       not      refused
//                          failure   refused   received  judged
//   built                  kept      kept      rebuilt   kept     rebuilt
//   issued                 kept      kept      kept      kept     rebuilt
//   printed offline        kept      held      kept      kept     mended
//   printed, unknown (217) kept      mended    kept      kept     mended
//
// "kept": the row keeps its document (issued or not) and the next pass consults first; "held":
// kept, and said, since it cannot go as it is and the authority may hold it; "rebuilt": built
// again from the ERP's data, an NFC-e switched to offline contingency first when the company asks
// for it; "mended": built again under the same number, key and emission moment with the ERP's
// corrections, only when these change nothing the consumer's copy holds beyond what the refusal
// names (AlteraveisDaRecusa). A document issued by an earlier send whose key this request's
// consultation found unknown to the authority counts as built; a printed one, as printed and
// unknown.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class NotaFiscal;
class TOrvNFe;

enum class TEmissao {
  Construido,            // built, not issued before this send
  Emitido,               // issued by an earlier send the authority never judged: it may hold it
  Impresso,              // issued offline and printed: the consumer holds it, the authority may too
  ImpressoDesconhecido,  // printed, and this request's consultation found its key unknown (217)
};

enum class TEvidencia {
  FalhaLocal,      // a check before anything left failed: certificate, a stop, the database
  DadosRecusados,  // the document's data failed a check before it left (its schema)
  NaoRecebido,     // no byte of the body left in any attempt, or an answer saying not processed
  NaoJulgado,      // it may be in the authority's hands: a lot or service status, a time-out, a
                   // reset, a server error, an unreadable reply, a protocol of another digest
  Recusado,        // the authority's own protocol for the document refuses it
};

enum class TDestino { Mantem, Retem, Reconstroi, Corrige };

TDestino Destino(TEmissao emissao, TEvidencia evidencia);

// The authority's protocol for a document, from the reply of its last send.
struct TJulgamento {
  int cStat = 0;
  std::string nProt;
  std::string xMotivo;
};

// The protocol the last send's reply (synchronous, or the receipt's) gave the document, when it
// names the document's key and, for an authorisation or a denial, the digest it was signed with;
// nothing otherwise (a lot or service status, another document's protocol).
std::optional<TJulgamento> ProtocoloDoDocumento(TOrvNFe& nfe, const NotaFiscal& nota);

// What a send that reached the exchange (every local check passed) tells of the document.
TEvidencia EvidenciaDaTroca(TOrvNFe& nfe, const std::optional<TJulgamento>& julgamento);

// The elements a mending of a printed document may change after a refusal: those the refusal
// names (by its status, or by name in a schema failure's text) among those the consumer's copy
// does not show (classification codes such as NCM, CEST, CFOP, cBenef). Empty when none.
std::vector<std::string> AlteraveisDaRecusa(int cStat, std::string_view motivo);

}  // namespace orv
