#pragma once

// TNFeR fills a document model from the text of one NF-e or NFC-e: a bare NFe element or a
// processed document (nfeProc with NFe and protNFe). It works on the text with TLeitor, without
// a tree and without namespaces, and reads every group of layout 4.00 (and of the earlier
// layouts by infNFe's versao); the 2025 reform groups keep whatever the model held.
//
// The reader does not clear the document first: a group missing from the text keeps the model's
// values, a tag missing from a group present reads as an empty text, 0 or no date. Lists the
// reader reaches are emptied and filled again.

#include "dfe/xml/leitor.h"
#include "nfe/model/nfe.h"

namespace orv {

class TNFeR {
 public:
  // The document is not owned; it must outlive the reader.
  explicit TNFeR(TNFe& AOwner) : NFe(AOwner) {}
  TNFeR(const TNFeR&) = delete;
  TNFeR& operator=(const TNFeR&) = delete;

  // Reads the text in Leitor.Arquivo into NFe; true. Every failure is an exception and leaves the
  // document filled up to that point: EOrvException "Não encontrei o atributo: Id" (no digit in
  // infNFe's Id) or "...: versao" (empty or not a number), EConvertError for an item number, a
  // municipality code of retTransp, a day of forDia or a date that cannot be read, and the
  // converter's error for a transit-guide type it does not know. During the item pass
  // Leitor.Arquivo holds one item at a time; an error there leaves that item's text in it.
  bool LerXml();

  // The caller puts the whole document text into Leitor.Arquivo before LerXml.
  TLeitor Leitor;
  TNFe& NFe;

 private:
  void LerIde();
  void LerEmit();
  void LerAvulsa();
  void LerDest();
  void LerLocais();
  void LerAutXML();
  void LerItens();
  void LerItem(TDetCollectionItem& item, int nItem, std::string_view tagItem);
  void LerTotal();
  void LerTransp();
  void LerCobr();
  void LerPag();
  void LerGruposFinais();
  void LerAssinatura();
  void LerInfNFeSupl();
  void LerAgropecuario();
  void LerProtNFe();

  // infNFe's versao as a number.
  double FVersao = 0;
  // The quote character of attributes, which cuts the item numbers.
  char FAspas = '"';
};

}  // namespace orv
