#include "nfe/services/orv_dfe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nfe/services/orv_nfe.h"
#include "orv_nfe_services_fixture.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::MessageOf;
using test::TempDir;

constexpr auto P = TpcnTipoAmbiente::taProducao;
constexpr auto H = TpcnTipoAmbiente::taHomologacao;

// Schema files of the lookups below: one version of most, three of the distribution request,
// names in their published case ("nfe" for the schema name "Nfe").
const std::vector<std::string> kSchemas = {"consStatServ_v4.00.xsd", "nfe_v4.00.xsd",
                                           "envEvento_v1.00.xsd",    "distDFeInt_v1.00.xsd",
                                           "distDFeInt_v1.01.xsd",   "distDFeInt_v5.00.xsd",
                                           "leiame_v9.00.txt",       "consReciNFe_v4.00.xsd"};

// Components over the fixture table, a schema folder and an external file name that does not
// exist yet.
class LookupTest : public ::testing::Test {
 protected:
  LookupTest() {
    std::filesystem::create_directory(dir_.File("schemas"));
    for (const std::string& nome : kSchemas) dir_.Write("schemas/" + nome, "<xs:schema/>");
  }

  template <class Component>
  void Configurar(Component& c) {
    c.Configuracoes().Arquivos().SetPathSchemas(dir_.File("schemas"));
    c.Configuracoes().Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
  }

  TOrvNFe& NFe() {
    if (!nfe_) {
      nfe_ = std::make_unique<TOrvNFe>(DefaultSSLFactory(), SystemClock(), test::ServicosFixture());
      Configurar(*nfe_);
    }
    return *nfe_;
  }

  TempDir dir_;
  std::unique_ptr<TOrvNFe> nfe_;
};

struct Consulta {
  const char* modelo;
  const char* uf;
  TpcnTipoAmbiente ambiente;
  const char* servico;
  double versao;
  const char* url;
  double versaoFinal;
};

TEST_F(LookupTest, FindsTheAddressAndSettlesTheVersion) {
  const Consulta casos[] = {
      // Own key, spelled in another case; the schema file confirms 4.00.
      {"NFe", "SP", P, "NfeStatusServico", 4.0, "https://sp.exemplo/status4", 4.0},
      // No schema file at 3.10 or below: the key's version stays.
      {"NFe", "SP", P, "NfeStatusServico", 3.1, "https://sp.exemplo/status310", 3.1},
      // Redirected to SVRS, whose key is spelled "NFeAutorizacao".
      {"NFe", "PB", H, "NfeAutorizacao", 4.0, "https://svrs-h.exemplo/autorizacao4", 4.0},
      // Two redirections; "NFe_SVRS_H" is part of "NFe_SVRS_H2" but was not visited.
      {"NFe", "RO", H, "NfeAutorizacao", 4.0, "https://svrs-h.exemplo/autorizacao4", 4.0},
      // No 4.00 key: the 1.01 key gives the address, the highest schema not above 4.00 the
      // version.
      {"NFe", "AN", P, "NFeDistribuicaoDFe", 4.0, "https://an.exemplo/distribuicao", 1.01},
      // The 4.00 event service carries the version of its schema.
      {"NFe", "AN", P, "RecepcaoEvento", 4.0, "https://an.exemplo/evento4", 1.0},
      {"NFCe", "MG", P, "URL-QRCode", 2.0, "https://mg.exemplo/qrcode", 2.0},
      // A versioned key not above the version wins over the plain one.
      {"NFCe", "BA", P, "URL-QRCode", 2.0, "http://ba.exemplo/qrcode-v1", 1.0},
      // Version 0: the plain key, the version stays 0.
      {"NFCe", "BA", P, "URL-QRCode", 0.0, "http://ba.exemplo/qrcode", 0.0},
      // AC hands its services to SVRS but answers its QR-code keys itself.
      {"NFCe", "AC", P, "NfeAutorizacao", 4.0, "https://svrs.exemplo/nfce-autorizacao4", 4.0},
      {"NFCe", "AC", P, "URL-QRCode", 2.0, "http://ac.exemplo/qrcode", 2.0},
      {"NFCe", "AC", P, "URL-ConsultaNFCe", 2.0, "www.ac.exemplo/consulta", 2.0},
  };
  for (const Consulta& c : casos) {
    SCOPED_TRACE(std::string(c.modelo) + " " + c.uf + " " + c.servico + " " +
                 std::to_string(c.versao));
    double versao = c.versao;
    std::string url;
    NFe().LerServicoDeParams(c.modelo, c.uf, c.ambiente, c.servico, versao, url);
    EXPECT_EQ(url, c.url);
    EXPECT_DOUBLE_EQ(versao, c.versaoFinal);
    EXPECT_EQ(NFe().LerURLDeParams(c.modelo, c.uf, c.ambiente, c.servico, c.versao), c.url);
    EXPECT_DOUBLE_EQ(NFe().LerVersaoDeParams(c.modelo, c.uf, c.ambiente, c.servico, c.versao),
                     c.versaoFinal);
  }
}

TEST_F(LookupTest, ServiceNamespaceAndActionComeFromTheSectionsTheStateNames) {
  double versao = 4.0;
  std::string url = "antigo";
  std::string servico = "antigo";
  std::string acao = "antiga";
  NFe().LerServicoDeParams("NFe", "BA", P, "NfeStatusServico", versao, url, servico, acao);
  EXPECT_EQ(url, "https://ba.exemplo/status4");
  EXPECT_EQ(servico, "http://portal.exemplo/wsdl/NFeStatusServico4");
  EXPECT_EQ(acao, "http://portal.exemplo/wsdl/NFeStatusServico4/acao-ba");

  // SP names no such sections.
  NFe().LerServicoDeParams("NFe", "SP", P, "NfeStatusServico", versao, url, servico, acao);
  EXPECT_EQ(url, "https://sp.exemplo/status4");
  EXPECT_EQ(servico, "");
  EXPECT_EQ(acao, "");
}

TEST_F(LookupTest, FailuresNameTheSectionServiceAndTable) {
  struct Falha {
    const char* modelo;
    const char* uf;
    TpcnTipoAmbiente ambiente;
    const char* servico;
    double versao;
    const char* mensagem;
  };
  const Falha casos[] = {
      {"", "SP", P, "NfeStatusServico", 4.0, "ModeloDFe não pode ser vazio"},
      {"NFe", "", P, "NfeStatusServico", 4.0, "UF não pode ser vazia"},
      // MG has only the 2.00 key, above 1.0, no plain key and no redirection.
      {"NFCe", "MG", P, "URL-QRCode", 1.0,
       "URL para o serviço \"URL-QRCode\" não encontrada na sessão \"NFCe_MG_P\" no arquivo "
       "\"OrvNFeServicos\""},
      {"NFe", "AL", P, "NfeAutorizacao", 4.0,
       "URL para o serviço \"NfeAutorizacao\" não encontrada na sessão \"NFe_AL_P\" no arquivo "
       "\"OrvNFeServicos\""},
      {"NFe", "ES", P, "NfeStatusServico", 4.0,
       "Redirecionamento circular detectado: Sessão \"NFe_ES_P\" no arquivo \"OrvNFeServicos\""},
      {"NFe", "SE", P, "NfeStatusServico", 4.0,
       "Redirecionamento circular detectado: Sessão \"NFe_ES_P\" no arquivo \"OrvNFeServicos\""},
      {"NFe", "AP", P, "NfeStatusServico", 4.0,
       "Sessão \"NFe_NADA_P\", não encontrada no arquivo \"OrvNFeServicos\""},
      {"NFe", "SP", H, "NfeStatusServico", 4.0,
       "Sessão \"NFe_SP_H\", não encontrada no arquivo \"OrvNFeServicos\""},
  };
  for (const Falha& f : casos) {
    SCOPED_TRACE(std::string(f.modelo) + " " + f.uf + " " + f.servico);
    double versao = f.versao;
    std::string url;
    EXPECT_EQ(MessageOf([&] {
                NFe().LerServicoDeParams(f.modelo, f.uf, f.ambiente, f.servico, versao, url);
              }),
              f.mensagem);
  }
}

TEST_F(LookupTest, OneSectionKeyByVersion) {
  struct Chave {
    const char* sessao;
    const char* servico;
    double versao;
    const char* url;
    double versaoFinal;
  };
  const Chave casos[] = {
      // 3.10 and 3.1 tie below 4.00: the first key wins; "abc" reads as 0, 5.00 is above.
      {"NFe_TO_P", "NfeConsultaProtocolo", 4.0, "https://to.exemplo/consulta-a", 3.1},
      {"NFe_TO_P", "NfeConsultaProtocolo", 5.0, "https://to.exemplo/consulta-futura", 5.0},
      // Nothing at or below 3.00 and no plain key.
      {"NFe_TO_P", "NfeConsultaProtocolo", 3.0, "", 0.0},
      // The key "_2.0" is read as version 2.
      {"NFe_SVRS_H", "NfeStatusServico", 4.0, "https://svrs-h.exemplo/status20", 2.0},
      {"NFe_SVRS_H", "NfeConsultaCadastro", 4.0, "https://svrs-h.exemplo/cadastro", 0.0},
      {"NFe_SVRS_H", "NfeConsultaCadastro", 0.0, "https://svrs-h.exemplo/cadastro", 0.0},
      // A missing section leaves the version as it was.
      {"NFe_NADA_P", "NfeStatusServico", 4.0, "", 4.0},
  };
  for (const Chave& c : casos) {
    SCOPED_TRACE(std::string(c.sessao) + " " + c.servico + " " + std::to_string(c.versao));
    double versao = c.versao;
    std::string url = "antigo";
    NFe().LerServicoChaveDeParams(c.sessao, c.servico, versao, url);
    EXPECT_EQ(url, c.url);
    EXPECT_DOUBLE_EQ(versao, c.versaoFinal);
  }
}

TEST_F(LookupTest, GenericComponentTakesTheKeysVersionWithoutLookingForSchemas) {
  TOrvDFe dfe(DefaultSSLFactory(), SystemClock(), test::ServicosFixture());
  Configurar(dfe);
  dfe.Configuracoes().WebServices().SetResourceName("OrvNFeServicos");
  // Even a folder without schema files does not stop it.
  dfe.Configuracoes().Arquivos().SetPathSchemas(dir_.Folder());
  EXPECT_EQ(dfe.NomeSchemaDoServico("NFeDistribuicaoDFe"), "");
  double versao = 4.0;
  std::string url;
  dfe.LerServicoDeParams("NFe", "AN", P, "RecepcaoEvento", versao, url);
  EXPECT_EQ(url, "https://an.exemplo/evento4");
  EXPECT_DOUBLE_EQ(versao, 4.0);
  EXPECT_DOUBLE_EQ(dfe.LerVersaoDeParams("NFe", "AN", P, "NFeDistribuicaoDFe", 4.0), 1.01);
}

// ---- Source of the table ----

TEST_F(LookupTest, ExternalFileReplacesTheBuiltInTableWhole) {
  dir_.Write("OrvNFeServicos.ini",
             "[NFe_SP_P]\r\nNfeStatusServico_4.00=https://externo.exemplo/status4\r\n");
  EXPECT_EQ(NFe().LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4.0),
            "https://externo.exemplo/status4");
  // Nothing of the built-in table is left; the messages still name the resource.
  EXPECT_EQ(MessageOf([&] { NFe().LerURLDeParams("NFe", "PB", H, "NfeAutorizacao", 4.0); }),
            "Sessão \"NFe_PB_H\", não encontrada no arquivo \"OrvNFeServicos\"");
}

TEST_F(LookupTest, EmptyExternalFileLeavesTheBuiltInTable) {
  dir_.Write("OrvNFeServicos.ini", "");
  EXPECT_EQ(NFe().LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4.0),
            "https://sp.exemplo/status4");
}

TEST_F(LookupTest, TableIsReadOncePerComponent) {
  EXPECT_EQ(NFe().LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4.0),
            "https://sp.exemplo/status4");
  dir_.Write("OrvNFeServicos.ini",
             "[NFe_SP_P]\r\nNfeStatusServico_4.00=https://externo.exemplo/status4\r\n");
  EXPECT_EQ(NFe().LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4.0),
            "https://sp.exemplo/status4");

  TOrvNFe nova(DefaultSSLFactory(), SystemClock(), test::ServicosFixture());
  Configurar(nova);
  EXPECT_EQ(nova.LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4.0),
            "https://externo.exemplo/status4");
}

// ---- Schema files ----

TEST_F(LookupTest, SchemaFileByNameAndVersion) {
  // Besides the shared files: an upper-case name and extension, and a file without version.
  dir_.Write("schemas/NFE_V3.10.XSD", "");
  dir_.Write("schemas/xmldsig.xsd", "");
  const std::string pasta = dir_.File("schemas") + "/";
  struct Schema {
    const char* nome;
    double versao;
    std::string arquivo;
    double versaoFinal;
  };
  const Schema casos[] = {
      // Names compare without regard to case; the file's own name comes back.
      {"Nfe", 4.0, pasta + "nfe_v4.00.xsd", 4.0},
      {"NFE", 3.5, pasta + "NFE_V3.10.XSD", 3.1},
      {"distDFeInt", 1.0, pasta + "distDFeInt_v1.00.xsd", 1.0},
      {"distDFeInt", 4.0, pasta + "distDFeInt_v1.01.xsd", 1.01},
      {"consStatServ", 3.1, "", 0.0},
      {"XMLDSIG", 0.0, pasta + "xmldsig.xsd", 0.0},
      {"consStatServ", 0.0, "", 0.0},
      // "leiame_v9.00.txt" is no schema file.
      {"leiame", 9.0, "", 0.0},
      {"", 4.0, "", 4.0},
  };
  for (const Schema& s : casos) {
    SCOPED_TRACE(std::string(s.nome) + " " + std::to_string(s.versao));
    double versao = s.versao;
    EXPECT_EQ(NFe().LocalizarArquivoSchema(s.nome, versao), s.arquivo);
    EXPECT_DOUBLE_EQ(versao, s.versaoFinal);
  }
  const std::vector<std::string> lista = NFe().ListaDeSchemas();
  EXPECT_EQ(lista.front(), "consReciNFe_v4.00.xsd");
  EXPECT_EQ(lista.back(), "xmldsig.xsd");
  EXPECT_EQ(lista.size(), 9U);
}

TEST_F(LookupTest, SchemaVersionTextConversions) {
  EXPECT_EQ(NFe().VersaoDoNomeSchema("consStatServ_v4.00.xsd"), "4.00");
  EXPECT_EQ(NFe().VersaoDoNomeSchema("NFE_V3.10.XSD"), "3.10");
  EXPECT_EQ(NFe().VersaoDoNomeSchema("xmldsig.xsd"), "");
  EXPECT_EQ(NFe().FormatarVersaoSchema(1.01), "1.01");
  EXPECT_EQ(NFe().FormatarVersaoSchema(4), "4.00");
  EXPECT_EQ(NFe().FormatarVersaoSchema(0), "");
  EXPECT_DOUBLE_EQ(NFe().ConverterVersaoSchema("3.10"), 3.1);
  EXPECT_DOUBLE_EQ(NFe().ConverterVersaoSchema("v3"), 0.0);
}

TEST_F(LookupTest, FolderWithoutSchemaFilesStopsEveryServiceWithASchema) {
  const std::string vazia = dir_.File("vazia");
  std::filesystem::create_directory(vazia);
  dir_.Write("vazia/leiame.txt", "");
  NFe().Configuracoes().Arquivos().SetPathSchemas(vazia);
  const std::string mensagem = "Nenhum arquivo de Schema encontrado na pasta: \r\n" + vazia + "/";
  EXPECT_EQ(MessageOf([&] { NFe().LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4.0); }),
            mensagem);
  // A missing folder is the same.
  NFe().Configuracoes().Arquivos().SetPathSchemas(dir_.File("nenhuma"));
  EXPECT_EQ(MessageOf([&] { NFe().LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4.0); }),
            "Nenhum arquivo de Schema encontrado na pasta: \r\n" + dir_.File("nenhuma") + "/");
  // Addresses without a schema are still found.
  EXPECT_EQ(NFe().LerURLDeParams("NFCe", "MG", P, "URL-QRCode", 2.0), "https://mg.exemplo/qrcode");
}

TEST_F(LookupTest, SchemaListFollowsTheConfiguredFolder) {
  double versao = 4.0;
  EXPECT_EQ(NFe().LocalizarArquivoSchema("distDFeInt", versao),
            dir_.File("schemas") + "/distDFeInt_v1.01.xsd");

  std::filesystem::create_directory(dir_.File("outra"));
  dir_.Write("outra/distDFeInt_v1.00.xsd", "");
  NFe().Configuracoes().Arquivos().SetPathSchemas(dir_.File("outra"));
  versao = 4.0;
  EXPECT_EQ(NFe().LocalizarArquivoSchema("distDFeInt", versao),
            dir_.File("outra") + "/distDFeInt_v1.00.xsd");
  EXPECT_EQ(NFe().ListaDeSchemas(), std::vector<std::string>{"distDFeInt_v1.00.xsd"});
  // The distribution address stays the 1.01 key's; the version follows the schema found.
  EXPECT_DOUBLE_EQ(NFe().LerVersaoDeParams("NFe", "AN", P, "NFeDistribuicaoDFe", 4.0), 1.0);
}

}  // namespace
}  // namespace orv
