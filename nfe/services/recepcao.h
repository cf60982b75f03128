#pragma once

// The authorisation call: posts a lot of signed documents (enviNFe). Asynchronously the authority
// acknowledges the lot with a receipt number (103), whose result the receipt service asks for;
// synchronously it answers with the document's protocol (104), and an authorised document becomes
// its processed document (nfeProc) at once.

#include <functional>
#include <memory>
#include <string>

#include "nfe/services/servico_lote.h"
#include "platform/clock.h"

namespace orv {

class TRetConsSitNFe;
class TretEnvDFe;

class TNFeRecepcao : public TNFeServicoLote {
 public:
  TNFeRecepcao(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais);
  ~TNFeRecepcao() override;

  std::string ClassName() const override { return "TNFeRecepcao"; }
  // Also the outputs emptied and both readers made anew; Lote, Sincrono and Zipado stay.
  void Clear() override;

  std::string Lote() const;
  void SetLote(std::string value) { FLote = std::move(value); }
  // An NFC-e lot is always sent synchronously.
  bool Sincrono() const { return FSincrono; }
  void SetSincrono(bool value) { FSincrono = value; }
  // The lot as Base64 of gzip, in the body element "nfeDadosMsgZip".
  bool Zipado() const { return FZipado; }
  void SetZipado(bool value) { FZipado = value; }

  std::string Recibo() const;
  TDateTime dhRecbto() const { return FdhRecbto; }
  int TMed() const { return FTMed; }
  // The protocol of a synchronously authorised document.
  const std::string& Protocolo() const { return FProtocolo; }
  // A synchronous send that the authority answered with a receipt (103), to be polled.
  bool RespostaAssincrona() const { return FRespostaAssincrona; }
  // The last synchronous reply as read (its root status and the document's protocol).
  const TRetConsSitNFe& NFeRetornoSincrono() const { return *FNFeRetornoSincrono; }
  // Called when the lot is ready to go, every check of the documents and the lot made, just
  // before the post: what it raises stops the send before any byte leaves. Empty: nothing.
  void SetAntesDeTransmitir(std::function<void()> value) { FAntesDeTransmitir = std::move(value); }

 protected:
  // An NFC-e lot is synchronous and holds one document; an NF-e lot at most 50.
  void PrepararServico() override;
  void DefinirServicoEAction() override;
  // enviNFe: idLote, indSinc, each document's signed NFe element as it was signed; over 512000
  // characters fails.
  void DefinirDadosMsg() override;
  // Asynchronous: true for 103. Synchronous: true for 104 with a processed protocol (the document
  // of its key gets the protocol and becomes nfeProc; a denied one too, with false), or for 103
  // with a receipt.
  bool TratarResposta() override;
  std::string MontarMensagemLog() override;
  // The lot number; a synchronous reply with a receipt is saved under the receipt.
  std::string PrefixoNomeArquivo() override;
  void TransmitirEnvelope() override;

 private:
  // The reply as an acknowledgement with a receipt; true for 103.
  bool LerRespostaAssincrona();
  bool LerRespostaSincrona();

  std::string FLote;
  std::string FRecibo;
  TDateTime FdhRecbto = 0;
  int FTMed = 0;
  std::string FProtocolo;
  bool FSincrono = false;
  bool FZipado = false;
  bool FRespostaAssincrona = false;
  std::unique_ptr<TRetConsSitNFe> FNFeRetornoSincrono;
  std::unique_ptr<TretEnvDFe> FNFeRetorno;
  std::function<void()> FAntesDeTransmitir;
};

}  // namespace orv
