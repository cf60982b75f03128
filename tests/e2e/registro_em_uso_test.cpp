// The ERP at work beside the program, as a shop runs it: a clerk keeps an invoice open on a screen
// in edit (its session holds the row with an update it has not saved), or deletes an invoice the
// program is sending. A held row never holds the queue nor loses what the authority answered, and
// is said once in words naming the invoice; a deleted one is said loudly. The program runs against
// a Firebird server and the simulator on the real clock.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/erp_session.h"

namespace orv {
namespace {

using test::DataNoParana;
using test::SessaoDoERP;

constexpr int kNFe = 100;   // NF-e of the company in PR, homologation
constexpr int kNFCe = 103;  // its NFC-e, the till's
constexpr char kMotivo[] = "Venda cancelada a pedido do cliente";

class RegistroEmUsoTest : public test::ComunicadorTest {
 protected:
  RegistroEmUsoTest() {
    sim_.SetClock("");
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET TIMEOUTNFE = 120000 WHERE EMPRESA = 1");
    // Documents of today in Paraná, numbered with their own ids.
    Executa("UPDATE NF SET DOCUMENTO = CODIGO, DATAEMISSAO = '" + DataNoParana() +
            "', DATAENTRADA = '" + DataNoParana() + "' WHERE CODIGO IN (100, 103)");
    Executa("UPDATE NF SET HORASAIDA = '00:00:00' WHERE CODIGO = 100");
    Executa("UPDATE NF SET STATUS = '0', EMISSAO = 0, AMBIENTE = 0 WHERE CODIGO = 103");
    std::filesystem::copy(ORV_SOURCE_DIR "/resources/relatorios", dir_.File("relatorios"));
  }

  std::string Campo(int nota, const std::string& coluna) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(nota));
  }
  // The requests of the invoice still in the table.
  std::string PedidosDa(int nota) {
    return Valor("SELECT COUNT(*) FROM NFE_INSTRUCAO WHERE IDNFE = " + std::to_string(nota));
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

  bool Conclui(int nota, const std::string& status) {
    return Espera([&] { return PedidosDa(nota) == "0" && Campo(nota, "STATUS") == status; });
  }

  // Passes of the loop went by: requests of an invoice that does not exist carried out.
  void PassagensDepois() {
    for (int i = 0; i < 2; ++i) ConsultaInexistente(900 + ++pedidos_);
  }

  // No line of the program's output and no entry of the event log holds the driver's words.
  void NadaDoDriver() {
    const std::string registro = RegistroDeEventos();
    for (const char* palavras : {"FireDAC", "deadlock", "update conflicts", "lock time-out"}) {
      EXPECT_TRUE(Linhas(palavras).empty()) << palavras;
      EXPECT_EQ(registro.find(palavras), std::string::npos) << palavras;
    }
  }

  int pedidos_ = 0;
};

// A clerk keeps the NF-e open in the ERP when its authorisation comes back, and the till sends an
// NFC-e meanwhile: the NFC-e is authorised while the NF-e's row is held; the NF-e's authorisation
// waits for its row, said once in words naming the invoice, its request kept through the passes;
// once the clerk leaves the screen the NF-e is recorded authorised and the wait's end is said.
TEST_F(RegistroEmUsoTest, AnInvoiceTheERPHoldsNeverHoldsTheQueueNorLosesItsAuthorisation) {
  sim_.Script(test::kRespostaRetida);
  Inicia();
  Pede(kNFe, 1);
  ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));
  std::optional<SessaoDoERP> erp(std::in_place, Parametros(), kNFe);
  LiberaResposta();
  const std::string emUso = "Nota 100 em uso por outro programa";
  ASSERT_TRUE(
      EsperaSaida(emUso + ": o resultado do envio (100 - Autorizado o uso da NF-e, protocolo "));

  Pede(kNFCe, 1);
  ASSERT_TRUE(Conclui(kNFCe, "100")) << Campo(kNFCe, "XEVENTOMANIFESTO");
  PassagensDepois();
  EXPECT_EQ(PedidosDa(kNFe), "1");
  EXPECT_NE(Campo(kNFe, "STATUS"), "100");

  erp->Libera();
  ASSERT_TRUE(Conclui(kNFe, "100")) << Campo(kNFe, "XEVENTOMANIFESTO");
  ASSERT_TRUE(EsperaSaida("Falha encerrada após "));
  EXPECT_NE(saida_.back().find(emUso), std::string::npos) << saida_.back();
  EXPECT_EQ(Linhas(emUso + ":").size(), 1u);
  EXPECT_EQ(Pedidos("autorizacao"), 2u);
  std::string protocolos;
  for (const test::Autorizada& autorizada : Autorizadas(&protocolos)) {
    if (autorizada.chave == Campo(kNFe, "CHAVENFE")) {
      EXPECT_EQ(Campo(kNFe, "PROTOCOLO"), autorizada.protocolo);
    }
  }
  EXPECT_EQ(protocolos, "2");
  NadaDoDriver();
}

// The authority registers the cancellation of an NF-e a clerk keeps open in the ERP: the
// cancellation waits for the row, said once, its request kept; the row never stays authorised:
// once the clerk leaves the screen it takes the cancellation, asked of the authority and not sent
// again, and the request ends without an error.
TEST_F(RegistroEmUsoTest, ACancellationTheAuthorityRegisteredIsRecordedOnceTheRowIsFree) {
  Inicia();
  Pede(kNFe, 1);
  ASSERT_TRUE(Conclui(kNFe, "100")) << Campo(kNFe, "XEVENTOMANIFESTO");
  std::optional<SessaoDoERP> erp(std::in_place, Parametros(), kNFe);

  Pede(kNFe, 3);
  ASSERT_TRUE(EsperaSaida(
      "Nota 100 em uso por outro programa: o cancelamento registrado pela SEFAZ (135 - "));
  PassagensDepois();
  EXPECT_EQ(PedidosDa(kNFe), "1");
  EXPECT_EQ(Campo(kNFe, "STATUS"), "100");

  erp->Libera();
  ASSERT_TRUE(Conclui(kNFe, "101")) << Campo(kNFe, "XEVENTOMANIFESTO");
  EXPECT_EQ(Pedidos("evento"), 1u);
  EXPECT_TRUE(Linhas("Erro ao cancelar").empty());
  EXPECT_EQ(Linhas("em uso por outro programa:").size(), 1u);
  NadaDoDriver();
}

// The ERP deletes the NFC-e while the authority authorises it: saved before the answer comes, or
// while the program's write of the answer waits for the deletion not yet saved. Either way the
// authorisation is said loudly in the memo and the event log, with the number, the key, the
// protocol and where the document and its DANFC-e are, and the request ends.
class ExclusaoTest : public RegistroEmUsoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExclusaoTest, AnNFCeTheERPDeletedWhileItWasAuthorisedIsSaidLoudly) {
  const bool duranteAEspera = GetParam();
  sim_.Script(test::kRespostaRetida);
  Inicia();
  Pede(kNFCe, 1);
  ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));
  const std::string chave = Campo(kNFCe, "CHAVENFE");
  ASSERT_EQ(chave.size(), 44u);
  {
    SessaoDoERP erp(Parametros(), kNFCe);
    erp.Executa("DELETE FROM NF WHERE CODIGO = " + std::to_string(kNFCe));
    if (duranteAEspera) {
      LiberaResposta();
      ASSERT_TRUE(EsperaComando("UPDATE NF SET"));
    }
    erp.Grava();
  }
  if (!duranteAEspera) LiberaResposta();

  ASSERT_TRUE(EsperaSaida("ATENÇÃO: a nota 103 (código 103) foi excluída do banco de dados"));
  const std::string linha = saida_.back();
  const std::vector<test::Autorizada> autorizadas = Autorizadas();
  ASSERT_EQ(autorizadas.size(), 1u);
  EXPECT_EQ(autorizadas[0].chave, chave);
  for (const std::string& parte :
       {"sob a chave " + chave + ": 100 - Autorizado o uso da NF-e, protocolo " +
            autorizadas[0].protocolo,
        std::string("Documento guardado em "), std::string("DANFE em ")}) {
    EXPECT_NE(linha.find(parte), std::string::npos) << parte << " in " << linha;
  }
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  bool danfce = false;
  for (const std::string& pdf : PDFs()) danfce = danfce || pdf.ends_with(chave + "-nfe.pdf");
  EXPECT_TRUE(danfce);
  const std::string registro = RegistroDeEventos();
  EXPECT_NE(registro.find("sob a chave " + chave), std::string::npos) << registro;
  EXPECT_NE(registro.find(autorizadas[0].protocolo), std::string::npos) << registro;
}

INSTANTIATE_TEST_SUITE_P(Momentos, ExclusaoTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WhileTheWriteWaits" : "BeforeTheAnswer";
                         });

}  // namespace
}  // namespace orv
