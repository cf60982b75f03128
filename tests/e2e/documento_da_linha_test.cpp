// The row is the record of its document: a communicator that takes over the company on another
// workstation, whose disk holds none of the first one's files, prints and cancels the documents
// the first one authorised from the row itself; a copy a power cut left cut short is never read
// for the document, and is written back. The programs run from folders of their own against one
// Firebird server and the simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/unicode.h"
#include "dfe/xml/libxml_parse.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::kNota;
using ::testing::HasSubstr;
using ::testing::Not;

class DocumentoDaLinhaTest : public test::ComunicadorTest {
 protected:
  // Two workstations: the first one's folders are those of the emitter's settings (the fixture's
  // folder); the second one runs the same program from its own folder, with its own folders in
  // its settings file, which it takes while the first one's are not on its disk.
  DocumentoDaLinhaTest() {
    for (const test::TempDir* estacao : {&dir_, &segunda_}) ComModeloDANFE(*estacao);
    for (const char* pasta : {"xml", "notas", "eventos", "inutilizadas", "downloads", "pdf"})
      fs::create_directories(segunda_.File(pasta));
    InstalaPrograma(segunda_);
    segunda_.Write("vornconfig.ini",
                   test::ReadFile(dir_.File("vornconfig.ini")) + "[PATHSECUNDARIO]\r\nEmitidos=" +
                       segunda_.File("notas") + "\r\nEventos=" + segunda_.File("eventos") +
                       "\r\nInutilizados=" + segunda_.File("inutilizadas") +
                       "\r\nLog=" + segunda_.File("xml") +
                       "\r\nSchemas=" ORV_SOURCE_DIR "/resources/schemas/nfe-4.00\r\nDownloads=" +
                       segunda_.File("downloads") + "\r\nPDF=" + segunda_.File("pdf") + "\r\n");
  }

  // The first workstation's folders leave (or come back to) the disk the programs see.
  void PastasDaPrimeira(bool presentes) {
    for (const char* pasta : {"xml", "notas", "pdf"}) {
      const std::string aqui = dir_.File(pasta);
      const std::string fora = dir_.File(std::string("fora-") + pasta);
      presentes ? fs::rename(fora, aqui) : fs::rename(aqui, fora);
    }
  }

  // Starts the program of the workstation and waits for its loop.
  void IniciaEm(const test::TempDir& estacao, const std::vector<std::string>& ambiente = {}) {
    programa_ = estacao.File("vorncomunicador");
    IniciaPrograma(ambiente);
    ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  }

  int Devidos() { return std::stoi(Valor("SELECT COUNT(*) FROM NFE_DANFE_PENDENTE")); }

  // The files under the folder with the name.
  static std::vector<std::string> Arquivos(const std::string& pasta, const std::string& nome) {
    std::vector<std::string> achados;
    if (!fs::exists(pasta)) return achados;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(pasta))
      if (e.is_regular_file() && e.path().filename() == nome) achados.push_back(e.path());
    return achados;
  }

  static std::string RegistroDe(const test::TempDir& estacao) {
    std::string registro;
    if (!fs::exists(estacao.File("log"))) return registro;
    for (const fs::directory_entry& e : fs::directory_iterator(estacao.File("log")))
      registro += test::ReadFile(e.path().string());
    return Cp1252ToUtf8(registro);
  }

  // The invoice's processed document, whole, with its protocol: the row's.
  void ConfereProcessada(const std::string& arquivo) {
    const std::string xml = test::ReadFile(arquivo);
    EXPECT_NE(libxml::ParseMemory(xml, 0).doc, nullptr) << arquivo;
    EXPECT_THAT(xml, HasSubstr("<nfeProc"));
    EXPECT_THAT(xml, HasSubstr("<nProt>" + Coluna("PROTOCOLO") + "</nProt>"));
    EXPECT_EQ(test::ConteudoAssinado(xml), test::ConteudoAssinado(Coluna("XML")));
  }

  // The invoice sent and authorised on the first workstation, which is then killed: its DANFE
  // still owed when `danfeDevido` (held until the kill), else made.
  void AutorizadaNaPrimeira(bool danfeDevido) {
    Solicita(1);
    IniciaEm(dir_, danfeDevido
                       ? std::vector<std::string>{"VORN_LIBERA_DANFE=" + dir_.File("libera-danfe")}
                       : std::vector<std::string>{});
    ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
        << Coluna("XEVENTOMANIFESTO");
    if (!danfeDevido) {
      ASSERT_TRUE(Espera([&] { return Devidos() == 0; }));
    }
    Mata();
    EXPECT_EQ(Devidos(), danfeDevido ? 1 : 0);
  }

  test::TempDir segunda_;
};

// The first workstation is killed with the DANFE owed; the second takes the company's lock and
// makes it from the row (the document is on none of its files), writing its own copy of the
// processed document back and saying so; the first one, back and in charge again, owes nothing.
TEST_F(DocumentoDaLinhaTest, AnOwedDANFEIsMadeByTheWorkstationThatTakesOver) {
  AutorizadaNaPrimeira(true);
  const std::string chave = Coluna("CHAVENFE");
  PastasDaPrimeira(false);

  IniciaEm(segunda_);
  ASSERT_TRUE(Espera([&] { return Devidos() == 0; }));
  const std::vector<std::string> pdfs = Arquivos(segunda_.File("pdf"), chave + "-nfe.pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string texto = test::ProgramOutput({"pdftotext", pdfs[0], "-"});
  EXPECT_THAT(texto, HasSubstr(FormatAccessKeyBlocks(chave)));
  EXPECT_THAT(texto, HasSubstr(Coluna("PROTOCOLO")));
  const std::vector<std::string> copias = Arquivos(segunda_.File("notas"), chave + "-nfe.xml");
  ASSERT_EQ(copias.size(), 1u);
  ConfereProcessada(copias[0]);
  const std::string registro = RegistroDe(segunda_);
  EXPECT_THAT(registro, HasSubstr("Cópia do documento da chave " + chave + " em "));
  EXPECT_THAT(registro, HasSubstr(fs::path(copias[0]).filename().string() +
                                  " ausente: reescrita a partir de NF.XML"));
  EXPECT_THAT(registro, Not(HasSubstr("DANFE da nota")));
  Mata();

  PastasDaPrimeira(true);
  saida_.clear();
  IniciaEm(dir_);
  Solicita(2, 2);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Devidos() == 0; }));
  ASSERT_TRUE(Espera([&] { return !Arquivos(dir_.File("pdf"), chave + "-nfe.pdf").empty(); }));
  EXPECT_EQ(Coluna("STATUS"), "100");
}

// A document authorised on the first workstation is cancelled on the one that took over, whose
// disk holds none of its files: the row holds key, protocol and document.
TEST_F(DocumentoDaLinhaTest, ADocumentAuthorisedElsewhereIsCancelledHere) {
  AutorizadaNaPrimeira(false);
  const std::string chave = Coluna("CHAVENFE");
  PastasDaPrimeira(false);

  IniciaEm(segunda_);
  Solicita(2, 3, "Venda cancelada a pedido do cliente");
  ASSERT_TRUE(EsperaSaida("Cancelando Documento: "));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  ASSERT_TRUE(Espera([&] { return Coluna("STATUS") == "101"; })) << Coluna("XEVENTOMANIFESTO");
  EXPECT_EQ(Coluna("CHAVENFE"), chave);
  ASSERT_EQ(Pedidos("evento"), 1u);
  EXPECT_THAT(sim_.Requests("evento")[0].body, HasSubstr(chave));
  EXPECT_THAT(Coluna("XEVENTOMANIFESTO"), Not(HasSubstr("não encontrado")));
}

// A power cut left the log folder's copy of an authorised invoice cut short: the consultation
// reads the document from its first whole copy, asks the authority, writes the cut copy back and
// says so; every later consultation finds it whole.
TEST_F(DocumentoDaLinhaTest, ACopyCutShortByAPowerCutIsNeverReadAndIsWrittenBack) {
  AutorizadaNaPrimeira(false);
  const std::string chave = Coluna("CHAVENFE");
  const std::string copia = CopiaDoConstrutor(chave);
  const std::string inteira = test::ReadFile(copia);
  ASSERT_THAT(inteira, HasSubstr("<nfeProc"));
  test::WriteFile(copia, inteira.substr(0, inteira.size() / 2));
  const std::size_t consultas = Pedidos("consulta");

  IniciaEm(dir_);
  Solicita(2, 2);
  ASSERT_TRUE(EsperaSaida(" danificada ou de outro documento: reescrita a partir de NF.XML"));
  EXPECT_THAT(saida_.back(), HasSubstr("Cópia do documento da chave " + chave + " em "));
  EXPECT_THAT(saida_.back(), HasSubstr(fs::path(copia).filename().string()));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  EXPECT_EQ(Pedidos("consulta"), consultas + 1);
  EXPECT_EQ(Coluna("STATUS"), "100");
  EXPECT_THAT(Coluna("XEVENTOMANIFESTO"), HasSubstr("Autorizado"));
  ConfereProcessada(copia);

  Solicita(3, 2);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Pedidos("consulta") == consultas + 2; }));
  EXPECT_EQ(Coluna("STATUS"), "100");
  EXPECT_THAT(Coluna("XEVENTOMANIFESTO"), HasSubstr("Autorizado"));
}

}  // namespace
}  // namespace orv
