// What the memo says of a cancellation is what became of it: an NFC-e issued offline and not yet
// authorised is named as such and nothing is sent; a cancellation the authority registered while
// its reply was lost, or refused later as a duplicate, is done. The program runs as a business runs
// it, against a Firebird server and the simulator on the real clock.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/comunicador_fixture.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::DataNoParana;
using test::RuleFor;
using test::SimulatorRule;

constexpr int kNFe = 100;   // NF-e of the company in PR, homologation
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
            "', DATAENTRADA = '" + DataNoParana() + "' WHERE CODIGO IN (100, 103)");
    Executa("UPDATE NF SET HORASAIDA = '00:00:00' WHERE CODIGO = 100");
    Executa("UPDATE NF SET STATUS = '0', EMISSAO = 0, AMBIENTE = 0 WHERE CODIGO = 103");
    fs::copy(ORV_SOURCE_DIR "/resources/relatorios", dir_.File("relatorios"));
  }

  std::string Campo(int nota, const std::string& coluna) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(nota));
  }

  // A request of the ERP: 1 send, 3 cancel.
  void Pede(int nota, int instrucao) {
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
            std::to_string(++pedidos_) + ", " + std::to_string(nota) + ", " +
            std::to_string(instrucao) + ", '" + std::to_string(nota) + "', '" +
            (instrucao == 3 ? kMotivo : "") + "')");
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

}  // namespace
}  // namespace orv
