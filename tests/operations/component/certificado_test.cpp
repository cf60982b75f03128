// The company's certificate as the component is configured with it: the causes that keep it from
// signing, named in one line, and the warning of its end, on the test certificates and a clock the
// test sets, the computer in UTC.

#include "operations/component/certificado.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dfe/config/registration.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "nfe/services/orv_nfe.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

// Written with punctuation, while some cases below give the company as bare digits; both forms
// have to compare alike.
constexpr char kEmpresa[] = "11.222.333/0001-81";

// GoogleTest builds a new fixture for each test, so the factory is static: it is shared by them
// and outlives each fixture's component.
TDFeSSLFactory& Fabrica() {
  static TDFeSSLFactory fabrica;
  // The comma operator gives the static a value, so the registration runs once, at the first call.
  static const bool registrada = (RegisterDFeLibraries(fabrica), true);
  (void)registrada;
  return fabrica;
}

class CertificadoTest : public ::testing::Test {
 protected:
  // The test certificates are PFX files, which OpenSSL reads without a system certificate store.
  CertificadoTest() { nfe_.Configuracoes().Geral().SetSSLLib(TSSLLib::libOpenSSL); }

  // Only the settings change here; a bad path or password shows in the check that follows. Leaving
  // out senha puts the right password back.
  void Usa(const std::string& pfx, const std::string& senha = test::TestCerts().Senha) {
    nfe_.Configuracoes().Certificados().SetArquivoPFX(pfx);
    nfe_.Configuracoes().Certificados().SetSenha(senha);
  }
  // The company certificate's end, as the facade reads it (the computer's time, here UTC).
  TDateTime FimDaEmpresa() {
    // The company's certificate stays configured after the call, and the test of the warning
    // relies on that for its whole table.
    Usa(test::TestCerts().EmpresaPfx);
    return nfe_.SSL().CertDataVenc();
  }

  // Declared first, so it is built before the component and destroyed after it: nfe_ lives
  // entirely in UTC.
  test::ScopedTimeZone utc_{"UTC"};
  test::TempDir dir_;
  TOrvNFe nfe_{Fabrica()};
};

// The clock stands still at the moment given, so a result depends on the case and not on the day
// the tests run.
FixedClock Em(TDateTime utc) {
  return FixedClock(utc, 0);
}

TEST_F(CertificadoTest, NamesWhyTheCertificateCannotSign) {
  const test::TestCertificates& c = test::TestCerts();
  // Later than the expired certificate's end and within the validity of the others, so rows using
  // it turn on the file or the company alone.
  const TDateTime em2024 = EncodeDateTime(2024, 6, 11, 13, 0, 0);
  struct Caso {
    const char* nome;
    // The certificate of 11.222.333/0001-81 also serves 11222333000262: the first eight digits
    // agree and the branch after them does not count. An empty cnpjEmpresa skips the comparison.
    std::string pfx, senha, cnpjEmpresa;
    TDateTime agora;
    std::string causa;
  };
  // The expired certificate ends as 2020 turns to 2021: at 23:59:59 it still signs, at 00:00:01 it
  // is refused. The message gives the date of the end, 01/01/2021, not the last full day of use.
  const Caso casos[] = {
      {"valid, the company's", c.EmpresaPfx, c.Senha, kEmpresa, em2024, ""},
      {"another branch of the company", c.EmpresaPfx, c.Senha, "11222333000262", em2024, ""},
      {"no company to compare with", c.AltNamePfx, c.Senha, "", em2024, ""},
      {"expired", c.ExpiradaPfx, c.Senha, kEmpresa, em2024,
       "Certificado digital vencido em 01/01/2021"},
      {"expired, a second later", c.ExpiradaPfx, c.Senha, kEmpresa,
       EncodeDateTime(2021, 1, 1, 0, 0, 1), "Certificado digital vencido em 01/01/2021"},
      {"on its last second", c.ExpiradaPfx, c.Senha, kEmpresa,
       EncodeDateTime(2020, 12, 31, 23, 59, 59), ""},
      {"not yet valid", c.EmpresaPfx, c.Senha, kEmpresa, EncodeDateTime(2019, 12, 31, 23, 59, 0),
       "Certificado digital válido somente a partir de 01/01/2020"},
      {"another company's", c.AltNamePfx, c.Senha, kEmpresa, em2024,
       "Certificado digital do CNPJ 34.028.316/0001-03 não é da empresa 11.222.333/0001-81"},
      {"the company's, another company", c.EmpresaPfx, c.Senha, "34028316000103", em2024,
       "Certificado digital do CNPJ 11.222.333/0001-81 não é da empresa 34.028.316/0001-03"},
      {"a person's", c.PessoaPfx, c.Senha, kEmpresa, em2024,
       "Certificado digital do CPF 529.982.247-25 não é da empresa 11.222.333/0001-81"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // One component goes through the whole table, so a row naming another file also checks that it
    // replaces the certificate held from the row before.
    Usa(caso.pfx, caso.senha);
    EXPECT_EQ(CertificadoInutilizavel(nfe_, Em(caso.agora), caso.cnpjEmpresa), caso.causa);
  }
}

// A certificate that cannot be read gives the facade's reason after the prefix, on one line.
TEST_F(CertificadoTest, AnUnreadableCertificateGivesTheFacadesReasonOnOneLine) {
  const test::TestCertificates& c = test::TestCerts();
  const FixedClock agora = Em(EncodeDateTime(2024, 6, 11, 13, 0, 0));
  const std::string ausente = dir_.File("nao-existe.pfx");
  struct Caso {
    const char* nome;
    std::string pfx, senha, causa;
  };
  const Caso casos[] = {
      {"wrong password", c.EmpresaPfx, "errada",
       "Certificado digital inválido: Erro ao ler informações do Certificado. Provavelmente a "
       "senha está errada"},
      {"missing file", ausente, c.Senha,
       "Certificado digital inválido: Arquivo: " + ausente + " não encontrado"},
      {"not a PFX", dir_.Write("texto.pfx", "isto não é um certificado"), c.Senha,
       "Certificado digital inválido: Erro ao ler informações do Certificado."},
      {"without its key", c.SemChavePfx, c.Senha,
       "Certificado digital inválido: Erro ao ler informações do Certificado."},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Usa(caso.pfx, caso.senha);
    const std::string causa = CertificadoInutilizavel(nfe_, agora, kEmpresa);
    // Only the start is compared, so further detail may follow the facade's sentence.
    EXPECT_TRUE(causa.starts_with(caso.causa)) << causa;
    EXPECT_EQ(causa.find_first_of("\r\n"), std::string::npos) << causa;
  }
}

// A file renewed in place is read again once the certificate held fails; a password corrected
// afterwards too.
TEST_F(CertificadoTest, ACertificateRenewedInPlaceIsTaken) {
  const test::TestCertificates& c = test::TestCerts();
  const FixedClock agora = Em(EncodeDateTime(2024, 6, 11, 13, 0, 0));
  const std::string arquivo = dir_.File("empresa.pfx");
  // A copy, because the file is overwritten below and the shared test certificates must stay as
  // they are.
  std::filesystem::copy_file(c.ExpiradaPfx, arquivo);
  Usa(arquivo);
  // This check also makes the component read and hold the expired certificate; without it the next
  // one would be a first reading, not a renewal.
  EXPECT_EQ(CertificadoInutilizavel(nfe_, agora, kEmpresa),
            "Certificado digital vencido em 01/01/2021");

  std::filesystem::copy_file(c.EmpresaPfx, arquivo,
                             std::filesystem::copy_options::overwrite_existing);
  // Usa is not called in between: path and password are unchanged, so the renewal has to be found
  // from the file itself.
  EXPECT_EQ(CertificadoInutilizavel(nfe_, agora, kEmpresa), "");

  // A password changed in the settings is not covered by the certificate held, even though the
  // file is still good.
  Usa(arquivo, "errada");
  EXPECT_NE(CertificadoInutilizavel(nfe_, agora, kEmpresa), "");
  Usa(arquivo);
  EXPECT_EQ(CertificadoInutilizavel(nfe_, agora, kEmpresa), "");
}

// A renewal copied over the file that cannot be read yet (its new password not yet in the
// settings, the copy caught half-way) leaves the certificate held, valid and the company's,
// signing. A certificate held that cannot sign for the company names the renewal's reason too.
TEST_F(CertificadoTest, ARenewalThatCannotBeReadYetLeavesTheValidCertificateHeld) {
  const test::TestCertificates& c = test::TestCerts();
  const FixedClock agora = Em(EncodeDateTime(2024, 6, 11, 13, 0, 0));
  // Holds the path of the exported file, not a password: the company's certificate again, under a
  // password the settings do not have.
  const std::string novaSenha =
      test::ExportaComSenha(c.EmpresaPfx, "nova@456", dir_.File("nova-senha.pfx"));
  const std::string bytes = test::ReadFile(novaSenha);
  const std::string empresa = dir_.File("empresa.pfx");
  const std::string outra = dir_.File("outra.pfx");
  std::filesystem::copy_file(c.EmpresaPfx, empresa);
  std::filesystem::copy_file(c.AltNamePfx, outra);
  // Only the file name reaches dir_.Write, so the file replaced has to be one directly in dir_.
  const auto pela = [&](const std::string& arquivo, const std::string& conteudo) {
    dir_.Write(std::filesystem::path(arquivo).filename().string(), conteudo);
  };
  struct Caso {
    const char* nome;
    std::string arquivo;
    // Run between the two checks rather than while the table is built, so the certificate is
    // already held when its file changes.
    std::function<void()> muda;
    std::string causa;  // its start
  };
  const std::string outraEmpresa =
      "Certificado digital do CNPJ 34.028.316/0001-03 não é da empresa 11.222.333/0001-81";
  // The order of the rows matters. Nothing restores empresa.pfx after the second, so the third
  // starts with a file the configured password cannot open, and the certificate held since the
  // first row must still sign. Setting the same path and password again must therefore not drop
  // it.
  const Caso casos[] = {
      {"the company's, held", empresa, [] {}, ""},
      {"renewed with a new password", empresa, [&] { pela(empresa, bytes); }, ""},
      {"a copy caught half-way", empresa, [&] { pela(empresa, bytes.substr(0, bytes.size() / 2)); },
       ""},
      {"another company's, held", outra, [] {}, outraEmpresa},
      {"another company's, its renewal unreadable", outra,
       [&] { pela(outra, bytes.substr(0, bytes.size() / 2)); },
       outraEmpresa + "; o certificado renovado não pôde ser lido: Erro ao ler informações do "
                      "Certificado."},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Usa(caso.arquivo);
    CertificadoInutilizavel(nfe_, agora, kEmpresa);  // the one held, read
    caso.muda();
    const std::string causa = CertificadoInutilizavel(nfe_, agora, kEmpresa);
    // Every string starts with the empty one, so starts_with would accept any message here; the
    // empty cause needs an exact comparison.
    if (caso.causa.empty()) {
      EXPECT_EQ(causa, "");
    } else {
      EXPECT_TRUE(causa.starts_with(caso.causa)) << causa;
    }
  }
}

TEST_F(CertificadoTest, WarnsOfTheEndWithinThirtyDays) {
  const TDateTime fim = FimDaEmpresa();
  const std::string data = FormatDateSlashed("DD/MM/YYYY", fim);
  struct Caso {
    double antes;  // days before the end
    std::string aviso;
  };
  // Days left are cut to whole ones: 29.5 gives 29, 1.5 gives the singular, and 0.5 gets words of
  // its own instead of 0. The rows stand half a day off the 30-day limit, so the result at exactly
  // 30 is not fixed here.
  const Caso casos[] = {
      {40, ""},
      {30.5, ""},
      {29.5, "Certificado digital vence em " + data + " (faltam 29 dias)"},
      {10.5, "Certificado digital vence em " + data + " (faltam 10 dias)"},
      {1.5, "Certificado digital vence em " + data + " (falta 1 dia)"},
      {0.5, "Certificado digital vence em " + data + " (falta menos de 1 dia)"},
      // Ended: said by CertificadoInutilizavel.
      {-0.5, ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.antes);
    // TDateTime counts in days, so subtracting 10.5 sets the clock ten days and twelve hours
    // before the end, and -0.5 sets it twelve hours after.
    EXPECT_EQ(CertificadoVencendo(nfe_, Em(fim - caso.antes)), caso.aviso);
  }
  // The clock is inside the warning period, yet a certificate that cannot be read gives no
  // warning; CertificadoInutilizavel names that failure.
  Usa(dir_.File("nao-existe.pfx"));
  EXPECT_EQ(CertificadoVencendo(nfe_, Em(fim - 10.5)), "");
}

}  // namespace
}  // namespace orv
