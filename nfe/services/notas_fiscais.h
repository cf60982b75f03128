#pragma once

// The NF-e component's list of documents being worked on. Each entry (NotaFiscal) couples one
// document model with its XML writer and reader, the texts of its generated and signed XML, its
// file name and the messages of its last generation and validation. The list generates, signs
// (an NFC-e also gets its QR code and consultation address), validates and checks the signatures
// of its entries, loads documents from texts and files, names and saves their files and prints
// them through the component's report.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "nfe/model/nfe.h"
#include "nfe/services/gravacao.h"

namespace orv {

class TConfiguracoesNFe;
class TNFeR;
class TNFeW;
class TNotasFiscais;
class TOrvComponent;
class TOrvDFeDANFeReport;
class TOrvNFe;

// The largest file or stream the list loads.
inline constexpr std::size_t kTamanhoMaximoXMLCarregado = 64u * 1024u * 1024u;

// The whole stream from the current position, at most kTamanhoMaximoXMLCarregado bytes; a larger
// or unreadable stream raises EOrvNFeException naming the origin.
std::string LerLimitado(std::istream& entrada, const std::string& origem);

class NotaFiscal {
 public:
  // Presets the model from the component's configuration: exit, cash payment, verProc "OrvNFe",
  // both addresses in "BRASIL" (1058), the emitter's number "SEM NUMERO", model, layout
  // version, environment and emission type, and the print kind of the linked report.
  explicit NotaFiscal(TNotasFiscais& Colecao);
  ~NotaFiscal();
  NotaFiscal(const NotaFiscal&) = delete;
  NotaFiscal& operator=(const NotaFiscal&) = delete;

  TNFe& NFe() { return *FNFe; }
  const TNFe& NFe() const { return *FNFe; }

  // XML: the last generated or loaded text; writing it loads the text into the model.
  const std::string& XML() const { return FXMLOriginal; }
  void SetXML(const std::string& AXML) { LerXML(AXML); }
  const std::string& XMLOriginal() const { return FXMLOriginal; }
  // Stored with the UTF-8 declaration; a text with a signature is also the signed text, any other
  // empties it.
  void SetXMLOriginal(const std::string& AValue);
  // Signs first when there is no signed text.
  const std::string& XMLAssinado();
  void SetXMLAssinado(std::string AValue) { FXMLAssinado = std::move(AValue); }
  // libxml2's error in XMLOriginal, "" when it is well formed; a text found well formed is not
  // read again while it stays the same.
  std::string ErroDeFormacao() const;
  // XMLOriginal is known to be well formed (its maker refuses any other).
  void ConfirmarBemFormado() const { FBemFormado = true; }
  // The model's protocol (status, number, digest) is the one XMLOriginal carries, none when it
  // carries none.
  bool ProtocoloComoNoTexto() const;

  // The protocol's cStat as authorised (100, 150) or cancelled (101, 135, 151, 155).
  bool Confirmada() const;
  bool Processada() const;
  bool Cancelada() const;
  int cStat() const { return FNFe->procNFe.cStat; }
  const std::string& Msg() const { return FNFe->procNFe.xMotivo; }
  // The digits of the document's Id: its access key.
  std::string NumID() const;

  const std::string& Alertas() const { return FAlertas; }
  const std::string& ErroValidacao() const { return FErroValidacao; }
  const std::string& ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }
  const std::string& ErroRegrasdeNegocios() const { return FErroRegrasdeNegocios; }
  const std::string& NomeArq() const { return FNomeArq; }
  void SetNomeArq(std::string AValue) { FNomeArq = std::move(AValue); }

  // Writes the XML from the model with the configuration's writer options; the result becomes
  // XMLOriginal and the writer's alerts Alertas. A file name already given follows a changed key.
  std::string GerarXML();
  // Generates and signs (after checking the certificate's CNPJ against the emitter's unless a
  // before-signing handler is set); an NFC-e gets its QR code and, from layout 4.00, its
  // consultation address and is written again with the signature. Saves the signed text when
  // Arquivos.Salvar is set and SalvarApenasNFeProcessadas is not. An NFC-e without CSC or IdCSC
  // fails with "CSC/IdCSC não informado" before anything is signed.
  void Assinar();
  // Validates the NFe element against the schema of its layout; raises EOrvNFeException
  // ("Falha na validação dos dados da nota: " + nNF ...) when it fails.
  void Validar();
  // Checks the signature of the NFe element (an element found valid before is not checked
  // again); on failure ErroValidacao holds
  // "Falha na validação da assinatura da nota: " + nNF + CR LF + the checker's message.
  bool VerificarAssinatura();
  // Loads an NFe or nfeProc text into the model (signature and protocol included).
  bool LerXML(const std::string& AXML);

  // Writes XMLOriginal (generated first when empty) to CalcularNomeArquivoCompleto, which
  // becomes NomeArq; a record unless Gravacao says otherwise.
  bool GravarXML(const std::string& NomeArquivo = {}, const std::string& PathArquivo = {},
                 TGravacao Gravacao = TGravacao::Registro);
  // XMLOriginal (generated first when empty) as the stream's bytes.
  bool GravarStream(std::string& AStream);
  // The file name: NomeArquivo, else NumID + "-nfe.xml" ("ID Inválido. Impossível Salvar XML"
  // without a key); its own folder, else PathArquivo, else the NF-e folder of the configuration.
  std::string CalcularNomeArquivoCompleto(const std::string& NomeArquivo = {},
                                          const std::string& PathArquivo = {});

  // Prints this document through the component's report; without one
  // "Componente DANFe não associado." (DANFCe for an NFC-e).
  bool Imprimir();
  bool ImprimirPDF();
  bool ImprimirPDF(std::string& AStream);

  // Sends the document's XML (named NumID + "-nfe.xml"), the files of Anexos and, with EnviaPDF
  // and a report, the document's PDF; without an e-mail sender
  // "Componente OrvMail não associado".
  void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                   const std::vector<std::string>& sMensagem = {}, bool EnviaPDF = true,
                   const std::vector<std::string>& sCC = {},
                   const std::vector<std::string>& Anexos = {},
                   const std::vector<std::string>& sReplyTo = {});

 private:
  TOrvNFe& FOrvNFe;
  TConfiguracoesNFe& FConfiguracoes;
  std::unique_ptr<TNFe> FNFe;
  std::unique_ptr<TNFeW> FNFeW;
  std::unique_ptr<TNFeR> FNFeR;
  std::string FXMLAssinado;
  std::string FXMLOriginal;
  mutable bool FBemFormado = false;  // XMLOriginal found well formed since it was last set
  std::string FNFeConferida;         // the NFe element whose signature was last found valid
  std::string FAlertas;
  std::string FErroValidacao;
  std::string FErroValidacaoCompleto;
  std::string FErroRegrasdeNegocios;
  std::string FNomeArq;

  // "NFe" or "NFCe" by the configured model.
  std::string NomeModelo() const;
  // The component's report; "Componente DA" + NomeModelo + " não associado." without one.
  TOrvDFeDANFeReport& DANFE() const;
  // The check run on the NFe element (with its namespace) of XMLAssinado, else XMLOriginal; a
  // text without one fails with "NFe não encontrada no XML".
  bool ConferirElementoNFe(
      std::string& Erro,
      const std::function<bool(const std::string& xml, std::string& erro)>& Conferir) const;
};

class TNotasFiscais {
 public:
  // AOwner must be the NF-e component: any other raises "AOwner deve ser do tipo TOrvNFe".
  explicit TNotasFiscais(TOrvComponent* AOwner);
  ~TNotasFiscais();
  TNotasFiscais(const TNotasFiscais&) = delete;
  TNotasFiscais& operator=(const TNotasFiscais&) = delete;

  TOrvNFe& OrvNFe() const { return FOrvNFe; }
  TConfiguracoesNFe& Configuracoes() const;

  NotaFiscal& Add();
  // A new entry at the index (0 .. Count); raises std::out_of_range otherwise.
  NotaFiscal& Insert(int Index);
  // Raises std::out_of_range for an index outside the list.
  NotaFiscal& Items(int Index);
  const NotaFiscal& Items(int Index) const;
  NotaFiscal& operator[](int Index) { return Items(Index); }
  int Count() const { return static_cast<int>(FItens.size()); }
  void Delete(int Index);
  // Empties the list; a single document is set aside for LoadFromString (an empty list keeps
  // the one set aside before).
  void Clear();
  // The entries taken out, the list left empty, and put back in place of what it holds then:
  // for a document built aside while the one in hand is kept.
  std::vector<std::unique_ptr<NotaFiscal>> Retirar();
  void Repor(std::vector<std::unique_ptr<NotaFiscal>> Itens);

  // GerarXML, Assinar, Validar of every entry in order (the first failure raises).
  void GerarNFe();
  void Assinar();
  void Validar();
  // Every entry's signature; Erros collects the failing entries' ErroValidacao, or
  // "Nenhuma NFe carregada" (NFCe by the configured model) for an empty list.
  bool VerificarAssinatura(std::string& Erros);

  // The report's print operations for every entry; without a report
  // "Componente DANFE não associado.".
  void Imprimir();
  void ImprimirCancelado();
  void ImprimirResumido();
  void ImprimirPDF();
  void ImprimirPDF(std::string& AStream);
  void ImprimirResumidoPDF();
  void ImprimirResumidoPDF(std::string& AStream);

  // Loads every complete document of the text, each into a new entry (generated again from the
  // model with AGerarNFe). A byte-order mark and the UTF-8 declaration are dropped first; the
  // documents are cut one after another, each at the end of its top-level element (NFe, nfeProc
  // or procNFe). True when this call added an entry. A text that is exactly the document the last
  // Clear set aside (the one in hand) brings that document back, its model and what was checked
  // of it (well-formedness, signature) as they stand, instead of reading the text again.
  bool LoadFromString(const std::string& AXMLString, bool AGerarNFe = false);
  // The file's bytes (with the UTF-8 declaration in front when they have no declaration) through
  // LoadFromString; the entries added get NomeArq := the file's path. A file that cannot be read
  // or is larger than kTamanhoMaximoXMLCarregado raises EOrvNFeException.

  bool LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe = false);
  // The whole stream from its start through LoadFromString.
  bool LoadFromStream(std::istream& AStream, bool AGerarNFe = false);

  // GravarXML of every entry with the name and folder parts of APathNomeArquivo, stopping at the
  // first failure.
  bool GravarXML(const std::string& APathNomeArquivo = {},
                 TGravacao Gravacao = TGravacao::Registro);

 private:
  TOrvNFe& FOrvNFe;
  std::vector<std::unique_ptr<NotaFiscal>> FItens;
  std::unique_ptr<NotaFiscal> FPosta;  // the single document of the last Clear

  std::size_t Indice(int Index) const;
};

// The complete top-level documents (NFe, nfeProc, procNFe) of a text, in order: each runs from
// where the previous ended (the first from the text's start) to the end of its own element; text
// after the last complete document is left out.
std::vector<std::string> SepararDocumentosNFe(const std::string& Texto);

// Raises EOrvNFeException when the document's text is not well-formed XML: such a text never
// takes the place of a stored document.
void ExigirXMLBemFormado(const NotaFiscal& Nota);

}  // namespace orv
