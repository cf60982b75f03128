#pragma once

// The program as a business runs it, as a child process from a folder of its own: a company
// database on a Firebird server on 127.0.0.1 shared with the test, the tax authority simulated,
// the program's output and event log read back, the invoice's row and the authority's store
// checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/libxml_parse.h"
#include "dfe/xml/xml_text.h"
#include "platform/clock.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/firebird_server.h"
#include "tests/support/json.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/test_certs.h"

namespace orv::test {

namespace fs = std::filesystem;

// The start of the lines of a database server out of reach, and of the line of its return.
inline constexpr char kBancoInacessivel[] = "Banco de dados inacess";
// The warning of a lost database that ends the program, as far as the event log (written in
// ISO8859_1) and the memo share it.
inline constexpr char kAvisoDeBancoPerdido[] =
    "Para garantir a integridade dos dados, o sistema ser";

// NF-e of the demonstration company in PR, homologation, no key yet.
inline constexpr int kNota = 100;
// A reply held this long is never given: the program gives up or is killed first.
inline constexpr int kRetida = 600000;
// The send's reply, held until the test lets it go (ComunicadorTest::LiberaResposta).
inline const SimulatorRule kRespostaRetida =
    RuleFor("autorizacao", [](SimulatorRule& r) { r.hold = "resposta"; });

// The company database every test copies into its server's folder: made once by the embedded
// engine and closed before any copy.
inline const std::string& ModeloBanco() {
  static const test::TempDir pasta;
  static const std::string arquivo = test::CompanyDatabase(
      pasta, "modelo.fdb",
      test::ReadFile(ORV_SOURCE_DIR "/tests/operations/data/notas_fiscais.sql"));
  return arquivo;
}

// The same database with its texts in WIN1252, as the shops' ERP databases are made.
inline const std::string& ModeloBancoWin1252() {
  static const test::TempDir pasta;
  static const std::string arquivo = test::CompanyDatabase(
      pasta, "modelo-win1252.fdb",
      test::ReadFile(ORV_SOURCE_DIR "/tests/operations/data/notas_fiscais.sql"), "WIN1252");
  return arquivo;
}

// The date in Paraná `dias` days from today, "yyyy-mm-dd".
inline std::string DataNoParana(int dias = 0) {
  return FormatDateTime("yyyy-mm-dd", SystemClock().NowUtc() - 3.0 / 24 + dias);
}

// The signed content of a document and its signature value, however the elements around it are
// written: what the authority verified when it received the document.
inline std::string ConteudoAssinado(const std::string& xml) {
  const std::size_t inicio = xml.find("<infNFe ");
  const std::size_t fim = xml.find("</infNFe>");
  if (inicio == std::string::npos || fim == std::string::npos) return {};
  return xml.substr(inicio, fim - inicio) +
         ExtractTagContent(xml, "SignatureValue", false, false, true);
}

// Copies the rows of `tabela` that `onde` selects, each column copied or replaced by the
// expression `trocas` gives it; not committed.
inline void CopiaLinhas(db::Connection& conexao, const std::string& tabela, const std::string& onde,
                        const std::vector<std::pair<std::string, std::string>>& trocas) {
  db::Query colunas(conexao);
  colunas.SetSql(
      "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '" + tabela +
      "' ORDER BY RDB$FIELD_POSITION");
  std::string lista, valores;
  for (colunas.Open(); !colunas.Eof(); colunas.Next()) {
    const std::string coluna = colunas.Fields(0).AsString();
    std::string valor = coluna;
    for (const auto& [nome, expressao] : trocas)
      if (nome == coluna) valor = expressao;
    lista += (lista.empty() ? "" : ", ") + coluna;
    valores += (valores.empty() ? "" : ", ") + valor;
  }
  colunas.Close();
  db::Query q(conexao);
  q.SetSql("INSERT INTO " + tabela + " (" + lista + ") SELECT " + valores + " FROM " + tabela +
           " WHERE " + onde);
  q.Execute();
}

// Copies the invoice `origem` with its lines and payments as invoice `codigo`, numbered with its
// own code (so each build draws a new random key, as with ChaveAleatoria); `trocas` replaces more
// of its columns. Committed.
inline void ClonaNota(db::Connection& conexao, int origem, int codigo,
                      std::vector<std::pair<std::string, std::string>> trocas = {}) {
  const std::string novo = std::to_string(codigo);
  const std::string deslocamento = std::to_string(codigo * 1000);
  trocas.insert(trocas.begin(), {{"CODIGO", novo}, {"DOCUMENTO", novo}});
  CopiaLinhas(conexao, "NF", "CODIGO = " + std::to_string(origem), trocas);
  CopiaLinhas(conexao, "NF_PRODUTOS", "IDNF = " + std::to_string(origem),
              {{"CODIGO", "CODIGO + " + deslocamento}, {"IDNF", novo}});
  CopiaLinhas(conexao, "NF_OPERACOES", "IDNF = " + std::to_string(origem),
              {{"ID", "ID + " + deslocamento}, {"IDNF", novo}});
  conexao.DefaultTransaction().Commit();
}

struct Autorizada {
  std::string chave;
  std::string protocolo;
  std::string digest;  // digVal: the digest of the document authorised
};

class ComunicadorTest : public ::testing::Test {
 protected:
  explicit ComunicadorTest(const std::string& modelo = ModeloBanco()) {
    banco_ = servidor_.File("empresa.fdb");
    fs::copy_file(modelo, banco_);
    conexao_ = std::make_unique<db::Connection>(Parametros());
    PastasDoEmissor(dir_, 1);
    // The authority's time is that of the test data's documents, which it refuses once they are
    // more than thirty days old.
    sim_.SetClock("2024-06-13T10:00:00-03:00");
    programa_ = InstalaPrograma(dir_);
    Configura(servidor_.Host());
  }

  // The company's emitter settings point at folders of `pasta` (made), with the test
  // certificates' password.
  void PastasDoEmissor(const test::TempDir& pasta, int empresa) {
    for (const char* nome : {"xml", "notas", "eventos", "inutilizadas", "downloads", "pdf"})
      fs::create_directories(pasta.File(nome));
    Executa(
        "UPDATE CONFIG_EMISSORELETRONICO SET PATH_LOG = '" + pasta.File("xml") +
        "', PATH_EMITIDOS = '" + pasta.File("notas") + "', PATH_EVENTOS = '" +
        pasta.File("eventos") + "', PATH_INUTILIZADOS = '" + pasta.File("inutilizadas") +
        "', PATH_DOWNLOAD = '" + pasta.File("downloads") + "', PATH_PDF = '" + pasta.File("pdf") +
        "', PATH_SCHEMAS = '" ORV_SOURCE_DIR "/resources/schemas/nfe-4.00', CERTIFICADO_SENHA = '" +
        test::TestCerts().Senha +
        "', TIMEOUTNFE = 30000 WHERE EMPRESA = " + std::to_string(empresa));
  }

  // The program copied into `pasta` with the simulator's service table beside it; its path.
  std::string InstalaPrograma(const test::TempDir& pasta) const {
    sim_.WriteServiceTable(pasta.File("OrvNFeServicos.ini"));
    const std::string programa = pasta.File("vorncomunicador");
    fs::copy_file(ORV_PROGRAM, programa);
    fs::permissions(programa, fs::perms::owner_all);
    return programa;
  }

  // The settings file, with the database on the server at `host` ("127.0.0.1/<port>") and the
  // company's certificate file (empty: the test company's).
  void Configura(const std::string& host, std::string certificado = {}) {
    if (certificado.empty()) certificado = test::TestCerts().EmpresaPfx;
    Configura(dir_, host, 1, certificado);
  }

  // The settings file in `pasta`: the company `empresa`, its database on the server at `host`,
  // its certificate file.
  void Configura(const test::TempDir& pasta, const std::string& host, int empresa,
                 const std::string& certificado) const {
    pasta.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=" + std::to_string(empresa) +
                                      "\r\nPATH=" + host + ":" + banco_ + "\r\nIP=" + host +
                                      "\r\nCAMINHO=" + banco_ + "\r\nUSERBD=" + servidor_.User() +
                                      "\r\nPASSBD=" + servidor_.Password() +
                                      "\r\n[DFE]\r\ncertificado=" + certificado +
                                      "\r\nArquivoCAServidor=" + test::TestCerts().CaCert + "\r\n");
  }

  // The program's output goes with a failure.
  void TearDown() override {
    if (!HasFailure() && !std::getenv("ORV_E2E_SAIDA")) return;
    for (const std::string& linha : saida_) std::cerr << "  | " << linha << '\n';
  }

  db::ConnectionParams Parametros() const {
    db::ConnectionParams p;
    p.server = servidor_.Host();
    p.database = banco_;
    p.userName = servidor_.User();
    p.password = servidor_.Password();
    p.characterSet = "ISO8859_1";
    return p;
  }

  // Runs `corpo` on the test's connection; after a lost attachment (the server restarted) the
  // layer attaches again, so one more try.
  template <class F>
  auto NaConexao(F corpo) {
    try {
      return corpo(*conexao_);
    } catch (const db::DbError&) {
      return corpo(*conexao_);
    }
  }

  void Executa(const std::string& sql) {
    NaConexao([&](db::Connection& c) {
      db::Query q(c);
      q.SetSql(sql);
      q.Execute();
      return 0;
    });
  }

  std::string Valor(const std::string& sql) {
    return NaConexao([&](db::Connection& c) { return PrimeiroValor(c, sql); });
  }
  // The first field of the first row, trimmed; "<NULL>" for NULL.
  static std::string PrimeiroValor(db::Connection& c, const std::string& sql) {
    db::Query q(c);
    q.SetSql(sql);
    q.Open();
    const db::Field f = q.Fields(0);
    std::string texto = f.IsNull() ? "<NULL>" : Trim(f.AsString());
    q.Close();
    return texto;
  }
  std::string Coluna(const std::string& coluna) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(kNota));
  }
  int Pendentes() { return std::stoi(Valor("SELECT COUNT(*) FROM NFE_INSTRUCAO")); }
  // The builder's copy of the key's document: in the log folder, filed by the key's year and
  // month.
  std::string CopiaDoConstrutor(const std::string& chave) const {
    return dir_.File("xml/20" + chave.substr(2, 4) + "/" + chave + "-nfe.xml");
  }

  // The invoice's number made its id: each build draws a new random code, so a rebuilt document
  // has another key than the one sent before.
  void ChaveAleatoria() {
    documento_ = std::to_string(kNota);
    Executa("UPDATE NF SET DOCUMENTO = " + documento_ + " WHERE CODIGO = " + documento_);
  }

  // A request for the invoice (1 send, 3 cancel), as the ERP writes it.
  void Solicita(int codigo, int instrucao = 1, const std::string& motivo = "") {
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
            std::to_string(codigo) + ", " + std::to_string(kNota) + ", " +
            std::to_string(instrucao) + ", '" + documento_ + "', '" + motivo + "')");
  }

  // Waits for the condition; a database error while waiting (the server away) counts as false.
  bool Espera(const std::function<bool()>& condicao) {
    return test::WaitUntil(
        [&] {
          try {
            return condicao();
          } catch (const db::DbError&) {
            return false;
          }
        },
        kCeiling);
  }

  // Starts the program without a display and waits for its loop to start.
  void Inicia() {
    IniciaPrograma();
    ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  }

  // Starts the program without a display, or with the variables given (a DISPLAY among them).
  void IniciaPrograma(const std::vector<std::string>& ambiente = {}) {
    processo_ = std::make_unique<test::ChildProcess>(test::HeadlessProgram(programa_, ambiente),
                                                     test::ChildProcess::Output::kCapture);
  }

  // Reads the program's output up to a line holding the text; false when the output ends first,
  // or when kCeiling went by without it (a program that writes on and on included).
  bool EsperaSaida(const std::string& texto) {
    return LeAte([&](const std::string& linha) { return linha.find(texto) != std::string::npos; });
  }

  // Reads the program's output up to the memo line that is exactly the text.
  bool EsperaLinhaDoMemo(const std::string& texto) {
    // "dd/mm/yyyy hh:nn:ss " before each memo line.
    constexpr std::size_t kHora = 20;
    return LeAte([&](const std::string& linha) {
      return linha.size() >= kHora && linha.substr(kHora) == texto;
    });
  }

  // Reads the program's output up to a line that satisfies the condition, kCeiling in all.
  bool LeAte(const std::function<bool(const std::string&)>& achou) {
    using std::chrono::steady_clock;
    const steady_clock::time_point fim = steady_clock::now() + kCeiling;
    try {
      while (steady_clock::now() < fim) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(fim - steady_clock::now());
        saida_.push_back(processo_->ReadLine(std::max(resta, std::chrono::milliseconds(1))));
        if (achou(saida_.back())) return true;
      }
    } catch (const std::runtime_error&) {
      // The output ended, or nothing came in time.
    }
    return false;
  }

  // The event log beside the program (in `pasta`).
  std::string RegistroDeEventos() const { return RegistroDeEventos(dir_); }
  static std::string RegistroDeEventos(const test::TempDir& pasta) {
    std::string registro;
    if (!fs::exists(pasta.File("log"))) return registro;
    for (const fs::directory_entry& e : fs::directory_iterator(pasta.File("log")))
      registro += test::ReadFile(e.path().string());
    return registro;
  }

  void Mata() {
    processo_->Kill();
    processo_.reset();
  }

  // Waits until a statement of the program starting with the text runs (or waits for a lock).
  bool EsperaComando(const std::string& inicio) {
    return Espera([&] { return Valor(ComandosEmCurso(inicio)) == "1"; });
  }
  // How many statements of other attachments starting with the text run (or wait for a lock).
  static std::string ComandosEmCurso(const std::string& inicio) {
    return "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
           "CURRENT_CONNECTION AND MON$SQL_TEXT STARTING WITH '" +
           inicio + "'";
  }

  std::size_t Pedidos(const char* servico) const { return sim_.Requests(servico).size(); }
  void LiberaResposta() { sim_.Release(*kRespostaRetida.hold); }

  // The documents the authority holds as authorised, and how many protocols it ever gave.
  std::vector<Autorizada> Autorizadas(std::string* protocolos = nullptr) const {
    std::vector<Autorizada> autorizadas;
    // Written at the authority's first change: until then it holds nothing.
    const std::string arquivo = sim_.StateFolder() + "/store.json";
    if (!fs::exists(arquivo)) {
      if (protocolos) *protocolos = "0";
      return autorizadas;
    }
    const test::Json loja = test::ParseJson(test::ReadFile(arquivo));
    if (protocolos) *protocolos = test::Text(*loja.Field("counters"), "protocol");
    for (const auto& [chave, documento] :
         std::get<test::Json::Object>(loja.Field("documents")->value)) {
      if (test::Text(documento, "cStat") == "100")
        autorizadas.push_back(
            {chave, test::Text(documento, "nProt"), test::Text(documento, "digVal")});
    }
    return autorizadas;
  }

  // The invoice authorised once, stored with that authorisation, its request gone, its processed
  // document saved complete; every XML file the program left is a whole document.
  void ConfereAutorizadaUmaVez() {
    EXPECT_EQ(Pendentes(), 0);
    std::string protocolos;
    const std::vector<Autorizada> autorizadas = Autorizadas(&protocolos);
    ASSERT_EQ(autorizadas.size(), 1u);
    EXPECT_EQ(protocolos, "1");
    EXPECT_EQ(Coluna("STATUS"), "100");
    EXPECT_EQ(Coluna("CHAVENFE"), autorizadas[0].chave);
    EXPECT_EQ(Coluna("PROTOCOLO"), autorizadas[0].protocolo);

    bool processada = false;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.Path())) {
      if (!e.is_regular_file() || e.path().extension() != ".xml") continue;
      const std::string conteudo = test::ReadFile(e.path().string());
      EXPECT_NE(libxml::ParseMemory(conteudo, 0).doc, nullptr) << e.path() << " is not whole XML";
      if (e.path().filename() == autorizadas[0].chave + "-nfe.xml" &&
          conteudo.find("<nfeProc") != std::string::npos &&
          conteudo.find("<nProt>" + autorizadas[0].protocolo + "</nProt>") != std::string::npos)
        processada = true;
    }
    EXPECT_TRUE(processada) << "no processed document with the protocol under its key";
  }

  // The DANFE's template where the program looks for it, as an installation has it.
  void ComModeloDANFE() { ComModeloDANFE(dir_); }
  static void ComModeloDANFE(const test::TempDir& pasta) {
    fs::create_directories(pasta.File("relatorios"));
    fs::copy_file(ORV_SOURCE_DIR "/resources/relatorios/DANFeRetrato.fr3",
                  pasta.File("relatorios/DANFeRetrato.fr3"));
  }

  // Every PDF the program left anywhere in its folder.
  std::vector<std::string> PDFs() const {
    std::vector<std::string> pdfs;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_.Path()))
      if (e.is_regular_file() && e.path().extension() == ".pdf") pdfs.push_back(e.path());
    return pdfs;
  }

  // Ends the program in order and reads the rest of its output.
  void Encerra() {
    processo_->Signal(SIGTERM);
    std::string linha;
    for (std::istringstream resto(processo_->ReadAll(kCeiling)); std::getline(resto, linha);)
      saida_.push_back(linha);
    EXPECT_EQ(processo_->Wait(kCeiling), 0);
    processo_.reset();
  }

  // The output lines read so far that hold the text.
  std::vector<std::string> Linhas(const std::string& texto) const {
    std::vector<std::string> linhas;
    for (const std::string& linha : saida_)
      if (linha.find(texto) != std::string::npos) linhas.push_back(linha);
    return linhas;
  }

  // A consultation of an invoice that does not exist (it owes no DANFE), carried out.
  void ConsultaInexistente(int codigo) {
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (" +
            std::to_string(codigo) + ", 999, 2, 'X" + std::to_string(codigo) + "')");
    ASSERT_TRUE(EsperaSaida("Consultando Documento: X" + std::to_string(codigo)));
  }

  test::FirebirdServer servidor_;
  test::SefazSimulator sim_;
  test::TempDir dir_;
  std::string banco_;
  std::string programa_;
  std::string documento_ = "1500";  // the invoice's number: its key's random code is its id
  std::unique_ptr<db::Connection> conexao_;
  std::unique_ptr<test::ChildProcess> processo_;
  std::vector<std::string> saida_;
};

}  // namespace orv::test
