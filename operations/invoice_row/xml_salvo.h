#pragma once

// The copy of a document the builder saves in the save folder (Arquivos.PathSalvar, the "Log"
// folder of the emitter) for the send to read back. It is filed by the month of its access key
// (yyyymm, the naming of the other copies there), so the folder does not grow with every request.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orv {

// The folder of the key's copy: `pasta` followed by the year and month the key carries (its
// digits 3 to 6, "AAMM"); `pasta` itself for a text that is not 44 digits with a month 01-12.
std::string PastaXMLSalvo(std::string_view pasta, std::string_view chave);

// The key's saved file: the one in its month's folder, else one an earlier version left at the
// top of `pasta`; the month's when neither exists, so an error names where it was looked for.
std::string ArquivoXMLSalvo(std::string_view pasta, std::string_view chave);

// The first day of the year and month of issue a 44-digit key carries (its digits 3 to 6), by
// which its document is filed; 0 for a text that is no key.
TDateTime MesDaChave(std::string_view chave);

}  // namespace orv
