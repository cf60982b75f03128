/*
 * Loads a whole file into memory under a byte limit, then spells each byte as a decimal number in
 * a single JSON string, followed by the byte count and bare file name.
 */
#include "data/cloud/arquivo_json.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

std::string ReadBounded(const std::string& path, std::size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw EOrvException("Arquivo \"" + path + "\" não pode ser lido: " + std::strerror(errno));
  }
  std::string bytes;
  char buffer[65536];
  // The last block usually falls short, which makes read() fail, so gcount() decides whether its
  // bytes still count; an empty file ends the loop at once.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > maxBytes) {
      throw EOrvException("Arquivo \"" + path + "\" excede " + std::to_string(maxBytes) + " bytes");
    }
  }
  if (in.bad()) throw EOrvException("Arquivo \"" + path + "\" não pode ser lido");
  return bytes;
}

}  // namespace

JsonValue fArquivoParaJSON(const std::string& path, std::size_t maxBytes) {
  const std::string bytes = ReadBounded(path, maxBytes);
  std::string numbers;
  // A byte takes at most five characters, three digits and ", ": bytes 0 and 255 give "0, 255".
  numbers.reserve(bytes.size() * 5);
  for (const char c : bytes) {
    if (!numbers.empty()) numbers += ", ";
    numbers += std::to_string(static_cast<unsigned char>(c));
  }
  JsonValue array = JsonValue::array();
  array.push_back(std::move(numbers));
  array.push_back(bytes.size());
  array.push_back(std::filesystem::path(path).filename().string());
  return array;
}

}  // namespace orv
