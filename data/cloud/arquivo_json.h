#pragma once

// A file as JSON, for the file upload of the application server.

#include <cstddef>
#include <string>

#include "data/cloud/produto_model.h"

namespace orv {

// [bytes, size, name]: the file's bytes as decimal numbers joined by ", " (empty for an empty
// file), its size as a number and its name without folder. Raises EOrvException when the file
// cannot be read or is larger than `maxBytes`.
JsonValue fArquivoParaJSON(const std::string& path, std::size_t maxBytes = 16u << 20);

}  // namespace orv
