// One send request of NFE_INSTRUCAO for a 50-item NF-e carried to its stored outcome the way the
// communicator's loop does it: the request monitor and the send operations build, sign and
// validate the document, send it over mutual TLS to the local tax-authority simulator, store the
// protocol in NF, save the XML, delete the row and make the DANFE PDF. Every iteration sends a new
// invoice, written beforehand by "the ERP" on a connection of its own.
//
// The time of the HTTPS exchanges is taken around the transport's HTTP client and reported apart
// (authority_ms): the simulator's work, the transfer, and the client's TLS set-up (trust store and
// handshake). own_ms is the rest, the program's share. build_ms, send_ms (exchanges included),
// sign_ms and validate_ms split it further. The CPU column covers the whole loop, the rows
// written for each iteration and the checks of its outcome included.
//
// A request ends when its outcome is stored and its row gone. The pass then makes its DANFE (the
// PDF from the stored XML, written to its folder), timed apart (danfe_ms, danfe_cpu_ms, taken out
// of total_ms and request_cpu_ms), as is the memory trim the loop makes when it goes idle after
// the pass (idle_trim_ms).
//
// One request runs first, untimed, so both sides are measured warm.
//
// After each request, outside its time, the same document's own work is timed apart: the stored
// XML read back into a model, then written, signed, validated and printed to a PDF in memory
// through the product's template (doc_ms, its PDF share doc_pdf_ms). own_per_doc is own_ms over
// doc_ms: what the request costs beyond the document's work. The same in the process's CPU time
// (all its threads, the embedded database's and the client's TLS work included; the simulator
// is another process): request_cpu_ms, doc_cpu_ms and cpu_per_doc, which a machine loaded with
// other work disturbs less than wall time. own_per_doc and cpu_per_doc are the request's own
// share, in wall time and in CPU.
//
// BM_RequestOnLargeDatabase sends the same request, in turn, to this database and to one that
// holds besides the rows of years of work (100,000 invoices by default, with their lines,
// payments, instalments, places, downloads, given-up DANFEs), each followed by an idle pass, and
// reports for each the rows of the company's tables read (Firebird's own counters,
// MON$TABLE_STATS), the process's CPU (the embedded engine's included) and the wall time, and
// their ratios, large over small.
//
// Flags after Google Benchmark's own: --requests=N (the requests of a repetition, 20) and
// --invoices=N (the invoices of the large database's years, 100000).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/benchmark_signer.h"
#include "danfe/danfe_fr.h"
#include "data/modules/connection_module.h"
#include "data/routines/message_dialogs.h"
#include "dfe/config/registration.h"
#include "dfe/security/ssl_http.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "nfe/model/enums.h"
#include "nfe/model/nfe_reader.h"
#include "nfe/model/nfe_writer.h"
#include "operations/component/configura_nfe.h"
#include "operations/component/data_sets.h"
#include "operations/send/operacoes_envio.h"
#include "platform/db/query.h"
#include "platform/db/script.h"
#include "platform/http_client.h"
#include "shell/service/request_monitor.h"
#include "shell/service/status_memo.h"
#include "tests/support/large_database.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using Relogio = std::chrono::steady_clock;

double CpuDoProcessoMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Time spent in one kind of call, and how many calls.
struct Medida {
  Relogio::duration tempo{};
  int vezes = 0;

  template <class F>
  decltype(auto) Conta(F&& f) {
    const Relogio::time_point inicio = Relogio::now();
    struct Fim {
      Medida& m;
      Relogio::time_point inicio;
      ~Fim() {
        m.tempo += Relogio::now() - inicio;
        ++m.vezes;
      }
    } fim{*this, inicio};
    return f();
  }
  double Ms() const { return std::chrono::duration<double, std::milli>(tempo).count(); }
};

struct Medidas {
  Medida troca, assinatura, validacao, gera, envia, danfe;
  double danfeCpuMs = 0;
};

// The platform's HTTP client, timed.
class ClienteMedido final : public HttpClient {
 public:
  ClienteMedido(Medida& m, std::shared_ptr<HttpConnections> conexoes)
      : m_(m), real_(std::move(conexoes)) {}
  HttpResponse Send(const HttpRequest& request) override {
    return m_.Conta([&] { return real_.Send(request); });
  }
  void Abort() override { real_.Abort(); }
  void ResetAbort() override { real_.ResetAbort(); }

 private:
  Medida& m_;
  CurlHttpClient real_;
};

// The libxml2 signer, its signing and schema validation timed.
class AssinadorMedido final : public TDFeSSLXmlSignLibXml2 {
 public:
  AssinadorMedido(TDFeSSL& ssl, Medidas& m) : TDFeSSLXmlSignLibXml2(ssl), m_(m) {}
  std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                      const std::string& infElement, const std::string& SignatureNode,
                      const std::string& SelectionNamespaces, const std::string& IdSignature,
                      const std::string& IdAttr, const std::string& IdSignatureValue) override {
    return m_.assinatura.Conta([&] {
      return TDFeSSLXmlSignLibXml2::Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                            SelectionNamespaces, IdSignature, IdAttr,
                                            IdSignatureValue);
    });
  }
  bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
               std::string& MsgErro) override {
    return m_.validacao.Conta(
        [&] { return TDFeSSLXmlSignLibXml2::Validar(ConteudoXML, ArqSchema, MsgErro); });
  }

 private:
  Medidas& m_;
};

// The program's libraries, with the transports and the signer timed.
void RegistraMedidos(TDFeSSLFactory& fabrica, Medidas& m) {
  RegisterDFeLibraries(fabrica);
  auto cliente = [&m](TDFeSSL& ssl) {
    return std::make_unique<ClienteMedido>(m.troca, ssl.ConexoesHttp());
  };
  for (const TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpWinHttp}) {
    fabrica.RegisterHttpClass(lib, [lib, cliente](TDFeSSL& ssl) {
      return std::unique_ptr<TDFeSSLHttpClass>(new TDFeHttpWinHttp(ssl, lib, cliente(ssl)));
    });
  }
  fabrica.RegisterHttpClass(TSSLHttpLib::httpOpenSSL, [cliente](TDFeSSL& ssl) {
    return std::unique_ptr<TDFeSSLHttpClass>(new TDFeHttpOpenSSL(ssl, cliente(ssl)));
  });
  fabrica.RegisterHttpClass(TSSLHttpLib::httpIndy, [cliente](TDFeSSL& ssl) {
    return std::unique_ptr<TDFeSSLHttpClass>(new TDFeHttpIndy(ssl, cliente(ssl)));
  });
  fabrica.RegisterXmlSignClass(TSSLXmlSignLib::xsLibXml2, [&m](TDFeSSL& ssl) {
    return std::unique_ptr<TDFeSSLXmlSignClass>(new AssinadorMedido(ssl, m));
  });
}

// The loop's operations, each timed.
class OperacoesMedidas final : public OperacoesNFe {
 public:
  OperacoesMedidas(OperacoesNFe& real, Medidas& m) : real_(real), m_(m) {}
  std::string GeraXMLNFe(int id) override {
    return m_.gera.Conta([&] { return real_.GeraXMLNFe(id); });
  }
  std::string EnviaNFe(int id) override {
    return m_.envia.Conta([&] { return real_.EnviaNFe(id); });
  }
  std::string ConsultaNFe(int id, bool original) override {
    return real_.ConsultaNFe(id, original);
  }
  std::string CancelaNFe(int id, const std::string& motivo, const std::string& protocolo) override {
    return real_.CancelaNFe(id, motivo, protocolo);
  }
  std::vector<int> DANFEsDevidos() override { return real_.DANFEsDevidos(); }
  DANFEDevido GeraDANFEDevido(int id) override {
    const double cpu = CpuDoProcessoMs();
    DANFEDevido devido = m_.danfe.Conta([&] { return real_.GeraDANFEDevido(id); });
    m_.danfeCpuMs += CpuDoProcessoMs() - cpu;
    return devido;
  }

 private:
  OperacoesNFe& real_;
  Medidas& m_;
};

// Messages the modules would show: kept, so a failed iteration can say why.
class MensagensGuardadas final : public MessageDialogs {
 public:
  int ExibeMensagem(eMSG, std::string_view text, std::string_view, std::string_view details,
                    std::string_view, int, std::string_view, bool) override {
    textos.push_back(std::string(text) + " " + std::string(details));
    return kMsgFechado;
  }
  void FechaMensagens() override {}
  std::vector<std::string> textos;
};

std::string Le(const std::string& arquivo) {
  return test::ReadFile(arquivo);
}

// The company's customer in SP, the products of the lines and the emitter settings: folders in
// the temporary folder, the schemas of the source tree, the certificate's password, no e-mail.
std::string Cadastros(const std::string& pasta, const std::string& senha) {
  return "DELETE FROM NFE_INSTRUCAO;\n"
         "UPDATE CONFIG SET DATANFEPRODUCAO = '2030-01-01', NFE_ENVIAEMAIL = 0 WHERE ID = 1;\n"
         "UPDATE CONFIG_EMISSORELETRONICO SET NFE_ENVIAEMAIL = 0, PATH_LOG = '" +
         pasta + "log', PATH_EMITIDOS = '" + pasta + "emitidos', PATH_INUTILIZADOS = '" + pasta +
         "inutilizados', PATH_EVENTOS = '" + pasta + "eventos', PATH_DOWNLOAD = '" + pasta +
         "downloads', PATH_PDF = '" + pasta +
         "pdf', PATH_SCHEMAS = '" ORV_SOURCE_DIR
         "/resources/schemas/nfe-4.00', CERTIFICADO_SENHA = '" +
         senha +
         "' WHERE EMPRESA = 1;\n"
         R"(INSERT INTO PESSOAS (CODIGO, PESSOAFISICAJURIDICA, CPFCNPJ, RGIE, NOME, FONE01, ENDERECO,
  NUMERORUA, COMPLEMENTO, BAIRRO, CEP, CIDADE, CONSUMIDORFINAL, CONTRIBUINTEICMS, SUFRAMA, ISENTO)
  VALUES (10, 'J', '12.345.678/0001-95', '110042490114', 'CLIENTE PAULISTA LTDA',
  '(11) 3333-4444', 'AVENIDA PAULISTA', '1000', 'SALA 5', 'BELA VISTA', '01310-100', 2, 0, 1, 0, 0);
INSERT INTO NCM (CODIGO, NCM, DESCRICAO) VALUES (1, '22021000', 'REFRIGERANTES');
INSERT INTO NCM (CODIGO, NCM, DESCRICAO) VALUES (2, '84798999', 'MAQUINAS');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, UNIDADETRIBUTADA, NCM, CODIGOBARRAS, CEST)
  VALUES (1, 'REFRIGERANTE LATA 350ML', 'UN', 'UN', 1, '7891000315507', '0300700');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, NCM, CODIGOBARRAS)
  VALUES (2, 'BALA DE GOMA', 'UN', 1, '96385074');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, NCM, CODIGOBARRAS)
  VALUES (3, 'MAQUINA DE ENVASE', 'UN', 2, '7898357410015');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, NCM) VALUES (4, 'PARAFUSO MICRO', 'UN', 1);
COMMIT;
)";
}

constexpr int kItens = 50;

// Cents as a decimal literal.
std::string Valor(int centavos) {
  const std::string c = std::to_string(100 + centavos % 100);
  return std::to_string(centavos / 100) + "." + c.substr(1);
}

// Invoice `id` (number 1000 + id, to the customer in SP, today, paid in cash) with 50 lines of
// the Simples Nacional without ICMS, and its send request, as the ERP writes them.
std::string NovaNota(int id) {
  static const struct Zeros {
    std::string colunas, valores;
  } zeros = [] {
    Zeros z;
    for (const char* coluna : {"CORINGAICMSST",
                               "REDUCAOICMS",
                               "BASEICMS",
                               "ALIQUOTAICMS",
                               "VALORICMS",
                               "BASEICMSST",
                               "ALIQUOTAICMSST",
                               "VALORICMSST",
                               "BASESTRETIDO",
                               "ALIQUOTASTRETIRDO",
                               "VALORICMSSUBISTITUTO",
                               "VALORICMSSTRETIDO",
                               "BASEIPI",
                               "ALIQUOTAIPI",
                               "VALORIPI",
                               "BASEIMPORTACAO",
                               "VALORADUANEIRO",
                               "VALORIMPOSTOIMPORTACAO",
                               "VALORIOF",
                               "VALORISS",
                               "BASEISS",
                               "ALIQUOTAISS",
                               "BASEPIS",
                               "ALIQUOTAPIS",
                               "VALORPIS",
                               "BASECOFINS",
                               "ALIQUOTACOFINS",
                               "VALORCOFINS",
                               "BASEUFDESTINO",
                               "ALIQUOTAFUNDOPROBREZA",
                               "ALIQUOTAUFDESTINO",
                               "IMPESTIMADO_NAC",
                               "IMPESTIMADO_IMP",
                               "IMPESTIMADO_EST",
                               "IMPESTIMADO_MUN"}) {
      z.colunas += std::string(", ") + coluna;
      z.valores += ", 0";
    }
    return z;
  }();
  const std::string nf = std::to_string(id);
  std::string sql;
  int total = 0;
  for (int linha = 1; linha <= kItens; ++linha) {
    const int quantidade = linha % 7 + 1;
    const int unitario = 150 + linha * 37;
    total += quantidade * unitario;
    sql +=
        "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, CFOP, QUANTIDADE, "
        "QUANTIDADETRIBUTAVEL, VALORUNITARIO, VALORTOTAL, OBSITEM, CSTICMS, ORIGEM_CST, "
        "TIPOBCICMS, TIPOBCICMSST, CSTIPI, ENQUADRAMENTOIPI, CSTPIS, CSTCOFINS" +
        zeros.colunas + ") VALUES (" + std::to_string(id * 100 + linha) + ", " + nf + ", " +
        std::to_string(linha) + ", " + std::to_string(linha % 4 + 1) + ", '6102', " +
        std::to_string(quantidade) + ", " + std::to_string(quantidade) + ", " + Valor(unitario) +
        ", " + Valor(quantidade * unitario) + ", 'LOTE " + std::to_string(linha) +
        "', '102', '0', 3, 4, '99', '999', '49', '49'" + zeros.valores + ");\n";
  }
  sql =
      "INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, IDMODELO, EMPRESA, OPERACAO, IDPESSOAS, "
      "DATAEMISSAO, HORA, TIPO, EMISSAO, AMBIENTE, RETIRADA, FINALIDADE, INTERESTADUAL, STATUS, "
      "NOMEPESSOA, COUVERT, VALORPRODUTO, VALORTOTAL, TIPOFRETE) VALUES (" +
      nf + ", " + std::to_string(1000 + id) +
      ", '55', 1, 55, 1, 1, 10, CURRENT_DATE, CURRENT_TIME, 'SP', 0, 0, 0, 1, 0, '0', "
      "'CLIENTE PAULISTA LTDA', 0, " +
      Valor(total) + ", " + Valor(total) + ", 3);\n" + sql +
      "INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, VALORTOTAL) VALUES (" + nf + ", " + nf +
      ", 1, " + Valor(total) + ");\n" +
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (" + nf + ", " + nf +
      ", 1, '" + std::to_string(1000 + id) + "');\nCOMMIT;\n";
  return sql;
}

// The program's modules over a new company database, its settings file and the simulator, made
// once for the whole run.
struct Ambiente {
  // The ERP dates its invoices in the company's state (Paraná) with the engine's CURRENT_DATE and
  // CURRENT_TIME, this process's wall time: the authority refuses a document issued after it is
  // received. Set before anything else of the environment starts.
  struct FusoDoEstado {
    FusoDoEstado() {
      ::setenv("TZ", "America/Sao_Paulo", 1);
      ::tzset();
    }
  } fuso;

  // With the rows of `notasDosAnos` invoices of years of work besides.
  explicit Ambiente(int notasDosAnos = 0) {
    const test::TestCertificates& certs = test::TestCerts();
    db::ConnectionParams banco;
    banco.database = pasta.File("empresa.fdb");
    banco.userName = "SYSDBA";
    db::CreateDatabase(banco);
    erp = std::make_unique<db::Connection>(banco);
    db::ExecuteScript(*erp, Le(ORV_SOURCE_DIR "/data/schema/orvalia.sql") +
                                Le(ORV_SOURCE_DIR "/data/schema/demo.sql") +
                                Cadastros(pasta.Folder(), certs.Senha));
    if (notasDosAnos > 0) db::ExecuteScript(*erp, test::AnosDeTrabalho(notasDosAnos));
    for (const char* sub : {"log", "emitidos", "inutilizados", "eventos", "downloads", "pdf"})
      std::filesystem::create_directories(pasta.File(sub));
    // The product's report templates where the program keeps them.
    std::filesystem::create_directories(pasta.File("relatorios"));
    for (const auto& modelo :
         std::filesystem::directory_iterator(ORV_SOURCE_DIR "/resources/relatorios")) {
      std::filesystem::copy_file(modelo.path(),
                                 pasta.File("relatorios") / modelo.path().filename());
    }
    pasta.Write("vornconfig.ini",
                "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + banco.database +
                    "\r\nUSERBD=SYSDBA\r\n[DFE]\r\ncertificado=" + certs.EmpresaPfx +
                    "\r\nArquivoCAServidor=" + certs.CaCert + "\r\n");
    simulador.WriteServiceTable(pasta.File("OrvNFeServicos.ini"));

    RegistraMedidos(fabrica, medidas);
    RegisterNFeEventConverter();
    TdmConnection::Environment env;
    env.programFolder = pasta.Folder();
    env.executableName = "vorncomunicador";
    env.ping = [](std::string_view) { return false; };
    env.runScript = [](const std::string&) { return true; };
    dm = std::make_unique<TdmConnection>(mensagens, env);
    ds = std::make_unique<TdmDataSets>(dm->FDConnection1, fabrica);
    ds->NFE.Configuracoes().Arquivos().SetIniServicos(pasta.File("OrvNFeServicos.ini"));
    contextoNFe = std::make_unique<TContextoDANFe>(*dm, *ds);
    cdsBusca = std::make_unique<ConsultaBusca>(dm->FDConnection1);
    modulos = std::make_unique<GeraNFeModulos>(
        GeraNFeModulos{*ds, dm->fdqBusca, dm->fdqBusca2, dm->CriaDMConfig().fdqConfig,
                       dm->EmpresaAtual, *cdsBusca, dm->FDTransaction1(),
                       [this](const std::string& modelo) {
                         std::string mensagem;
                         ConfiguraNFe(*contextoNFe, modelo, false, true, mensagem);
                       },
                       SystemClock(), SystemRandom()});
    contextoEnvio = std::make_unique<TContextoEnvio>(TContextoEnvio{*contextoNFe, *modulos});
    operacoes = std::make_unique<OperacoesNFeEnvio>(*contextoEnvio);
    operacoesMedidas = std::make_unique<OperacoesMedidas>(*operacoes, medidas);
    monitor =
        std::make_unique<RequestMonitor>(dm->FDConnection1, memo, operacoesMedidas.get(), nullptr,
                                         RequestMonitor::Opcoes{.empresa = dm->Empresa});
    // As at the main window's creation.
    std::string mensagem;
    ConfiguraNFe(*contextoNFe, "55", false, true, mensagem);
    if (!mensagem.empty()) throw std::runtime_error("configuração: " + mensagem);
    danfe.SetFastFile(pasta.File("relatorios/DANFeRetrato.fr3"));
    danfe.SetSistema("Comunicador Orvalia 1.0");
  }

  // The row's status and protocol and the invoice's request rows left; "" when the request reached
  // its stored outcome with both files on disk.
  std::string Falha(int id) {
    db::Query q(*erp);
    erp->DefaultTransaction().StartTransaction();
    q.SetSql(
        "SELECT STATUS, PROTOCOLO, CHAVENFE, XEVENTOMANIFESTO, "
        "(SELECT COUNT(*) FROM NFE_INSTRUCAO WHERE IDNFE = NF.CODIGO) AS PENDENTES FROM NF "
        "WHERE CODIGO = " +
        std::to_string(id));
    q.Open();
    const std::string status = q.FieldByName("STATUS").AsString();
    const std::string protocolo = q.FieldByName("PROTOCOLO").AsString();
    const std::string chave = q.FieldByName("CHAVENFE").AsString();
    const std::string motivo = q.FieldByName("XEVENTOMANIFESTO").AsString();
    const std::int64_t pendentes = q.FieldByName("PENDENTES").AsInteger();
    q.Close();
    erp->DefaultTransaction().Commit();
    std::string falha;
    if (status.rfind("100", 0) != 0 || protocolo.empty() || pendentes != 0)
      falha = "NF " + std::to_string(id) + ": STATUS " + status + " (" + motivo + "), " +
              std::to_string(pendentes) + " pedido(s) pendente(s)";
    else if (!Existe("emitidos", chave + "-nfe.xml") || !Existe("pdf", chave + "-nfe.pdf"))
      falha = "NF " + std::to_string(id) + ": XML ou PDF ausente";
    if (!falha.empty()) {
      for (const std::string& linha : memo.Lines()) falha += " | " + linha;
      for (const std::string& texto : mensagens.textos) falha += " | " + texto;
    }
    return falha;
  }

  // The file of that name somewhere under the subfolder; "" when there is none.
  std::string Caminho(const std::string& subpasta, const std::string& nome) const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.File(subpasta)))
      if (e.path().filename() == nome) return e.path().string();
    return {};
  }
  bool Existe(const std::string& subpasta, const std::string& nome) const {
    return !Caminho(subpasta, nome).empty();
  }

  // A new invoice and its send request, as the ERP writes them; its id.
  int Solicita() {
    const int id = proximaNota++;
    db::ExecuteScript(*erp, NovaNota(id));
    return id;
  }

  // What one pass of the loop cost: the rows of the company's tables it read, the process's CPU
  // and the wall time.
  struct Custo {
    double linhas = 0;
    double cpu_ms = 0;
    double ms = 0;
    Custo& operator+=(const Custo& c) {
      linhas += c.linhas;
      cpu_ms += c.cpu_ms;
      ms += c.ms;
      return *this;
    }
  };
  Custo Passagem() {
    const test::Leituras antes = test::LeiturasDosOutros(*erp);
    const double cpu = CpuDoProcessoMs();
    const Relogio::time_point inicio = Relogio::now();
    monitor->MonitoraDocumentos();
    const double ms = std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
    const double cpuMs = CpuDoProcessoMs() - cpu;
    test::Leituras lidas = test::Diferenca(test::LeiturasDosOutros(*erp), antes);
    // The catalogue, read to plan statements, holds no row of the company's.
    std::erase_if(lidas, [](const auto& t) { return t.first.starts_with("RDB$"); });
    return {static_cast<double>(test::Total(lidas)), cpuMs, ms};
  }

  // The access key stored in the row.
  std::string Chave(int id) {
    db::Query q(*erp);
    erp->DefaultTransaction().StartTransaction();
    q.SetSql("SELECT CHAVENFE FROM NF WHERE CODIGO = " + std::to_string(id));
    q.Open();
    const std::string chave = q.FieldByName("CHAVENFE").AsString();
    q.Close();
    erp->DefaultTransaction().Commit();
    return chave;
  }

  // The times of the stored document's own work: write, sign, validate, then the PDF.
  struct Obra {
    double total_ms = 0;
    double pdf_ms = 0;
    double cpu_ms = 0;
  };
  Obra ObraDoDocumento(int id) {
    TNFe nfe;
    {
      TNFeR leitor(nfe);
      leitor.Leitor.SetArquivo(Le(Caminho("emitidos", Chave(id) + "-nfe.xml")));
      leitor.LerXml();
    }
    const std::string protocolo = nfe.procNFe.nProt;
    nfe.procNFe.nProt.clear();  // the document as sent, without its protocol
    const double cpu = CpuDoProcessoMs();
    const Relogio::time_point inicio = Relogio::now();
    {
      TNFeW w(nfe);
      if (!w.GerarXml()) throw std::runtime_error("alerts: " + w.Gerador.ListaDeAlertas.front());
      bench::Validar(assinador.SSL(), bench::Assinar(assinador.SSL(), w.Gerador.ArquivoFormatoXML));
    }
    const Relogio::time_point pdf = Relogio::now();
    nfe.procNFe.nProt = protocolo;
    danfe.Engine().PrepareReport(&nfe);
    benchmark::DoNotOptimize(
        danfe.Engine().frxReport().ExportPdf(danfe.Engine().frxPDFExport().Metadata).data());
    const Relogio::time_point fim = Relogio::now();
    const auto ms = [](Relogio::duration d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    return {ms(fim - inicio), ms(fim - pdf), CpuDoProcessoMs() - cpu};
  }

  test::TempDir pasta;
  test::SefazSimulator simulador;
  Medidas medidas;
  TDFeSSLFactory fabrica;
  MensagensGuardadas mensagens;
  StatusMemo memo;
  std::unique_ptr<db::Connection> erp;
  std::unique_ptr<TdmConnection> dm;
  std::unique_ptr<TdmDataSets> ds;
  std::unique_ptr<TContextoDANFe> contextoNFe;
  std::unique_ptr<ConsultaBusca> cdsBusca;
  std::unique_ptr<GeraNFeModulos> modulos;
  std::unique_ptr<TContextoEnvio> contextoEnvio;
  std::unique_ptr<OperacoesNFeEnvio> operacoes;
  std::unique_ptr<OperacoesMedidas> operacoesMedidas;
  std::unique_ptr<RequestMonitor> monitor;
  int proximaNota = 1;
  // The same work on the document alone.
  bench::Ambiente assinador;
  TOrvNFeDANFEFR danfe;
};

Ambiente& Programa() {
  static Ambiente ambiente;
  return ambiente;
}

// The program over a database of years of work, made at the first call.
Ambiente& ProgramaGrande(int notasDosAnos) {
  static Ambiente ambiente(notasDosAnos);
  return ambiente;
}

void BM_RequestToStoredOutcome(benchmark::State& state) {
  Ambiente& a = Programa();
  // Both sides warm: the first request compiles the schema, loads the trust store and prepares
  // statements once for the program's life; the document's first work loads the PDF template.
  {
    const int id = a.Solicita();
    a.monitor->MonitoraDocumentos();
    if (const std::string falha = a.Falha(id); !falha.empty()) {
      state.SkipWithError(falha.c_str());
      return;
    }
    a.ObraDoDocumento(id);
  }
  const Medidas antes = a.medidas;
  double total = 0;
  double cpu = 0;
  double ocioso = 0;
  Ambiente::Obra obra;
  for (auto _ : state) {
    const int id = a.Solicita();
    const Medida danfe = a.medidas.danfe;
    const double danfeCpu = a.medidas.danfeCpuMs;
    const double cpuInicio = CpuDoProcessoMs();
    const Relogio::time_point inicio = Relogio::now();
    a.monitor->MonitoraDocumentos();
    const Relogio::time_point fim = Relogio::now();
    cpu += CpuDoProcessoMs() - cpuInicio - (a.medidas.danfeCpuMs - danfeCpu);
    a.dm->TrimAppMemorySizeOcioso();  // as the loop does when it goes idle after the pass
    ocioso += std::chrono::duration<double, std::milli>(Relogio::now() - fim).count();
    const double segundos =
        std::chrono::duration<double>(fim - inicio - (a.medidas.danfe.tempo - danfe.tempo)).count();
    state.SetIterationTime(segundos);
    total += segundos * 1000;
    if (const std::string falha = a.Falha(id); !falha.empty()) {
      state.SkipWithError(falha.c_str());
      break;
    }
    const Ambiente::Obra desta = a.ObraDoDocumento(id);
    obra.total_ms += desta.total_ms;
    obra.pdf_ms += desta.pdf_ms;
    obra.cpu_ms += desta.cpu_ms;
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  auto ms = [&](Medida Medidas::*m) { return ((a.medidas.*m).Ms() - (antes.*m).Ms()) / n; };
  auto vezes = [&](Medida Medidas::*m) { return ((a.medidas.*m).vezes - (antes.*m).vezes) / n; };
  state.counters["total_ms"] = total / n;
  state.counters["authority_ms"] = ms(&Medidas::troca);
  state.counters["own_ms"] = total / n - ms(&Medidas::troca);
  state.counters["exchanges"] = vezes(&Medidas::troca);
  state.counters["build_ms"] = ms(&Medidas::gera);
  state.counters["send_ms"] = ms(&Medidas::envia);
  state.counters["sign_ms"] = ms(&Medidas::assinatura);
  state.counters["validate_ms"] = ms(&Medidas::validacao);
  state.counters["validations"] = vezes(&Medidas::validacao);
  state.counters["doc_ms"] = obra.total_ms / n;
  state.counters["doc_pdf_ms"] = obra.pdf_ms / n;
  state.counters["own_per_doc"] = (total / n - ms(&Medidas::troca)) / (obra.total_ms / n);
  state.counters["request_cpu_ms"] = cpu / n;
  state.counters["doc_cpu_ms"] = obra.cpu_ms / n;
  state.counters["cpu_per_doc"] = cpu / obra.cpu_ms;
  state.counters["idle_trim_ms"] = ocioso / n;
  state.counters["danfe_ms"] = ms(&Medidas::danfe);
  state.counters["danfe_cpu_ms"] = (a.medidas.danfeCpuMs - antes.danfeCpuMs) / n;
}

void BM_RequestOnLargeDatabase(benchmark::State& state, int notasDosAnos) {
  Ambiente& pequeno = Programa();
  Ambiente& grande = ProgramaGrande(notasDosAnos);
  struct Lado {
    Ambiente& a;
    Ambiente::Custo pedido, ocioso;
  } lados[] = {{pequeno, {}, {}}, {grande, {}, {}}};
  // Warm: a first request on each.
  for (Lado& lado : lados) {
    const int id = lado.a.Solicita();
    lado.a.monitor->MonitoraDocumentos();
    if (const std::string falha = lado.a.Falha(id); !falha.empty()) {
      state.SkipWithError(falha.c_str());
      return;
    }
  }
  for (auto _ : state) {
    for (Lado& lado : lados) {
      const int id = lado.a.Solicita();
      lado.pedido += lado.a.Passagem();
      lado.ocioso += lado.a.Passagem();
      if (const std::string falha = lado.a.Falha(id); !falha.empty()) {
        state.SkipWithError(falha.c_str());
        return;
      }
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  const Ambiente::Custo& p = lados[0].pedido;
  const Ambiente::Custo& g = lados[1].pedido;
  state.counters["rows_small"] = p.linhas / n;
  state.counters["rows_large"] = g.linhas / n;
  state.counters["rows_ratio"] = g.linhas / p.linhas;
  state.counters["cpu_ms_small"] = p.cpu_ms / n;
  state.counters["cpu_ms_large"] = g.cpu_ms / n;
  state.counters["cpu_ratio"] = g.cpu_ms / p.cpu_ms;
  state.counters["wall_ms_small"] = p.ms / n;
  state.counters["wall_ms_large"] = g.ms / n;
  state.counters["wall_ratio"] = g.ms / p.ms;
  state.counters["idle_rows_small"] = lados[0].ocioso.linhas / n;
  state.counters["idle_rows_large"] = lados[1].ocioso.linhas / n;
  state.counters["idle_cpu_ms_small"] = lados[0].ocioso.cpu_ms / n;
  state.counters["idle_cpu_ms_large"] = lados[1].ocioso.cpu_ms / n;
}

// A flag of this program, "--name=N" with N from 1; false when `arg` is not that flag.
bool Flag(const char* arg, const std::string& nome, int& valor) {
  const std::string texto(arg);
  const std::string prefixo = "--" + nome + "=";
  if (!texto.starts_with(prefixo)) return false;
  valor = std::atoi(texto.c_str() + prefixo.size());
  return true;
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int pedidos = 20;
  int notas = 100000;
  for (int i = 1; i < argc; ++i) {
    if (!orv::Flag(argv[i], "requests", pedidos) && !orv::Flag(argv[i], "invoices", notas)) {
      std::fprintf(stderr, "%s: unknown argument %s (--requests=N, --invoices=N)\n", argv[0],
                   argv[i]);
      return 1;
    }
  }
  if (pedidos < 1 || notas < 1) {
    std::fprintf(stderr, "%s: --requests and --invoices take a number from 1\n", argv[0]);
    return 1;
  }
  benchmark::RegisterBenchmark("BM_RequestToStoredOutcome", orv::BM_RequestToStoredOutcome)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(pedidos);
  benchmark::RegisterBenchmark(
      "BM_RequestOnLargeDatabase",
      [notas](benchmark::State& state) { orv::BM_RequestOnLargeDatabase(state, notas); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(pedidos);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
