// The NF-e component itself: the error convention, file writing, e-mail through a linked sender,
// the links and their release, the activity status, the NFC-e QR code and consultation address
// (hashes computed by Python's hashlib), the contingency key (check digit computed by Python),
// schema names, reply codes and the lot limits.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "nfe/model/nfe.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "orv_nfe_services_fixture.h"
#include "tests/nfe/services/componentes_falsos.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::MessageOf;
using test::ProgramOutput;
using test::PythonCommand;
using test::TempDir;

// Short names keep the case tables narrow. In the expected QR code texts P appears as tpAmb 1 and
// H as tpAmb 2.
constexpr auto P = TpcnTipoAmbiente::taProducao;
constexpr auto H = TpcnTipoAmbiente::taHomologacao;

// Upper-case hexadecimal SHA-1 of the text's bytes, by Python.
std::string Sha1(const std::string& texto) {
  // The text travels as a program argument and is encoded by Python, so the expected hash never
  // passes through the C++ hashing it is compared with.
  return ProgramOutput(PythonCommand(
      {"-c",
       "import hashlib,sys; sys.stdout.write(hashlib.sha1(sys.argv[1].encode()).hexdigest()."
       "upper())",
       texto}));
}

// Lower-case hexadecimal of the text's bytes, by Python.
std::string Hex(const std::string& texto) {
  // The characters themselves are converted, not what they may encode: a text starting with "q8"
  // gives "7138".
  return ProgramOutput(
      PythonCommand({"-c", "import sys; sys.stdout.write(sys.argv[1].encode().hex())", texto}));
}

std::string Maiusculas(std::string texto) {
  // The cast to unsigned char is needed because toupper has undefined behaviour for negative
  // values other than EOF, which a plain char may hold.
  for (char& c : texto) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return texto;
}

// A component whose log lines are kept and whose handler lets errors pass when asked to.
class ComponenteTest : public ::testing::Test {
 protected:
  // The save folder is only named here, not created, so a test can tell from its absence that
  // nothing was saved. The handler reads tratar_ at each call, which lets a test change the
  // outcome between two calls without installing another handler.
  ComponenteTest() {
    nfe_.Configuracoes().Arquivos().SetPathSalvar(dir_.File("salvar"));
    nfe_.SetOnGerarLog([this](const std::string& linha, bool& tratado) {
      log_.push_back(linha);
      tratado = tratar_;
    });
  }

  // Declared before nfe_, so the folder exists before the component is built and is removed only
  // after the component is gone.
  TempDir dir_;
  TOrvNFe nfe_{DefaultSSLFactory(), SystemClock(), test::ServicosFixture()};
  std::vector<std::string> log_;
  // While false, a reported error is thrown to the caller; once true, the same error is only
  // logged and the call returns.
  bool tratar_ = false;
};

TEST_F(ComponenteTest, ErrorsAreLoggedAndRaisedUnlessTheHandlerTakesThemOver) {
  const std::runtime_error causa("disco cheio");
  struct Caso {
    const char* msg;
    const std::exception* e;
    const char* texto;
  };
  // Message and cause are joined by CR LF. With an empty message the cause stands alone, without a
  // leading line break.
  const Caso casos[] = {
      {"Falhou", nullptr, "Falhou"},
      {"Erro ao salvar.", &causa, "Erro ao salvar.\r\ndisco cheio"},
      {"", &causa, "disco cheio"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    log_.clear();
    tratar_ = false;
    EXPECT_EQ(MessageOf([&] { nfe_.GerarException(c.msg, c.e); }), c.texto);
    EXPECT_EQ(log_, std::vector<std::string>{std::string("ERRO: ") + c.texto});
    // The log is not cleared before this second call, so the size of 2 below is one line from the
    // throwing call plus one from the handled call.
    tratar_ = true;
    EXPECT_NO_THROW(nfe_.GerarException(c.msg, c.e));
    EXPECT_EQ(log_.size(), 2u);
  }
  // Nothing is logged for an empty line.
  const std::size_t linhas = log_.size();
  // Starts as true so that the false below proves FazerLog resets it. The loop leaves tratar_
  // true, so a handler run for the empty line would also have turned it back to true.
  bool tratado = true;
  nfe_.FazerLog("", tratado);
  EXPECT_FALSE(tratado);
  EXPECT_EQ(log_.size(), linhas);
}

TEST_F(ComponenteTest, LotLimitsNameTheCount) {
  struct Caso {
    bool eventos;
    int quantidade;
    const char* erro;  // empty: accepted
  };
  // The cases sit on both sides of each limit: 50 notes pass and 51 fail, 20 events pass and 21
  // fail. Zero is refused with a message of its own, and the excess messages end with the count
  // that was passed in.
  const Caso casos[] = {
      {false, 0, "Nenhuma NF-e adicionada ao Lote"},
      {false, 1, ""},
      {false, 50, ""},
      {false, 51,
       "Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51"},
      {true, 0, "Nenhum Evento adicionado ao Lote"},
      {true, 20, ""},
      {true, 21, "Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.quantidade) + (c.eventos ? " eventos" : " notas"));
    // Wrapped in a lambda because a refused count is checked twice, first as an exception and then
    // as a false return value.
    auto verificar = [&] {
      return c.eventos ? nfe_.VerificarQuantidadeEventos(c.quantidade)
                       : nfe_.VerificarQuantidadeNotas(c.quantidade);
    };
    log_.clear();
    tratar_ = false;
    if (std::string(c.erro).empty()) {
      EXPECT_TRUE(verificar());
      EXPECT_TRUE(log_.empty());
      continue;
    }
    EXPECT_EQ(MessageOf(verificar), c.erro);
    // Let through by the handler: logged, and the caller is told to stop.
    tratar_ = true;
    EXPECT_FALSE(verificar());
    EXPECT_EQ(log_.back(), std::string("ERRO: ") + c.erro);
  }
}

// ---- Files ----

TEST_F(ComponenteTest, GravarWritesTheFolderAndEncodingItIsTold) {
  // The accented letters take two bytes each in UTF-8, so a second conversion of text already in
  // UTF-8 would change the bytes and fail the comparison.
  const std::string utf8 = "<a>ação</a>";
  const std::string declaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string latin1Declarado = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>x</a>";
  struct Caso {
    const char* nome;
    std::string arquivo;
    std::string pasta;
    std::string conteudo;
    bool ehUtf8;
    std::string esperadoEm;
    std::string esperado;
  };
  // Content without a declaration gets one in front, and content that has the UTF-8 one must not
  // get a second. A relative name is joined to the folder with its own subfolder kept, while an
  // absolute name already inside the folder is used as it is instead of being joined twice. The
  // last case is plain ASCII, so only its declaration changes.
  const Caso casos[] = {
      {"bare name: the save folder", "a.xml", "", utf8, true, dir_.File("salvar/a.xml"),
       declaracao + utf8},
      {"folder given", "b.xml", dir_.File("dada"), utf8, true, dir_.File("dada/b.xml"),
       declaracao + utf8},
      {"the name's own folder inside the folder", "propria/c.xml", dir_.File("dada"), utf8, true,
       dir_.File("dada/propria/c.xml"), declaracao + utf8},
      {"an absolute name inside the folder", dir_.File("dada/f.xml"), dir_.File("dada"), utf8, true,
       dir_.File("dada/f.xml"), declaracao + utf8},
      {"declared UTF-8 stays, markers go", "d.xml", "", declaracao + "<a><-><->1</a>", true,
       dir_.File("salvar/d.xml"), declaracao + "<a>1</a>"},
      {"not UTF-8: declaration replaced", "e.xml", "", latin1Declarado, false,
       dir_.File("salvar/e.xml"), declaracao + "<a>x</a>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The test creates none of the target folders beforehand, so success also shows that Gravar
    // makes them, including the nested "dada/propria".
    EXPECT_TRUE(nfe_.Gravar(c.arquivo, c.conteudo, c.pasta, c.ehUtf8));
    EXPECT_EQ(test::ReadFile(c.esperadoEm), c.esperado);
  }
  // Written again, the file is replaced as a whole.
  EXPECT_TRUE(nfe_.Gravar("a.xml", "<b/>"));
  // The new content is shorter than the old, so bytes left over from the first writing would show
  // up here.
  EXPECT_EQ(test::ReadFile(dir_.File("salvar/a.xml")), declaracao + "<b/>");

  // A record already holding the same bytes is not written (and flushed) again: the same file
  // stays; other bytes replace it.
  auto inode = [&](const std::string& nome) {
    // The inode number tells the two ways of writing apart: writing in place keeps it, while a new
    // file renamed over the old one brings a different number, since both files exist at the same
    // moment.
    struct stat st {};
    EXPECT_EQ(::stat(dir_.File(nome).c_str(), &st), 0);
    return st.st_ino;
  };
  // Taken once and compared twice: it must survive the writing of equal bytes and change with the
  // writing of different ones.
  const auto antes = inode("salvar/a.xml");
  EXPECT_TRUE(nfe_.Gravar("a.xml", "<b/>"));
  EXPECT_EQ(inode("salvar/a.xml"), antes);
  EXPECT_TRUE(nfe_.Gravar("a.xml", "<c/>"));
  EXPECT_NE(inode("salvar/a.xml"), antes);
  EXPECT_EQ(test::ReadFile(dir_.File("salvar/a.xml")), declaracao + "<c/>");

  // A diagnostic copy is written whole all the same, without leftovers beside it, and written
  // again where it stands, holding exactly the last bytes.
  EXPECT_TRUE(nfe_.Gravar("copia.xml", "<d>" + std::string(5000, 'x') + "</d>", dir_.File("log"),
                          true, TOrvDFe::TGravacao::Diagnostico));
  // The first copy is over 5000 bytes and the second only a few, so keeping the inode while the
  // content matches exactly proves the file was rewritten in place and cut to its new length.
  const auto diagnostico = inode("log/copia.xml");
  EXPECT_TRUE(
      nfe_.Gravar("copia.xml", "<d/>", dir_.File("log"), true, TOrvDFe::TGravacao::Diagnostico));
  EXPECT_EQ(test::ReadFile(dir_.File("log/copia.xml")), declaracao + "<d/>");
  EXPECT_EQ(inode("log/copia.xml"), diagnostico);
  // A copy the program reads back is replaced whole; one that already holds the same bytes (the
  // same size with other bytes is not the same) stays as it is.
  EXPECT_TRUE(nfe_.Gravar("lida.xml", "<e>" + std::string(5000, 'y') + "</e>", dir_.File("log"),
                          true, TOrvDFe::TGravacao::Copia));
  // Unlike the diagnostic copy, this kind must change inode when its content changes. The run of z
  // below has the same length as the run of y, so a check of the size alone would wrongly keep the
  // old file.
  const auto copia = inode("log/lida.xml");
  EXPECT_TRUE(nfe_.Gravar("lida.xml", "<e>" + std::string(5000, 'y') + "</e>", dir_.File("log"),
                          true, TOrvDFe::TGravacao::Copia));
  EXPECT_EQ(inode("log/lida.xml"), copia);
  EXPECT_TRUE(nfe_.Gravar("lida.xml", "<e>" + std::string(5000, 'z') + "</e>", dir_.File("log"),
                          true, TOrvDFe::TGravacao::Copia));
  EXPECT_NE(inode("log/lida.xml"), copia);
  EXPECT_EQ(test::ReadFile(dir_.File("log/lida.xml")),
            declaracao + "<e>" + std::string(5000, 'z') + "</e>");
  EXPECT_TRUE(nfe_.Gravar("lida.xml", "<e/>", dir_.File("log"), true, TOrvDFe::TGravacao::Copia));
  EXPECT_EQ(test::ReadFile(dir_.File("log/lida.xml")), declaracao + "<e/>");
  // The two entries are copia.xml and lida.xml. The directory iterator skips "." and "..", so a
  // temporary file left by one of the writings above would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("log")),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(ComponenteTest, GravarFailuresFollowTheErrorConvention) {
  // The path ends in a slash, so it has a folder but no file name. It is refused before anything
  // is written, and the log holds exactly one line for it.
  EXPECT_EQ(MessageOf([&] { nfe_.Gravar(dir_.File("pasta/"), "<a/>"); }),
            "Nome de arquivo não informado");
  EXPECT_EQ(log_, std::vector<std::string>{"ERRO: Nome de arquivo não informado"});

  // A folder that cannot be made (a file stands in its way).
  dir_.Write("ocupado", "x");
  const std::string msg =
      MessageOf([&] { nfe_.Gravar("f.xml", "<a/>", dir_.File("ocupado/sub")); });
  // Only the start is compared, because what follows is the text of the underlying cause. Calling
  // rfind with position 0 tests for a prefix without searching the rest of the string.
  EXPECT_EQ(msg.rfind("Erro ao salvar.\r\n", 0), 0u) << msg;

  tratar_ = true;
  EXPECT_FALSE(nfe_.Gravar("", "<a/>"));
  EXPECT_FALSE(nfe_.Gravar("f.xml", "<a/>", dir_.File("ocupado/sub")));
  // No call in this test saves successfully, so the default folder must still be absent: a refused
  // name does not leave an empty folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("salvar")));
}

// Names come from replies (receipt numbers, keys): none leaves its folder, whatever it holds.
TEST_F(ComponenteTest, GravarRefusesANameLeavingItsFolder) {
  // With "salvar" as the destination, "../c.xml" and "sub/../../c.xml" both resolve to c.xml one
  // level above it. The name in "salvar2" begins with the same characters as the destination path,
  // so comparing the paths as plain text would let it through.
  const std::string nomes[] = {dir_.File("propria/c.xml"), "../c.xml", "sub/../../c.xml",
                               "/etc/c.xml", dir_.File("salvar2/c.xml")};
  for (const std::string& nome : nomes) {
    SCOPED_TRACE(nome);
    log_.clear();
    EXPECT_EQ(MessageOf([&] { nfe_.Gravar(nome, "<a/>"); }),
              "Nome de arquivo fora da pasta de destino: " + nome);
    EXPECT_EQ(log_.back(), "ERRO: Nome de arquivo fora da pasta de destino: " + nome);
  }
  // These are the places where the refused names would have landed inside the temporary folder.
  // Neither the files nor their parent folders may have been made before the refusal.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("propria")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("c.xml")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("salvar2")));
}

// ---- E-mail ----

TEST_F(ComponenteTest, EmailGoesThroughTheLinkedSenderAndTheStatusFollows) {
  std::vector<TStatusOrvNFe> estados;
  // The handler reads the status back from the component instead of being handed it, so the list
  // also proves that the new status is already set when the handler runs.
  nfe_.SetOnStatusChange([&](TOrvDFe& sender) {
    EXPECT_EQ(&sender, &nfe_);
    estados.push_back(nfe_.Status());
  });
  // Even with no sender linked the status goes to e-mail and back to idle, so a listener sees a
  // complete pair of changes for a call that failed at once.
  EXPECT_EQ(MessageOf([&] { nfe_.EnviarEmail("a@b.com", "Nota"); }),
            "Componente OrvMail não associado");
  EXPECT_EQ(estados, (std::vector{TStatusOrvNFe::stNFeEmail, TStatusOrvNFe::stIdle}));

  test::MailGravador mail;
  nfe_.SetMAIL(&mail);
  const std::string xml = "<NFe/>";
  nfe_.EnviarEmail("cliente@exemplo.com", "Sua nota", {"<p>Segue a <b>nota</b></p>", "Obrigado"},
                   {"copia@exemplo.com"}, {"/tmp/danfe.pdf"}, &xml, "1234-nfe.xml",
                   {"responder@exemplo.com"}, {"oculta@exemplo.com"});
  // The whole sequence is compared, order included. Clearing comes first so that nothing from an
  // earlier message remains, each body line ends in CR LF, and the plain alternative is the same
  // text with its tags removed. The XML is attached under the given name ahead of the file from
  // disk.
  EXPECT_EQ(mail.Chamadas, (std::vector<std::string>{
                               "Limpar",
                               "Para cliente@exemplo.com",
                               "Assunto Sua nota",
                               "Corpo <p>Segue a <b>nota</b></p>\r\nObrigado\r\n",
                               "Alternativo Segue a nota\r\nObrigado\r\n",
                               "LimparAnexos",
                               "Anexo 1234-nfe.xml",
                               "Arquivo /tmp/danfe.pdf",
                               "Cc copia@exemplo.com",
                               "Cco oculta@exemplo.com",
                               "Responder responder@exemplo.com",
                               "Enviar",
                           }));
  // The attachment holds the text that the xml pointer refers to, byte for byte; the call list
  // above records only its name.
  EXPECT_EQ(mail.Anexos, std::vector<std::string>{xml});

  // A failure of the sender reaches the caller unchanged; the component is idle again.
  mail.Falha = "servidor recusou";
  estados.clear();
  try {
    nfe_.EnviarEmail("a@b.com", "Nota");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "servidor recusou");
  }
  // Idle is reached although the exception is passing through EnviarEmail, so the status is
  // restored on the failing path as well.
  EXPECT_EQ(estados, (std::vector{TStatusOrvNFe::stNFeEmail, TStatusOrvNFe::stIdle}));
  // An unchanged status fires nothing.
  nfe_.SetStatus(TStatusOrvNFe::stIdle);
  EXPECT_EQ(estados.size(), 2u);
}

// ---- Links ----

TEST(ComponenteLigacoes, ALinkedSenderOrReportGoneIsForgottenInEitherOrder) {
  {
    // The sender goes first here, and the component must drop its pointer instead of keeping one
    // to a destroyed object.
    TOrvNFe nfe;
    auto mail = std::make_unique<test::MailGravador>();
    nfe.SetMAIL(mail.get());
    mail.reset();
    EXPECT_EQ(nfe.MAIL(), nullptr);
  }
  {
    // The reverse order: the component goes first, and the sender is then used and destroyed
    // normally.
    auto nfe = std::make_unique<TOrvNFe>();
    test::MailGravador mail;
    nfe->SetMAIL(&mail);
    nfe.reset();  // the sender outlives the component without a dangling link
    mail.Limpar();
  }
  {
    TOrvNFe nfe;
    auto danfe = std::make_unique<test::DANFEGravador>();
    // Linking from the component's side must set the report's pointer too. The next block links
    // from the report's side, so both setters are covered, each with the other order of
    // destruction.
    nfe.SetDANFE(danfe.get());
    EXPECT_EQ(danfe->OrvNFe(), &nfe);
    danfe.reset();
    EXPECT_EQ(nfe.DANFE(), nullptr);
  }
  {
    auto nfe = std::make_unique<TOrvNFe>();
    test::DANFEGravador danfe;
    danfe.SetOrvNFe(nfe.get());
    EXPECT_EQ(nfe->DANFE(), &danfe);
    nfe.reset();
    EXPECT_EQ(danfe.OrvNFe(), nullptr);
  }
}

TEST(ComponenteLigacoes, AComponentHasOneReportAndAReportOneComponent) {
  TOrvNFe a;
  TOrvNFe b;
  test::DANFEGravador r;
  test::DANFEGravador s;
  // The pairs are followed step by step. Moving r from a to b empties a; giving b the report s
  // releases r; giving s to a empties b. At each step the partner left behind must lose its
  // pointer, or destroying it later would touch the wrong object.
  r.SetOrvNFe(&a);
  r.SetOrvNFe(&b);
  EXPECT_EQ(a.DANFE(), nullptr);
  EXPECT_EQ(b.DANFE(), &r);
  b.SetDANFE(&s);
  EXPECT_EQ(r.OrvNFe(), nullptr);
  EXPECT_EQ(s.OrvNFe(), &b);
  EXPECT_EQ(b.DANFE(), &s);
  a.SetDANFE(&s);
  EXPECT_EQ(b.DANFE(), nullptr);
  EXPECT_EQ(s.OrvNFe(), &a);
}

TEST_F(ComponenteTest, EventAndVoidingFormsNeedAReport) {
  EXPECT_EQ(MessageOf([&] { nfe_.ImprimirEvento(); }), "Componente DANFE não associado.");
  tratar_ = true;
  // The handler takes the missing report over, so the call must return after logging instead of
  // going on to use a null report.
  nfe_.ImprimirEventoPDF();
  EXPECT_EQ(log_.back(), "ERRO: Componente DANFE não associado.");
  tratar_ = false;

  test::DANFEGravador danfe;
  nfe_.SetDANFE(&danfe);
  nfe_.ImprimirEvento();
  EXPECT_EQ(danfe.Chamadas, std::vector<std::string>{"ImprimirEVENTO todas"});
  // What the report does not support names the operation and the report.
  EXPECT_EQ(MessageOf([&] { nfe_.ImprimirInutilizacaoPDF(); }),
            "ImprimirINUTILIZACAOPDF não implementado em: DANFEGravador");
}

TEST(ComponenteRelatorio, PrintingAsCancelledResetsTheFlagAlsoWhenPrintingFails) {
  test::DANFEGravador danfe;
  danfe.ImprimirDANFECancelado(nullptr);
  danfe.Falha = "impressora desligada";
  EXPECT_THROW(danfe.ImprimirDANFECancelado(nullptr), std::runtime_error);
  // The report notes the flag while printing: it is true in both calls, the failing one included.
  // The check below then shows that it was lowered again even though the second call threw.
  EXPECT_EQ(danfe.CanceladaAoImprimir, (std::vector<bool>{true, true}));
  EXPECT_FALSE(danfe.Cancelada());
}

TEST(ComponenteConstrucao, TheFacadeStartsWithTheConfigurationsSettings) {
  TOrvNFe nfe;
  const TDFeSSL& ssl = nfe.SSL();
  const TConfiguracoesNFe& conf = nfe.Configuracoes();
  EXPECT_EQ(ssl.NameSpaceURI(), "http://www.portalfiscal.inf.br/nfe");
  // The expected values are read from the configuration and not written out, so the test checks
  // that the two agree and stays valid if a default changes.
  EXPECT_EQ(ssl.TimeOut(), conf.WebServices().TimeOut());
  EXPECT_EQ(ssl.SSLType(), conf.WebServices().SSLType());
  EXPECT_EQ(ssl.SSLCryptLib(), conf.Geral().SSLCryptLib());
  EXPECT_EQ(ssl.VerificarCertificadoServidor(), conf.WebServices().VerificarCertificadoServidor());
  EXPECT_EQ(&nfe.NotasFiscais().OrvNFe(), &nfe);
  EXPECT_EQ(nfe.Status(), TStatusOrvNFe::stIdle);
  // The list belongs to an NF-e component only.
  TOrvComponent outro;
  EXPECT_EQ(MessageOf([&] { TNotasFiscais lista(&outro); }), "AOwner deve ser do tipo TOrvNFe");
}

// ---- NFC-e addresses ----

// A component over a table of NFC-e addresses, with the UTC offset fixed at -03:00.
class QRCodeTest : public ::testing::Test {
 protected:
  // Sections are named by state and environment, and keys may end in a QR code version. SP lists
  // different addresses per version, so picking the wrong key is noticed. PR and RS have just the
  // key without a version, which version 1.00 is expected to use for them. MG's address already
  // ends in "?p=".
  QRCodeTest() {
    dir_.Write("OrvNFeServicos.ini",
               "[NFCe_SP_H]\r\n"
               "URL-QRCode_2.00=https://sp.exemplo/qrcode\r\n"
               "URL-QRCode_1.00=https://sp.exemplo/qrcode-v1\r\n"
               "URL-ConsultaNFCe_2.00=https://sp.exemplo/consulta\r\n"
               "URL-ConsultaNFCe=https://sp.exemplo/consulta-v1\r\n"
               "[NFCe_MG_P]\r\n"
               "URL-QRCode_2.00=https://mg.exemplo/qrcode?p=\r\n"
               "[NFCe_PR_P]\r\n"
               "URL-QRCode=http://pr.exemplo/qrcode?uf=pr\r\n"
               "[NFCe_RS_P]\r\n"
               "URL-QRCode=https://rs.exemplo/qrcode\r\n");
    TConfiguracoesNFe& conf = nfe_.Configuracoes();
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    conf.Geral().SetModeloDF(TpcnModeloDF::moNFCe);
    // A single digit on purpose: version 2 must write it as "1", version 1 as "000001".
    conf.Geral().SetIdCSC("1");
    conf.Geral().SetCSC("ABCDEF1234567890");
    // Without a fixed offset the emission time in the version 1 address would depend on the time
    // zone of the machine running the test.
    conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
  }

  std::string QR(int cUF, TpcnTipoAmbiente amb, const std::string& chave,
                 const std::string& dest = "") {
    // The second amount has three decimals so that rounding is visible: 12.345 must appear as
    // vICMS=12.35 in the version 1 text.
    return nfe_.GetURLQRCode(cUF, amb, chave, dest, kEmissao, Currency::FromDouble(123.45),
                             Currency::FromDouble(12.345), kDigest, 4.0);
  }

  // The 35th digit is the emission type, 1 here and 9 in the offline key below. Digits 7 to 20
  // hold the CNPJ 11222333000181, whose first eight are used when a token has to be made up.
  static constexpr const char* kChave = "35240511222333000181650010000001231123456780";
  static constexpr const char* kChaveOffline = "31240511222333000181650010000001239123456784";
  static constexpr const char* kDigest = "q8Fp7T0lS+Vb0tRyQkq3bMx5iGc=";
  const TDateTime kEmissao = EncodeDateTime(2024, 5, 10, 10, 21, 5);
  const std::string kDhEmi = "2024-05-10T10:21:05-03:00";

  TempDir dir_;
  TOrvNFe nfe_;
};

TEST_F(QRCodeTest, Version2OnlineAndOffline) {
  const std::string chave = kChave;
  // Online: key|2|tpAmb|token id without filling|hash of the parameters, id and token.
  EXPECT_EQ(QR(35, H, chave), "https://sp.exemplo/qrcode?p=" + chave + "|2|2|1|" +
                                  Sha1(chave + "|2|2|" + "1" + "ABCDEF1234567890"));
  // A key of offline emission (type 9) also carries day, vNF and the digest in upper-case hex; an
  // address that already holds "?p=" gets none added.
  const std::string offline = kChaveOffline;
  // The digest is converted as the base64 text it is, without decoding it first.
  const std::string digValHex = Maiusculas(Hex(kDigest));
  const std::string parametros = offline + "|2|1|10|123.45|" + digValHex + "|";
  EXPECT_EQ(QR(31, P, offline), "https://mg.exemplo/qrcode?p=" + parametros + "1|" +
                                    Sha1(parametros + "1" + "ABCDEF1234567890"));
}

TEST_F(QRCodeTest, Version1WithTheStatesHexadecimalCase) {
  nfe_.Configuracoes().Geral().SetVersaoQRCode(TpcnVersaoQrCode::veqr100);
  struct Caso {
    int cUF;
    TpcnTipoAmbiente amb;
    const char* dest;
    std::string base;  // with the separator the text continues with
    bool minusculas;
  };
  // The same SP key is passed in all three cases, so the address must be chosen by the state
  // argument and not by the state digits of the key.
  const Caso casos[] = {
      // SP: lower case, recipient left out when empty.
      {35, H, "", "https://sp.exemplo/qrcode-v1?", true},
      // PR: lower case; an address with "?" is continued with "&".
      {41, P, " 52998224725 ", "http://pr.exemplo/qrcode?uf=pr&", true},
      // RS: upper case.
      {43, P, "11444777000161", "https://rs.exemplo/qrcode?", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.cUF);
    const std::string chave = kChave;
    // The PR recipient is passed with spaces around it and must appear trimmed, both in the
    // address and in the hashed text.
    const std::string dest = std::string(c.dest).empty() ? "" : "&cDest=" + Trim(c.dest);
    const std::string dhEmi = c.minusculas ? Hex(kDhEmi) : Maiusculas(Hex(kDhEmi));
    const std::string digVal = c.minusculas ? Hex(kDigest) : Maiusculas(Hex(kDigest));
    const std::string parametros =
        "chNFe=" + chave + "&nVersao=100&tpAmb=" + (c.amb == P ? "1" : "2") + dest +
        "&dhEmi=" + dhEmi + "&vNF=123.45&vICMS=12.35&digVal=" + digVal + "&cIdToken=";
    // The token id is filled to six digits in the address as well as in the hashed text. The
    // "&cHashQRCode=" part is not hashed; the token is, although it is not shown.
    EXPECT_EQ(QR(c.cUF, c.amb, chave, c.dest),
              c.base + parametros +
                  "000001&cHashQRCode=" + Sha1(parametros + "000001" + "ABCDEF1234567890"));
  }
}

TEST_F(QRCodeTest, WithoutTokenOneIsMadeFromTheKeyAndTheTokenId) {
  TGeralConfNFe& geral = nfe_.Configuracoes().Geral();
  geral.SetVersaoQRCode(TpcnVersaoQrCode::veqr100);
  geral.SetCSC("");
  geral.SetIdCSC("123456");
  const std::string chave = kChave;
  const std::string parametros = "chNFe=" + chave + "&nVersao=100&tpAmb=2&dhEmi=" + Hex(kDhEmi) +
                                 "&vNF=123.45&vICMS=12.35&digVal=" + Hex(kDigest) + "&cIdToken=";
  // CNPJ root of the key, the emission year, the last four digits of the token id.
  const std::string token =
      "11222333"
      "2024"
      "3456";
  // The id already has six digits, so it appears unfilled. The made-up token, 11222333 + 2024 +
  // 3456, takes the place of the configured one at the end of the hashed text.
  EXPECT_EQ(QR(35, H, chave), "https://sp.exemplo/qrcode-v1?" + parametros +
                                  "123456&cHashQRCode=" + Sha1(parametros + "123456" + token));
}

TEST_F(QRCodeTest, ConsultationAddressAndVersionAdjustment) {
  EXPECT_EQ(nfe_.GetURLConsultaNFCe(35, H, 4.0), "https://sp.exemplo/consulta");
  // Layout 3.10 uses QR version 0: the key without version.
  EXPECT_EQ(nfe_.GetURLConsultaNFCe(35, H, 3.10), "https://sp.exemplo/consulta-v1");
  struct Caso {
    TpcnVersaoQrCode pedida;
    TpcnVersaoDF layout;
    TpcnVersaoQrCode ajustada;
  };
  using Q = TpcnVersaoQrCode;
  // Layout 4.00 lifts version 0 to 1.00 and leaves the higher versions alone. The older layouts
  // tested, 2.00 and 3.10, bring the requested version down to 0.
  const Caso casos[] = {
      {Q::veqr000, TpcnVersaoDF::ve400, Q::veqr100}, {Q::veqr100, TpcnVersaoDF::ve400, Q::veqr100},
      {Q::veqr200, TpcnVersaoDF::ve400, Q::veqr200}, {Q::veqr200, TpcnVersaoDF::ve310, Q::veqr000},
      {Q::veqr100, TpcnVersaoDF::ve200, Q::veqr000},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(TOrvNFe::AjustarVersaoQRCode(c.pedida, c.layout), c.ajustada)
        << static_cast<int>(c.pedida) << " " << static_cast<int>(c.layout);
  }
}

// ---- Contingency key ----

// Modulus 11 with the weights 2 to 9 from the right, by Python.
std::string DigitoMod11(const std::string& digitos) {
  // For "123" the sum is 3*2 + 2*3 + 1*4 = 16, the remainder is 5 and the digit is 6. Remainders 0
  // and 1 give 0, since 11 minus them would not fit in one digit. After eight digits the weights
  // start again at 2.
  return ProgramOutput(
      PythonCommand({"-c",
                     "import sys,itertools; d=sys.argv[1]; "
                     "s=sum(int(c)*w for c,w in zip(reversed(d), itertools.cycle(range(2,10)))); "
                     "r=s%11; sys.stdout.write(str(0 if r<2 else 11-r))",
                     digitos}));
}

TEST(ChaveContingencia, StatePartyValueFlagsDayAndCheckDigit) {
  using E = TpcnTipoEmissao;
  struct Caso {
    const char* nome;
    TpcnTipoNFe tpNF;
    TpcnTipoEmissao tpEmis;
    const char* ufDest;
    int cMunDest;
    int cMunEmit;
    const char* CNPJCPF;
    double vNF, vICMS, vST;
    TDateTime dEmi;
    // The 35 digits before the check digit, in their groups.
    const char* grupos;
  };
  // The groups are state, emission type, party, value in cents, ICMS flag, ST flag and day. In the
  // first case 3550308 gives 35, 1234.565 rounds to 123457 cents, an ICMS of 10 gives 1, an ST of
  // 0 gives 2, and 7 May stays 07 despite the late hour. A CPF is filled with zeros to 14 digits,
  // and a foreign or absent party becomes all zeros.
  const Caso casos[] = {
      {"exit to a Brazilian company, FS-DA form", TpcnTipoNFe::tnSaida, E::teFSDA, "SP", 3550308,
       4106902, "11.444.777/0001-61", 1234.565, 10, 0, EncodeDateTime(2024, 5, 7, 23, 59, 0),
       "35|5|11444777000161|00000000123457|1|2|07"},
      {"foreign recipient, normal emission", TpcnTipoNFe::tnSaida, E::teNormal, "EX", 9999999,
       3550308, "12345", 50, 0, 1, EncodeDate(2024, 12, 31),
       "99|0|00000000000000|00000000005000|2|1|31"},
      {"entry note: the emitter's state, a CPF, SVC-AN", TpcnTipoNFe::tnEntrada, E::teSVCAN, "SP",
       3550308, 4106902, "52998224725", 0.01, 0, 0, EncodeDate(2024, 1, 1),
       "41|6|00052998224725|00000000000001|2|2|01"},
      {"offline NFC-e emission counts as normal", TpcnTipoNFe::tnSaida, E::teOffLine, "RJ", 3304557,
       3550308, "", 9.99, 1, 0, EncodeDate(2024, 2, 29),
       "33|0|00000000000000|00000000000999|1|2|29"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe nfe;
    nfe.Ide.tpNF = c.tpNF;
    nfe.Ide.tpEmis = c.tpEmis;
    nfe.Ide.dEmi = c.dEmi;
    nfe.Dest.EnderDest.UF = c.ufDest;
    nfe.Dest.EnderDest.cMun = c.cMunDest;
    nfe.Emit.EnderEmit.cMun = c.cMunEmit;
    nfe.Dest.CNPJCPF = c.CNPJCPF;
    nfe.Total.ICMSTot.vNF = Currency::FromDouble(c.vNF);
    nfe.Total.ICMSTot.vICMS = Currency::FromDouble(c.vICMS);
    nfe.Total.ICMSTot.vST = Currency::FromDouble(c.vST);
    std::string esperado = c.grupos;
    std::erase(esperado, '|');
    // Stops here if a row of the table has the wrong length, since a check digit computed over it
    // would only hide the mistake.
    ASSERT_EQ(esperado.size(), 35u);
    EXPECT_EQ(TOrvNFe::GerarChaveContingencia(nfe), esperado + DigitoMod11(esperado));
  }
}

// ---- Schemas and replies ----

TEST(ComponenteSchemas, KindOfAnXmlText) {
  using S = TSchemaNFe;
  // The element decides before the event code: the first case holds a cancellation code inside
  // infNFe and is still a note. The code is read with its surrounding spaces ignored, and
  // incomplete fragments are enough. An unknown event code falls back to schEnvCCe, and consSitNFe
  // to schNfe.
  const std::pair<const char*, TSchemaNFe> casos[] = {
      {"<NFe><infNFe Id=\"x\"><tpEvento>110111</tpEvento></infNFe></NFe>", S::schNfe},
      {"<cancNFe><infCanc/></cancNFe>", S::schcancNFe},
      {"<inutNFe><infInut/></inutNFe>", S::schInutNFe},
      {"<consSitNFe/>", S::schNfe},
      {"<evento><infEvento><tpEvento> 110111 </tpEvento></infEvento></evento>",
       S::schEnvEventoCancNFe},
      {"<infEvento><tpEvento>210200</tpEvento>", S::schEnvConfRecebto},
      {"<infEvento><tpEvento>210240</tpEvento>", S::schEnvConfRecebto},
      {"<infEvento><tpEvento>110140</tpEvento>", S::schEnvEPEC},
      {"<infEvento><tpEvento>110110</tpEvento>", S::schEnvCCe},
      {"<infEvento><tpEvento>999999</tpEvento>", S::schEnvCCe},
  };
  for (const auto& [xml, schema] : casos) EXPECT_EQ(TOrvNFe::IdentificaSchema(xml), schema) << xml;
}

TEST(ComponenteSchemas, SchemaFileNames) {
  TempDir dir;
  // The files are empty because their content plays no part in building the names.
  dir.Write("nfe_v4.00.xsd", "");
  dir.Write("consStatServ_v4.00.xsd", "");
  TOrvNFe nfe;
  nfe.Configuracoes().Arquivos().SetPathSchemas(dir.Folder());
  EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNfeAutorizacao, 4.0), dir.File("nfe_v4.00.xsd"));
  EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNfeStatusServico, 4.0),
            dir.File("consStatServ_v4.00.xsd"));
  // The folder has no schema for this service, and the answer is an empty name instead of a path
  // to a missing file.
  EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNfeConsulta, 4.0), "");
  EXPECT_EQ(nfe.GerarNomeArqSchema(TLayOut::LayNFeURLQRCode, 4.0), "");

  // Event names are built without looking at the disk: none of these files was written to the
  // folder, yet a full path is expected. The EPEC name also follows the configured model, as the
  // change to NFC-e below shows, and version 0 gives an empty name.
  EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schcancNFe, 1.0),
            dir.File("e110111_v1.00.xsd"));
  EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvEPEC, 1.0),
            dir.File("e110140NFe_v1.00.xsd"));
  nfe.Configuracoes().Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvEPEC, 1.0),
            dir.File("e110140NFCe_v1.00.xsd"));
  EXPECT_EQ(nfe.GerarNomeArqSchemaEvento(TSchemaNFe::schEnvCCe, 0), "");
}

TEST(ComponenteRespostas, StatusCodesAndTheAuthorisationLayout) {
  // Running through all codes from 0 to 999 also catches a code accepted by mistake, which a list
  // of the good ones would miss.
  for (int cStat = 0; cStat < 1000; ++cStat) {
    const bool confirmada = cStat == 100 || cStat == 150;
    const bool cancelada = cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155;
    EXPECT_EQ(TOrvNFe::CstatConfirmada(cStat), confirmada) << cStat;
    EXPECT_EQ(TOrvNFe::CstatProcessado(cStat), confirmada) << cStat;
    EXPECT_EQ(TOrvNFe::CstatCancelada(cStat), cancelada) << cStat;
  }
  using V = TpcnVersaoDF;
  using M = TpcnModeloDF;
  struct Caso {
    V versao;
    M modelo;
    int uf;
    bool autorizacao;
  };
  // With layout 4.00 the listed cases are accepted, and with 2.00 and 3.00 they are refused. At
  // 3.10 the model and the state matter together: an NFC-e from state 13 is refused, while an NF-e
  // from 13 or an NFC-e from 35 is accepted.
  const Caso casos[] = {
      {V::ve400, M::moNFe, 35, true},   {V::ve400, M::moNFCe, 13, true},
      {V::ve310, M::moNFe, 13, true},   {V::ve310, M::moNFCe, 13, false},
      {V::ve310, M::moNFCe, 35, true},  {V::ve300, M::moNFe, 35, false},
      {V::ve200, M::moNFCe, 35, false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(TOrvNFe::EhAutorizacao(c.versao, c.modelo, c.uf), c.autorizacao)
        << static_cast<int>(c.versao) << " " << static_cast<int>(c.modelo) << " " << c.uf;
  }
}

}  // namespace
}  // namespace orv
