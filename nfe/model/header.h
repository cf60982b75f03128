#pragma once

// Document model: the groups before the items (key data, identification with referenced
// documents, issuer, tax-office issue, recipient, pickup and delivery places, authorised
// downloaders) and the intermediary, software-supplier and NFC-e supplement groups. Field names
// are the layout's tag names.

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/text/currency.h"
#include "nfe/model/enums.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/model_list.h"
#include "platform/clock.h"

namespace orv {

// Attributes of infNFe.
struct TinfNFe : TAssignable<TinfNFe> {
  // "NFe" followed by the 44-digit access key.
  std::string ID;
  // Layout version as a number (4.00; 3.00 and 3.10 mark earlier forms).
  double Versao = 0;

  bool operator==(const TinfNFe&) const = default;
};

// Government purchase (reform).
struct TgCompraGov : TAssignable<TgCompraGov> {
  TtpCompraGov tpCompraGov{};
  double pRedutor = 0;
  std::string tipoNotaCredito;

  bool operator==(const TgCompraGov&) const = default;
};

// refNF: paper invoice, model 1/1A.
struct TRefNF : TAssignable<TRefNF> {
  int cUF = 0;
  std::string AAMM;
  std::string CNPJ;
  int modelo = 0;
  int serie = 0;
  int nNF = 0;

  bool operator==(const TRefNF&) const = default;
};

// refNFP: rural producer's invoice.
struct TRefNFP : TAssignable<TRefNFP> {
  int cUF = 0;
  std::string AAMM;
  std::string CNPJCPF;
  std::string IE;
  std::string modelo;
  int serie = 0;
  int nNF = 0;

  bool operator==(const TRefNFP&) const = default;
};

// refECF: fiscal-printer coupon.
struct TRefECF : TAssignable<TRefECF> {
  TpcnECFModRef modelo{};
  std::string nECF;
  std::string nCOO;

  bool operator==(const TRefECF&) const = default;
};

// NFref: one referenced document.
struct TNFrefCollectionItem : TAssignable<TNFrefCollectionItem> {
  std::string refNFe;
  std::string refNFeSig;
  std::string refCTe;
  TRefNF RefNF;
  TRefECF RefECF;
  TRefNFP RefNFP;

  bool operator==(const TNFrefCollectionItem&) const = default;
};
using TNFrefCollection = TNFeCollection<TNFrefCollectionItem>;

// ide.
struct TIde : TAssignable<TIde> {
  int cUF = 0;
  // Numeric code of the document.
  int cNF = 0;
  std::string natOp;
  // Payment indicator of layouts before 4.00 (4.00 carries it per payment).
  TpcnIndicadorPagamento indPag{};
  // 55 or 65.
  int modelo = 0;
  int serie = 0;
  int nNF = 0;
  // Emission and exit/entry moments (dhEmi and dhSaiEnt from 3.00; before it the dates, with the
  // exit time alone in hSaiEnt).
  TDateTime dEmi = 0;
  TDateTime dSaiEnt = 0;
  TDateTime hSaiEnt = 0;
  // The UTC offsets the read texts of dhEmi, dhSaiEnt and dhCont carried ("-03:00"); empty for a
  // document built here or a text without one.
  std::string dhEmiFuso, dhSaiEntFuso, dhContFuso;
  TpcnTipoNFe tpNF{};
  TpcnDestinoOperacao idDest{};
  int cMunFG = 0;
  TNFrefCollection NFref;
  TpcnTipoImpressao tpImp{};
  TpcnTipoEmissao tpEmis{};
  // Check digit of the access key.
  int cDV = 0;
  TpcnTipoAmbiente tpAmb{};
  TpcnFinalidadeNFe finNFe{};
  TpcnConsumidorFinal indFinal{};
  TpcnPresencaComprador indPres{};
  TindIntermed indIntermed{};
  TpcnProcessoEmissao procEmi{};
  std::string verProc;
  // Contingency entry.
  TDateTime dhCont = 0;
  std::string xJust;
  // Reform fields.
  int cMunFGIBS = 0;
  TindMultaJuros indMultaJuros{};
  TgCompraGov gCompraGov;

  bool operator==(const TIde&) const = default;
};

// The address fields of the issuer, the recipient and the pickup and delivery places.
struct TCamposEndereco {
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  int cMun = 0;
  std::string xMun;
  // Two-letter state abbreviation.
  std::string UF;
  int CEP = 0;
  int cPais = 0;
  std::string xPais;
  std::string fone;

  bool operator==(const TCamposEndereco&) const = default;
};

// Address of the issuer (enderEmit) and of the recipient (enderDest).
template <class Tag>
struct TEndereco : TCamposEndereco, TAssignable<TEndereco<Tag>> {
  bool operator==(const TEndereco&) const = default;
};
using TenderEmit = TEndereco<struct TenderEmitTag>;
using TEnderDest = TEndereco<struct TEnderDestTag>;

// emit.
struct TEmit : TAssignable<TEmit> {
  // CNPJ (14 digits) or CPF (11 digits).
  std::string CNPJCPF;
  std::string xNome;
  std::string xFant;
  TenderEmit EnderEmit;
  std::string IE;
  std::string IEST;
  std::string IM;
  std::string CNAE;
  TpcnCRT CRT = TpcnCRT::crtRegimeNormal;

  bool operator==(const TEmit&) const = default;
};

// avulsa: issue by the tax office.
struct TAvulsa : TAssignable<TAvulsa> {
  std::string CNPJ;
  std::string xOrgao;
  std::string matr;
  std::string xAgente;
  std::string fone;
  std::string UF;
  std::string nDAR;
  TDateTime dEmi = 0;
  Currency vDAR;
  std::string repEmi;
  TDateTime dPag = 0;

  bool operator==(const TAvulsa&) const = default;
};

// dest.
struct TDest : TAssignable<TDest> {
  std::string CNPJCPF;
  std::string idEstrangeiro;
  std::string xNome;
  TEnderDest EnderDest;
  TpcnindIEDest indIEDest{};
  std::string IE;
  std::string ISUF;
  std::string IM;
  std::string Email;

  bool operator==(const TDest&) const = default;
};

// Pickup (retirada) and delivery (entrega) places: the party, its address (no country by
// default) and contact.
template <class Tag>
struct TLocal : TCamposEndereco, TAssignable<TLocal<Tag>> {
  std::string CNPJCPF;
  std::string xNome;
  std::string Email;
  std::string IE;

  bool operator==(const TLocal&) const = default;
};
using TRetirada = TLocal<struct TRetiradaTag>;
using TEntrega = TLocal<struct TEntregaTag>;

// autXML: a party authorised to download the XML.
struct TautXMLCollectionItem : TAssignable<TautXMLCollectionItem> {
  std::string CNPJCPF;

  bool operator==(const TautXMLCollectionItem&) const = default;
};
using TautXMLCollection = TNFeCollection<TautXMLCollectionItem>;

// infIntermed.
struct TinfIntermed : TAssignable<TinfIntermed> {
  std::string CNPJ;
  std::string idCadIntTran;

  bool operator==(const TinfIntermed&) const = default;
};

// infRespTec: the supplier of the issuing software.
struct TinfRespTec : TAssignable<TinfRespTec> {
  std::string CNPJ;
  std::string xContato;
  std::string email;
  std::string fone;
  // Identifier and hash of the supplier's security code as the document carries them.
  int idCSRT = 0;
  std::string hashCSRT;

  bool operator==(const TinfRespTec&) const = default;
};

// infNFeSupl: NFC-e supplement.
struct TinfNFeSupl : TAssignable<TinfNFeSupl> {
  std::string qrCode;
  std::string urlChave;

  bool operator==(const TinfNFeSupl&) const = default;
};

}  // namespace orv
