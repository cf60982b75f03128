/*
 * Sets up the NF-e component for one company from three sources: the settings file, the company's
 * CONFIG row and its emitter row. Configura holds the single sequence of steps and reads the
 * database only through Fontes, so the same steps serve the main thread's shared queries and a
 * private connection. Both ConfiguraNFe variants run it inside Executa, which turns an exception
 * into a message. The main thread's variant also sets the reports and, once Configura has
 * succeeded, installs the callbacks that reread the certificate's settings and pass on its
 * warnings.
 */
#include "operations/component/configura_nfe.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "danfe/danfe_class.h"
#include "data/modules/private_connection.h"
#include "data/routines/event_log.h"
#include "data/routines/sql_lines.h"
#include "data/settings/settings_file.h"
#include "data/settings/vornconfig.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/orv_nfe.h"
#include "platform/path_case.h"

namespace orv {
namespace {

constexpr char kSemArquivoConfiguracao[] = "Arquivo de configuração não encontrado: ";
constexpr char kSemDiretorio[] = "Não foi possível encontrar o diretório";
constexpr char kFalhaConfiguracao[] =
    "Não foi possível abrir as configurações de NFE/NFCE corretamente, saia do sistema e entre "
    "novamente. Caso continue o problema, solicite suporte";
constexpr char kTituloFalha[] = "DOCUMENTOS ELETRÔNICOS - NFE/NFCE";
constexpr char kSistema[] = "Orvalia Sistemas";
constexpr char kTipoLog[] = "Comunicador";

constexpr std::array<std::string_view, 1> kEmpresaSql = {
    "SELECT E.CODIGO AS ID, E.CNPJ, E.RAZAOSOCIAL FROM EMPRESA E WHERE E.CODIGO = :IDEMPRESA"};
constexpr std::array<std::string_view, 3> kInternetSql = {
    "SELECT NFE_MUDAIE, NFE_REVOGADOSERVIDOR, NFE_REVOGADOFORNECEDOR,",
    "  NFE_TSL10, NFE_TSL11, NFE_TSL12", "FROM CONFIG WHERE IDEMPRESA = :IDEMPRESA"};

constexpr int kSsl3 = 32;
constexpr int kEstadoSemRevogacao = 0x23E00;

// The SecureProtocols bit of each TLS version, lowest version first.
struct BitProtocolo {
  // A pointer to member, so that one loop can test each switch of TOpcoesInternet.
  int TOpcoesInternet::*chave;
  int bit;
  TSSLType tipo;
};
// ProtocoloMinimo returns the first entry whose bit is set, so a version put out of order would
// give a wrong minimum.
constexpr BitProtocolo kBitsProtocolo[] = {
    {&TOpcoesInternet::NFE_TSL10, 128, TSSLType::LT_TLSv1},
    {&TOpcoesInternet::NFE_TSL11, 512, TSSLType::LT_TLSv1_1},
    {&TOpcoesInternet::NFE_TSL12, 2048, TSSLType::LT_TLSv1_2},
};

// The seven folders: the emitter column, the company key of the settings file and where each goes.
struct Pasta {
  std::string_view coluna;
  std::string_view chave;  // of vornconfig::kPastasSecundariasDaEmpresa
  // Receives both possible destinations, the component and the PDF path, and each function writes
  // to just one of them.
  void (*aplica)(TOrvNFe&, std::string&, std::string);
};
void ComoPathNFe(TOrvNFe& nfe, std::string&, std::string v) {
  nfe.Configuracoes().Arquivos().SetPathNFe(std::move(v));
}
void ComoPathInu(TOrvNFe& nfe, std::string&, std::string v) {
  nfe.Configuracoes().Arquivos().SetPathInu(std::move(v));
}
void ComoPathEvento(TOrvNFe& nfe, std::string&, std::string v) {
  nfe.Configuracoes().Arquivos().SetPathEvento(std::move(v));
}
void ComoPathSalvar(TOrvNFe& nfe, std::string&, std::string v) {
  nfe.Configuracoes().Arquivos().SetPathSalvar(std::move(v));
}
void ComoPathSchemas(TOrvNFe& nfe, std::string&, std::string v) {
  nfe.Configuracoes().Arquivos().SetPathSchemas(std::move(v));
}
void ComoPathDownload(TOrvNFe& nfe, std::string&, std::string v) {
  nfe.Configuracoes().Arquivos().DownloadDFe().SetPathDownload(std::move(v));
}
// The PDF folder does not go to the component's file settings but to the string the caller passed,
// CaminhoPDF of the context.
void ComoCaminhoPDF(TOrvNFe&, std::string& caminhoPDF, std::string v) {
  caminhoPDF = std::move(v);
}
// Configura walks this table either by `coluna` on the emitter row or by `chave` in the settings
// file, never mixing the two in one run.
constexpr Pasta kPastas[] = {
    {"PATH_EMITIDOS", "Emitidos", ComoPathNFe},
    {"PATH_INUTILIZADOS", "Inutilizados", ComoPathInu},
    {"PATH_EVENTOS", "Eventos", ComoPathEvento},
    {"PATH_LOG", "Log", ComoPathSalvar},
    {"PATH_SCHEMAS", "Schemas", ComoPathSchemas},
    {"PATH_DOWNLOAD", "Downloads", ComoPathDownload},
    {"PATH_PDF", "PDF", ComoCaminhoPDF},
};

// A folder as written, trimmed, under the spelling it has on disk when it exists.
std::string PastaEmDisco(std::string_view valor) {
  std::string pasta = Trim(valor);
  if (pasta.empty()) return pasta;
  std::string existente = ResolvePathCase(pasta);
  // A folder not found keeps its written spelling, so the setting still receives a path.
  return existente.empty() ? pasta : existente;
}

bool PastaExiste(std::string_view valor) {
  const std::string pasta = Trim(valor);
  if (pasta.empty()) return false;
  const std::string existente = ResolvePathCase(pasta);
  // With the error code, is_directory answers false for a path it cannot examine instead of
  // throwing, and the caller goes on to its next source.
  std::error_code ec;
  return !existente.empty() && std::filesystem::is_directory(existente, ec);
}

// The ordinal read from the settings file as an enumerator; a number outside the enumeration is
// refused with its key.
template <class E>
E Biblioteca(int valor, E ultimo, std::string_view secao, std::string_view chave) {
  // `ultimo` is the highest ordinal accepted, so it has to be the enumeration's last member; one
  // added after it would be refused here until the call is changed.
  if (valor < 0 || valor > static_cast<int>(ultimo)) {
    throw std::runtime_error("Valor " + std::to_string(valor) + " inválido para " +
                             std::string(chave) + " na seção " + std::string(secao) + " de " +
                             vornconfig::kFileName);
  }
  return static_cast<E>(valor);
}

// A negative number becomes 0 because the cast alone would wrap it: -1 would turn into 4294967295.
std::uint32_t NaoNegativo(std::int64_t valor) {
  return valor < 0 ? 0u : static_cast<std::uint32_t>(valor);
}

TOpcoesInternet LeOpcoesInternet(const db::Query& q, int& mudaIE) {
  auto valor = [&q](const char* coluna) {
    return static_cast<int>(q.FieldByName(coluna).AsInteger());
  };
  mudaIE = valor("NFE_MUDAIE");
  // The values are positional, so their order has to follow the fields of TOpcoesInternet.
  return {valor("NFE_REVOGADOSERVIDOR"), valor("NFE_REVOGADOFORNECEDOR"), valor("NFE_TSL10"),
          valor("NFE_TSL11"), valor("NFE_TSL12")};
}

// Where a run reads the database and reaches the network share.
class Fontes {
 public:
  virtual ~Fontes() = default;
  // The company row of the settings file's company.
  virtual std::string CNPJEmpresa() = 0;
  // The query on the company's CONFIG row (the Internet switches).
  virtual const db::Query& ConfiguracaoEmpresa() = 0;
  // The emitter settings of the company, on its row.
  virtual const db::Query& LinhaEmissor(int empresa) = 0;
  virtual void MapeiaUnidadeRede(const SettingsFile& ini) = 0;
};

// Without a row the result is an empty CNPJ, not an error. The query is closed before returning
// because the main thread passes in a shared one, and the CNPJ is copied out before that.
std::string CNPJDe(db::Query& q, int empresa) {
  SetSqlLines(q, kEmpresaSql);
  q.Params(0).SetInteger(empresa);
  q.Open();
  std::string cnpj = q.IsEmpty() ? std::string() : q.FieldByName("CNPJ").AsString();
  q.Close();
  return cnpj;
}

// Stops with the company's number before any column is read from a row that does not exist.
void ExigeLinha(const db::Query& q, int empresa) {
  if (q.IsEmpty()) {
    throw std::runtime_error("Configuração do emissor eletrônico da empresa " +
                             std::to_string(empresa) + " não encontrada");
  }
}

void MapeiaCom(const SettingsFile& ini, UnidadeRede* rede, MessageDialogs& mensagens) {
  // Stands in when the context brings no network drive of its own; it lives only for this call.
  UnidadeRedeLinux desta;
  orv::MapeiaUnidadeRede(ini, rede != nullptr ? *rede : desta, mensagens);
}

// The main thread's modules.
class FontesCompartilhadas final : public Fontes {
 public:
  explicit FontesCompartilhadas(TContextoNFe& contexto) : c_(contexto) {}

  std::string CNPJEmpresa() override {
    return CNPJDe(c_.dmConnection.fdqBusca2, c_.dmConnection.Empresa);
  }
  const db::Query& ConfiguracaoEmpresa() override {
    return c_.dmConnection.CriaDMConfig().fdqConfig;
  }
  const db::Query& LinhaEmissor(int empresa) override {
    // This is the shared query itself, not a copy: it stays on this company's row after the
    // configuration ends.
    db::Query& q = c_.dmDataSets.fdqConfigEmissor;
    ReopenWith(q, empresa);
    ExigeLinha(q, empresa);
    return q;
  }
  void MapeiaUnidadeRede(const SettingsFile& ini) override {
    MapeiaCom(ini, c_.Rede, c_.dmConnection.Mensagens());
  }

 private:
  TContextoNFe& c_;
};

// Drops every message: the private variant without a message function.
class SemMensagens final : public MessageDialogs {
 public:
  int ExibeMensagem(eMSG, std::string_view, std::string_view, std::string_view, std::string_view,
                    int, std::string_view, bool) override {
    // Returns at once, so mapping the drive never waits for an answer when there is nobody to give
    // one.
    return kMsgFechado;
  }
  void FechaMensagens() override {}
};

// A private connection made on first use and released with this object, and its queries.
class FontesPrivadas final : public Fontes {
 public:
  explicit FontesPrivadas(const TContextoPrivadoNFe& contexto) : c_(contexto) {}

  std::string CNPJEmpresa() override {
    // The CNPJ is copied out, so this query may end with the call; the two below are members
    // because Configura goes on reading through the references returned.
    db::Query q(Conexao().FDTransaction());
    return CNPJDe(q, c_.Empresa);
  }
  const db::Query& ConfiguracaoEmpresa() override {
    // A second call replaces the query and ends the reference returned by the first.
    config_ = Abre(kInternetSql, c_.Empresa);
    return *config_;
  }
  const db::Query& LinhaEmissor(int empresa) override {
    emissor_ = Abre(ConfigEmissorSql(), empresa);
    ExigeLinha(*emissor_, empresa);
    return *emissor_;
  }
  void MapeiaUnidadeRede(const SettingsFile& ini) override {
    SemMensagens nenhuma;
    MapeiaCom(ini, c_.Rede, c_.Mensagens != nullptr ? *c_.Mensagens : nenhuma);
  }

 private:
  TFDConnectionVorn& Conexao() {
    // Made by the first query. Configura checks the settings file before asking for any data, so a
    // missing file creates no connection.
    if (!conexao_) conexao_ = std::make_unique<TFDConnectionVorn>(c_.Conexao);
    return *conexao_;
  }
  std::unique_ptr<db::Query> Abre(std::span<const std::string_view> sql, int parametro) {
    auto q = std::make_unique<db::Query>(Conexao().FDTransaction());
    SetSqlLines(*q, sql);
    q->Params(0).SetInteger(parametro);
    q->Prepare();
    q->Open();
    q->FetchAll();
    // FetchAll reads through the rows, so the query goes back to the first one, from which
    // FieldByName is to read.
    q->First();
    return q;
  }

  // Held by reference: the context has to outlive this object.
  const TContextoPrivadoNFe& c_;
  // Declared first: the queries are released before their connection.
  std::unique_ptr<TFDConnectionVorn> conexao_;
  std::unique_ptr<db::Query> config_;
  std::unique_ptr<db::Query> emissor_;
};

// The report components of the main thread's variant and where their logo comes from.
struct Relatorios {
  TOrvNFeDANFEClass& DANFE;
  TOrvDFeDANFeReport& DANFCE;
  const TdmConnection& conexao;
};

void DefineLogo(TOrvDFeDANFeReport& relatorio, const TdmConnection& conexao) {
  // A logo already set is kept; the company's own only fills an empty one.
  if (!Trim(relatorio.Logo()).empty()) return;
  if (std::string logo = conexao.ConfigLogoEmpresa(); !logo.empty())
    relatorio.SetLogo(std::move(logo));
}

// The certificate's settings: the company's file of the settings file, the serial number and the
// password of the emitter row (an empty one keeps the password set).
void AplicaCertificado(TCertificadosConf& certificados, const std::string& certificado,
                       const std::string& numeroSerie, const std::string& senha) {
  certificados.SetNumeroSerie(Cp1252ToUtf8(Utf8ToCp1252(numeroSerie)));
  // An expired certificate is named before an exchange instead of failing the TLS handshake.
  certificados.SetVerificarValidade(true);
  // The name may differ in case from the file on disk. When no file matches, the configured name
  // is set as it stands, so that the setting is not lost.
  const std::string arquivoPFX = FindFileNoCase(certificado);
  certificados.SetArquivoPFX(arquivoPFX.empty() ? certificado : arquivoPFX);
  if (!senha.empty()) certificados.SetSenha(senha);
}

constexpr std::array<std::string_view, 2> kCertificadoSql = {
    "SELECT C.CERTIFICADO_NUMERO, C.CERTIFICADO_SENHA FROM CONFIG_EMISSORELETRONICO C",
    "WHERE C.EMPRESA = :PARAM"};

// The main thread's component reads the certificate's settings again whenever its facade reads
// the certificate again (one renewed, ended or failing): a file renewed with a new password
// serves every exchange at once, not only the next send, which configures everything. On queries
// of its own, so that no query of the operation under way moves. Settings that cannot be read
// leave the sources as they are.
void ReleCertificadoDoEmissor(TdmConnection& conexao, const std::string& arquivoIni, int empresa,
                              TCertificadosConf& certificados) {
  try {
    // Opened anew on each call, so a certificate file name changed since the last configuration is
    // picked up.
    const SettingsFile ini(arquivoIni);
    if (!ini.Exists()) return;
    db::Query empresaQ(conexao.FDConnection1);
    const std::string cnpj = CNPJDe(empresaQ, conexao.Empresa);
    db::Query emissor(conexao.FDConnection1);
    SetSqlLines(emissor, kCertificadoSql);
    emissor.Params(0).SetInteger(empresa);
    emissor.Open();
    if (emissor.IsEmpty()) return;
    // The arguments are all read before AplicaCertificado starts, so a column that fails to read
    // throws while the previous settings are still whole.
    AplicaCertificado(certificados, vornconfig::CertificadoDaEmpresa(ini, cnpj),
                      emissor.FieldByName("CERTIFICADO_NUMERO").AsString(),
                      emissor.FieldByName("CERTIFICADO_SENHA").AsString());
  } catch (const std::exception&) {
    // The certificate is read from the sources set.
  }
}

struct LibsDoArquivo {
  // Serves only to name the section in Biblioteca's message; the values are read through the keys.
  std::string_view secao;
  const vornconfig::Key *ssl, *crypt, *http, *xmlSign;
};
constexpr LibsDoArquivo kLibsEnvio{"DFE", &vornconfig::kSslLib, &vornconfig::kCryptLib,
                                   &vornconfig::kHttpLib, &vornconfig::kXmlSignLib};
constexpr LibsDoArquivo kLibsDownload{"DFE_DOWNLOAD", &vornconfig::kDownloadSslLib,
                                      &vornconfig::kDownloadCryptLib, &vornconfig::kDownloadHttpLib,
                                      &vornconfig::kDownloadXmlSignLib};

// Reads and applies in one pass: settings file, CONFIG row, emitter row, folders, libraries, web
// services, certificate, reports. Setters run as the steps go, so an exception leaves the earlier
// ones applied and the later ones as they were. `relatorios` is null for the private variant,
// which then touches no report component.
void Configura(Fontes& fontes, const std::string& arquivoIni, int empresa, TOrvNFe& nfe,
               std::string_view modelo, bool download, std::string& caminhoPDF,
               const Relatorios* relatorios) {
  const SettingsFile ini(arquivoIni);
  // Checked first, so that without the file neither the database nor the component is touched.
  if (!ini.Exists()) throw std::runtime_error(kSemArquivoConfiguracao + arquivoIni);

  const std::string cnpj = fontes.CNPJEmpresa();
  const std::string certificado = vornconfig::CertificadoDaEmpresa(ini, cnpj);
  const LibsDoArquivo& libs = download ? kLibsDownload : kLibsEnvio;
  // The four library numbers are only read here; Biblioteca checks them when they are set further
  // down.
  const int sslLib = vornconfig::ReadInteger(ini, *libs.ssl);
  const int cryptLib = vornconfig::ReadInteger(ini, *libs.crypt);
  const int httpLib = vornconfig::ReadInteger(ini, *libs.http);
  const int xmlSignLib = vornconfig::ReadInteger(ini, *libs.xmlSign);

  TConfiguracoesNFe& conf = nfe.Configuracoes();
  TGeralConfNFe& geral = conf.Geral();
  TArquivosConfNFe& arquivos = conf.Arquivos();
  TWebServicesConf& webServices = conf.WebServices();

  // Only 0 to 2 are taken; with another number the component keeps the version it has.
  if (const int qr = vornconfig::ReadInteger(ini, vornconfig::kQrCode); qr >= 0 && qr <= 2)
    geral.SetVersaoQRCode(static_cast<TpcnVersaoQrCode>(qr));

  int mudaIE = 0;
  const TOpcoesInternet opcoes = LeOpcoesInternet(fontes.ConfiguracaoEmpresa(), mudaIE);
  // No value means that the CONFIG row asks for no change, and the minimum already set stays.
  if (const auto minimo = ProtocoloMinimo(AjustaConfiguracaoInternet(mudaIE, opcoes)))
    webServices.SetProtocoloMinimoSistema(*minimo);

  // The two readers below look at the current row of this query, so nothing between here and the
  // end may move or reopen it.
  const db::Query& linha = fontes.LinhaEmissor(empresa);
  auto texto = [&linha](std::string_view coluna) { return linha.FieldByName(coluna).AsString(); };
  auto inteiro = [&linha](std::string_view coluna) {
    return linha.FieldByName(coluna).AsInteger();
  };

  // True when the folders came from the settings file; it keeps the emitter row's folders from
  // overwriting them below.
  bool pastasDoArquivo = false;
  // The log folder stands for all seven: it alone is tested to tell whether the emitter row's
  // folders can be reached.
  if (!PastaExiste(texto("PATH_LOG"))) {
    fontes.MapeiaUnidadeRede(ini);
    // Looks again because the mapping may have brought the folder into reach. If it did, the
    // emitter row's folders are used after all; if not, all seven are taken from the settings
    // file.
    if (!PastaExiste(texto("PATH_LOG"))) {
      if (!ini.Exists()) throw std::runtime_error(kSemDiretorio);
      for (const Pasta& p : kPastas)
        p.aplica(nfe, caminhoPDF,
                 PastaEmDisco(vornconfig::PastaSecundariaDaEmpresa(ini, cnpj, p.chave)));
      pastasDoArquivo = true;
    }
  }

  // A model other than 55 or 65 gives -1, which the range test below drops, so the form of
  // emission stays unchanged.
  const std::int64_t emissao = modelo == "55"   ? inteiro("EMISSAO")
                               : modelo == "65" ? inteiro("EMISSAO_NFCE")
                                                : -1;
  if (emissao >= 0 && emissao <= static_cast<int>(TpcnTipoEmissao::teOffLine))
    geral.SetFormaEmissao(static_cast<TpcnTipoEmissao>(emissao));

  // Unlike the QR code version or the layout, a library number out of range is not skipped: it
  // throws and ends the configuration.
  geral.SetSSLLib(Biblioteca(sslLib, TSSLLib::libCustom, libs.secao, "SSLLib"));
  geral.SetSSLCryptLib(Biblioteca(cryptLib, TSSLCryptLib::cryWinCrypt, libs.secao, "CryptLib"));
  geral.SetSSLHttpLib(Biblioteca(httpLib, TSSLHttpLib::httpIndy, libs.secao, "HttpLib"));
  geral.SetSSLXmlSignLib(
      Biblioteca(xmlSignLib, TSSLXmlSignLib::xsLibXml2, libs.secao, "XmlSignLib"));

  // Set to TLS 1.2 whatever the CONFIG switches say; those reach only SetProtocoloMinimoSistema
  // above.
  webServices.SetSSLType(TSSLType::LT_TLSv1_2);
  webServices.SetArquivoCAServidor(Trim(vornconfig::Read(ini, vornconfig::kArquivoCAServidor)));
  geral.SetAtualizarXMLCancelado(true);

  // Same rule as for the QR code version: outside 0 to 3 the current layout remains.
  if (const std::int64_t layout = inteiro("LAYOUTNFE"); layout >= 0 && layout <= 3)
    geral.SetVersaoDF(static_cast<TpcnVersaoDF>(layout));

  arquivos.SetAdicionarLiteral(false);
  arquivos.SetEmissaoPathNFe(true);
  arquivos.SetSepararPorMes(true);
  arquivos.SetSalvarEvento(true);
  arquivos.SetSepararPorModelo(true);

  // Skipped after the fallback, since these columns hold the folders that could not be reached.
  if (!pastasDoArquivo) {
    for (const Pasta& p : kPastas) p.aplica(nfe, caminhoPDF, PastaEmDisco(texto(p.coluna)));
  }

  arquivos.DownloadDFe().SetSepararPorNome(false);
  arquivos.SetSalvar(true);
  arquivos.SetSalvarApenasNFeProcessadas(true);

  // Used twice: as the timeout when not downloading, and in both cases as the wait before the
  // result is consulted.
  const std::int64_t timeOutNFe = inteiro("TIMEOUTNFE");
  webServices.SetTimeOut(static_cast<int>(download ? inteiro("TIMEOUTDFEDOWNLOAD") : timeOutNFe));
  webServices.SetIntervaloTentativas(NaoNegativo(inteiro("INTERVALOCONSULTANFE")));
  webServices.SetAguardarConsultaRet(NaoNegativo(timeOutNFe));
  webServices.SetAjustaAguardaConsultaRet(true);
  // The column's 0 and 1 are matched to the enumerators by name, not by a cast, so they do not
  // depend on the enumeration's order. Another number leaves the environment as it was.
  if (const std::int64_t ambiente = inteiro("AMBIENTE"); ambiente == 0 || ambiente == 1) {
    webServices.SetAmbiente(ambiente == 0 ? TpcnTipoAmbiente::taHomologacao
                                          : TpcnTipoAmbiente::taProducao);
  }
  webServices.SetTentativas(static_cast<int>(inteiro("TENTATIVASNFE")));
  webServices.SetUF(texto("ESTADO"));
  // Documents are dated in the company's state (the ERP's wall time there), with that state's
  // offset from the built-in table, whatever the computer's zone.
  webServices.TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzPCN);

  if (relatorios != nullptr) {
    relatorios->DANFE.SetImprimeDetalhamentoEspecifico(true);
    relatorios->DANFE.SetUsaSeparadorPathPDF(true);
    // Given to the report separately because ComoCaminhoPDF fills only the context's string.
    relatorios->DANFE.SetPathPDF(PastaEmDisco(texto("PATH_PDF")));
  }

  AplicaCertificado(conf.Certificados(), certificado, texto("CERTIFICADO_NUMERO"),
                    texto("CERTIFICADO_SENHA"));

  if (relatorios != nullptr) {
    TOrvNFeDANFEClass& danfe = relatorios->DANFE;
    danfe.SetImprimeDescPorPercentual(false);
    DefineLogo(danfe, relatorios->conexao);
    // The NFC-e report receives only the logo; the other settings of this block belong to the NF-e
    // one.
    DefineLogo(relatorios->DANFCE, relatorios->conexao);
    danfe.SetMostraPreview(true);
    danfe.SetSistema(kSistema);
    danfe.SetTipoDANFE(TpcnTipoImpressao::tiRetrato);
    danfe.SetUsuario({});
  }
}

// Runs the configuration and turns a failure into the message (and the dialog when asked for
// outside the communicator).
template <class Corpo>
void Executa(Corpo corpo, bool dialogo, std::string_view modulo, MessageDialogs* mensagens,
             std::string& mensagem) {
  try {
    corpo();
    // An empty message is how the caller learns of success, so one left from an earlier run has to
    // go.
    mensagem.clear();
    return;
  } catch (const std::exception& e) {
    mensagem = e.what();
  } catch (...) {
    // Catches what does not derive from std::exception, so that no exception of the configuration
    // reaches the caller.
    mensagem = "Erro desconhecido ao configurar NFE/NFCE";
  }
  // The dialog needs three things: it was asked for, the module is not the communicator, and there
  // is somewhere to show it. In the other cases the failure is told by `mensagem` alone.
  if (dialogo && modulo != kModuloComunicador && mensagens != nullptr)
    mensagens->Exibe(eMSG::ERR_OTHER, kFalhaConfiguracao, kTituloFalha, mensagem);
}

}  // namespace

TConfiguracaoInternet AjustaConfiguracaoInternet(int mudaIE, const TOpcoesInternet& opcoes) {
  TConfiguracaoInternet r;
  // With any value but 1 the switches are ignored and the result goes back as constructed.
  if (mudaIE != 1) return r;
  r.CertificateRevocation = opcoes.NFE_REVOGADOSERVIDOR;
  if (opcoes.NFE_REVOGADOFORNECEDOR == 0) r.State = kEstadoSemRevogacao;
  // With NFE_TSL11 and NFE_TSL12 at 1 the sum is 32 + 512 + 2048 = 2592. With no switch on, the 32
  // alone is not stored and SecureProtocols stays empty.
  int protocolos = kSsl3;
  bool algum = false;
  for (const BitProtocolo& b : kBitsProtocolo) {
    if (opcoes.*b.chave == 1) {
      protocolos += b.bit;
      algum = true;
    }
  }
  if (algum) r.SecureProtocols = protocolos;
  return r;
}

std::optional<TSSLType> ProtocoloMinimo(const TConfiguracaoInternet& internet) {
  if (!internet.SecureProtocols) return std::nullopt;
  // For 2592 the bit 128 is absent and 512 is present, so the answer is LT_TLSv1_1. The bit of
  // kSsl3 has no entry in the table and so never decides the result.
  for (const BitProtocolo& b : kBitsProtocolo)
    if ((*internet.SecureProtocols & b.bit) != 0) return b.tipo;
  return std::nullopt;
}

// Gathers what the private variant needs to open its own connection. Modulo, Mensagens, Rede and
// the other fields keep their defaults for the caller to fill in.
TContextoPrivadoNFe ContextoPrivadoNFe(const TdmConnection& conexao) {
  TContextoPrivadoNFe c;
  c.Conexao = conexao.ParametrosConexaoPrivada();
  c.ProgramFolder = conexao.ProgramFolder();
  c.Empresa = conexao.Empresa;
  return c;
}

void ConfiguraNFe(TContextoNFe& contexto, std::string_view modelo, bool download, bool dialogo,
                  std::string& mensagem) {
  Executa(
      [&] {
        FontesCompartilhadas fontes(contexto);
        const Relatorios relatorios{contexto.dmDataSets.DANFE, contexto.dmDataSets.DANFCE,
                                    contexto.dmConnection};
        const std::string arquivoIni = vornconfig::FilePath(contexto.dmConnection.ProgramFolder());
        TOrvNFe& nfe = contexto.dmDataSets.NFE;
        Configura(fontes, arquivoIni, contexto.dmConnection.Empresa, nfe, modelo, download,
                  contexto.CaminhoPDF, &relatorios);
        // Reached only when Configura did not throw. The connection module and the certificate
        // settings are captured by reference, so both have to outlive the callback; the file path
        // and the company number are copies, fixed at this configuration.
        nfe.SSL().SetAoRelerCertificado([&conexao = contexto.dmConnection, arquivoIni,
                                         empresa = contexto.dmConnection.Empresa,
                                         &certificados = nfe.Configuracoes().Certificados()] {
          ReleCertificadoDoEmissor(conexao, arquivoIni, empresa, certificados);
        });
        // The folder and the notice function are copies, so this callback does not depend on the
        // context staying alive.
        nfe.SSL().SetAoAvisarCertificado([pasta = contexto.dmConnection.ProgramFolder(),
                                          aviso = contexto.Aviso](const std::string& linha) {
          EventLog(pasta).Write(kTipoLog, "Certificado digital", linha);
          // The line is logged first and in every case; the notice function is optional.
          if (aviso) aviso(linha);
        });
      },
      dialogo, contexto.Modulo, &contexto.dmConnection.Mensagens(), mensagem);
}

void ConfiguraNFe(TContextoPrivadoNFe& contexto, TOrvNFe& nfe, std::string_view modelo,
                  bool download, bool dialogo, std::string& mensagem) {
  Executa(
      [&] {
        // Lives inside the lambda, so the private connection and its queries are released before
        // Executa shows a dialog, also when Configura throws.
        FontesPrivadas fontes(contexto);
        Configura(fontes, vornconfig::FilePath(contexto.ProgramFolder), contexto.Empresa, nfe,
                  modelo, download, contexto.CaminhoPDF, nullptr);
      },
      dialogo, contexto.Modulo, contexto.Mensagens, mensagem);
}

}  // namespace orv
