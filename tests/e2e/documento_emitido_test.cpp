// The document as issued is the document authorised and kept. The program runs as a business runs
// it, against a Firebird server and the simulator (on the real clock): the authority's reply lost,
// the authority away while an offline NFC-e waits, the computer in another zone than the
// company's state, a PDF folder that cannot be written. Each stored nfeProc is the document the
// authority received and authorised.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/xml_text.h"
#include "platform/clock.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/firebird_server.h"
#include "tests/support/json.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RuleFor;
using test::SimulatorRule;

constexpr int kNFe = 100;   // NF-e of the company in PR, homologation
constexpr int kNFe2 = 101;  // another NF-e of it
constexpr int kNFCe = 103;  // its NFC-e
constexpr auto kLimite = 180s;

const std::string& BancoDeOrigem() {
  static const test::TempDir pasta;
  static const std::string arquivo = test::CompanyDatabase(
      pasta, "origem.fdb",
      test::ReadFile(ORV_SOURCE_DIR "/tests/operations/data/notas_fiscais.sql"));
  return arquivo;
}

// The date in Paraná `dias` days from today, "yyyy-mm-dd".
std::string DataNoParana(int dias = 0) {
  return FormatDateTime("yyyy-mm-dd", SystemClock().NowUtc() - 3.0 / 24 + dias);
}

// The signed content of a document and its signature value, however the elements around it are
// written: what the authority verified when it received the document.
std::string ConteudoAssinado(const std::string& xml) {
  const std::size_t inicio = xml.find("<infNFe ");
  const std::size_t fim = xml.find("</infNFe>");
  if (inicio == std::string::npos || fim == std::string::npos) return {};
  return xml.substr(inicio, fim - inicio) +
         ExtractTagContent(xml, "SignatureValue", false, false, true);
}

class DocumentoEmitidoTest : public ::testing::Test {
 protected:
  DocumentoEmitidoTest() {
    banco_ = servidor_.File("empresa.fdb");
    fs::copy_file(BancoDeOrigem(), banco_);
    db::ConnectionParams p;
    p.server = servidor_.Host();
    p.database = banco_;
    p.userName = servidor_.User();
    p.password = servidor_.Password();
    p.characterSet = "ISO8859_1";
    conexao_ = std::make_unique<db::Connection>(p);

    const test::TestCertificates& certificados = test::TestCerts();
    SQL("UPDATE CONFIG_EMISSORELETRONICO SET PATH_LOG = '" + dir_.File("Log") +
        "', PATH_EMITIDOS = '" + dir_.File("Emitidos") + "', PATH_EVENTOS = '" +
        dir_.File("Eventos") + "', PATH_INUTILIZADOS = '" + dir_.File("Inutilizados") +
        "', PATH_DOWNLOAD = '" + dir_.File("Downloads") + "', PATH_PDF = '" + dir_.File("PDF") +
        "', PATH_SCHEMAS = '" ORV_SOURCE_DIR "/resources/schemas/nfe-4.00', CERTIFICADO_SENHA = '" +
        certificados.Senha + "', TIMEOUTNFE = 120000 WHERE EMPRESA = 1");
    // Documents of today in Paraná, sold on the day the authority receives them; numbered with
    // their own ids, so a build draws a new key each time.
    SQL("UPDATE NF SET DOCUMENTO = CODIGO, DATAEMISSAO = '" + DataNoParana() +
        "', DATAENTRADA = '" + DataNoParana() + "' WHERE CODIGO IN (100, 101, 103)");
    SQL("UPDATE NF SET STATUS = '0', EMISSAO = 0, AMBIENTE = 0 WHERE CODIGO = 103");
    for (const char* pasta : {"Log", "Emitidos", "Eventos", "Inutilizados", "Downloads", "PDF"})
      fs::create_directories(dir_.File(pasta));
    // The program with the templates it ships beside it.
    programa_ = dir_.File("vorncomunicador");
    fs::copy_file(ORV_PROGRAM, programa_);
    fs::permissions(programa_, fs::perms::owner_all);
    fs::copy(ORV_SOURCE_DIR "/resources/relatorios", dir_.File("relatorios"));
    sim_.WriteServiceTable(dir_.File("OrvNFeServicos.ini"));
    dir_.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + servidor_.Host() + ":" +
                                     banco_ + "\r\nIP=" + servidor_.Host() + "\r\nCAMINHO=" +
                                     banco_ + "\r\nUSERBD=" + servidor_.User() + "\r\nPASSBD=" +
                                     servidor_.Password() + "\r\n[DFE]\r\ncertificado=" +
                                     certificados.EmpresaPfx + "\r\nArquivoCAServidor=" +
                                     certificados.CaCert + "\r\n");
  }

  ~DocumentoEmitidoTest() override {
    if (processo_) processo_->Kill();
    if (::testing::Test::HasFailure())
      for (const std::string& linha : saida_) std::cerr << "  | " << linha << '\n';
  }

  void SQL(const std::string& comando) {
    db::Query q(*conexao_);
    q.SetSql(comando);
    q.Execute();
    conexao_->DefaultTransaction().Commit();
  }

  std::string Coluna(int nota, const std::string& coluna) {
    db::Query q(*conexao_);
    q.SetSql("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(nota));
    q.Open();
    const std::string valor = q.Fields(0).IsNull() ? "<NULL>" : Trim(q.Fields(0).AsString());
    q.Close();
    conexao_->DefaultTransaction().Commit();
    return valor;
  }

  // A request of the ERP: 1 send, 2 consult.
  void Solicita(int nota, int instrucao = 1) {
    SQL("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
        std::to_string(++pedidos_) + ", " + std::to_string(nota) + ", " +
        std::to_string(instrucao) + ", '" + std::to_string(nota) + "', '')");
  }

  bool Atendidas() {
    db::Query q(*conexao_);
    q.SetSql("SELECT COUNT(*) FROM NFE_INSTRUCAO");
    q.Open();
    const bool nenhuma = q.Fields(0).AsInteger() == 0;
    q.Close();
    conexao_->DefaultTransaction().Commit();
    return nenhuma;
  }

  // The program in the zone, its output read line by line.
  void Inicia(const std::string& fuso = "America/Sao_Paulo") {
    processo_ = std::make_unique<test::ChildProcess>(
        test::HeadlessProgram(programa_, {"TZ=" + fuso}), test::ChildProcess::Output::kCapture);
    ASSERT_TRUE(Saida("Serviço Iniciado!"));
  }

  // Reads the output up to a line holding the text; false when it ends first.
  bool Saida(const std::string& texto) {
    try {
      for (;;) {
        saida_.push_back(processo_->ReadLine(kLimite));
        if (saida_.back().find(texto) != std::string::npos) return true;
      }
    } catch (const std::runtime_error&) {
      return false;
    }
  }

  // The requests carried out and the invoice's status as expected.
  bool Conclui(int nota, const std::string& status) {
    return test::WaitUntil([&] { return Atendidas() && Coluna(nota, "STATUS") == status; },
                           kLimite);
  }

  // What the authority holds for the key: its digest ("" when it holds none).
  std::string DigestAutorizado(const std::string& chave) const {
    const test::Json loja = test::ParseJson(test::ReadFile(sim_.StateFolder() + "/store.json"));
    const test::Json* documento = loja.Field("documents")->Field(chave);
    return documento == nullptr || test::Text(*documento, "cStat") != "100"
               ? std::string()
               : test::Text(*documento, "digVal");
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
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.File("Emitidos")))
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

  test::FirebirdServer servidor_;
  test::SefazSimulator sim_;
  test::TempDir dir_;
  std::string banco_;
  std::string programa_;
  std::unique_ptr<db::Connection> conexao_;
  std::unique_ptr<test::ChildProcess> processo_;
  std::vector<std::string> saida_;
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
  SQL("UPDATE NF SET EMISSAO = 8 WHERE CODIGO = 103");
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
  SQL("UPDATE NF SET DATAEMISSAO = '" + ontem + "', DATAENTRADA = '" + ontem +
      "', HORASAIDA = '21:30:00' WHERE CODIGO = 100");
  SQL("UPDATE NF SET DATAEMISSAO = '" + ontem + "', DATAENTRADA = '" + ontem +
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
  SQL("UPDATE CONFIG_EMISSORELETRONICO SET PATH_PDF = '" + dir_.File("ocupado/PDF") +
      "' WHERE EMPRESA = 1");
  Inicia();
  Solicita(kNFe);
  ASSERT_TRUE(Saida("Erro ao gerar DANFE: "));
  EXPECT_NE(saida_.back().find("ocupado"), std::string::npos) << saida_.back();
  ASSERT_TRUE(Conclui(kNFe, "100"));
  std::string registro;
  for (const fs::directory_entry& e : fs::directory_iterator(dir_.File("log")))
    registro += test::ReadFile(e.path().string());
  EXPECT_NE(registro.find("DANFE da nota 100"), std::string::npos) << registro;

  SQL("UPDATE CONFIG_EMISSORELETRONICO SET PATH_PDF = '" + dir_.File("PDF") +
      "' WHERE EMPRESA = 1");
  const std::string chave = Coluna(kNFe, "CHAVENFE");
  Solicita(kNFe);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.File("PDF")))
          if (e.path().filename() == chave + "-nfe.pdf") return true;
        return false;
      },
      kLimite));
}

}  // namespace
}  // namespace orv
