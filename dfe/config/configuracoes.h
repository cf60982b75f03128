#pragma once

// The settings of a fiscal-document component: one root (TConfiguracoes) with the groups general
// (library choices, XML options), web services, certificate, files and folders, and the
// responsible party's CSRT code. Settings that the signing and transport facade also holds are
// passed on to the owning component's facade as soon as they change, so the two never disagree.
// The groups copy themselves (Assign) and are written to and read from an INI document.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/events.h"
#include "dfe/security/ssl.h"
#include "dfe/system/base_classes.h"
#include "dfe/time/time_zone.h"
#include "platform/clock.h"
#include "resources/embedded_resources.h"

namespace orv {

class IniFile;
class TConfiguracoes;

// What a document component offers its configuration: the signing and transport facade it owns
// and the name of its document model ("NFe", "NFCe" ...), which names a folder level.
class TOrvDFeBase : public TOrvComponent {
 public:
  using TOrvComponent::TOrvComponent;
  virtual TDFeSSL& SSL() = 0;
  virtual std::string GetNomeModeloDFe() = 0;
};

// ---- General group ----

class TGeralConf {
 public:
  explicit TGeralConf(TConfiguracoes& AConfiguracoes);
  TGeralConf(const TGeralConf&) = delete;
  TGeralConf& operator=(const TGeralConf&) = delete;
  virtual ~TGeralConf() = default;

  virtual void Assign(const TGeralConf& Source);
  virtual void GravarIni(IniFile& AIni) const;
  virtual void LerIni(const IniFile& AIni);

  // The preset of the three libraries: setting it sets them (libCustom leaves them); a library
  // change makes it the preset of the new combination, or libCustom.
  TSSLLib SSLLib() const { return FSSLLib; }
  void SetSSLLib(TSSLLib value);
  // Each is handed to the facade first (which may refuse it: the value then stays).
  TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
  void SetSSLCryptLib(TSSLCryptLib value);
  TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
  void SetSSLHttpLib(TSSLHttpLib value);
  TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
  void SetSSLXmlSignLib(TSSLXmlSignLib value);

  TpcnTipoEmissao FormaEmissao() const { return FFormaEmissao; }
  void SetFormaEmissao(TpcnTipoEmissao value) { FFormaEmissao = value; }
  // The emission type's XML text as a number (teNormal gives 1).
  int FormaEmissaoCodigo() const;
  bool Salvar() const { return FSalvar; }
  void SetSalvar(bool value) { FSalvar = value; }
  bool ExibirErroSchema() const { return FExibirErroSchema; }
  void SetExibirErroSchema(bool value) { FExibirErroSchema = value; }
  // The stored template when it holds one of its placeholders, else the default template.
  std::string FormatoAlerta() const;
  void SetFormatoAlerta(std::string value) { FFormatoAlerta = std::move(value); }
  bool RetirarAcentos() const { return FRetirarAcentos; }
  void SetRetirarAcentos(bool value) { FRetirarAcentos = value; }
  bool RetirarEspacos() const { return FRetirarEspacos; }
  void SetRetirarEspacos(bool value) { FRetirarEspacos = value; }
  bool IdentarXML() const { return FIdentarXML; }
  void SetIdentarXML(bool value) { FIdentarXML = value; }
  bool ValidarDigest() const { return FValidarDigest; }
  void SetValidarDigest(bool value) { FValidarDigest = value; }

 protected:
  TConfiguracoes& fpConfiguracoes;

 private:
  void CalcularSSLLib();

  bool FIdentarXML = false;
  TSSLLib FSSLLib = TSSLLib::libNone;
  TSSLCryptLib FSSLCryptLib = TSSLCryptLib::cryNone;
  TSSLHttpLib FSSLHttpLib = TSSLHttpLib::httpNone;
  TpcnTipoEmissao FFormaEmissao = TpcnTipoEmissao::teNormal;
  bool FSalvar = true;
  bool FExibirErroSchema = true;
  std::string FFormatoAlerta;
  bool FRetirarAcentos = true;
  bool FRetirarEspacos = true;
  TSSLXmlSignLib FSSLXmlSignLib = TSSLXmlSignLib::xsNone;
  bool FValidarDigest = true;
  bool FCalcSSLLib = true;
};

// ---- Web-service group ----

class TWebServicesConf {
 public:
  explicit TWebServicesConf(TConfiguracoes& AConfiguracoes);
  TWebServicesConf(const TWebServicesConf&) = delete;
  TWebServicesConf& operator=(const TWebServicesConf&) = delete;
  virtual ~TWebServicesConf() = default;

  // The external services file (Arquivos.IniServicos, trimmed) as bytes when it exists; else
  // empty.
  virtual std::string LerServicosArquivo();
  // The built-in resource named ResourceName; raises EOrvDFeException when there is none.
  virtual std::string LerServicosRecurso();
  virtual void Assign(const TWebServicesConf& Source);
  virtual void GravarIni(IniFile& AIni) const;
  virtual void LerIni(const IniFile& AIni);
  // Params := the lines of the external file, or of the built-in table when the file is missing
  // or empty.
  virtual void LerParams();

  const std::string& ResourceName() const { return FResourceName; }
  void SetResourceName(std::string value) { FResourceName = std::move(value); }
  // The state: trimmed and upper-cased; a text that is no state abbreviation raises
  // EOrvDFeException and leaves UF and UFCodigo as they were.
  const std::string& UF() const { return FUF; }
  void SetUF(std::string_view value);
  int UFCodigo() const { return FUFCodigo; }
  TpcnTipoAmbiente Ambiente() const { return FAmbiente; }
  void SetAmbiente(TpcnTipoAmbiente value) { FAmbiente = value; }
  // 1 production, 2 homologation.
  int AmbienteCodigo() const;
  bool Visualizar() const { return FVisualizar; }
  void SetVisualizar(bool value) { FVisualizar = value; }

  // Passed to the facade when changed.
  const std::string& ProxyHost() const { return FProxyHost; }
  void SetProxyHost(const std::string& value);
  const std::string& ProxyPort() const { return FProxyPort; }
  void SetProxyPort(const std::string& value);
  const std::string& ProxyUser() const { return FProxyUser; }
  void SetProxyUser(const std::string& value);
  const std::string& ProxyPass() const { return FProxyPass; }
  void SetProxyPass(const std::string& value);
  TSSLType SSLType() const { return FSSLType; }
  void SetSSLType(TSSLType value);
  // The lowest protocol the system's Internet settings allow, offered by the transports that
  // follow the system (WinINet, SOAP); LT_all: the platform's own.
  TSSLType ProtocoloMinimoSistema() const { return FProtocoloMinimoSistema; }
  void SetProtocoloMinimoSistema(TSSLType value);
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int value);
  bool TimeOutPorThread() const { return FTimeOutPorThread; }
  void SetTimeOutPorThread(bool value);
  // Server certificate verification of the transports (on by default) and the PEM file of the
  // authorities trusted besides the system's.
  bool VerificarCertificadoServidor() const { return FVerificarCertificadoServidor; }
  void SetVerificarCertificadoServidor(bool value);
  const std::string& ArquivoCAServidor() const { return FArquivoCAServidor; }
  void SetArquivoCAServidor(const std::string& value);

  std::uint32_t AguardarConsultaRet() const { return FAguardarConsultaRet; }
  void SetAguardarConsultaRet(std::uint32_t value) { FAguardarConsultaRet = value; }
  // 0 or less becomes 5.
  int Tentativas() const { return FTentativas; }
  void SetTentativas(int value);
  // Below 1000 becomes 1000.
  std::uint32_t IntervaloTentativas() const { return FIntervaloTentativas; }
  void SetIntervaloTentativas(std::uint32_t value);
  bool AjustaAguardaConsultaRet() const { return FAjustaAguardaConsultaRet; }
  void SetAjustaAguardaConsultaRet(bool value) { FAjustaAguardaConsultaRet = value; }
  bool Salvar() const { return FSalvar; }
  void SetSalvar(bool value) { FSalvar = value; }
  std::vector<std::string>& Params() { return FParams; }
  const std::vector<std::string>& Params() const { return FParams; }
  const std::string& QuebradeLinha() const { return FQuebradeLinha; }
  void SetQuebradeLinha(std::string value) { FQuebradeLinha = std::move(value); }
  TTimeZoneConf& TimeZoneConf() { return FTimeZoneConf; }
  const TTimeZoneConf& TimeZoneConf() const { return FTimeZoneConf; }

 protected:
  TConfiguracoes& fpConfiguracoes;

 private:
  std::string FResourceName = "OrvServicos";
  TSSLType FSSLType = TSSLType::LT_TLSv1_2;
  TSSLType FProtocoloMinimoSistema = TSSLType::LT_all;
  int FTimeOut = 5000;
  bool FTimeOutPorThread = false;
  TTimeZoneConf FTimeZoneConf;
  bool FVisualizar = false;
  std::string FUF = "SP";
  int FUFCodigo = 35;
  TpcnTipoAmbiente FAmbiente = TpcnTipoAmbiente::taHomologacao;
  std::string FProxyHost;
  std::string FProxyPort;
  std::string FProxyUser;
  std::string FProxyPass;
  std::uint32_t FAguardarConsultaRet = 0;
  int FTentativas = 5;
  std::uint32_t FIntervaloTentativas = 1000;
  bool FAjustaAguardaConsultaRet = false;
  bool FSalvar = false;
  std::vector<std::string> FParams;
  std::string FQuebradeLinha = "|";
  bool FVerificarCertificadoServidor = true;
  std::string FArquivoCAServidor;
};

// ---- Certificate group ----

class TCertificadosConf {
 public:
  explicit TCertificadosConf(TConfiguracoes& AConfiguracoes);
  TCertificadosConf(const TCertificadosConf&) = delete;
  TCertificadosConf& operator=(const TCertificadosConf&) = delete;
  virtual ~TCertificadosConf() = default;

  virtual void Assign(const TCertificadosConf& Source);
  virtual void GravarIni(IniFile& AIni) const;
  virtual void LerIni(const IniFile& AIni);

  // Each passed to the facade when changed.
  const std::string& URLPFX() const { return FURLPFX; }
  void SetURLPFX(const std::string& value);
  const std::string& ArquivoPFX() const { return FArquivoPFX; }
  void SetArquivoPFX(const std::string& value);
  // The PFX file's bytes.
  const std::string& DadosPFX() const { return FDadosPFX; }
  void SetDadosPFX(const std::string& value);
  // Stored without blanks, trimmed and upper-cased.
  const std::string& NumeroSerie() const { return FNumeroSerie; }
  void SetNumeroSerie(const std::string& value);
  // Kept scrambled under a key that changes with every new password.
  std::string Senha() const;
  void SetSenha(const std::string& value);
  bool VerificarValidade() const { return FVerificarValidade; }
  void SetVerificarValidade(bool value) { FVerificarValidade = value; }

 protected:
  TConfiguracoes& fpConfiguracoes;

 private:
  std::string FDadosPFX;
  std::string FSenha;
  std::string FK;
  std::string FNumeroSerie;
  std::string FArquivoPFX;
  std::string FURLPFX;
  bool FVerificarValidade = true;
};

// ---- File group ----

enum class TTagOrdenacaoPath : std::uint8_t { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

class TOrdenacaoPathItem {
 public:
  TOrdenacaoPathItem() = default;
  explicit TOrdenacaoPathItem(TTagOrdenacaoPath item) : FItem(item) {}
  TTagOrdenacaoPath Item() const { return FItem; }
  void SetItem(TTagOrdenacaoPath value) { FItem = value; }
  void Assign(const TOrdenacaoPathItem& Source) { FItem = Source.FItem; }
  // "(nenhum)", "CNPJ", "Modelo", "Data", "Literal"; empty for opIE.
  std::string GetDisplayName() const;

 private:
  TTagOrdenacaoPath FItem = TTagOrdenacaoPath::opNenhum;
};

class TOrdenacaoPath {
 public:
  TOrdenacaoPathItem& Add(TTagOrdenacaoPath item = TTagOrdenacaoPath::opNenhum);
  int Count() const { return static_cast<int>(FItems.size()); }
  TOrdenacaoPathItem& GetItem(int index) { return FItems.at(static_cast<std::size_t>(index)); }
  const TOrdenacaoPathItem& GetItem(int index) const {
    return FItems.at(static_cast<std::size_t>(index));
  }
  void SetItem(int index, const TOrdenacaoPathItem& value) { GetItem(index).Assign(value); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TOrdenacaoPathItem> FItems;
};

class TDownloadConf {
 public:
  const std::string& PathDownload() const { return FPathDownload; }
  void SetPathDownload(std::string value) { FPathDownload = std::move(value); }
  bool SepararPorNome() const { return FSepararPorNome; }
  void SetSepararPorNome(bool value) { FSepararPorNome = value; }
  void Assign(const TDownloadConf& Source);

 private:
  std::string FPathDownload;
  bool FSepararPorNome = false;
};

class TArquivosConf {
 public:
  explicit TArquivosConf(TConfiguracoes& AConfiguracoes);
  TArquivosConf(const TArquivosConf&) = delete;
  TArquivosConf& operator=(const TArquivosConf&) = delete;
  virtual ~TArquivosConf() = default;

  virtual void Assign(const TArquivosConf& Source);
  virtual void GravarIni(IniFile& AIni) const;
  virtual void LerIni(const IniFile& AIni);
  // The folder of a document's files (created when missing): APath, or PathSalvar when empty,
  // followed by the levels of OrdenacaoPath (filled from the switches on the first call when
  // empty). A Data of 0 means now.
  virtual std::string GetPath(const std::string& APath, const std::string& ALiteral = {},
                              const std::string& CNPJ = {}, const std::string& IE = {},
                              TDateTime Data = 0, const std::string& ModeloDescr = {});
  std::string GetPathDownload(const std::string& xNome = {}, const std::string& CNPJ = {},
                              const std::string& IE = {}, TDateTime Data = 0);
  std::string GetPathDownloadEvento(TpcnTpEvento tipoEvento, const std::string& xNome = {},
                                    const std::string& CNPJ = {}, const std::string& IE = {},
                                    TDateTime Data = 0);

  // Default (for a component's configuration): the program's folder + "Docs" / "Schemas";
  // returned trimmed with a trailing "/". The default is kept once read.
  std::string PathSalvar() const;
  void SetPathSalvar(std::string value) { FPathSalvar = std::move(value); }
  std::string PathSchemas() const;
  void SetPathSchemas(std::string value) { FPathSchemas = std::move(value); }
  // Default: the program's folder + WebServices.ResourceName + ".ini".
  std::string IniServicos() const;
  void SetIniServicos(std::string value) { FIniServicos = std::move(value); }
  bool Salvar() const { return FSalvar; }
  void SetSalvar(bool value) { FSalvar = value; }
  bool AdicionarLiteral() const { return FAdicionarLiteral; }
  void SetAdicionarLiteral(bool value) { FAdicionarLiteral = value; }
  bool SepararPorCNPJ() const { return FSepararPorCNPJ; }
  void SetSepararPorCNPJ(bool value) { FSepararPorCNPJ = value; }
  bool SepararPorIE() const { return FSepararPorIE; }
  void SetSepararPorIE(bool value) { FSepararPorIE = value; }
  bool SepararPorModelo() const { return FSepararPorModelo; }
  void SetSepararPorModelo(bool value) { FSepararPorModelo = value; }
  TOrdenacaoPath& OrdenacaoPath() { return FOrdenacaoPath; }
  const TOrdenacaoPath& OrdenacaoPath() const { return FOrdenacaoPath; }
  bool SepararPorAno() const { return FSepararPorAno; }
  void SetSepararPorAno(bool value) { FSepararPorAno = value; }
  // Switching it off also switches SepararPorDia off.
  bool SepararPorMes() const { return FSepararPorMes; }
  void SetSepararPorMes(bool value);
  // Switching it on also switches SepararPorMes on.
  bool SepararPorDia() const { return FSepararPorDia; }
  void SetSepararPorDia(bool value);
  TDownloadConf& DownloadDFe() { return FDownloadDFe; }
  const TDownloadConf& DownloadDFe() const { return FDownloadDFe; }

 protected:
  // The folder of an event's files: GetPath with the literal "Evento" below APath, then, with
  // AdicionarLiteral, a level with the event type's short name; created when missing.
  std::string GetPathEventoEm(const std::string& APath, TpcnTpEvento tipoEvento,
                              const std::string& CNPJ, const std::string& IE, TDateTime Data);

  TConfiguracoes& fpConfiguracoes;

 private:
  std::string PastaDoPrograma(std::string& campo, std::string_view nome) const;
  std::string BaseDownload(const std::string& xNome);

  mutable std::string FPathSalvar;
  mutable std::string FPathSchemas;
  mutable std::string FIniServicos;
  bool FSalvar = true;
  bool FAdicionarLiteral = false;
  bool FSepararPorCNPJ = false;
  bool FSepararPorIE = false;
  bool FSepararPorModelo = false;
  TOrdenacaoPath FOrdenacaoPath;
  bool FSepararPorAno = false;
  bool FSepararPorMes = false;
  bool FSepararPorDia = false;
  TDownloadConf FDownloadDFe;
};

// ---- Responsible-party group ----

class TRespTecConf {
 public:
  explicit TRespTecConf(TConfiguracoes& AConfiguracoes);
  TRespTecConf(const TRespTecConf&) = delete;
  TRespTecConf& operator=(const TRespTecConf&) = delete;
  virtual ~TRespTecConf() = default;

  virtual void Assign(const TRespTecConf& Source);
  virtual void GravarIni(IniFile& AIni) const;
  virtual void LerIni(const IniFile& AIni);

  int IdCSRT() const { return FIdCSRT; }
  void SetIdCSRT(int value) { FIdCSRT = value; }
  const std::string& CSRT() const { return FCSRT; }
  void SetCSRT(std::string value) { FCSRT = std::move(value); }

 protected:
  TConfiguracoes& fpConfiguracoes;

 private:
  int FIdCSRT = 0;
  std::string FCSRT;
};

// ---- Root ----

class TConfiguracoes : public TOrvComponent {
 public:
  // AOwner: the document component, or none. Any other component raises EOrvDFeException
  // "Owner de TConfiguracoes deve ser do tipo TOrvDFe". `recursos` is the table of built-in
  // resources (the service-address table).
  explicit TConfiguracoes(TOrvComponent* AOwner, const Clock& clock = SystemClock(),
                          EmbeddedResourceTable recursos = ProductResources());
  // The same with the INI section of the document-specific keys.
  static std::unique_ptr<TConfiguracoes> CreateNomearSessao(
      TOrvComponent* AOwner, std::string ASessao, const Clock& clock = SystemClock(),
      EmbeddedResourceTable recursos = ProductResources());

  virtual void Assign(const TConfiguracoes& Source);
  virtual void GravarIni(IniFile& AIni) const;
  // Reads every group (so does each group's own LerIni). A key that cannot be taken (an unknown
  // state, an ordinal outside its enumeration, a library the facade refuses, Base64 that does not
  // decode) leaves its setting as it was and the rest is still read; EOrvDFeException then lists
  // the failures, one per line.
  virtual void LerIni(const IniFile& AIni);

  TGeralConf& Geral() { return *FPGeral; }
  const TGeralConf& Geral() const { return *FPGeral; }
  TWebServicesConf& WebServices() { return *FPWebServices; }
  const TWebServicesConf& WebServices() const { return *FPWebServices; }
  TCertificadosConf& Certificados() { return *FPCertificados; }
  const TCertificadosConf& Certificados() const { return *FPCertificados; }
  TArquivosConf& Arquivos() { return *FPArquivos; }
  const TArquivosConf& Arquivos() const { return *FPArquivos; }
  TRespTecConf& RespTec() { return *FPRespTec; }
  const TRespTecConf& RespTec() const { return *FPRespTec; }

  const std::string& SessaoIni() const { return FPSessaoIni; }
  // Key of the passwords written to INI documents (bytes).
  const std::string& ChaveCryptINI() const { return FChaveCryptINI; }
  void SetChaveCryptINI(std::string value) { FChaveCryptINI = std::move(value); }

  // The owning document component, or null.
  TOrvDFeBase* DFe() const { return FDFe; }
  // Its facade, or null without an owner.
  TDFeSSL* SSL() const;
  const Clock& GetClock() const { return FClock; }
  EmbeddedResourceTable Recursos() const { return FRecursos; }

 protected:
  struct TAdiarGrupos {};
  // For derived configurations: the groups are made by CriarGrupos, which the derived
  // constructor calls once its own creators are in place.
  TConfiguracoes(TOrvComponent* AOwner, TAdiarGrupos, const Clock& clock,
                 EmbeddedResourceTable recursos);
  // Creates the groups in the order general, web services, certificates, files, responsible
  // party, through the creators.
  void CriarGrupos();
  void SetSessaoIni(std::string value) { FPSessaoIni = std::move(value); }

  virtual std::unique_ptr<TGeralConf> CriarGeral();
  virtual std::unique_ptr<TWebServicesConf> CriarWebServices();
  virtual std::unique_ptr<TCertificadosConf> CriarCertificados();
  virtual std::unique_ptr<TArquivosConf> CriarArquivos();
  virtual std::unique_ptr<TRespTecConf> CriarRespTec();

 private:
  TOrvDFeBase* FDFe = nullptr;
  const Clock& FClock;
  EmbeddedResourceTable FRecursos;
  std::unique_ptr<TGeralConf> FPGeral;
  std::unique_ptr<TWebServicesConf> FPWebServices;
  std::unique_ptr<TCertificadosConf> FPCertificados;
  std::unique_ptr<TArquivosConf> FPArquivos;
  std::string FPSessaoIni;
  std::string FChaveCryptINI;
  std::unique_ptr<TRespTecConf> FPRespTec;
};

// Now in the time zone of the configuration: the clock's local time in the system mode; else the
// process-wide time-zone setting takes the configuration's and the clock's UTC time is moved to
// the offset of the configured state.
TDateTime NowInConfiguredTimeZone(const TConfiguracoes& configuracoes);

}  // namespace orv
