#pragma once

// What the tests of the document services against the simulator share: a sale in homologation,
// the elements of a processed document, and the checks of a file by the independent tools
// (xmllint against an official schema, xmlsec1 against the test CA).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dfe/time/time_zone.h"
#include "nfe/model/nfe.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/support/child_process.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv::test {

inline const std::string kSchemasNFe = std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/";
inline const std::string kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline const std::string kInicioNFeProc =
    kDeclaracaoUTF8 + "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">";

// The component sends to the simulator, whose replies carry 10 May 2024 15:00 at -03:00, the
// time zone the component writes too; documents are saved below `notas`.
inline void LigarAoSimulador(ComponenteWeb& c, SefazSimulator& sefaz, const TempDir& notas) {
  sefaz.SetClock("2024-05-10T15:00:00-03:00");
  c.Tabela(sefaz.ServiceTable());
  TConfiguracoesNFe& conf = c.conf();
  conf.Arquivos().SetSalvar(true);
  conf.Arquivos().SetPathNFe(notas.File("notas"));
  conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
}

// Every request the simulator received was a valid message; Mais checks what one service needs.
inline void ConferirPedidos(const SefazSimulator& sefaz,
                            const std::function<void(const SimulatorRequest&)>& Mais) {
  for (const SimulatorRequest& pedido : sefaz.Requests()) {
    SCOPED_TRACE(pedido.service + " " + std::to_string(pedido.seq));
    EXPECT_EQ(pedido.envelopeOk, true);
    EXPECT_EQ(pedido.schemaOk, true) << ::testing::PrintToString(pedido.schemaErrors);
    Mais(pedido);
  }
}

// A sale of layout 4.00 in homologation, numbered nNF.
inline TNFe DocumentoHomologacao(int nNF, int itens = 1) {
  TNFe nfe = itens == 1 ? NFeBase() : NFeComItens(itens);
  nfe.Ide.nNF = nNF;
  nfe.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
  return nfe;
}

// The text of the first element of that name from `de` on, tags included; empty when none.
inline std::string Elemento(const std::string& xml, const std::string& nome, std::size_t de = 0) {
  const std::size_t inicio = xml.find("<" + nome + " ", de);
  const std::string fim = "</" + nome + ">";
  const std::size_t final = inicio == std::string::npos ? inicio : xml.find(fim, inicio);
  if (final == std::string::npos) return {};
  return xml.substr(inicio, final + fim.size() - inicio);
}

// The file is valid against the schema (a file name of the product's schema folder).
inline void ConferirSchema(const std::string& arquivo, const std::string& schema) {
  const ProgramResult xmllint =
      RunProgram({"xmllint", "--noout", "--schema", kSchemasNFe + schema, arquivo});
  EXPECT_EQ(xmllint.exitCode, 0) << arquivo << "\n" << xmllint.output;
}

// Every signature of the file verifies against the test CA; IdDe names the element and namespace
// whose Id attribute the signature refers to ("infNFe", "infEvento").
inline void ConferirAssinatura(const std::string& arquivo, const std::string& IdDe) {
  const ProgramResult xmlsec =
      RunProgram({"xmlsec1", "--verify", "--trusted-pem", TestCerts().CaCert, "--id-attr:Id",
                  "http://www.portalfiscal.inf.br/nfe:" + IdDe, arquivo});
  EXPECT_EQ(xmlsec.exitCode, 0) << arquivo << "\n" << xmlsec.output;
}

// A processed document as written: nfeProc valid against its schema, its signature verifying.
inline void ConferirNFeProc(const std::string& arquivo, const std::string& xml) {
  EXPECT_THAT(xml, ::testing::StartsWith(kInicioNFeProc));
  ConferirSchema(arquivo, "procNFe_v4.00.xsd");
  ConferirAssinatura(arquivo, "infNFe");
}

}  // namespace orv::test
