// The document as issued is the document authorised and kept. The program runs as a business runs
// it, against a Firebird server and the simulator (on the real clock): the authority's reply lost,
// the authority away while an offline NFC-e waits, the computer in another zone than the
// company's state, a PDF folder that cannot be written. Each stored nfeProc is the document the
// authority received and authorised.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/xml_text.h"
#include "platform/clock.h"
#include "tests/e2e/comunicador_fixture.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::RuleFor;
using test::SimulatorRule;

constexpr int kNFe = 100;   // NF-e of the company in PR, homologation
constexpr int kNFe2 = 101;  // another NF-e of it
constexpr int kNFCe = 103;  // its NFC-e

using test::ConteudoAssinado;
using test::DataNoParana;

// The program against the simulator on the real clock, with the templates it ships beside it.
class DocumentoEmitidoTest : public test::ComunicadorTest {
 protected:
  DocumentoEmitidoTest() {
    sim_.SetClock("");
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET TIMEOUTNFE = 120000 WHERE EMPRESA = 1");
    // Documents of today in Paraná, sold on the day the authority receives them (the NF-e at its
    // first minute: never after the authority receives them, whatever the hour the test runs);
    // numbered with their own ids, so a build draws a new key each time.
    Executa("UPDATE NF SET DOCUMENTO = CODIGO, DATAEMISSAO = '" + DataNoParana() +
            "', DATAENTRADA = '" + DataNoParana() + "' WHERE CODIGO IN (100, 101, 103)");
    Executa("UPDATE NF SET HORASAIDA = '00:00:00' WHERE CODIGO IN (100, 101)");
    Executa("UPDATE NF SET STATUS = '0', EMISSAO = 0, AMBIENTE = 0 WHERE CODIGO = 103");
    fs::copy(ORV_SOURCE_DIR "/resources/relatorios", dir_.File("relatorios"));
  }

  std::string Coluna(int nota, const std::string& coluna) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(nota));
  }

  // A request of the ERP: 1 send, 2 consult.
  void Solicita(int nota, int instrucao = 1) {
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
            std::to_string(++pedidos_) + ", " + std::to_string(nota) + ", " +
            std::to_string(instrucao) + ", '" + std::to_string(nota) + "', '')");
  }

  // The program in the zone, its loop started.
  void Inicia(const std::string& fuso = "America/Sao_Paulo") {
    IniciaPrograma({"TZ=" + fuso});
    ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  }

  // The requests carried out and the invoice's status as expected.
  bool Conclui(int nota, const std::string& status) {
    return Espera([&] { return Pendentes() == 0 && Coluna(nota, "STATUS") == status; });
  }

  // The digest of the document the authority authorised under the key ("" when none).
  std::string DigestAutorizado(const std::string& chave) const {
    for (const test::Autorizada& a : Autorizadas())
      if (a.chave == chave) return a.digest;
    return {};
  }

  // The invoice authorised with the document issued (`emitido`, its XML before): the row and the
  // file under its key in the authorised folder are nfeProc of that signed content, the digest
  // the protocol names; the authority received it and verified its signature.
  void ConfereAutorizadaComoEmitida(int nota, const std::string& emitido) {
    const std::string chave = Coluna(nota, "CHAVENFE");
    const std::string digest = DigestAutorizado(chave);
    ASSERT_FALSE(digest.empty()) << chave;
    EXPECT_EQ(Coluna(nota, "STATUS"), "100");
    std::string arquivo;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.File("notas")))
      if (e.path().filename() == chave + "-nfe.xml") arquivo = e.path().string();
    ASSERT_FALSE(arquivo.empty()) << "no authorised file of " << chave;
    for (const std::string& xml : {Coluna(nota, "XML"), test::ReadFile(arquivo)}) {
      EXPECT_NE(xml.find("<nfeProc"), std::string::npos);
      EXPECT_NE(xml.find("<digVal>" + digest + "</digVal>"), std::string::npos);
      EXPECT_NE(xml.find("<DigestValue>" + digest + "</DigestValue>"), std::string::npos);
      EXPECT_EQ(ConteudoAssinado(xml), ConteudoAssinado(emitido));
    }
    bool recebido = false;
    // Those refused unread (a scripted failure) were not judged.
    for (const test::SimulatorRequest& pedido : sim_.Requests("autorizacao")) {
      if (!pedido.signaturesOk || ConteudoAssinado(pedido.body) != ConteudoAssinado(emitido))
        continue;
      recebido = true;
      EXPECT_TRUE(*pedido.signaturesOk);
    }
    EXPECT_TRUE(recebido) << "the authority never received the document issued";
  }

  // The program started and the NF-e sent: the authority authorises it, a gateway answers 502.
  // The row's XML afterwards (the document sent).
  std::string EnviaComARespostaPerdida() {
    sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) {
      r.httpStatus = 502;
      r.process = true;
    }));
    Inicia();
    Solicita(kNFe);
    EXPECT_TRUE(Conclui(kNFe, "999")) << Coluna(kNFe, "XEVENTOMANIFESTO");
    return Coluna(kNFe, "XML");
  }

  int pedidos_ = 0;
};

// The authority authorised the NF-e and a gateway lost its reply (502): the row keeps the document
// it sent (the next request does not build it again under a new key), and the consultation stores
// it with its protocol.
TEST_F(DocumentoEmitidoTest, LostReplyThenConsultationStoresTheDocumentSent) {
  const std::string emitido = EnviaComARespostaPerdida();
  const std::string chave = Coluna(kNFe, "CHAVENFE");
  ASSERT_NE(DigestAutorizado(chave), "");
  EXPECT_NE(emitido.find("<DigestValue>" + DigestAutorizado(chave) + "</DigestValue>"),
            std::string::npos);

  Solicita(kNFe, 2);
  ASSERT_TRUE(Conclui(kNFe, "100")) << Coluna(kNFe, "XEVENTOMANIFESTO");

  EXPECT_EQ(Coluna(kNFe, "CHAVENFE"), chave);
  ConfereAutorizadaComoEmitida(kNFe, emitido);
}

// The same lost reply, and the next send: the consultation before it learns nothing (service
// paused), the document is sent again as it was, the authority answers it holds the key (204) and
// the consultation that follows stores it.
TEST_F(DocumentoEmitidoTest, LostReplyThenANewSendStoresTheDocumentSent) {
  const std::string emitido = EnviaComARespostaPerdida();

  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.cStat = 108; }));
  Solicita(kNFe);
  ASSERT_TRUE(Conclui(kNFe, "100")) << Coluna(kNFe, "XEVENTOMANIFESTO");

  ASSERT_EQ(sim_.Requests("autorizacao").size(), 2u);
  EXPECT_EQ(sim_.Requests("autorizacao")[1].items, std::vector<std::string>{"204"});
  ConfereAutorizadaComoEmitida(kNFe, emitido);
}

// An NFC-e issued offline waits for the authority through several failed sends (nothing
// listening, then 503 for every service): it keeps its key, dates and signature, and the
// document authorised at last is the one issued.
TEST_F(DocumentoEmitidoTest, OfflineNFCeIsAuthorisedAsIssued) {
  Executa("UPDATE NF SET EMISSAO = 8 WHERE CODIGO = 103");
  sim_.Stop();
  Inicia();
  Solicita(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "999")) << Coluna(kNFCe, "XEVENTOMANIFESTO");
  const std::string chave = Coluna(kNFCe, "CHAVENFE");
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_EQ(chave.substr(34, 1), "9");
  const std::string emitido = Coluna(kNFCe, "XML");
  ASSERT_NE(emitido.find("<dhCont>"), std::string::npos);

  const std::function<void()> falhas[] = {
      [&] {
        sim_.Restart();
        for (const char* servico : {"consulta", "autorizacao"}) {
          sim_.Script(RuleFor(servico, [](SimulatorRule& r) {
            r.httpStatus = 503;
            r.always = true;
          }));
        }
      },
      [&] { sim_.Stop(); },
  };
  for (const auto& falha : falhas) {
    falha();
    Solicita(kNFCe);
    ASSERT_TRUE(Conclui(kNFCe, "999"));
    EXPECT_EQ(Coluna(kNFCe, "CHAVENFE"), chave);
    EXPECT_EQ(Coluna(kNFCe, "XML"), emitido);
  }

  sim_.Restart();
  Solicita(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "100")) << Coluna(kNFCe, "XEVENTOMANIFESTO");

  EXPECT_EQ(Coluna(kNFCe, "CHAVENFE"), chave);
  ConfereAutorizadaComoEmitida(kNFCe, emitido);
  for (const char* campo : {"dhEmi", "dhCont"}) {
    EXPECT_EQ(ExtractTagContent(Coluna(kNFCe, "XML"), campo, false, false, true),
              ExtractTagContent(emitido, campo, false, false, true))
        << campo;
  }
}

// A PR company whose computer runs in another zone: the NF-e sold at 21:30 and at 00:20 and the
// NFC-e sold now are dated as sold in Paraná, with Paraná's offset, and authorised.
class ZonaTest : public DocumentoEmitidoTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZonaTest, DocumentsAreDatedAsSoldInTheCompanysState) {
  const std::string ontem = DataNoParana(-1);
  Executa("UPDATE NF SET DATAEMISSAO = '" + ontem + "', DATAENTRADA = '" + ontem +
          "', HORASAIDA = '21:30:00' WHERE CODIGO = 100");
  Executa("UPDATE NF SET DATAEMISSAO = '" + ontem + "', DATAENTRADA = '" + ontem +
          "', HORASAIDA = '00:20:00' WHERE CODIGO = 101");
  Inicia(GetParam());
  for (const int nota : {kNFe, kNFe2, kNFCe}) Solicita(nota);
  for (const int nota : {kNFe, kNFe2, kNFCe})
    ASSERT_TRUE(Conclui(nota, "100")) << nota << ": " << Coluna(nota, "XEVENTOMANIFESTO");

  EXPECT_EQ(ExtractTagContent(Coluna(kNFe, "XML"), "dhEmi", false, false, true),
            ontem + "T21:30:00-03:00");
  EXPECT_EQ(ExtractTagContent(Coluna(kNFe2, "XML"), "dhEmi", false, false, true),
            ontem + "T00:20:00-03:00");
  const std::string nfce = ExtractTagContent(Coluna(kNFCe, "XML"), "dhEmi", false, false, true);
  ASSERT_EQ(nfce.size(), 25u) << nfce;
  EXPECT_EQ(nfce.substr(19), "-03:00");
  // Within minutes of now in Paraná.
  const TDateTime agora = SystemClock().NowUtc() - 3.0 / 24;
  const TDateTime emissao = EncodeDateTime(
      std::stoi(nfce.substr(0, 4)), std::stoi(nfce.substr(5, 2)), std::stoi(nfce.substr(8, 2)),
      std::stoi(nfce.substr(11, 2)), std::stoi(nfce.substr(14, 2)), std::stoi(nfce.substr(17, 2)));
  EXPECT_LT(std::abs(agora - emissao) * 24 * 60, 10.0) << nfce;
}

INSTANTIATE_TEST_SUITE_P(Fusos, ZonaTest,
                         ::testing::Values("UTC", "America/Manaus", "America/Sao_Paulo"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string nome = info.param;
                           for (char& c : nome)
                             if (c == '/') c = '_';
                           return nome;
                         });

// A DANFE whose folder cannot be written is said in the memo and the event log; once the folder
// is right again, the next request makes it.
TEST_F(DocumentoEmitidoTest, ADANFEThatCannotBeWrittenIsReported) {
  dir_.Write("ocupado", "a file where the folder should be");
  Executa("UPDATE CONFIG_EMISSORELETRONICO SET PATH_PDF = '" + dir_.File("ocupado/pdf") +
          "' WHERE EMPRESA = 1");
  Inicia();
  Solicita(kNFe);
  ASSERT_TRUE(EsperaSaida("Erro ao gerar DANFE: "));
  EXPECT_NE(saida_.back().find("ocupado"), std::string::npos) << saida_.back();
  ASSERT_TRUE(Conclui(kNFe, "100"));
  const std::string registro = RegistroDeEventos();
  EXPECT_NE(registro.find("DANFE da nota 100"), std::string::npos) << registro;

  Executa("UPDATE CONFIG_EMISSORELETRONICO SET PATH_PDF = '" + dir_.File("pdf") +
          "' WHERE EMPRESA = 1");
  const std::string chave = Coluna(kNFe, "CHAVENFE");
  Solicita(kNFe);
  ASSERT_TRUE(test::WaitUntil([&] {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.File("pdf")))
      if (e.path().filename() == chave + "-nfe.pdf") return true;
    return false;
  }));
}

}  // namespace
}  // namespace orv
