#pragma once

// The reply of the national distribution service (retDistDFeInt): its status, the NSUs reached
// and the returned documents, each unpacked from its docZip (Base64 of gzip, zlib or a one-entry
// zip) and read as a document summary, a full document, an event summary or a full event.
//
// A docZip that cannot be read (unknown schema name, bad Base64, corrupt or oversized compressed
// data, content of no known kind) is kept as an item with Erro set and no XML, so the other
// documents and the reply's NSUs stay usable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/events.h"
#include "dfe/system/base_classes.h"
#include "dfe/text/currency.h"
#include "dfe/xml/leitor.h"
#include "platform/clock.h"

namespace orv {

// Most bytes one docZip may unpack to, and all the docZips of one reply together.
inline constexpr std::size_t kTamanhoMaximoDocZip = std::size_t{16} << 20;
inline constexpr std::size_t kTamanhoMaximoDocZips = std::size_t{128} << 20;

// Summary of a document, or what is read from a full document.
struct TresDFe {
  std::string chDFe;
  std::string CNPJCPF;
  std::string xNome;
  std::string IE;
  TDateTime dhEmi = 0;
  TpcnTipoNFe tpNF = TpcnTipoNFe::tnEntrada;
  Currency vNF;
  std::string digVal;
  TDateTime dhRecbto = 0;
  std::string nProt;
  TSituacaoDFe cSitDFe = TSituacaoDFe::snAutorizado;
};

// Summary of an event.
struct TresEvento {
  int cOrgao = 0;
  std::string CNPJCPF;
  std::string chDFe;
  TDateTime dhEvento = 0;
  TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
  std::int8_t nSeqEvento = 0;
  std::string xEvento;
  TDateTime dhRecbto = 0;
  std::string nProt;
};

struct TDetEventoCTe {
  std::string chCTe;
  int modal = 0;
  TDateTime dhEmi = 0;
  std::string nProt;
  TDateTime dhRecbto = 0;
};

struct TDetEventoEmit {
  std::string CNPJ;
  std::string IE;
  std::string xNome;
};

struct TitensAverbadosCollectionItem {
  TDateTime dhEmbarque = 0;
  TDateTime dhAverbacao = 0;
  std::string nDue;
  std::string nItem;
  std::string nItemDue;
  double qItem = 0;
  std::string motAlteracao;
};

struct TprocEvento_DetEvento {
  std::string versao;
  std::string descEvento;
  std::string nProt;
  std::string xJust;
  std::string xCorrecao;
  int tpAutor = 0;
  std::string verAplic;
  // Filled by transport-document events only.
  TDetEventoCTe CTe;
  // Emit, not emit: that is a macro wherever Qt headers come first.
  TDetEventoEmit Emit;
  std::vector<TitensAverbadosCollectionItem> itensAverbados;
};

struct TprocEvento_RetInfEvento {
  std::string Id;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string verAplic;
  int cOrgao = 0;
  int cStat = 0;
  std::string xMotivo;
  std::string chDFe;
  TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
  std::string xEvento;
  int nSeqEvento = 0;
  std::string CNPJDest;
  std::string emailDest;
  int cOrgaoAutor = 0;
  TDateTime dhRegEvento = 0;
  std::string nProt;
};

// A full event with its registration.
struct TprocEvento {
  std::string Id;
  int cOrgao = 0;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string CNPJ;
  std::string chDFe;
  TDateTime dhEvento = 0;
  TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
  int nSeqEvento = 0;
  std::string verEvento;
  TprocEvento_DetEvento detEvento;
  TprocEvento_RetInfEvento RetinfEvento;
};

// One returned document.
struct TdocZipCollectionItem {
  std::string NSU;
  TSchemaDFe schema = TSchemaDFe::schresNFe;
  // The Base64 text as received.
  std::string InfZip;
  TresDFe resDFe;
  TresEvento resEvento;
  TprocEvento procEvento;
  // The document's group, UTF-8; empty when it could not be read.
  std::string XML;
  // Full file name given by the distribution service.
  std::string NomeArq;
  // Why the docZip could not be read; empty when it was.
  std::string Erro;
};

using TdocZipCollection = TOrvObjectList<TdocZipCollectionItem>;

class TRetDistDFeInt {
 public:
  // AtpDFe is the document kind ("NFe"), which names the full document's group and the event-code
  // converter.
  explicit TRetDistDFeInt(std::string AtpDFe = "NFe") : tpDFe(std::move(AtpDFe)) {}

  // Reads the reply in Leitor.Arquivo; false when it holds no retDistDFeInt. A docZip that cannot
  // be read becomes an item with Erro set; a failure in the reply's own fields raises
  // EOrvDFeException with the reading's message.
  bool LerXml();
  // Loads the file into the reader (lines joined by CR LF) and reads it.
  bool LerXMLFromFile(const std::string& CaminhoArquivo);

  TLeitor Leitor;
  std::string versao;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  TDateTime dhResp = 0;
  std::string ultNSU;
  std::string maxNSU;
  // The whole reply as read.
  std::string XML;
  TdocZipCollection docZip;
  std::string tpDFe;
  // Bounds of the unpacked documents.
  std::size_t TamanhoMaximoDocZip = kTamanhoMaximoDocZip;
  std::size_t TamanhoMaximoDocZips = kTamanhoMaximoDocZips;

 private:
  // Unpacks and reads one docZip group into the item; raises what made it unreadable. Restante
  // is the budget left for unpacked bytes and is reduced by this document's size.
  void LerDocZip(const std::string& Grupo, TdocZipCollectionItem& Item, std::size_t& Restante);
  // Reads the unpacked document into the item; false when it holds no group of a known kind.
  bool LerDocumento(const std::string& Documento, TdocZipCollectionItem& Item);
};

}  // namespace orv
