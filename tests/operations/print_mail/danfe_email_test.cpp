// DANFE to PDF and e-mail on an embedded company database: invoice rows of every status that
// matters, their XML files where the operations look for them, templates found by the report
// lookup (the product's own when the source tree has them), PDFs read back by pdftotext and
// zbarimg, and e-mail delivered to a real SMTP server started by the test.

#include "operations/print_mail/danfe_email.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/routines/event_log.h"
#include "data/routines/text_routines.h"
#include "dfe/config/registration.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "nfe/services/notas_fiscais.h"
#include "tests/danfe/fr_fixture.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/mute_server.h"
#include "tests/support/smtp_server.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::ProgramOutput;
using test::ReceivedMail;
using test::RecordingMessages;
using test::SmtpServerOptions;
using test::SmtpTestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Invoice rows by purpose (NF.CODIGO); the keys are written once the documents exist.
enum Nota : int {
  kAutorizada = 1,          // NF-e, 100, customer with e-mail
  kCancelada = 2,           // NF-e, 101
  kConsumidor = 3,          // NFC-e, 100, customer without e-mail
  kOffline = 4,             // NFC-e, 0, offline emission
  kRecusada = 5,            // 102
  kFalhou = 6,              // 999
  kNaoValidada = 7,         // 0 in normal emission
  kModeloProprio = 8,       // NF-e, 150, model row naming its own template
  kSemArquivo = 9,          // NF-e, 100, no XML file
  kOfflineAutorizada = 10,  // NFC-e, 100, offline emission authorised later
};

constexpr char kLinhas[] = R"(
INSERT INTO MODELO (CODIGO, DESCRICAO, ARQ_RELATORIO) VALUES (56, 'NF-E PROPRIA', 'MeuDANFE');
UPDATE MODELO SET IDCSC = ' 2 ', TOKENCSC = ' 0123456789ABCDEF0123456789ABCDEF ' WHERE CODIGO = 65;
INSERT INTO PESSOAS (CODIGO, NOME, EMAIL) VALUES (910, 'CLIENTE COM EMAIL', 'cliente@example.com');
INSERT INTO PESSOAS (CODIGO, NOME, EMAIL) VALUES (911, 'CONSUMIDOR', NULL);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (1, 1234, '55', 55, 1, 910, '2024-05-10', 0, '100');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (2, 1234, '55', 55, 1, 910, '2024-05-10', 0, '101');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (3, 5678, '65', 65, 1, 911, '2024-05-10', 0, '100');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (4, 5679, '65', 65, 1, 911, '2024-05-10', 9, '0');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (5, 1235, '55', 55, 1, 910, '2024-05-10', 0, '102');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (6, 1236, '55', 55, 1, 910, '2024-05-10', 0, '999');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (7, 1237, '55', 55, 1, 910, '2024-05-10', 0, '0');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (8, 1234, '55', 56, 1, 910, '2024-05-10', 0, '150');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (9, 1299, '55', 55, 1, 910, '2024-05-10', 0, '100');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, DATAEMISSAO, EMISSAO, STATUS)
  VALUES (10, 5679, '65', 65, 1, 911, '2024-05-10', 9, '100');
UPDATE EMPRESA SET FANTASIA = 'PADARIA SÃO JOÃO' WHERE CODIGO = 1;
COMMIT;
)";

const std::string kModelosTeste = ORV_SOURCE_DIR "/tests/danfe/data/";
const std::string kModelosProduto = ORV_SOURCE_DIR "/resources/relatorios/";

// The product's template of the name when the source tree has it, else the test's.
std::string Modelo(const std::string& produto, const std::string& teste) {
  const std::string real = kModelosProduto + produto + ".fr3";
  return std::filesystem::exists(real) ? test::ReadFile(real) : teste;
}

const test::SharedCompanyDatabase& Banco() {
  static const test::SharedCompanyDatabase banco(kLinhas);
  return banco;
}

// The test DANFE template with the watermark message, and the same with a mark of its own.
std::string ModeloDANFE(const std::string& marca) {
  std::string modelo = test::ReadFile(kModelosTeste + "danfe_teste.fr3");
  const std::string memo =
      "<TfrxMemoView Name=\"Marca\" Left=\"540\" Top=\"64\" Width=\"170\" Height=\"52\" "
      "Font.Name=\"Arial\" Font.Height=\"-11\" Text=\"[Parametros.&#34;Mensagem0&#34;] " +
      marca + "\"/>\n    </TfrxReportTitle>";
  modelo.replace(modelo.find("</TfrxReportTitle>"), std::string("</TfrxReportTitle>").size(), memo);
  return modelo;
}

class DANFeEmailTest : public test::ComponenteFixture {
 protected:
  DANFeEmailTest() {
    std::filesystem::create_directories(dir_.File("relatorios"));
    dir_.Write("relatorios/DANFeRetrato.fr3", Modelo("DANFeRetrato", ModeloDANFE("")));
    dir_.Write("relatorios/MeuDANFE.fr3", ModeloDANFE("MODELO PROPRIO"));
    dir_.Write("relatorios/DANFeNFCeA4.fr3",
               Modelo("DANFeNFCeA4", test::ReadFile(kModelosTeste + "danfce_teste.fr3")));
  }

  // The modules, made after the test wrote what it wants into the settings file (ini_).
  void CriaModulos() {
    dir_.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + Banco().Params().database +
                                     "\r\nUSERBD=SYSDBA\r\n" + ini_);
    dmConnection_ = std::make_unique<TdmConnection>(mensagens_, test::QuietEnvironment(dir_));
    RegisterDFeLibraries(fabrica_);
    dmDataSets_ = std::make_unique<TdmDataSets>(dmConnection_->FDConnection1, fabrica_);
    TConfiguracoesNFe& conf = dmDataSets_->NFE.Configuracoes();
    // The operations check the signature of a document they read again, as the configured
    // component of the program does.
    conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    conf.Arquivos().SetPathNFe(dir_.File("notas"));
    conf.Arquivos().SetPathSalvar(dir_.File("log"));
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    contexto_ = std::make_unique<TContextoDANFe>(*dmConnection_, *dmDataSets_);
    contexto_->CaminhoPDF = dir_.File("pdf");
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET PATH_LOG = '" + dir_.File("log") +
            "', NFE_ENVIAEMAIL = 0 WHERE EMPRESA = 1");
    Executa("UPDATE CONFIG SET NFE_LISTAEMAIL = NULL, NFE_VALORLIQUIDODANFE = 0");
    Executa("UPDATE FTP SET EMAIL_HOST = NULL");
    Executa("UPDATE NF SET CHAVENFE = NULL");
  }

  void Executa(const std::string& sql) {
    db::Query& q = dmConnection_->fdqUpdate;
    q.SetSql(sql);
    q.Execute();
    dmConnection_->FDTransaction1().CommitAndRestart();
  }

  // The document signed and, with a protocol, joined with it; saved as the operations expect it
  // (the NF-e folder of its date, or the month's folder of the contingency folder) and its key
  // written to the rows.
  std::string Salva(TNFe documento, const std::string& nProt, const std::vector<int>& linhas,
                    bool contingencia = false) {
    std::string xml;
    if (!nProt.empty()) {
      xml = Autorizar(std::move(documento), nProt);
    } else {
      NotaFiscal& nota = nfe_->NotasFiscais().Add();
      nota.NFe() = std::move(documento);
      nota.Assinar();
      xml = nota.XMLAssinado();
    }
    const std::string chave = KeepDigits(nfe_->NotasFiscais().Items(0).NFe().infNFe.ID);
    const int modelo = nfe_->NotasFiscais().Items(0).NFe().Ide.modelo;
    nfe_->NotasFiscais().Clear();
    const std::string pasta = contingencia ? dir_.File("log/202405")
                                           : dmDataSets_->NFE.Configuracoes().Arquivos().GetPathNFe(
                                                 EncodeDate(2024, 5, 10), {}, {}, modelo);
    std::filesystem::create_directories(pasta);
    test::WriteFile(pasta + "/" + chave + "-nfe.xml", xml);
    arquivos_[chave] = pasta + "/" + chave + "-nfe.xml";
    for (int linha : linhas) {
      Executa("UPDATE NF SET CHAVENFE = '" + chave + "' WHERE CODIGO = " + std::to_string(linha));
    }
    return chave;
  }

  std::string ChaveNFe() {
    return Salva(test::NFeBase(), "135240000012345",
                 {kAutorizada, kCancelada, kModeloProprio, kNaoValidada});
  }
  std::string ChaveNFCe() {
    return Salva(test::NFCeCartaoEDinheiro(), "135240000055555", {kConsumidor});
  }

  // The mail row of the company pointing at the server, with columns of the test's own.
  void Servidor(const SmtpTestServer& servidor,
                const std::map<std::string, std::string>& proprias = {}) {
    std::map<std::string, std::string> colunas = {
        {"EMAIL_HOST", "'127.0.0.1'"},
        {"EMAIL_PORTA", std::to_string(servidor.Port())},
        {"EMAIL_EMAIL", "'loja@padaria.com.br'"},
        {"EMAIL_LOGIN", "NULL"},
        {"EMAIL_SENHA", "NULL"},
        {"URL_WEBLINK", "NULL"},
        {"EMAIL_SERVIDORORVALIA", "0"},
        {"EMAIL_USASSL", "0"},
        {"EMAIL_USATSL", "0"},
        {"EMAIL_ASSUNTO", "'Nota Fiscal Eletrônica - Padaria São João'"},
        {"EMAIL_MENSAGEM", "'Obrigado pela preferência!'"},
    };
    for (const auto& [coluna, valor] : proprias) colunas[coluna] = valor;
    std::string sql = "UPDATE FTP SET ";
    for (const auto& [coluna, valor] : colunas) {
      sql += (sql.back() == ' ' ? "" : ", ") + coluna + " = " + valor;
    }
    Executa(sql);
  }

  std::string Pdf(const std::string& chave) { return dir_.File("pdf/" + chave + "-nfe.pdf"); }
  std::string Texto(const std::string& pdf) { return ProgramOutput({"pdftotext", pdf, "-"}); }

  std::string QRCode(const std::string& pdf) {
    ProgramOutput({"pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "1", "-singlefile", pdf,
                   dir_.File("pagina")});
    return ProgramOutput(
        {"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", dir_.File("pagina.png")});
  }

  std::string ini_;
  TDFeSSLFactory fabrica_;
  RecordingMessages mensagens_;
  std::unique_ptr<TdmConnection> dmConnection_;
  std::unique_ptr<TdmDataSets> dmDataSets_;
  std::unique_ptr<TContextoDANFe> contexto_;
  std::map<std::string, std::string> arquivos_;
};

TEST_F(DANFeEmailTest, PdfOfEachPrintableStatusGoesToThePdfFolder) {
  CriaModulos();
  const std::string nfe = ChaveNFe();
  const std::string nfce = ChaveNFCe();
  TNFe offline = test::NFCeCartaoEDinheiro();
  offline.Ide.nNF = 5679;
  offline.Ide.tpEmis = TpcnTipoEmissao::teOffLine;
  offline.Ide.dhCont = EncodeDate(2024, 5, 10);
  offline.Ide.xJust = "SEM CONEXAO COM A INTERNET NO MOMENTO DA VENDA";
  const std::string chaveOffline = Salva(std::move(offline), "", {kOffline}, true);

  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kAutorizada));
  std::string texto = Texto(Pdf(nfe));
  EXPECT_THAT(texto, HasSubstr("135240000012345"));
  EXPECT_THAT(texto, Not(HasSubstr("NFE CANCELADA")));
  EXPECT_EQ(dmDataSets_->DANFE.ArquivoPDF(), Pdf(nfe));
  EXPECT_EQ(dmDataSets_->DANFE.CasasDecimais().vUnCom(), 4);
  EXPECT_EQ(dmDataSets_->DANFE.CasasDecimais().qCom(), 4);
  EXPECT_FALSE(dmDataSets_->DANFE.ImprimeTotalLiquido());
  EXPECT_EQ(dmDataSets_->NFE.NotasFiscais().Count(), 1);

  // Cancelled: the same document marked so; the net total follows the company setting.
  std::filesystem::remove(Pdf(nfe));
  Executa("UPDATE CONFIG SET NFE_VALORLIQUIDODANFE = 1");
  dmConnection_->AbreConfigEmpresa(1);
  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kCancelada));
  EXPECT_THAT(Texto(Pdf(nfe)), HasSubstr("NFE CANCELADA"));
  EXPECT_TRUE(dmDataSets_->DANFE.ImprimeTotalLiquido());
  EXPECT_TRUE(dmDataSets_->DANFCE.ImprimeTotalLiquido());

  // The model row's own template, authorised out of time (150).
  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kModeloProprio));
  EXPECT_THAT(Texto(Pdf(nfe)), HasSubstr("MODELO PROPRIO"));

  // The DANFC-e goes to the same folder, with the model's CSC for the component and the QR code
  // readable.
  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kConsumidor));
  EXPECT_EQ(dmDataSets_->DANFCE.ArquivoPDF(), Pdf(nfce));
  const std::string qrCode = dmDataSets_->NFE.NotasFiscais().Items(0).NFe().infNFeSupl.qrCode;
  ASSERT_FALSE(qrCode.empty());
  EXPECT_EQ(QRCode(Pdf(nfce)), qrCode + "\n");
  // Trimmed; the component keeps the id zero-filled.
  EXPECT_EQ(dmDataSets_->NFE.Configuracoes().Geral().IdCSC(), "000002");
  EXPECT_EQ(dmDataSets_->NFE.Configuracoes().Geral().CSC(), "0123456789ABCDEF0123456789ABCDEF");

  // Offline emission, never authorised: from the contingency folder, with its band.
  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kOffline));
  EXPECT_THAT(Texto(Pdf(chaveOffline)), HasSubstr("EMITIDA EM CONTINGÊNCIA"));
  EXPECT_THAT(mensagens_.shown, IsEmpty());
}

TEST_F(DANFeEmailTest, RowsThatCannotBePrintedGiveFalse) {
  struct Caso {
    int nota;
    const char* modulo;
    const char* detalhe;  // of the error dialog; null: none shown
  };
  const Caso casos[] = {
      {kRecusada, "VornRetaguarda", nullptr},
      {kFalhou, "VornRetaguarda", nullptr},
      {kNaoValidada, kModuloComunicador, nullptr},
      {kNaoValidada, "VornRetaguarda", "Documento fiscal não validado"},
      {kSemArquivo, "VornRetaguarda",
       "Documento da chave 35240511222333000181550010000012991000012990 não encontrado íntegro"},
      {99, "VornRetaguarda", "NF não encontrada: 99"},
  };
  CriaModulos();
  ChaveNFe();
  Executa(
      "UPDATE NF SET CHAVENFE = '35240511222333000181550010000012991000012990' "
      "WHERE CODIGO = 9");
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.nota) + " " + caso.modulo);
    mensagens_.shown.clear();
    contexto_->Modulo = caso.modulo;
    EXPECT_FALSE(GeraDANFEPDF(*contexto_, caso.nota));
    if (caso.detalhe == nullptr) {
      EXPECT_THAT(mensagens_.shown, IsEmpty());
    } else {
      ASSERT_EQ(mensagens_.shown.size(), 1u);
      EXPECT_EQ(mensagens_.shown[0].kind, eMSG::ERR_OTHER);
      EXPECT_EQ(mensagens_.shown[0].text, "Não foi possível imprimir DANFE");
      EXPECT_EQ(mensagens_.shown[0].title, "DOCUMENTOS ELETRÔNICOS - NFE/NFCE");
      EXPECT_THAT(mensagens_.shown[0].details, HasSubstr(caso.detalhe));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("pdf")));

  // A template found nowhere: the lookup says so, inside the communicator too, and nothing is
  // printed.
  std::filesystem::remove(dir_.File("relatorios/MeuDANFE.fr3"));
  contexto_->Modulo = kModuloComunicador;
  mensagens_.shown.clear();
  EXPECT_FALSE(GeraDANFEPDF(*contexto_, kModeloProprio));
  ASSERT_EQ(mensagens_.shown.size(), 1u);
  EXPECT_EQ(mensagens_.shown[0].text, kRelatorioNaoEncontrado);
  EXPECT_THAT(mensagens_.shown[0].details, HasSubstr("MeuDANFE.fr3"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("pdf")));
}

TEST_F(DANFeEmailTest, EmailArrivesWithTheXmlAndTheDanfe) {
  SmtpServerOptions opcoes;
  opcoes.user = "loja@padaria.com.br";
  opcoes.password = "senha do painel";
  SmtpTestServer servidor(opcoes);
  CriaModulos();
  // The folders by model and month, as the component's configuration leaves them.
  TArquivosConfNFe& arquivos = dmDataSets_->NFE.Configuracoes().Arquivos();
  arquivos.SetEmissaoPathNFe(true);
  arquivos.SetSepararPorMes(true);
  arquivos.SetSepararPorModelo(true);
  dmDataSets_->DANFE.SetUsaSeparadorPathPDF(true);
  const std::string chave = ChaveNFe();
  // The panel's password replaces the stored one.
  Servidor(servidor, {{"EMAIL_LOGIN", "'loja@padaria.com.br'"},
                      {"EMAIL_SENHA", "'antiga'"},
                      {"URL_WEBLINK", "'senha do painel'"},
                      {"EMAIL_SERVIDORORVALIA", "1"}});

  std::string mensagem = "anterior";
  EnviaEmailNFe(*contexto_, kAutorizada, false, "", mensagem);
  EXPECT_EQ(mensagem, "");

  const std::vector<ReceivedMail> mails = servidor.Mails();
  ASSERT_EQ(mails.size(), 1u);
  const ReceivedMail& mail = mails[0];
  EXPECT_EQ(mail.login, "loja@padaria.com.br");
  EXPECT_THAT(mail.rcptTos, UnorderedElementsAre("loja@padaria.com.br", "cliente@example.com"));
  EXPECT_EQ(mail.to, "loja@padaria.com.br");
  EXPECT_EQ(mail.cc, "cliente@example.com");
  EXPECT_EQ(mail.from, "PADARIA SÃO JOÃO <loja@padaria.com.br>");
  EXPECT_EQ(mail.subject, "Nota Fiscal Eletrônica - Padaria São João");
  ASSERT_TRUE(mail.text.has_value());
  EXPECT_EQ(*mail.text,
            "NF-e: 1234\r\nChave: " + chave +
                "\r\n\r\nObrigado pela preferência!\r\n\r\n\r\n"
                "Empresa: EMPRESA DE DEMONSTRAÇÃO LTDA\r\nFantasia: PADARIA SÃO JOÃO\r\n"
                "CNPJ: 11.222.333/0001-81\r\nFone: " +
                FormataFone("4133334444") + "\r\n");
  ASSERT_TRUE(mail.html.has_value());
  EXPECT_THAT(*mail.html, HasSubstr("NF-e: 1234<br>\r\nChave: " + chave + "<br>"));
  ASSERT_EQ(mail.attachments.size(), 2u);
  EXPECT_EQ(mail.attachments[0].filename, chave + "-nfe.xml");
  EXPECT_EQ(mail.attachments[0].data, test::ReadFile(arquivos_[chave]));
  EXPECT_EQ(mail.attachments[1].filename, chave + "-nfe.pdf");
  EXPECT_EQ(mail.attachments[1].contentType, "application/pdf");
  const std::string pdf = dir_.Write("anexo.pdf", mail.attachments[1].data);
  EXPECT_THAT(Texto(pdf), HasSubstr("135240000012345"));
  // The DANFE kept is where the PDF operation keeps it, and nowhere else.
  EXPECT_EQ(dmDataSets_->DANFE.ArquivoPDF(), dir_.File("pdf/NFe/202405/" + chave + "-nfe.pdf"));
  std::vector<std::string> pdfs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path()))
    if (e.path().extension() == ".pdf" && e.path().filename() != "anexo.pdf")
      pdfs.push_back(e.path().string());
  EXPECT_THAT(pdfs, ElementsAre(dmDataSets_->DANFE.ArquivoPDF()));
}

// The report components are shared: what a cancellation's DANFE left in them (the cancelled
// mark, its protocol heading) or a stray protocol text never reaches another invoice's e-mail; a
// cancelled invoice's own e-mail carries the mark.
TEST_F(DANFeEmailTest, EachEmailedDanfeShowsItsOwnInvoiceAlone) {
  SmtpTestServer servidor;
  CriaModulos();
  const std::string chave = ChaveNFe();
  Servidor(servidor);
  const auto anexo = [&](std::size_t i) {
    const std::vector<ReceivedMail> mails = servidor.Mails();
    if (mails.size() <= i || mails[i].attachments.size() != 2u) return std::string("<nenhum>");
    return Texto(dir_.Write("anexo.pdf", mails[i].attachments[1].data));
  };

  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kCancelada));
  ASSERT_THAT(Texto(Pdf(chave)), HasSubstr("NFE CANCELADA"));
  dmDataSets_->DANFE.SetProtocolo("999999999999999 - 01/01/2020 10:00:00");
  std::string mensagem = "antes";
  EnviaEmailNFe(*contexto_, kAutorizada, false, "", mensagem);
  EXPECT_EQ(mensagem, "");
  std::string texto = anexo(0);
  EXPECT_THAT(texto, Not(HasSubstr("NFE CANCELADA")));
  EXPECT_THAT(texto, Not(HasSubstr("CANCELAMENTO")));
  EXPECT_THAT(texto, Not(HasSubstr("999999999999999")));
  EXPECT_THAT(texto, HasSubstr("PROTOCOLO DE AUTORIZAÇÃO DE USO"));
  EXPECT_THAT(texto, HasSubstr("135240000012345"));
  // The DANFE kept is the one sent.
  EXPECT_EQ(Texto(Pdf(chave)), texto);

  // The e-mail of the cancellation, right after an authorised invoice's DANFE.
  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kAutorizada));
  EnviaEmailNFe(*contexto_, kCancelada, false, "", mensagem);
  EXPECT_EQ(mensagem, "");
  texto = anexo(1);
  EXPECT_THAT(texto, HasSubstr("NFE CANCELADA"));
  EXPECT_THAT(texto, HasSubstr("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO"));
}

// Only a document the authority settled, joined to its protocol, goes to the customer: authorised,
// out of time, cancelled (by the event's own status too); any other row says why nothing went.
TEST_F(DANFeEmailTest, OnlyADocumentTheAuthoritySettledIsEmailed) {
  SmtpTestServer servidor;
  CriaModulos();
  ChaveNFe();
  Servidor(servidor);
  const std::string naoEnviado = "Erro ao enviar Email: documento não autorizado pela SEFAZ";
  struct Caso {
    const char* status;
    const char* motivo;  // XEVENTOMANIFESTO
    std::string mensagem;  // empty: sent
  };
  const Caso casos[] = {
      {"100", "Autorizado o uso da NF-e", ""},
      {"150", "Autorizado o uso da NF-e, concedido fora de prazo", ""},
      {"101", "Cancelamento de NF-e homologado", ""},
      {"135", "Evento registrado e vinculado a NF-e", ""},
      {"102", "Inutilizacao de numero homologado",
       naoEnviado +
           " (situação 102 - Inutilizacao de numero homologado): DANFE e XML não enviados"},
      {"999", "Erro de conexão", naoEnviado + " (situação 999 - Erro de conexão)"},
      {"217", "Rejeicao: NF-e nao consta na base de dados da SEFAZ", naoEnviado + " (situação 217"},
      {"0", "", naoEnviado + " (situação 0): DANFE e XML não enviados"},
  };
  std::size_t enviados = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.status);
    Executa(std::string("UPDATE NF SET STATUS = '") + caso.status + "', XEVENTOMANIFESTO = '" +
            caso.motivo + "' WHERE CODIGO = 1");
    std::string mensagem = "antes";
    EnviaEmailNFe(*contexto_, kAutorizada, false, "", mensagem);
    if (caso.mensagem.empty()) {
      EXPECT_EQ(mensagem, "");
      ++enviados;
    } else {
      EXPECT_THAT(mensagem, ::testing::StartsWith(caso.mensagem));
    }
    EXPECT_EQ(servidor.Mails().size(), enviados);
  }
  Executa("UPDATE NF SET STATUS = '100', XEVENTOMANIFESTO = NULL WHERE CODIGO = 1");
}

TEST_F(DANFeEmailTest, ConsumerSaleGoesOverStartTlsWithItsDanfceAndTheCompanyList) {
  SmtpServerOptions opcoes;
  opcoes.mode = SmtpServerOptions::Mode::kStartTls;
  opcoes.certFile = test::TestCerts().UntrustedCert;  // self-signed
  opcoes.keyFile = test::TestCerts().UntrustedKey;
  SmtpTestServer servidor(opcoes);
  ini_ = "[EMAIL]\r\nACEITA_CERTIFICADO_AUTOASSINADO=1\r\n";
  CriaModulos();
  const std::string chave = ChaveNFCe();
  Servidor(servidor, {{"EMAIL_USATSL", "1"}});
  Executa("UPDATE CONFIG_EMISSORELETRONICO SET NFE_ENVIAEMAIL = 1 WHERE EMPRESA = 1");
  Executa("UPDATE CONFIG SET NFE_LISTAEMAIL = ' contabil@escritorio.com.br '");
  dmConnection_->AbreConfigEmpresa(1);

  std::string mensagem = "anterior";
  EnviaEmailNFe(*contexto_, kConsumidor, false, "ana@example.com;bia@example.com", mensagem);
  EXPECT_EQ(mensagem, "");
  // One copy entry: the given list and the company's, joined.
  EXPECT_THAT(dmDataSets_->MAILNFE.Mensagem().cc,
              ElementsAre("ana@example.com;bia@example.com;contabil@escritorio.com.br"));

  const std::vector<ReceivedMail> mails = servidor.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0].tls);
  EXPECT_THAT(mails[0].rcptTos,
              UnorderedElementsAre("loja@padaria.com.br", "ana@example.com", "bia@example.com",
                                   "contabil@escritorio.com.br"));
  ASSERT_EQ(mails[0].attachments.size(), 2u);
  EXPECT_EQ(mails[0].attachments[0].data, test::ReadFile(arquivos_[chave]));
  // The DANFC-e, with the consumer sale's QR code, where the PDF operation makes it.
  const std::string pdf = dir_.Write("anexo.pdf", mails[0].attachments[1].data);
  const std::string qrCode = dmDataSets_->NFE.NotasFiscais().Items(0).NFe().infNFeSupl.qrCode;
  EXPECT_EQ(QRCode(pdf), qrCode + "\n");
  EXPECT_EQ(dmDataSets_->DANFCE.ArquivoPDF(), Pdf(chave));

  // Commas separate entries.
  EnviaEmailNFe(*contexto_, kConsumidor, false, "ana@example.com,bia@example.com", mensagem);
  EXPECT_EQ(mensagem, "");
  EXPECT_THAT(dmDataSets_->MAILNFE.Mensagem().cc,
              ElementsAre("ana@example.com", "bia@example.com;contabil@escritorio.com.br"));
  EXPECT_EQ(servidor.Mails().size(), 2u);
}

TEST_F(DANFeEmailTest, AnOfflineSaleCarriesTheEstablishmentsCopyOnlyUntilItIsAuthorised) {
  SmtpTestServer servidor;
  CriaModulos();
  Servidor(servidor);
  TNFe venda = test::NFCeCartaoEDinheiro();
  venda.Ide.nNF = 5679;
  venda.Ide.tpEmis = TpcnTipoEmissao::teOffLine;
  venda.Ide.dhCont = EncodeDate(2024, 5, 10);
  venda.Ide.xJust = "SEM CONEXAO COM A INTERNET NO MOMENTO DA VENDA";
  // The pages of a PDF, as pdftotext reads them.
  auto paginas = [&](const std::string& pdf) {
    std::vector<std::string> lidas;
    const std::string texto = Texto(pdf);
    std::size_t inicio = 0;
    for (std::size_t fim; (fim = texto.find('\f', inicio)) != std::string::npos; inicio = fim + 1) {
      lidas.push_back(texto.substr(inicio, fim - inicio));
    }
    return lidas;
  };

  // The contingency print: the consumer's copy, then the establishment's.
  const std::string chave = Salva(venda, "", {kOffline}, true);
  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kOffline));
  std::vector<std::string> lidas = paginas(Pdf(chave));
  ASSERT_EQ(lidas.size(), 2u);
  EXPECT_THAT(lidas[0], HasSubstr("Via Consumidor"));
  EXPECT_THAT(lidas[0], Not(HasSubstr("Via Estabelecimento")));
  EXPECT_THAT(lidas[1], HasSubstr("Via Estabelecimento"));
  EXPECT_THAT(lidas[1], Not(HasSubstr("Via Consumidor")));

  // Authorised later: the PDF kept and the one e-mailed are the consumer's copy alone.
  ASSERT_EQ(Salva(venda, "135240000055555", {kOfflineAutorizada}), chave);
  ASSERT_TRUE(GeraDANFEPDF(*contexto_, kOfflineAutorizada));
  std::string mensagem = "anterior";
  EnviaEmailNFe(*contexto_, kOfflineAutorizada, false, "ana@example.com", mensagem);
  EXPECT_EQ(mensagem, "");
  const std::vector<ReceivedMail> mails = servidor.Mails();
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_EQ(mails[0].attachments.size(), 2u);
  for (const std::string& pdf :
       {Pdf(chave), dir_.Write("anexo.pdf", mails[0].attachments[1].data)}) {
    SCOPED_TRACE(pdf);
    lidas = paginas(pdf);
    ASSERT_EQ(lidas.size(), 1u);
    EXPECT_THAT(lidas[0], HasSubstr("Via Consumidor"));
    EXPECT_THAT(lidas[0], HasSubstr("135240000055555"));
    EXPECT_THAT(lidas[0], Not(HasSubstr("Via Estabelecimento")));
  }
}

TEST_F(DANFeEmailTest, WithoutServerOrRecipientsNothingIsSent) {
  SmtpTestServer servidor;
  CriaModulos();
  ChaveNFe();
  ChaveNFCe();

  // No mail host: nothing, and the message stays.
  std::string mensagem = "anterior";
  EnviaEmailNFe(*contexto_, kAutorizada, true, "", mensagem);
  EXPECT_EQ(mensagem, "anterior");

  // The communicator never asks: a customer without e-mail is a reported failure.
  Servidor(servidor);
  int perguntas = 0;
  std::string resposta;
  int codigo = kMsgFechar;
  contexto_->Pergunta = [&](eMSG tipo, std::string_view texto, std::string_view titulo) {
    ++perguntas;
    EXPECT_EQ(tipo, eMSG::MSG_INPUT_TEXT);
    EXPECT_EQ(titulo, "Informe o(s) E-mail(s)");
    EXPECT_THAT(std::string(texto),
                HasSubstr("Para informar mais de um E-mail, separe com ponto e virgula(;).\r\n"));
    return RespostaSenha{codigo, resposta, {}};
  };
  EnviaEmailNFe(*contexto_, kConsumidor, true, " ", mensagem);
  EXPECT_EQ(mensagem, "Erro ao enviar Email: Nenhum destinatário de e-mail informado");
  EXPECT_EQ(perguntas, 0);
  EXPECT_THAT(mensagens_.shown, IsEmpty());

  // Elsewhere the question is asked; left without a text, nothing happens.
  contexto_->Modulo = "VornRetaguarda";
  mensagem = "anterior";
  EnviaEmailNFe(*contexto_, kConsumidor, true, "", mensagem);
  EXPECT_EQ(perguntas, 1);
  EXPECT_EQ(mensagem, "anterior");
  EXPECT_THAT(servidor.Mails(), IsEmpty());

  // Answered: the text typed is the recipient list.
  codigo = kMsgConfirmado;
  resposta = "consumidor@example.com";
  EnviaEmailNFe(*contexto_, kConsumidor, true, "", mensagem);
  EXPECT_EQ(mensagem, "");
  ASSERT_EQ(servidor.Mails().size(), 1u);
  EXPECT_THAT(servidor.Mails()[0].rcptTos,
              UnorderedElementsAre("loja@padaria.com.br", "consumidor@example.com"));
}

TEST_F(DANFeEmailTest, FailedDeliveryIsReportedWithoutThePassword) {
  SmtpServerOptions opcoes;
  opcoes.user = "loja";
  opcoes.password = "certa";
  SmtpTestServer servidor(opcoes);
  CriaModulos();
  ChaveNFe();
  Servidor(servidor, {{"EMAIL_LOGIN", "'loja'"}, {"EMAIL_SENHA", "'Errada#987'"}});

  struct Caso {
    const char* modulo;
    bool dialogo;
    bool mostrado;
  };
  for (const Caso caso :
       {Caso{kModuloComunicador, true, false}, Caso{"VornRetaguarda", false, false},
        Caso{"VornRetaguarda", true, true}}) {
    SCOPED_TRACE(std::string(caso.modulo) + (caso.dialogo ? " com diálogo" : ""));
    mensagens_.shown.clear();
    contexto_->Modulo = caso.modulo;
    std::string mensagem;
    EnviaEmailNFe(*contexto_, kAutorizada, caso.dialogo, "", mensagem);
    EXPECT_THAT(mensagem, HasSubstr("Erro ao enviar Email: Falha ao enviar e-mail por smtp://"));
    EXPECT_THAT(mensagem, Not(HasSubstr("Errada#987")));
    ASSERT_EQ(mensagens_.shown.size(), caso.mostrado ? 1u : 0u);
    if (caso.mostrado) {
      EXPECT_EQ(mensagens_.shown[0].kind, eMSG::ERR_OTHER);
      EXPECT_EQ(mensagens_.shown[0].text, "Não foi possível enviar EMAIL, tente mais tarde");
      EXPECT_EQ(mensagens_.shown[0].title, "DOCUMENTOS ELETRÔNICOS - NFE/NFCE");
      EXPECT_THAT(mensagens_.shown[0].details, Not(HasSubstr("Errada#987")));
    }
  }
  EXPECT_THAT(servidor.Mails(), IsEmpty());
}

// The e-mail a settled request owes is never silent when it does not go: an address refused
// before connecting, a server that refuses it, a server that stalls until the program's stop. The
// message names the invoice and the cause and the event log says so; one that goes, or that has
// no mail server to go to, leaves the message as it was and logs nothing.
TEST_F(DANFeEmailTest, AnEmailOwedThatDoesNotGoIsSaid) {
  SmtpServerOptions recusa;
  recusa.fail = 100;
  SmtpTestServer recusando(recusa);
  SmtpTestServer servidor;
  test::MuteServer mudo;
  Parada parada;
  CriaModulos();
  ChaveNFe();
  dmDataSets_->MAILNFE.SetParada(&parada);
  const std::string nota = "Erro ao enviar Email da nota 1234: ";
  struct Caso {
    const char* nome;
    int porta;
    const char* email;
    std::string mensagem;  // what it begins with
  };
  const Caso casos[] = {
      {"an address refused before connecting", servidor.Port(), "sem-arroba",
       nota + "Endereço de e-mail inválido: \"sem-arroba\""},
      {"the server refuses", recusando.Port(), "cliente@example.com",
       nota + "Falha ao enviar e-mail por smtp://127.0.0.1:" + std::to_string(recusando.Port())},
      {"sent", servidor.Port(), "cliente@example.com", "antes"},
      // Last: the stop stays asked for.
      {"the server stalls until the stop", mudo.Port(), "cliente@example.com",
       nota + Interrompido::kMensagem},
  };
  const EventLog log(dir_.Folder());
  const auto registro = [&] {
    const std::string arquivo = log.FileName(SystemClock().Now());
    return std::filesystem::exists(arquivo) ? Cp1252ToUtf8(test::ReadFile(arquivo)) : "";
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Servidor(servidor, {{"EMAIL_PORTA", std::to_string(caso.porta)}});
    Executa(std::string("UPDATE PESSOAS SET EMAIL = '") + caso.email + "' WHERE CODIGO = 910");
    const bool parar = caso.porta == mudo.Port();
    auto sinal = std::async(std::launch::async, [&] {
      if (parar && mudo.Accept(test::kCeiling)) parada.Pede();
    });
    const std::string antes = registro();
    std::string mensagem = "antes";
    EnviaEmailDaNota(*contexto_, kAutorizada, mensagem);
    sinal.get();
    EXPECT_THAT(mensagem, ::testing::StartsWith(caso.mensagem));
    const std::string novo = registro().substr(antes.size());
    if (caso.mensagem == "antes") {
      EXPECT_EQ(novo, "");
    } else {
      EXPECT_THAT(novo, HasSubstr("E-mail da nota 1234 não enviado"));
      EXPECT_THAT(novo, HasSubstr(caso.mensagem));
    }
  }
  EXPECT_EQ(parada.Abandonadas(Trabalho::Email), 1u);
  ASSERT_EQ(servidor.Mails().size(), 1u);
  EXPECT_TRUE(servidor.Mails()[0].accepted);

  // No mail server: nothing to say.
  Executa("UPDATE FTP SET EMAIL_HOST = NULL");
  std::string mensagem = "antes";
  EnviaEmailDaNota(*contexto_, kAutorizada, mensagem);
  EXPECT_EQ(mensagem, "antes");
  Executa("UPDATE PESSOAS SET EMAIL = 'cliente@example.com' WHERE CODIGO = 910");
}

// An NFC-e sold before midnight at a month's end is issued after it, and the component files it
// under the day it was issued: its DANFC-e and its e-mail find it there, whatever the row's
// emission date (the sale's).
TEST_F(DANFeEmailTest, ADocumentIssuedTheDayAfterItsSaleIsFoundWhereItWasFiled) {
  SmtpTestServer servidor;
  CriaModulos();
  // A folder a month, as the component's configuration files them.
  dmDataSets_->NFE.Configuracoes().Arquivos().SetSepararPorMes(true);
  TNFe venda = test::NFCeCartaoEDinheiro();
  venda.Ide.nNF = 5690;
  venda.Ide.dEmi = EncodeDateTime(2024, 6, 1, 0, 0, 5);
  const std::string xml = Autorizar(std::move(venda), "135240000055590");
  const std::string chave = KeepDigits(nfe_->NotasFiscais().Items(0).NFe().infNFe.ID);
  nfe_->NotasFiscais().Clear();
  const std::string pasta =
      dmDataSets_->NFE.Configuracoes().Arquivos().GetPathNFe(EncodeDate(2024, 6, 1), {}, {}, 65);
  ASSERT_TRUE(pasta.ends_with("202406")) << pasta;
  std::filesystem::create_directories(pasta);
  test::WriteFile(pasta + "/" + chave + "-nfe.xml", xml);
  db::Query linha(dmConnection_->FDConnection1);
  linha.SetSql(
      "UPDATE OR INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, IDMODELO, EMPRESA, IDPESSOAS, "
      "DATAEMISSAO, EMISSAO, STATUS, CHAVENFE, XML) VALUES (11, 5690, '65', 65, 1, 910, "
      "'2024-05-31', 0, '100', :CHAVE, :XML) MATCHING (CODIGO)");
  linha.ParamByName("CHAVE").SetString(chave);
  linha.ParamByName("XML").SetString(xml);
  linha.Execute();
  dmConnection_->FDTransaction1().CommitAndRestart();

  ASSERT_TRUE(GeraDANFEPDF(*contexto_, 11));
  EXPECT_TRUE(std::filesystem::exists(Pdf(chave)));

  Servidor(servidor);
  std::string mensagem = "antes";
  EnviaEmailNFe(*contexto_, 11, false, "", mensagem);
  EXPECT_EQ(mensagem, "");
  EXPECT_EQ(servidor.Mails().size(), 1u);
}

}  // namespace
}  // namespace orv
