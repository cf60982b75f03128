// Two companies (two CNPJs, each with its certificate, emitter settings and series) on one
// database, each served by its own communicator, as a group of shops runs them: each program in a
// folder of its own with its settings file naming its company. Every request is carried out by its
// company's communicator under its company's certificate; another company's request is never
// claimed, refused or deleted, and while its communicator is away it is said to wait, once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/db/query.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/json.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::kCeiling;
using test::kNota;

// The second company's code; the first is the test company, 1.
constexpr int kSegunda = 3;

// A communicator started and the lines of its output read so far.
struct Comunicador {
  std::unique_ptr<test::ChildProcess> processo;
  std::vector<std::string> linhas;

  // Reads what the program wrote by now, without waiting for more.
  void Le() {
    try {
      for (;;) linhas.push_back(processo->ReadLine(std::chrono::milliseconds(5)));
    } catch (const std::runtime_error&) {
      // Nothing more for now.
    }
  }
  // The lines read that hold the text.
  std::size_t Vezes(const std::string& texto) const {
    std::size_t vezes = 0;
    for (const std::string& linha : linhas)
      if (linha.find(texto) != std::string::npos) ++vezes;
    return vezes;
  }
};

class DuasEmpresasTest : public test::ComunicadorTest {
 protected:
  // The second company: another CNPJ in the same state, its configuration rows, its emitter
  // settings pointing at the second communicator's folder, its certificate in that folder's
  // settings file. Both folders have the DANFE's template.
  DuasEmpresasTest() {
    const test::TestCertificates& certificados = test::TestCerts();
    const std::string codigo = std::to_string(kSegunda);
    NaConexao([&](db::Connection& c) {
      test::CopiaLinhas(c, "EMPRESA", "CODIGO = 1",
                        {{"CODIGO", codigo},
                         {"CNPJ", "'" + certificados.SegundaCnpj + "'"},
                         {"RAZAOSOCIAL", "'SEGUNDA EMPRESA LTDA'"},
                         {"FANTASIA", "'SEGUNDA'"}});
      test::CopiaLinhas(c, "CONFIG", "ID = 1", {{"ID", codigo}, {"IDEMPRESA", codigo}});
      test::CopiaLinhas(c, "CONFIG_WEB", "ID = 1", {{"ID", codigo}, {"IDEMPRESA", codigo}});
      test::CopiaLinhas(c, "CONFIG_EMISSORELETRONICO", "ID = 1",
                        {{"ID", codigo}, {"EMPRESA", codigo}});
      c.DefaultTransaction().Commit();
      return 0;
    });
    PastasDoEmissor(pastaDaSegunda_, kSegunda);
    programaDaSegunda_ = InstalaPrograma(pastaDaSegunda_);
    Configura(pastaDaSegunda_, servidor_.Host(), kSegunda, certificados.SegundaPfx);
    ComModeloDANFE();
    ComModeloDANFE(pastaDaSegunda_);
  }

  void TearDown() override {
    for (const auto& [empresa, c] : {std::pair{1, &primeira_}, std::pair{kSegunda, &segunda_}}) {
      for (const std::string& linha : c->linhas)
        saida_.push_back("[" + std::to_string(empresa) + "] " + linha);
    }
    ComunicadorTest::TearDown();
  }

  // Invoices of both companies: copies of the test invoice numbered with their codes, those of
  // the second company in its own series.
  void Notas(const std::vector<int>& daPrimeira, const std::vector<int>& daSegunda) {
    NaConexao([&](db::Connection& c) {
      for (const int nota : daPrimeira) test::ClonaNota(c, kNota, nota);
      for (const int nota : daSegunda)
        test::ClonaNota(c, kNota, nota, {{"EMPRESA", std::to_string(kSegunda)}, {"SERIE", "2"}});
      return 0;
    });
  }

  // The requests as the ERP writes them, all in one commit: (invoice, instruction) in order.
  void Solicita(const std::vector<std::pair<int, int>>& pedidos, const std::string& mais = {}) {
    db::Connection& c = *conexao_;
    c.DefaultTransaction().StartTransaction();
    db::Query q(c);
    for (const auto& [nota, instrucao] : pedidos) {
      q.SetSql("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
               std::to_string(++codigo_) + ", " + std::to_string(nota) + ", " +
               std::to_string(instrucao) + ", '" + std::to_string(nota) + "', " +
               (instrucao == 3 ? "'Venda cancelada a pedido do cliente'" : "NULL") + ")");
      q.Execute();
    }
    if (!mais.empty()) {
      q.SetSql(mais);
      q.Execute();
    }
    c.DefaultTransaction().Commit();
  }

  // Starts the communicator of the company and waits until it serves the company (it wrote who
  // takes the company's lock, which it takes at once).
  void Inicia(Comunicador& c, const std::string& programa, int empresa) {
    c.processo = std::make_unique<test::ChildProcess>(test::HeadlessProgram(programa),
                                                      test::ChildProcess::Output::kCapture);
    ASSERT_TRUE(EsperaLendo([&] {
      return Valor("SELECT COUNT(*) FROM NFE_COMUNICADOR WHERE EMPRESA = " +
                   std::to_string(empresa)) == "1";
    }));
  }

  // Waits for the condition while reading both communicators' output.
  bool EsperaLendo(const std::function<bool()>& condicao, std::chrono::seconds limite = kCeiling) {
    return test::WaitUntil(
        [&] {
          for (Comunicador* c : {&primeira_, &segunda_})
            if (c->processo) c->Le();
          try {
            return condicao();
          } catch (const db::DbError&) {
            return false;
          }
        },
        limite);
  }

  std::string DaNota(const std::string& coluna, int nota) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(nota));
  }

  // The CNPJ of the emitter an access key names.
  static std::string CnpjDaChave(const std::string& chave) { return chave.substr(6, 14); }

  // Neither communicator met a failure of the database (another company's lock held is none).
  void ConfereSemFalhas() {
    for (const auto& [c, pasta] :
         {std::pair{&primeira_, &dir_}, std::pair{&segunda_, &pastaDaSegunda_}}) {
      EXPECT_EQ(c->Vezes("OCORREU UM ERRO"), 0u);
      EXPECT_EQ(RegistroDeEventos(*pasta).find("Houve uma falha"), std::string::npos);
    }
  }

  // Each document the authority received, consulted or had an event for went under the
  // certificate of its emitter, and none was refused for its signer (213) or its signature.
  void ConfereCertificados() {
    std::size_t trocas = 0;
    for (const test::SimulatorRequest& pedido : sim_.Requests()) {
      if (pedido.keys.empty()) continue;
      SCOPED_TRACE(pedido.service + " " + pedido.keys.front());
      ++trocas;
      for (const std::string& chave : pedido.keys)
        EXPECT_EQ(CnpjDaChave(chave), pedido.clientCnpj.value_or("<nenhum>"));
      for (const std::string& item : pedido.items) EXPECT_NE(item, "213");
      EXPECT_NE(pedido.signaturesOk, std::optional<bool>(false));
    }
    EXPECT_GT(trocas, 0u);
  }

  test::TempDir pastaDaSegunda_;
  std::string programaDaSegunda_;
  Comunicador primeira_, segunda_;
  int codigo_ = 0;
};

// Both companies' communicators run at once; the ERP commits the requests of both interleaved
// (sends, consultations, cancellations). Each communicator carries out exactly its company's, each
// document is authorised once, under its company's certificate, and stored; none is refused or
// lost.
TEST_F(DuasEmpresasTest, TwoCommunicatorsOfTwoCompaniesEachCarryOutTheirOwnRequests) {
  const std::vector<int> daPrimeira = {201, 202, 203, 204};
  const std::vector<int> daSegunda = {301, 302, 303, 304};
  Notas(daPrimeira, daSegunda);
  Inicia(primeira_, programa_, 1);
  Inicia(segunda_, programaDaSegunda_, kSegunda);

  std::vector<std::pair<int, int>> pedidos;
  for (const int instrucao : {1, 2}) {
    for (std::size_t i = 0; i < daPrimeira.size(); ++i) {
      pedidos.emplace_back(daPrimeira[i], instrucao);
      pedidos.emplace_back(daSegunda[i], instrucao);
    }
  }
  for (std::size_t i = 0; i < daPrimeira.size(); i += 2) {
    pedidos.emplace_back(daPrimeira[i], 3);
    pedidos.emplace_back(daSegunda[i], 3);
  }
  Solicita(pedidos);

  const std::vector<std::pair<const std::vector<int>*, std::string>> empresas = {
      {&daPrimeira, test::TestCerts().EmpresaCnpj}, {&daSegunda, test::TestCerts().SegundaCnpj}};
  auto final = [&] {
    if (Pendentes() != 0) return false;
    for (const auto& [notas, cnpj] : empresas)
      for (std::size_t i = 0; i < notas->size(); ++i)
        if (DaNota("STATUS", (*notas)[i]) != (i % 2 == 0 ? "101" : "100")) return false;
    return true;
  };
  ASSERT_TRUE(EsperaLendo(final, std::chrono::seconds(400))) << Pendentes() << " requests left";

  // Each company's requests were carried out by its communicator, none refused.
  for (const auto& [c, notas, outras] : {std::tuple{&primeira_, &daPrimeira, &daSegunda},
                                         std::tuple{&segunda_, &daSegunda, &daPrimeira}}) {
    for (const int nota : *notas)
      EXPECT_EQ(c->Vezes("Enviando Documento: " + std::to_string(nota)), 1u) << nota;
    for (const int nota : *outras)
      EXPECT_EQ(c->Vezes("Documento: " + std::to_string(nota)), 0u) << nota;
    EXPECT_EQ(c->Vezes("não é da empresa"), 0u);
    EXPECT_EQ(c->Vezes("aguardam o comunicador dela"), 0u);
  }

  // Each invoice authorised once, under its company's key, stored with what the authority holds.
  const test::Json loja = test::ParseJson(test::ReadFile(sim_.StateFolder() + "/store.json"));
  std::map<std::string, std::string> protocolos;  // key -> protocol of the authorised documents
  for (const auto& [chave, documento] :
       std::get<test::Json::Object>(loja.Field("documents")->value)) {
    protocolos[chave] = test::Text(documento, "nProt");
  }
  for (const auto& [notas, cnpj] : empresas) {
    for (std::size_t i = 0; i < notas->size(); ++i) {
      const int nota = (*notas)[i];
      SCOPED_TRACE(nota);
      const std::string chave = DaNota("CHAVENFE", nota);
      EXPECT_EQ(CnpjDaChave(chave), cnpj);
      ASSERT_TRUE(protocolos.contains(chave));
      if (i % 2 != 0) {
        EXPECT_EQ(DaNota("PROTOCOLO", nota), protocolos[chave]);
      }
    }
  }
  EXPECT_EQ(protocolos.size(), daPrimeira.size() + daSegunda.size());
  ConfereCertificados();
  ConfereSemFalhas();
}

// One communicator alone: the other company's send and its owed DANFE stay in the database as the
// ERP wrote them, untouched, and the memo says once that they wait for their communicator, while
// its own company's request is carried out. Once the other company's communicator starts, it
// carries them out under its own certificate and the wait's end is said.
TEST_F(DuasEmpresasTest, OneCommunicatorAloneLeavesTheOtherCompanysRequestUntouchedAndSaysItOnce) {
  constexpr int kDaPrimeira = 201;
  constexpr int kDaSegunda = 301;
  Notas({kDaPrimeira}, {kDaSegunda});
  Solicita({{kDaSegunda, 1}, {kDaPrimeira, 1}},
           "INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS) VALUES (" +
               std::to_string(kDaSegunda) + ", 0)");
  Inicia(primeira_, programa_, 1);

  const std::string espera = "1 solicitações da empresa 3 aguardam o comunicador dela";
  ASSERT_TRUE(EsperaLendo([&] { return DaNota("STATUS", kDaPrimeira) == "100"; }));
  // Later passes, each seen by a request carried out, say nothing more.
  for (const int codigo : {9001, 9002}) {
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (" +
            std::to_string(codigo) + ", 999, 2, 'X" + std::to_string(codigo) + "')");
    ASSERT_TRUE(EsperaLendo([&] {
      return Valor("SELECT COUNT(*) FROM NFE_INSTRUCAO WHERE CODIGO = " + std::to_string(codigo)) ==
             "0";
    }));
  }
  EXPECT_EQ(primeira_.Vezes(espera), 1u);
  EXPECT_EQ(Valor("SELECT LIST(IDNFE) FROM NFE_INSTRUCAO"), std::to_string(kDaSegunda));
  for (const char* coluna : {"CHAVENFE", "XML", "PROTOCOLO", "XEVENTOMANIFESTO"})
    EXPECT_EQ(DaNota(coluna, kDaSegunda), "<NULL>") << coluna;
  EXPECT_EQ(DaNota("STATUS", kDaSegunda), "0");
  EXPECT_EQ(Valor("SELECT TENTATIVAS FROM NFE_DANFE_PENDENTE WHERE IDNFE = " +
                  std::to_string(kDaSegunda)),
            "0");
  for (const test::SimulatorRequest& pedido : sim_.Requests())
    for (const std::string& chave : pedido.keys)
      EXPECT_NE(CnpjDaChave(chave), test::TestCerts().SegundaCnpj) << pedido.service;

  Inicia(segunda_, programaDaSegunda_, kSegunda);
  ASSERT_TRUE(EsperaLendo([&] {
    return Pendentes() == 0 && DaNota("STATUS", kDaSegunda) == "100" &&
           Valor("SELECT COUNT(*) FROM NFE_DANFE_PENDENTE") == "0" &&
           primeira_.Vezes("As solicitações da empresa 3 não aguardam mais o comunicador dela.") ==
               1;
  }));
  EXPECT_EQ(CnpjDaChave(DaNota("CHAVENFE", kDaSegunda)), test::TestCerts().SegundaCnpj);
  EXPECT_EQ(primeira_.Vezes(espera), 1u);
  EXPECT_EQ(segunda_.Vezes("Enviando Documento: " + std::to_string(kDaSegunda)), 1u);
  // The DANFE it owed is the second company's, in its folder.
  std::vector<std::string> pdfs;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(pastaDaSegunda_.File("pdf")))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path().filename());
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_NE(pdfs[0].find(DaNota("CHAVENFE", kDaSegunda)), std::string::npos) << pdfs[0];
  ConfereCertificados();
  ConfereSemFalhas();
}

}  // namespace
}  // namespace orv
