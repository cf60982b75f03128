#pragma once

// The e-mail sender a document component sends through: one message at a time, built by the calls
// below and sent by Enviar. It is a component so that a document component linked to it forgets it
// when it is destroyed (and the other way round).

#include <string>

#include "dfe/system/base_classes.h"

namespace orv {

class IMail : public TOrvComponent {
 public:
  using TOrvComponent::TOrvComponent;

  // Empties the recipients, copies, reply-to addresses, subject and both bodies.
  virtual void Limpar() = 0;
  virtual void AdicionarDestinatario(const std::string& Endereco) = 0;
  virtual void AdicionarCopia(const std::string& Endereco) = 0;
  virtual void AdicionarCopiaOculta(const std::string& Endereco) = 0;
  virtual void AdicionarResponderPara(const std::string& Endereco) = 0;
  virtual void DefinirAssunto(const std::string& Assunto) = 0;
  // The body and its plain-text alternative.
  virtual void DefinirCorpo(const std::string& Corpo) = 0;
  virtual void DefinirCorpoAlternativo(const std::string& Corpo) = 0;
  virtual void LimparAnexos() = 0;
  // Bytes attached under a name, or a file attached under its own name.
  virtual void AdicionarAnexo(const std::string& Conteudo, const std::string& Nome) = 0;
  virtual void AdicionarAnexoArquivo(const std::string& Arquivo) = 0;
  // Sends the message; failures raise.
  virtual void Enviar() = 0;
};

}  // namespace orv
