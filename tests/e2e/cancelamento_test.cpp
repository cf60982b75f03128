// What the memo says of a cancellation is what became of it: an NFC-e issued offline and not yet
// authorised is named as such and nothing is sent; a cancellation the authority registered while
// its reply was lost, or refused later as a duplicate, is done; the DANFE e-mailed after it for
// another invoice is that invoice's own. The program runs as a business runs it, against a
// Firebird server, the simulator on the real clock and a mail server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/smtp_server.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::DataNoParana;
using test::RuleFor;
using test::SimulatorRule;

constexpr int kNFe = 100;   // NF-e of the company in PR, homologation
constexpr int kNFe2 = 101;  // another NF-e of it
constexpr int kNFCe = 103;  // its NFC-e
constexpr char kMotivo[] = "Venda cancelada a pedido do cliente";
constexpr char kErroCancelar[] = "Erro ao cancelar NFE/NFCe: ";

class CancelamentoTest : public test::ComunicadorTest {
 protected:
  CancelamentoTest() {
    sim_.SetClock("");
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET TIMEOUTNFE = 120000 WHERE EMPRESA = 1");
    // Documents of today in Paraná, numbered with their own ids.
    Executa("UPDATE NF SET DOCUMENTO = CODIGO, DATAEMISSAO = '" + DataNoParana() +
            "', DATAENTRADA = '" + DataNoParana() + "' WHERE CODIGO IN (100, 101, 103)");
    Executa("UPDATE NF SET HORASAIDA = '00:00:00' WHERE CODIGO IN (100, 101)");
    Executa("UPDATE NF SET STATUS = '0', EMISSAO = 0, AMBIENTE = 0 WHERE CODIGO = 103");
    fs::copy(ORV_SOURCE_DIR "/resources/relatorios", dir_.File("relatorios"));
  }

  std::string Campo(int nota, const std::string& coluna) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(nota));
  }

  // A request of the ERP: 1 send, 3 cancel.
  void Pede(int nota, int instrucao) { Executa(Pedido(nota, instrucao)); }
  std::string Pedido(int nota, int instrucao) {
    return "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
           std::to_string(++pedidos_) + ", " + std::to_string(nota) + ", " +
           std::to_string(instrucao) + ", '" + std::to_string(nota) + "', '" +
           (instrucao == 3 ? kMotivo : "") + "')";
  }

  void Inicia() {
    IniciaPrograma({"TZ=America/Sao_Paulo"});
    ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  }

  // The NF-e authorised, and the authority set to register its next event and drop the
  // connection before the reply.
  void AutorizadaComRespostaDoEventoPerdida() {
    Inicia();
    Pede(kNFe, 1);
    ASSERT_TRUE(Conclui(kNFe, "100")) << Campo(kNFe, "XEVENTOMANIFESTO");
    sim_.Script(RuleFor("evento", [](SimulatorRule& r) {
      r.drop = true;
      r.process = true;
    }));
  }

  bool Conclui(int nota, const std::string& status) {
    return Espera([&] { return Pendentes() == 0 && Campo(nota, "STATUS") == status; });
  }

  // The memo line the cancellation of the invoice left right after its own line.
  std::string DitoDoCancelamento(int nota) {
    if (!EsperaLinhaDoMemo("Cancelando Documento: " + std::to_string(nota))) return "<nada>";
    constexpr std::size_t kHora = 20;
    saida_.push_back(processo_->ReadLine(test::kCeiling));
    return saida_.back().size() >= kHora ? saida_.back().substr(kHora) : saida_.back();
  }

  // The memo lines from the invoice's last cancellation up to the consultation asked after it (a
  // cancellation done says nothing more: the consultation marks the end of what it said).
  std::vector<std::string> DitoDepoisDoCancelamento(int nota) {
    Pede(nota, 2);
    if (!EsperaLinhaDoMemo("Consultando Documento: " + std::to_string(nota))) return {"<nada>"};
    const std::string cancelando = "Cancelando Documento: " + std::to_string(nota);
    std::size_t inicio = saida_.size();
    while (inicio > 0 && !saida_[inicio - 1].ends_with(cancelando)) --inicio;
    return std::vector<std::string>(saida_.begin() + static_cast<std::ptrdiff_t>(inicio),
                                    saida_.end() - 1);
  }

  int pedidos_ = 0;
};

// An NFC-e issued offline while the authority was away, printed for the consumer: its cancellation
// sends nothing and says that it is not yet authorised (it must be sent first), never that it was
// cancelled. Once sent and authorised, the cancellation goes through.
TEST_F(CancelamentoTest, AnOfflineNFCeNotYetAuthorisedIsNamedAndNothingIsSent) {
  Executa("UPDATE NF SET EMISSAO = 8 WHERE CODIGO = 103");
  sim_.Stop();
  Inicia();
  Pede(kNFCe, 1);
  ASSERT_TRUE(Conclui(kNFCe, "999")) << Campo(kNFCe, "XEVENTOMANIFESTO");
  const std::string chave = Campo(kNFCe, "CHAVENFE");
  ASSERT_EQ(chave.size(), 44u);
  ASSERT_EQ(chave.substr(34, 1), "9");
  sim_.Restart();

  Pede(kNFCe, 3);
  EXPECT_EQ(DitoDoCancelamento(kNFCe),
            std::string(kErroCancelar) + "NFC-e " +
                std::to_string(std::stoll(chave.substr(25, 9))) +
                " emitida em contingência ainda não autorizada pela SEFAZ: envie-a antes de "
                "cancelar (chave " +
                chave + ")");
  ASSERT_TRUE(Conclui(kNFCe, "999"));
  EXPECT_EQ(Pedidos("evento"), 0u);

  Pede(kNFCe, 1);
  ASSERT_TRUE(Conclui(kNFCe, "100")) << Campo(kNFCe, "XEVENTOMANIFESTO");
  Pede(kNFCe, 3);
  ASSERT_TRUE(Conclui(kNFCe, "101")) << Campo(kNFCe, "XEVENTOMANIFESTO");
  EXPECT_EQ(DitoDepoisDoCancelamento(kNFCe), std::vector<std::string>{});
  EXPECT_EQ(Campo(kNFCe, "CHAVENFE"), chave);
}

// The authority registers the cancellation and the connection drops before its reply: the row
// takes the cancellation from the consultation and the memo says nothing more of it: it is done.
TEST_F(CancelamentoTest, ACancellationWhoseReplyWasLostIsDone) {
  ASSERT_NO_FATAL_FAILURE(AutorizadaComRespostaDoEventoPerdida());
  Pede(kNFe, 3);
  ASSERT_TRUE(Conclui(kNFe, "101")) << Campo(kNFe, "XEVENTOMANIFESTO");
  EXPECT_EQ(DitoDepoisDoCancelamento(kNFe), std::vector<std::string>{});
  EXPECT_EQ(Pedidos("evento"), 1u);
}

// The reply and the consultation after it both lost: the row stays authorised and the failure is
// said. The cancellation asked again is refused as a duplicate (573): the authority holds it, the
// row takes it and the memo says it is done.
TEST_F(CancelamentoTest, ACancellationRefusedAsADuplicateIsDone) {
  ASSERT_NO_FATAL_FAILURE(AutorizadaComRespostaDoEventoPerdida());
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.drop = true; }));
  Pede(kNFe, 3);
  EXPECT_EQ(DitoDoCancelamento(kNFe).rfind(kErroCancelar, 0), 0u);
  ASSERT_TRUE(Conclui(kNFe, "100"));

  Pede(kNFe, 3);
  ASSERT_TRUE(Conclui(kNFe, "101")) << Campo(kNFe, "XEVENTOMANIFESTO");
  EXPECT_EQ(DitoDepoisDoCancelamento(kNFe), std::vector<std::string>{});
  const std::vector<test::SimulatorRequest> eventos = sim_.Requests("evento");
  ASSERT_EQ(eventos.size(), 2u);
  EXPECT_EQ(eventos[1].items, std::vector<std::string>{"573"});
}

// A day at the shop: in one pass the ERP cancels one NF-e and asks the send of another, already
// authorised, whose e-mail goes out again. Each customer receives a DANFE of its own invoice: the
// cancelled one marked so, the other one with its authorisation protocol and no mark of the
// cancellation printed just before it.
TEST_F(CancelamentoTest, AfterACancellationAnotherInvoicesEmailedDANFEIsItsOwn) {
  test::SmtpTestServer correio;
  Executa("UPDATE FTP SET EMAIL_HOST = '127.0.0.1', EMAIL_PORTA = " +
          std::to_string(correio.Port()) +
          ", EMAIL_EMAIL = 'loja@empresa.com.br', EMAIL_LOGIN = NULL, EMAIL_SENHA = NULL, "
          "URL_WEBLINK = NULL, EMAIL_SERVIDORORVALIA = 0, EMAIL_USASSL = 0, EMAIL_USATSL = 0, "
          "EMAIL_ASSUNTO = 'NF-e'");
  for (const int nota : {kNFe, kNFe2}) {
    Executa("UPDATE PESSOAS SET EMAIL = 'cliente" + std::to_string(nota) +
            "@example.com' WHERE CODIGO = (SELECT IDPESSOAS FROM NF WHERE CODIGO = " +
            std::to_string(nota) + ")");
  }
  // The e-mail of a settled invoice asked again, and of a cancellation.
  Executa("UPDATE CONFIG_EMISSORELETRONICO SET NFE_ENVIAEMAIL = 1 WHERE EMPRESA = 1");
  Executa("UPDATE CONFIG SET NFE_ENVIAEMAIL = 1");
  Inicia();
  Pede(kNFe, 1);
  Pede(kNFe2, 1);
  ASSERT_TRUE(Conclui(kNFe, "100")) << Campo(kNFe, "XEVENTOMANIFESTO");
  ASSERT_TRUE(Conclui(kNFe2, "100")) << Campo(kNFe2, "XEVENTOMANIFESTO");

  // The cancellation first.
  const std::string cancela = Pedido(kNFe2, 3);
  const std::string envia = Pedido(kNFe, 1);
  Executa("EXECUTE BLOCK AS BEGIN " + cancela + "; " + envia + "; END");
  ASSERT_TRUE(Conclui(kNFe2, "101")) << Campo(kNFe2, "XEVENTOMANIFESTO");

  // The text of the DANFE e-mailed to the customer of the invoice.
  const auto danfeRecebido = [&](int nota) {
    const std::string cliente = "cliente" + std::to_string(nota) + "@example.com";
    std::string texto;
    const bool chegou = Espera([&] {
      for (const test::ReceivedMail& mail : correio.Mails()) {
        if (std::ranges::find(mail.rcptTos, cliente) == mail.rcptTos.end()) continue;
        for (const test::ReceivedAttachment& anexo : mail.attachments) {
          if (anexo.contentType != "application/pdf") continue;
          texto = test::ProgramOutput(
              {"pdftotext", dir_.Write("recebido" + std::to_string(nota) + ".pdf", anexo.data),
               "-"});
          return true;
        }
      }
      return false;
    });
    return chegou ? texto : std::string("<nenhum e-mail para ") + cliente + ">";
  };
  const std::string cancelada = danfeRecebido(kNFe2);
  EXPECT_NE(cancelada.find("NFE CANCELADA"), std::string::npos) << cancelada;
  const std::string autorizada = danfeRecebido(kNFe);
  EXPECT_EQ(autorizada.find("NFE CANCELADA"), std::string::npos) << autorizada;
  EXPECT_EQ(autorizada.find("CANCELAMENTO"), std::string::npos) << autorizada;
  EXPECT_NE(autorizada.find("PROTOCOLO DE AUTORIZAÇÃO DE USO"), std::string::npos) << autorizada;
  EXPECT_NE(autorizada.find(Campo(kNFe, "PROTOCOLO")), std::string::npos) << autorizada;
  EXPECT_EQ(Campo(kNFe, "STATUS"), "100");
}

}  // namespace
}  // namespace orv
