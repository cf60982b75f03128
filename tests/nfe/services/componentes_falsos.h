#pragma once

// Stand-ins for the components the NF-e component links to: an e-mail sender and a report that
// record every call as a line of text.

#include <stdexcept>
#include <string>
#include <vector>

#include "nfe/model/nfe.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/mail.h"

namespace orv::test {

class MailGravador : public IMail {
 public:
  void Limpar() override { Chamadas.push_back("Limpar"); }
  void AdicionarDestinatario(const std::string& e) override { Chamadas.push_back("Para " + e); }
  void AdicionarCopia(const std::string& e) override { Chamadas.push_back("Cc " + e); }
  void AdicionarCopiaOculta(const std::string& e) override { Chamadas.push_back("Cco " + e); }
  void AdicionarResponderPara(const std::string& e) override {
    Chamadas.push_back("Responder " + e);
  }
  void DefinirAssunto(const std::string& a) override { Chamadas.push_back("Assunto " + a); }
  void DefinirCorpo(const std::string& c) override { Chamadas.push_back("Corpo " + c); }
  void DefinirCorpoAlternativo(const std::string& c) override {
    Chamadas.push_back("Alternativo " + c);
  }
  void LimparAnexos() override { Chamadas.push_back("LimparAnexos"); }
  void AdicionarAnexo(const std::string& conteudo, const std::string& nome) override {
    Chamadas.push_back("Anexo " + nome);
    Anexos.push_back(conteudo);
  }
  void AdicionarAnexoArquivo(const std::string& arquivo) override {
    Chamadas.push_back("Arquivo " + arquivo);
  }
  void Enviar() override {
    Chamadas.push_back("Enviar");
    if (!Falha.empty()) throw std::runtime_error(Falha);
  }

  std::vector<std::string> Chamadas;
  // The bytes of the attachments given as content.
  std::vector<std::string> Anexos;
  // When set, Enviar raises it.
  std::string Falha;
};

// A report that prints nothing: each entry point records its name and the document's number
// ("todas" for every loaded document); the PDF of a document is a file name made from its number.
class DANFEGravador : public TOrvDFeDANFeReport {
 public:
  std::string ClassName() const override { return "DANFEGravador"; }

  void ImprimirDANFE(const TNFe* nfe) override {
    Registrar("ImprimirDANFE", nfe);
    if (!Falha.empty()) throw std::runtime_error(Falha);
  }
  void ImprimirDANFEPDF(const TNFe* nfe) override {
    Registrar("ImprimirDANFEPDF", nfe);
    SetArquivoPDF("/pdf/" + Numero(nfe) + "-nfe.pdf");
  }
  void ImprimirDANFEPDF(std::string& stream, const TNFe* nfe) override {
    Registrar("ImprimirDANFEPDF(stream)", nfe);
    stream += "%PDF " + Numero(nfe);
  }
  void ImprimirEVENTO(const TNFe* nfe) override { Registrar("ImprimirEVENTO", nfe); }
  void ImprimirEVENTOPDF(const TNFe* nfe) override {
    Registrar("ImprimirEVENTOPDF", nfe);
    SetArquivoPDF("/pdf/" + Numero(nfe) + "-procEventoNFe.pdf");
  }

  std::vector<std::string> Chamadas;
  // Seen by ImprimirDANFE.
  std::vector<bool> CanceladaAoImprimir;
  // When set, ImprimirDANFE raises it.
  std::string Falha;

 private:
  static std::string Numero(const TNFe* nfe) {
    return nfe == nullptr ? "todas" : std::to_string(nfe->Ide.nNF);
  }
  void Registrar(const std::string& operacao, const TNFe* nfe) {
    Chamadas.push_back(operacao + " " + Numero(nfe));
    CanceladaAoImprimir.push_back(Cancelada());
  }
};

}  // namespace orv::test
