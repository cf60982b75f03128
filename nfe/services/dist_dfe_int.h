#pragma once

// The request of the national distribution service (distDFeInt): the documents of a party after
// its last NSU, one NSU, or one document by its access key.

#include <cstdint>
#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/gerador.h"
#include "platform/clock.h"

namespace orv {

class TDistDFeInt {
 public:
  // ANameSpace is the whole attribute text (xmlns="..."); AtagGrupoMsg, when given, wraps the
  // request; AtagconsChDFe and AtagchDFe name the by-key group and its key element.
  TDistDFeInt(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg,
              std::string AtagconsChDFe, std::string AtagchDFe, bool AGerarcUFAutor);

  // Writes the request into Gerador: by NSU when NSU is set, else by key when Chave is set, else
  // by last NSU. NSUs go as fifteen digits. True when the writer recorded no alert; a key that
  // fails the access-key check is still written, with the alert "Chave do DFe inválida".
  bool GerarXML();
  // The time as "yyyymmddhhnnss" + "-con-dist-dfe.xml".
  static std::string ObterNomeArquivo(TDateTime Agora);

  TGerador Gerador;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
  int cUFAutor = 0;
  std::string CNPJCPF;
  std::string ultNSU;
  std::string NSU;
  std::string Chave;

 private:
  std::string Versao;
  std::string NameSpace;
  std::string tagGrupoMsg;
  std::string tagconsChDFe;
  std::string tagchDFe;
  bool GerarcUFAutor;
};

// An NSU text as its number: a whole number of up to fifteen digits (blanks around it allowed);
// anything else counts as 0.
std::int64_t NSUParaNumero(const std::string& NSU);

}  // namespace orv
