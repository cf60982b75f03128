// The PAF-ECF file N: records and their widths, the EAD signature checked by the openssl program,
// and the key read from the file the settings name (missing or bad: a clear error).

#include "data/reports/paf_file_n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data/modules/connection_module.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

using test::RecordingMessages;
using test::TempDir;

std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  for (std::size_t fim; (fim = texto.find("\r\n", inicio)) != std::string::npos; inicio = fim + 2)
    linhas.push_back(texto.substr(inicio, fim - inicio));
  EXPECT_EQ(inicio, texto.size()) << "the last line ends with CRLF";
  return linhas;
}

class PafFileNTest : public ::testing::Test {
 protected:
  PafFileNTest() {
    test::ProgramOutput({"openssl", "genrsa", "-traditional", "-out", dir_.File("chave.pem"),
                         "1024"});
    test::ProgramOutput({"openssl", "rsa", "-in", dir_.File("chave.pem"), "-pubout", "-out",
                         dir_.File("publica.pem")});
  }

  void Configura(const std::string& chave) {
    const std::string database = test::CompanyDatabase(
        dir_, "empresa.fdb",
        "INSERT INTO DESENVOLVEDORA (ID, ESTADO, CNPJ, IE, IM, LAUDOPAF, VERSAOPAF, RAZAO) VALUES "
        "(1, 'SP', '11.222.333/0001-81', '110.042.490.114', '1234-5', 'ORV0012024', '2.1.0', "
        "'Orvalia Sistemas Ltda - uma razão social longa demais');\n"
        "COMMIT;\n");
    dir_.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + database +
                                     "\r\nUSERBD=SYSDBA\r\n[CONFIG_PAF]\r\nCHAVEPRIVADA=" + chave +
                                     "\r\n");
  }

  TempDir dir_;
};

TdmConnection::Environment PafEnvironment(const TempDir& dir) {
  TdmConnection::Environment env = test::QuietEnvironment(dir);
  env.executableName = "PELMORA.EXE";
  env.CriaMD5app = [](TdmConnection& dm) { dm.CriaMD5app(); };
  return env;
}

TEST_F(PafFileNTest, RecordsHaveTheirWidthsAndTheFileIsSignedWithTheConfiguredKey) {
  Configura("chave.pem");  // relative: beside the program
  RecordingMessages messages;
  TdmConnection dm(messages, PafEnvironment(dir_));
  const std::string arquivo = dir_.File("PAF_ECF/PAF_N.txt");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, eMSG::INF_OK);
  EXPECT_EQ(messages.shown[0].text, "Gerando MD5! Requisito XI [PAF-ECF]");
  EXPECT_EQ(messages.shown[0].title, "PAF-ECF");
  EXPECT_EQ(messages.shown[0].details, arquivo);
  EXPECT_EQ(dm.CaminhoArqPAF, dir_.File("PAF_ECF/"));

  const std::string texto = test::ReadFile(arquivo);
  const std::vector<std::string> linhas = Linhas(texto);
  ASSERT_EQ(linhas.size(), 24u);  // N1, N2, 20 x N3, N9, EAD
  EXPECT_EQ(linhas[0], "N1" "11222333000181" "110042490114  " "12345         "
                       "Orvalia Sistemas Ltda - uma raz\xe3o social longa dem");
  EXPECT_EQ(linhas[1], "N2" "ORV0012024" "Pelmora" + std::string(43, ' ') + "2.1.0     ");
  EXPECT_EQ(linhas[2].substr(0, 52), "N3PELMORA.EXE" + std::string(39, ' '));
  EXPECT_EQ(linhas[3].substr(0, 52), "N3capicom.dll" + std::string(39, ' '));
  EXPECT_EQ(linhas[21].substr(0, 52), "N3zlib1.dll" + std::string(41, ' '));
  for (std::size_t i = 2; i < 22; ++i) {
    EXPECT_EQ(linhas[i].size(), 84u);
    EXPECT_EQ(linhas[i].find_first_not_of("0123456789ABCDEF", 52), std::string::npos) << i;
  }
  EXPECT_EQ(linhas[22], "N9" "11222333000181" "110042490114  " "000020");

  // The signature as an outside program checks it: MD5 with RSA over everything before it.
  const std::string& ead = linhas[23];
  ASSERT_EQ(ead.size(), 3u + 256u);
  ASSERT_EQ(ead.substr(0, 3), "EAD");
  std::string assinatura;
  for (std::size_t i = 3; i < ead.size(); i += 2)
    assinatura += static_cast<char>(std::stoi(ead.substr(i, 2), nullptr, 16));
  dir_.Write("conteudo.txt", texto.substr(0, texto.size() - ead.size() - 2));
  dir_.Write("assinatura.bin", assinatura);
  EXPECT_EQ(test::ProgramOutput({"openssl", "dgst", "-md5", "-verify", dir_.File("publica.pem"),
                                 "-signature", dir_.File("assinatura.bin"),
                                 dir_.File("conteudo.txt")}),
            "Verified OK\n");

  std::string publica;
  dm.EADGetChavePublica(publica);
  EXPECT_EQ(publica, test::ReadFile(dir_.File("publica.pem")));
  EXPECT_TRUE(ConfereEAD(texto, publica));
  std::string adulterado = texto;
  adulterado[10] = '9';
  EXPECT_FALSE(ConfereEAD(adulterado, publica));
}

TEST_F(PafFileNTest, AMissingOrBadKeyIsAClearErrorAndNoFileIsWritten) {
  test::ProgramOutput({"openssl", "ecparam", "-genkey", "-name", "prime256v1", "-noout", "-out",
                       dir_.File("ec.pem")});
  dir_.Write("lixo.pem", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
  dir_.Write("grande.pem", std::string(kMaxChavePaf + 1, 'A'));
  test::ProgramOutput({"openssl", "genrsa", "-aes128", "-passout", "pass:segredo", "-out",
                       dir_.File("cifrada.pem"), "1024"});
  const struct {
    std::string chave;
    std::string motivo;
  } cases[] = {
      {"", "Chave privada do PAF-ECF não configurada"},
      {"nenhuma.pem", "Chave privada do PAF-ECF não encontrada: " + dir_.File("nenhuma.pem")},
      {dir_.File("lixo.pem"), "Chave privada do PAF-ECF inválida (PEM RSA esperado): " +
                                  dir_.File("lixo.pem")},
      {"grande.pem", "grande demais: " + dir_.File("grande.pem")},
      {"ec.pem", "A chave do PAF-ECF não é RSA: " + dir_.File("ec.pem")},
      // A passphrase is never asked for (the start-up would wait on the terminal).
      {"cifrada.pem", "Chave privada do PAF-ECF inválida (PEM RSA esperado): " +
                          dir_.File("cifrada.pem")},
  };
  bool primeiro = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chave);
    if (primeiro) {
      Configura(c.chave);
      primeiro = false;
    } else {
      std::string ini = test::ReadFile(dir_.File("vornconfig.ini"));
      ini = ini.substr(0, ini.find("CHAVEPRIVADA=")) + "CHAVEPRIVADA=" + c.chave + "\r\n";
      dir_.Write("vornconfig.ini", ini);
    }
    RecordingMessages messages;
    TdmConnection dm(messages, PafEnvironment(dir_));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, eMSG::ERR_OTHER);
    EXPECT_EQ(messages.shown[0].text,
              "MD5 não GERADO! VERIFIQUE AS PERMISSÕES DE ESCRITA DO APLICATIVO");
    EXPECT_NE(messages.shown[0].details.find(c.motivo), std::string::npos)
        << messages.shown[0].details;
    EXPECT_EQ(messages.shown[0].details.find("AAAA"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("PAF_ECF/PAF_N.txt")));
  }
}

TEST(PafFileN, FieldsArePaddedCutAndConverted) {
  const TRegistroN1 n1{"SP", "123", "", "", "Padaria São João"};
  const TRegistroN2 n2{"L", "Pelmora", "1"};
  const std::vector<TRegistroN3> n3 = {{std::string(60, 'x') + ".dll", "ABC"}};
  const std::string texto = MontaArquivoN(n1, n2, n3);
  EXPECT_EQ(texto,
            "N100000000000123" + std::string(28, ' ') + "Padaria S\xe3o Jo\xe3o" +
                std::string(34, ' ') + "\r\n" + "N2L" + std::string(9, ' ') + "Pelmora" +
                std::string(43, ' ') + "1" + std::string(9, ' ') + "\r\n" + "N3" +
                std::string(50, 'x') + "ABC" + std::string(29, ' ') + "\r\n" + "N900000000000123" +
                std::string(14, ' ') + "000001\r\n");
  // The executable's own name first, the twenty of the certified set.
  const std::vector<TRegistroN3> arquivos = ArquivosCertificadosPaf("PELMORA.EXE");
  ASSERT_EQ(arquivos.size(), 20u);
  EXPECT_EQ(arquivos.front().NOME_ARQUIVO, "PELMORA.EXE");
  EXPECT_EQ(arquivos[17].NOME_ARQUIVO, "QrCode_DarumaFramework.dll");
}

}  // namespace
}  // namespace orv
