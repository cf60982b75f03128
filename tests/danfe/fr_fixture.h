#pragma once

// The template-engine tests' fixture: the test component (fr_component.h), a document signed,
// joined with an authorisation protocol and loaded back as the program meets it, and values read
// from that XML by xmllint.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/danfe/fr_component.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

inline const std::string kDadosTeste = ORV_TEST_DATA_DIR;

class ComponenteFixture : public ::testing::Test {
 protected:
  // Signs the document, joins it with an authorisation protocol and loads the processed document
  // into the component's list (after those already there); returns its text.
  std::string Autorizar(TNFe modelo, const std::string& nProt) {
    try {
      return componente_.Autorizar(std::move(modelo), nProt);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ::testing::PrintToString(log_);
      return {};
    }
  }

  // The value of an XPath expression over the text, by xmllint.
  std::string XPath(const std::string& xml, const std::string& expressao) {
    const std::string arquivo = dir_.Write("xpath.xml", xml);
    return ProgramOutput({"xmllint", "--xpath", expressao, arquivo});
  }

  TempDir dir_;
  ComponenteTeste componente_{dir_};
  std::unique_ptr<TOrvNFe>& nfe_ = componente_.nfe;
  std::vector<std::string>& log_ = componente_.log;
};

}  // namespace orv::test
