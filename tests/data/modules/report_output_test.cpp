// The connection module's reports as they leave the program: ShowReport's preview, printer
// question and direct printing (to a recording queue and to a print service of the test's own),
// non-fiscal printing with its question, the preview's e-mail button through a real SMTP server,
// the designer path, the backup memo and the fiscal-device handlers.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "data/modules/connection_module.h"
#include "data/reports/report_email.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/print_service.h"
#include "tests/support/smtp_server.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using report::PreviewSettings;
using report::PrintJob;
using test::RecordingMessages;
using test::TempDir;

// Builds the smallest template the tests need: one A4 page, in millimetres, with a single memo in
// its title band. The text is put into the XML attribute as it is, so it must not hold quotes,
// ampersands or angle brackets. Names in square brackets are left for the report to replace.
std::string Modelo(const std::string& texto) {
  return "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\">"
         "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"60\"><TfrxMemoView Name=\"M\" "
         "Width=\"700\" Height=\"40\" Text=\"" +
         texto + "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>";
}

// Extracts the text with the external program pdftotext, where the final "-" sends it to standard
// output. The tests search this text because the bytes of a PDF do not show it plainly. Each call
// overwrites texto.pdf, so only the returned string should be kept.
std::string TextoDoPdf(const TempDir& dir, const std::string& pdf) {
  const std::string arquivo = dir.File("texto.pdf");
  dir.Write("texto.pdf", pdf);
  return test::ProgramOutput({"pdftotext", "-layout", arquivo, "-"});
}

// Stands in for a printer and keeps what it was given, so a test can check both the document and
// the job's options.
class RecordingQueue final : public report::PrintQueue {
 public:
  int Print(std::string_view pdf, const PrintJob& job) override {
    // The PDF is copied because the view is only good for the duration of the call, while the
    // tests read it after ShowReport has returned.
    sent.push_back({std::string(pdf), job});
    // Job numbers start at 1, since the size is taken after the push.
    return static_cast<int>(sent.size());
  }
  std::vector<report::PrinterInfo> Printers() override { return {{"Impressora", "", true}}; }
  struct Sent {
    std::string pdf;
    PrintJob job;
  };
  std::vector<Sent> sent;
};

// Replaces the preview window and the printer dialog. Preview returns at once and prints nothing,
// so anything found in the queue was sent by the module itself.
class RecordingViewer final : public report::ReportViewer {
 public:
  void Preview(const report::Report& report, const PreviewSettings& settings, report::PrintQueue&,
               const PrintJob&) override {
    previews.push_back(settings);
    pages = report.PageCount();
    // Runs while ShowReport is still in progress, which is how a test presses a button of the open
    // preview. The check is needed because calling an empty std::function throws.
    if (onPreview) onPreview(settings);
  }
  bool ChoosePrinter(report::PrintQueue&, PrintJob& job) override {
    // Counted before the answer is looked at, so a cancelled dialog counts as asked too.
    ++asked;
    // An empty choice plays the user who cancels: false is returned and the job is left as it was.
    if (choice.empty()) return false;
    job.printer = choice;
    return true;
  }
  std::vector<PreviewSettings> previews;
  std::size_t pages = 0;
  int asked = 0;
  std::string choice;
  std::function<void(const PreviewSettings&)> onPreview;
};

// Gives each test a company database, an ini file and three templates, with the queue and the
// viewer standing in for real devices. The tests create TdmConnection themselves, because the ini
// file has to be there first and some change the environment.
class ReportOutputTest : public ::testing::Test {
 protected:
  ReportOutputTest() {
    // The PIX key is stored with a space on each side, while the reports are expected to print it
    // without them. The database is made first because its path goes into the ini file below.
    const std::string database = test::CompanyDatabase(
        dir_, "empresa.fdb",
        "INSERT INTO BANCO_PIX (ID, CHAVEPIX, ATIVO) VALUES (1, ' pix@empresa.com.br ', 1);\n"
        "COMMIT;\n");
    // Creates the parent folders as well, so base/relatorios is there for the standard templates.
    fs::create_directories(dir_.File("base/relatorios/personalizados"));
    dir_.Write("vornconfig.ini",
               "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + database +
                   "\r\nUSERBD=SYSDBA\r\n[CONFIG]\r\nLetraMapea=" + dir_.File("base") + "\r\n");
    // The folder makes the difference the tests rely on: Proprio, among the customised templates,
    // obeys the print dialog option, whereas Padrao, one level up, turns the dialog on.
    dir_.Write("base/relatorios/personalizados/Proprio.fr3", Modelo("Cliente [CLIENTE]"));
    dir_.Write("base/relatorios/Padrao.fr3", Modelo("Padrao [VORN_CHAVEPIX]"));
    dir_.Write("base/relatorios/postef.fr3", Modelo("Via: [VAR_TEXTO]"));
  }

  // Leaves the designer and the e-mail window unset; a test that wants one adds it to the returned
  // value. The queue and viewer are shared pointers, so the fixture still sees what the module
  // sent to them.
  TdmConnection::SaidaRelatorio Saida() {
    TdmConnection::SaidaRelatorio saida;
    saida.fila = queue_;
    saida.visualizador = viewer_;
    return saida;
  }

  // Runs on the module's own connection. Settings the module has already read stay as they were
  // until it opens them again, hence the AbreConfigEmpresa after each change to CONFIG.
  void Executa(TdmConnection& dm, const std::string& sql) {
    db::Query q(dm.FDConnection1);
    q.SetSql(sql);
    q.Execute();
  }

  // First member, so it is ready before the constructor writes into it and is destroyed after the
  // others.
  TempDir dir_;
  RecordingMessages messages_;
  std::shared_ptr<RecordingQueue> queue_ = std::make_shared<RecordingQueue>();
  std::shared_ptr<RecordingViewer> viewer_ = std::make_shared<RecordingViewer>();
};

// Each row sets the template, the dialog option and the question, and states the single outcome: a
// preview, a print or nothing. For example, Padrao with the dialog off still gives a preview,
// while Proprio with the dialog on and a direct question to Balcao prints there without asking.
TEST_F(ReportOutputTest, ShowReportPreviewsAsksOrPrintsByTheTemplateAndThePrinterOptions) {
  const struct {
    const char* name;
    const char* modelo;
    bool dialogo;  // the print dialog before the call
    TPerguntaRel pergunta;
    const char* escolha;  // the printer dialog's answer; empty: cancelled
    bool previa;
    int perguntas;
    const char* impressora;  // printed to; nullptr: nothing printed
  } cases[] = {
      {"custom, dialog off: printed", "Proprio", false, {}, "", false, 0, ""},
      {"custom, dialog on: preview", "Proprio", true, {}, "", true, 0, nullptr},
      {"standard turns the dialog on", "Padrao", false, {}, "", true, 0, nullptr},
      {"question, direct, its printer", "Proprio", true, {true, "Balcao", true}, "", false, 0,
       "Balcao"},
      {"question with the dialog", "Padrao", false, {true, "", false}, "Escritorio", false, 1,
       "Escritorio"},
      {"question cancelled", "Proprio", false, {true, "Balcao", false}, "", false, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new module for each case, because ShowReport changes its options (a standard template
    // turns the dialog on) and they would carry over. The queue and the viewer belong to the
    // fixture, so they are emptied by hand.
    TdmConnection dm(messages_, test::QuietEnvironment(dir_));
    queue_->sent.clear();
    viewer_->previews.clear();
    viewer_->asked = 0;
    viewer_->choice = c.escolha;
    dm.DefineSaidaRelatorio(Saida());
    dm.DialogoImpressao = c.dialogo;
    dm.PerguntaRel = c.pergunta;
    // Name and value of a report variable. They are set before LimpaVarRel and must still reach
    // the template, where [CLIENTE] becomes Maria.
    dm.param_orvalia = "CLIENTE";
    dm.param_valor = report::Value::Text("Maria");
    dm.LimpaVarRel();
    dm.prmRelatorio = c.modelo;
    dm.ShowReport();

    // ShowReport uses up the template name, so callers set it again before each report.
    EXPECT_TRUE(dm.prmRelatorio.empty());
    EXPECT_EQ(viewer_->previews.size(), c.previa ? 1u : 0u);
    EXPECT_EQ(viewer_->asked, c.perguntas);
    // A null pointer means that nothing may be printed; an empty string means a job was sent
    // without naming a printer.
    if (c.impressora == nullptr) {
      EXPECT_TRUE(queue_->sent.empty());
      continue;
    }
    ASSERT_EQ(queue_->sent.size(), 1u);
    EXPECT_EQ(queue_->sent[0].job.printer, c.impressora);
    EXPECT_EQ(queue_->sent[0].job.title, c.modelo);
    const std::string texto = TextoDoPdf(dir_, queue_->sent[0].pdf);
    // The std::string is needed: comparing two const char pointers would compare addresses, not
    // text.
    EXPECT_NE(texto.find(std::string(c.modelo) == "Proprio" ? "Cliente Maria"
                                                            : "Padrao pix@empresa.com.br"),
              std::string::npos)
        << texto;
  }
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ReportOutputTest, AMissingTemplateIsShownAndNothingElseHappens) {
  TdmConnection dm(messages_, test::QuietEnvironment(dir_));
  dm.DefineSaidaRelatorio(Saida());
  dm.prmRelatorio = "NaoExiste";
  dm.ShowReport();
  // The name is cleared on failure too, so a later call cannot pick up the missing template again.
  EXPECT_TRUE(dm.prmRelatorio.empty());
  EXPECT_TRUE(queue_->sent.empty());
  EXPECT_TRUE(viewer_->previews.empty());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, eMSG::ERR_OTHER);
  // Compared byte for byte, question marks included.
  EXPECT_EQ(messages_.shown[0].text, "Arquivo de relat?rio n?o encontrado!");
  // The path in the details is the relatorios folder directly under the test directory, not the
  // one under base where the fixture puts its templates.
  EXPECT_EQ(messages_.shown[0].details, dir_.File("relatorios/NaoExiste.fr3"));
}

// IMPRIME_DIRETO chooses between printing and the preview, and IMPRIME_DIRETO_ENTER adds the
// question to direct printing only. The last two cases answer No although no question is expected:
// if one were asked by mistake, the printing or the preview would be missing.
TEST_F(ReportOutputTest, NonFiscalPrintingAsksWhenTheCompanyPrintsDirectlyWithAQuestion) {
  const struct {
    int direto, enter, resposta;
    bool perguntou;
    const char* saida;  // "print", "preview" or "none"
  } cases[] = {
      {1, 1, kMsgSim, true, "print"},
      {1, 1, kMsgNao, true, "none"},
      {1, 0, kMsgNao, false, "print"},
      {0, 1, kMsgNao, false, "preview"},  // the print dialog is on by default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.direto) + "/" + std::to_string(c.enter) + "/" +
                 std::to_string(c.resposta));
    // One per case, so the count of messages starts from zero and the answer belongs to this case
    // alone.
    RecordingMessages messages;
    messages.answer = c.resposta;
    TdmConnection dm(messages, test::QuietEnvironment(dir_));
    queue_->sent.clear();
    viewer_->previews.clear();
    dm.DefineSaidaRelatorio(Saida());
    Executa(dm, "UPDATE CONFIG SET IMPRIME_DIRETO = " + std::to_string(c.direto) +
                    ", IMPRIME_DIRETO_ENTER = " + std::to_string(c.enter));
    // The module read CONFIG when it was created; without opening it again the UPDATE would have
    // no effect on the printing below.
    dm.AbreConfigEmpresa(1);
    dm.ImprimeNaoFiscal("CUPOM TEF 123");

    ASSERT_EQ(messages.shown.size(), c.perguntou ? 1u : 0u);
    if (c.perguntou) {
      EXPECT_EQ(messages.shown[0].kind, eMSG::CONF_OTHER);
      EXPECT_EQ(messages.shown[0].text, "Deseja imprimir?");
    }
    EXPECT_EQ(queue_->sent.size(), std::string(c.saida) == "print" ? 1u : 0u);
    EXPECT_EQ(viewer_->previews.size(), std::string(c.saida) == "preview" ? 1u : 0u);
    if (!queue_->sent.empty()) {
      EXPECT_NE(TextoDoPdf(dir_, queue_->sent[0].pdf).find("Via: CUPOM TEF 123"),
                std::string::npos);
    }
    // Holds for the answer No as well: neither the template name nor the receipt text may be left
    // for the next report.
    EXPECT_TRUE(dm.prmRelatorio.empty());
    EXPECT_TRUE(dm.VariaveisExtras.empty());
  }
}

// The same path as the test before, but with the real CUPS queue talking to a service the test
// starts, so the job has to survive the printing protocol as well.
TEST_F(ReportOutputTest, TheReceiptReachesThePrintService) {
  test::PrintService service(dir_);
  TdmConnection dm(messages_, test::QuietEnvironment(dir_));
  TdmConnection::SaidaRelatorio saida = Saida();
  saida.fila = std::make_shared<report::CupsPrintQueue>(service.Socket());
  dm.DefineSaidaRelatorio(saida);
  Executa(dm, "UPDATE CONFIG SET IMPRIME_DIRETO = 1, IMPRIME_DIRETO_ENTER = 0");
  dm.AbreConfigEmpresa(1);
  dm.LimpaPrinterOption();
  dm.ImprimeNaoFiscal("APROVADA 0042");
  // Printing goes on after ImprimeNaoFiscal has returned, so the output file is waited for.
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(service.Output()); }))
      << service.Log();
  // The file can exist before it is completely written. The text is therefore extracted again and
  // again until the receipt appears, instead of once.
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        return test::RunProgram({"pdftotext", service.Output(), "-"})
                   .output.find("Via: APROVADA 0042") != std::string::npos;
      }))
      << service.Log();
}

// Follows one click from the preview to the received message, then the failures: a window that
// throws, numbers already taken, and no number free.
TEST_F(ReportOutputTest, ThePreviewsEmailButtonSendsThePdfAndLeavesNoFile) {
  test::SmtpTestServer server;
  TdmConnection dm(messages_, test::QuietEnvironment(dir_));
  // The server's port is known only at run time, so it is written into the company's settings,
  // from which ServidorEmailDaEmpresa reads it inside the window.
  Executa(dm, "UPDATE FTP SET EMAIL_HOST = '127.0.0.1', EMAIL_PORTA = " +
                  std::to_string(server.Port()) +
                  ", EMAIL_EMAIL = 'loja@empresa.com.br', EMAIL_ASSUNTO = 'Relatório'");
  int janelas = 0;
  std::string anexo;
  TdmConnection::SaidaRelatorio saida = Saida();
  // Called from within ButtonClick, with the attachment already written. The file lasts only as
  // long as this call, so the message has to be sent before returning.
  saida.janelaEmail = [&](const std::vector<std::string>& anexos, int modo) {
    ++janelas;
    EXPECT_EQ(modo, 999);
    ASSERT_EQ(anexos.size(), 1u);
    // Kept as a path, to check after the click that the file is gone.
    anexo = anexos[0];
    EXPECT_TRUE(fs::is_regular_file(anexo));
    dm.ButtonClick();  // a second click while the first works: ignored
    const ServidorEmailEmpresa servidor = ServidorEmailDaEmpresa(dm.FDConnection1, 1, false);
    EnviaEmailRelatorio(servidor, {"cliente@exemplo.com.br", servidor.assunto, "Segue.", anexos});
  };
  dm.DefineSaidaRelatorio(saida);
  viewer_->onPreview = [&](const PreviewSettings& settings) {
    ASSERT_EQ(settings.buttons.size(), 1u);
    EXPECT_EQ(settings.buttons[0].caption, "Enviar Email");
    EXPECT_EQ(settings.buttons[0].width, 85);
    // Pressed while the preview is open, as a user would.
    settings.buttons[0].onClick();
  };
  dm.LimpaVarRel();
  dm.prmRelatorio = "Padrao";
  dm.ShowReport();

  // One window for two clicks: the nested one was ignored.
  EXPECT_EQ(janelas, 1);
  // The number runs from 0 to 99 without leading zeros: RELATORIO7.pdf and RELATORIO57.pdf match,
  // RELATORIO07.pdf and RELATORIO100.pdf do not.
  EXPECT_TRUE(std::regex_match(anexo, std::regex(dir_.File("Relatorios/RELATORIO") +
                                                 "([0-9]|[1-9][0-9])\\.pdf")))
      << anexo;
  EXPECT_FALSE(fs::exists(anexo));
  // Tag is back at 0 once the click is over; left at another value, it could keep the button from
  // working again.
  EXPECT_EQ(dm.Tag, 0);
  const std::vector<test::ReceivedMail> mails = server.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "Relatório");
  ASSERT_EQ(mails[0].attachments.size(), 1u);
  EXPECT_EQ(mails[0].attachments[0].filename, fs::path(anexo).filename().string());
  EXPECT_NE(TextoDoPdf(dir_, mails[0].attachments[0].data).find("Padrao pix@empresa.com.br"),
            std::string::npos);

  // A window that fails leaves no file either, and the button works again.
  saida.janelaEmail = [&](const std::vector<std::string>& anexos, int) {
    anexo = anexos[0];
    throw std::runtime_error("falhou");
  };
  dm.DefineSaidaRelatorio(saida);
  // Works without a preview open, on the report last shown. The window's exception reaches the
  // caller, but only after the file is removed and Tag is reset, as the next two lines check.
  EXPECT_THROW(dm.ButtonClick(), std::runtime_error);
  EXPECT_FALSE(fs::exists(anexo));
  EXPECT_EQ(dm.Tag, 0);
  // Another window's report of the same number is never overwritten nor deleted.
  for (int n = 0; n < 100; ++n) {
    // Takes 99 of the 100 names, so 57 is the only one the click can use, whatever number it tries
    // first.
    if (n != 57) dir_.Write("Relatorios/RELATORIO" + std::to_string(n) + ".pdf", "outro");
  }
  EXPECT_THROW(dm.ButtonClick(), std::runtime_error);
  EXPECT_EQ(anexo, dir_.File("Relatorios/RELATORIO57.pdf"));
  // The click removed its own file 57, so the name is filled again; now all hundred are taken.
  dir_.Write("Relatorios/RELATORIO57.pdf", "outro");
  // Emptied so that a window opened by mistake would show, as it would store a path here.
  anexo.clear();
  try {
    dm.ButtonClick();
    ADD_FAILURE() << "no free name";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Nenhum nome livre"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(anexo.empty());  // the window was not opened
  // The contents are compared, not just the existence: a report written over another window's file
  // would be caught too.
  for (int n = 0; n < 100; ++n)
    EXPECT_EQ(dir_.Read("Relatorios/RELATORIO" + std::to_string(n) + ".pdf"), "outro") << n;
  // Without an e-mail window the preview has no button.
  dm.DefineSaidaRelatorio(Saida());
  EXPECT_TRUE(dm.frxRelatorioPreview().buttons.empty());
}

TEST_F(ReportOutputTest, WithTheDesignerActiveTheTemplateIsEditedNotPrinted) {
  TdmConnection dm(messages_, test::QuietEnvironment(dir_));
  std::vector<std::string> editados;
  TdmConnection::SaidaRelatorio saida = Saida();
  saida.designer = [&](const std::string& modelo) { editados.push_back(modelo); };
  dm.DefineSaidaRelatorio(saida);
  // Sends ShowReport to the designer in place of the printer and the preview. It stays set for the
  // rest of the test, so the later calls take the same path.
  dm.AtivaRelatorio = "S";
  dm.LimpaVarRel();
  dm.prmRelatorio = "Padrao";
  dm.ShowReport();
  // The designer gets the full path of the template that was found, not the short name.
  EXPECT_EQ(editados, std::vector<std::string>{dir_.File("base/relatorios/Padrao.fr3")});
  EXPECT_TRUE(queue_->sent.empty());
  EXPECT_TRUE(viewer_->previews.empty());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, eMSG::INF_OTHER);
  EXPECT_EQ(messages_.shown[0].text, "Desing de relat?rio ativo, mais detalhes abaixo");
  EXPECT_EQ(messages_.shown[0].title, "RELAT?RIOS ORVALIA");
  // The details list the variables with their current values and the functions a template may
  // call. The PIX key appears here without its spaces as well.
  EXPECT_NE(messages_.shown[0].details.find("VORN_CHAVEPIX = pix@empresa.com.br\n"),
            std::string::npos);
  EXPECT_NE(messages_.shown[0].details.find("function SONUMEROS(s: String) : String\n"),
            std::string::npos);

  // A template the designer leaves unreadable, and no designer at all, are errors.
  saida.designer = [&](const std::string& modelo) { fs::remove(modelo); };
  // Handed over again so that the module uses the new designer. The file is gone when the designer
  // returns, and the error must name it.
  dm.DefineSaidaRelatorio(saida);
  dm.prmRelatorio = "Padrao";
  try {
    dm.ShowReport();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Padrao.fr3"), std::string::npos) << e.what();
  }
  dm.DefineSaidaRelatorio(Saida());
  dm.prmRelatorio = "Proprio";
  // The designer is still asked for but none is set, which must be an error and not a silent
  // return to printing. The name is cleared even though the call throws.
  EXPECT_THROW(dm.ShowReport(), std::runtime_error);
  EXPECT_TRUE(dm.prmRelatorio.empty());
}

TEST_F(ReportOutputTest, BackupLinesAndFiscalDeviceHandlers) {
  std::vector<std::string> memo;
  int eventos = 0;
  std::vector<int> esperas;
  TdmConnection::Environment env = test::QuietEnvironment(dir_);
  env.processaEventos = [&] { ++eventos; };
  env.espera = [&](int ms) { esperas.push_back(ms); };
  // Created before memoBackup is set, so this module has no memo. A progress line is then dropped,
  // and no events are processed for it either.
  TdmConnection dm(messages_, env);
  dm.DataBaseBackupProgress("sem janela principal");  // nowhere to go yet
  EXPECT_TRUE(memo.empty());
  EXPECT_EQ(eventos, 0);

  env.memoBackup = [&](const std::string& linha) { memo.push_back(linha); };
  // A second module is needed because the memo is added to env after the first one was built.
  TdmConnection comMemo(messages_, env);
  comMemo.DefineSaidaRelatorio(Saida());
  comMemo.DataBaseBackupProgress("gbak: writing data for table EMPRESA");
  EXPECT_EQ(memo, std::vector<std::string>{"gbak: writing data for table EMPRESA"});
  EXPECT_EQ(eventos, 1);

  using C = TdmConnection::ComandoEcfTef;
  // The commands run in this order on one module, each from the state the last one left. The
  // second AbreCupom is there so that CancelaCupom starts from an open receipt (V) and its L is a
  // real change.
  const std::pair<C, char> estados[] = {
      {C::AbreCupom, 'V'},      {C::SubTotalizaCupom, 'P'}, {C::FechaCupom, 'L'},
      {C::AbreRelatorio, 'R'},  {C::PulaLinhas, 'R'},       {C::FechaRelatorio, 'L'},
      {C::AbreCupom, 'V'},      {C::CancelaCupom, 'L'},
  };
  EXPECT_EQ(comMemo.TEFInfoEstadoECF(), 'L');
  for (const auto& [comando, letra] : estados) {
    comMemo.TEFComandaECF(comando);
    EXPECT_EQ(comMemo.TEFInfoEstadoECF(), letra) << static_cast<int>(comando);
  }
  // The receipt's text goes through non-fiscal printing (here straight to the printer).
  comMemo.PerguntaRel = {true, "", true};
  // Asks for direct printing without the printer dialog, so the receipt goes to the queue with
  // nothing to answer.
  comMemo.TEFComandaECF(C::ImprimeTexto, "COMPROVANTE TEF");
  ASSERT_EQ(queue_->sent.size(), 1u);
  EXPECT_NE(TextoDoPdf(dir_, queue_->sent[0].pdf).find("Via: COMPROVANTE TEF"), std::string::npos);

  comMemo.TEFAguardaResp();
  // One more than after the backup line: waiting for the answer processes events once, and the
  // commands and the printing in between did not.
  EXPECT_EQ(eventos, 2);
  comMemo.TEFExibeMsg(TdmConnection::MensagemTef::Cliente, "INSIRA O CARTAO");
  comMemo.TEFExibeMsg(TdmConnection::MensagemTef::OperadorTempo, "TRANSACAO APROVADA");
  comMemo.TEFExibeMsg(TdmConnection::MensagemTef::Limpa, "");
  // Of the three messages only OperadorTempo waits, for 3000 ms. The wait goes through the
  // environment's function, so the test records it without pausing.
  EXPECT_EQ(esperas, std::vector<int>{3000});
  comMemo.ECFPoucoPapel();
  // The customer message, the operator message and the paper warning; Limpa adds none.
  ASSERT_EQ(messages_.shown.size(), 3u);
  EXPECT_EQ(messages_.shown[1].text, "TRANSACAO APROVADA");
  EXPECT_EQ(messages_.shown[2].kind, eMSG::INF_OTHER);
  EXPECT_EQ(messages_.shown[2].text, "Impressora sem papel papel!");
  EXPECT_EQ(messages_.shown[2].title, "RETORNO ECF");
}

}  // namespace
}  // namespace orv
