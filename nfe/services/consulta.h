#pragma once

// The protocol consultation: asks the authority for the situation of one document by its access
// key (consSitNFe), at the service of the key's state and model. The reply gives the document's
// authorisation protocol, its cancellation and its events; a loaded document of the same key takes
// the protocol (its XML becomes nfeProc, or the cancelled document written again from its model)
// and is saved with a combined document-and-events file and, on request, one file per event.

#include <string>
#include <string_view>

#include "nfe/model/proc_nfe.h"
#include "nfe/services/cons_sit_nfe.h"
#include "nfe/services/web_service.h"
#include "platform/clock.h"

namespace orv {

class NotaFiscal;
class TNotasFiscais;

class TNFeConsulta : public TNFeWebService {
 public:
  TNFeConsulta(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais);
  ~TNFeConsulta() override;

  std::string ClassName() const override { return "TNFeConsulta"; }
  // Also the outputs emptied, TpAmb and cUF the configured ones; NFeChave and ExtrairEventos stay.
  void Clear() override;

  // The key's digits. A value other than the current one must hold a valid access key, else
  // EOrvNFeException "Chave "<value>" inválida."; "NFe" + key stores the 44 digits.
  const std::string& NFeChave() const { return FNFeChave; }
  void SetNFeChave(const std::string& value);
  // Also save each event of the reply as its own "-procEventoNFe.xml" file.
  bool ExtrairEventos() const { return FExtrairEventos; }
  void SetExtrairEventos(bool value) { FExtrairEventos = value; }

  // The protocol of the document's current situation: the cancellation's when it is cancelled,
  // else the authorisation's; DhRecbto its time.
  const std::string& Protocolo() const { return FProtocolo; }
  TDateTime DhRecbto() const { return FDhRecbto; }
  const std::string& XMotivo() const { return FXMotivo; }
  const std::string& versao() const { return Fversao; }
  TpcnTipoAmbiente TpAmb() const { return FTpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  int cUF() const { return FcUF; }
  // The declaration, NFeDFe with the content of the document's nfeProc and the reply's
  // procEventoNFe elements; empty when the reply has no event or no document was updated.
  const std::string& RetNFeDFe() const { return FRetNFeDFe; }
  const TProcNFe& protNFe() const { return FprotNFe; }
  const TRetCancNFe& retCancNFe() const { return FretCancNFe; }
  const TRetEventoNFeCollection& procEventoNFe() const { return FprocEventoNFe; }

 protected:
  // The service of the key's model and state (the contingency authoriser in those emission
  // forms), for the first loaded document's environment or the configured one.
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  // True for a processed (100, 150) or cancelled (101, 135, 151, 155) document; the document of
  // the key, when loaded, is updated and saved, also when it is denied (110, 301, 302; false).
  bool TratarResposta() override;
  std::string MontarMensagemLog() override;
  // "<cUF>" + the key's state code + "</cUF>" (header before layout 4.00).
  std::string MontarUFCabecalho() override;
  std::string PrefixoNomeArquivo() override;

 private:
  // The reply's protocol or cancellation into the document; its XML becomes nfeProc (or the
  // cancelled document) and is saved with the files of the consultation.
  void AtualizarNota(NotaFiscal& Nota, const TRetConsSitNFe& Retorno);
  // One "-procEventoNFe.xml" file per procEventoNFe element of the text, in the event folder of
  // its type and author.
  void GravarEventosExtraidos(std::string_view Eventos);

  TNotasFiscais& FNotasFiscais;
  std::string FNFeChave;
  bool FExtrairEventos = false;
  std::string FProtocolo;
  TDateTime FDhRecbto = 0;
  std::string FXMotivo;
  std::string Fversao;
  TpcnTipoAmbiente FTpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string FverAplic;
  int FcStat = 0;
  int FcUF = 0;
  std::string FRetNFeDFe;
  TProcNFe FprotNFe;
  TRetCancNFe FretCancNFe;
  TRetEventoNFeCollection FprocEventoNFe;
};

}  // namespace orv
