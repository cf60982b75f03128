// The document list: loading texts and files of one or more documents, signing (NF-e and NFC-e,
// checked by xmlsec1) and schema validation (checked by xmllint and the component), signature
// checks, file names and saving (byte for byte), printing and e-mail through the linked
// components, and the presets of a new entry.

#include "nfe/services/notas_fiscais.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dfe/security/ssl.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/orv_nfe.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/nfe/services/componentes_falsos.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::MessageOf;
using test::ReadFile;
using test::TempDir;
using test::TestCerts;

const std::string kFonte = ORV_SOURCE_DIR;
const std::string kSchemas = kFonte + "/resources/schemas/nfe-4.00/";
const std::string kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A bare NF-e (number 1, unsigned) and a processed NF-e (number 456, protocol
// 135240000123456, cStat 100) with another key.
std::string NFeNumero1() {
  return ReadFile(kFonte + "/tests/dfe/security/data/xmlsign/nfe-1-item.xml");
}
std::string NFeProc456() {
  return ReadFile(kFonte + "/tests/nfe/model/data/reader/nfeProc-completa.xml");
}

// The text without its XML declaration.
std::string SemDeclaracao(const std::string& xml) {
  return xml.substr(xml.find("?>") + 2);
}

// The same NF-e with another number.
std::string ComNumero(std::string xml, int numero) {
  const std::string de = "<nNF>1</nNF>";
  return xml.replace(xml.find(de), de.size(), "<nNF>" + std::to_string(numero) + "</nNF>");
}

// The signature of a file by xmlsec1, trusting the test authority: exit code and messages.
test::ProgramResult VerificarComXmlsec(const std::string& arquivo) {
  return test::RunProgram({"xmlsec1", "--verify", "--trusted-pem", TestCerts().CaCert,
                           "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:infNFe", arquivo});
}

// A component that signs with the test company's certificate and validates with the product's
// schemas; its files go to a temporary folder, its NFC-e addresses come from a table of its own.
class NotasFiscaisTest : public ::testing::Test {
 protected:
  NotasFiscaisTest() {
    TDFeSSLXmlSignLibXml2::Registrar(fabrica_);
    nfe_ = std::make_unique<TOrvNFe>(fabrica_);
    dir_.Write("OrvNFeServicos.ini",
               "[NFCe_SP_H]\r\n"
               "URL-QRCode_2.00=https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode\r\n"
               "URL-ConsultaNFCe_2.00=https://www.homologacao.nfce.fazenda.sp.gov.br/consulta\r\n"
               "[NFCe_SP_P]\r\n"
               "URL-QRCode_2.00=https://www.nfce.fazenda.sp.gov.br/qrcode\r\n"
               "URL-ConsultaNFCe_2.00=https://www.nfce.fazenda.sp.gov.br/consulta\r\n");
    TConfiguracoesNFe& conf = nfe_->Configuracoes();
    conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    test::UseTestPfx(conf.Certificados(), TestCerts().EmpresaPfx);
    conf.Arquivos().SetPathSchemas(kSchemas);
    conf.Arquivos().SetPathSalvar(dir_.File("salvar"));
    conf.Arquivos().SetPathNFe(dir_.File("notas"));
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    conf.Arquivos().SetSalvar(false);
    conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
    nfe_->SetOnGerarLog([this](const std::string& linha, bool& tratado) {
      log_.push_back(linha);
      tratado = tratar_;
    });
  }

  TNotasFiscais& Notas() { return nfe_->NotasFiscais(); }

  void ComCodigoDeSeguranca(const std::string& idCSC) {
    nfe_->Configuracoes().Geral().SetIdCSC(idCSC);
    nfe_->Configuracoes().Geral().SetCSC("0123456789ABCDEF0123456789ABCDEF");
  }

  // The bare NF-e loaded into a new entry.
  NotaFiscal& Carregar(const std::string& xml = NFeNumero1()) {
    EXPECT_TRUE(Notas().LoadFromString(xml));
    return Notas().Items(Notas().Count() - 1);
  }

  TDFeSSLFactory fabrica_;
  TempDir dir_;
  std::unique_ptr<TOrvNFe> nfe_;
  std::vector<std::string> log_;
  bool tratar_ = false;
};

// ---- Loading ----

TEST_F(NotasFiscaisTest, LoadingCutsEachCompleteTopLevelDocument) {
  const std::string nfe1 = NFeNumero1();
  const std::string proc = NFeProc456();
  struct Caso {
    const char* nome;
    std::string texto;
    std::vector<int> numeros;
    std::vector<std::string> protocolos;
  };
  const std::vector<Caso> casos = {
      {"one processed document and a line break", proc + "\r\n", {456}, {"135240000123456"}},
      {"two bare documents", nfe1 + "\n" + SemDeclaracao(ComNumero(nfe1, 2)), {1, 2}, {"", ""}},
      // Each document keeps its own protocol: the first has none.
      {"a bare document, then a processed one",
       nfe1 + SemDeclaracao(proc),
       {1, 456},
       {"", "135240000123456"}},
      {"a processed document, then a bare one",
       proc + SemDeclaracao(nfe1),
       {456, 1},
       {"135240000123456", ""}},
      {"an unfinished document after a complete one",
       nfe1 + SemDeclaracao(proc).substr(0, 400),
       {1},
       {""}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Notas().Clear();
    EXPECT_TRUE(Notas().LoadFromString(c.texto));
    ASSERT_EQ(Notas().Count(), static_cast<int>(c.numeros.size()));
    for (int i = 0; i < Notas().Count(); ++i) {
      const NotaFiscal& nota = Notas().Items(i);
      EXPECT_EQ(nota.NFe().Ide.nNF, c.numeros[i]);
      EXPECT_EQ(nota.NFe().procNFe.nProt, c.protocolos[i]);
      EXPECT_EQ(nota.NFe().procNFe.cStat, c.protocolos[i].empty() ? 0 : 100);
      EXPECT_EQ(nota.XMLOriginal().rfind(kDeclaracao, 0), 0u);
    }
  }
  // The processed document's text runs up to its closing tag.
  Notas().Clear();
  Notas().LoadFromString(nfe1 + SemDeclaracao(proc) + "\r\n");
  const std::string& texto = Notas().Items(1).XMLOriginal();
  EXPECT_EQ(texto.substr(texto.size() - 10), "</nfeProc>");
}

TEST_F(NotasFiscaisTest, AByteOrderMarkAndTheDeclarationChangeNothing) {
  const std::string proc = NFeProc456();
  Notas().LoadFromString(SemDeclaracao(proc));
  Notas().LoadFromString("\xEF\xBB\xBF" + proc);
  ASSERT_EQ(Notas().Count(), 2);
  EXPECT_TRUE(Notas().Items(0).NFe() == Notas().Items(1).NFe());
  EXPECT_EQ(Notas().Items(0).XMLOriginal(), Notas().Items(1).XMLOriginal());
  // Accents and entities came through as text.
  EXPECT_EQ(Notas().Items(1).NFe().Ide.natOp, "VENDA DE MERCADORIA & SERVIÇO");
}

TEST_F(NotasFiscaisTest, EscapedMarkupInValuesStaysText) {
  // Each value closes, in escaped form, every group around it; the reader must take it as text.
  std::string xml = NFeProc456();
  struct Troca {
    std::string de, para;
  };
  const std::vector<Troca> trocas = {
      {"<natOp>VENDA DE MERCADORIA &amp; SERVIÇO</natOp>",
       "<natOp>VENDA &lt;/natOp&gt;&lt;/ide&gt;&lt;/infNFe&gt;</natOp>"},
      {"<xNome>EMPRESA DE TESTE LTDA</xNome>", "<xNome>EMPRESA &lt;/emit&gt;&lt;dest&gt;</xNome>"},
      {"<xProd>ARROZ TIPO 1 &amp; FEIJAO</xProd>",
       "<xProd>ARROZ &lt;/xProd&gt;&lt;/prod&gt;&lt;/det&gt; &lt;total&gt; "
       "&amp;lt;br&amp;gt;</xProd>"},
      {"<infAdProd>LOTE CONFERIDO</infAdProd>",
       "<infAdProd>LOTE&lt;br /&gt;&lt;/infAdProd&gt;&lt;/det&gt;&lt;det nItem=&quot;9&quot;&gt;"
       "</infAdProd>"},
      {"<xTexto>PED-9 &amp; 10</xTexto>", "<xTexto>PED &lt;/xTexto&gt;&lt;/obsCont&gt;</xTexto>"},
      {"<xNome>TRANSPORTES RAPIDOS LTDA</xNome>",
       "<xNome>&lt;/transporta&gt;&lt;/transp&gt;&lt;cobr&gt;</xNome>"},
      {"<infCpl>ENTREGAR NO PORTAO 2 &amp; AVISAR</infCpl>",
       "<infCpl>ENTREGAR&lt;br /&gt;&lt;/infCpl&gt;&lt;/infAdic&gt;&lt;/NFe&gt;&lt;protNFe&gt;"
       "&lt;/nfeProc&gt;</infCpl>"},
  };
  for (const Troca& t : trocas) {
    const std::size_t at = xml.find(t.de);
    ASSERT_NE(at, std::string::npos) << t.de;
    xml.replace(at, t.de.size(), t.para);
  }
  Notas().LoadFromString(NFeProc456());
  ASSERT_TRUE(Notas().LoadFromString(xml));
  ASSERT_EQ(Notas().Count(), 2);
  const TNFe& lida = Notas().Items(1).NFe();
  ASSERT_EQ(lida.Det.Count(), 2);
  EXPECT_EQ(lida.Ide.natOp, "VENDA </natOp></ide></infNFe>");
  EXPECT_EQ(lida.Emit.xNome, "EMPRESA </emit><dest>");
  EXPECT_EQ(lida.Det.Items(0).Prod.xProd, "ARROZ </xProd></prod></det> <total> &lt;br&gt;");
  EXPECT_EQ(lida.Det.Items(0).infAdProd, "LOTE<br /></infAdProd></det><det nItem=\"9\">");
  EXPECT_EQ(lida.Det.Items(0).obsCont.xTexto, "PED </xTexto></obsCont>");
  EXPECT_EQ(lida.Transp.Transporta.xNome, "</transporta></transp><cobr>");
  EXPECT_EQ(lida.InfAdic.infCpl, "ENTREGAR<br /></infCpl></infAdic></NFe><protNFe></nfeProc>");

  // Apart from those values nothing differs from the document as first written.
  TNFe esperada;
  esperada.Assign(Notas().Items(0).NFe());
  esperada.Ide.natOp = lida.Ide.natOp;
  esperada.Emit.xNome = lida.Emit.xNome;
  esperada.Det.Items(0).Prod.xProd = lida.Det.Items(0).Prod.xProd;
  esperada.Det.Items(0).infAdProd = lida.Det.Items(0).infAdProd;
  esperada.Det.Items(0).obsCont.xTexto = lida.Det.Items(0).obsCont.xTexto;
  esperada.Transp.Transporta.xNome = lida.Transp.Transporta.xNome;
  esperada.InfAdic.infCpl = lida.InfAdic.infCpl;
  EXPECT_TRUE(esperada == lida);
  EXPECT_EQ(lida.Det.Items(1).Prod.xProd, "OLEO DIESEL S10");
  EXPECT_EQ(lida.procNFe.nProt, "135240000123456");
}

TEST_F(NotasFiscaisTest, LoadingTellsWhetherThisCallAddedADocument) {
  Carregar();
  EXPECT_FALSE(Notas().LoadFromString("<semNota/>"));
  EXPECT_FALSE(Notas().LoadFromString(""));
  EXPECT_EQ(Notas().Count(), 1);
  // A document the reader refuses leaves no entry behind; those read before it stay.
  std::string semId = NFeNumero1();
  semId.replace(semId.find("Id=\"NFe") + 7, 44, "");
  EXPECT_THROW(Notas().LoadFromString(ComNumero(NFeNumero1(), 7) + SemDeclaracao(semId)),
               EOrvException);
  ASSERT_EQ(Notas().Count(), 2);
  EXPECT_EQ(Notas().Items(1).NFe().Ide.nNF, 7);
}

TEST_F(NotasFiscaisTest, FilesAndStreams) {
  // A file without declaration, in Windows-1252.
  const std::string arquivo =
      dir_.Write("nota.xml", Utf8ToCp1252(SemDeclaracao(NFeNumero1())) + "\r\n");
  EXPECT_TRUE(Notas().LoadFromFile(arquivo));
  ASSERT_EQ(Notas().Count(), 1);
  EXPECT_EQ(Notas().Items(0).NomeArq(), arquivo);
  EXPECT_EQ(Notas().Items(0).NFe().Emit.xFant, "Padaria São João");

  // A stream is read from its start, whatever its position.
  std::stringstream stream(NFeProc456());
  stream.seekg(0, std::ios::end);
  EXPECT_TRUE(Notas().LoadFromStream(stream));
  ASSERT_EQ(Notas().Count(), 2);
  EXPECT_EQ(Notas().Items(1).NFe().Ide.nNF, 456);
  EXPECT_EQ(Notas().Items(1).NomeArq(), "");

  EXPECT_EQ(MessageOf([&] { Notas().LoadFromFile(dir_.File("falta.xml")); }),
            "Arquivo: " + dir_.File("falta.xml") + " não encontrado");
}

// ---- Signing and validation ----

TEST_F(NotasFiscaisTest, ASignedNFeVerifiesAndCarriesItsSignatureInTheModel) {
  NotaFiscal& nota = Carregar();
  nota.Assinar();
  const std::string assinado = nota.XMLAssinado();
  EXPECT_EQ(nota.XMLOriginal(), assinado);
  const test::ProgramResult xmlsec = VerificarComXmlsec(dir_.Write("assinada.xml", assinado));
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
  const TSignature& s = nota.NFe().signature;
  EXPECT_EQ(s.URI, "#NFe" + nota.NumID());
  EXPECT_NE(assinado.find("<DigestValue>" + s.DigestValue + "</DigestValue>"), std::string::npos);
  EXPECT_FALSE(s.SignatureValue.empty());
  EXPECT_FALSE(s.X509Certificate.empty());
  // Nothing saved while Arquivos.Salvar is off.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("notas")));
}

TEST_F(NotasFiscaisTest, ASignedNFeIsValidAgainstTheSchema) {
  NotaFiscal& nota = Carregar();
  nota.Assinar();
  const test::ProgramResult xmllint =
      test::RunProgram({"xmllint", "--noout", "--schema", kSchemas + "nfe_v4.00.xsd",
                        dir_.Write("assinada.xml", nota.XMLAssinado())});
  EXPECT_EQ(xmllint.exitCode, 0) << xmllint.output << "\n" << nota.Alertas();
  EXPECT_NO_THROW(nota.Validar());
}

TEST_F(NotasFiscaisTest, ValidationOfASignedTextAndItsFailures) {
  // Signed by the facade alone, loaded back: the text is what gets validated.
  const std::string assinado = nfe_->SSL().Assinar(NFeNumero1(), "NFe", "infNFe");
  NotaFiscal& nota = Carregar(assinado);
  EXPECT_EQ(nota.XMLAssinado(), nota.XMLOriginal());
  EXPECT_NO_THROW(nota.Validar());
  std::string erros;
  EXPECT_TRUE(Notas().VerificarAssinatura(erros)) << erros;

  // A changed value breaks the signature but not the schema.
  std::string alterado = assinado;
  alterado.replace(alterado.find("RUA DAS FLORES"), 14, "RUA DAS ROSAS!");
  Notas().Clear();
  Carregar(alterado);
  EXPECT_FALSE(Notas().VerificarAssinatura(erros));
  EXPECT_EQ(erros.rfind("Falha na validação da assinatura da nota: 1\r\n", 0), 0u) << erros;

  // A text without an NFe element.
  NotaFiscal& semNFe = Notas().Add();
  semNFe.NFe().Ide.nNF = 9;
  semNFe.SetXMLOriginal("<outro/>");
  const std::string completo = MessageOf([&] { semNFe.Validar(); });
  EXPECT_EQ(completo, "Falha na validação dos dados da nota: 9\r\n\r\nNFe não encontrada no XML");
  EXPECT_EQ(semNFe.ErroValidacaoCompleto(), completo);
  nfe_->Configuracoes().Geral().SetExibirErroSchema(false);
  EXPECT_EQ(MessageOf([&] { semNFe.Validar(); }), "Falha na validação dos dados da nota: 9\r\n");

  Notas().Clear();
  EXPECT_FALSE(Notas().VerificarAssinatura(erros));
  EXPECT_EQ(erros, "Nenhuma NFe carregada");
  nfe_->Configuracoes().Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  Notas().VerificarAssinatura(erros);
  EXPECT_EQ(erros, "Nenhuma NFCe carregada");
}

// The bare NF-e turned into an NFC-e of the homologation environment.
void ComoNFCe(TNFe& nfe) {
  nfe.Ide.modelo = 65;
  nfe.Ide.tpImp = TpcnTipoImpressao::tiNFCe;
}

TEST_F(NotasFiscaisTest, AnNFCeCarriesItsQRCodeAndAddressInsideTheSignedText) {
  ComCodigoDeSeguranca("000001");
  NotaFiscal& nota = Carregar();
  ComoNFCe(nota.NFe());
  nota.Assinar();
  const std::string assinado = nota.XMLAssinado();
  EXPECT_EQ(nota.XMLOriginal(), assinado);
  const std::string qrCode = nota.NFe().infNFeSupl.qrCode;
  EXPECT_EQ(
      qrCode.rfind(
          "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + nota.NumID() + "|2|2|1|", 0),
      0u)
      << qrCode;
  EXPECT_NE(assinado.find("<infNFeSupl><qrCode>" + qrCode +
                          "</qrCode><urlChave>"
                          "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"
                          "</urlChave></infNFeSupl><Signature"),
            std::string::npos)
      << assinado;
  const test::ProgramResult xmlsec = VerificarComXmlsec(dir_.Write("nfce.xml", assinado));
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
}

TEST_F(NotasFiscaisTest, ARealisticNFCeSignedByTheListIsValidAndVerifies) {
  ComCodigoDeSeguranca("2");
  NotaFiscal& nota = Notas().Add();
  nota.NFe() = test::NFCeCartaoEDinheiro();
  nota.Assinar();
  EXPECT_EQ(nota.Alertas(), "");
  const std::string arquivo = dir_.Write("nfce.xml", nota.XMLAssinado());
  const test::ProgramResult xmllint =
      test::RunProgram({"xmllint", "--noout", "--schema", kSchemas + "nfe_v4.00.xsd", arquivo});
  EXPECT_EQ(xmllint.exitCode, 0) << xmllint.output;
  const test::ProgramResult xmlsec = VerificarComXmlsec(arquivo);
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
  EXPECT_NO_THROW(nota.Validar());
  EXPECT_EQ(nota.NFe().infNFeSupl.urlChave, "https://www.nfce.fazenda.sp.gov.br/consulta");
}

TEST_F(NotasFiscaisTest, AnNFCeWhoseQRCodeCannotBeMadeIsLeftUnsigned) {
  ComCodigoDeSeguranca("000001");
  NotaFiscal& nota = Carregar();
  ComoNFCe(nota.NFe());
  nota.Assinar();
  ASSERT_FALSE(nota.NFe().signature.DigestValue.empty());
  // Moved to a state the address table does not know, signed again.
  nota.NFe().Ide.cUF = 41;
  const std::string msg = MessageOf([&] { nota.Assinar(); });
  EXPECT_NE(msg.find("NFCe_PR_H"), std::string::npos) << msg;
  EXPECT_TRUE(nota.NFe().signature.DigestValue.empty());
  EXPECT_EQ(nota.XMLOriginal().find("<Signature"), std::string::npos);
  EXPECT_NE(nota.XMLOriginal().find("<cUF>41</cUF>"), std::string::npos);
}

TEST_F(NotasFiscaisTest, AnNFCeWithoutSecurityCodeIsNotSigned) {
  TGeralConfNFe& geral = nfe_->Configuracoes().Geral();
  struct Caso {
    const char* idCSC;
    const char* csc;
  };
  const Caso casos[] = {{"000001", ""}, {"0", "0123456789ABCDEF"}, {"", ""}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.idCSC) + "/" + c.csc);
    geral.SetIdCSC(c.idCSC);
    geral.SetCSC(c.csc);
    Notas().Clear();
    NotaFiscal& nota = Carregar();
    ComoNFCe(nota.NFe());
    EXPECT_EQ(MessageOf([&] { nota.Assinar(); }), "CSC/IdCSC não informado");
    EXPECT_TRUE(nota.NFe().signature.DigestValue.empty());
    EXPECT_EQ(nota.NFe().infNFeSupl.qrCode, "");
    EXPECT_EQ(log_.back(), "ERRO: CSC/IdCSC não informado");
  }
  // Let through by the log handler, signing goes on (with a token made from the key).
  tratar_ = true;
  Notas().Clear();
  NotaFiscal& nota = Carregar();
  ComoNFCe(nota.NFe());
  nota.Assinar();
  EXPECT_NE(nota.NFe().infNFeSupl.qrCode.find("?p="), std::string::npos);
  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
  // An NF-e needs no security code.
  tratar_ = false;
  log_.clear();
  Notas().Clear();
  EXPECT_NO_THROW(Carregar().Assinar());
  EXPECT_TRUE(log_.empty());
}

TEST_F(NotasFiscaisTest, SigningSavesUnlessOnlyProcessedDocumentsAreKept) {
  TArquivosConfNFe& arquivos = nfe_->Configuracoes().Arquivos();
  arquivos.SetSalvar(true);
  arquivos.SetSalvarApenasNFeProcessadas(true);
  NotaFiscal& nota = Carregar();
  nota.Assinar();
  EXPECT_FALSE(std::filesystem::exists(dir_.File("notas")));

  arquivos.SetSalvarApenasNFeProcessadas(false);
  nota.Assinar();
  const std::string esperado = dir_.File("notas/" + nota.NumID() + "-nfe.xml");
  EXPECT_EQ(ReadFile(esperado), nota.XMLAssinado());
  // With a file name of its own, the note is saved there.
  nota.SetNomeArq(dir_.File("outra/nota.xml"));
  nota.Assinar();
  EXPECT_EQ(ReadFile(dir_.File("outra/nota.xml")), nota.XMLAssinado());
}

// ---- File names and saving ----

TEST_F(NotasFiscaisTest, FileNames) {
  NotaFiscal& nota = Carregar();
  const std::string padrao = nota.NumID() + "-nfe.xml";
  struct Caso {
    const char* nome;
    std::string arquivo;
    std::string pasta;
    std::string esperado;
  };
  const Caso casos[] = {
      {"default name in the given folder", "", dir_.File("x"), dir_.File("x/" + padrao)},
      {"the name's folder wins", dir_.File("y/a.xml"), dir_.File("x"), dir_.File("y/a.xml")},
      {"default folder", "a.xml", "", dir_.File("notas/a.xml")},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto(c.arquivo, c.pasta), c.esperado) << c.nome;
  }
  // The default folder follows the separation settings.
  nfe_->Configuracoes().Arquivos().SetSepararPorCNPJ(true);
  EXPECT_EQ(nota.CalcularNomeArquivoCompleto(), dir_.File("notas/11222333000181/" + padrao));

  NotaFiscal& semChave = Notas().Add();
  EXPECT_EQ(MessageOf([&] { semChave.CalcularNomeArquivoCompleto(); }),
            "ID Inválido. Impossível Salvar XML");
}

TEST_F(NotasFiscaisTest, SavingWritesTheNamedFilesByteForByte) {
  Carregar();
  Carregar(NFeProc456());
  NotaFiscal& a = Notas().Items(0);
  NotaFiscal& b = Notas().Items(1);

  // A folder only: each note under its default name.
  EXPECT_TRUE(Notas().GravarXML(dir_.File("lote/")));
  EXPECT_EQ(ReadFile(dir_.File("lote/" + a.NumID() + "-nfe.xml")), a.XMLOriginal());
  EXPECT_EQ(ReadFile(dir_.File("lote/" + b.NumID() + "-nfe.xml")), b.XMLOriginal());
  EXPECT_EQ(a.NomeArq(), dir_.File("lote/" + a.NumID() + "-nfe.xml"));

  // A fixed name: every note to that one file, the last one staying.
  EXPECT_TRUE(Notas().GravarXML(dir_.File("unica.xml")));
  EXPECT_EQ(ReadFile(dir_.File("unica.xml")), b.XMLOriginal());

  std::string stream = "anterior";
  EXPECT_TRUE(a.GravarStream(stream));
  EXPECT_EQ(stream, a.XMLOriginal());

  // A note never written is generated first.
  NotaFiscal& nova = Notas().Add();
  nova.NFe() = a.NFe();
  nova.NFe().Ide.nNF = 3;
  EXPECT_TRUE(nova.GravarXML("", dir_.File("nova")));
  EXPECT_EQ(ReadFile(nova.NomeArq()), nova.XMLOriginal());
  EXPECT_NE(nova.XMLOriginal().find("<nNF>3</nNF>"), std::string::npos);
}

// The document saved and then loaded again from its file after a Clear is the one the list held,
// not a new reading of its text; a file with any other text is read.
TEST_F(NotasFiscaisTest, LoadingTheFileJustSavedBringsTheDocumentBack) {
  NotaFiscal& nota = Carregar();
  nota.NFe().Ide.nNF = 77;
  nota.GerarXML();
  ASSERT_TRUE(nota.GravarXML("", dir_.File("pasta")));
  const std::string arquivo = nota.NomeArq();
  const NotaFiscal* antes = &nota;

  Notas().Clear();
  EXPECT_EQ(Notas().Count(), 0);
  ASSERT_TRUE(Notas().LoadFromFile(dir_.Write("copia.xml", ReadFile(arquivo))));
  ASSERT_EQ(Notas().Count(), 1);
  EXPECT_EQ(&Notas().Items(0), antes);
  EXPECT_EQ(Notas().Items(0).NomeArq(), dir_.File("copia.xml"));
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 77);

  // Another text: read into a new entry, which the next Clear sets aside in turn.
  Notas().Clear();
  std::string outro = ReadFile(arquivo);
  outro.replace(outro.find("<nNF>77</nNF>"), 13, "<nNF>78</nNF>");
  ASSERT_TRUE(Notas().LoadFromFile(dir_.Write("outro.xml", outro)));
  EXPECT_NE(&Notas().Items(0), antes);
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 78);
  EXPECT_EQ(Notas().Items(0).XMLOriginal(), outro);
  // Only the last Clear's document is set aside: the first file is read anew.
  Notas().Clear();
  ASSERT_TRUE(Notas().LoadFromFile(arquivo));
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 77);
  EXPECT_EQ(Notas().Items(0).XMLOriginal(), ReadFile(arquivo));
}

// The libxml2 signer, its checks of a signature counted.
class VerificadorContado final : public TDFeSSLXmlSignLibXml2 {
 public:
  VerificadorContado(TDFeSSL& ssl, int& vezes) : TDFeSSLXmlSignLibXml2(ssl), vezes_(vezes) {}
  bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                           const std::string& infElement, const std::string& SignatureNode,
                           const std::string& SelectionNamespaces, const std::string& IdSignature,
                           const std::string& IdAttr) override {
    ++vezes_;
    return TDFeSSLXmlSignLibXml2::VerificarAssinatura(
        ConteudoXML, MsgErro, infElement, SignatureNode, SelectionNamespaces, IdSignature, IdAttr);
  }

 private:
  int& vezes_;
};

// The document in hand, loaded again from its very text after a Clear (the row's XML read once
// more), is the same entry: not parsed again, its signature (found valid once) not checked again,
// also once its protocol is joined to the same signed element. Any other text is read and checked.
TEST_F(NotasFiscaisTest, TheDocumentInHandIsNeitherReadNorCheckedAgain) {
  int verificacoes = 0;
  fabrica_.RegisterXmlSignClass(TSSLXmlSignLib::xsLibXml2, [&](TDFeSSL& ssl) {
    return std::unique_ptr<TDFeSSLXmlSignClass>(new VerificadorContado(ssl, verificacoes));
  });
  TGeralConfNFe& geral = nfe_->Configuracoes().Geral();
  geral.SetSSLXmlSignLib(TSSLXmlSignLib::xsNone);
  geral.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);

  const std::string assinado = nfe_->SSL().Assinar(NFeNumero1(), "NFe", "infNFe");
  NotaFiscal& nota = Carregar(assinado);
  nota.NFe().Ide.nNF = 77;  // a mark of this entry's model, which a new reading would not have
  EXPECT_TRUE(nota.VerificarAssinatura()) << nota.ErroValidacao();
  EXPECT_TRUE(nota.VerificarAssinatura());
  EXPECT_EQ(verificacoes, 1);

  Notas().Clear();
  ASSERT_TRUE(Notas().LoadFromString(assinado));
  ASSERT_EQ(Notas().Count(), 1);
  EXPECT_EQ(&Notas().Items(0), &nota);
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 77);
  EXPECT_TRUE(Notas().Items(0).VerificarAssinatura());
  EXPECT_EQ(verificacoes, 1);

  // The same signed element inside a processed document: not checked again.
  const std::string nfe = assinado.substr(assinado.find("<NFe"));
  nota.SetXMLOriginal("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                      nfe + "</nfeProc>");
  EXPECT_TRUE(nota.VerificarAssinatura());
  EXPECT_EQ(verificacoes, 1);

  // Another text (a value changed after signing): a new entry, read and checked.
  std::string alterado = assinado;
  alterado.replace(alterado.find("RUA DAS FLORES"), 14, "RUA DAS ROSAS!");
  Notas().Clear();
  ASSERT_TRUE(Notas().LoadFromString(alterado));
  EXPECT_NE(&Notas().Items(0), &nota);
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 1);
  EXPECT_FALSE(Notas().Items(0).VerificarAssinatura());
  EXPECT_FALSE(Notas().Items(0).VerificarAssinatura());
  EXPECT_EQ(verificacoes, 3);
  // A list of two sets nothing aside: the same text is read anew.
  Notas().Items(0).NFe().Ide.nNF = 88;
  Notas().Clear();
  ASSERT_TRUE(Notas().LoadFromString(assinado + alterado));
  ASSERT_EQ(Notas().Count(), 2);
  Notas().Clear();
  ASSERT_TRUE(Notas().LoadFromString(alterado));
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 1);
  EXPECT_FALSE(Notas().Items(0).VerificarAssinatura());
  EXPECT_EQ(verificacoes, 4);

  // A model whose protocol is no longer the text's (a consultation records its answer there) is
  // not taken back: the text is read anew.
  Notas().Clear();
  ASSERT_TRUE(Notas().LoadFromString(assinado));
  Notas().Items(0).NFe().Ide.nNF = 99;
  Notas().Items(0).NFe().procNFe.cStat = 101;
  Notas().Clear();
  ASSERT_TRUE(Notas().LoadFromString(assinado));
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 1);
  EXPECT_EQ(Notas().Items(0).NFe().procNFe.cStat, 0);
}

TEST_F(NotasFiscaisTest, GenerationKeepsTheFileNameInStepWithTheKey) {
  NotaFiscal& nota = Carregar();
  nota.GerarXML();
  nota.SetNomeArq(dir_.File("pasta/" + nota.NumID() + "-nfe.xml"));
  nota.NFe().Ide.nNF = 99;
  nota.GerarXML();
  EXPECT_EQ(nota.NomeArq(), dir_.File("pasta/" + nota.NumID() + "-nfe.xml"));
  EXPECT_NE(nota.NumID().find("000000099"), std::string::npos);
}

// ---- Printing and e-mail ----

TEST_F(NotasFiscaisTest, PrintingNeedsTheReport) {
  NotaFiscal& nota = Carregar();
  EXPECT_EQ(MessageOf([&] { nota.Imprimir(); }), "Componente DANFe não associado.");
  EXPECT_EQ(MessageOf([&] { Notas().ImprimirPDF(); }), "Componente DANFE não associado.");
  nfe_->Configuracoes().Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  EXPECT_EQ(MessageOf([&] { nota.ImprimirPDF(); }), "Componente DANFCe não associado.");

  test::DANFEGravador danfe;
  nfe_->SetDANFE(&danfe);
  nota.Imprimir();
  std::string pdf = "lixo";
  nota.ImprimirPDF(pdf);
  Notas().ImprimirCancelado();
  EXPECT_EQ(danfe.Chamadas,
            (std::vector<std::string>{"ImprimirDANFE 1", "ImprimirDANFEPDF(stream) 1",
                                      "ImprimirDANFE todas"}));
  EXPECT_EQ(pdf, "%PDF 1");
  EXPECT_EQ(danfe.CanceladaAoImprimir, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(danfe.Cancelada());
}

TEST_F(NotasFiscaisTest, EmailCarriesTheXmlAndThePdf) {
  NotaFiscal& nota = Carregar();
  EXPECT_EQ(MessageOf([&] { nota.EnviarEmail("a@b.com", "Nota"); }),
            "Componente OrvMail não associado");
  test::MailGravador mail;
  test::DANFEGravador danfe;
  nfe_->SetMAIL(&mail);
  nfe_->SetDANFE(&danfe);
  nota.EnviarEmail("cliente@exemplo.com", "Sua nota", {"Segue."}, true, {}, {"/tmp/boleto.pdf"});
  EXPECT_EQ(mail.Chamadas,
            (std::vector<std::string>{
                "Limpar", "Para cliente@exemplo.com", "Assunto Sua nota", "Corpo Segue.\r\n",
                "Alternativo Segue.\r\n", "LimparAnexos", "Anexo " + nota.NumID() + "-nfe.xml",
                "Arquivo /tmp/boleto.pdf", "Arquivo /pdf/1-nfe.pdf", "Enviar"}));
  EXPECT_EQ(mail.Anexos, std::vector<std::string>{nota.XMLOriginal()});
  // Without the PDF the report is not asked.
  danfe.Chamadas.clear();
  nota.EnviarEmail("cliente@exemplo.com", "Sua nota", {}, false);
  EXPECT_TRUE(danfe.Chamadas.empty());
  EXPECT_EQ(nfe_->Status(), TStatusOrvNFe::stIdle);
}

// ---- A new entry ----

TEST_F(NotasFiscaisTest, ANewEntryTakesTheConfigurationsPresets) {
  TConfiguracoesNFe& conf = nfe_->Configuracoes();
  conf.Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  conf.Geral().SetVersaoDF(TpcnVersaoDF::ve310);
  conf.Geral().SetFormaEmissao(TpcnTipoEmissao::teOffLine);
  conf.WebServices().SetAmbiente(TpcnTipoAmbiente::taProducao);
  test::DANFEGravador danfe;
  danfe.SetTipoDANFE(TpcnTipoImpressao::tiNFCe);
  nfe_->SetDANFE(&danfe);

  const TNFe& n = Notas().Add().NFe();
  EXPECT_EQ(n.Ide.tpNF, TpcnTipoNFe::tnSaida);
  EXPECT_EQ(n.Ide.indPag, TpcnIndicadorPagamento::ipVista);
  EXPECT_EQ(n.Ide.verProc, "OrvNFe");
  EXPECT_EQ(n.Emit.EnderEmit.xPais, "BRASIL");
  EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(n.Emit.EnderEmit.nro, "SEM NUMERO");
  EXPECT_EQ(n.Dest.EnderDest.xPais, "BRASIL");
  EXPECT_EQ(n.Dest.EnderDest.cPais, 1058);
  EXPECT_EQ(n.Ide.modelo, 65);
  EXPECT_DOUBLE_EQ(n.infNFe.Versao, 3.10);
  EXPECT_EQ(n.Ide.tpAmb, TpcnTipoAmbiente::taProducao);
  EXPECT_EQ(n.Ide.tpEmis, TpcnTipoEmissao::teOffLine);
  EXPECT_EQ(n.Ide.tpImp, TpcnTipoImpressao::tiNFCe);

  // Inserted entries keep the list's order.
  Notas().Items(0).NFe().Ide.nNF = 1;
  Notas().Insert(0).NFe().Ide.nNF = 2;
  EXPECT_EQ(Notas().Items(0).NFe().Ide.nNF, 2);
  EXPECT_EQ(Notas().Items(1).NFe().Ide.nNF, 1);
  EXPECT_THROW(Notas().Items(2), std::out_of_range);
  EXPECT_THROW(Notas().Insert(5), std::out_of_range);
}

}  // namespace
}  // namespace orv
