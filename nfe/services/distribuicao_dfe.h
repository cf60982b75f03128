#pragma once

// The national distribution call: the documents and events in which a party takes part, after
// its last NSU, by one NSU or by access key. Executar gives true for cStat 137 (nothing new) and
// 138 (documents found); each returned document is named by its key or event Id, listed in
// ListaArqs and saved in the download folder when Arquivos.Salvar is set (events only with
// Arquivos.SalvarEvento too). A document that cannot be read, or whose key is not 44 digits (an
// event's Id not 52), is logged and left out; the others and the reply's NSUs are kept.

#include <string>
#include <vector>

#include "nfe/services/ret_dist_dfe_int.h"
#include "nfe/services/web_service.h"

namespace orv {

class TDistribuicaoDFe : public TNFeWebService {
 public:
  explicit TDistribuicaoDFe(TOrvNFe& AOwner);

  std::string ClassName() const override { return "TDistribuicaoDFe"; }
  // Also a new reply and an empty file list, files "con-dist-dfe" and "dist-dfe", the body element
  // "nfeDistDFeInteresse" and no SOAP header.
  void Clear() override;

  // Inputs of the next call.
  int cUFAutor = 0;
  std::string CNPJCPF;
  std::string ultNSU;
  std::string NSU;
  std::string chNFe;

  // The file name of the document handled last.
  const std::string& NomeArq() const { return FNomeArq; }
  // Full names of the returned documents, in reply order.
  const std::vector<std::string>& ListaArqs() const { return FListaArqs; }
  const TRetDistDFeInt& retDistDFeInt() const { return *FretDistDFeInt; }
  TRetDistDFeInt& retDistDFeInt() { return *FretDistDFeInt; }

 protected:
  // The "AN" address of the model of chNFe (else the configured one).
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMensagemLog() override;
  std::string MontarMensagemErro(const std::exception& E) override;

 private:
  // The file name of a returned document by its schema; empty when it gets none.
  std::string NomeDoDocumento(const TdocZipCollectionItem& Item);
  // The download folder of a returned document; empty for the schemas that are not saved.
  std::string PastaDoDocumento(const TdocZipCollectionItem& Item);
  void DocumentoIgnorado(const TdocZipCollectionItem& Item, const std::string& Motivo);

  std::string FNomeArq;
  std::vector<std::string> FListaArqs;
  std::unique_ptr<TRetDistDFeInt> FretDistDFeInt;
};

}  // namespace orv
