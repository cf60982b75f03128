#pragma once

// The configuration of the NF-e component: the fiscal-document configuration with an NF-e general
// group (model, layout version, NFC-e security code, QR-code version, writer options) and an NF-e
// file group (folders of notes, events and voidings). Its INI section is "NFe" and its built-in
// service-address table the resource "OrvNFeServicos".

#include <memory>
#include <string>

#include "dfe/config/configuracoes.h"
#include "nfe/model/enums.h"

namespace orv {

class TGeralConfNFe : public TGeralConf {
 public:
  explicit TGeralConfNFe(TConfiguracoes& AConfiguracoes);

  // From another NF-e group every field; from a plain general group its own fields only.
  void Assign(const TGeralConf& Source) override;
  void GravarIni(IniFile& AIni) const override;
  void LerIni(const IniFile& AIni) override;

  TpcnModeloDF ModeloDF() const { return FModeloDF; }
  // Also sets ModeloDFCodigo (55 or 65).
  void SetModeloDF(TpcnModeloDF value);
  int ModeloDFCodigo() const { return FModeloDFCodigo; }
  TpcnVersaoDF VersaoDF() const { return FVersaoDF; }
  void SetVersaoDF(TpcnVersaoDF value) { FVersaoDF = value; }
  bool AtualizarXMLCancelado() const { return FAtualizarXMLCancelado; }
  void SetAtualizarXMLCancelado(bool value) { FAtualizarXMLCancelado = value; }
  // Stored as six digits: the text read as an integer (0 when it is none), zero-filled on the
  // left; a longer number keeps its first six digits.
  const std::string& IdCSC() const { return FIdCSC; }
  void SetIdCSC(const std::string& value);
  // Stored trimmed.
  const std::string& CSC() const { return FCSC; }
  void SetCSC(const std::string& value);
  TpcnVersaoQrCode VersaoQRCode() const { return FVersaoQRCode; }
  void SetVersaoQRCode(TpcnVersaoQrCode value) { FVersaoQRCode = value; }
  bool CamposFatObrigatorios() const { return FCamposFatObrigatorios; }
  void SetCamposFatObrigatorios(bool value) { FCamposFatObrigatorios = value; }
  TForcarGeracaoTag ForcarGerarTagRejeicao938() const { return FForcarGerarTagRejeicao938; }
  void SetForcarGerarTagRejeicao938(TForcarGeracaoTag value) { FForcarGerarTagRejeicao938 = value; }
  TForcarGeracaoTag ForcarGerarTagRejeicao906() const { return FForcarGerarTagRejeicao906; }
  void SetForcarGerarTagRejeicao906(TForcarGeracaoTag value) { FForcarGerarTagRejeicao906 = value; }

 private:
  TpcnModeloDF FModeloDF = TpcnModeloDF::moNFe;
  int FModeloDFCodigo = 55;
  TpcnVersaoDF FVersaoDF = TpcnVersaoDF::ve400;
  bool FAtualizarXMLCancelado = false;
  std::string FIdCSC;
  std::string FCSC;
  TpcnVersaoQrCode FVersaoQRCode = TpcnVersaoQrCode::veqr200;
  bool FCamposFatObrigatorios = true;
  TForcarGeracaoTag FForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
  TForcarGeracaoTag FForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;
};

class TArquivosConfNFe : public TArquivosConf {
 public:
  explicit TArquivosConfNFe(TConfiguracoes& AConfiguracoes);

  void Assign(const TArquivosConf& Source) override;
  void GravarIni(IniFile& AIni) const override;
  void LerIni(const IniFile& AIni) override;

  // The folder name of a model: "NFe" for 55, "NFCe" for 65, the component's model name for 0
  // ("NFe" without a component), empty for any other number.
  std::string NomeModelo(int Modelo) const;
  // Folder of a note's files below PathNFe, with the model's name (NomeModelo) as literal and
  // model levels.
  std::string GetPathNFe(TDateTime Data = 0, const std::string& CNPJ = {},
                         const std::string& IE = {}, int Modelo = 0);
  // Folder of an event's files below PathEvento ("Evento", then the event's short name when
  // AdicionarLiteral is set).
  std::string GetPathEvento(TpcnTpEvento tipoEvento, const std::string& CNPJ = {},
                            const std::string& IE = {}, TDateTime Data = 0);
  // Folder of a number-range voiding below PathInu ("Inu").
  std::string GetPathInu(const std::string& CNPJ = {}, const std::string& IE = {});

  bool EmissaoPathNFe() const { return FEmissaoPathNFe; }
  void SetEmissaoPathNFe(bool value) { FEmissaoPathNFe = value; }
  bool SalvarEvento() const { return FSalvarEvento; }
  void SetSalvarEvento(bool value) { FSalvarEvento = value; }
  bool SalvarApenasNFeProcessadas() const { return FSalvarApenasNFeProcessadas; }
  void SetSalvarApenasNFeProcessadas(bool value) { FSalvarApenasNFeProcessadas = value; }
  bool NormatizarMunicipios() const { return FNormatizarMunicipios; }
  void SetNormatizarMunicipios(bool value) { FNormatizarMunicipios = value; }
  const std::string& PathNFe() const { return FPathNFe; }
  void SetPathNFe(std::string value) { FPathNFe = std::move(value); }
  const std::string& PathInu() const { return FPathInu; }
  void SetPathInu(std::string value) { FPathInu = std::move(value); }
  const std::string& PathEvento() const { return FPathEvento; }
  void SetPathEvento(std::string value) { FPathEvento = std::move(value); }
  const std::string& PathArquivoMunicipios() const { return FPathArquivoMunicipios; }
  void SetPathArquivoMunicipios(std::string value) { FPathArquivoMunicipios = std::move(value); }

 private:
  bool FEmissaoPathNFe = false;
  bool FSalvarEvento = false;
  bool FSalvarApenasNFeProcessadas = false;
  bool FNormatizarMunicipios = false;
  std::string FPathNFe;
  std::string FPathInu;
  std::string FPathEvento;
  std::string FPathArquivoMunicipios;
};

class TConfiguracoesNFe : public TConfiguracoes {
 public:
  // AOwner: the NF-e component, or none.
  explicit TConfiguracoesNFe(TOrvComponent* AOwner, const Clock& clock = SystemClock(),
                             EmbeddedResourceTable recursos = ProductResources());

  TGeralConfNFe& Geral() { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
  const TGeralConfNFe& Geral() const {
    return static_cast<const TGeralConfNFe&>(TConfiguracoes::Geral());
  }
  TArquivosConfNFe& Arquivos() {
    return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos());
  }
  const TArquivosConfNFe& Arquivos() const {
    return static_cast<const TArquivosConfNFe&>(TConfiguracoes::Arquivos());
  }

 protected:
  std::unique_ptr<TGeralConf> CriarGeral() override;
  std::unique_ptr<TArquivosConf> CriarArquivos() override;
};

}  // namespace orv
