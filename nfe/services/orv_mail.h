#pragma once

// The e-mail sender of the document component over SMTP (platform/mail.h): the server settings,
// then the message built through IMail and sent by Enviar. Design values: port "25", SSL and TLS
// off, three attempts, UTF-8 texts.
//
// SSL is TLS from the first byte (smtps); TLS is STARTTLS, required; SSL wins when both are set.
// A body without markup is sent as HTML with its line breaks kept. The password is never part of
// a message.

#include <string>
#include <vector>

#include "nfe/services/mail.h"
#include "platform/mail.h"

namespace orv {

class TOrvMail : public IMail {
 public:
  const std::string& Host() const { return FHost; }
  void SetHost(std::string value) { FHost = std::move(value); }
  // Text of the port number; empty for the protocol's default.
  const std::string& Port() const { return FPort; }
  void SetPort(std::string value) { FPort = std::move(value); }
  const std::string& Username() const { return FUsername; }
  void SetUsername(std::string value) { FUsername = std::move(value); }
  void SetPassword(std::string value) { FPassword = std::move(value); }
  const std::string& From() const { return FFrom; }
  void SetFrom(std::string value) { FFrom = std::move(value); }
  const std::string& FromName() const { return FFromName; }
  void SetFromName(std::string value) { FFromName = std::move(value); }
  bool SSL() const { return FSSL; }
  void SetSSL(bool value) { FSSL = value; }
  bool TLS() const { return FTLS; }
  void SetTLS(bool value) { FTLS = value; }
  // Asks the reader's program for a disposition notification to the sender.
  bool ReadingConfirmation() const { return FReadingConfirmation; }
  void SetReadingConfirmation(bool value) { FReadingConfirmation = value; }
  int Attempts() const { return FAttempts; }
  void SetAttempts(int value) { FAttempts = value; }
  // Accepts a self-signed server certificate (off by default); other faults still fail.
  bool AceitaCertificadoAutoAssinado() const { return FAceitaCertificadoAutoAssinado; }
  void SetAceitaCertificadoAutoAssinado(bool value) { FAceitaCertificadoAutoAssinado = value; }
  // PEM certificates trusted besides the system's; empty: none.
  const std::string& ArquivoCA() const { return FArquivoCA; }
  void SetArquivoCA(std::string value) { FArquivoCA = std::move(value); }
  // The program's stop: a send under way ends at once (Interrompido); none: never.
  void SetParada(Parada* value) { FParada = value; }

  void Limpar() override;
  void AdicionarDestinatario(const std::string& Endereco) override;
  void AdicionarCopia(const std::string& Endereco) override;
  void AdicionarCopiaOculta(const std::string& Endereco) override;
  void AdicionarResponderPara(const std::string& Endereco) override;
  void DefinirAssunto(const std::string& Assunto) override;
  void DefinirCorpo(const std::string& Corpo) override;
  void DefinirCorpoAlternativo(const std::string& Corpo) override;
  void LimparAnexos() override;
  void AdicionarAnexo(const std::string& Conteudo, const std::string& Nome) override;
  void AdicionarAnexoArquivo(const std::string& Arquivo) override;
  // Files attached by name are read now. Raises mail::MailError, or Interrompido for a stop.
  void Enviar() override;

  // The server settings and the message as Enviar sends them.
  mail::SmtpSettings Servidor() const;
  mail::Message Mensagem() const;

 private:
  struct Anexo {
    std::string Conteudo;
    std::string Nome;
    std::string Arquivo;  // set: read from this file when sending
  };

  std::string FHost;
  std::string FPort = "25";
  std::string FUsername;
  std::string FPassword;
  std::string FFrom;
  std::string FFromName;
  bool FSSL = false;
  bool FTLS = false;
  bool FReadingConfirmation = false;
  int FAttempts = 3;
  bool FAceitaCertificadoAutoAssinado = false;
  std::string FArquivoCA;
  Parada* FParada = nullptr;

  std::vector<std::string> FPara, FCopia, FCopiaOculta, FResponderPara;
  std::string FAssunto, FCorpo, FCorpoAlternativo;
  std::vector<Anexo> FAnexos;
};

// The body as HTML: a text with markup as it is, any other text escaped with its line breaks
// kept.
std::string CorpoHTML(const std::string& corpo);

}  // namespace orv
