#pragma once

// The events of an authorised NF-e or NFC-e (cancellation, correction letter, the recipient's
// manifests, EPEC, extension requests, delivery proofs, interested parties, conciliations) and
// the lot that carries them: TEventoNFe holds the events with the authority's answer to each and
// writes the lot's request (envEvento). It also reads a lot from INI text and loads single
// events from their files.
//
// The writer never stops on a bad value: each problem becomes an alert line in ListaDeAlertas,
// and the schema validation of the reception service rejects what the layout forbids.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/events.h"
#include "dfe/text/currency.h"
#include "dfe/text/exceptions.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/signature.h"
#include "dfe/xml/xml_writer.h"
#include "nfe/model/enums.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/model_list.h"
#include "platform/clock.h"

namespace orv {

class EventoException : public EOrvException {
 public:
  explicit EventoException(const std::string& message) : EOrvException(message) {}
};

// Recipient of an EPEC ("EX" as UF for abroad).
struct TDestinatario {
  std::string UF;
  std::string CNPJCPF;
  std::string idEstrangeiro;
  std::string IE;

  bool operator==(const TDestinatario&) const = default;
};

// One item of an extension request.
struct TitemPedidoCollectionItem {
  Currency qtdeItem;
  int numItem = 0;

  bool operator==(const TitemPedidoCollectionItem&) const = default;
};
using TitemPedidoCollection = TNFeCollection<TitemPedidoCollectionItem>;

// The parties of an interested-party event; apart from the document model's list of the same name.
namespace evento {
struct TautXMLCollectionItem {
  std::string CNPJCPF;

  bool operator==(const TautXMLCollectionItem&) const = default;
};
using TautXMLCollection = TNFeCollection<TautXMLCollectionItem>;

// One element of the writer's field tables.
struct Campo;
}  // namespace evento

// One payment of a financial conciliation.
struct TdetPagCollectionItem {
  TpcnIndicadorPagamento indPag = TpcnIndicadorPagamento::ipNenhum;
  TpcnFormaPagamento tPag{};
  std::string xPag;
  Currency vPag;
  TDateTime dPag = 0;
  std::string CNPJPag;
  std::string UFPag;
  std::string CNPJIF;
  TpcnBandeiraCartao tBand = kNaoInformado<TpcnBandeiraCartao>;
  std::string cAut;
  std::string CNPJReceb;
  std::string UFReceb;

  bool operator==(const TdetPagCollectionItem&) const = default;
};
using TdetPagCollection = TNFeCollection<TdetPagCollectionItem>;

// The conditions of use of a correction letter, which xCondUso takes when it is written empty.
extern const std::string_view kCondicoesUsoCCe;

// The detail of an event: one class with the fields of every event type.
class TDetEvento {
 public:
  // Filled by the readers only.
  std::string versao;
  std::string descEvento;

  std::string xCorrecao;
  const std::string& xCondUso() const { return FxCondUso; }
  // An empty text stores the correction-letter conditions instead.
  void SetxCondUso(std::string value);
  std::string nProt;
  std::string xJust;
  int cOrgaoAutor = 0;
  TpcnTipoAutor tpAutor{};
  std::string verAplic;
  TDateTime dhEmi = 0;
  TpcnTipoNFe tpNF{};
  std::string IE;
  TDestinatario dest;
  Currency vNF;
  Currency vICMS;
  Currency vST;
  TitemPedidoCollection itemPedido;
  std::string idPedidoCancelado;
  std::string chNFeRef;
  TDateTime dhEntrega = 0;
  std::string nDoc;
  std::string xNome;
  double latGPS = 0;
  double longGPS = 0;
  std::string hashComprovante;
  TDateTime dhHashComprovante = 0;
  std::string nProtEvento;
  evento::TautXMLCollection autXML;
  TAutorizacao tpAutorizacao{};
  TDateTime dhTentativaEntrega = 0;
  int nTentativa = 0;
  TtpMotivo tpMotivo{};
  std::string xJustMotivo;
  std::string hashTentativaEntrega;
  TDateTime dhHashTentativaEntrega = 0;
  // State whose time zone the delivery-failure date-times carry.
  std::string UF;
  TdetPagCollection detPag;

  bool operator==(const TDetEvento&) const = default;

 private:
  std::string FxCondUso;
};

// The infEvento group of one event.
class TInfEvento {
 public:
  // The Id attribute, computed by the writer.
  std::string id;
  TpcnTipoAmbiente tpAmb{};
  // Author's CNPJ or CPF; empty takes the emitter's document from the key.
  std::string CNPJ;
  // The stored code when not 0, else the key's first two digits (0 when they are no number).
  int cOrgao() const;
  void SetcOrgao(int value) { FcOrgao = value; }
  std::string chNFe;
  TDateTime dhEvento = 0;
  // The UTC offset the text of dhEvento carried when read or written; empty before either.
  std::string dhEventoFuso;
  TpcnTpEvento tpEvento{};
  int nSeqEvento = 0;
  // As read from a file or INI; the writer writes the lot's version.
  std::string versaoEvento;
  TDetEvento detEvento;

  // descEvento of the type; empty for a type without one.
  std::string DescEvento() const;
  // The six-digit code of the type.
  std::string TipoEvento() const;
  // Printable name of a type; "Não Definido" for a type without one.
  static std::string DescricaoTipoEvento(TpcnTpEvento TipoEvento);

  bool operator==(const TInfEvento&) const = default;

 private:
  int FcOrgao = 0;
};

struct TRetchNFePendCollectionItem {
  std::string ChavePend;

  bool operator==(const TRetchNFePendCollectionItem&) const = default;
};
using TRetchNFePendCollection = TNFeCollection<TRetchNFePendCollectionItem>;

// The authority's answer to one event (infEvento of a retEvento).
struct TRetInfEvento {
  std::string Id;
  // Full path of the saved procEventoNFe.
  std::string NomeArquivo;
  TpcnTipoAmbiente tpAmb{};
  std::string verAplic;
  int cOrgao = 0;
  int cStat = 0;
  std::string xMotivo;
  std::string chNFe;
  TpcnTpEvento tpEvento{};
  std::string xEvento;
  int nSeqEvento = 0;
  // CNPJ or CPF of the recipient.
  std::string CNPJDest;
  std::string emailDest;
  int cOrgaoAutor = 0;
  TDateTime dhRegEvento = 0;
  // The UTC offset the read text of dhRegEvento carried.
  std::string dhRegEventoFuso;
  std::string nProt;
  TRetchNFePendCollection chNFePend;
  // The procEventoNFe of an accepted event, or the answer's infEvento as read from a reply.
  std::string XML;

  bool operator==(const TRetInfEvento&) const = default;
};

// One event of a lot.
struct TInfEventoCollectionItem {
  TInfEvento InfEvento;
  TSignature signature;
  TRetInfEvento RetInfEvento;
  // The whole file text of an event loaded from a file.
  std::string XML;
};
using TInfEventoCollection = TNFeCollection<TInfEventoCollectionItem>;

// The event lot and the writer of its request.
class TEventoNFe : public TOrvXmlWriter {
 public:
  explicit TEventoNFe(const Clock& clock = SystemClock());

  std::int64_t idLote = 0;
  // Written in every versao attribute and in verEvento ("1.00").
  std::string Versao;

  TInfEventoCollection& Evento() { return FEvento; }
  const TInfEventoCollection& Evento() const { return FEvento; }
  // The items become copies of the given list's items.
  void SetEvento(const TInfEventoCollection& value) { FEvento.Assign(value); }

  // The last request written.
  const std::string& XmlEnvio() const { return FXmlEnvio; }

  // The time-zone setting of the written date-times; the process-wide one while none is given.
  void SetTimeZoneConf(const TTimeZoneConf& value) { FTimeZoneConf = value; }

  std::unique_ptr<TOrvXmlWriterOptions> NewOptions() const override;
  // Writes the lot into XmlEnvio (no declaration, no line breaks); always true.
  bool GerarXml() override;

  using TOrvXmlWriter::ObterNomeArquivo;
  // The file name of a request of that type: the lot number or the first event's key followed by
  // the type's suffix. Raises EventoException for a type without one.
  std::string ObterNomeArquivo(TpcnTpEvento tpEvento) const;

  // Fills the lot from INI text or an INI file ([EVENTO] idLote, [EVENTO001] ...); with CCe every
  // event is a correction letter. Raises the errors of loading the INI; true otherwise.
  bool LerFromIni(const std::string& AIniString, bool CCe = false);

  // Append one event read from a file or a text (envEvento, evento, procEventoNFe); the item
  // keeps the text in XML. The reader's result: false for a text that cannot be read, whose item
  // then holds only XML.
  bool LerXML(const std::string& CaminhoArquivo);
  bool LerXMLFromString(const std::string& AXML);

 private:
  void GerarEvento(TOrvXmlNode& envEvento, TInfEventoCollectionItem& item);
  void GerarDetEvento(TOrvXmlNode& infEvento, const TInfEvento& evento);
  void GerarDestinatarioEPEC(TOrvXmlNode& detEvento, const TInfEvento& evento);
  void GerarPagamento(TOrvXmlNode& detPag, const TdetPagCollectionItem& pagamento);
  // The fields as children of the parent, in order.
  void Escrever(TOrvXmlNode& pai, std::initializer_list<evento::Campo> campos);
  // A 14-digit document as CNPJ, anything else as CPF, alerted when its check digits fail.
  void EscreverDocumento(TOrvXmlNode& pai, std::string_view idCNPJ, std::string_view idCPF,
                         const std::string& documento);
  // 'YYYY-MM-DDThh:nn:ss' with the offset of the state (code or abbreviation); empty for the zero
  // date.
  std::string DataHoraComFuso(TDateTime valor, std::string_view uf) const;

  const Clock& FClock;
  TInfEventoCollection FEvento;
  std::string FXmlEnvio;
  std::optional<TTimeZoneConf> FTimeZoneConf;
};

// The correction letters the component sends through its event lot.
class TCartaCorrecao {
 public:
  explicit TCartaCorrecao(const Clock& clock = SystemClock()) : CCe(clock) {}

  TEventoNFe CCe;
};

}  // namespace orv
