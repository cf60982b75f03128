/*
 * Holds the ground that fiscal-document components share: a configuration copied into the SSL
 * object, an optional mailer, saving of XML files, and two lookups, one for service addresses and
 * one for schema files. Both lookups take the version by reference: the caller passes the version
 * it wants and gets back the one that was settled, the highest available not above it. The address
 * table and the list of schema files are read on first need and then kept in the object. Errors in
 * saving first go to the log handler, and an exception leaves only when the handler does not mark
 * them as handled. The configuration has to exist before any saving or lookup.
 */
#include "nfe/services/orv_dfe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/xml/xml_text.h"
#include "nfe/services/mail.h"
#include "platform/cert_store.h"

namespace orv {

namespace {

constexpr std::string_view kExtensaoSchema = ".xsd";

std::string Aspas(const std::string& texto) {
  return "\"" + texto + "\"";
}

bool ComecaSemCaixa(std::string_view texto, std::string_view prefixo) {
  return texto.size() >= prefixo.size() && SameTextAscii(texto.substr(0, prefixo.size()), prefixo);
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool TerminaSemCaixa(std::string_view texto, std::string_view sufixo) {
  return texto.size() >= sufixo.size() &&
         SameTextAscii(texto.substr(texto.size() - sufixo.size()), sufixo);
}

// True when the file holds exactly these bytes (a record written before, already on the disk).
bool ArquivoContem(const std::string& caminho, std::string_view conteudo) {
  std::error_code erro;
  // Comparing sizes first avoids reading a file that cannot match; a missing file sets erro and
  // also counts as different.
  if (std::filesystem::file_size(caminho, erro) != conteudo.size() || erro) return false;
  std::ifstream arquivo(caminho, std::ios::binary);
  std::string lido(conteudo.size(), '\0');
  // A file that shrank after its size was taken makes the read fail, so it counts as different
  // too.
  return arquivo.read(lido.data(), static_cast<std::streamsize>(lido.size())) && lido == conteudo;
}

}  // namespace

// Leaves the configuration uncreated, so the constructor that delegates here must call
// CriarConfiguracoesDoComponente before anything uses Configuracoes().
TOrvDFe::TOrvDFe(TAdiarConfiguracoes, TDFeSSLFactory& factory, const Clock& clock,
                 EmbeddedResourceTable recursos)
    : FClock(clock), FRecursos(recursos), FSSL(std::make_unique<TDFeSSL>(factory, clock)) {}

TOrvDFe::TOrvDFe(TDFeSSLFactory& factory, const Clock& clock, EmbeddedResourceTable recursos)
    : TOrvDFe(TAdiarConfiguracoes{}, factory, clock, recursos) {
  // While this constructor runs, member calls reach TOrvDFe's own functions even if a derived
  // class overrides them. A class that needs its own configuration object uses the deferring
  // constructor and makes this call itself.
  CriarConfiguracoesDoComponente();
}

TOrvDFe::~TOrvDFe() {
  SetMAIL(nullptr);
}

void TOrvDFe::CriarConfiguracoesDoComponente() {
  FPConfiguracoes = CriarConfiguracoes();
  FPConfiguracoes->SetName("Configuracoes");
  CopiarConfiguracoesParaSSL();
}

// Copies the values as they stand at the moment of the call, so the configuration must already
// exist.
void TOrvDFe::CopiarConfiguracoesParaSSL() {
  const TConfiguracoes& conf = Configuracoes();
  const TCertificadosConf& certificados = conf.Certificados();
  FSSL->SetURLPFX(certificados.URLPFX());
  FSSL->SetArquivoPFX(certificados.ArquivoPFX());
  FSSL->SetDadosPFX(certificados.DadosPFX());
  FSSL->SetNumeroSerie(certificados.NumeroSerie());
  FSSL->SetSenha(certificados.Senha());
  FSSL->SetNameSpaceURI(GetNameSpaceURI());
  const TWebServicesConf& webServices = conf.WebServices();
  FSSL->SetProxyHost(webServices.ProxyHost());
  FSSL->SetProxyPass(webServices.ProxyPass());
  FSSL->SetProxyPort(webServices.ProxyPort());
  FSSL->SetProxyUser(webServices.ProxyUser());
  FSSL->SetTimeOut(webServices.TimeOut());
  FSSL->SetTimeOutPorThread(webServices.TimeOutPorThread());
  FSSL->SetSSLType(webServices.SSLType());
  FSSL->SetProtocoloMinimoSistema(webServices.ProtocoloMinimoSistema());
  FSSL->SetVerificarCertificadoServidor(webServices.VerificarCertificadoServidor());
  FSSL->SetArquivoCAServidor(webServices.ArquivoCAServidor());
  const TGeralConf& geral = conf.Geral();
  FSSL->SetSSLCryptLib(geral.SSLCryptLib());
  FSSL->SetSSLHttpLib(geral.SSLHttpLib());
  FSSL->SetSSLXmlSignLib(geral.SSLXmlSignLib());
}

// ---- Links ----

void TOrvDFe::SetMAIL(IMail* value) {
  if (value == FMAIL) return;
  if (FMAILComponente != nullptr) RemoveFreeNotification(*FMAILComponente);
  FMAIL = value;
  FMAILComponente = value;
  if (FMAILComponente != nullptr) FreeNotification(*FMAILComponente);
}

// Drops the link when the mailer is destroyed first; EnviarEmail then reports a missing mailer
// instead of calling through a dangling pointer. Both pointers refer to one object and must be
// cleared together.
void TOrvDFe::Notification(TOrvComponent& component, TOperation operation) {
  TOrvDFeBase::Notification(component, operation);
  if (operation == TOperation::opRemove && &component == FMAILComponente) {
    FMAIL = nullptr;
    FMAILComponente = nullptr;
  }
}

// ---- Log, errors, files and e-mail ----

void TOrvDFe::FazerLog(const std::string& Msg, bool& Tratado) {
  Tratado = false;
  if (!Msg.empty() && FOnGerarLog) FOnGerarLog(Msg, Tratado);
}

// Returns normally when the handler marks the error as handled, so callers need a result for that
// case. With Msg "Erro ao salvar." and an exception saying "disk full", the log gets "ERRO: Erro
// ao salvar.", a line break and "disk full"; the exception thrown carries the same text without
// "ERRO: ".
void TOrvDFe::GerarException(const std::string& Msg, const std::exception* E) {
  std::string texto = Msg;
  if (E != nullptr) texto = texto.empty() ? std::string(E->what()) : texto + "\r\n" + E->what();
  bool tratado = false;
  FazerLog("ERRO: " + texto, tratado);
  if (!tratado) throw EOrvDFeException(ToMessageText(texto));
}

// Returns true once the content is in place, and false only when a failure was logged and the
// handler marked it as handled; any other failure raises EOrvDFeException.
bool TOrvDFe::Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
                     const std::string& aPath, bool ConteudoEhUTF8, TGravacao Gravacao) {
  try {
    const FileNameParts partes = SplitFileName(NomeArquivo);
    // A path that names only a folder has neither name nor extension and is refused before any
    // folder is created.
    if (Trim(partes.Name + partes.Extension).empty())
      throw EOrvDFeException(ToMessageText("Nome de arquivo não informado"));

    std::string pasta = aPath;
    if (Trim(pasta).empty()) pasta = Configuracoes().Arquivos().PathSalvar();
    const std::string caminho = PathInsideFolder(pasta, NomeArquivo);

    const std::string conteudo = ConteudoDoArquivo(ConteudoXML, ConteudoEhUTF8);

    const std::string pastaDoArquivo = SplitFileName(caminho).Folder;
    if (!pastaDoArquivo.empty()) std::filesystem::create_directories(pastaDoArquivo);
    // The kinds differ in how much care the write gets: a diagnostic file is written in place, a
    // copy of a record is skipped when the same bytes are already there, and the other two go
    // through GravarRegistro.
    switch (Gravacao) {
      case TGravacao::Diagnostico:
        WriteFileInPlace(caminho, conteudo);
        break;
      case TGravacao::CopiaDoRegistro:
        if (!ArquivoContem(caminho, conteudo)) ReplaceFileQuickly(caminho, conteudo);
        break;
      case TGravacao::Copia:
      case TGravacao::Registro:
        GravarRegistro(caminho, conteudo);
        break;
    }
    return true;
  } catch (const EOrvDFeException& e) {
    bool tratado = false;
    FazerLog("ERRO: " + std::string(e.what()), tratado);
    if (!tratado) throw;
  } catch (const std::exception& e) {
    GerarException("Erro ao salvar.", &e);
  }
  return false;
}

// Gravar and ArquivoTem both build their bytes here, which is what makes their comparison valid; a
// change to one path alone would make saved files look different. UTF-8 content without a
// declaration simply gets one in front.
std::string TOrvDFe::ConteudoDoArquivo(const std::string& ConteudoXML, bool ConteudoEhUTF8) {
  std::string conteudo = RemoveAllOccurrences("<-><->", ConteudoXML);
  if (!ConteudoEhUTF8 || DeclaresUtf8Encoding(conteudo)) return EnsureUtf8XmlDeclaration(conteudo);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + conteudo;
}

bool TOrvDFe::ArquivoTem(const std::string& Caminho, const std::string& ConteudoXML,
                         bool ConteudoEhUTF8) {
  return ArquivoContem(Caminho, ConteudoDoArquivo(ConteudoXML, ConteudoEhUTF8));
}

// Equal bytes on the disk do not show that they were flushed, since another kind of save may have
// written them. The file is therefore synced unless its path and stamp are among the records
// remembered here.
void TOrvDFe::GravarRegistro(const std::string& Caminho, std::string_view Conteudo) {
  if (!ArquivoContem(Caminho, Conteudo)) {
    ReplaceFileAtomically(Caminho, Conteudo);
  } else {
    const FileStamp atual = StampOf(Caminho);
    if (std::ranges::find(FRegistrosDuraveis, std::pair{Caminho, atual}) !=
        FRegistrosDuraveis.end())
      return;  // flushed here and unchanged since
    SyncFile(Caminho);
  }
  // The stamp is read after the write or sync; an earlier one would describe the replaced file and
  // never match. The slots are reused in a circle, and a forgotten record costs just one more
  // sync.
  FRegistrosDuraveis[FProximoRegistro] = {Caminho, StampOf(Caminho)};
  FProximoRegistro = (FProximoRegistro + 1) % FRegistrosDuraveis.size();
}

bool TOrvDFe::GravarCaminho(const std::string& Caminho, const std::string& ConteudoXML,
                            bool ConteudoEhUTF8, TGravacao Gravacao) {
  // When the path has no folder part, Gravar receives a blank folder and falls back to PathSalvar.
  const FileNameParts partes = SplitFileName(Caminho);
  return Gravar(partes.Name + partes.Extension, ConteudoXML, partes.Folder, ConteudoEhUTF8,
                Gravacao);
}

void TOrvDFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                          const std::vector<std::string>& sMensagem,
                          const std::vector<std::string>& sCC,
                          const std::vector<std::string>& Anexos, const std::string* StreamNFe,
                          const std::string& NomeArq, const std::vector<std::string>& sReplyTo,
                          const std::vector<std::string>& sBCC) {
  if (FMAIL == nullptr) throw EOrvDFeException(ToMessageText("Componente OrvMail não associado"));
  IMail& mail = *FMAIL;
  // Clearing comes before the parts are set, and attachments are cleared before the first is
  // added, so nothing of this message is lost to a clearing call.
  mail.Limpar();
  mail.AdicionarDestinatario(sPara);
  mail.DefinirAssunto(sAssunto);
  if (!sMensagem.empty()) {
    std::string corpo;
    for (const std::string& linha : sMensagem) corpo += linha + "\r\n";
    mail.DefinirCorpo(corpo);
    mail.DefinirCorpoAlternativo(StripMarkupTags(corpo));
  }
  mail.LimparAnexos();
  // StreamNFe points to the document's bytes, not to a path; null means no document is attached,
  // and NomeArq is then unused.
  if (StreamNFe != nullptr) mail.AdicionarAnexo(*StreamNFe, NomeArq);
  for (const std::string& arquivo : Anexos) mail.AdicionarAnexoArquivo(arquivo);
  for (const std::string& endereco : sCC) mail.AdicionarCopia(endereco);
  for (const std::string& endereco : sBCC) mail.AdicionarCopiaOculta(endereco);
  for (const std::string& endereco : sReplyTo) mail.AdicionarResponderPara(endereco);
  mail.Enviar();
}

std::unique_ptr<TConfiguracoes> TOrvDFe::CriarConfiguracoes() {
  return std::make_unique<TConfiguracoes>(this, FClock, FRecursos);
}

// ---- Service-address table ----

void TOrvDFe::CarregarParamsServicos(bool ApenasSeNaoCarregado) {
  if (ApenasSeNaoCarregado && FPIniParamsCarregado) return;
  TWebServicesConf& webServices = Configuracoes().WebServices();
  if (webServices.Params().empty()) webServices.LerParams();
  FPIniParams.SetLines(webServices.Params());
  FPIniParamsCarregado = true;
}

// Versao goes in as the version wanted and comes out as the one found. A missing section leaves it
// unchanged with an empty URL; an exact key also leaves it unchanged.
void TOrvDFe::LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                      double& Versao, std::string& URL) {
  URL.clear();
  const double pedida = Versao;
  CarregarParamsServicos(true);
  if (!FPIniParams.SectionExists(NomeSessao)) return;

  const std::string prefixo = UpperAscii(NomeServico) + "_";
  if (pedida != 0) {
    URL = FPIniParams.ReadString(NomeSessao, prefixo + FormatFloat("0.00", pedida));
    if (!URL.empty()) return;
  }

  // The highest version not above the one asked for; the first key wins a tie.
  double achada = 0;
  std::string chave;
  for (const std::string& nome : FPIniParams.ReadSection(NomeSessao)) {
    if (!ComecaSemCaixa(nome, prefixo)) continue;
    double versao = 0;
    // A suffix that is not a number counts as 0 and is never chosen. This also keeps out longer
    // service names: for prefix "ABC_", the key "ABC_D_3.10" leaves "D_3.10".
    if (!TryStrToFloat(std::string_view(nome).substr(prefixo.size()), versao)) versao = 0;
    if (versao > achada && versao <= pedida) {
      achada = versao;
      chave = nome;
    }
  }
  // Asked for 4.00 with keys for 2.00, 3.10 and 5.00, this settles on 3.10. With no usable version
  // Versao becomes 0 and the key without a version is read.
  Versao = achada;
  URL = FPIniParams.ReadString(NomeSessao, achada > 0 ? chave : NomeServico);
}

void TOrvDFe::LerDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                          double& Versao, std::string& Servico) {
  LerServicoChaveDeParams(NomeSessao, NomeServico, Versao, Servico);
}

void TOrvDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                 TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                 double& Versao, std::string& URL) {
  std::string servico;
  std::string soapAction;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, soapAction);
}

void TOrvDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                 TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                 double& Versao, std::string& URL, std::string& Servico,
                                 std::string& SoapAction) {
  if (ModeloDFe.empty()) throw EOrvDFeException("ModeloDFe não pode ser vazio");
  if (UF.empty()) throw EOrvDFeException("UF não pode ser vazia");

  // Model "NFe" and state "SP" give "NFe_SP_P" in production and "NFe_SP_H" in any other
  // environment.
  std::string sessao =
      ModeloDFe + "_" + UF + "_" + (TipoAmbiente == TpcnTipoAmbiente::taProducao ? "P" : "H");
  const double pedida = Versao;
  double versao = pedida;
  // The version each read starts from is the one the read before it settled.
  auto lerSessao = [&] {
    LerServicoChaveDeParams(sessao, NomeServico, versao, URL);
    LerDeParams(FPIniParams.ReadString(sessao, "WSDL"), NomeServico, versao, Servico);
    LerDeParams(FPIniParams.ReadString(sessao, "SoapAction"), NomeServico, versao, SoapAction);
  };
  lerSessao();

  // A section's own keys win over the section it redirects to.
  const std::string& arquivo = Configuracoes().WebServices().ResourceName();
  std::vector<std::string> visitadas;
  // Follows "Usar" from section to section until one gives a URL. Visited names are compared in
  // upper case, so if A points to B and B back to A, the third pass finds A again and raises
  // instead of looping forever.
  while (URL.empty()) {
    const std::string chave = UpperAscii(sessao);
    if (std::find(visitadas.begin(), visitadas.end(), chave) != visitadas.end()) {
      throw EOrvDFeException("Redirecionamento circular detectado: Sessão " + Aspas(sessao) +
                             " no arquivo " + Aspas(arquivo));
    }
    visitadas.push_back(chave);
    if (!FPIniParams.SectionExists(sessao)) {
      throw EOrvDFeException("Sessão " + Aspas(sessao) + ", não encontrada no arquivo " +
                             Aspas(arquivo));
    }
    const std::string usar = FPIniParams.ReadString(sessao, "Usar");
    if (usar.empty()) {
      throw EOrvDFeException("URL para o serviço " + Aspas(NomeServico) +
                             " não encontrada na sessão " + Aspas(sessao) + " no arquivo " +
                             Aspas(arquivo));
    }
    sessao = usar;
    // The failed read may have lowered the version, even to 0, so the next section starts again
    // from the one requested.
    versao = pedida;
    lerSessao();
  }

  // The schema file of the service settles the version when there is one.
  const std::string schema = NomeSchemaDoServico(NomeServico);
  if (!schema.empty()) {
    // The search starts from the requested version, not from the one the table settled. A result
    // of 0 means no schema file fits, and the table's version stands; the URL is not read again
    // either way.
    double versaoSchema = pedida;
    LocalizarArquivoSchema(schema, versaoSchema);
    if (versaoSchema > 0) versao = versaoSchema;
  }
  // When nothing settled a version, the caller's value is kept rather than replaced by 0.
  if (versao > 0) Versao = versao;
}

// VersaoBase is a copy that the lookup updates, so the caller's variable is untouched. The lookup
// raises when no URL is found, even though only the version is wanted here.
double TOrvDFe::LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                  TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                  double VersaoBase) {
  std::string url;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
  return VersaoBase;
}

std::string TOrvDFe::LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                    TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                    double VersaoBase) {
  std::string url;
  LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
  return url;
}

// ---- Schema files ----

std::string TOrvDFe::NomeSchemaDoServico(const std::string&) {
  return {};
}

// Returns the text between the first separator and ".xsd". With a separator "_v",
// "consSitNFe_v4.00.xsd" gives "4.00"; a name without the separator gives "". Positions found in
// the lower-case copy also hold in the original, as ASCII lowering keeps the length.
std::string TOrvDFe::VersaoDoNomeSchema(const std::string& NomeArquivo) {
  const std::string minusculo = LowerAscii(NomeArquivo);
  const std::size_t inicio = minusculo.find(LowerAscii(FPSeparadorVersaoSchema));
  if (inicio == std::string::npos) return {};
  const std::size_t de = inicio + FPSeparadorVersaoSchema.size();
  const std::size_t ate = minusculo.find(kExtensaoSchema, de);
  return NomeArquivo.substr(de, ate == std::string::npos ? std::string::npos : ate - de);
}

std::string TOrvDFe::FormatarVersaoSchema(double Versao) {
  return Versao > 0 ? FormatFloat("0.00", Versao) : std::string();
}

// Text that is not a number becomes 0, which the schema search treats as no version.
double TOrvDFe::ConverterVersaoSchema(const std::string& Versao) {
  double valor = 0;
  return TryStrToFloat(Versao, valor) ? valor : 0;
}

// Reads FPathSchemas, which must be set beforehand. A folder that cannot be opened just leaves the
// list empty, and LocalizarArquivoSchema turns that into an exception.
void TOrvDFe::LerSchemasDaPasta() {
  FListaDeSchemas.clear();
  std::error_code erro;
  for (std::filesystem::directory_iterator it(FPathSchemas, erro), fim; !erro && it != fim;
       it.increment(erro)) {
    const std::string nome = it->path().filename().string();
    if (TerminaSemCaixa(nome, kExtensaoSchema) && it->is_regular_file(erro)) {
      FListaDeSchemas.push_back(nome);
    }
  }
  // Directory order is unspecified; sorting makes the choice repeatable when two names differ only
  // in case, with the exact bytes as tie-breaker.
  std::sort(FListaDeSchemas.begin(), FListaDeSchemas.end(),
            [](const std::string& a, const std::string& b) {
              const std::string la = LowerAscii(a);
              const std::string lb = LowerAscii(b);
              return la != lb ? la < lb : a < b;
            });
}

// Returns the file's path, or "" when none fits. Versao is unchanged by an exact match, lowered to
// the version of the file chosen otherwise, and 0 when no file qualifies.
std::string TOrvDFe::LocalizarArquivoSchema(const std::string& Schema, double& Versao) {
  if (Schema.empty()) return {};
  const std::string pasta = Configuracoes().Arquivos().PathSchemas();
  // The list belongs to one folder, so a new path discards it. While the path stays the same a
  // filled list is reused and files added later are not seen here; an empty list is read again on
  // each call.
  if (pasta != FPathSchemas) {
    FListaDeSchemas.clear();
    FPathSchemas = pasta;
  }
  if (FListaDeSchemas.empty()) {
    LerSchemasDaPasta();
    if (FListaDeSchemas.empty()) {
      throw EOrvDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
    }
  }

  // The listed name is returned: on this system file names keep their case.
  const std::string versao = FormatarVersaoSchema(Versao);
  const std::string exato = Schema +
                            (versao.empty() ? std::string() : FPSeparadorVersaoSchema + versao) +
                            std::string(kExtensaoSchema);
  auto achado =
      std::find_if(FListaDeSchemas.begin(), FListaDeSchemas.end(),
                   [&exato](const std::string& nome) { return SameTextAscii(nome, exato); });
  // Asked for 4.00 with files for 2.00, 3.10 and 5.00, the loop picks 3.10. A request without a
  // version gets no such fallback: only the name without a version matches.
  if (achado == FListaDeSchemas.end() && Versao > 0) {
    const std::string prefixo = Schema + FPSeparadorVersaoSchema;
    double melhor = 0;
    for (auto it = FListaDeSchemas.begin(); it != FListaDeSchemas.end(); ++it) {
      if (!ComecaSemCaixa(*it, prefixo)) continue;
      const double candidata = ConverterVersaoSchema(VersaoDoNomeSchema(*it));
      if (candidata > 0 && candidata > melhor && candidata <= Versao) {
        melhor = candidata;
        achado = it;
      }
    }
    Versao = melhor;
  }
  // The folder and name are joined as they are, so PathSchemas has to end with a path separator.
  return achado == FListaDeSchemas.end() ? std::string() : pasta + *achado;
}

}  // namespace orv
