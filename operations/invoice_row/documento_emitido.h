#pragma once

// The document a row issued: once it may be in the authority's hands (handed to the transport)
// or in the customer's (a contingency document, printed before it is sent), the row keeps that
// very document, signature and all, until the authority settles it. It is stored in NF.XML, which
// every communicator on the database sees, and copied into the log folder beside the builder's
// copy; the builder does not replace it.

#include <span>
#include <string>
#include <string_view>

#include "platform/db/query.h"

namespace orv {

// Whether the emission type the key carries (its 35th digit) prints the document before it is
// sent: paper contingency (2), the old SCAN (3), EPEC (4), FS-DA (5), offline NFC-e (9).
bool EmitidoAntesDoEnvio(std::string_view chave);

// Whether `xml` is the issued document of the 44-digit key: the document of that key (Id
// "NFe" + key), signed, or of a key emitted before it is sent.
bool DocumentoEmitido(std::string_view xml, std::string_view chave);

// The NF row the query stands on (STATUS and XML) holds the document it issued for the key, and
// its status is not final.
bool EmitidoPendente(const db::Query& nf, const std::string& chave);

// The same for the NF row of the id, read (and closed again) on `busca`.
bool LinhaComDocumentoEmitido(db::Query& busca, int id);

// The NF row the query stands on holds a document of the key printed before it is sent (offline),
// not settled yet: the consumer holds it as issued.
bool ImpressoPendente(const db::Query& nf, const std::string& chave);

// The same for the NF row of the id, read (and closed again) on `busca`.
bool LinhaComImpressoPendente(db::Query& busca, int id);

// Whether two documents of one number hold the same data: their infNFe elements compared without
// what each issue of a number has of its own (key, random code, check digit, moments, emission
// type and its reason, the responsible party's hash). False when either has no infNFe.
bool MesmosDados(std::string_view a, std::string_view b);

// The first element in which the data of two documents of one number differ, compared as
// MesmosDados does and without the elements `alteraveis` either; empty when they hold the same
// data, "infNFe" when either has none.
std::string DiferencaDeDados(std::string_view a, std::string_view b,
                             std::span<const std::string> alteraveis);

// The invoice number of a 44-digit key, without its leading zeros.
std::string NumeroDaChave(std::string_view chave);

}  // namespace orv
