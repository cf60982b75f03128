#pragma once

// Temporary files of the program's own naming that a kill in the middle of a save leaves beside
// the documents: "<document>.xml.tmpXXXXXX" and "<document>.pdf.tmpXXXXXX", XXXXXX being six
// letters or digits. The document itself is never half-written (the temporary is renamed over
// it), so such a file is only litter. Other names ("nota.xml.antigo", a user's copy) are left.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace orv {

// True for a name of that pattern.
bool NomeDeTemporario(const std::string& nome);

// Removes, under each folder and its subfolders, the temporaries older than `idade` (a younger
// one may belong to a save still running); at most `limite` entries are visited in all. Missing
// or unreadable folders are skipped. Gives how many were removed.
std::size_t RemoveTemporariosAntigos(const std::vector<std::string>& pastas,
                                     std::chrono::seconds idade, std::size_t limite = 500000);

}  // namespace orv
