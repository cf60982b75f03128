// Writes the sample documents (danfe_amostras.h) as PDF files into the folder given, for a person
// to look at: tools/danfe-samples.sh turns them into pictures.

#include <exception>
#include <filesystem>
#include <iostream>

#include "tests/danfe/danfe_amostras.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: danfe_samples OUTPUT_FOLDER\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    orv::test::TempDir dir;
    orv::test::AmostrasDANFE amostras(dir);
    for (const auto& amostra : orv::test::AmostrasDANFE::Todas()) {
      const std::string arquivo = std::string(argv[1]) + "/" + amostra.nome + ".pdf";
      orv::test::WriteFile(arquivo, amostra.gerar(amostras));
      std::cout << arquivo << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "danfe_samples: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
