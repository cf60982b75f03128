// The distribution call against the tax-authority simulator: the three kinds of request on the
// wire, every kind of returned document saved under its name and valid against its schema,
// "nothing new", "too many requests", bad documents and crafted keys left out while the others
// are saved, the save switches and the download folders.

#include "nfe/services/distribuicao_dfe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dfe/text/exceptions.h"
#include "nfe/model/enums.h"
#include "nfe/services/web_services.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/nfe/services/documentos_distribuicao.h"
#include "tests/support/exception_message.h"
#include "tests/support/sefaz_simulator.h"

namespace orv {
namespace {

using test::ComponenteWeb;
using test::MessageOf;
using test::SefazSimulator;
using test::SimulatorOffer;
using test::SimulatorRule;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kSchemas = std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/";
const std::string kEmpresa(test::kCNPJEmpresa);
// Expected at the head of every saved document, whether or not the text offered had a declaration
// of its own.
constexpr const char* kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Every file below the folder, as paths relative to it, sorted.
std::vector<std::string> ArquivosEm(const std::string& pasta) {
  std::vector<std::string> nomes;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception, so "no files" also covers a folder that does not exist.
  std::error_code erro;
  for (const auto& item : std::filesystem::recursive_directory_iterator(pasta, erro)) {
    if (item.is_regular_file()) {
      nomes.push_back(std::filesystem::relative(item.path(), pasta).generic_string());
    }
  }
  // The order in which a directory is walked is unspecified, and the tests compare whole lists in
  // order.
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// Joins a component to a simulator of its own: the service table sends the calls there and the
// downloads go to a temporary folder. A test offers documents, makes a call and then compares the
// service's results with the files, the log and what the simulator recorded.
class DistribuicaoDFeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterNFeEventConverter(); }

  DistribuicaoDFeTest() {
    c_.Tabela(sefaz_.ServiceTable());
    c_.conf().Arquivos().DownloadDFe().SetPathDownload(baixados_.Folder());
    // Without this switch events are listed but not written, as the test of the save switches
    // shows.
    c_.conf().Arquivos().SetSalvarEvento(true);
    // The fixed clock lets the log be compared as exact text: it appears there as "02/05/2024
    // 10:00:00".
    sefaz_.SetClock("2024-05-02T10:00:00-03:00");
  }

  // Refers to the service object inside the component, the same one that the component's own calls
  // use, so the results can be read here after such a call.
  TDistribuicaoDFe& Servico() { return c_.nfe().WebServices().DistribuicaoDFe(); }

  // The simulator numbers the offers of a party in order from 1, so the position of an offer in a
  // test is the NSU to expect in replies and log lines.
  void Oferecer(const std::string& xml, const std::string& compressao = "gzip") {
    SimulatorOffer oferta;
    oferta.party = kEmpresa;
    oferta.xml = xml;
    oferta.compression = compressao;
    sefaz_.Offer(oferta);
  }
  // Passes on packed text and a schema name exactly as given, for content or names that the other
  // helper would not produce.
  void OferecerDocZip(const std::string& docZip, const std::string& schema) {
    SimulatorOffer oferta;
    oferta.party = kEmpresa;
    oferta.docZip = docZip;
    oferta.schema = schema;
    sefaz_.Offer(oferta);
  }

  // The schemas of a full document and of an event require a signature, so texts that a test
  // validates after saving must be signed first.
  std::string NFeAssinada() { return c_.nfe().SSL().Assinar(test::NFeDeTeste(), "NFe", "infNFe"); }
  std::string EventoAssinado(const std::string& chave) {
    return c_.nfe().SSL().Assinar(test::EventoCiencia(chave), "evento", "infEvento");
  }

  // The log lines that tell of a document left out.
  std::vector<std::string> Ignorados() const {
    std::vector<std::string> linhas;
    for (const std::string& linha : c_.log) {
      if (linha.starts_with("Documento NSU ")) linhas.push_back(linha);
    }
    return linhas;
  }

  // Members are destroyed in reverse order, so the simulator, declared first, outlives the
  // component that calls it.
  SefazSimulator sefaz_;
  ComponenteWeb c_;
  test::TempDir baixados_;
};

// The four offers also go through the three packings, gzip, zlib and zip. An event's name is its
// type, the key and the sequence in two digits: type 110111 with sequence 1 gives "110111", the
// key and "01".
TEST_F(DistribuicaoDFeTest, EveryKindOfDocumentIsSavedUnderItsNameAndIsValid) {
  const std::string chave = test::ChaveFornecedor(5);
  const std::string chaveNFe(test::kChaveNFeDeTeste);
  const std::string resNFe = test::ResNFe(chave);
  const std::string nfeProc = test::NFeProc(NFeAssinada());
  const std::string resEvento = test::ResEvento(chave, "110111", 1);
  const std::string procEvento = test::ProcEventoNFe(EventoAssinado(chaveNFe), chaveNFe);
  Oferecer(resNFe, "gzip");
  Oferecer(nfeProc, "zlib");
  Oferecer(resEvento, "zip");
  Oferecer(procEvento, "gzip");

  ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"));
  TDistribuicaoDFe& servico = Servico();
  const TRetDistDFeInt& retorno = servico.retDistDFeInt();
  EXPECT_EQ(retorno.cStat, 138);
  EXPECT_EQ(retorno.ultNSU, "000000000000004");
  EXPECT_EQ(retorno.maxNSU, "000000000000004");
  EXPECT_EQ(servico.Msg(), retorno.xMotivo);
  // The loop and the index below rely on all four documents being there, so a wrong count ends the
  // test.
  ASSERT_EQ(retorno.docZip.Count(), 4);

  // The rows follow the order of the offers. ListaArqs must keep that order, and NomeArq must be
  // the name of the last one.
  const struct {
    std::string nome, esquema, xml;
  } esperados[] = {
      {chave + "-resNFe.xml", "resNFe_v1.01.xsd", resNFe},
      {chaveNFe + "-nfe.xml", "procNFe_v4.00.xsd", nfeProc},
      {"110111" + chave + "01-resEventoNFe.xml", "resEvento_v1.01.xsd", resEvento},
      {"210210" + chaveNFe + "01-procEventoNFe.xml", "procEventoNFe_v1.00.xsd", procEvento},
  };
  std::vector<std::string> nomes;
  for (const auto& esperado : esperados) {
    SCOPED_TRACE(esperado.nome);
    nomes.push_back(baixados_.File(esperado.nome));
    const std::string salvo = baixados_.Read(esperado.nome);
    // Apart from its declaration the document must be saved character for character, since a
    // signed document with altered content no longer matches its signature.
    EXPECT_EQ(salvo, kDeclaracao + test::SemDeclaracao(esperado.xml));
    std::string erro;
    EXPECT_TRUE(c_.nfe().SSL().Validar(salvo, kSchemas + esperado.esquema, erro)) << erro;
  }
  EXPECT_THAT(servico.ListaArqs(), ElementsAreArray(nomes));
  EXPECT_EQ(servico.NomeArq(), nomes.back());
  EXPECT_EQ(retorno.docZip[0].NomeArq, nomes[0]);
  EXPECT_EQ(ArquivosEm(baixados_.Folder()).size(), 4u);
  EXPECT_THAT(Ignorados(), IsEmpty());

  // What the simulator checked, and the call's own files and log.
  const auto pedidos = sefaz_.Requests("distribuicao");
  ASSERT_EQ(pedidos.size(), 1u);
  // The call goes to "AN" although the state given is 35: the author's state does not choose the
  // authority here.
  EXPECT_EQ(pedidos[0].authority, "AN");
  EXPECT_EQ(pedidos[0].schemaOk, true);
  EXPECT_EQ(pedidos[0].headerPresent, false);
  EXPECT_THAT(pedidos[0].items, ElementsAre("resNFe_v1.01.xsd", "procNFe_v4.00.xsd",
                                            "resEvento_v1.01.xsd", "procEventoNFe_v1.00.xsd"));
  EXPECT_THAT(c_.Arquivos(), ElementsAre("<hora>-con-dist-dfe-soap.xml", "<hora>-con-dist-dfe.xml",
                                         "<hora>-dist-dfe-soap.xml", "<hora>-dist-dfe.xml"));
  EXPECT_EQ(c_.log.front(), "Inicio TDistribuicaoDFe");
  EXPECT_EQ(c_.log.back(),
            "Versão Layout: 1.01 \r\nAmbiente: 2 \r\nVersão Aplicativo: SIMULADOR_4.00 \r\n"
            "Status Código: 138 \r\nStatus Descrição: " +
                retorno.xMotivo +
                " \r\nResposta: 02/05/2024 10:00:00 \r\nÚltimo NSU: 000000000000004 \r\n"
                "Máximo NSU: 000000000000004 \r\n");
  EXPECT_THAT(c_.status, ElementsAre(TStatusOrvNFe::stDistDFeInt, TStatusOrvNFe::stIdle));

  // The next call starts after the last NSU: nothing new, and the previous results are gone.
  ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, retorno.ultNSU));
  EXPECT_EQ(servico.retDistDFeInt().cStat, 137);
  EXPECT_EQ(servico.retDistDFeInt().docZip.Count(), 0);
  EXPECT_THAT(servico.ListaArqs(), IsEmpty());
}

TEST_F(DistribuicaoDFeTest, EachKindOfRequestIsTheGoldenEnvelope) {
  Oferecer(test::NFeProc(NFeAssinada()));
  // The only document on offer has NSU 1. Asking for what follows 123, or for NSU 3000000000,
  // therefore finds nothing and gives 137, while asking by its key finds it and gives 138.
  const struct {
    const char* arquivo;
    std::function<bool()> chamar;
    int cStat;
  } casos[] = {
      {"distribuicao-ultNSU-envelope.xml",
       [&] { return c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "123"); }, 137},
      {"distribuicao-NSU-envelope.xml",
       [&] { return c_.nfe().DistribuicaoDFePorNSU(35, kEmpresa, "3000000000"); }, 137},
      {"distribuicao-chave-envelope.xml",
       [&] {
         // The key is passed with a blank in front on purpose; the envelope must still equal the
         // golden text and pass the schema.
         return c_.nfe().DistribuicaoDFePorChaveNFe(35, kEmpresa,
                                                    " " + std::string(test::kChaveNFeDeTeste));
       },
       138},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.arquivo);
    const std::string golden = test::ReadFile(std::string(ORV_TEST_DATA_DIR) + "/" + caso.arquivo);
    ASSERT_FALSE(golden.empty());
    ASSERT_TRUE(caso.chamar());
    EXPECT_EQ(Servico().EnvelopeSoap(), golden);
    EXPECT_EQ(Servico().URL(), sefaz_.Url("AN", "NFeDistribuicaoDFe"));
    EXPECT_EQ(Servico().SoapAction(),
              "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe/nfeDistDFeInteresse");
    EXPECT_EQ(Servico().VersaoServico(), "1.01");
    const auto pedidos = sefaz_.Requests("distribuicao");
    ASSERT_FALSE(pedidos.empty());
    // The envelope is compared twice, as the service reports it and as the simulator received it,
    // so a change made while sending would show as well.
    EXPECT_EQ(pedidos.back().body, golden);
    EXPECT_EQ(pedidos.back().schemaOk, true);
    EXPECT_EQ(pedidos.back().cStat, caso.cStat);
  }
  // The document asked for by its key.
  EXPECT_THAT(Servico().ListaArqs(),
              ElementsAre(baixados_.File(std::string(test::kChaveNFeDeTeste) + "-nfe.xml")));
}

TEST_F(DistribuicaoDFeTest, NothingNewIsTrueAndSavesNothing) {
  // An answer of 137 counts as success: the call returns true and the caller has to look at cStat
  // or at the empty list.
  ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "000000000000000"));
  EXPECT_EQ(Servico().retDistDFeInt().cStat, 137);
  EXPECT_EQ(Servico().Msg(), "Nenhum documento localizado para o Destinatário");
  EXPECT_THAT(Servico().ListaArqs(), IsEmpty());
  EXPECT_THAT(ArquivosEm(baixados_.Folder()), IsEmpty());
}

TEST_F(DistribuicaoDFeTest, TooManyRequestsIsFalseAndTheComponentRaisesIt) {
  SimulatorRule regra;
  regra.service = "distribuicao";
  regra.cStat = 656;
  // One use for each of the three calls below: the service called directly, the component raising
  // the error, and the component with a handler that takes it over.
  regra.times = 3;
  sefaz_.Script(regra);
  // A document is waiting, so the empty folder at the end is due to the rejection and not to a
  // lack of documents.
  Oferecer(test::ResNFe(test::ChaveFornecedor(5)));

  // Called directly, the service reports a rejection by returning false and leaves the reason in
  // Msg; it is the component's method that turns this into an exception.
  EXPECT_FALSE(Servico().Executar());
  EXPECT_EQ(Servico().retDistDFeInt().cStat, 656);
  EXPECT_EQ(Servico().Msg(), "Rejeição: Consumo Indevido");
  EXPECT_THAT(Servico().ListaArqs(), IsEmpty());

  EXPECT_EQ(MessageOf([&] { c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"); }),
            "Rejeição: Consumo Indevido");
  // A log handler that takes the error over gets false.
  c_.tratar = true;
  EXPECT_FALSE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"));
  EXPECT_EQ(c_.log.back(), "ERRO: Rejeição: Consumo Indevido");
  EXPECT_THAT(ArquivosEm(baixados_.Folder()), IsEmpty());
}

TEST_F(DistribuicaoDFeTest, BadDocumentsAreLeftOutAndTheOthersSaved) {
  const std::string chave = test::ChaveFornecedor(5);
  Oferecer(test::ResNFe(chave));
  // The document itself is good, but its schema name is unknown. The part before the underscore,
  // with "sch" in front, is looked up as a TSchemaDFe value, hence "schresDesconhecido" in the
  // log.
  OferecerDocZip(test::DocZipDe(test::ResNFe(test::ChaveFornecedor(6)), "gzip"),
                 "resDesconhecido_v1.00.xsd");
  // The exclamation marks are not in the Base64 alphabet, so this one fails before any unpacking.
  OferecerDocZip("H4sI!!corrompido!!", "resNFe_v1.01.xsd");
  // Unpacks to 2^30 bytes, 64 times the limit of 16777216 bytes, from a small packed text.
  OferecerDocZip(EncodeBase64(test::BombaGzip(std::uint64_t{1} << 30)), "resNFe_v1.01.xsd");
  Oferecer(test::ResEvento(chave, "110111", 1), "zlib");

  ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"));
  const TRetDistDFeInt& retorno = Servico().retDistDFeInt();
  // The NSU reaches 5 although three documents were dropped, so a caller that continues from
  // ultNSU goes past them and does not ask for them again.
  EXPECT_EQ(retorno.ultNSU, "000000000000005");
  EXPECT_EQ(retorno.maxNSU, "000000000000005");
  EXPECT_THAT(ArquivosEm(baixados_.Folder()),
              ElementsAre("110111" + chave + "01-resEventoNFe.xml", chave + "-resNFe.xml"));
  EXPECT_EQ(Servico().ListaArqs().size(), 2u);
  EXPECT_THAT(Ignorados(),
              ElementsAre("Documento NSU 000000000000002 ignorado: \"schresDesconhecido\" não é "
                          "um valor TSchemaDFe válido.",
                          "Documento NSU 000000000000003 ignorado: Base64 inválido",
                          "Documento NSU 000000000000004 ignorado: Dados descompactados maiores "
                          "que o limite de 16777216 bytes"));
}

TEST_F(DistribuicaoDFeTest, ACraftedKeyOrIdNeverLeavesTheDownloadFolder) {
  test::TempDir fora;
  const std::string alvo = fora.Folder() + "escapou";
  // Keys that would put the file elsewhere if they named it: climbing out, an absolute path.
  const std::string subida = "../../../../../../../../../../" + alvo.substr(1);
  // The first key climbs to the root and then goes down to the target; the leading slash was cut
  // off so that the two parts join. The second names the same target as an absolute path.
  const std::vector<std::string> chaves = {subida, alvo};
  const std::string nfe = test::NFeDeTeste();
  const std::string chaveNFe(test::kChaveNFeDeTeste);
  // A full document's key is the 44 characters after its Id's "NFe".
  ASSERT_LT(fora.Folder().size(), 44u);
  // Padded to exactly 44 characters, the length that is read as the key: a folder of 20 characters
  // gets 24 times 'x'. The assertion above keeps the unsigned subtraction from wrapping round and
  // leaves at least one 'x' as a file name.
  const std::string chaveCompleta = fora.Folder() + std::string(44 - fora.Folder().size(), 'x');
  std::string forjada = nfe;
  // Replaces only the first occurrence, which has to be the one in the Id, as the key is taken
  // from there.
  forjada.replace(forjada.find(chaveNFe), chaveNFe.size(), chaveCompleta);
  for (const std::string& chave : chaves) Oferecer(test::ResNFe(chave));
  Oferecer(test::NFeProc(forjada));
  // Event names are digits only, but an endless key or Id would make a name no file can have.
  const std::string longa(300, '7');
  Oferecer(test::ResEvento(longa));
  Oferecer(test::ProcEventoNFe(test::EventoCiencia(longa), longa));
  // A good document after all the bad ones shows that the batch is carried on to its end.
  Oferecer(test::ResNFe(test::ChaveFornecedor(5)));

  ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"));
  EXPECT_THAT(ArquivosEm(baixados_.Folder()),
              ElementsAre(test::ChaveFornecedor(5) + "-resNFe.xml"));
  EXPECT_THAT(ArquivosEm(fora.Folder()), IsEmpty());
  EXPECT_THAT(Servico().ListaArqs(),
              ElementsAre(baixados_.File(test::ChaveFornecedor(5) + "-resNFe.xml")));
  // The log quotes at most 100 characters of a bad value and then adds "...". The long key thus
  // shows 100 sevens, and the Id shows the 8 characters of "ID210210" and 92 sevens.
  EXPECT_THAT(
      Ignorados(),
      ElementsAre(
          "Documento NSU 000000000000001 ignorado: chave de acesso inválida \"" + subida + "\"",
          "Documento NSU 000000000000002 ignorado: chave de acesso inválida \"" + alvo + "\"",
          "Documento NSU 000000000000003 ignorado: chave de acesso inválida \"" + chaveCompleta +
              "\"",
          "Documento NSU 000000000000004 ignorado: chave de acesso inválida \"" +
              longa.substr(0, 100) + "...\"",
          "Documento NSU 000000000000005 ignorado: Id de evento inválido \"ID210210" +
              longa.substr(0, 92) + "...\""));
}

TEST_F(DistribuicaoDFeTest, SaveSwitches) {
  const std::string chave = test::ChaveFornecedor(5);
  const std::string resumo = chave + "-resNFe.xml";
  const std::string evento = "110111" + chave + "01-resEventoNFe.xml";
  // The first switch rules over the second: with saving off, the event is not written even though
  // its own switch is on.
  const struct {
    bool salvar, salvarEvento;
    std::vector<std::string> arquivos;
  } casos[] = {
      {true, true, {evento, resumo}},
      {true, false, {resumo}},
      {false, true, {}},
  };
  // Earlier offers stay in the simulator, so each round asks only for what follows the two
  // documents of the round before, with a last NSU of 0, 2 and then 4.
  int nsu = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.salvar) + std::to_string(caso.salvarEvento));
    // The names are the same in every round, so files left from the first one would hide that a
    // later round saved nothing or too much.
    std::filesystem::remove_all(baixados_.Path() / "");
    std::filesystem::create_directories(baixados_.Path());
    c_.conf().Arquivos().SetSalvar(caso.salvar);
    c_.conf().Arquivos().SetSalvarEvento(caso.salvarEvento);
    Oferecer(test::ResNFe(chave));
    Oferecer(test::ResEvento(chave, "110111", 1));
    ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, std::to_string(nsu)));
    nsu += 2;
    EXPECT_THAT(ArquivosEm(baixados_.Folder()), ElementsAreArray(caso.arquivos));
    // Listed whether saved or not.
    EXPECT_THAT(Servico().ListaArqs(), ElementsAre(baixados_.File(resumo), baixados_.File(evento)));
  }
}

TEST_F(DistribuicaoDFeTest, FoldersByIssuerNameAndEmissionMonth) {
  // With all of these on, the issuer's name comes first, then year and month, then a folder for
  // the kind of document: "Down" for a summary and "Evento/Cancelamento" for an event of type
  // 110111. An event has no issuer name, so its path begins with the year.
  TArquivosConfNFe& arquivos = c_.conf().Arquivos();
  arquivos.DownloadDFe().SetSepararPorNome(true);
  arquivos.SetSepararPorAno(true);
  arquivos.SetSepararPorMes(true);
  arquivos.SetEmissaoPathNFe(true);
  arquivos.SetAdicionarLiteral(true);
  const std::string chave = test::ChaveFornecedor(5);
  Oferecer(test::ResNFe(chave));
  Oferecer(test::ResEvento(chave, "110111", 1));

  ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"));
  // The summary's issuer name without its blanks and symbols; the event has none of its own.
  EXPECT_THAT(ArquivosEm(baixados_.Folder()),
              ElementsAre("2024/05/Evento/Cancelamento/110111" + chave + "01-resEventoNFe.xml",
                          "FORNECEDORFILHOSLTDA/2024/05/Down/" + chave + "-resNFe.xml"));
}

// The download worker ends a call that waits for its reply from another thread.
TEST_F(DistribuicaoDFeTest, ACallInProgressIsAbortedFromAnotherThread) {
  SimulatorRule regra;
  regra.service = "distribuicao";
  // A minute is far longer than the rest of the test takes, so the call is still waiting for its
  // reply when it is aborted.
  regra.delayMs = 60000;
  sefaz_.Script(regra);
  const std::string chave = test::ChaveFornecedor(5);
  Oferecer(test::ResNFe(chave));

  // Written by the other thread and read only after the join, which is what makes the access
  // ordered without a lock.
  std::string mensagem;
  std::thread chamada(
      [&] { mensagem = MessageOf([&] { c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"); }); });
  // Waits until the request has arrived, so that the abort meets a call in progress. The result is
  // kept and asserted only after the join: an assertion that returned earlier would destroy a
  // joinable thread, and that ends the program.
  const bool recebido = sefaz_.WaitForRequests(1);
  c_.nfe().SSL().AbortarEnvio();
  chamada.join();
  ASSERT_TRUE(recebido);
  EXPECT_THAT(mensagem, HasSubstr("Erro Interno: 10004\r\n"));
  EXPECT_THAT(mensagem, HasSubstr("Conexão foi abortada"));
  EXPECT_THAT(Servico().ListaArqs(), IsEmpty());
  EXPECT_THAT(ArquivosEm(baixados_.Folder()), IsEmpty());
  // The status must return to idle after an aborted call too, not only after one that succeeds.
  EXPECT_EQ(c_.nfe().Status(), TStatusOrvNFe::stIdle);

  // The abort does not outlive its call: the same batch is asked again and arrives.
  ASSERT_TRUE(c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"));
  EXPECT_THAT(ArquivosEm(baixados_.Folder()), ElementsAre(chave + "-resNFe.xml"));
}

TEST_F(DistribuicaoDFeTest, AReplyThatCannotBeReadIsReportedAsItIs) {
  SimulatorRule regra;
  regra.service = "distribuicao";
  // Month 13, day 45 and hour 99 form no date, so the reply arrives as it should and the failure
  // lies in reading it.
  regra.fields = {{"dhResp", "2024-13-45T99:00:00-03:00"}};
  sefaz_.Script(regra);
  const std::string msg = MessageOf([&] { Servico().Executar(); });
  EXPECT_NE(msg, "");
  // The service did answer, so the message must name the reading error and not say that the
  // service is down.
  EXPECT_THAT(msg, Not(HasSubstr("Inativo ou Inoperante")));
  EXPECT_THAT(c_.log, Contains("ERRO: " + msg));
  EXPECT_EQ(c_.nfe().Status(), TStatusOrvNFe::stIdle);
}

// A reply without the distribution's root is said to be unreadable, with what came.
TEST_F(DistribuicaoDFeTest, AReplyWithoutItsRootGivesTheReplyAsTheReason) {
  SimulatorRule regra;
  regra.service = "distribuicao";
  // The envelope is well formed and the result element is present, but it holds only an error
  // element. Sending and unwrapping therefore succeed, and the failure comes from looking for the
  // distribution's own root.
  regra.raw =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
      "<nfeDistDFeInteresseResponse "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
      "<nfeDistDFeInteresseResult><erro>Servico indisponivel</erro></nfeDistDFeInteresseResult>"
      "</nfeDistDFeInteresseResponse></soap:Body></soap:Envelope>";
  sefaz_.Script(regra);
  const std::string msg = MessageOf([&] { c_.nfe().DistribuicaoDFePorUltNSU(35, kEmpresa, "0"); });
  // The general sentence comes first and the text that was received follows, so the reason given
  // by the server reaches the user.
  EXPECT_THAT(msg, StartsWith("Erro ao obter resposta do webservice.\r\n"));
  EXPECT_THAT(msg, HasSubstr("Servico indisponivel"));
}

}  // namespace
}  // namespace orv
