// Sending, consulting and cancelling invoice rows of the builder's fixture database against the
// tax-authority simulator over mutual TLS: each test works on its own copy of the database and its
// own simulator, and checks the NF (and DUPLICATAS) rows, the files and what the simulator
// received.

#include "operations/send/envia_nfe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/routines/document_checks.h"
#include "data/routines/event_log.h"
#include "dfe/config/registration.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/xml_text.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/web_services.h"
#include "operations/invoice_row/documento_da_linha.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/linha_nf.h"
#include "operations/invoice_row/xml_salvo.h"
#include "operations/send/envia_nfe_passos.h"
#include "operations/send/operacoes_envio.h"
#include "platform/path_case.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/operations/nfe_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/erp_session.h"
#include "tests/support/exception_message.h"
#include "tests/support/json.h"
#include "tests/support/large_database.h"
#include "tests/support/mute_server.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/smtp_server.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::RuleFor;
using test::SefazSimulator;
using test::SimulatorRule;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr int kNFe = 100;   // NF-e to a company in SP, homologation, no key yet
constexpr int kNFCe = 103;  // NFC-e in offline contingency, production

// Instalments of the NF-e paid by card, and one of another invoice.
constexpr char kLinhas[] = R"(
INSERT INTO DUPLICATAS (ID, IDNFCARTAO, PARCELA, VENCIMENTO, VALOR) VALUES (1, 100, 1, '2024-07-10', 50);
INSERT INTO DUPLICATAS (ID, IDNFCARTAO, PARCELA, VENCIMENTO, VALOR) VALUES (2, 100, 2, '2024-08-10', 50);
INSERT INTO DUPLICATAS (ID, IDNFCARTAO, PARCELA, VENCIMENTO, VALOR) VALUES (3, 101, 1, '2024-07-10', 10);
UPDATE NF SET STATUS = '0', HORA = '09:00:00', DATAEMISSAO = '2024-06-11' WHERE CODIGO = 103;
COMMIT;
)";

// The database every test copies: made once, never opened afterwards.
const std::string& ModeloBanco() {
  static const test::TempDir pasta;
  static const std::string arquivo =
      test::CompanyDatabase(pasta, "modelo.fdb", test::NotasFiscaisScript() + kLinhas);
  return arquivo;
}

// A random source whose answer the test sets; with `anda` each draw gives the next value (a
// row numbered with its own id gets another key at each build).
class RandomAjustavel final : public RandomSource {
 public:
  std::uint32_t Next(std::uint32_t) override { return anda ? valor++ : valor; }
  std::uint32_t valor = 1234567;
  bool anda = false;
};

// What the message of a mended document says of the DANFC-e printed before.
constexpr char kQRCodeAntigo[] =
    "o QR Code do documento já impresso não corresponde mais ao documento autorizado";

// The QR code of an NFC-e's XML.
std::string QRCode(const std::string& xml) {
  return ExtractTagContent(xml, "qrCode", false, false, true);
}

// 2024-06-11 10:00 in Paraná.
TDateTime Agora() {
  return EncodeDateTime(2024, 6, 11, 10, 0, 0);
}

class EnviaNFeTest : public ::testing::Test {
 protected:
  EnviaNFeTest() {
    std::filesystem::copy_file(ModeloBanco(), dir_.File("empresa.fdb"));
    dir_.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + dir_.File("empresa.fdb") +
                                     "\r\nUSERBD=SYSDBA\r\n");
    RegisterDFeLibraries(fabrica_);
    dm_ = std::make_unique<TdmConnection>(mensagens_, test::QuietEnvironment(dir_));
    ds_ = std::make_unique<TdmDataSets>(dm_->FDConnection1, fabrica_);
    cdsBusca_ = std::make_unique<ConsultaBusca>(dm_->FDConnection1);
    modulos_ = std::make_unique<GeraNFeModulos>(
        GeraNFeModulos{*ds_, dm_->fdqBusca, dm_->fdqBusca2, dm_->CriaDMConfig().fdqConfig,
                       dm_->EmpresaAtual, *cdsBusca_, dm_->FDTransaction1(),
                       [this](const std::string& modelo) {
                         modelos_.push_back(modelo);
                         ReopenWith(ds_->fdqConfigEmissor, 1);
                       },
                       relogio_, random_});
    danfe_ = std::make_unique<TContextoDANFe>(*dm_, *ds_);
    danfe_->CaminhoPDF = dir_.File("pdf");
    contexto_ = std::make_unique<TContextoEnvio>(TContextoEnvio{*danfe_, *modulos_});

    TOrvNFe& nfe = ds_->NFE;
    TConfiguracoesNFe& conf = nfe.Configuracoes();
    conf.Geral().SetSSLLib(TSSLLib::libOpenSSL);
    conf.Geral().SetVersaoDF(TpcnVersaoDF::ve400);
    conf.Geral().SetFormaEmissao(TpcnTipoEmissao::teNormal);
    conf.Geral().SetSalvar(true);
    test::UseTestPfx(conf.Certificados(), test::TestCerts().EmpresaPfx);
    conf.WebServices().SetUF("PR");
    conf.WebServices().SetAmbiente(TpcnTipoAmbiente::taHomologacao);
    conf.WebServices().SetArquivoCAServidor(test::TestCerts().CaCert);
    conf.WebServices().SetTimeOut(test::kCeilingMs);
    conf.WebServices().SetSalvar(false);
    conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzPCN);
    conf.Arquivos().SetPathSchemas(std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00");
    conf.Arquivos().SetPathSalvar(dir_.File("xml"));
    conf.Arquivos().SetPathNFe(dir_.File("notas"));
    conf.Arquivos().SetPathEvento(dir_.File("eventos"));
    conf.Arquivos().SetSalvar(true);
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    sim_.WriteServiceTable(dir_.File("OrvNFeServicos.ini"));
    sim_.SetClock("2024-06-13T10:00:00-03:00");
    nfe.WebServices().Retorno().SetAguardar(
        [this](std::chrono::milliseconds tempo) { esperas_.push_back(tempo); });
    // The templates the program ships, and the emitter's log folder, where the PDF of a
    // contingency document reads it from.
    std::filesystem::create_directories(dir_.File("relatorios"));
    for (const char* modelo : {"DANFeRetrato.fr3", "DANFeNFCeA4.fr3"}) {
      std::filesystem::copy_file(std::string(ORV_SOURCE_DIR "/resources/relatorios/") + modelo,
                                 dir_.File(std::string("relatorios/") + modelo));
    }
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET PATH_LOG = '" + dir_.File("xml") +
            "' WHERE EMPRESA = 1");
  }

  void Executa(const std::string& sql) {
    db::Query q(dm_->FDConnection1);
    q.SetSql(sql);
    q.Execute();
    dm_->FDTransaction1().CommitAndRestart();
  }

  // A column of the row as text ("<NULL>" for NULL), read by a query of its own.
  std::string Coluna(int id, const std::string& coluna) {
    db::Query q(dm_->FDConnection1);
    q.SetSql("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(id));
    q.Open();
    const db::Field f = q.FieldByName(coluna);
    std::string texto = f.IsNull() ? "<NULL>" : Trim(f.AsString());
    if (!f.IsNull() && (f.Kind() == db::FieldKind::Date || f.Kind() == db::FieldKind::DateTime)) {
      texto = FormatDateTime("yyyy-mm-dd", f.AsDateTime());
    }
    q.Close();
    return texto;
  }
  std::string Status(int id) { return Coluna(id, "STATUS"); }
  std::string Chave(int id) { return Coluna(id, "CHAVENFE"); }

  int Duplicatas(int idNF) {
    db::Query q(dm_->FDConnection1);
    q.SetSql("SELECT COUNT(*) AS N FROM DUPLICATAS WHERE IDNFCARTAO = " + std::to_string(idNF));
    q.Open();
    const int n = static_cast<int>(q.FieldByName("N").AsInteger());
    q.Close();
    return n;
  }

  // Sends the row, whose authorisation is given and its reply lost (a gateway's 502).
  void PerdeAResposta(int id) {
    sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) {
      r.httpStatus = 502;
      r.process = true;
    }));
    EXPECT_THAT(Envia(id), StartsWith(kErroEnviar));
  }
  // The component and the authority in production.
  void EmProducao() {
    ds_->NFE.Configuracoes().WebServices().SetAmbiente(TpcnTipoAmbiente::taProducao);
    sim_.SetEnvironment("1");
  }
  // The NFC-e in normal emission, sold today a minute before the authority's clock, in
  // production, the company's automatic contingency on.
  void NFCeDeHojeComContingenciaAutomatica() {
    EmProducao();
    sim_.SetClock("2024-06-11T10:01:00-03:00");
    Executa("UPDATE CONFIG SET NFCE_CONTINGENCIAAUTOMATICA = 1");
    ReopenWith(modulos_->fdqConfig, 1);
    Executa("UPDATE NF SET EMISSAO = 0, DATAEMISSAO = '2024-06-11' WHERE CODIGO = 103");
  }
  // A send request as the request monitor carries it out: build, then send.
  std::string Solicita(int id) {
    std::string mensagem;
    const TResultadoGeraXML gerado = GeraXMLNFe(*modulos_, id, mensagem);
    EXPECT_NE(gerado, TResultadoGeraXML::Falhou) << mensagem;
    return Envia(id);
  }
  // The rows of `tabela` the program's connection read while `faz` ran (Firebird's counters).
  std::int64_t Lidas(const std::string& tabela, const std::function<void()>& faz) {
    db::Connection contador(dm_->FDConnection1.Params());
    const std::int64_t antes = test::DaTabela(test::LeiturasDosOutros(contador), tabela);
    faz();
    return test::DaTabela(test::LeiturasDosOutros(contador), tabela) - antes;
  }
  std::string Envia(int id) {
    std::string mensagem = "antes";
    EnviaNFe(*contexto_, id, mensagem);
    return mensagem;
  }
  std::string Consulta(int id) {
    std::string mensagem = "antes";
    ConsultaNFe(*contexto_, id, false, mensagem);
    return mensagem;
  }
  std::string Cancela(int id, const std::string& motivo) {
    std::string mensagem = "antes";
    CancelaNFe(*contexto_, id, motivo, "", mensagem);
    return mensagem;
  }
  // The questions asked (the PDF without templates may add its error notices).
  std::vector<std::string> Perguntas() const {
    std::vector<std::string> textos;
    for (const test::ShownMessage& m : mensagens_.shown) {
      if (m.kind == eMSG::MSG_CONF) textos.push_back(m.text);
    }
    return textos;
  }
  std::size_t Pedidos(const char* servico) { return sim_.Requests(servico).size(); }

  // The row sent and authorised.
  void Autoriza(int id) {
    ASSERT_EQ(Envia(id), "");
    ASSERT_EQ(Status(id), "100");
  }

  // A field of the key's document as the authority registered it ("digVal", "nProt", "cStat").
  std::string NaAutoridade(const std::string& chave, const char* campo) {
    const test::Json loja = test::ParseJson(test::ReadFile(sim_.StateFolder() + "/store.json"));
    const test::Json* documento = loja.Field("documents")->Field(chave);
    return documento == nullptr ? std::string() : test::Text(*documento, campo);
  }
  // The digest the authority authorised (or denied) the key with.
  std::string DigestAutorizado(const std::string& chave) { return NaAutoridade(chave, "digVal"); }
  // A consultation of a row whose document is not the one the authority holds, which is on no
  // copy of this machine nor in the distribution: the row takes the authority's status, key and
  // protocol, no protocol is joined to the row's document, and the message says the document is
  // not here, naming both digests.
  void ConsultaSemProtocolo(const std::string& chave) {
    const std::string mensagem = Consulta(kNFe);
    EXPECT_THAT(mensagem, StartsWith(kErroConsultar));
    EXPECT_THAT(mensagem, HasSubstr("sob a chave " + chave));
    EXPECT_THAT(mensagem, HasSubstr("o documento autorizado não está neste computador"));
    EXPECT_THAT(mensagem,
                HasSubstr("DigestValue do documento " + chave + " não confere: autorizado " +
                          DigestAutorizado(chave) + ", documento sem assinatura."));
    EXPECT_EQ(Status(kNFe), NaAutoridade(chave, "cStat"));
    EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), NaAutoridade(chave, "nProt"));
    EXPECT_THAT(Coluna(kNFe, "XEVENTOMANIFESTO"), HasSubstr("não está neste computador"));
    EXPECT_THAT(Coluna(kNFe, "XML"), Not(HasSubstr("<nfeProc")));
  }

  // The row and the processed document of the key hold the document the authority authorised:
  // the NFe element issued (`emitido`, the row's XML before), whose DigestValue is the protocol's
  // digVal and whose signature holds.
  void ConfereProcessada(int id, const std::string& chave, int modelo, const std::string& emitido) {
    const std::string digest = DigestAutorizado(chave);
    ASSERT_THAT(digest, Not(IsEmpty()));
    // The signed content and its signature value, however the elements around are written.
    const auto elementoNFe = [](const std::string& xml) {
      const std::size_t inicio = xml.find("<infNFe ");
      const std::size_t fim = xml.find("</infNFe>");
      return inicio == std::string::npos || fim == std::string::npos
                 ? std::string()
                 : xml.substr(inicio, fim - inicio) +
                       ExtractTagContent(xml, "SignatureValue", false, false, true);
    };
    for (const std::string& xml :
         {Coluna(id, "XML"), test::ReadFile(ArquivoNaPastaNFe(chave, modelo))}) {
      EXPECT_THAT(xml, HasSubstr("<nfeProc"));
      EXPECT_THAT(xml, HasSubstr("<digVal>" + digest + "</digVal>"));
      EXPECT_THAT(xml, HasSubstr("<DigestValue>" + digest + "</DigestValue>"));
      EXPECT_EQ(elementoNFe(xml), elementoNFe(emitido));
      TNotasFiscais& notas = ds_->NFE.NotasFiscais();
      notas.Clear();
      ASSERT_TRUE(notas.LoadFromString(xml));
      std::string erros;
      EXPECT_TRUE(notas.VerificarAssinatura(erros)) << erros;
    }
  }

  // The NF-e authorised (its row's XML then), and the same key built again from other data,
  // never sent: {key, authorised XML}.
  std::pair<std::string, std::string> AutorizadaEReconstruidaComOutrosDados() {
    Executa("UPDATE NF SET OBSERVACAO = 'PRIMEIRA' WHERE CODIGO = 100");
    EXPECT_EQ(Envia(kNFe), "");
    const std::string chave = Chave(kNFe);
    const std::string autorizado = Coluna(kNFe, "XML");
    Executa("UPDATE NF SET STATUS = '0', XML = NULL, OBSERVACAO = 'SEGUNDA' WHERE CODIGO = 100");
    std::string mensagem;
    EXPECT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
    EXPECT_EQ(Chave(kNFe), chave);
    return {chave, autorizado};
  }

  // The emitter e-mails settled documents to the customer through the mail server at `porta`,
  // the DANFE made from a small template.
  void EnviaEmailsPor(int porta) {
    std::filesystem::copy_file(ORV_SOURCE_DIR "/tests/danfe/data/danfe_teste.fr3",
                               dir_.File("relatorios/DANFeRetrato.fr3"),
                               std::filesystem::copy_options::overwrite_existing);
    Executa("UPDATE FTP SET EMAIL_HOST = '127.0.0.1', EMAIL_PORTA = " + std::to_string(porta) +
            ", EMAIL_EMAIL = 'loja@empresa.com.br', EMAIL_LOGIN = NULL, EMAIL_SENHA = NULL, "
            "URL_WEBLINK = NULL, EMAIL_SERVIDORORVALIA = 0, EMAIL_USASSL = 0, EMAIL_USATSL = 0, "
            "EMAIL_ASSUNTO = 'NF-e'");
    Executa("UPDATE PESSOAS SET EMAIL = 'cliente@example.com' WHERE CODIGO = 10");
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET NFE_ENVIAEMAIL = 1 WHERE EMPRESA = 1");
    ReopenWith(ds_->fdqConfigEmissor, 1);
  }

  // The NFC-e built offline and printed, in production: its key and its XML.
  void ImpressoOffline(std::string& chave, std::string& xml) {
    EmProducao();
    std::string mensagem;
    ASSERT_EQ(GeraXMLNFe(*modulos_, kNFCe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
    chave = Chave(kNFCe);
    ASSERT_EQ(chave.substr(34, 1), "9");
    xml = Coluna(kNFCe, "XML");
  }

  // A schema update whose NCM pattern refuses 22021000, the NCM printed on the NFC-e's third item,
  // and takes its correction 22021091 and the other items' NCMs. With `longo` the pattern is a
  // long list, and so is the error that quotes it after naming the element.
  void EsquemaRecusaONCMImpresso(bool longo = false) {
    const std::string esquemas = dir_.File("esquemas");
    std::filesystem::copy(std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00", esquemas);
    std::string texto = test::ReadFile(esquemas + "/leiauteNFe_v4.00.xsd");
    const std::string padrao = "<xs:pattern value=\"[0-9]{2}|[0-9]{8}\"/>";
    ASSERT_NE(texto.find(padrao), std::string::npos);
    std::string aceitos = "[0-9]{2}|22071090|27111910|22021091";
    for (int i = 10; longo && i < 60; ++i) aceitos += "|990000" + std::to_string(i);
    texto.replace(texto.find(padrao), padrao.size(), "<xs:pattern value=\"" + aceitos + "\"/>");
    dir_.Write("esquemas/leiauteNFe_v4.00.xsd", texto);
    ds_->NFE.Configuracoes().Arquivos().SetPathSchemas(esquemas);
  }

  // Runs `operacao` on a thread while the authority holds its reply to `servico`: `enquanto` runs
  // once the request reached the authority, then the reply goes and the operation ends.
  void ComRespostaRetida(const char* servico, const std::function<void()>& operacao,
                         const std::function<void()>& enquanto) {
    const std::string retida = std::string(servico) + "-retida";
    sim_.Script(RuleFor(servico, [&](SimulatorRule& r) { r.hold = retida; }));
    const std::size_t antes = Pedidos(servico);
    std::thread execucao(operacao);
    struct Libera {
      SefazSimulator& sim;
      const std::string& retida;
      std::thread& execucao;
      ~Libera() {
        sim.Release(retida);
        execucao.join();
      }
    } libera{sim_, retida, execucao};
    ASSERT_TRUE(test::WaitUntil([&] { return Pedidos(servico) > antes; }));
    enquanto();
  }

  // The row built and sent; while the authority holds its reply, a screen of the ERP runs the
  // statement and saves it. The send's message; `chave`, the key built.
  std::string EnviaEnquantoOERPGrava(int id, const std::string& sql, std::string& chave) {
    std::string mensagem;
    EXPECT_EQ(GeraXMLNFe(*modulos_, id, mensagem), TResultadoGeraXML::Gerado) << mensagem;
    chave = Chave(id);
    ComRespostaRetida(
        "autorizacao", [&] { mensagem = Envia(id); },
        [&] {
          test::SessaoDoERP erp(dm_->FDConnection1.Params(), id);
          erp.Executa(sql);
          erp.Grava();
        });
    return mensagem;
  }

  // What an operation of the loop gave: its message (or the text of its failure), or what its
  // row held by another program made it say.
  struct Resultado {
    std::string mensagem;
    std::optional<NotaEmUso> emUso;
  };
  template <class Operacao>
  static Resultado Chama(Operacao operacao) {
    try {
      return {operacao(), std::nullopt};
    } catch (const NotaEmUso& e) {
      return {{}, e};
    } catch (const std::exception& e) {
      return {e.what(), std::nullopt};
    }
  }

  // The event log of the day.
  std::string Registro() const {
    std::string registro;
    if (!std::filesystem::exists(dir_.File("log"))) return registro;
    for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
      registro += Cp1252ToUtf8(test::ReadFile(arquivo.path().string()));
    return registro;
  }

  std::string ArquivoNaPastaNFe(const std::string& chave, int modelo) {
    return JoinPath(
        ds_->NFE.Configuracoes().Arquivos().GetPathNFe(EncodeDate(2024, 6, 10), {}, {}, modelo),
        chave + "-nfe.xml");
  }

  test::TempDir dir_;
  SefazSimulator sim_;
  TDFeSSLFactory fabrica_;
  test::RecordingMessages mensagens_;
  FixedClock relogio_{Agora(), -180};
  RandomAjustavel random_;
  std::unique_ptr<TdmConnection> dm_;
  std::unique_ptr<TdmDataSets> ds_;
  std::unique_ptr<ConsultaBusca> cdsBusca_;
  std::unique_ptr<GeraNFeModulos> modulos_;
  std::unique_ptr<TContextoDANFe> danfe_;
  std::unique_ptr<TContextoEnvio> contexto_;
  std::vector<std::string> modelos_;
  std::vector<std::chrono::milliseconds> esperas_;
};

TEST_F(EnviaNFeTest, SynchronousSendRecordsTheProtocolAndTheProcessedFile) {
  EXPECT_EQ(Envia(kNFe), "");

  const std::string chave = Chave(kNFe);
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(Coluna(kNFe, "PROTOCOLO"), Not(IsEmpty()));
  EXPECT_EQ(Coluna(kNFe, "XEVENTOMANIFESTO"), "Autorizado o uso da NF-e");
  EXPECT_EQ(Coluna(kNFe, "WEB_TRANSMITIDO"), "0");
  EXPECT_THAT(Coluna(kNFe, "XML"), HasSubstr("<Signature"));
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  EXPECT_EQ(Pedidos("retAutorizacao"), 0u);
  EXPECT_THAT(sim_.Requests("autorizacao")[0].body, HasSubstr("<indSinc>1</indSinc>"));
  EXPECT_THAT(test::ReadFile(ArquivoNaPastaNFe(chave, 55)), HasSubstr("<nfeProc"));
  EXPECT_THAT(modelos_, ::testing::Contains("55"));

  // Sent again: consulted first, found authorised, not transmitted, message untouched.
  EXPECT_EQ(Envia(kNFe), "antes");
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  EXPECT_EQ(Pedidos("consulta"), 1u);
  EXPECT_EQ(Status(kNFe), "100");
}

// In the request loop's order (build, then send): the row ends holding the document it stored
// before the send, joined to its protocol, though the send wrote that text only once.
TEST_F(EnviaNFeTest, TheRowEndsWithTheDocumentItIssuedJoinedToItsProtocol) {
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  EXPECT_THAT(Coluna(kNFe, "XML"), Not(HasSubstr("<Signature")));

  EXPECT_EQ(Envia(kNFe), "");
  EXPECT_EQ(Status(kNFe), "100");
  const std::string emitido = test::ReadFile(ArquivoXMLSalvo(dir_.File("xml"), Chave(kNFe)));
  const std::size_t assinatura = emitido.find("<SignatureValue>");
  ASSERT_NE(assinatura, std::string::npos) << emitido.substr(0, 200);
  const std::string valor =
      emitido.substr(assinatura, emitido.find("</SignatureValue>") - assinatura);
  const std::string autorizado = Coluna(kNFe, "XML");
  EXPECT_THAT(autorizado, HasSubstr("<nfeProc"));
  EXPECT_THAT(autorizado, HasSubstr("<protNFe"));
  EXPECT_THAT(autorizado, HasSubstr(valor));
  EXPECT_THAT(test::ReadFile(ArquivoNaPastaNFe(Chave(kNFe), 55)), HasSubstr(valor));
}

// While the authority holds its reply to the send, the row is the ERP's to read and write: what
// the request wrote before the exchange (the build, the signed document) is committed, for a row
// built in the request and for one that already holds its issued document; the consultation's
// "not known" before the send is not written over the row's last status.
TEST_F(EnviaNFeTest, NothingTheRequestWroteWaitsOnTheExchange) {
  struct Caso {
    const char* nome;
    int numero;
    bool emitidoAntes;  // an earlier send went out and its reply never came
  };
  for (const Caso& caso :
       {Caso{"built in the request", 1500, false}, Caso{"already issued", 1600, true}}) {
    SCOPED_TRACE(caso.nome);
    // The invoice as the ERP writes it, under a number of its own.
    Executa("UPDATE NF SET DOCUMENTO = " + std::to_string(caso.numero) +
            ", STATUS = '0', CHAVENFE = NULL, CHAVEORIGINAL = NULL, XML = NULL, PROTOCOLO = NULL "
            "WHERE CODIGO = " +
            std::to_string(kNFe));
    if (caso.emitidoAntes) {
      sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.drop = true; }));
      EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));
      ASSERT_THAT(Coluna(kNFe, "XML"), HasSubstr("<Signature"));
    }
    const std::string retida = "envio-" + std::to_string(caso.numero);
    sim_.Script(RuleFor("autorizacao", [&](SimulatorRule& r) { r.hold = retida; }));
    const std::size_t antes = Pedidos("autorizacao");
    std::string mensagem = "antes";
    std::thread envio([&] {
      std::string gerada;
      if (!caso.emitidoAntes) GeraXMLNFe(*modulos_, kNFe, gerada);
      mensagem = Envia(kNFe);
    });
    struct Libera {
      SefazSimulator& sim;
      const std::string& retida;
      std::thread& envio;
      ~Libera() {
        sim.Release(retida);
        envio.join();
      }
    };
    {
      Libera libera{sim_, retida, envio};
      ASSERT_TRUE(test::WaitUntil([&] { return Pedidos("autorizacao") > antes; }));

      db::Connection erp(dm_->FDConnection1.Params());
      erp.DefaultTransaction().SetLockTimeout(0);
      erp.DefaultTransaction().StartTransaction();
      db::Query q(erp);
      q.SetSql("UPDATE NF SET STATUS = STATUS WHERE CODIGO = " + std::to_string(kNFe));
      EXPECT_NO_THROW(q.Execute());
      q.SetSql("SELECT STATUS, XML FROM NF WHERE CODIGO = " + std::to_string(kNFe));
      q.Open();
      // The consultation's "not known" is not recorded: the send's outcome will be.
      EXPECT_EQ(Trim(q.Fields(0).AsString()), caso.emitidoAntes ? "999" : "0");
      const std::string xml = q.Fields(1).AsString();
      q.Close();
      erp.DefaultTransaction().Rollback();
      const std::size_t valor = xml.find("<SignatureValue>");
      ASSERT_NE(valor, std::string::npos);
      EXPECT_THAT(sim_.Requests("autorizacao").back().body,
                  HasSubstr(xml.substr(valor, xml.find("</SignatureValue>") - valor)));
    }
    EXPECT_EQ(mensagem, "");
    EXPECT_EQ(Status(kNFe), "100");
  }
}

TEST_F(EnviaNFeTest, SettledRowIsEmailedInsteadOfSentWhenTheEmitterAsks) {
  Autoriza(kNFe);
  test::SmtpTestServer servidor;
  EnviaEmailsPor(servidor.Port());

  EXPECT_EQ(Envia(kNFe), "antes");

  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  const std::vector<test::ReceivedMail> mensagens = servidor.Mails();
  ASSERT_EQ(mensagens.size(), 1u);
  EXPECT_THAT(mensagens[0].rcptTos, ::testing::Contains("cliente@example.com"));
}

// A send request for a number the authority has since voided: the consultation records 102 and
// the customer gets nothing (no DANFE without a protocol, no XML of a document never authorised);
// the message says why.
TEST_F(EnviaNFeTest, AVoidedNumberIsNeverEmailed) {
  test::SmtpTestServer servidor;
  EnviaEmailsPor(servidor.Port());
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) {
    r.cStat = 206;
    r.xMotivo = "Rejeicao: NF-e ja esta inutilizada na Base de dados da SEFAZ";
  }));

  EXPECT_EQ(Envia(kNFe), "Erro ao enviar Email da nota " + Coluna(kNFe, "DOCUMENTO") +
                             ": documento não autorizado pela SEFAZ (situação 102 - Rejeicao: "
                             "NF-e ja esta inutilizada na Base de dados da SEFAZ): DANFE e XML "
                             "não enviados");

  EXPECT_EQ(Status(kNFe), "102");
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(servidor.Mails().size(), 0u);
}

// The e-mail a settled row owes after a send request, or after its cancellation, is never silent
// when the mail server refuses it: the message and the event log name the invoice and the cause;
// the request is settled all the same.
TEST_F(EnviaNFeTest, AnEmailTheMailServerRefusesIsSaid) {
  Autoriza(kNFe);
  test::SmtpServerOptions recusa;
  recusa.fail = 100;  // every try answered 451
  test::SmtpTestServer servidor(recusa);
  EnviaEmailsPor(servidor.Port());
  Executa("UPDATE CONFIG SET NFE_ENVIAEMAIL = 1");
  ReopenWith(modulos_->fdqConfig, 1);
  const std::string falha = "Erro ao enviar Email da nota " + Coluna(kNFe, "DOCUMENTO") +
                            ": Falha ao enviar e-mail por smtp://127.0.0.1:";

  EXPECT_THAT(Envia(kNFe), StartsWith(falha));
  EXPECT_EQ(Status(kNFe), "100");
  mensagens_.answer = kMsgNao;
  EXPECT_THAT(Cancela(kNFe, "Pedido digitado em duplicidade"), StartsWith(falha));
  EXPECT_EQ(Status(kNFe), "101");

  EXPECT_FALSE(servidor.Mails().empty());
  for (const test::ReceivedMail& mail : servidor.Mails()) EXPECT_FALSE(mail.accepted);
  const EventLog log(dir_.Folder());
  const std::string registro = Cp1252ToUtf8(test::ReadFile(log.FileName(SystemClock().Now())));
  std::size_t vezes = 0;
  for (std::size_t i = registro.find(falha); i != std::string::npos;
       i = registro.find(falha, i + 1)) {
    ++vezes;
  }
  EXPECT_EQ(vezes, 2u) << registro;
}

TEST_F(EnviaNFeTest, AsynchronousSendOfACompanyInSaoPauloStoresTheDocumentsProtocol) {
  dm_->VornParametros.EmpresaUF = "SP";
  sim_.Script(RuleFor("retAutorizacao", [](SimulatorRule& r) { r.cStat = 105; }));

  EXPECT_EQ(Envia(kNFe), "");

  EXPECT_THAT(sim_.Requests("autorizacao")[0].body, HasSubstr("<indSinc>0</indSinc>"));
  EXPECT_EQ(Pedidos("retAutorizacao"), 2u);
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(Coluna(kNFe, "PROTOCOLO"), Not(IsEmpty()));
  EXPECT_EQ(Coluna(kNFe, "XEVENTOMANIFESTO"), "Autorizado o uso da NF-e");
  EXPECT_THAT(test::ReadFile(ArquivoNaPastaNFe(Chave(kNFe), 55)), HasSubstr("<nfeProc"));
}

TEST_F(EnviaNFeTest, RejectionIsStoredAsFailureAndTheRowRebuilt) {
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {207}; }));

  const std::string mensagem = Envia(kNFe);

  EXPECT_THAT(mensagem, StartsWith(kErroEnviar));
  EXPECT_THAT(mensagem, HasSubstr("207"));
  // Rebuilt: status 0 again, the failure's reason kept.
  EXPECT_EQ(Status(kNFe), "0");
  EXPECT_THAT(Coluna(kNFe, "XEVENTOMANIFESTO"), HasSubstr("207"));
  EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), "");
}

TEST_F(EnviaNFeTest, DenialIsKeptAndNotRebuilt) {
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {110}; }));

  EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));

  EXPECT_EQ(Status(kNFe), "110");
  EXPECT_EQ(Coluna(kNFe, "XEVENTOMANIFESTO"), "Uso Denegado");
  // Never sent again.
  EXPECT_EQ(Envia(kNFe), "antes");
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  EXPECT_EQ(Status(kNFe), "110");
}

// A denied document is kept among the authorised documents with its protocol, whether the denial
// comes in the send's reply (synchronous or by receipt) or by a consultation after a lost reply,
// also when a send after that is answered that the key is denied.
TEST_F(EnviaNFeTest, DeniedDocumentIsKeptWithItsProtocol) {
  struct Caso {
    const char* nome;
    int cStat;
    std::function<void()> faz;
  };
  const auto respostaPerdida = [&](int cStat) {
    sim_.Script(RuleFor("autorizacao", [&](SimulatorRule& r) {
      r.httpStatus = 502;
      r.process = true;
      r.itemCStat = {cStat};
    }));
    EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));
    EXPECT_EQ(Status(kNFe), "999");
  };
  const Caso casos[] = {
      {"synchronous send", 110,
       [&] {
         sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {110}; }));
         EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));
       }},
      {"asynchronous send", 301,
       [&] {
         dm_->VornParametros.EmpresaUF = "SP";
         sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {301}; }));
         EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));
         dm_->VornParametros.EmpresaUF = "PR";
         EXPECT_EQ(Pedidos("retAutorizacao"), 1u);
       }},
      {"lost reply, then consultation", 302,
       [&] {
         respostaPerdida(302);
         EXPECT_EQ(Consulta(kNFe), "");
       }},
      {"lost reply, then a send answered 205", 110,
       [&] {
         respostaPerdida(110);
         sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.cStat = 108; }));
         EXPECT_THAT(Envia(kNFe),
                     StartsWith(kErroEnviar + std::string("Rejeição: NF-e está denegada")));
         EXPECT_EQ(sim_.Requests("autorizacao").back().items, std::vector<std::string>{"205"});
       }},
  };
  int numero = 500;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Another number (and so another key) for each case.
    Executa(
        "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, XML = NULL, PROTOCOLO = NULL, DOCUMENTO = " +
        std::to_string(++numero) + " WHERE CODIGO = 100");
    const std::size_t enviados = Pedidos("autorizacao");

    caso.faz();

    const std::string chave = Chave(kNFe);
    ASSERT_EQ(chave.size(), 44u);
    ASSERT_EQ(NaAutoridade(chave, "cStat"), std::to_string(caso.cStat));
    EXPECT_EQ(Status(kNFe), std::to_string(caso.cStat));
    EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), NaAutoridade(chave, "nProt"));
    EXPECT_THAT(Coluna(kNFe, "XEVENTOMANIFESTO"), StartsWith("Uso Denegado"));
    // The document the authority denied, as it was sent, with its protocol.
    const std::string enviado = sim_.Requests("autorizacao")[enviados].body;
    ConfereProcessada(kNFe, chave, 55, enviado);
    EXPECT_THAT(test::ReadFile(ArquivoNaPastaNFe(chave, 55)),
                HasSubstr("<cStat>" + std::to_string(caso.cStat) + "</cStat>"));
  }
}

// The authority denied another document of the key (the row built again since): its protocol is
// joined to no document, and the failure names both digests.
TEST_F(EnviaNFeTest, DenialOfAnotherDocumentIsNotJoinedToTheRows) {
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {302}; }));
  EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));
  const std::string chave = Chave(kNFe);
  std::filesystem::remove(ArquivoNaPastaNFe(chave, 55));
  Executa("UPDATE NF SET STATUS = '0', XML = NULL, OBSERVACAO = 'SEGUNDA' WHERE CODIGO = 100");
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  ASSERT_EQ(Chave(kNFe), chave);
  sim_.Script(RuleFor("distribuicao", [](SimulatorRule& r) { r.cStat = 137; }));

  ConsultaSemProtocolo(chave);
  EXPECT_FALSE(std::filesystem::exists(ArquivoNaPastaNFe(chave, 55)));
}

// The authority's lot status 999 judged no document: the document sent is kept as it was.
TEST_F(EnviaNFeTest, LongFailureKeepsItsLast255Characters) {
  std::string motivo = "Rejeição: ";
  while (motivo.size() < 400) motivo += "ç0123456789";
  motivo += "FIM";
  sim_.Script(RuleFor("autorizacao", [&](SimulatorRule& r) {
    r.cStat = 999;
    r.xMotivo = motivo;
  }));

  Envia(kNFe);

  const std::string gravado = Coluna(kNFe, "XEVENTOMANIFESTO");
  EXPECT_EQ(Utf8Length(gravado), 255u);
  EXPECT_THAT(gravado, ::testing::EndsWith("FIM"));
  EXPECT_EQ(Status(kNFe), "999");
  const std::string enviado = sim_.Requests("autorizacao").back().body;
  const std::string xml = Coluna(kNFe, "XML");
  const std::size_t valor = xml.find("<SignatureValue>");
  ASSERT_NE(valor, std::string::npos);
  EXPECT_THAT(enviado, HasSubstr(xml.substr(valor, xml.find("</SignatureValue>") - valor)));
}

TEST_F(EnviaNFeTest, DuplicateUnderAnotherKeyMovesTheRowToTheAuthorisedKey) {
  // The number is the row's id: the numeric code (and so the key) comes from the random source.
  Executa("UPDATE NF SET DOCUMENTO = 100 WHERE CODIGO = 100");
  Autoriza(kNFe);
  const std::string autorizada = Chave(kNFe);
  const std::string protocolo = Coluna(kNFe, "PROTOCOLO");

  // The same number built again under another key.
  Executa("UPDATE NF SET STATUS = '0', CHAVENFE = NULL, PROTOCOLO = NULL WHERE CODIGO = 100");
  random_.valor = 7654321;
  EXPECT_EQ(Envia(kNFe), "");

  EXPECT_EQ(sim_.Requests("autorizacao").back().items, std::vector<std::string>{"539"});
  EXPECT_EQ(Chave(kNFe), autorizada);
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), protocolo);
}

// The authority already holds this very key (an earlier send whose reply was lost): the document
// sent is kept, sent again as it was, and the 204 "Duplicidade de NF-e" is answered by a
// consultation that stores the protocol with that very document.
TEST_F(EnviaNFeTest, DuplicateOfTheRowsOwnKeyStoresTheAuthorisation) {
  // Authorised, the reply lost: recorded as a failure, the document sent kept.
  random_.anda = true;
  Executa("UPDATE NF SET DOCUMENTO = 100 WHERE CODIGO = 100");
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) {
    r.httpStatus = 500;
    r.process = true;
  }));
  EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));
  ASSERT_EQ(Status(kNFe), "999");
  const std::string chave = Chave(kNFe);
  const std::string enviado = Coluna(kNFe, "XML");
  ASSERT_THAT(enviado, HasSubstr("<Signature"));
  // The request monitor builds before each send: the document sent stays as it is.
  std::string mensagem = "antes";
  EXPECT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Emitido);
  EXPECT_EQ(mensagem, "antes");
  EXPECT_EQ(Coluna(kNFe, "XML"), enviado);
  // The consultation before the next send learns nothing.
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.cStat = 108; }));

  EXPECT_EQ(Envia(kNFe), "");

  ASSERT_EQ(Pedidos("autorizacao"), 2u);
  EXPECT_EQ(sim_.Requests("autorizacao").back().items, std::vector<std::string>{"204"});
  EXPECT_EQ(Pedidos("consulta"), 2u);
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Chave(kNFe), chave);
  EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), "141240000000001");  // the simulator's first
  EXPECT_EQ(Coluna(kNFe, "XEVENTOMANIFESTO"), "Autorizado o uso da NF-e");
  EXPECT_EQ(sim_.Requests("autorizacao")[1].body, sim_.Requests("autorizacao")[0].body);
  ConfereProcessada(kNFe, chave, 55, enviado);
}

// The authority took the document and its reply was lost (a gateway's 502 after it processed the
// send): the document sent stays the row's, whatever a build would make now (a row numbered with
// its own id gets a new key at each build), and the consultation joins the protocol to it.
TEST_F(EnviaNFeTest, LostReplyKeepsTheDocumentSentAndTheConsultationStoresItAuthorised) {
  struct Caso {
    const char* nome;
    int id;
    int modelo;
  };
  for (const Caso& caso : {Caso{"NF-e", kNFe, 55}, Caso{"NFC-e", kNFCe, 65}}) {
    SCOPED_TRACE(caso.nome);
    relogio_.Set(Agora());
    if (caso.modelo == 65) {
      EmProducao();
      // Received a minute after its emission.
      sim_.SetClock("2024-06-11T10:01:00-03:00");
      Executa("UPDATE NF SET EMISSAO = 0 WHERE CODIGO = 103");
    }
    Executa("UPDATE NF SET DOCUMENTO = CODIGO WHERE CODIGO = " + std::to_string(caso.id));
    random_.anda = true;
    sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) {
      r.httpStatus = 502;
      r.process = true;
    }));

    EXPECT_THAT(Envia(caso.id), StartsWith(kErroEnviar));

    const std::string chave = Chave(caso.id);
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_EQ(Status(caso.id), "999");
    const std::string enviado = Coluna(caso.id, "XML");
    EXPECT_THAT(enviado, HasSubstr("<DigestValue>" + DigestAutorizado(chave) + "</DigestValue>"));
    // Not in the folder of authorised documents before the authority's answer is known.
    EXPECT_FALSE(std::filesystem::exists(ArquivoNaPastaNFe(chave, caso.modelo)));
    relogio_.Set(Agora() + 1.0 / 24);
    std::string mensagem;
    EXPECT_EQ(GeraXMLNFe(*modulos_, caso.id, mensagem), TResultadoGeraXML::Emitido);

    EXPECT_EQ(Consulta(caso.id), "");

    EXPECT_EQ(Status(caso.id), "100");
    EXPECT_EQ(Chave(caso.id), chave);
    ConfereProcessada(caso.id, chave, caso.modelo, enviado);
    EXPECT_EQ(Pedidos("autorizacao"), caso.modelo == 55 ? 1u : 2u);
  }
}

// The authority authorised the document and the row's write of it was lost (the database
// refused it): the row holds the issued document without its protocol, while the copies the
// component saved hold it joined to the protocol that names its digest. Those copies are the
// row's document and are never written over by the row's text, nor called damaged; the
// consultation records the document with its protocol in the row. Without the NF-e folder's copy
// and without an answer from the authority, the log folder's copy still keeps it.
TEST_F(EnviaNFeTest, ACopyHoldingTheProtocolTheRowLostIsTheRowsDocument) {
  Executa(
      "CREATE TRIGGER NF_PERDE_DESFECHO FOR NF ACTIVE BEFORE UPDATE AS BEGIN IF (NEW.STATUS = "
      "'100' AND RDB$GET_CONTEXT('USER_SESSION', 'PERDE_DESFECHO') = '1') THEN EXCEPTION "
      "NF_GRAVACAO_RECUSADA; END");
  const auto perdeDesfecho = [&](bool perde) {
    Executa(std::string("EXECUTE BLOCK AS DECLARE r INTEGER; BEGIN r = RDB$SET_CONTEXT("
                        "'USER_SESSION', 'PERDE_DESFECHO', ") +
            (perde ? "'1'" : "NULL") + "); END");
  };
  perdeDesfecho(true);
  EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));
  perdeDesfecho(false);
  const std::string chave = Chave(kNFe);
  const std::string protocolo = NaAutoridade(chave, "nProt");
  ASSERT_THAT(protocolo, Not(IsEmpty()));
  const std::string emitido = Coluna(kNFe, "XML");
  ASSERT_THAT(emitido, Not(HasSubstr("<nfeProc")));
  ASSERT_EQ(Coluna(kNFe, "PROTOCOLO"), "<NULL>");
  const std::string copiaLog = ArquivoXMLSalvo(dir_.File("xml"), chave);
  const std::string registro = ArquivoNaPastaNFe(chave, 55);
  for (const std::string& arquivo : {copiaLog, registro}) {
    ASSERT_THAT(test::ReadFile(arquivo), HasSubstr("<nProt>" + protocolo + "</nProt>")) << arquivo;
  }
  const auto comProtocolo = [&](const std::string& arquivo) {
    return std::filesystem::exists(arquivo) &&
           test::ReadFile(arquivo).find("<nProt>" + protocolo + "</nProt>") != std::string::npos;
  };
  const EventLog log(dir_.Folder());
  const auto eventos = [&] {
    const std::string arquivo = log.FileName(SystemClock().Now());
    return std::filesystem::exists(arquivo) ? Cp1252ToUtf8(test::ReadFile(arquivo)) : "";
  };

  // The NF-e folder's copy gone and no answer: the log folder's copy stays whole.
  const std::string doRegistro = test::ReadFile(registro);
  std::filesystem::remove(registro);
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.drop = true; }));
  Consulta(kNFe);
  EXPECT_TRUE(comProtocolo(copiaLog));
  EXPECT_EQ(Status(kNFe), "0");

  // The record back; the authority answers: the row takes the document with its protocol.
  test::WriteFile(registro, doRegistro);
  EXPECT_EQ(Consulta(kNFe), "Documento da chave " + chave + " com o protocolo " + protocolo +
                                " lido de " + registro + ": a nota (NF.XML) não o tem");
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), protocolo);
  ConfereProcessada(kNFe, chave, 55, emitido);
  EXPECT_TRUE(comProtocolo(copiaLog));
  EXPECT_TRUE(comProtocolo(registro));
  EXPECT_THAT(eventos(), Not(HasSubstr("danificada")));

  // Said once: the row holds it now.
  EXPECT_EQ(Consulta(kNFe), "");

  // The row's write lost again, and the log folder's copy holding a protocol of another digest of
  // the key (what the authority may hold, looked for by that digest): not the row's document, and
  // not written over by it either.
  Executa("UPDATE NF SET STATUS = '0', PROTOCOLO = NULL WHERE CODIGO = 100");
  {
    db::Query q(dm_->FDConnection1);
    q.SetSql("UPDATE NF SET XML = :XML WHERE CODIGO = 100");
    q.ParamByName("XML").SetString(emitido);
    q.Execute();
    dm_->FDTransaction1().CommitAndRestart();
  }
  std::string outro = test::ReadFile(copiaLog);
  const std::string digest = DigestAutorizado(chave);
  for (const std::string& marca : {"<DigestValue>" + digest, "<digVal>" + digest}) {
    outro.replace(outro.find(marca), marca.size(),
                  marca.substr(0, marca.find('>') + 1) + "b3V0cm8=");
  }
  test::WriteFile(copiaLog, outro);
  std::filesystem::remove(registro);
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.drop = true; }));
  Consulta(kNFe);
  EXPECT_EQ(test::ReadFile(copiaLog), outro);
  EXPECT_THAT(eventos(), Not(HasSubstr("danificada")));
}

// An NFC-e issued offline is sent as it was issued through every failed attempt (nothing
// listening, then the authority answering 503): its key, dates and signature stay, and the
// document finally authorised is the one issued.
TEST_F(EnviaNFeTest, OfflineNFCeIsSentAsIssuedThroughFailedAttempts) {
  EmProducao();
  Executa("UPDATE CONFIG SET NFCE_CONTINGENCIAAUTOMATICA = 1");
  ReopenWith(modulos_->fdqConfig, 1);
  random_.anda = true;
  const auto solicita = [&] { return Solicita(kNFCe); };

  sim_.Stop();
  EXPECT_THAT(solicita(), StartsWith(kErroEnviar));
  const std::string chave = Chave(kNFCe);
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_EQ(chave.substr(34, 1), "9");
  const std::string emitido = Coluna(kNFCe, "XML");
  ASSERT_THAT(emitido, HasSubstr("<Signature"));
  EXPECT_THAT(emitido, HasSubstr("<dhEmi>2024-06-11T10:00:00-03:00</dhEmi>"));
  EXPECT_THAT(emitido, HasSubstr("<dhCont>2024-06-11T10:00:00-03:00</dhCont>"));

  relogio_.Set(Agora() + 2.0 / 1440);
  EXPECT_THAT(solicita(), StartsWith(kErroEnviar));
  sim_.Restart();
  sim_.SetEnvironment("1");
  for (const char* servico : {"consulta", "autorizacao"}) {
    sim_.Script(RuleFor(servico, [](SimulatorRule& r) {
      r.httpStatus = 503;
      r.always = true;
    }));
  }
  relogio_.Set(Agora() + 4.0 / 1440);
  EXPECT_THAT(solicita(), StartsWith(kErroEnviar));
  EXPECT_EQ(Status(kNFCe), "999");
  EXPECT_EQ(Chave(kNFCe), chave);
  EXPECT_EQ(Coluna(kNFCe, "XML"), emitido);

  sim_.ClearScript();
  relogio_.Set(Agora() + 6.0 / 1440);
  // Found unknown by the consultation before the send, transmitted as issued and consulted again.
  EXPECT_EQ(solicita(), "antes");

  EXPECT_EQ(Status(kNFCe), "100");
  EXPECT_EQ(Chave(kNFCe), chave);
  std::size_t lidos = 0;
  for (const test::SimulatorRequest& pedido : sim_.Requests("autorizacao")) {
    for (const std::string& enviada : pedido.keys) EXPECT_EQ(enviada, chave);
    lidos += pedido.keys.size();
  }
  EXPECT_EQ(lidos, 1u);
  ConfereProcessada(kNFCe, chave, 65, emitido);
}

// The authority holds the key with another document than the row's (built again elsewhere): the
// authority's own document comes by distribution and is stored.
TEST_F(EnviaNFeTest, ProtocolOfAnotherDocumentBringsTheAuthorisedOneByDistribution) {
  const auto [chave, autorizado] = AutorizadaEReconstruidaComOutrosDados();
  std::filesystem::remove(ArquivoNaPastaNFe(chave, 55));

  // The ERP's data, which the row was built from, differ from the document authorised.
  EXPECT_THAT(Consulta(kNFe), StartsWith("Os dados da nota 1500 no ERP diferem do documento "
                                         "emitido sob a chave " +
                                         chave));

  EXPECT_EQ(Status(kNFe), "100");
  ConfereProcessada(kNFe, chave, 55, autorizado);
  EXPECT_THAT(Coluna(kNFe, "XML"), HasSubstr("PRIMEIRA"));
}

// Without the authority's document, the failure names both digests and no protocol is joined to
// a document it does not name.
TEST_F(EnviaNFeTest, ProtocolIsJoinedOnlyToTheDocumentItNames) {
  const auto [chave, autorizado] = AutorizadaEReconstruidaComOutrosDados();
  std::filesystem::remove(ArquivoNaPastaNFe(chave, 55));
  sim_.Script(RuleFor("distribuicao", [](SimulatorRule& r) { r.cStat = 137; }));

  ConsultaSemProtocolo(chave);
  EXPECT_FALSE(std::filesystem::exists(ArquivoNaPastaNFe(chave, 55)) &&
               test::ReadFile(ArquivoNaPastaNFe(chave, 55)).find("SEGUNDA") != std::string::npos);
}

// A DANFE that cannot be written (its folder cannot be made) is reported in the memo's text and
// the event log; the next consultation makes it.
TEST_F(EnviaNFeTest, ADANFEThatCannotBeWrittenIsReportedAndMadeAtTheNextConsultation) {
  dir_.Write("pdf-ocupado", "not a folder");
  danfe_->CaminhoPDF = dir_.File("pdf-ocupado/pdf");

  const std::string mensagem = Envia(kNFe);

  EXPECT_THAT(mensagem, StartsWith(std::string(kErroDANFE)));
  EXPECT_THAT(mensagem, HasSubstr("pdf-ocupado"));
  EXPECT_EQ(Status(kNFe), "100");
  std::string registro;
  for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
    registro += test::ReadFile(arquivo.path().string());
  EXPECT_THAT(registro, HasSubstr("DANFE da nota 100"));
  EXPECT_THAT(registro, HasSubstr("pdf-ocupado"));

  danfe_->CaminhoPDF = dir_.File("pdf");
  EXPECT_EQ(Consulta(kNFe), "");
  bool feito = false;
  for (const auto& arquivo : std::filesystem::recursive_directory_iterator(dir_.File("pdf")))
    feito = feito || arquivo.path().filename() == Chave(kNFe) + "-nfe.pdf";
  EXPECT_TRUE(feito);
}

// The loop's operations leave the DANFE for after their request: handed over once by
// DANFEsDevidos and made by GeraDANFEDevido; one that cannot be made gives its reason there (and to
// the event log) and can be made again; one owed no longer is not made.
TEST_F(EnviaNFeTest, TheLoopsOperationsLeaveTheDANFEForAfterTheRequest) {
  OperacoesNFeEnvio operacoes(*contexto_);
  const auto pdf = [&](const std::string& pasta) {
    std::string feito;
    if (!std::filesystem::is_directory(pasta)) return feito;
    for (const auto& arquivo : std::filesystem::recursive_directory_iterator(pasta))
      if (arquivo.path().filename() == Chave(kNFe) + "-nfe.pdf")
        feito = test::ReadFile(arquivo.path().string());
    return feito;
  };

  EXPECT_EQ(operacoes.GeraXMLNFe(kNFe), "");
  EXPECT_EQ(operacoes.EnviaNFe(kNFe), "");
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(pdf(dir_.File("pdf")), "");
  EXPECT_EQ(operacoes.DANFEsDevidos(), std::vector<int>{kNFe});
  EXPECT_EQ(operacoes.DANFEsDevidos(), std::vector<int>{});
  EXPECT_EQ(operacoes.GeraDANFEDevido(kNFe).falha, "");
  EXPECT_THAT(pdf(dir_.File("pdf")), StartsWith("%PDF"));

  dir_.Write("pdf-ocupado", "not a folder");
  danfe_->CaminhoPDF = dir_.File("pdf-ocupado/pdf");
  EXPECT_EQ(operacoes.ConsultaNFe(kNFe, false), "");
  EXPECT_EQ(operacoes.DANFEsDevidos(), std::vector<int>{kNFe});
  for (int vez = 0; vez < 2; ++vez) {
    const DANFEDevido devido = operacoes.GeraDANFEDevido(kNFe);
    EXPECT_FALSE(devido.definitiva);
    const std::string& falha = devido.falha;
    EXPECT_THAT(falha, StartsWith(std::string(kErroDANFE)));
    EXPECT_THAT(falha, HasSubstr("pdf-ocupado"));
  }
  std::string registro;
  for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
    registro += test::ReadFile(arquivo.path().string());
  EXPECT_THAT(registro, HasSubstr("DANFE da nota 100"));
  danfe_->CaminhoPDF = dir_.File("pdf2");
  EXPECT_EQ(operacoes.GeraDANFEDevido(kNFe).falha, "");
  EXPECT_THAT(pdf(dir_.File("pdf2")), StartsWith("%PDF"));

  // Built again and not issued, or gone: nothing is made, nothing is said.
  danfe_->CaminhoPDF = dir_.File("pdf3");
  Executa("UPDATE NF SET STATUS = '0', EMISSAO = 0 WHERE CODIGO = 100");
  EXPECT_EQ(operacoes.GeraDANFEDevido(kNFe).falha, "");
  EXPECT_EQ(operacoes.GeraDANFEDevido(999999).falha, "");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("pdf3")));
}

// A send in the loop's order ends with the document it sent in hand, the one the row records
// (not the one built aside to compare the ERP's data with), and the DANFE that follows prints that
// very document; it leaves the log folder's copy holding the processed document the NF-e folder
// records, and the DANFE finds both copies whole, rewrites neither (same file, same time) and says
// nothing of them.
TEST_F(EnviaNFeTest, TheDANFEPrintsTheDocumentInHandAndRewritesNoCopy) {
  OperacoesNFeEnvio operacoes(*contexto_);
  EXPECT_EQ(operacoes.GeraXMLNFe(kNFe), "");
  EXPECT_EQ(operacoes.EnviaNFe(kNFe), "");
  ASSERT_EQ(Status(kNFe), "100");
  TNotasFiscais& notas = ds_->NFE.NotasFiscais();
  ASSERT_EQ(notas.Count(), 1);
  EXPECT_EQ(notas.Items(0).XMLOriginal(), Coluna(kNFe, "XML"));
  const NotaFiscal* emMaos = &notas.Items(0);
  const std::string chave = Chave(kNFe);
  const std::string registro = ArquivoNaPastaNFe(chave, 55);
  const std::string copia = ArquivoXMLSalvo(dir_.File("xml"), chave);
  EXPECT_THAT(test::ReadFile(copia), HasSubstr("<nfeProc"));
  EXPECT_EQ(test::ReadFile(copia), test::ReadFile(registro));

  struct Marca {
    ino_t inode;
    std::int64_t segundos, nanossegundos;
    bool operator==(const Marca&) const = default;
  };
  const auto marca = [](const std::string& arquivo) {
    struct stat s {};
    EXPECT_EQ(::stat(arquivo.c_str(), &s), 0) << arquivo;
    return Marca{s.st_ino, s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
  };
  const Marca antesRegistro = marca(registro);
  const Marca antesCopia = marca(copia);
  EXPECT_EQ(operacoes.DANFEsDevidos(), std::vector<int>{kNFe});
  EXPECT_EQ(operacoes.GeraDANFEDevido(kNFe).falha, "");
  ASSERT_EQ(notas.Count(), 1);
  EXPECT_EQ(&notas.Items(0), emMaos);
  EXPECT_EQ(marca(registro), antesRegistro);
  EXPECT_EQ(marca(copia), antesCopia);
  std::string registroDeEventos;
  if (std::filesystem::is_directory(dir_.File("log"))) {
    for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
      registroDeEventos += test::ReadFile(arquivo.path().string());
  }
  // (The event log is written in Latin-1.)
  EXPECT_THAT(registroDeEventos, Not(HasSubstr("pia do documento")));

  // A copy that is not whole is still written back from the record, and said.
  test::WriteFile(copia, "<nfeProc");
  EXPECT_EQ(operacoes.GeraDANFEDevido(kNFe).falha, "");
  EXPECT_EQ(test::ReadFile(copia), test::ReadFile(registro));
  registroDeEventos.clear();
  for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
    registroDeEventos += test::ReadFile(arquivo.path().string());
  EXPECT_THAT(registroDeEventos, HasSubstr("pia do documento da chave " + chave + " em " + copia));
}

// Inside one request the row is read from the database once, and again only after something was
// written on the connection; outside a request, and in the next one, every read reaches it (what
// the ERP changed in between is seen). Counted by Firebird's own statistics.
TEST_F(EnviaNFeTest, ARequestReadsItsRowOnceUntilItWrites) {
  const auto leituras = [this](const std::function<void()>& le) { return Lidas("NF", le); };
  const auto motivo = [&] { return Campo(AbreLinha(*danfe_, kNFe), "XEVENTOMANIFESTO"); };
  EXPECT_EQ(leituras([&] {
              motivo();
              motivo();
            }),
            2);
  {
    const LinhaDoPedido pedido(*danfe_);
    EXPECT_EQ(leituras([&] {
                motivo();
                motivo();
                motivo();
              }),
              1);
    GravaNF(*contexto_, AtualizaLinha(kNFe, {{"XEVENTOMANIFESTO", Texto("gravado no pedido")}}));
    std::string lido;
    EXPECT_EQ(leituras([&] {
                lido = motivo();
                motivo();
              }),
              1);
    EXPECT_EQ(lido, "gravado no pedido");
    // Another row is read; the first one again too.
    EXPECT_EQ(leituras([&] {
                AbreLinha(*danfe_, kNFCe);
                motivo();
              }),
              2);
  }
  Executa("UPDATE NF SET XEVENTOMANIFESTO = 'mudado pelo ERP' WHERE CODIGO = " +
          std::to_string(kNFe));
  const LinhaDoPedido seguinte(*danfe_);
  EXPECT_EQ(motivo(), "mudado pelo ERP");
}

// A row that cannot be built is not sent, and keeps the build's own reason.
TEST_F(EnviaNFeTest, ARowThatCannotBeBuiltKeepsTheBuildsReason) {
  Executa("UPDATE CIDADE SET IBGE = NULL WHERE CODIGO = 1");

  const std::string mensagem = Envia(kNFe);

  EXPECT_THAT(mensagem, StartsWith(std::string(kErroEnviar) + "Erro ao Gerar XML: "));
  EXPECT_EQ(Status(kNFe), "999");
  const std::string motivo = Coluna(kNFe, "XEVENTOMANIFESTO");
  EXPECT_THAT(motivo, StartsWith("Erro ao Gerar XML: "));
  EXPECT_EQ(mensagem, kErroEnviar + motivo);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
}

// An id without an NF row is an error of each operation, never an empty (successful) message.
TEST_F(EnviaNFeTest, AnInvoiceThatDoesNotExistIsReportedByEveryOperation) {
  const std::string falta = "Nota fiscal 4242 não encontrada";
  EXPECT_EQ(Envia(4242), kErroEnviar + falta);
  EXPECT_EQ(Consulta(4242), kErroConsultar + falta);
  EXPECT_EQ(Cancela(4242, "Pedido digitado em duplicidade"), kErroCancelar + falta);
  // Also with the company's automatic contingency, which silences other consultation failures.
  Executa("UPDATE CONFIG SET NFCE_CONTINGENCIAAUTOMATICA = 1");
  ReopenWith(modulos_->fdqConfig, 1);
  EXPECT_EQ(Consulta(4242), kErroConsultar + falta);
  EXPECT_EQ(Pedidos("consulta") + Pedidos("autorizacao") + Pedidos("evento"), 0u);
}

TEST_F(EnviaNFeTest, ConsultationRecordsTheReplyWithItsReceiptTime) {
  Autoriza(kNFe);
  Executa("UPDATE NF SET STATUS = '0', PROTOCOLO = NULL, HORARECIBO = NULL WHERE CODIGO = 100");

  EXPECT_EQ(Consulta(kNFe), "");

  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(Coluna(kNFe, "PROTOCOLO"), Not(IsEmpty()));
  // A timestamp: the 13th of June stays the 13th of June.
  EXPECT_THAT(Coluna(kNFe, "HORARECIBO"), StartsWith("13-JUN-2024 10:00:00"));
  EXPECT_EQ(Coluna(kNFe, "DATAEMISSAO"), "2024-06-10");
}

TEST_F(EnviaNFeTest, ConsultationRepliesNotAboutTheDocumentLeaveTheRow) {
  Autoriza(kNFe);
  const std::string protocolo = Coluna(kNFe, "PROTOCOLO");
  struct Caso {
    int cStat;
    std::string status;  // stored afterwards
    bool gravada;
  };
  for (const Caso& caso :
       {Caso{656, "100", false}, Caso{108, "100", false}, Caso{206, "102", true}}) {
    SCOPED_TRACE(caso.cStat);
    Executa("UPDATE NF SET STATUS = '100' WHERE CODIGO = 100");
    sim_.Script(RuleFor("consulta", [&](SimulatorRule& r) { r.cStat = caso.cStat; }));

    const std::string mensagem = Consulta(kNFe);

    EXPECT_EQ(Status(kNFe), caso.status);
    if (caso.gravada) {
      EXPECT_EQ(mensagem, "");
    } else {
      EXPECT_THAT(mensagem, StartsWith(kErroConsultar + std::to_string(caso.cStat)));
      EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), protocolo);
      EXPECT_EQ(Coluna(kNFe, "XEVENTOMANIFESTO"), "Autorizado o uso da NF-e");
    }
  }
}

TEST_F(EnviaNFeTest, UnknownOfflineDocumentInProductionIsSentAndConsultedAgain) {
  EmProducao();
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFCe, mensagem), TResultadoGeraXML::Gerado) << mensagem;

  EXPECT_EQ(Consulta(kNFCe), "");

  EXPECT_EQ(Pedidos("consulta"), 2u);
  ASSERT_EQ(Pedidos("autorizacao"), 1u);
  EXPECT_THAT(sim_.Requests("autorizacao")[0].body, HasSubstr("<idLote>103</idLote>"));
  EXPECT_EQ(Status(kNFCe), "100");
}

// A database whose model table has no DANFE template column (ARQ_RELATORIO, an ERP from before
// it): the build and the send read the model row's security code alone and carry the NF-e and the
// NFC-e to their authorisation; only the DANFE asks for that column.
TEST_F(EnviaNFeTest, WithoutTheTemplateColumnOfTheModelTheBuildAndTheSendWork) {
  Executa("ALTER TABLE MODELO DROP ARQ_RELATORIO");
  for (const int id : {kNFe, kNFCe}) {
    SCOPED_TRACE(id);
    if (id == kNFCe) NFCeDeHojeComContingenciaAutomatica();
    const std::string mensagem = Solicita(id);
    EXPECT_EQ(Status(id), "100") << mensagem;
    EXPECT_THAT(mensagem, Not(HasSubstr("Erro ao enviar")));
  }
  // The NFC-e's QR code carries the security code's id of the model row.
  EXPECT_THAT(Coluna(kNFCe, "XML"), HasSubstr("cIdToken=000002"));
}

TEST_F(EnviaNFeTest, UnknownDocumentInNormalEmissionOnlyStores217) {
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;

  // What became of the invoice is said: never sent.
  EXPECT_EQ(Consulta(kNFe),
            "NF-e 1500 ainda não enviada à SEFAZ: 217 - Rejeição: NF-e não consta "
            "na base de dados da SEFAZ (chave " +
                Chave(kNFe) + ")");

  // Nothing was sent, so the answer stands: one consultation.
  EXPECT_EQ(Pedidos("consulta"), 1u);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(Status(kNFe), "217");
  // Kept beside the builder's copy, not among the authorised documents.
  EXPECT_FALSE(std::filesystem::exists(ArquivoNaPastaNFe(Chave(kNFe), 55)));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("xml/202406/" + Chave(kNFe) + "-nfe.xml")));
}

// The files of a settled row lost (another workstation, a disk replaced): the row holds the
// document, which is consulted and whose record is written back, and that is said; a row that
// holds no document either is left alone.
TEST_F(EnviaNFeTest, LostFilesOfASettledRowAreWrittenBackFromTheRow) {
  Autoriza(kNFe);
  const std::string chave = Chave(kNFe);
  const std::string autorizado = Coluna(kNFe, "XML");
  std::filesystem::remove_all(dir_.File("xml"));
  std::filesystem::remove_all(dir_.File("notas"));

  EXPECT_EQ(Consulta(kNFe), "Cópia do documento da chave " + chave + " em " +
                                ArquivoNaPastaNFe(chave, 55) +
                                " ausente: reescrita a partir de NF.XML");
  EXPECT_EQ(Pedidos("consulta"), 1u);
  EXPECT_EQ(Status(kNFe), "100");
  ConfereProcessada(kNFe, chave, 55, autorizado);

  std::filesystem::remove_all(dir_.File("notas"));
  Executa("UPDATE NF SET XML = NULL WHERE CODIGO = 100");
  EXPECT_EQ(Consulta(kNFe), "antes");
  EXPECT_EQ(Pedidos("consulta"), 1u);
  EXPECT_EQ(Status(kNFe), "100");
}

TEST_F(EnviaNFeTest, LostFileWithAFailingRebuildEndsWithAMessage) {
  EmProducao();
  // A key without a file, and a row that can no longer be built.
  Executa(
      "UPDATE NF SET CHAVENFE = '41240611222333000181650010000001031000001039' WHERE CODIGO = 103");
  Executa("UPDATE CIDADE SET IBGE = NULL WHERE CODIGO = 1");

  EXPECT_THAT(Consulta(kNFCe), StartsWith(kErroConsultar));
  EXPECT_EQ(Pedidos("autorizacao"), 0u);

  const std::string mensagem = Envia(kNFCe);
  EXPECT_EQ(Chave(kNFCe), "");
  EXPECT_THAT(mensagem, StartsWith(kErroEnviar));
  EXPECT_EQ(Status(kNFCe), "999");
}

// An NFC-e not yet issued and older than a day is built again with today's fiscal date before it
// is sent; an offline NFC-e, issued (printed) when it was built, keeps its date whatever its age.
// Age and fiscal date are the company's state's, whatever the computer's zone: 10:00 in Paraná is
// 13:00 in UTC and 22:00 in Tokyo.
TEST_F(EnviaNFeTest, NFCeOlderThanADayIsRebuiltWithTodaysFiscalDate) {
  EmProducao();
  struct Caso {
    std::string hora;
    int emissao;
    bool envelhecida;
  };
  for (const int fuso : {-180, 0, 540}) {
    relogio_ = FixedClock(Agora() + (fuso + 180) / 1440.0, fuso);
    for (const Caso& caso :
         {Caso{"11:00:00", 0, false}, Caso{"09:00:00", 0, true}, Caso{"09:00:00", 8, false}}) {
      SCOPED_TRACE(std::to_string(fuso) + " " + caso.hora + " " + std::to_string(caso.emissao));
      Executa("UPDATE NF SET STATUS = '0', CHAVENFE = NULL, XML = NULL, EMISSAO = " +
              std::to_string(caso.emissao) +
              ", DATAFISCAL = NULL, DATAEMISSAO = '2024-06-10', HORA = '" + caso.hora +
              "' WHERE CODIGO = 103");
      sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {207}; }));

      Envia(kNFCe);

      EXPECT_EQ(Coluna(kNFCe, "EMISSAO"), std::to_string(caso.emissao));
      // The document built now is dated now, in the state.
      EXPECT_EQ(Coluna(kNFCe, "DATAFISCAL"), caso.envelhecida ? "2024-06-11" : "<NULL>");
      EXPECT_THAT(Coluna(kNFCe, "XML"), HasSubstr("<dhEmi>2024-06-11T10:00:00-03:00</dhEmi>"));
    }
  }
}

// The signed content of a document (its infNFe element), however it was signed and joined.
std::string ConteudoAssinado(const std::string& xml) {
  const std::size_t inicio = xml.find("<infNFe ");
  const std::size_t fim = xml.find("</infNFe>");
  return inicio == std::string::npos || fim == std::string::npos ? std::string()
                                                                 : xml.substr(inicio, fim - inicio);
}

// Every file of that name under the folder, recursively.
std::vector<std::string> ArquivosChamados(const std::string& pasta, const std::string& nome) {
  std::vector<std::string> achados;
  if (!std::filesystem::is_directory(pasta)) return achados;
  for (const auto& arquivo : std::filesystem::recursive_directory_iterator(pasta)) {
    if (arquivo.path().filename() == nome) achados.push_back(arquivo.path().string());
  }
  return achados;
}

// An answer that judged no document leaves the document as it was sent: an NFC-e issued offline
// and printed, which the authority does not know (its consultation answers 217), keeps its key,
// its moment and its content through lot and service statuses and server errors, whatever the
// company's automatic contingency.
TEST_F(EnviaNFeTest, AnAnswerThatJudgedNoDocumentLeavesTheIssuedDocumentAsItWas) {
  EmProducao();
  Executa("UPDATE CONFIG SET NFCE_CONTINGENCIAAUTOMATICA = 1");
  ReopenWith(modulos_->fdqConfig, 1);
  struct Caso {
    const char* nome;
    std::function<void(SimulatorRule&)> regra;
  };
  const Caso casos[] = {
      {"lot 108", [](SimulatorRule& r) { r.cStat = 108; }},
      {"lot 109", [](SimulatorRule& r) { r.cStat = 109; }},
      {"lot 656", [](SimulatorRule& r) { r.cStat = 656; }},
      {"lot 999", [](SimulatorRule& r) { r.cStat = 999; }},
      {"HTTP 500", [](SimulatorRule& r) { r.httpStatus = 500; }},
      {"HTTP 502 after processing",
       [](SimulatorRule& r) {
         r.httpStatus = 502;
         r.process = true;
         r.itemCStat = {207};
       }},
      {"a reply that is no XML", [](SimulatorRule& r) { r.body = "not_xml"; }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Executa(
        "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, XML = NULL, EMISSAO = 8 WHERE CODIGO = "
        "103");
    std::string mensagem;
    ASSERT_EQ(GeraXMLNFe(*modulos_, kNFCe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
    const std::string chave = Chave(kNFCe);
    ASSERT_EQ(chave.substr(34, 1), "9");
    const std::string emitido = ConteudoAssinado(Coluna(kNFCe, "XML"));
    ASSERT_THAT(emitido, HasSubstr("<dhCont>"));
    relogio_.Set(Agora() + 10.0 / 1440);
    sim_.Script(RuleFor("autorizacao", [&](SimulatorRule& r) {
      caso.regra(r);
      r.always = true;
    }));
    const std::size_t antes = Pedidos("autorizacao");

    EXPECT_THAT(Envia(kNFCe), StartsWith(kErroEnviar));

    ASSERT_GT(Pedidos("autorizacao"), antes);
    EXPECT_EQ(Chave(kNFCe), chave);
    EXPECT_EQ(ConteudoAssinado(Coluna(kNFCe, "XML")), emitido);
    EXPECT_EQ(Coluna(kNFCe, "EMISSAO"), "8");
    EXPECT_EQ(Status(kNFCe), "999");
    sim_.ClearScript();
    relogio_.Set(Agora());
  }
}

// The authority's answer carries a protocol of authorisation or denial for the key that names
// another digest than the document's, or none: no status and no protocol join the row, no
// processed document is written, and the row keeps the document it sent for the next
// consultation.
TEST_F(EnviaNFeTest, AnAuthorisationOrDenialNamingAnotherDigestOrNoneIsNotRecorded) {
  struct Caso {
    const char* nome;
    std::vector<int> protocolo;
    std::string digVal;
  };
  const Caso casos[] = {
      {"an authorisation of another digest", {}, "AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {"an authorisation without a digest", {}, ""},
      {"a denial without a digest", {110}, ""},
  };
  int numero = 200;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A number of its own: the authority holds each document sent, whatever its reply said.
    Executa(
        "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, XML = NULL, PROTOCOLO = NULL, DOCUMENTO = " +
        std::to_string(++numero) + " WHERE CODIGO = 100");
    sim_.Script(RuleFor("autorizacao", [&](SimulatorRule& r) {
      r.digVal = caso.digVal;
      r.itemCStat = caso.protocolo;
    }));

    EXPECT_THAT(Envia(kNFe), StartsWith(kErroEnviar));

    EXPECT_EQ(Status(kNFe), "999");
    EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), "");
    const std::string chave = Chave(kNFe);
    const std::string xml = Coluna(kNFe, "XML");
    EXPECT_THAT(xml, HasSubstr("<Signature"));
    EXPECT_THAT(xml, Not(HasSubstr("<nfeProc")));
    EXPECT_EQ(ConteudoAssinado(xml), ConteudoAssinado(sim_.Requests("autorizacao").back().body));
    EXPECT_THAT(ArquivosChamados(dir_.File("notas"), chave + "-nfe.xml"), IsEmpty());
    for (const std::string& copia : ArquivosChamados(dir_.File("xml"), chave + "-nfe.xml")) {
      EXPECT_THAT(test::ReadFile(copia), Not(HasSubstr("<nfeProc")));
    }
    sim_.ClearScript();
  }
}

// A printed offline NFC-e, authorised by the authority whose reply was lost, is kept as sent.
// The schemas change (an update) and refuse its NCM, which the ERP corrects; at the next request
// the consultation gets no answer and the document fails the new schema: though the check names
// an element a mend may change, and the ERP changed only that, it is neither mended nor written
// over (the row and the log folder keep it), the row says why and the message says it is kept.
// Once the authority answers, the document it holds is the row's, authorised.
TEST_F(EnviaNFeTest, ALocalCheckNeverMendsAPrintedDocumentTheAuthorityMayHold) {
  std::string chave, impresso;
  ASSERT_NO_FATAL_FAILURE(ImpressoOffline(chave, impresso));
  const std::string arquivoCopia = ArquivoXMLSalvo(dir_.File("xml"), chave);
  const std::string copia = test::ReadFile(arquivoCopia);
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) {
    r.httpStatus = 500;
    r.always = true;
  }));
  PerdeAResposta(kNFCe);
  ASSERT_EQ(Status(kNFCe), "999");
  ASSERT_EQ(NaAutoridade(chave, "cStat"), "100");
  ASSERT_TRUE(Coluna(kNFCe, "XML") == impresso);

  // The update: the NCM's pattern no longer takes the printed NCM; the ERP corrects it.
  EsquemaRecusaONCMImpresso();
  Executa("UPDATE NCM SET NCM = '22021091' WHERE CODIGO = 1");
  const std::size_t envios = Pedidos("autorizacao");

  const std::string resposta = Envia(kNFCe);

  EXPECT_THAT(resposta, StartsWith(kErroEnviar + std::string("Falha na validação")));
  EXPECT_THAT(resposta, HasSubstr("}NCM'"));
  EXPECT_THAT(resposta, HasSubstr("Documento emitido em contingência da chave " + chave +
                                  " mantido como impresso"));
  EXPECT_EQ(Pedidos("autorizacao"), envios);
  EXPECT_EQ(Status(kNFCe), "999");
  EXPECT_THAT(Coluna(kNFCe, "XEVENTOMANIFESTO"), HasSubstr("documento impresso mantido"));
  EXPECT_EQ(Chave(kNFCe), chave);
  EXPECT_TRUE(Coluna(kNFCe, "XML") == impresso) << "the printed document was written over";
  EXPECT_TRUE(test::ReadFile(arquivoCopia) == copia) << "the log folder's copy was written over";

  sim_.ClearScript();
  Envia(kNFCe);
  EXPECT_EQ(Status(kNFCe), "100");
  EXPECT_EQ(Chave(kNFCe), chave);
  EXPECT_EQ(ConteudoAssinado(Coluna(kNFCe, "XML")), ConteudoAssinado(impresso));
  EXPECT_THAT(Coluna(kNFCe, "XML"), HasSubstr("<digVal>" + DigestAutorizado(chave) + "</digVal>"));
  EXPECT_EQ(Pedidos("autorizacao"), envios);
}

// Stopped while the send's connection to a stalled authority is being made (the TLS handshake
// under way, no byte of the body gone): nothing is recorded of the send, the NFC-e is neither
// built again nor taken offline, the request is not done; the document stays as kept before it
// was to leave, under its first key.
TEST_F(EnviaNFeTest, AStopInTheSendsHandshakeRecordsNothingAndRebuildsNothing) {
  NFCeDeHojeComContingenciaAutomatica();
  test::MuteServer mudo;
  std::string tabela = sim_.ServiceTable();
  const std::string servico = "NfeAutorizacao_4.00=" + sim_.BaseUrl();
  for (std::size_t i = tabela.find(servico); i != std::string::npos; i = tabela.find(servico, i)) {
    const std::string parado =
        "NfeAutorizacao_4.00=https://127.0.0.1:" + std::to_string(mudo.Port());
    tabela.replace(i, servico.size(), parado);
    i += parado.size();
  }
  dir_.Write("OrvNFeServicos.ini", tabela);
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFCe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  const std::string chave = Chave(kNFCe);
  ASSERT_EQ(chave.substr(34, 1), "1");
  OperacoesNFeEnvio operacoes(*contexto_);
  bool mantida = false;
  std::thread envio([&] {
    try {
      operacoes.EnviaNFe(kNFCe);
    } catch (const std::runtime_error&) {
      mantida = true;
    }
  });
  struct Espera {
    std::thread& envio;
    ~Espera() { envio.join(); }
  };
  {
    Espera espera{envio};
    const bool conectou = mudo.Accept(test::kCeiling);
    ds_->NFE.SSL().Interromper();
    ASSERT_TRUE(conectou);
  }

  EXPECT_TRUE(mantida);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(Status(kNFCe), "0");
  EXPECT_EQ(Coluna(kNFCe, "XEVENTOMANIFESTO"), "<NULL>");
  EXPECT_EQ(Coluna(kNFCe, "EMISSAO"), "0");
  EXPECT_EQ(Chave(kNFCe), chave);
  EXPECT_THAT(Coluna(kNFCe, "XML"), HasSubstr("<Signature"));
  EXPECT_THAT(ArquivosChamados(dir_.Path().string(), chave + "-nfe.pdf"), IsEmpty());
}

// A certificate that expired is named before anything is signed: nothing signed with it is kept
// or sent, and the consultation before the send names it too. Renewed in place (the same file),
// the first send after the renewal is authorised.
TEST_F(EnviaNFeTest, AnExpiredCertificateIsNamedAndTheFirstSendAfterItsRenewalIsAuthorised) {
  const std::string arquivo = dir_.File("empresa.pfx");
  std::filesystem::copy_file(test::TestCerts().ExpiradaPfx, arquivo);
  test::UseTestPfx(ds_->NFE.Configuracoes().Certificados(), arquivo);
  const auto solicita = [&] { return Solicita(kNFe); };

  EXPECT_THAT(solicita(), StartsWith(kErroEnviar + std::string("Certificado digital vencido em ")));

  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(Status(kNFe), "999");
  EXPECT_THAT(Coluna(kNFe, "XEVENTOMANIFESTO"), StartsWith("Certificado digital vencido em "));
  EXPECT_THAT(Coluna(kNFe, "XML"), Not(HasSubstr("<Signature")));
  EXPECT_THAT(test::ReadFile(ArquivoXMLSalvo(dir_.File("xml"), Chave(kNFe))),
              Not(HasSubstr("<Signature")));

  std::filesystem::copy_file(test::TestCerts().EmpresaPfx, arquivo,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(solicita(), "");

  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  EXPECT_EQ(Status(kNFe), "100");
}

// A document whose data fail its schema never leaves and never counts as issued: an NFC-e is not
// switched to offline contingency while the authority can be reached, and the ERP's correction is
// what the next request builds and sends.
TEST_F(EnviaNFeTest, ADocumentThatFailsItsSchemaIsNotIssuedAndItsCorrectionIsSent) {
  NFCeDeHojeComContingenciaAutomatica();
  Executa("UPDATE NCM SET NCM = '2202100A' WHERE CODIGO = 1");
  const auto solicita = [&] { return Solicita(kNFCe); };

  const std::string mensagem = solicita();

  EXPECT_THAT(mensagem, StartsWith(kErroEnviar + std::string("Falha na validação")));
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(Status(kNFCe), "999");
  EXPECT_THAT(Coluna(kNFCe, "XEVENTOMANIFESTO"), HasSubstr("2202100A"));
  EXPECT_EQ(Coluna(kNFCe, "EMISSAO"), "0");
  EXPECT_EQ(Chave(kNFCe).substr(34, 1), "1");
  EXPECT_THAT(Coluna(kNFCe, "XML"), Not(HasSubstr("<Signature")));

  Executa("UPDATE NCM SET NCM = '22021000' WHERE CODIGO = 1");
  EXPECT_EQ(solicita(), "");

  EXPECT_EQ(Status(kNFCe), "100");
  ASSERT_EQ(Pedidos("autorizacao"), 1u);
  EXPECT_THAT(sim_.Requests("autorizacao")[0].body, HasSubstr("<NCM>22021000</NCM>"));
  EXPECT_THAT(sim_.Requests("autorizacao")[0].body, Not(HasSubstr("2202100A")));
}

// A stop asked while the consultation before a send is under way: the document is neither
// signed, kept as issued nor sent, and the request is not done.
TEST_F(EnviaNFeTest, AStopDuringTheConsultationBeforeASendLeavesTheDocumentUnissued) {
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  const std::string construido = Coluna(kNFe, "XML");
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.hold = "consulta"; }));
  OperacoesNFeEnvio operacoes(*contexto_);
  bool mantida = false;
  std::thread envio([&] {
    try {
      operacoes.EnviaNFe(kNFe);
    } catch (const std::runtime_error&) {
      mantida = true;
    }
  });
  struct Libera {
    SefazSimulator& sim;
    std::thread& envio;
    ~Libera() {
      sim.Release("consulta");
      envio.join();
    }
  };
  {
    Libera libera{sim_, envio};
    ASSERT_TRUE(test::WaitUntil([&] { return Pedidos("consulta") > 0; }));
    ds_->NFE.SSL().Interromper();
  }

  EXPECT_TRUE(mantida);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(Coluna(kNFe, "XML"), construido);
  EXPECT_EQ(Status(kNFe), "0");
}

// An NFC-e issued offline and printed that the authority refuses for an element the consumer's
// copy does not show (an NCM it does not know) is built again under its number, key and emission
// moment with the ERP's correction of that element, printed again, and the message says so.
TEST_F(EnviaNFeTest, APrintedOfflineNFCeRefusedForItsNCMIsMendedUnderItsKeyAndMoment) {
  std::string chave, emitido;
  ASSERT_NO_FATAL_FAILURE(ImpressoOffline(chave, emitido));
  ASSERT_THAT(emitido, HasSubstr("<NCM>22021000</NCM>"));
  const std::string dhEmi = ExtractTagContent(emitido, "dhEmi", false, false, true);
  const std::string dhCont = ExtractTagContent(emitido, "dhCont", false, false, true);
  ASSERT_FALSE(dhEmi.empty());
  // The authority refuses the NCM printed; the ERP corrects it.
  Executa("UPDATE NCM SET NCM = '22021090' WHERE CODIGO = 1");
  relogio_.Set(Agora() + 30.0 / 1440);
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) {
    r.itemCStat = {778};
    r.always = true;
  }));

  const std::string resposta = Envia(kNFCe);

  EXPECT_THAT(resposta, StartsWith(kErroEnviar));
  EXPECT_THAT(resposta, HasSubstr("Documento emitido em contingência da chave " + chave +
                                  " refeito com os dados atuais"));
  EXPECT_THAT(resposta, HasSubstr(kQRCodeAntigo));
  EXPECT_EQ(Chave(kNFCe), chave);
  const std::string corrigido = Coluna(kNFCe, "XML");
  // The QR code the consumer holds carries the printed document's digest, no longer the one's
  // sent.
  EXPECT_NE(QRCode(corrigido), QRCode(emitido));
  EXPECT_THAT(corrigido, HasSubstr("<NCM>22021090</NCM>"));
  EXPECT_THAT(corrigido, Not(HasSubstr("<NCM>22021000</NCM>")));
  EXPECT_EQ(ExtractTagContent(corrigido, "dhEmi", false, false, true), dhEmi);
  EXPECT_EQ(ExtractTagContent(corrigido, "dhCont", false, false, true), dhCont);
  EXPECT_EQ(ExtractTagContent(corrigido, "vNF", false, false, true),
            ExtractTagContent(emitido, "vNF", false, false, true));
  EXPECT_EQ(Coluna(kNFCe, "EMISSAO"), "8");
  const std::vector<std::string> pdfs = ArquivosChamados(dir_.Path().string(), chave + "-nfe.pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_THAT(test::ReadFile(pdfs[0]), StartsWith("%PDF"));

  // Sent again (by the consultation that finds it unknown), the document mended is the one that
  // goes.
  sim_.ClearScript();
  EXPECT_EQ(Envia(kNFCe), "antes");
  EXPECT_EQ(Status(kNFCe), "100");
  EXPECT_EQ(Chave(kNFCe), chave);
  EXPECT_THAT(sim_.Requests("autorizacao").back().body, HasSubstr("<NCM>22021090</NCM>"));
}

// An NFC-e issued offline and printed that the authority does not know (its consultation answers
// 217) fails a schema update on the NCM of an item, which the ERP corrects. The element the check
// names is read from its whole text, however long (the pattern the error quotes after the name
// runs far past the 255 characters of a row's reason): the document is mended under its key with
// the new NCM, printed again, and the message says that the QR code printed before no longer
// matches the authorised document.
TEST_F(EnviaNFeTest, APrintedNFCeUnknownToTheAuthorityIsMendedForTheElementALongCheckNames) {
  std::string chave, impresso;
  ASSERT_NO_FATAL_FAILURE(ImpressoOffline(chave, impresso));
  EsquemaRecusaONCMImpresso(true);
  Executa("UPDATE NCM SET NCM = '22021091' WHERE CODIGO = 1");

  const std::string resposta = Envia(kNFCe);

  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_THAT(resposta, StartsWith(kErroEnviar + std::string("Falha na validação")));
  EXPECT_THAT(FinalDoTexto(resposta.substr(0, resposta.find("\nDocumento emitido"))),
              Not(HasSubstr("}NCM'")));
  EXPECT_THAT(resposta, HasSubstr("Documento emitido em contingência da chave " + chave +
                                  " refeito com os dados atuais"));
  EXPECT_THAT(resposta, HasSubstr(kQRCodeAntigo));
  EXPECT_EQ(Chave(kNFCe), chave);
  const std::string refeito = Coluna(kNFCe, "XML");
  EXPECT_THAT(refeito, HasSubstr("<NCM>22021091</NCM>"));
  EXPECT_THAT(refeito, Not(HasSubstr("<NCM>22021000</NCM>")));
  EXPECT_EQ(ExtractTagContent(refeito, "vNF", false, false, true),
            ExtractTagContent(impresso, "vNF", false, false, true));
  EXPECT_NE(QRCode(refeito), QRCode(impresso));
}

// A printed offline NFC-e the authority refuses is never mended into something else than what the
// consumer holds: an invoice edited after the print (one more unit, another observation), a
// correction beyond the element refused, or a refusal of what the ERP did not correct. The
// printed document stays, key, values and signature, and so does its DANFC-e; the row says why
// (999 and the reason) and the message tells the operator what to do.
TEST_F(EnviaNFeTest, APrintedOfflineNFCeIsNotMendedIntoOtherValuesThanTheConsumerHolds) {
  EmProducao();
  OperacoesNFeEnvio operacoes(*contexto_);
  const std::string observacao = Coluna(kNFCe, "OBSERVACAO");
  struct Caso {
    const char* nome;
    int recusa;
    std::vector<std::string> edicoes;
    const char* motivo;
  };
  // 384.15 printed, 514.15 now.
  const std::string umaUnidadeAMais =
      "UPDATE NF_PRODUTOS SET QUANTIDADE = 2, QUANTIDADETRIBUTAVEL = 2, VALORTOTAL = 260 WHERE "
      "CODIGO = 41";
  const std::string totalComAUnidade =
      "UPDATE NF SET VALORPRODUTO = 508.15, VALORTOTAL = 514.15 WHERE CODIGO = 103";
  const std::string outroNCM = "UPDATE NCM SET NCM = '22021090' WHERE CODIGO = 1";
  const Caso casos[] = {
      {"one more unit, the emitter refused",
       207,
       {umaUnidadeAMais, totalComAUnidade},
       "diferem do documento impresso"},
      {"another observation, the emitter refused",
       207,
       {"UPDATE NF SET OBSERVACAO = 'CORRIGIDA' WHERE CODIGO = 103"},
       "diferem do documento impresso"},
      {"the NCM and one more unit, the NCM refused",
       778,
       {outroNCM, umaUnidadeAMais, totalComAUnidade},
       "diferem do documento impresso"},
      {"nothing corrected, the NCM refused", 778, {}, "nada a corrigir"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Executa(
        "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, XML = NULL, EMISSAO = 8, VALORPRODUTO = "
        "378.15, VALORTOTAL = 384.15, OBSERVACAO = " +
        (observacao == "<NULL>" ? std::string("NULL") : "'" + observacao + "'") +
        " WHERE CODIGO = 103");
    Executa("UPDATE NCM SET NCM = '22021000' WHERE CODIGO = 1");
    Executa(
        "UPDATE NF_PRODUTOS SET QUANTIDADE = 1, QUANTIDADETRIBUTAVEL = 1, VALORTOTAL = 130 WHERE "
        "CODIGO = 41");
    // Built and printed as the loop does.
    ASSERT_EQ(operacoes.GeraXMLNFe(kNFCe), "");
    const std::string chave = Chave(kNFCe);
    const std::string impresso = Coluna(kNFCe, "XML");
    ASSERT_EQ(ExtractTagContent(impresso, "vNF", false, false, true), "384.15");
    const std::string copia = test::ReadFile(ArquivoXMLSalvo(dir_.File("xml"), chave));
    const std::vector<std::string> pdfs =
        ArquivosChamados(dir_.Path().string(), chave + "-nfe.pdf");
    ASSERT_EQ(pdfs.size(), 1u);
    for (const std::string& edicao : caso.edicoes) Executa(edicao);
    sim_.Script(RuleFor("autorizacao", [&](SimulatorRule& r) {
      r.itemCStat = {caso.recusa};
      r.always = true;
    }));

    const std::string resposta = Envia(kNFCe);

    EXPECT_THAT(resposta, StartsWith(kErroEnviar));
    EXPECT_THAT(resposta, HasSubstr("Documento emitido em contingência da chave " + chave +
                                    " mantido como impresso"));
    EXPECT_THAT(resposta, HasSubstr(caso.motivo));
    EXPECT_THAT(resposta, HasSubstr("solicite o envio de novo"));
    EXPECT_THAT(resposta, Not(HasSubstr("refeito")));
    EXPECT_EQ(Status(kNFCe), "999");
    EXPECT_THAT(Coluna(kNFCe, "XEVENTOMANIFESTO"), HasSubstr("documento impresso mantido"));
    EXPECT_THAT(Coluna(kNFCe, "XEVENTOMANIFESTO"), HasSubstr(caso.motivo));
    EXPECT_EQ(Chave(kNFCe), chave);
    EXPECT_TRUE(Coluna(kNFCe, "XML") == impresso) << "the printed document changed";
    EXPECT_TRUE(test::ReadFile(ArquivoXMLSalvo(dir_.File("xml"), chave)) == copia);
    // Made again while it waits for the authority, the DANFC-e is still the printed one's.
    const std::string danfce = test::ProgramOutput({"pdftotext", pdfs[0], "-"});
    EXPECT_THAT(danfce, HasSubstr("384,15"));
    EXPECT_THAT(danfce, Not(HasSubstr("514,15")));
    for (const test::SimulatorRequest& pedido : sim_.Requests("autorizacao")) {
      if (pedido.body.find(chave) != std::string::npos) {
        EXPECT_EQ(ConteudoAssinado(pedido.body), ConteudoAssinado(impresso));
      }
    }
    sim_.ClearScript();
  }
}

// A document built offline is printed as it is built: its DANFC-e is made at once, before any
// exchange, and owed to nothing later; one that cannot be made then (its template missing) is
// owed to the loop, which makes it once it can. A document built in normal emission owes nothing.
TEST_F(EnviaNFeTest, BuildingAnOfflineDocumentMakesItsDANFCeAtOnce) {
  OperacoesNFeEnvio operacoes(*contexto_);

  EXPECT_EQ(operacoes.GeraXMLNFe(kNFCe), "");
  const std::vector<std::string> pdfs =
      ArquivosChamados(dir_.Path().string(), Chave(kNFCe) + "-nfe.pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_THAT(test::ReadFile(pdfs[0]), StartsWith("%PDF"));
  EXPECT_EQ(operacoes.GeraXMLNFe(kNFe), "");
  EXPECT_THAT(operacoes.DANFEsDevidos(), IsEmpty());
  EXPECT_EQ(Pedidos("consulta") + Pedidos("autorizacao"), 0u);

  std::filesystem::remove(pdfs[0]);
  const std::string modelo = dir_.File("relatorios/DANFeNFCeA4.fr3");
  std::filesystem::rename(modelo, modelo + ".fora");
  Executa("UPDATE NF SET STATUS = '0', CHAVENFE = NULL, XML = NULL WHERE CODIGO = 103");
  EXPECT_EQ(operacoes.GeraXMLNFe(kNFCe), "");
  EXPECT_TRUE(ArquivosChamados(dir_.Path().string(), Chave(kNFCe) + "-nfe.pdf").empty());
  EXPECT_EQ(operacoes.DANFEsDevidos(), std::vector<int>{kNFCe});
  std::filesystem::rename(modelo + ".fora", modelo);
  EXPECT_EQ(operacoes.GeraDANFEDevido(kNFCe).falha, "");
  EXPECT_EQ(ArquivosChamados(dir_.Path().string(), Chave(kNFCe) + "-nfe.pdf").size(), 1u);
}

// An NFC-e the authority answers with 503 (the request was not processed) goes to offline
// contingency at once when the company asks for it, and its DANFC-e is made: the consumer takes
// it away. Once the authority is back it is authorised as it was issued and printed.
TEST_F(EnviaNFeTest, AnNFCeAnswered503GoesOfflineAtOnceAndIsPrinted) {
  NFCeDeHojeComContingenciaAutomatica();
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) {
    r.httpStatus = 503;
    r.always = true;
  }));
  const auto solicita = [&] { return Solicita(kNFCe); };

  // Said in a person's words, in the message and the row's reason, and so is the switch; the
  // server's own reply goes to the event log only.
  EXPECT_EQ(solicita(), std::string(kErroEnviar) +
                            "SEFAZ indisponível (HTTP 503)\n"
                            "Nota 103 (NFC-e) passou para contingência offline: emitida sem a "
                            "autorização da SEFAZ, será transmitida quando a SEFAZ responder.");
  EXPECT_EQ(Coluna(kNFCe, "XEVENTOMANIFESTO"), "SEFAZ indisponível (HTTP 503)");
  // The event log is Windows-1252 text.
  std::string registro;
  for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
    registro += DecodeUtf8OrAnsi(test::ReadFile(arquivo.path().string()));
  EXPECT_THAT(registro, HasSubstr("Nota 103 em contingência"));
  EXPECT_THAT(registro, HasSubstr("Nota 103: SEFAZ indisponível (HTTP 503)"));
  EXPECT_THAT(registro, HasSubstr("Erro HTTP: 503"));

  EXPECT_EQ(Coluna(kNFCe, "EMISSAO"), "8");
  const std::string chave = Chave(kNFCe);
  ASSERT_EQ(chave.substr(34, 1), "9");
  const std::string emitido = ConteudoAssinado(Coluna(kNFCe, "XML"));
  const std::vector<std::string> pdfs = ArquivosChamados(dir_.Path().string(), chave + "-nfe.pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_THAT(test::ReadFile(pdfs[0]), StartsWith("%PDF"));

  sim_.ClearScript();
  relogio_.Set(Agora() + 5.0 / 1440);
  EXPECT_EQ(solicita(), "antes");
  EXPECT_EQ(Status(kNFCe), "100");
  EXPECT_EQ(Chave(kNFCe), chave);
  EXPECT_EQ(ConteudoAssinado(Coluna(kNFCe, "XML")), emitido);
}

TEST_F(EnviaNFeTest, FailedNFCeSwitchesToOfflineContingencyWhenTheCompanyAsks) {
  EmProducao();
  for (const int automatica : {0, 1}) {
    SCOPED_TRACE(automatica);
    Executa("UPDATE CONFIG SET NFCE_CONTINGENCIAAUTOMATICA = " + std::to_string(automatica));
    ReopenWith(modulos_->fdqConfig, 1);
    Executa(
        "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, EMISSAO = 0, DATAEMISSAO = '2024-06-11' "
        "WHERE CODIGO = 103");
    sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.itemCStat = {207}; }));

    EXPECT_THAT(Envia(kNFCe), StartsWith(kErroEnviar));

    EXPECT_EQ(Coluna(kNFCe, "EMISSAO"), automatica ? "8" : "0");
    // Rebuilt under the emission type it ended with.
    EXPECT_EQ(Status(kNFCe), "0");
    EXPECT_EQ(Chave(kNFCe).substr(34, 1), automatica ? "9" : "1");
  }
}

TEST_F(EnviaNFeTest, CancellationIsRecordedAndTheRowConsulted) {
  Autoriza(kNFe);
  mensagens_.answer = kMsgNao;

  EXPECT_EQ(Cancela(kNFe, "Pedido digitado em duplicidade"), "");

  ASSERT_EQ(Pedidos("evento"), 1u);
  EXPECT_EQ(sim_.Requests("evento")[0].items, std::vector<std::string>{"135"});
  EXPECT_EQ(Status(kNFe), "101");
  EXPECT_EQ(Coluna(kNFe, "IDUSERCANCELADO"), "0");
  // Asked once; "No" keeps the instalments.
  const std::vector<std::string> perguntas = Perguntas();
  EXPECT_EQ(perguntas, std::vector<std::string>{kPerguntaDuplicatas});
  EXPECT_EQ(Duplicatas(kNFe), 2);

  // A second cancellation is refused before anything is sent.
  EXPECT_EQ(Cancela(kNFe, "Pedido digitado em duplicidade"),
            std::string(kErroCancelar) + kJaCancelado);
  EXPECT_EQ(Pedidos("evento"), 1u);
}

// After an NFC-e was built the component stands on model 65; the NF-e's cancellation is still
// filed with the NF-e events.
TEST_F(EnviaNFeTest, CancellationIsFiledUnderTheRowsModel) {
  TConfiguracoesNFe& conf = ds_->NFE.Configuracoes();
  conf.Arquivos().SetSepararPorModelo(true);
  Autoriza(kNFe);
  conf.Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  mensagens_.answer = kMsgNao;

  EXPECT_EQ(Cancela(kNFe, "Pedido digitado em duplicidade"), "");

  std::vector<std::string> eventos;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir_.File("eventos"))) {
    if (f.path().string().ends_with("-procEventoNFe.xml")) eventos.push_back(f.path().string());
  }
  ASSERT_EQ(eventos.size(), 1u);
  EXPECT_THAT(eventos[0], HasSubstr("/NFe/"));
  EXPECT_THAT(eventos[0], Not(HasSubstr("NFCe")));
}

TEST_F(EnviaNFeTest, AnsweringYesDeletesTheInvoicesCardInstalments) {
  Autoriza(kNFe);
  mensagens_.answer = kMsgSim;

  EXPECT_EQ(Cancela(kNFe, "Pedido digitado em duplicidade"), "");

  EXPECT_EQ(Duplicatas(kNFe), 0);
  EXPECT_EQ(Duplicatas(101), 1);
  EXPECT_TRUE(ExcluiDuplicatasCartao(*contexto_, 555));
}

TEST_F(EnviaNFeTest, RejectedCancellationInsideAProcessedLotIsReportedAndNotStored) {
  Autoriza(kNFe);
  const std::size_t consultas = Pedidos("consulta");
  sim_.Script(RuleFor("evento", [](SimulatorRule& r) { r.itemCStat = {501}; }));

  const std::string mensagem = Cancela(kNFe, "Pedido digitado em duplicidade");

  EXPECT_THAT(mensagem, StartsWith(std::string(kErroCancelar) + "501"));
  EXPECT_EQ(sim_.Requests("evento")[0].cStat, 128);
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Coluna(kNFe, "XEVENTOMANIFESTO"), "Autorizado o uso da NF-e");
  EXPECT_EQ(Pedidos("consulta"), consultas);
  EXPECT_THAT(Perguntas(), IsEmpty());
}

// The authority registered the cancellation, its reply never came: the row is consulted, takes
// the cancellation, and the cancellation is done.
TEST_F(EnviaNFeTest, CancellationWithoutReplyIsConsulted) {
  Autoriza(kNFe);
  // Short of the reply's delay, long enough for the consultation's new connection under load.
  ds_->NFE.Configuracoes().WebServices().SetTimeOut(15000);
  sim_.Script(RuleFor("evento", [](SimulatorRule& r) { r.delayMs = 600000; }));

  EXPECT_EQ(Cancela(kNFe, "Pedido digitado em duplicidade"), "");

  EXPECT_EQ(Pedidos("evento"), 1u);
  EXPECT_EQ(Status(kNFe), "101");
  EXPECT_THAT(mensagens_.shown, IsEmpty());
}

// The authority registered the cancellation; its reply was lost (the connection dropped), and the
// consultation after it too: the row stays authorised and the failure is said. Sent again, the
// cancellation is refused as a duplicate (573): the consultation finds it, and it is done.
TEST_F(EnviaNFeTest, ACancellationRefusedAsADuplicateIsDone) {
  const std::string motivo = "Pedido digitado em duplicidade";
  Autoriza(kNFe);
  mensagens_.answer = kMsgNao;
  // A cancellation found done is e-mailed as one recorded from its reply is.
  test::SmtpTestServer servidor;
  EnviaEmailsPor(servidor.Port());
  Executa("UPDATE CONFIG SET NFE_ENVIAEMAIL = 1");
  ReopenWith(modulos_->fdqConfig, 1);
  sim_.Script(RuleFor("evento", [](SimulatorRule& r) {
    r.drop = true;
    r.process = true;
  }));
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) { r.drop = true; }));
  EXPECT_THAT(Cancela(kNFe, motivo), StartsWith(kErroCancelar));
  EXPECT_EQ(Status(kNFe), "100");

  EXPECT_TRUE(servidor.Mails().empty());

  EXPECT_EQ(Cancela(kNFe, motivo), "");
  EXPECT_EQ(Status(kNFe), "101");
  const std::vector<test::SimulatorRequest> eventos = sim_.Requests("evento");
  ASSERT_EQ(eventos.size(), 2u);
  EXPECT_EQ(eventos[1].items, std::vector<std::string>{"573"});
  const std::vector<test::ReceivedMail> mensagens = servidor.Mails();
  ASSERT_EQ(mensagens.size(), 1u);
  EXPECT_THAT(mensagens[0].rcptTos, ::testing::Contains("cliente@example.com"));
}

// A row that is not authorised sends nothing and says why: an NFC-e issued offline (printed, the
// consumer holds it) and not yet authorised is owed to the authority first; a cancelled row is
// cancelled already.
TEST_F(EnviaNFeTest, AnOfflineNFCeNotYetAuthorisedIsNamedAsSuch) {
  OperacoesNFeEnvio operacoes(*contexto_);
  ASSERT_EQ(operacoes.GeraXMLNFe(kNFCe), "");
  const std::string chave = Chave(kNFCe);
  const std::string status = Status(kNFCe);
  ASSERT_EQ(chave.substr(34, 1), "9");

  EXPECT_EQ(Cancela(kNFCe, "Venda cancelada pelo cliente"),
            std::string(kErroCancelar) + "NFC-e " + NumeroDaChave(chave) +
                " emitida em contingência ainda não autorizada pela SEFAZ: envie-a antes de "
                "cancelar (chave " +
                chave + ")");
  EXPECT_EQ(Status(kNFCe), status);

  Executa("UPDATE NF SET STATUS = '101' WHERE CODIGO = 103");
  EXPECT_EQ(Cancela(kNFCe, "Venda cancelada pelo cliente"),
            std::string(kErroCancelar) + kJaCancelado);
  EXPECT_EQ(Pedidos("evento"), 0u);
}

// A cancellation whose certificate cannot sign sends nothing and says why; the main window's
// operation raises, so the loop keeps the request. Once the file is renewed in place the same
// request cancels, without the program started again.
TEST_F(EnviaNFeTest, ACancellationWithAnUnusableCertificateKeepsItsRequest) {
  Autoriza(kNFe);
  const std::string arquivo = dir_.File("certificado.pfx");
  std::filesystem::copy_file(test::TestCerts().ExpiradaPfx, arquivo);
  ds_->NFE.Configuracoes().Certificados().SetArquivoPFX(arquivo);
  OperacoesNFeEnvio operacoes(*contexto_);
  const std::string motivo = "Pedido digitado em duplicidade";

  const std::optional<std::runtime_error> mantida =
      test::ErrorOf<std::runtime_error>([&] { operacoes.CancelaNFe(kNFe, motivo, ""); });
  ASSERT_TRUE(mantida);
  EXPECT_THAT(mantida->what(),
              StartsWith(std::string(kErroCancelar) + "Certificado digital vencido em "));
  EXPECT_EQ(Pedidos("evento"), 0u);
  EXPECT_EQ(Status(kNFe), "100");

  std::filesystem::copy_file(test::TestCerts().EmpresaPfx, arquivo,
                             std::filesystem::copy_options::overwrite_existing);
  mensagens_.answer = kMsgNao;
  EXPECT_EQ(operacoes.CancelaNFe(kNFe, motivo, ""), "");
  EXPECT_EQ(Status(kNFe), "101");
}

// A row not authorised sends nothing: one that holds the document it issued is not yet
// authorised, one without it was never sent.
TEST_F(EnviaNFeTest, CancellationChecksComeBeforeAnythingIsSent) {
  Autoriza(kNFe);
  EXPECT_EQ(Cancela(kNFe, "Motivo curto14"), std::string(kErroCancelar) + kMotivoCurto);
  Executa("UPDATE NF SET STATUS = '0' WHERE CODIGO = 100");
  EXPECT_EQ(Cancela(kNFe, "Motivo de quinze"),
            std::string(kErroCancelar) + "NF-e " + NumeroDaChave(Chave(kNFe)) +
                " ainda não autorizada pela SEFAZ: envie-a antes de cancelar (chave " +
                Chave(kNFe) + ")");
  Executa("UPDATE NF SET XML = NULL WHERE CODIGO = 100");
  EXPECT_EQ(Cancela(kNFe, "Motivo de quinze"),
            std::string(kErroCancelar) +
                "NF-e 1500 ainda não foi enviada à SEFAZ: não há o que cancelar");
  EXPECT_EQ(Pedidos("evento"), 0u);
}

// A cancellation of an invoice that is not authorised sends nothing and says what became of it:
// never sent (never built, built, or rebuilt after a failed send), its number voided, denied, or
// cancelled; never that a document never sent "was cancelled".
TEST_F(EnviaNFeTest, ACancellationOfAnInvoiceNotAuthorisedSaysWhatBecameOfIt) {
  const std::string naoEnviada = "NF-e 1500 ainda não foi enviada à SEFAZ: não há o que cancelar";
  struct Caso {
    const char* linha;
    std::string motivo;
  };
  const Caso casos[] = {
      {"STATUS = '0'", naoEnviada},
      {"STATUS = '999', XEVENTOMANIFESTO = 'SEFAZ indisponível (HTTP 503)'", naoEnviada},
      {"STATUS = '0', CHAVENFE = NULL, XML = NULL", naoEnviada},
      {"STATUS = '102'", "NF-e 1500: número inutilizado, não há o que cancelar"},
      {"STATUS = '302'", "NF-e 1500 denegada pela SEFAZ (302): não há o que cancelar"},
      {"STATUS = '101'", kJaCancelado},
  };
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.linha);
    Executa("UPDATE NF SET " + std::string(caso.linha) + " WHERE CODIGO = 100");
    EXPECT_EQ(Cancela(kNFe, "Pedido digitado em duplicidade"), kErroCancelar + caso.motivo);
  }
  EXPECT_EQ(Pedidos("evento") + Pedidos("consulta"), 0u);
}

// A text edited in the ERP after the invoice was built, with a character the document cannot carry
// (the euro sign as an ERP writing Windows-1252 through a Latin-1 connection leaves it, U+0080):
// the request's build stops and says so, the row takes status 999 with that reason and no longer
// names the key of the document built before, so the send takes that one neither: nothing goes
// to the authority.
TEST_F(EnviaNFeTest, ATextTheDocumentCannotCarryStopsTheRequestAndTheDocumentBuiltBefore) {
  OperacoesNFeEnvio operacoes(*contexto_);
  ASSERT_EQ(operacoes.GeraXMLNFe(kNFe), "");
  ASSERT_THAT(Chave(kNFe), Not(IsEmpty()));
  Executa("UPDATE NF SET OBSERVACAO = 'Preço \u0080 10' WHERE CODIGO = 100");

  const std::string motivo =
      "Observação da nota com o caractere \"€\" (U+20AC), que a NF-e não "
      "aceita: corrija o texto no ERP e solicite o envio de novo";
  EXPECT_EQ(operacoes.GeraXMLNFe(kNFe), "Erro ao Gerar XML: " + motivo);
  EXPECT_EQ(Status(kNFe), "999");
  EXPECT_EQ(Chave(kNFe), "");
  EXPECT_EQ(Coluna(kNFe, "XEVENTOMANIFESTO"),
            "Observação da nota com o caractere \"?\" (U+20AC), que a NF-e não aceita: corrija o "
            "texto no ERP e solicite o envio de novo");
  EXPECT_EQ(operacoes.EnviaNFe(kNFe), std::string(kErroEnviar) + "Erro ao Gerar XML: " + motivo);
  EXPECT_EQ(Status(kNFe), "999");
  EXPECT_EQ(Pedidos("consulta") + Pedidos("autorizacao"), 0u);
}

// A consultation says what it found of this invoice alone, nothing of the invoice consulted
// before (whose answer was "100 - Autorizado o uso da NF-e"): an invoice never built has no key to
// ask about; one whose document is on no copy and whose key the authority does not answer for is
// said with this consultation's failure.
TEST_F(EnviaNFeTest, AConsultationSaysWhatBecameOfThisInvoiceAlone) {
  constexpr int kOutra = 102;  // NF-e 1502, never built
  Autoriza(kNFe);
  ASSERT_EQ(Consulta(kNFe), "");
  const std::size_t consultas = Pedidos("consulta");

  EXPECT_EQ(Consulta(kOutra), std::string(kErroConsultar) +
                                  "NF-e 1502 ainda não foi enviada à SEFAZ (não tem chave de "
                                  "acesso): não há o que consultar");
  EXPECT_EQ(Pedidos("consulta"), consultas);
  EXPECT_EQ(Status(kOutra), "<NULL>");

  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kOutra, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  const std::string chave = Chave(kOutra);
  Executa("UPDATE NF SET XML = NULL WHERE CODIGO = 102");
  for (const std::string& copia : ArquivosChamados(dir_.Path().string(), chave + "-nfe.xml"))
    std::filesystem::remove(copia);
  sim_.Script(RuleFor("consulta", [](SimulatorRule& r) {
    r.httpStatus = 503;
    r.always = true;
  }));
  EXPECT_EQ(Consulta(kOutra), std::string(kErroConsultar) + "Documento da chave " + chave +
                                  " não encontrado neste computador, e a SEFAZ não disse se o "
                                  "tem: SEFAZ indisponível (HTTP 503)");
  EXPECT_EQ(Status(kOutra), "0");
  EXPECT_EQ(Chave(kOutra), chave);
}

// The consultation's and the cancellation's HTTP failures are said in words, as the send's are;
// the server's own reply (its SOAP fault) goes to the event log only.
TEST_F(EnviaNFeTest, TheHTTPFailureOfEveryExchangeIsSaidInWords) {
  Autoriza(kNFe);
  for (const char* servico : {"consulta", "evento"}) {
    sim_.Script(RuleFor(servico, [](SimulatorRule& r) {
      r.httpStatus = 503;
      r.always = true;
    }));
  }
  const std::string palavras = "SEFAZ indisponível (HTTP 503)";
  EXPECT_EQ(Consulta(kNFe), kErroConsultar + palavras);
  EXPECT_EQ(Cancela(kNFe, "Pedido digitado em duplicidade"), kErroCancelar + palavras);
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Pedidos("evento"), 1u);
  std::string registro;
  for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
    registro += DecodeUtf8OrAnsi(test::ReadFile(arquivo.path().string()));
  EXPECT_EQ(test::Vezes(registro, "Nota 100: " + palavras), 3u);  // the consultations and the event
  EXPECT_THAT(registro, HasSubstr("Erro HTTP: 503"));
}

TEST_F(EnviaNFeTest, MainWindowOperationsReturnTheMemoText) {
  OperacoesNFeEnvio operacoes(*contexto_);
  OperacoesNFe& janela = operacoes;

  EXPECT_EQ(janela.GeraXMLNFe(kNFe), "");
  EXPECT_EQ(janela.EnviaNFe(kNFe), "");
  EXPECT_EQ(janela.ConsultaNFe(kNFe, false), "");
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(janela.CancelaNFe(kNFe, "curto", ""), std::string(kErroCancelar) + kMotivoCurto);
  EXPECT_EQ(janela.CancelaNFe(kNFe, "Pedido digitado em duplicidade", ""), "");
  EXPECT_EQ(Status(kNFe), "101");
}

TEST_F(EnviaNFeTest, ResendTransmitsTheSavedFileAndReportsAMissingOne) {
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  // The file gone (built on another workstation): the row's document is sent, and the copy the
  // send reads is written back.
  const std::string copia = dir_.File("xml/202406/" + Chave(kNFe) + "-nfe.xml");
  ASSERT_TRUE(std::filesystem::remove(copia));
  mensagem = "antes";
  ReenviaXMLNFe(*contexto_, kNFe, mensagem);
  EXPECT_EQ(mensagem, "");
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(test::ReadFile(copia), HasSubstr("Id=\"NFe" + Chave(kNFe) + "\""));

  // An NF-e whose file and row's document are gone: reported, the row kept.
  ASSERT_EQ(GeraXMLNFe(*modulos_, 104, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  ASSERT_TRUE(std::filesystem::remove(dir_.File("xml/202406/" + Chave(104) + "-nfe.xml")));
  Executa("UPDATE NF SET XML = NULL WHERE CODIGO = 104");
  mensagem = "antes";
  ReenviaXMLNFe(*contexto_, 104, mensagem);
  EXPECT_EQ(mensagem, std::string(kErroEnviar) + SemDocumento(Chave(104)));
  EXPECT_EQ(Status(104), "0");
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
}

// A copy an earlier version saved at the top of the folder, before copies were filed by month,
// is still sent.
TEST_F(EnviaNFeTest, ResendReadsACopyLeftAtTheTopOfTheFolderByAnEarlierVersion) {
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  const std::string nome = Chave(kNFe) + "-nfe.xml";
  std::filesystem::rename(dir_.File("xml/202406/" + nome), dir_.File("xml/" + nome));

  mensagem = "antes";
  ReenviaXMLNFe(*contexto_, kNFe, mensagem);
  EXPECT_EQ(mensagem, "");
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
}

// The ERP's database restored from a backup taken before a send the authority authorised: the
// row holds no key and no XML again and its request is back. The number the authority holds is
// recovered, never issued again: the send answered 539 (another key for the number) or 204 (the
// same key, another document) leads to the authorised key, whose document comes from the
// program's own files, else the distribution, else the row and the message say it is not on this
// machine; the status the ERP sees is the authorisation.
struct Restauracao {
  const char* nome;
  int modelo;
  bool chaveAleatoria;  // each build draws another key: the send is answered 539, else 204
  bool arquivos;        // the program's files are still there (the same workstation)
  bool distribuicao;    // the distribution serves the document
};

class RestauracaoTest : public EnviaNFeTest, public ::testing::WithParamInterface<Restauracao> {};

TEST_P(RestauracaoTest, ANumberTheAuthorityHoldsIsRecoveredNeverIssuedAgain) {
  const Restauracao& caso = GetParam();
  const int id = caso.modelo == 55 ? kNFe : kNFCe;
  if (caso.modelo == 65) {
    EmProducao();
    sim_.SetClock("2024-06-11T10:03:00-03:00");
    Executa("UPDATE NF SET EMISSAO = 0, DATAEMISSAO = '2024-06-11' WHERE CODIGO = 103");
  }
  if (caso.chaveAleatoria) {
    Executa("UPDATE NF SET DOCUMENTO = CODIGO WHERE CODIGO = " + std::to_string(id));
    random_.anda = true;
  } else {
    Executa("UPDATE NF SET DOCUMENTO = 1500 + CODIGO WHERE CODIGO = " + std::to_string(id));
  }
  const auto solicita = [&] { return Solicita(id); };
  ASSERT_EQ(solicita(), "");
  ASSERT_EQ(Status(id), "100");
  const std::string chave = Chave(id);
  const std::string protocolo = Coluna(id, "PROTOCOLO");
  const std::string autorizado = Coluna(id, "XML");

  Executa(
      "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, CHAVEORIGINAL = NULL, XML = NULL, "
      "PROTOCOLO = NULL, XEVENTOMANIFESTO = NULL WHERE CODIGO = " +
      std::to_string(id));
  if (!caso.arquivos) {
    std::filesystem::remove_all(dir_.File("xml"));
    std::filesystem::remove_all(dir_.File("notas"));
  }
  if (!caso.distribuicao) {
    sim_.Script(RuleFor("distribuicao", [](SimulatorRule& r) {
      r.cStat = 137;
      r.always = true;
    }));
  }
  relogio_.Set(Agora() + 2.0 / 1440);
  const std::size_t enviados = Pedidos("autorizacao");

  const std::string mensagem = solicita();

  // At most one send after the restore (the consultation of a key the row already names comes
  // first), answered that the authority holds the number; nothing after it.
  const std::size_t depois = Pedidos("autorizacao");
  ASSERT_LE(depois, enviados + 1);
  if (depois > enviados) {
    EXPECT_EQ(sim_.Requests("autorizacao").back().items,
              std::vector<std::string>{caso.chaveAleatoria ? "539" : "204"});
  }
  EXPECT_EQ(Status(id), "100");
  EXPECT_EQ(Chave(id), chave);
  EXPECT_EQ(Coluna(id, "PROTOCOLO"), protocolo);
  if (caso.arquivos || caso.distribuicao) {
    ConfereProcessada(id, chave, caso.modelo, autorizado);
  } else {
    const std::string falta = "o documento autorizado não está neste computador";
    EXPECT_THAT(mensagem, HasSubstr(falta));
    EXPECT_THAT(mensagem, HasSubstr(chave));
    EXPECT_THAT(Coluna(id, "XEVENTOMANIFESTO"), HasSubstr(falta));
    std::string registro;
    for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
      registro += test::ReadFile(arquivo.path().string());
    EXPECT_THAT(registro, HasSubstr(chave));
    // The row holds the authorised document or none: the one built before the answer (another
    // key, or another digest) is kept aside in the log folder, named in the message.
    EXPECT_EQ(Coluna(id, "XML"), "<NULL>");
    std::vector<std::string> guardados;
    for (const auto& arquivo : std::filesystem::recursive_directory_iterator(dir_.File("xml")))
      if (arquivo.path().string().ends_with("-nfe-nao-autorizado.xml"))
        guardados.push_back(arquivo.path().string());
    ASSERT_EQ(guardados.size(), 1u);
    EXPECT_THAT(mensagem, HasSubstr(guardados[0]));
    EXPECT_THAT(test::ReadFile(guardados[0]), HasSubstr("<infNFe"));
    EXPECT_EQ(guardados[0].find(chave) != std::string::npos, !caso.chaveAleatoria);
    // Its DANFE cannot be had on this machine: said, and final.
    OperacoesNFeEnvio operacoes(*contexto_);
    const DANFEDevido devido = operacoes.GeraDANFEDevido(id);
    EXPECT_TRUE(devido.definitiva);
    EXPECT_EQ(devido.falha, std::string(kErroDANFE) + SemDocumento(chave));
  }
  // Asked again, the ERP's request changes nothing and sends nothing.
  solicita();
  EXPECT_EQ(Pedidos("autorizacao"), depois);
  EXPECT_EQ(Status(id), "100");
  EXPECT_EQ(Chave(id), chave);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, RestauracaoTest,
    ::testing::Values(Restauracao{"NFe539WithTheFiles", 55, true, true, true},
                      Restauracao{"NFe539ElsewhereByDistribution", 55, true, false, true},
                      Restauracao{"NFe204ElsewhereByDistribution", 55, false, false, true},
                      Restauracao{"NFCe539ElsewhereNotOnThisMachine", 65, true, false, false},
                      Restauracao{"NFCe204WithTheFiles", 65, false, true, false},
                      Restauracao{"NFCe204ElsewhereNotOnThisMachine", 65, false, false, false}),
    [](const ::testing::TestParamInfo<Restauracao>& info) { return info.param.nome; });

// The ERP edited the invoice after a send whose reply was lost: the document issued is the one
// authorised, and the message, the row and the event log say the ERP's data differ from it.
TEST_F(EnviaNFeTest, AnInvoiceEditedAfterALostReplyIsAuthorisedAsIssuedAndSaidSo) {
  Executa("UPDATE NF SET OBSERVACAO = 'PRIMEIRA' WHERE CODIGO = 100");
  PerdeAResposta(kNFe);
  ASSERT_EQ(Status(kNFe), "999");
  const std::string chave = Chave(kNFe);
  Executa("UPDATE NF SET OBSERVACAO = 'SEGUNDA' WHERE CODIGO = 100");
  std::string gerada;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, gerada), TResultadoGeraXML::Emitido);

  const std::string mensagem = Envia(kNFe);

  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(Coluna(kNFe, "XML"), HasSubstr("PRIMEIRA"));
  const std::string aviso =
      "Os dados da nota 1500 no ERP diferem do documento emitido sob a chave " + chave;
  EXPECT_THAT(mensagem, HasSubstr(aviso));
  EXPECT_THAT(Coluna(kNFe, "XEVENTOMANIFESTO"), HasSubstr("nota 1500 no ERP diferem"));
  std::string registro;
  for (const auto& arquivo : std::filesystem::directory_iterator(dir_.File("log")))
    registro += test::ReadFile(arquivo.path().string());
  EXPECT_THAT(registro, HasSubstr(aviso));

  // Unedited, a lost reply's document authorised says nothing of the sort.
  Executa(
      "UPDATE NF SET STATUS = '0', CHAVENFE = NULL, XML = NULL, PROTOCOLO = NULL, DOCUMENTO = "
      "1600 WHERE CODIGO = 100");
  PerdeAResposta(kNFe);
  EXPECT_EQ(Envia(kNFe), "antes");
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(Coluna(kNFe, "XEVENTOMANIFESTO"), Not(HasSubstr("diferem")));
}

// ---- The ERP at work on the same rows ----

// A screen of the ERP in edit holds the invoice's row: a write of it waits a few seconds and gives
// up, nothing of it written, and the operation says so in words naming the invoice and what waits
// for the row (the request is kept). The build waits for the row; an authorisation that comes
// back while the row is held waits for it, each retry asking the authority first and sending
// nothing again; once the row is free the authorisation is recorded.
TEST_F(EnviaNFeTest, WhatTheRowTheERPHoldsCannotTakeWaitsForIt) {
  OperacoesNFeEnvio operacoes(*contexto_);
  const std::string nota = "Nota 1500 em uso por outro programa";
  {
    test::SessaoDoERP erp(dm_->FDConnection1.Params(), kNFe);
    const Resultado gerado = Chama([&] { return operacoes.GeraXMLNFe(kNFe); });
    ASSERT_TRUE(gerado.emUso) << gerado.mensagem;
    EXPECT_EQ(gerado.emUso->Causa(), nota);
    EXPECT_EQ(std::string(gerado.emUso->what()),
              nota + ": o documento será gerado e gravado quando for liberada.");
    EXPECT_EQ(Chave(kNFe), "<NULL>");
  }
  ASSERT_EQ(operacoes.GeraXMLNFe(kNFe), "");

  std::optional<test::SessaoDoERP> erp;
  Resultado envio;
  ComRespostaRetida(
      "autorizacao", [&] { envio = Chama([&] { return operacoes.EnviaNFe(kNFe); }); },
      [&] { erp.emplace(dm_->FDConnection1.Params(), kNFe); });
  ASSERT_TRUE(envio.emUso) << envio.mensagem;
  const std::string protocolo = NaAutoridade(Chave(kNFe), "nProt");
  ASSERT_FALSE(protocolo.empty());
  EXPECT_EQ(envio.emUso->Causa(), nota);
  EXPECT_EQ(std::string(envio.emUso->what()),
            nota + ": o resultado do envio (100 - Autorizado o uso da NF-e, protocolo " +
                protocolo + ") será gravado quando for liberada.");
  EXPECT_NE(Status(kNFe), "100");

  // Held still: the build keeps the issued document; the consultation's answer waits.
  EXPECT_EQ(operacoes.GeraXMLNFe(kNFe), "");
  const Resultado retentativa = Chama([&] { return operacoes.EnviaNFe(kNFe); });
  ASSERT_TRUE(retentativa.emUso) << retentativa.mensagem;
  EXPECT_THAT(retentativa.emUso->what(), HasSubstr("o resultado da consulta (100 - "));

  // Free: the authorisation kept with its protocol is what the row takes.
  erp->Libera();
  EXPECT_THAT(operacoes.EnviaNFe(kNFe),
              StartsWith("Documento da chave " + Chave(kNFe) + " com o protocolo " + protocolo));
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Coluna(kNFe, "PROTOCOLO"), protocolo);
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  EXPECT_THAT(Registro(), Not(HasSubstr("deadlock")));
}

// The authority registers the cancellation while the ERP holds the invoice's row: what it
// registered waits for the row (said, the request kept), a retry asks the authority first and
// sends no event again, and once the row is free the cancellation is recorded and done.
TEST_F(EnviaNFeTest, ACancellationTheAuthorityRegisteredWaitsForTheRowTheERPHolds) {
  Autoriza(kNFe);
  mensagens_.answer = kMsgNao;
  OperacoesNFeEnvio operacoes(*contexto_);
  const std::string motivo = "Pedido digitado em duplicidade";
  const auto cancela = [&] { return operacoes.CancelaNFe(kNFe, motivo, ""); };
  test::SessaoDoERP erp(dm_->FDConnection1.Params(), kNFe);

  const Resultado cancelamento = Chama(cancela);
  ASSERT_TRUE(cancelamento.emUso) << cancelamento.mensagem;
  EXPECT_THAT(cancelamento.emUso->what(),
              StartsWith("Nota 1500 em uso por outro programa: o cancelamento registrado pela "
                         "SEFAZ (135 - "));
  EXPECT_THAT(cancelamento.emUso->what(), HasSubstr(", protocolo "));
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_EQ(Pedidos("evento"), 1u);

  const std::size_t consultas = Pedidos("consulta");
  EXPECT_TRUE(Chama(cancela).emUso);
  EXPECT_EQ(Pedidos("evento"), 1u);
  EXPECT_EQ(Pedidos("consulta"), consultas + 1);

  erp.Libera();
  EXPECT_EQ(cancela(), "");
  EXPECT_EQ(Status(kNFe), "101");
  EXPECT_EQ(Pedidos("evento"), 1u);
}

// The ERP deletes an NFC-e while the authority authorises it: the authorisation touches no row,
// and that is said loudly with the number, the key, the protocol and where the document is kept,
// in the message and the event log; the consumer's DANFC-e is made from the document.
TEST_F(EnviaNFeTest, AnInvoiceDeletedWhileTheAuthorityAuthorisedItIsSaidLoudly) {
  NFCeDeHojeComContingenciaAutomatica();
  std::string chave;
  const std::string mensagem =
      EnviaEnquantoOERPGrava(kNFCe, "DELETE FROM NF WHERE CODIGO = 103", chave);

  const std::string protocolo = NaAutoridade(chave, "nProt");
  ASSERT_FALSE(protocolo.empty());
  EXPECT_THAT(mensagem,
              StartsWith("ATENÇÃO: a nota 103 (código 103) foi excluída do banco de "
                         "dados durante a operação, e a SEFAZ a tem sob a chave " +
                         chave + ": 100 - Autorizado o uso da NF-e, protocolo " + protocolo + "."));
  const std::string guardado = "Documento guardado em ";
  const std::size_t documento = mensagem.find(guardado);
  ASSERT_NE(documento, std::string::npos) << mensagem;
  const std::string xml =
      mensagem.substr(documento + guardado.size(),
                      mensagem.find("-nfe.xml", documento) + 8 - documento - guardado.size());
  EXPECT_THAT(test::ReadFile(xml), HasSubstr("<nProt>" + protocolo + "</nProt>"));
  const std::size_t danfe = mensagem.find("DANFE em ");
  ASSERT_NE(danfe, std::string::npos) << mensagem;
  const std::string pdf = mensagem.substr(danfe + 9, mensagem.find(".pdf", danfe) + 4 - danfe - 9);
  EXPECT_THAT(pdf, HasSubstr(chave));
  EXPECT_TRUE(std::filesystem::exists(pdf)) << pdf;
  EXPECT_THAT(Registro(), HasSubstr(mensagem));
}

// The ERP edits the invoice while its send is under way: the document sent wins, and the
// difference is said as it is after a lost reply.
TEST_F(EnviaNFeTest, AnInvoiceEditedWhileItsSendIsUnderWayIsSaid) {
  std::string chave;
  const std::string mensagem = EnviaEnquantoOERPGrava(
      kNFe, "UPDATE NF SET OBSERVACAO = 'ALTERADA NO ERP' WHERE CODIGO = 100", chave);

  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(
      mensagem,
      HasSubstr("Os dados da nota 1500 no ERP diferem do documento emitido sob a chave " + chave));
  EXPECT_THAT(Coluna(kNFe, "XML"), Not(HasSubstr("ALTERADA NO ERP")));
}

// A send the ERP left alone does not build its document again to find out whether the ERP's
// data still make it (the catalogue of NCMs is read by the build alone, counted by Firebird).
TEST_F(EnviaNFeTest, OnlyASendTheERPWroteUnderBuildsItsDataAgainToCompare) {
  const auto ncmsLidos = [this](const std::function<void()>& faz) { return Lidas("NCM", faz); };
  std::string mensagem;
  const std::int64_t daConstrucao = ncmsLidos(
      [&] { ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado); });
  ASSERT_GT(daConstrucao, 0);
  EXPECT_LT(ncmsLidos([&] { mensagem = Envia(kNFe); }), daConstrucao);
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(mensagem, Not(HasSubstr("diferem")));
}

TEST_F(EnviaNFeTest, AnItemTheERPWroteWhileTheAuthorityHadTheDocumentIsSaid) {
  std::string mensagem;
  ASSERT_EQ(GeraXMLNFe(*modulos_, kNFe, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  const std::string chave = Chave(kNFe);
  ComRespostaRetida(
      "autorizacao", [&] { mensagem = Envia(kNFe); },
      [&] {
        db::Connection erp(dm_->FDConnection1.Params());
        erp.DefaultTransaction().StartTransaction();
        db::Query item(erp);
        item.SetSql(
            "UPDATE NF_PRODUTOS SET QUANTIDADE = 20, QUANTIDADETRIBUTAVEL = 20, VALORTOTAL = 90 "
            "WHERE CODIGO = 1");
        item.Execute();
        erp.DefaultTransaction().Commit();
      });
  EXPECT_EQ(Status(kNFe), "100");
  EXPECT_THAT(mensagem, HasSubstr("no ERP diferem do documento emitido sob a chave " + chave));
}

TEST(ChaveDoMotivoTest, KeyNamedByARejection) {
  const std::string chave = "41240611222333000181550010000015001000001006";
  ASSERT_TRUE(ChaveAcessoValida(chave));
  struct Caso {
    std::string motivo, chave;
  };
  for (const Caso& caso : {
           Caso{"Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso [chNFe:" + chave +
                    "][nProt:141240000000001][dhAut:2024-06-13T10:00:00-03:00]",
                chave},
           Caso{"Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso [chNFe: " + chave +
                    "][nRec:411000000000001]",
                chave},
           Caso{"Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso [" + chave + "]",
                chave},
           Caso{"Rejeicao: Chave de Acesso difere da existente em BD[" + chave.substr(0, 43) + "9]",
                ""},
           Caso{"Rejeicao: Duplicidade de NF-e [nProt:141240000000001]", ""},
           Caso{"", ""},
       }) {
    EXPECT_EQ(ChaveDoMotivo(caso.motivo), caso.chave) << caso.motivo;
  }
}

TEST(StatusDoTextoTest, NonNumericStatusCountsAsZero) {
  for (const auto& [texto, status] : std::vector<std::pair<std::string, int>>{
           {"100", 100}, {" 110 ", 110}, {"", 0}, {"10a", 0}, {"abc", 0}, {"-", 0}}) {
    EXPECT_EQ(StatusDoTexto(texto), status) << texto;
  }
  EXPECT_TRUE(StatusFinal(102));
  EXPECT_FALSE(StatusFinal(999));
}

}  // namespace
}  // namespace orv
