// The company's certificate renewed while the program runs, as a shop does it: the file replaced
// under the same path, with or without a new password in the emitter settings. The requests that
// wait for it are carried out once it is renewed, without the program started again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

constexpr char kMotivo[] = "Venda cancelada a pedido do cliente";

class CertificadoE2ETest : public test::ComunicadorTest {
 protected:
  CertificadoE2ETest() {
    arquivo_ = dir_.File("certificado/empresa.pfx");
    fs::create_directories(dir_.File("certificado"));
    Renova(test::TestCerts().EmpresaPfx);
    Configura(servidor_.Host(), arquivo_);
  }

  // The file replaced in one step, as a copy over it would leave it once done.
  void Renova(const std::string& pfx) {
    const std::string novo = arquivo_ + ".novo";
    fs::copy_file(pfx, novo, fs::copy_options::overwrite_existing);
    fs::rename(novo, arquivo_);
  }

  // Whether the program said a line holding the text so far.
  bool Disse(const std::string& texto) const {
    return std::ranges::any_of(
        saida_, [&](const std::string& linha) { return linha.find(texto) != std::string::npos; });
  }

  std::string arquivo_;
};

// The certificate ended (the program started with it so): the cancellation sends nothing, says
// why and stays in the table. The file renewed in place, the same request cancels the invoice.
TEST_F(CertificadoE2ETest, AnEndedCertificateRenewedInPlaceServesTheCancellationThatWaited) {
  Solicita(1);
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << Coluna("XEVENTOMANIFESTO");
  Mata();

  Renova(test::TestCerts().ExpiradaPfx);
  Inicia();
  EXPECT_TRUE(Disse("Certificado digital vencido em "));
  Solicita(2, 3, kMotivo);
  ASSERT_TRUE(EsperaSaida(
      "Solicitação 2 mantida: Erro ao cancelar NFE/NFCe: Certificado digital vencido em "));
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_EQ(Pedidos("evento"), 0u);
  EXPECT_EQ(Coluna("STATUS"), "100");

  Renova(test::TestCerts().EmpresaPfx);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "101"; }))
      << Coluna("XEVENTOMANIFESTO");
  EXPECT_EQ(Pedidos("evento"), 1u);
}

// Renewed with a new password while the program runs (it read the former certificate at its
// start): the new file and the new password of the emitter settings serve the next send and the
// cancellation after it.
TEST_F(CertificadoE2ETest, ACertificateRenewedWithANewPasswordServesTheNextRequests) {
  const test::TestCertificates& certificados = test::TestCerts();
  const std::string novaSenha = "nova@456";
  const std::string comNovaSenha = dir_.File("nova-senha.pfx");
  test::RunCommand("openssl pkcs12 -export -in " + test::ShellQuote(certificados.EmpresaCert) +
                   " -inkey " + test::ShellQuote(certificados.EmpresaKey) + " -passout " +
                   test::ShellQuote("pass:" + novaSenha) + " -out " +
                   test::ShellQuote(comNovaSenha));
  Inicia();
  ASSERT_FALSE(Disse("Certificado digital inválido"));

  Renova(comNovaSenha);
  Executa("UPDATE CONFIG_EMISSORELETRONICO SET CERTIFICADO_SENHA = '" + novaSenha +
          "' WHERE EMPRESA = 1");
  Solicita(1);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << Coluna("XEVENTOMANIFESTO");
  Solicita(2, 3, kMotivo);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "101"; }))
      << Coluna("XEVENTOMANIFESTO");
}

// Renewed while the till sells, as it goes wrong: the renewal (a new password) copied before the
// password is typed into the ERP, then a copy caught half-way. The certificate held, valid and the
// company's, goes on serving the send and the cancellation, and each reason is said once. The copy
// ended and the password typed, the renewal is in use from the next request on, and that is said.
TEST_F(CertificadoE2ETest, ARenewalThatCannotBeReadYetLeavesTheValidCertificateServing) {
  const std::string novaSenha = "nova@456";
  const std::string renovado =
      test::ExportaComSenha(test::TestCerts().EmpresaPfx, novaSenha, dir_.File("renovado.pfx"));
  const std::string bytes = test::ReadFile(renovado);
  Inicia();

  Renova(renovado);
  Solicita(1);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << Coluna("XEVENTOMANIFESTO");
  EXPECT_TRUE(EsperaSaida("Certificado digital renovado não pôde ser lido ("));

  std::ofstream(arquivo_, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  Solicita(2, 3, kMotivo);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "101"; }))
      << Coluna("XEVENTOMANIFESTO");
  EXPECT_EQ(Pedidos("evento"), 1u);

  Renova(renovado);
  Executa("UPDATE CONFIG_EMISSORELETRONICO SET CERTIFICADO_SENHA = '" + novaSenha +
          "' WHERE EMPRESA = 1");
  Solicita(3, 2);
  EXPECT_TRUE(EsperaSaida("Certificado digital renovado em uso, válido até "));
  const std::vector<std::string> ditos = Linhas("Certificado digital renovado não pôde ser lido");
  // Without the time before each memo line.
  std::set<std::string> distintos;
  for (const std::string& linha : ditos) distintos.insert(linha.substr(linha.find("Certificado")));
  EXPECT_EQ(distintos.size(), ditos.size()) << "a reason said twice";
  EXPECT_FALSE(Disse("Certificado digital inválido"));
  EXPECT_NE(RegistroDeEventos().find("Certificado digital renovado n"), std::string::npos);
}

}  // namespace
}  // namespace orv
