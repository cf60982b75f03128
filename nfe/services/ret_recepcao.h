#pragma once

// The receipt polling of an asynchronous lot: asks with the receipt number for the lot's result
// (consReciNFe) while the authority answers that it is still processing it (105), waiting on the
// calling thread between questions; once the lot is processed (104), each returned protocol goes
// to the document of its key, and an authorised document becomes its processed document (nfeProc).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "nfe/services/servico_lote.h"

namespace orv {

class TRetConsReciDFe;

// Blocks the calling thread for the time given.
using TAguardar = std::function<void(std::chrono::milliseconds)>;

class TNFeRetRecepcao : public TNFeServicoLote {
 public:
  TNFeRetRecepcao(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais);
  ~TNFeRetRecepcao() override;

  std::string ClassName() const override { return "TNFeRetRecepcao"; }
  // Also the outputs emptied and the protocol data that the previous reply attached withdrawn
  // from the documents of its keys; Recibo, Protocolo and ChaveNFe stay.
  void Clear() override;
  // Waits WebServices.AguardarConsultaRet, then asks; while the lot is in processing asks again
  // after max(WebServices.IntervaloTentativas, 1000) ms, at most Tentativas + 1 questions in all.
  // True when the lot was processed and at least one document is authorised. The component's
  // status is stNFeRetRecepcao from the first wait to the end.
  bool Executar() override;

  std::string Recibo() const;
  void SetRecibo(std::string value) { FRecibo = std::move(value); }
  // Of the reply's first protocol.
  const std::string& Protocolo() const { return FProtocolo; }
  void SetProtocolo(std::string value) { FProtocolo = std::move(value); }
  const std::string& ChaveNFe() const { return FChaveNFe; }
  void SetChaveNFe(std::string value) { FChaveNFe = std::move(value); }
  int cMsg() const { return FcMsg; }
  const std::string& xMsg() const { return FxMsg; }
  const TRetConsReciDFe& NFeRetorno() const { return *FNFeRetorno; }

  // The waits between questions; unless replaced (tests count them), the facade's Aguardar, which
  // lets the waiting events run and ends when the facade is interrupted.
  void SetAguardar(TAguardar value) { FAguardar = std::move(value); }

 protected:
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  // True for 105: the lot is still in processing.
  bool TratarResposta() override;
  // The status stays until Executar ends.
  void EncerrarServico() override;
  std::string MontarMensagemLog() override;
  std::string PrefixoNomeArquivo() override { return Recibo(); }

 private:
  // The protocols of a processed lot to their documents; Msg lists the documents not authorised.
  bool AnexarProtocolos();

  std::string FRecibo;
  std::string FProtocolo;
  std::string FChaveNFe;
  int FcMsg = 0;
  std::string FxMsg;
  std::unique_ptr<TRetConsReciDFe> FNFeRetorno;
  TAguardar FAguardar;
};

}  // namespace orv
