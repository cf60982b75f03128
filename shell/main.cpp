#include <cstring>
#include <iostream>

#include "dfe/registration.h"
#include "nfe/model/enums.h"
#include "version.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") != 0) {
    std::cerr << "uso: vorncomunicador [--version]\n";
    return 2;
  }
  orv::RegisterDFeLibraries();
  orv::RegisterNFeEventConverter();
  std::cout << "Comunicador Orvalia " << ORV_VERSION << '\n';
  return 0;
}
