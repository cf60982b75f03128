// A document's fate decided by evidence, as a business meets it: the program runs against a
// Firebird server and the simulator (on the real clock) while the authority answers without
// judging the document, drops a post it read, answers 503 or is away; a document fails its schema;
// the program is stopped in the consultation before a send; the ERP's database is restored on
// another workstation. What is issued stays issued and is authorised as issued, what never left
// is never issued, and a number the authority holds is never issued again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/unicode.h"
#include "dfe/xml/xml_text.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/mute_server.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ConteudoAssinado;
using test::DataNoParana;
using test::RuleFor;
using test::SimulatorRule;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kNFe = 100;   // NF-e of the company in PR, homologation
constexpr int kNFCe = 103;  // its NFC-e

// The position of the emission type in an access key: "1" normal, "9" offline.
constexpr std::size_t kTipoEmissao = 34;

// The digest a document was signed with.
std::string Digest(const std::string& xml) {
  return ExtractTagContent(xml, "DigestValue", false, false, true);
}

// Whether two texts hold the same signed document (see ConteudoAssinado).
::testing::AssertionResult MesmoDocumento(const std::string& a, const std::string& b) {
  if (!ConteudoAssinado(a).empty() && ConteudoAssinado(a) == ConteudoAssinado(b))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "signed documents differ: digests \"" << Digest(a) << "\" and \"" << Digest(b) << "\"";
}

// The key of the document a send carried ("" when none).
std::string ChaveEnviada(const std::string& corpo) {
  const std::size_t id = corpo.find("Id=\"NFe");
  return id == std::string::npos ? std::string() : corpo.substr(id + 7, 44);
}

class DestinoTest : public test::ComunicadorTest {
 protected:
  // Today's documents of the company in Paraná, numbered with their own ids (each build draws a
  // new key), the NFC-e in normal emission; the templates the program ships beside it.
  DestinoTest() {
    sim_.SetClock("");
    Executa("UPDATE NF SET DOCUMENTO = CODIGO, DATAEMISSAO = '" + DataNoParana() +
            "', DATAENTRADA = '" + DataNoParana() + "' WHERE CODIGO IN (100, 103)");
    Executa("UPDATE NF SET HORASAIDA = '00:00:00' WHERE CODIGO = 100");
    Executa("UPDATE NF SET STATUS = '0', EMISSAO = 0 WHERE CODIGO = 103");
    fs::copy(ORV_SOURCE_DIR "/resources/relatorios", dir_.File("relatorios"));
  }

  // The NFC-e issued in production, by a company that goes offline by itself when the authority
  // fails.
  void NFCeEmProducao() {
    sim_.SetEnvironment("1");
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET AMBIENTE = 1 WHERE EMPRESA = 1");
    Executa("UPDATE NF SET AMBIENTE = 1 WHERE CODIGO = 103");
    Executa("UPDATE CONFIG SET NFCE_CONTINGENCIAAUTOMATICA = 1");
  }

  // The NFC-e issued offline while the authority is away: its send ends 999 with the document
  // issued under an offline key, which `chave` takes.
  void EmiteOfflineSemAutoridade(std::string& chave) {
    NFCeEmProducao();
    Executa("UPDATE NF SET EMISSAO = 8 WHERE CODIGO = 103");
    sim_.Stop();
    Inicia();
    Envia(kNFCe);
    ASSERT_TRUE(Conclui(kNFCe, "999"));
    chave = Campo(kNFCe, "CHAVENFE");
    ASSERT_EQ(chave.size(), 44u);
    ASSERT_EQ(chave[kTipoEmissao], '9');
  }

  std::string Campo(int nota, const std::string& coluna) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(nota));
  }

  // A send request of the ERP for the invoice.
  void Envia(int nota) {
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
            std::to_string(++pedidos_) + ", " + std::to_string(nota) + ", 1, '" +
            std::to_string(nota) + "', '')");
  }

  // The requests carried out (their outcome is stored with their removal), the invoice's status
  // as expected.
  ::testing::AssertionResult Conclui(int nota, const std::string& status) {
    if (!Espera([&] { return Pendentes() == 0; }))
      return ::testing::AssertionFailure() << Pendentes() << " requests left";
    const std::string atual = Campo(nota, "STATUS");
    if (atual == status) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "status " << atual << " (" << Campo(nota, "XEVENTOMANIFESTO") << ")";
  }

  // Every PDF the program left for the key, anywhere in its folder.
  std::vector<std::string> PDFs(const std::string& chave) const {
    std::vector<std::string> pdfs;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.Path()))
      if (e.is_regular_file() && e.path().filename() == chave + "-nfe.pdf")
        pdfs.push_back(e.path());
    return pdfs;
  }

  // The DANFC-e of the key is made once (waiting for it): it shows the key, and its QR code the
  // digest of the document printed, which it returns.
  void ConfereImpresso(const std::string& chave, std::string& digest) {
    ASSERT_TRUE(Espera([&] { return !PDFs(chave).empty(); })) << "no DANFC-e of " << chave;
    const std::vector<std::string> pdfs = PDFs(chave);
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_THAT(test::ProgramOutput({"pdftotext", pdfs[0], "-"}),
                HasSubstr(FormatAccessKeyBlocks(chave)));
    test::ProgramOutput({"pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", "-singlefile",
                         pdfs[0], dir_.File("danfce")});
    const std::string qrCode = test::ProgramOutput(
        {"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", dir_.File("danfce.png")});
    // Offline: "...?p=<key>|2|<environment>|<day>|<total>|<digest in hex>|<token id>|<hash>".
    const std::size_t inicio = qrCode.find("p=" + chave + "|");
    ASSERT_NE(inicio, std::string::npos) << qrCode;
    std::vector<std::string> partes;
    std::istringstream campos(qrCode.substr(inicio + 2));
    for (std::string parte; std::getline(campos, parte, '|');) partes.push_back(parte);
    ASSERT_GE(partes.size(), 6u) << qrCode;
    digest.clear();
    for (std::size_t i = 0; i + 1 < partes[5].size(); i += 2)
      digest += static_cast<char>(std::stoi(partes[5].substr(i, 2), nullptr, 16));
  }

  // The invoice authorised once, under the key and with the document issued (`emitido`): the only
  // document the authority authorised, of that digest; the row's status, protocol and processed
  // document are the authorisation joined to that very document.
  void ConfereAutorizadaComoEmitida(int nota, const std::string& chave,
                                    const std::string& emitido) {
    const std::vector<test::Autorizada> autorizadas = Autorizadas();
    ASSERT_EQ(autorizadas.size(), 1u);
    EXPECT_EQ(autorizadas[0].chave, chave);
    EXPECT_EQ(autorizadas[0].digest, Digest(emitido));
    EXPECT_EQ(Campo(nota, "STATUS"), "100");
    EXPECT_EQ(Campo(nota, "CHAVENFE"), chave);
    EXPECT_EQ(Campo(nota, "PROTOCOLO"), autorizadas[0].protocolo);
    const std::string xml = Campo(nota, "XML");
    EXPECT_THAT(xml, HasSubstr("<nfeProc"));
    EXPECT_THAT(xml, HasSubstr("<digVal>" + autorizadas[0].digest + "</digVal>"));
    EXPECT_TRUE(MesmoDocumento(xml, emitido));
  }

  // Stops the program (SIGTERM) and reads the rest of its output: its exit status.
  int Encerra() {
    processo_->Signal(SIGTERM);
    std::string linha;
    for (std::istringstream resto(processo_->ReadAll(test::kCeiling)); std::getline(resto, linha);)
      saida_.push_back(linha);
    const int status = processo_->Wait(test::kCeiling);
    processo_.reset();
    return status;
  }

  // The program's output read so far, one line after the other.
  std::string Saida() const {
    std::string texto;
    for (const std::string& linha : saida_) texto += linha + "\n";
    return texto;
  }

  // What the authority received of the documents, oldest first: consultations and sends.
  std::vector<test::SimulatorRequest> Trocas() const {
    std::vector<test::SimulatorRequest> trocas;
    for (test::SimulatorRequest& pedido : sim_.Requests())
      if (pedido.service == "consulta" || pedido.service == "autorizacao")
        trocas.push_back(std::move(pedido));
    return trocas;
  }

  // The authorisation service of the service table at `base` (every model, state and
  // environment), the other services at the simulator's.
  void AutorizacaoEm(const std::string& base) {
    std::string tabela = sim_.ServiceTable();
    const std::string servico = "NfeAutorizacao_4.00=" + sim_.BaseUrl();
    const std::string parado = "NfeAutorizacao_4.00=" + base;
    for (std::size_t i = tabela.find(servico); i != std::string::npos;
         i = tabela.find(servico, i + parado.size())) {
      tabela.replace(i, servico.size(), parado);
    }
    dir_.Write("OrvNFeServicos.ini", tabela);
  }

  // The NFC-e of one more unit than printed: 514.15 instead of 384.15.
  void UmaUnidadeAMais() {
    Executa(
        "UPDATE NF_PRODUTOS SET QUANTIDADE = 2, QUANTIDADETRIBUTAVEL = 2, VALORTOTAL = 260 WHERE "
        "CODIGO = 41");
    Executa("UPDATE NF SET VALORPRODUTO = 508.15, VALORTOTAL = 514.15 WHERE CODIGO = 103");
  }
  void SemAUnidadeAMais() {
    Executa(
        "UPDATE NF_PRODUTOS SET QUANTIDADE = 1, QUANTIDADETRIBUTAVEL = 1, VALORTOTAL = 130 WHERE "
        "CODIGO = 41");
    Executa("UPDATE NF SET VALORPRODUTO = 378.15, VALORTOTAL = 384.15 WHERE CODIGO = 103");
  }

  int pedidos_ = 0;
};

// ---- Answers that judge nothing ----

// An NFC-e issued offline and printed while the authority was away: once it is back, its
// consultation answers that it does not know the key (217) and its authorisation answers lot
// statuses (no protocol of the document). Those judged nothing: the document keeps its key, its
// moments and its content, is neither rebuilt nor mended nor printed again, and once the
// authority answers normally it is authorised as issued.
TEST_F(DestinoTest, AnOfflineNFCeAnsweredWithoutJudgementIsAuthorisedAsIssued) {
  std::string chave;
  ASSERT_NO_FATAL_FAILURE(EmiteOfflineSemAutoridade(chave));
  const std::string emitido = Campo(kNFCe, "XML");
  const std::string dhEmi = ExtractTagContent(emitido, "dhEmi", false, false, true);
  const std::string dhCont = ExtractTagContent(emitido, "dhCont", false, false, true);
  ASSERT_FALSE(dhCont.empty());
  std::string digestImpresso;
  ASSERT_NO_FATAL_FAILURE(ConfereImpresso(chave, digestImpresso));
  EXPECT_EQ(digestImpresso, Digest(emitido));

  sim_.Restart();
  for (const int lote : {108, 109}) {
    SCOPED_TRACE(lote);
    sim_.ClearScript();
    sim_.Script(RuleFor("autorizacao", [lote](SimulatorRule& r) {
      r.cStat = lote;
      r.always = true;
    }));
    const std::size_t envios = Pedidos("autorizacao");
    Envia(kNFCe);
    ASSERT_TRUE(Conclui(kNFCe, "999"));

    ASSERT_GT(Pedidos("autorizacao"), envios);
    EXPECT_EQ(sim_.Requests("consulta").back().cStat, 217);
    const std::vector<test::SimulatorRequest> pedidos = sim_.Requests("autorizacao");
    for (std::size_t i = envios; i < pedidos.size(); ++i) {
      EXPECT_EQ(pedidos[i].cStat, lote);
      EXPECT_TRUE(MesmoDocumento(pedidos[i].body, emitido));
    }
    EXPECT_EQ(Campo(kNFCe, "CHAVENFE"), chave);
    EXPECT_TRUE(Campo(kNFCe, "XML") == emitido) << "the issued document changed";
    EXPECT_EQ(Campo(kNFCe, "EMISSAO"), "8");
    EXPECT_TRUE(Autorizadas().empty());
  }

  sim_.ClearScript();
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "100"));
  ConfereAutorizadaComoEmitida(kNFCe, chave, emitido);
  const std::string autorizado = Campo(kNFCe, "XML");
  EXPECT_EQ(ExtractTagContent(autorizado, "dhEmi", false, false, true), dhEmi);
  EXPECT_EQ(ExtractTagContent(autorizado, "dhCont", false, false, true), dhCont);
  EXPECT_EQ(PDFs(chave).size(), 1u);
  EXPECT_EQ(Encerra(), 0);
  EXPECT_THAT(Saida(), Not(HasSubstr("refeito")));
  EXPECT_THAT(Cp1252ToUtf8(RegistroDeEventos()),
              Not(HasSubstr("Documento emitido em contingência")));
}

// ---- What never left ----

// An NFC-e whose data fail the schema (an NCM with a letter) never leaves and is never issued:
// the company's automatic contingency does not take it offline, the row keeps status 999 and the
// cause, and holds no signed document. The ERP corrects the NCM and asks again: the corrected
// document is authorised.
TEST_F(DestinoTest, ADocumentThatFailsItsSchemaIsNotIssuedAndItsCorrectionIsAuthorised) {
  NFCeEmProducao();
  Executa("UPDATE NCM SET NCM = '2202100A' WHERE CODIGO = 1");
  Inicia();
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "999"));

  EXPECT_THAT(Campo(kNFCe, "XEVENTOMANIFESTO"), HasSubstr("2202100A"));
  EXPECT_EQ(Campo(kNFCe, "EMISSAO"), "0");
  const std::string chave = Campo(kNFCe, "CHAVENFE");
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_EQ(chave[kTipoEmissao], '1');
  EXPECT_THAT(Campo(kNFCe, "XML"), Not(HasSubstr("<Signature")));
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_TRUE(EsperaSaida("Erro ao enviar NFE/NFCe: Falha na validação"));

  Executa("UPDATE NCM SET NCM = '22021000' WHERE CODIGO = 1");
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "100"));
  ASSERT_EQ(Pedidos("autorizacao"), 1u);
  const std::string enviado = sim_.Requests("autorizacao")[0].body;
  EXPECT_THAT(enviado, HasSubstr("<NCM>22021000</NCM>"));
  EXPECT_THAT(enviado, Not(HasSubstr("2202100A")));
  ConfereAutorizadaComoEmitida(kNFCe, Campo(kNFCe, "CHAVENFE"), enviado);
  EXPECT_EQ(Campo(kNFCe, "CHAVENFE")[kTipoEmissao], '1');
  EXPECT_TRUE(PDFs(chave).empty());
}

// Stopped (SIGTERM) while the authority holds its answer to the consultation that comes before
// the send: the document built is neither signed nor kept as issued nor built again, nothing is
// recorded of the send, no authorisation is asked for, the request stays; started again, the
// program carries it out.
TEST_F(DestinoTest, AStopDuringTheConsultationBeforeASendLeavesTheRequestForTheNextStart) {
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.hold = "consulta"; }));
  Envia(kNFe);
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pedidos("consulta") >= 1; }));
  const std::string chave = Campo(kNFe, "CHAVENFE");
  ASSERT_EQ(sim_.Requests("consulta")[0].keys, std::vector<std::string>{chave});
  const std::string construido = Campo(kNFe, "XML");

  EXPECT_EQ(Encerra(), 0);
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(Campo(kNFe, "STATUS"), "0");
  EXPECT_EQ(Campo(kNFe, "CHAVENFE"), chave);
  EXPECT_TRUE(Campo(kNFe, "XML") == construido) << "the document built changed";
  EXPECT_THAT(Campo(kNFe, "XML"), Not(HasSubstr("<Signature")));
  EXPECT_EQ(Campo(kNFe, "XEVENTOMANIFESTO"), "<NULL>");

  Inicia();
  ASSERT_TRUE(Conclui(kNFe, "100"));
  ASSERT_EQ(Pedidos("autorizacao"), 1u);
  ConfereAutorizadaComoEmitida(kNFe, Campo(kNFe, "CHAVENFE"), sim_.Requests("autorizacao")[0].body);
}

// ---- A post dropped on a reused connection ----

struct Queda {
  const char* nome;
  bool processada;  // the authority authorised the post it dropped
  bool parada;      // the authority stopped once it read the post, until the next request
};

void PrintTo(const Queda& queda, std::ostream* os) {
  *os << queda.nome;
}

class QuedaTest : public DestinoTest, public ::testing::WithParamInterface<Queda> {};

// The consultation before the send opens the connection; the send's post goes on it and the
// authority reads it and closes the connection without a reply. The post may have reached the
// authority: it went once, the row keeps the signed document sent (status 999), which is neither
// rebuilt nor taken offline; the next request consults first and ends authorised once, with that
// document.
TEST_P(QuedaTest, APostDroppedOnAReusedConnectionMayHaveReachedTheAuthority) {
  const Queda& queda = GetParam();
  NFCeEmProducao();
  sim_.Script(RuleFor("autorizacao", [&](SimulatorRule& r) {
    r.drop = true;
    r.process = queda.processada;
    if (queda.parada) r.hold = "queda";
  }));
  Inicia();
  Envia(kNFCe);
  if (queda.parada) {
    ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));
    sim_.Stop();
  }
  const ::testing::AssertionResult guardada = Conclui(kNFCe, "999");

  const std::vector<test::SimulatorRequest> pedidos = Trocas();
  EXPECT_EQ(Pedidos("autorizacao"), 1u) << "the post went more than once";
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].service, "consulta");
  EXPECT_EQ(pedidos[1].service, "autorizacao");
  EXPECT_EQ(pedidos[1].httpStatus, 0);
  ASSERT_TRUE(guardada);
  const std::string enviado = pedidos[1].body;
  const std::string chave = Campo(kNFCe, "CHAVENFE");
  EXPECT_EQ(ChaveEnviada(enviado), chave);
  EXPECT_EQ(chave[kTipoEmissao], '1');
  EXPECT_EQ(Campo(kNFCe, "EMISSAO"), "0");
  const std::string emitido = Campo(kNFCe, "XML");
  EXPECT_THAT(emitido, HasSubstr("<Signature"));
  EXPECT_TRUE(MesmoDocumento(emitido, enviado));
  EXPECT_TRUE(PDFs(chave).empty());

  if (queda.parada) sim_.Restart();
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "100"));
  const std::vector<test::SimulatorRequest> depois = Trocas();
  ASSERT_GT(depois.size(), pedidos.size());
  EXPECT_EQ(depois[pedidos.size()].service, "consulta");
  // Found by the consultation when the authority had authorised it; sent again as it was when
  // it had not.
  EXPECT_EQ(Pedidos("autorizacao"), queda.processada ? 1u : 2u);
  for (const test::SimulatorRequest& pedido : sim_.Requests("autorizacao"))
    EXPECT_TRUE(MesmoDocumento(pedido.body, enviado));
  ConfereAutorizadaComoEmitida(kNFCe, chave, emitido);
}

INSTANTIATE_TEST_SUITE_P(Quedas, QuedaTest,
                         ::testing::Values(Queda{"AuthorisedAndServing", true, false},
                                           Queda{"NotProcessedAndServing", false, false},
                                           Queda{"AuthorisedThenStopped", true, true},
                                           Queda{"NotProcessedThenStopped", false, true}),
                         [](const ::testing::TestParamInfo<Queda>& info) {
                           return std::string(info.param.nome);
                         });

// ---- Offline contingency ----

struct Desligamento {
  const char* nome;
  // What the authority does at the first send; nothing when it is away.
  std::optional<SimulatorRule> regra;
};

void PrintTo(const Desligamento& caso, std::ostream* os) {
  *os << caso.nome;
}

class ContingenciaTest : public DestinoTest, public ::testing::WithParamInterface<Desligamento> {};

// An NFC-e the authority did not take (it answered 503, nothing listened, it refused the
// document) goes offline at once, by the company's automatic contingency, and its DANFC-e is made
// at that first offline issue: the consumer takes it away. The authority then stays away for a
// request; once it is back, the NFC-e is authorised as issued and printed: the offline key, the
// printed document's digest.
TEST_P(ContingenciaTest, AnNFCeTheAuthorityDidNotTakeIsPrintedOfflineAndAuthorisedAsIssued) {
  const Desligamento& caso = GetParam();
  NFCeEmProducao();
  if (caso.regra) {
    sim_.Script(*caso.regra);
  } else {
    sim_.Stop();
  }
  Inicia();
  Envia(kNFCe);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  ASSERT_EQ(Campo(kNFCe, "EMISSAO"), "8") << Campo(kNFCe, "XEVENTOMANIFESTO");
  const std::string chave = Campo(kNFCe, "CHAVENFE");
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_EQ(chave[kTipoEmissao], '9');
  // Issued offline as printed: the row holds the signed document whose digest the DANFC-e's QR
  // code carries.
  const std::string impresso = Campo(kNFCe, "XML");
  EXPECT_THAT(impresso, HasSubstr("<dhCont>"));
  std::string digestImpresso;
  ASSERT_NO_FATAL_FAILURE(ConfereImpresso(chave, digestImpresso));
  ASSERT_FALSE(digestImpresso.empty());
  EXPECT_EQ(digestImpresso, Digest(impresso));

  // Away: connections refused.
  if (caso.regra) sim_.Stop();
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "999"));
  EXPECT_EQ(Campo(kNFCe, "CHAVENFE"), chave);
  EXPECT_TRUE(Campo(kNFCe, "XML") == impresso) << "the issued document changed";

  sim_.Restart();
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "100"));
  ConfereAutorizadaComoEmitida(kNFCe, chave, impresso);
  EXPECT_EQ(Autorizadas()[0].digest, digestImpresso);
  EXPECT_EQ(PDFs(chave).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Desligamentos, ContingenciaTest,
    ::testing::Values(
        Desligamento{"Answered503",
                     RuleFor("autorizacao", [](SimulatorRule& r) { r.httpStatus = 503; })},
        Desligamento{"NothingListening", std::nullopt},
        Desligamento{"DocumentRefused",
                     RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {207}; })}),
    [](const ::testing::TestParamInfo<Desligamento>& info) {
      return std::string(info.param.nome);
    });

// ---- What the consumer holds ----

// An NFC-e issued offline and printed (384.15, its QR code with that total and its digest) while
// the authority is away. The ERP then edits the invoice (one more unit: 514.15) and the authority,
// back, refuses the printed document in its own protocol. The printed document is not mended into
// 514.15: the row keeps it (999, the reason), the memo says so and what to do, no other DANFC-e
// is made, nothing is authorised. The ERP's invoice put back as printed, the printed document is
// authorised as it was issued.
TEST_F(DestinoTest, APrintedOfflineNFCeIsNeverMendedIntoAnEditedInvoice) {
  std::string chave;
  ASSERT_NO_FATAL_FAILURE(EmiteOfflineSemAutoridade(chave));
  const std::string impresso = Campo(kNFCe, "XML");
  ASSERT_EQ(ExtractTagContent(impresso, "vNF", false, false, true), "384.15");
  std::string digestImpresso;
  ASSERT_NO_FATAL_FAILURE(ConfereImpresso(chave, digestImpresso));
  ASSERT_EQ(digestImpresso, Digest(impresso));

  UmaUnidadeAMais();
  sim_.Restart();
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) {
    r.itemCStat = {207};
    r.always = true;
  }));
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "999"));
  EXPECT_TRUE(EsperaSaida("Documento emitido em contingência da chave " + chave +
                          " mantido como impresso"));
  EXPECT_THAT(saida_.back(), HasSubstr("solicite o envio de novo"));
  EXPECT_THAT(Campo(kNFCe, "XEVENTOMANIFESTO"), HasSubstr("documento impresso mantido"));
  EXPECT_EQ(Campo(kNFCe, "CHAVENFE"), chave);
  EXPECT_TRUE(Campo(kNFCe, "XML") == impresso) << "the printed document changed";
  ASSERT_FALSE(sim_.Requests("autorizacao").empty());
  for (const test::SimulatorRequest& pedido : sim_.Requests("autorizacao")) {
    EXPECT_TRUE(MesmoDocumento(pedido.body, impresso));
    EXPECT_THAT(pedido.body, Not(HasSubstr("514.15")));
  }
  EXPECT_TRUE(Autorizadas().empty());
  EXPECT_EQ(PDFs(chave).size(), 1u);

  SemAUnidadeAMais();
  sim_.ClearScript();
  Envia(kNFCe);
  ASSERT_TRUE(Conclui(kNFCe, "100"));
  ConfereAutorizadaComoEmitida(kNFCe, chave, impresso);
  EXPECT_EQ(Autorizadas()[0].digest, digestImpresso);
  EXPECT_EQ(Encerra(), 0);
  EXPECT_THAT(Saida(), Not(HasSubstr("refeito")));
}

// In offline contingency with the authority stalling (its answer to the consultation held), the
// DANFC-e is made as soon as the document is built: it is there before the consultation is
// answered, its QR code carries the digest of the document the authority then authorises.
TEST_F(DestinoTest, TheDANFCeOfAnOfflineNFCeIsMadeBeforeAnyExchange) {
  NFCeEmProducao();
  Executa("UPDATE NF SET EMISSAO = 8 WHERE CODIGO = 103");
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.hold = "consulta"; }));
  Inicia();
  Envia(kNFCe);
  ASSERT_TRUE(Espera([&] { return Pedidos("consulta") >= 1; }));
  const std::string chave = Campo(kNFCe, "CHAVENFE");
  ASSERT_EQ(chave.size(), 44u);
  ASSERT_EQ(chave[kTipoEmissao], '9');
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  const bool impressoAntes = !PDFs(chave).empty();
  sim_.Release("consulta");
  EXPECT_TRUE(impressoAntes) << "no DANFC-e while the authority held its answer";
  std::string digestImpresso;
  ASSERT_NO_FATAL_FAILURE(ConfereImpresso(chave, digestImpresso));

  ASSERT_TRUE(Conclui(kNFCe, "100"));
  const std::string emitido = Campo(kNFCe, "XML");
  ConfereAutorizadaComoEmitida(kNFCe, chave, emitido);
  EXPECT_EQ(Autorizadas()[0].digest, digestImpresso);
}

// Stopped (SIGTERM) while the send's TLS handshake with a stalled authority is under way: no byte
// of the body left, so nothing is failed: no 999, no rebuild, no offline contingency, the request
// stays. Started again with the authority answering, the program authorises the document under
// its first key.
TEST_F(DestinoTest, AStopDuringTheSendsHandshakeLeavesTheRequestAndTheDocument) {
  NFCeEmProducao();
  test::MuteServer mudo;
  AutorizacaoEm("https://127.0.0.1:" + std::to_string(mudo.Port()));
  Inicia();
  Envia(kNFCe);
  ASSERT_TRUE(mudo.Accept(test::kCeiling));
  const std::string chave = Campo(kNFCe, "CHAVENFE");
  ASSERT_EQ(chave.size(), 44u);

  EXPECT_EQ(Encerra(), 0);
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(Campo(kNFCe, "STATUS"), "0");
  EXPECT_EQ(Campo(kNFCe, "EMISSAO"), "0");
  EXPECT_EQ(Campo(kNFCe, "CHAVENFE"), chave);
  EXPECT_EQ(chave[kTipoEmissao], '1');
  EXPECT_EQ(Campo(kNFCe, "XEVENTOMANIFESTO"), "<NULL>");
  const std::string emitido = Campo(kNFCe, "XML");
  EXPECT_THAT(emitido, HasSubstr("<Signature"));
  EXPECT_TRUE(PDFs(chave).empty());

  sim_.WriteServiceTable(dir_.File("OrvNFeServicos.ini"));
  Inicia();
  ASSERT_TRUE(Conclui(kNFCe, "100"));
  ConfereAutorizadaComoEmitida(kNFCe, chave, emitido);
  EXPECT_EQ(Campo(kNFCe, "EMISSAO"), "0");
}

// ---- The ERP's database restored on another workstation ----

struct Restauracao {
  const char* nome;
  int nota;
  bool mesmaChave;  // the build after the restore draws the same key (the send is answered 204)
};

void PrintTo(const Restauracao& caso, std::ostream* os) {
  *os << caso.nome;
}

class RestauracaoTest : public DestinoTest, public ::testing::WithParamInterface<Restauracao> {};

// The invoice authorised; the ERP's database restored from a backup taken before (the row back to
// no key and no XML, its request back) and the program run on another workstation (none of its
// files). The number the authority holds is recovered, never issued again: one authorised key for
// the number, no send after the authority said it holds it, the row at the authorisation. An NF-e
// comes by distribution; for an NFC-e, which has none, the memo, the event log and the row's
// reason say the document is not on this machine.
TEST_P(RestauracaoTest, ANumberTheAuthorityHoldsIsRecoveredNeverIssuedAgain) {
  const Restauracao& caso = GetParam();
  const bool nfce = caso.nota == kNFCe;
  const std::string id = std::to_string(caso.nota);
  if (nfce) NFCeEmProducao();
  if (caso.mesmaChave) Executa("UPDATE NF SET DOCUMENTO = 1500 + CODIGO WHERE CODIGO = " + id);
  Inicia();
  Envia(caso.nota);
  ASSERT_TRUE(Conclui(caso.nota, "100"));
  const std::string chave = Campo(caso.nota, "CHAVENFE");
  const std::string autorizado = Campo(caso.nota, "XML");
  EXPECT_EQ(Encerra(), 0);

  Executa(
      "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, CHAVEORIGINAL = NULL, XML = NULL, "
      "PROTOCOLO = NULL, XEVENTOMANIFESTO = NULL WHERE CODIGO = " +
      id);
  Executa("DELETE FROM NFE_DANFE_PENDENTE");
  for (const char* pasta : {"xml", "notas", "pdf", "log"}) {
    fs::remove_all(dir_.File(pasta));
    if (std::string(pasta) != "log") fs::create_directories(dir_.File(pasta));
  }
  if (nfce) {
    sim_.Script(RuleFor("distribuicao", [](SimulatorRule& r) {
      r.cStat = 137;
      r.always = true;
    }));
  }
  const std::size_t enviados = Pedidos("autorizacao");
  saida_.clear();
  Inicia();
  Envia(caso.nota);
  ASSERT_TRUE(Conclui(caso.nota, "100"));

  // At most one send after the restore, answered that the authority holds the number.
  const std::size_t depois = Pedidos("autorizacao");
  ASSERT_LE(depois, enviados + 1);
  if (depois > enviados) {
    EXPECT_EQ(sim_.Requests("autorizacao").back().items,
              std::vector<std::string>{caso.mesmaChave ? "204" : "539"});
  }
  ASSERT_EQ(Autorizadas().size(), 1u);
  EXPECT_EQ(Campo(caso.nota, "CHAVENFE"), chave);
  EXPECT_EQ(Campo(caso.nota, "PROTOCOLO"), Autorizadas()[0].protocolo);
  if (nfce) {
    const std::string falta = "o documento autorizado não está neste computador";
    EXPECT_TRUE(EsperaSaida(falta));
    EXPECT_THAT(saida_.back(), HasSubstr(chave));
    EXPECT_THAT(Campo(caso.nota, "XEVENTOMANIFESTO"), HasSubstr(falta));
    const std::string registro = Cp1252ToUtf8(RegistroDeEventos());
    EXPECT_THAT(registro, HasSubstr(falta));
    EXPECT_THAT(registro, HasSubstr(chave));
    // The row at the authorisation holds no document the authority did not authorise.
    EXPECT_EQ(Campo(caso.nota, "XML"), "<NULL>");
  } else {
    ConfereAutorizadaComoEmitida(caso.nota, chave, autorizado);
  }

  // Asked again, the request changes nothing and sends nothing.
  Envia(caso.nota);
  ASSERT_TRUE(Conclui(caso.nota, "100"));
  EXPECT_EQ(Pedidos("autorizacao"), depois);
  EXPECT_EQ(Campo(caso.nota, "CHAVENFE"), chave);
  EXPECT_EQ(Autorizadas().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Casos, RestauracaoTest,
                         ::testing::Values(Restauracao{"NFeUnderAnotherKey", kNFe, false},
                                           Restauracao{"NFCeUnderAnotherKey", kNFCe, false},
                                           Restauracao{"NFCeUnderTheSameKey", kNFCe, true}),
                         [](const ::testing::TestParamInfo<Restauracao>& info) {
                           return std::string(info.param.nome);
                         });

}  // namespace
}  // namespace orv
