/*
 * Builds the XML of an event lot from the events held in FEvento, and fills that same list from an
 * INI text or a saved event XML. GerarXml writes the envEvento root and passes each item to
 * GerarEvento, which writes the common header and hands the type-specific part to GerarDetEvento.
 * Elements go out as Campo rows through Escrever, so the order of the rows is the order of the
 * XML. Bad content gathers in the alert list and does not stop the writing. The readers must run
 * before GerarXml: LerFromIni replaces the list, while LerXML and LerXMLFromString add one event
 * to it.
 */
#include "nfe/services/evento_nfe.h"

#include <array>
#include <cmath>
#include <fstream>
#include <initializer_list>

#include "dfe/fiscal/access_key.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/ret_evento_nfe.h"
#include "platform/ini_file.h"

namespace orv {

// SetxCondUso puts this text in when it is given an empty one. It is spelled without accents, so
// the writer's accent removal leaves it unchanged.
const std::string_view kCondicoesUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
    "determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

namespace {

using enum TOrvTipoCampo;
using enum TpcnTpEvento;

// Conditions of an interested party allowed to pass the download on to subcontracted carriers.
constexpr std::string_view kCondicoesUsoAtorInteressado =
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo "
    "CNPJ/CPF deste evento a autorizar os transportadores subcontratados ou redespachados a terem "
    "acesso ao download da NF-e";

// Ends in a space because each caller appends its own maximum, as in "... Máximo 20".
constexpr std::string_view kOcorrenciasExcedidas =
    "Número de ocorrências maior que o máximo permitido - Máximo ";
constexpr std::string_view kConteudoInvalido = "Conteúdo inválido";

// The four limits below only raise an alert. With 21 events, all 21 are written and one alert
// names the maximum of 20.
constexpr int kMaximoEventos = 20;
constexpr int kMaximoItensPedido = 990;
constexpr int kMaximoAutXML = 1;
constexpr int kMaximoPagamentos = 100;
// "ID" + six-digit type + 44 key digits + two-digit sequence.
constexpr std::size_t kTamanhoId = 54;

// The texts of an event type: descEvento (written by the writer) and the printable description
// (empty: the same as descEvento).
struct TextosTipoEvento {
  TpcnTpEvento tipo;
  std::string_view descEvento;
  std::string_view descricao;
};

// The row order matters: TemDetalhe looks only at the leading rows, those counted by
// kTiposComDetalhe. A new type with a detail must go among them and raise that count, and a type
// without one must go after them.
constexpr std::array kTextosTipoEvento = std::to_array<TextosTipoEvento>({
    {teCCe, "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"},
    {teCancelamento, "Cancelamento", "CANCELAMENTO DE NF-e"},
    {teManifDestConfirmacao, "Confirmacao da Operacao", "CONFIRMAÇÃO DA OPERAÇÃO"},
    {teManifDestCiencia, "Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO"},
    {teManifDestDesconhecimento, "Desconhecimento da Operacao", "DESCONHECIMENTO DA OPERAÇÃO"},
    {teManifDestOperNaoRealizada, "Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA"},
    {teEPECNFe, "EPEC", ""},
    {tePedProrrog1, "Pedido de Prorrogacao", ""},
    {tePedProrrog2, "Pedido de Prorrogacao", ""},
    {teCanPedProrrog1, "Cancelamento de Pedido de Prorrogacao", ""},
    {teCanPedProrrog2, "Cancelamento de Pedido de Prorrogacao", ""},
    {teCancSubst, "Cancelamento por substituicao", ""},
    {teComprEntregaNFe, "Comprovante de Entrega da NF-e", ""},
    {teCancComprEntregaNFe, "Cancelamento Comprovante de Entrega da NF-e", ""},
    {teAtorInteressadoNFe, "Ator interessado na NF-e", ""},
    {teInsucessoEntregaNFe, "Insucesso na Entrega da NF-e", ""},
    {teCancInsucessoEntregaNFe, "Cancelamento Insucesso na Entrega da NF-e", ""},
    {teConcFinanceira, "ECONF", ""},
    {teCancConcFinanceira, "Cancelamento Conciliação Financeira", ""},
    {teEncerramento, "Encerramento", "ENCERRAMENTO"},
    {teEPEC, "EPEC", "EPEC"},
    {teInclusaoCondutor, "Inclusao Condutor", "INCLUSAO CONDUTOR"},
    {teMultiModal, "Registro Multimodal", "REGISTRO MULTIMODAL"},
    {teRegistroPassagem, "Registro de Passagem", "REGISTRO DE PASSAGEM"},
    {teRegistroPassagemBRId, "Registro de Passagem BRId", "REGISTRO DE PASSAGEM BRId"},
    {teRegistroCTe, "CT-e Autorizado para NF-e", ""},
    {teRegistroPassagemNFeCancelado, "Registro de Passagem para NF-e Cancelado", ""},
    {teRegistroPassagemNFeRFID, "Registro de Passagem para NF-e RFID", ""},
    {teCTeCancelado, "CT-e Cancelado", ""},
    {teMDFeCancelado, "MDF-e Cancelado", ""},
    {teMDFeCancelado2, "MDF-e Cancelado", ""},
    {teVistoriaSuframa, "Vistoria SUFRAMA", ""},
    {teEventoFiscoPP1, "Evento Fisco", ""},
    {teEventoFiscoPP2, "Evento Fisco", ""},
    {teEventoFiscoCPP1, "Evento Fisco", ""},
    {teEventoFiscoCPP2, "Evento Fisco", ""},
    {teRegistroPassagemNFe, "Registro de Passagem NF-e", "REGISTRO DE PASSAGEM NF-e"},
    {teConfInternalizacao, "Confirmacao de Internalizacao da Mercadoria na SUFRAMA", ""},
    {teCTeAutorizado, "CT-e Autorizado", ""},
    {teMDFeAutorizado, "MDF-e Autorizado", ""},
    {teMDFeAutorizado2, "MDF-e Autorizado", ""},
    {teComprEntrega, "Comprovante de Entrega do CT-e", ""},
});

// The writer writes a detail for the first 19 rows only.
constexpr std::size_t kTiposComDetalhe = 19;

// Gives a pointer into the constant table, so it stays valid for the whole run. A type without a
// row gives nullptr, which callers must test before reading the texts.
const TextosTipoEvento* TextosDoTipo(TpcnTpEvento tipo) {
  for (const TextosTipoEvento& textos : kTextosTipoEvento) {
    if (textos.tipo == tipo) return &textos;
  }
  return nullptr;
}

// Stops at kTiposComDetalhe instead of the table's end, so a type such as teRegistroCTe has texts
// to print but gets no detEvento element.
bool TemDetalhe(TpcnTpEvento tipo) {
  for (std::size_t i = 0; i < kTiposComDetalhe; ++i) {
    if (kTextosTipoEvento[i].tipo == tipo) return true;
  }
  return false;
}

// GerarEvento asks this before it cuts a CNPJ down to a CPF: in a manifest the author is the
// recipient, so the series of the key says nothing about the author's document.
bool EhManifestacao(TpcnTpEvento tipo) {
  return tipo == teManifDestConfirmacao || tipo == teManifDestCiencia ||
         tipo == teManifDestDesconhecimento || tipo == teManifDestOperNaoRealizada;
}

// The sequence with at least two digits.
std::string SequenciaDoId(int sequencia) {
  // 1 becomes "01" and 12 stays "12", which gives the event Id its two closing digits.
  return sequencia >= 0 && sequencia < 10 ? "0" + std::to_string(sequencia)
                                          : std::to_string(sequencia);
}

}  // namespace

// One element: type, field id, tag, length, occurrence, value and description.
struct evento::Campo {
  // Rows are filled by position in the lists below, so moving or inserting a member here shifts
  // the meaning of the rows throughout the writer.
  TOrvTipoCampo tipo;
  // The id, tag and description are views that own no text. The rows pass string literals, which
  // outlive them; a temporary string here would dangle.
  std::string_view id;
  std::string_view tag;
  int min;
  int max;
  int ocorrencias;
  Variant valor;
  std::string_view descricao = {};
};

namespace {

using evento::Campo;

// The rows that several event types share.
Campo COrgaoAutor(std::string_view id, int valor) {
  // The field id is a parameter because the same element has another id in another event:
  // cOrgaoAutor is HP20 in the EPEC and P20 in the delivery failure.
  return {tcInt, id, "cOrgaoAutor", 1, 2, 1, valor};
}
Campo TpAutorEmitente(std::string_view id) {
  // The author type is the constant "1" in the events that share this row. The interested-party
  // event builds its own row from det.tpAutor.
  return {tcStr, id, "tpAutor", 1, 1, 1, "1"};
}
Campo VerAplic(std::string_view id, const std::string& valor) {
  return {tcStr, id, "verAplic", 1, 20, 1, valor};
}
// The length is exact, with minimum and maximum both 15. The id varies here too: HP20 in a
// cancellation, HP23 in a cancellation by substitution.
Campo NProt(std::string_view id, const std::string& valor) {
  return {tcStr, id, "nProt", 15, 15, 1, valor};
}
Campo XJust(std::string_view id, const std::string& valor) {
  return {tcStr, id, "xJust", 15, 255, 1, valor};
}
Campo NProtEvento(std::string_view id, const std::string& valor) {
  return {tcStr, id, "nProtEvento", 15, 15, 1, valor};
}

Variant Valor(Currency valor) {
  // The Variant takes the amount as a double; the tcDe2 type of the rows that use it decides how
  // it is written.
  return Variant(valor.ToDouble());
}

// Surrounding spaces are ignored and text that is no number gives 0: " 12 " gives 12 and "abc"
// gives 0. A missing or bad lot number therefore does not stop the reading of an INI.
std::int64_t Int64OuZero(const std::string& texto) {
  std::int64_t numero = 0;
  return TryStrToInt64(Trim(texto), numero) ? numero : 0;
}

}  // namespace

// ---- Detail and event ----

void TDetEvento::SetxCondUso(std::string value) {
  // An empty text stands for the standard conditions, so this setter can't leave the field blank.
  // LerFromIni relies on it when the INI gives no xCondUso.
  FxCondUso = value.empty() ? std::string(kCondicoesUsoCCe) : std::move(value);
}

// A code set explicitly wins. With 0, it comes from the first two characters of the key, the state
// code: a key starting with 35 gives 35. An empty key gives 0.
int TInfEvento::cOrgao() const {
  if (FcOrgao != 0) return FcOrgao;
  return StrToIntDef(LeftText(chNFe, 2), 0);
}

// A type without a row gives an empty text here, not the "Não Definido" of DescricaoTipoEvento,
// since this value goes into the XML.
std::string TInfEvento::DescEvento() const {
  const TextosTipoEvento* textos = TextosDoTipo(tpEvento);
  return textos != nullptr ? std::string(textos->descEvento) : std::string();
}

std::string TInfEvento::TipoEvento() const {
  return TpEventoToStr(tpEvento);
}

// An empty description falls back to descEvento: teCancelamento gives "CANCELAMENTO DE NF-e",
// while teEPECNFe has no printable text of its own and gives "EPEC".
std::string TInfEvento::DescricaoTipoEvento(TpcnTpEvento TipoEvento) {
  const TextosTipoEvento* textos = TextosDoTipo(TipoEvento);
  if (textos == nullptr) return "Não Definido";
  return std::string(textos->descricao.empty() ? textos->descEvento : textos->descricao);
}

// ---- Writer ----

TEventoNFe::TEventoNFe(const Clock& clock) : FClock(clock) {}

std::unique_ptr<TOrvXmlWriterOptions> TEventoNFe::NewOptions() const {
  return std::make_unique<TOrvXmlWriterOptions>();
}

// The old alerts and document are dropped first, so it can be called again after the events
// change. The result is true even when alerts were raised; callers must look at ListaDeAlertas to
// learn whether the content was accepted.
bool TEventoNFe::GerarXml() {
  ListaDeAlertas().clear();
  Document().Clear();

  std::unique_ptr<TOrvXmlNode> raiz = NewElement("envEvento");
  raiz->SetNamespace(kNFeNamespace);
  raiz->SetAttribute("versao", Versao);
  // The document takes ownership of the root, which leaves raiz empty. The returned pointer is the
  // one to use from here on.
  TOrvXmlNode* envEvento = Document().SetRoot(std::move(raiz));
  envEvento->AppendChild(
      WriteField(tcInt64, "#1", "idLote", 1, 15, 1, Variant(idLote), "Numero do Lote"));
  // The items are passed by non-const reference because GerarEvento stores the built id and the
  // time offset back in each one.
  for (TInfEventoCollectionItem& item : FEvento) GerarEvento(*envEvento, item);
  if (FEvento.Count() > kMaximoEventos) {
    AddAlert("#1", "evento", {},
             std::string(kOcorrenciasExcedidas) + std::to_string(kMaximoEventos));
  }

  // The line breaks are replaced by nothing, so FXmlEnvio holds the lot as one unbroken line.
  FXmlEnvio = NormalizeLineBreaks(Document().Xml(), "");
  return true;
}

// Children are appended in list order. The event schemas demand a fixed sequence, so swapping two
// rows in a caller can make the message fail validation even with correct values.
void TEventoNFe::Escrever(TOrvXmlNode& pai, std::initializer_list<evento::Campo> campos) {
  for (const Campo& c : campos) {
    pai.AppendChild(
        WriteField(c.tipo, c.id, c.tag, c.min, c.max, c.ocorrencias, c.valor, c.descricao));
  }
}

// The length alone chooses the element: 14 characters give CNPJ, and anything else, an empty text
// included, gives CPF. The value is written first and checked after, so a wrong document still
// appears in the XML together with its alert. The caller passes bare digits.
void TEventoNFe::EscreverDocumento(TOrvXmlNode& pai, std::string_view idCNPJ,
                                   std::string_view idCPF, const std::string& documento) {
  if (documento.size() == 14) {
    Escrever(pai, {{tcStr, idCNPJ, "CNPJ", 14, 14, 1, documento, "CNPJ(MF)"}});
    if (!IsValidCNPJ(documento)) AddAlert(idCNPJ, "CNPJ", "CNPJ(MF)", kConteudoInvalido);
  } else {
    Escrever(pai, {{tcStr, idCPF, "CPF", 11, 11, 1, documento, "CPF"}});
    if (!IsValidCPF(documento)) AddAlert(idCPF, "CPF", "CPF", kConteudoInvalido);
  }
}

std::string TEventoNFe::DataHoraComFuso(TDateTime valor, std::string_view uf) const {
  // A date of 0 means not given and yields an empty text instead of a formatted zero date.
  if (valor == 0) return {};
  // The offset depends on both the state and the date. A time zone configuration set on this
  // object goes before the shared one.
  return DateTimeWithOffsetForState(uf, valor,
                                    FTimeZoneConf ? *FTimeZoneConf : TimeZoneConfInstance().Get());
}

// Writes one event in a fixed order: Id, header, author, key and type data, detail, signature. It
// also updates the item: inf.id and inf.dhEventoFuso are overwritten on each run.
void TEventoNFe::GerarEvento(TOrvXmlNode& envEvento, TInfEventoCollectionItem& item) {
  TInfEvento& inf = item.InfEvento;
  // Rebuilt from type, key and sequence each time, so an id assigned earlier is lost. After
  // changing one of the three, GerarXml must run again, and a signature made over the former Id no
  // longer matches.
  inf.id = "ID" + inf.TipoEvento() + KeepDigits(inf.chNFe) + SequenciaDoId(inf.nSeqEvento);
  // 2 + 6 + 44 + 2 characters make 54. A key with 43 digits gives 53 and raises the alert.
  if (TextLength(inf.id) < kTamanhoId) AddAlert("HP07", "ID", {}, "ID de Evento inválido");

  // Accents stay in the interested-party and conciliation-cancellation events only.
  TOrvXmlWriterOptions& opcoes = Opcoes();
  // The options object is shared by the events of the lot. The destructor puts the accent setting
  // back on every way out, an exception included; without it, one interested-party event would
  // change how the events after it are written.
  struct Restaurar {
    TOrvXmlWriterOptions& opcoes;
    bool retirarAcentos;
    ~Restaurar() { opcoes.RetirarAcentos = retirarAcentos; }
  } restaurar{opcoes, opcoes.RetirarAcentos};

  // The event is built apart and joins envEvento only at the end of the method, so an exception on
  // the way leaves no half-written event in the lot.
  std::unique_ptr<TOrvXmlNode> evento = NewElement("evento");
  evento->SetNamespace(kNFeNamespace);
  evento->SetAttribute("versao", Versao);
  std::unique_ptr<TOrvXmlNode> infEvento = NewElement("infEvento");
  infEvento->SetAttribute("Id", inf.id);

  // Read once because it serves twice: as the cOrgao element and, turned into a state
  // abbreviation, to choose the time zone of dhEvento.
  const int cOrgao = inf.cOrgao();
  Escrever(*infEvento, {{tcInt, "HP08", "cOrgao", 1, 2, 1, cOrgao},
                        {tcStr, "HP09", "tpAmb", 1, 1, 1, TipoAmbienteToStr(inf.tpAmb),
                         "Identificação do Ambiente"}});

  // The author: the emitter of the key when none is given; an individual emitter (series
  // 910-969) signs with the CPF inside the 14 digits, except in the recipient's manifests.
  std::string autor = KeepDigits(inf.CNPJ);
  if (autor.empty()) autor = AccessKeyEmitterDocument(inf.chNFe);
  const int serie = AccessKeySeries(KeepDigits(inf.chNFe));
  if (autor.size() == 14 && serie >= 910 && serie <= 969 && !EhManifestacao(inf.tpEvento)) {
    // Drops the three filling zeros before the CPF: "00012345678901" becomes "12345678901". With
    // 11 digits left, EscreverDocumento then writes a CPF element instead of a CNPJ.
    autor = autor.substr(3);
  }
  EscreverDocumento(*infEvento, "HP10", "HP11", autor);

  // The event keeps the offset it is written with, which its form prints by.
  const std::string dhEvento = DataHoraComFuso(inf.dhEvento, StateCodeToAbbrev(cOrgao));
  inf.dhEventoFuso = TimeZoneSuffixOf(dhEvento);
  Escrever(*infEvento, {{tcStr, "HP12", "chNFe", 44, 44, 1, inf.chNFe, "Chave do DFe"},
                        {tcStr, "HP13", "dhEvento", 1, 50, 1, dhEvento},
                        {tcInt, "HP14", "tpEvento", 6, 6, 1, StrToIntDef(inf.TipoEvento(), 0)},
                        {tcInt, "HP15", "nSeqEvento", 1, 2, 1, inf.nSeqEvento},
                        {tcStr, "HP16", "verEvento", 1, 4, 1, Versao}});
  // This checks the key's content, while the chNFe row above gives only its length. The event is
  // written either way.
  if (!IsValidAccessKey(inf.chNFe)) AddAlert("HP12", "chNFe", {}, "Chave de NF-e inválida");

  // Must come before GerarDetEvento, since these two details hold fixed texts with accents, such
  // as "Cancelamento Conciliação Financeira", which would otherwise lose them. The header fields
  // above still follow the configured setting.
  if (inf.tpEvento == teAtorInteressadoNFe || inf.tpEvento == teCancConcFinanceira) {
    opcoes.RetirarAcentos = false;
  }
  // A type outside the leading table rows gets its header and no detEvento.
  if (TemDetalhe(inf.tpEvento)) GerarDetEvento(*infEvento, inf);

  evento->AppendChild(std::move(infEvento));
  // An event not yet signed has an empty URI and goes out without a Signature element. When there
  // is one, it must follow infEvento, as the schema orders them.
  if (!item.signature.URI.empty()) evento->AppendChild(BuildSignatureNode(item.signature));
  envEvento.AppendChild(std::move(evento));
}

// Each detail starts with descEvento, then the switch adds what the type needs. The element is
// attached to its parent at once, so the cases append straight to the tree.
void TEventoNFe::GerarDetEvento(TOrvXmlNode& infEvento, const TInfEvento& inf) {
  const TDetEvento& det = inf.detEvento;
  TOrvXmlNode* detEvento = infEvento.AddChild("detEvento");
  detEvento->SetAttribute("versao", Versao);
  // The conciliation events number their fields in the P series, so only the id of the descEvento
  // row changes, not the element.
  const bool conciliacao = inf.tpEvento == teConcFinanceira || inf.tpEvento == teCancConcFinanceira;
  Escrever(*detEvento,
           {{tcStr, conciliacao ? "P19" : "HP19", "descEvento", 4, 60, 1, inf.DescEvento()}});

  // This state sets the time zone of the EPEC and delivery-proof dates. The delivery failure
  // passes det.UF instead, so that field must be filled for its dates.
  const std::string ufAutor = StateCodeToAbbrev(det.cOrgaoAutor);
  switch (inf.tpEvento) {
    case teCCe:
      Escrever(*detEvento, {{tcStr, "HP20", "xCorrecao", 15, 1000, 1, det.xCorrecao},
                            {tcStr, "HP20a", "xCondUso", 1, 5000, 1, det.xCondUso()}});
      break;
    case teCancelamento:
      Escrever(*detEvento, {NProt("HP20", det.nProt), XJust("HP21", det.xJust)});
      break;
    case teManifDestOperNaoRealizada:
      Escrever(*detEvento, {XJust("HP20", det.xJust)});
      break;
    case teEPECNFe:
      Escrever(*detEvento, {COrgaoAutor("HP20", det.cOrgaoAutor),
                            TpAutorEmitente("HP21"),
                            VerAplic("HP22", det.verAplic),
                            {tcStr, "HP23", "dhEmi", 1, 50, 1, DataHoraComFuso(det.dhEmi, ufAutor)},
                            {tcStr, "HP24", "tpNF", 1, 1, 1, TipoNFeToStr(det.tpNF)},
                            {tcStr, "HP25", "IE", 2, 14, 1, det.IE}});
      GerarDestinatarioEPEC(*detEvento, inf);
      break;
    case tePedProrrog1:
    case tePedProrrog2:
      Escrever(*detEvento, {NProt("HP20", det.nProt)});
      // Each item becomes its own itemPedido element, with the item number as an attribute and the
      // quantity as a child.
      for (const TitemPedidoCollectionItem& pedido : det.itemPedido) {
        TOrvXmlNode* itemPedido = detEvento->AppendChild(NewElement("itemPedido"));
        itemPedido->SetAttribute("numItem", std::to_string(pedido.numItem));
        Escrever(*itemPedido, {{tcDe2, "HP22", "qtdeItem", 1, 15, 1, Valor(pedido.qtdeItem)}});
      }
      if (det.itemPedido.Count() > kMaximoItensPedido) {
        AddAlert("#1", "itemPedido", {},
                 std::string(kOcorrenciasExcedidas) + std::to_string(kMaximoItensPedido));
      }
      break;
    case teCanPedProrrog1:
    case teCanPedProrrog2:
      // An order is cancelled by its event Id, hence the exact 54 characters: the length
      // GerarEvento builds.
      Escrever(*detEvento, {{tcStr, "HP20", "idPedidoCancelado", 54, 54, 1, det.idPedidoCancelado},
                            {tcStr, "HP21", "nProt", 15, 15, 1, det.nProt}});
      break;
    case teCancSubst:
      Escrever(*detEvento, {COrgaoAutor("HP20", det.cOrgaoAutor),
                            TpAutorEmitente("HP21"),
                            VerAplic("HP22", det.verAplic),
                            NProt("HP23", det.nProt),
                            XJust("HP24", det.xJust),
                            {tcStr, "HP25", "chNFeRef", 44, 44, 1, det.chNFeRef, "Chave do DFe"}});
      if (!IsValidAccessKey(det.chNFeRef)) {
        AddAlert("HP31", "chNFeRef", {}, "Chave de NF-e Refenciada inválida");
      }
      break;
    case teComprEntregaNFe:
      Escrever(*detEvento, {COrgaoAutor("HP20", det.cOrgaoAutor),
                            TpAutorEmitente("HP21"),
                            VerAplic("HP22", det.verAplic),
                            {tcStr, "HP23", "dhEntrega", 25, 25, 1,
                             DataHoraComFuso(det.dhEntrega, ufAutor), "Data de emissão"},
                            {tcStr, "HP24", "nDoc", 2, 20, 1, det.nDoc},
                            {tcStr, "HP25", "xNome", 2, 60, 1, det.xNome},
                            {tcDe6, "HP26", "latGPS", 1, 10, 0, det.latGPS},
                            {tcDe6, "HP27", "longGPS", 1, 11, 0, det.longGPS},
                            {tcStr, "HP28", "hashComprovante", 28, 28, 1, det.hashComprovante},
                            {tcStr, "HP29", "dhHashComprovante", 25, 25, 1,
                             DataHoraComFuso(det.dhHashComprovante, ufAutor), "Data de emissão"}});
      break;
    case teCancComprEntregaNFe:
      Escrever(*detEvento, {COrgaoAutor("HP20", det.cOrgaoAutor), TpAutorEmitente("HP21"),
                            VerAplic("HP22", det.verAplic), NProtEvento("HP23", det.nProtEvento)});
      break;
    case teAtorInteressadoNFe:
      Escrever(*detEvento, {COrgaoAutor("HP20", det.cOrgaoAutor),
                            {tcStr, "HP21", "tpAutor", 1, 1, 1, TipoAutorToStr(det.tpAutor)},
                            VerAplic("HP22", det.verAplic)});
      // The parties stand between verAplic and tpAutorizacao, which is why the rows of this event
      // are written in separate calls.
      for (const evento::TautXMLCollectionItem& parte : det.autXML) {
        detEvento->AppendChild(NewElement("autXML"))
            ->AppendChild(WriteCNPJOrCPF("HP24", "HP25", true, true, parte.CNPJCPF));
      }
      if (det.autXML.Count() > kMaximoAutXML) {
        AddAlert("#1", "autXML", {},
                 std::string(kOcorrenciasExcedidas) + std::to_string(kMaximoAutXML));
      }
      Escrever(*detEvento,
               {{tcStr, "HP27", "tpAutorizacao", 1, 1, 0, AutorizacaoToStr(det.tpAutorizacao)}});
      // The conditions text is a declaration of permission, so it goes in only when the author
      // grants it; with another value the element is left out.
      if (det.tpAutorizacao == TAutorizacao::taPermite) {
        Escrever(*detEvento,
                 {{tcStr, "HP28", "xCondUso", 1, 255, 1, kCondicoesUsoAtorInteressado}});
      }
      break;
    case teInsucessoEntregaNFe:
      Escrever(*detEvento, {COrgaoAutor("P20", det.cOrgaoAutor),
                            VerAplic("P21", det.verAplic),
                            {tcStr, "P30", "dhTentativaEntrega", 1, 50, 1,
                             DataHoraComFuso(det.dhTentativaEntrega, det.UF)},
                            {tcInt, "P31", "nTentativa", 3, 3, 0, det.nTentativa},
                            {tcStr, "P32", "tpMotivo", 1, 1, 1, TpMotivoToStr(det.tpMotivo)}});
      // The free text explains the reason "other" only. For another reason a filled xJustMotivo is
      // ignored.
      if (det.tpMotivo == TtpMotivo::tmOutro) {
        Escrever(*detEvento, {{tcStr, "P33", "xJustMotivo", 25, 250, 0, det.xJustMotivo}});
      }
      // A separate call because xJustMotivo, when present, has to stand between tpMotivo and these
      // fields.
      Escrever(*detEvento,
               {{tcDe6, "P34", "latGPS", 1, 10, 0, det.latGPS},
                {tcDe6, "P35", "longGPS", 1, 11, 0, det.longGPS},
                {tcStr, "P36", "hashTentativaEntrega", 20, 20, 1, det.hashTentativaEntrega},
                {tcStr, "P37", "dhHashTentativaEntrega", 25, 25, 0,
                 DataHoraComFuso(det.dhHashTentativaEntrega, det.UF)}});
      break;
    case teCancInsucessoEntregaNFe:
      Escrever(*detEvento, {COrgaoAutor("P20", det.cOrgaoAutor), VerAplic("P21", det.verAplic),
                            NProtEvento("HP23", det.nProtEvento)});
      break;
    case teConcFinanceira:
      Escrever(*detEvento, {VerAplic("P20", det.verAplic)});
      for (const TdetPagCollectionItem& pagamento : det.detPag) {
        GerarPagamento(*detEvento->AppendChild(NewElement("detPag")), pagamento);
      }
      if (det.detPag.Count() > kMaximoPagamentos) {
        AddAlert("#1", "dePag", {},
                 std::string(kOcorrenciasExcedidas) + std::to_string(kMaximoPagamentos));
      }
      break;
    case teCancConcFinanceira:
      Escrever(*detEvento, {VerAplic("P22", det.verAplic), NProtEvento("P23", det.nProtEvento)});
      break;
    default:
      // The three manifests without text carry only descEvento.
      break;
  }
}

// Writes the recipient and totals in one of two layouts, chosen by the document model in the key.
// In model 55 dest is written in each case and holds the totals; in other models dest may be
// missing and the totals stand beside it.
void TEventoNFe::GerarDestinatarioEPEC(TOrvXmlNode& detEvento, const TInfEvento& inf) {
  const TDetEvento& det = inf.detEvento;
  const TDestinatario& d = det.dest;
  const auto identificar = [&](TOrvXmlNode& dest) {
    Escrever(dest, {{tcStr, "HP27", "UF", 2, 2, 1, d.UF}});
    // A foreign id wins over CNPJCPF when both are filled. The state "EX" also takes this path by
    // itself, so an empty idEstrangeiro is then written as a required field and not replaced by a
    // CNPJ or CPF.
    if (!d.idEstrangeiro.empty() || d.UF == "EX") {
      Escrever(dest, {{tcStr, "HP30", "idEstrangeiro", 5, 20, 1, d.idEstrangeiro}});
    } else {
      EscreverDocumento(dest, "HP28", "HP29", KeepDigits(d.CNPJCPF));
    }
  };
  // The two total rows are prepared once because both layouts use them, under different parents.
  const Campo vNF = {tcDe2, "HP32", "vNF", 1, 15, 1, Valor(det.vNF), "Valor Total do DF-e"};
  const Campo vICMS = {tcDe2, "HP33", "vICMS", 1, 15, 1, Valor(det.vICMS), "Valor do ICMS"};

  // The model is digits 21 and 22 of the key, after 2 of state, 4 of year and month and 14 of
  // emitter document. Copy counts from 1. Punctuation is removed first, so that it can't shift the
  // position.
  if (Copy(KeepDigits(inf.chNFe), 21, 2) == "55") {
    TOrvXmlNode* dest = detEvento.AppendChild(NewElement("dest"));
    identificar(*dest);
    Escrever(*dest, {{tcStr, "HP31", "IE", 2, 14, 0, d.IE},
                     vNF,
                     vICMS,
                     {tcDe2, "HP34", "vST", 1, 15, 1, Valor(det.vST),
                      "Valor TOTAL Icms substituição Tributária"}});
    return;
  }
  // Outside model 55 the recipient is optional, and is written only with a state and some
  // identification. A state alone gives no dest element.
  if (!d.UF.empty() && (!d.CNPJCPF.empty() || !d.idEstrangeiro.empty())) {
    identificar(*detEvento.AppendChild(NewElement("dest")));
  }
  Escrever(detEvento, {vNF, vICMS});
}

void TEventoNFe::GerarPagamento(TOrvXmlNode& detPag, const TdetPagCollectionItem& p) {
  Escrever(
      detPag,
      {{tcStr, "P22", "indPag", 1, 1, 0, IndicadorPagamentoToStr(p.indPag),
        "Indicador da forma de pagamento"},
       {tcStr, "P23", "tPag", 2, 2, 1, FormaPagamentoToStr(p.tPag), "Forma de Pagamento"},
       {tcStr, "P24", "xPag", 2, 60, 0, p.xPag, "Descrição da forma de Pagamento"},
       {tcDe2, "P25", "vPag", 1, 15, 1, Valor(p.vPag), "Valor do Pagamento"},
       {tcDat, "P26", "dPag", 10, 10, 1, p.dPag, "Data de pagamento do Documento de Arrecadação"}});
  // One of the two fields is enough to open the group, and then both are written as required. An
  // event with CNPJPag but no UFPag thus sends an empty state to the writer instead of dropping
  // the group.
  if (!p.CNPJPag.empty() || !p.UFPag.empty()) {
    Escrever(detPag,
             {{tcStr, "P28", "CNPJPag", 14, 14, 1, p.CNPJPag, "CNPJ Transacional do Pagamento"},
              {tcStr, "P29", "UFPag", 2, 2, 1, p.UFPag,
               "UF do CNPJ do estabelecimento onde o pagamento foi "
               "processado/transacionado/recebido"},
              {tcStr, "P30", "CNPJIF", 14, 14, 0, p.CNPJIF,
               "CNPJ da instituição financeira, de pagamento, adquirente ou subadquirente."},
              {tcStr, "P31", "tBand", 2, 2, 0, BandeiraCartaoToStr(p.tBand),
               "Bandeira da Operadora de Cartão"},
              {tcStr, "P32", "cAut", 1, 128, 0, p.cAut, "Número da Autorização"}});
  }
  // The beneficiary follows the same rule as the payer: either field opens the pair and both are
  // then required.
  if (!p.CNPJReceb.empty() || !p.UFReceb.empty()) {
    Escrever(detPag, {{tcStr, "P28", "CNPJReceb", 14, 14, 1, p.CNPJReceb,
                       "CNPJ do beneficiário do pagamento"},
                      {tcStr, "P29", "UFReceb", 2, 2, 1, p.UFReceb,
                       "UF do CNPJ do estabelecimento beneficiário do pagamento."}});
  }
}

// The corrections, cancellations and manifests are named by the lot number; the other types by the
// key of the first event. Lot 7 with a correction gives "7-cce.xml".
std::string TEventoNFe::ObterNomeArquivo(TpcnTpEvento tpEvento) const {
  const std::string lote = std::to_string(idLote);
  // An empty lot gives an empty key, so asking for the name does not fail on a missing first item.
  const std::string chave = FEvento.Count() > 0 ? FEvento.Items(0).InfEvento.chNFe : std::string();
  switch (tpEvento) {
    case teCCe:
      return lote + "-cce.xml";
    case teCancelamento:
    case teCancSubst:
      return lote + "-can-eve.xml";
    case teManifDestConfirmacao:
    case teManifDestCiencia:
    case teManifDestDesconhecimento:
    case teManifDestOperNaoRealizada:
      return lote + "-man-des.xml";
    case teEPECNFe:
      return chave + "-ped-epec.xml";
    case tePedProrrog1:
    case tePedProrrog2:
      return chave + "-ped-prorr.xml";
    case teCanPedProrrog1:
    case teCanPedProrrog2:
      return chave + "-can-prorr.xml";
    case teComprEntregaNFe:
      return chave + "-comp-entr.xml";
    case teCancComprEntregaNFe:
      return chave + "-can-entr.xml";
    case teAtorInteressadoNFe:
      return chave + "-ator-inter.xml";
    default:
      // A type without a case above raises an exception, so that no file is saved under an
      // incomplete name.
      throw EventoException("Obter nome do arquivo de Evento não Implementado!");
  }
}

// ---- INI ----

bool TEventoNFe::LerFromIni(const std::string& AIniString, bool CCe) {
  IniFile ini;
  LoadIniFromTextOrFile(AIniString, ini);
  FEvento.Clear();
  // The lot number may stand in either section: EVENTO goes first, then CCE, and with neither the
  // lot is 0.
  idLote = Int64OuZero(ini.ReadString("EVENTO", "idLote", ini.ReadString("CCE", "idLote", "0")));

  const auto dataHora = [&](const std::string& secao, std::string_view chave) {
    return ParseDateTimeText(ini.ReadString(secao, chave), "", FClock);
  };
  // Text that is no number gives 0 and does not stop the reading.
  const auto decimal = [&](const std::string& secao, std::string_view chave) {
    return ParseDecimalTextOrDefault(ini.ReadString(secao, chave), 0);
  };
  const auto valor = [&](const std::string& secao, std::string_view chave) {
    return Currency::FromDouble(decimal(secao, chave));
  };
  // A converter's value for the text (its first value when the text is no code).
  const auto enumeracao = [&](auto conversor, const std::string& secao, std::string_view chave,
                              std::string_view padrao) {
    // The flag is required by the converters but not used: an unknown code is accepted silently as
    // the converter's first value.
    bool ok = false;
    return conversor(ok, ini.ReadString(secao, chave, padrao));
  };
  // The numbered sections go on across the events of the file.
  int proximoItemPedido = 1;
  int proximoPagamento = 1;

  for (int numero = 1;; ++numero) {
    const std::string secao = "EVENTO" + ZeroFillInteger(numero, 3);
    const std::string chave = ini.ReadString(secao, "chNFe");
    // Sections are read from EVENTO001 upwards until the first one without a key. With 001, 002
    // and 004 in the file, only two events are read, so the numbering must have no gaps.
    if (chave.empty() || chave == "FIM") break;

    TInfEventoCollectionItem& item = FEvento.New();
    TInfEvento& inf = item.InfEvento;
    TDetEvento& det = inf.detEvento;
    inf.chNFe = chave;
    inf.SetcOrgao(ini.ReadInteger(secao, "cOrgao", 0));
    inf.CNPJ = ini.ReadString(secao, "CNPJ");
    inf.dhEvento = dataHora(secao, "dhEvento");
    // The parameter overrides the tpEvento key of the section, which may then be missing.
    inf.tpEvento = CCe ? teCCe : enumeracao(StrToTpEventoNFe, secao, "tpEvento", "");
    inf.nSeqEvento = ini.ReadInteger(secao, "nSeqEvento", 1);
    inf.versaoEvento = ini.ReadString(secao, "versaoEvento", "1.00");
    det.cOrgaoAutor = ini.ReadInteger(secao, "cOrgaoAutor", 0);
    det.verAplic = ini.ReadString(secao, "verAplic", "1.0");

    // The EPEC has its own set of keys. Texts such as xJust and nProt are read in the other branch
    // only and stay at their defaults here.
    if (inf.tpEvento == teEPECNFe) {
      det.tpAutor = enumeracao(StrToTipoAutor, secao, "tpAutor", "1");
      det.dhEmi = dataHora(secao, "dhEmi");
      det.tpNF = enumeracao(StrToTipoNFe, secao, "tpNF", "1");
      det.IE = ini.ReadString(secao, "IE");
      det.vNF = valor(secao, "vNF");
      det.vICMS = valor(secao, "vICMS");
      det.vST = valor(secao, "vST");
      // This section has no number, so the EPEC events of one file share the same recipient.
      det.dest.UF = ini.ReadString("DEST", "DestUF");
      det.dest.CNPJCPF = ini.ReadString("DEST", "DestCNPJCPF");
      det.dest.IE = ini.ReadString("DEST", "DestIE");
    } else {
      det.xCorrecao = ini.ReadString(secao, "xCorrecao");
      det.SetxCondUso(ini.ReadString(secao, "xCondUso"));
      det.nProt = ini.ReadString(secao, "nProt");
      det.xJust = ini.ReadString(secao, "xJust");
      det.chNFeRef = ini.ReadString(secao, "chNFeRef");
      det.nProtEvento = ini.ReadString(secao, "nProtEvento");
    }

    switch (inf.tpEvento) {
      case tePedProrrog1:
      case tePedProrrog2:
        for (;; ++proximoItemPedido) {
          const std::string secaoItem = "itemPedido" + ZeroFillInteger(proximoItemPedido, 3);
          const std::string quantidade = ini.ReadString(secaoItem, "qtdeItem", "FIM");
          // The quantity decides whether an item exists. The default "FIM" has no digits, so a
          // missing section ends the list just as a literal "FIM" does.
          if (KeepDigits(quantidade).empty()) break;
          TitemPedidoCollectionItem& pedido = det.itemPedido.New();
          pedido.qtdeItem = Currency::FromDouble(ParseDecimalText(quantidade));
          pedido.numItem = ini.ReadInteger(secaoItem, "numItem", 0);
        }
        break;
      case teCanPedProrrog1:
      case teCanPedProrrog2:
        det.idPedidoCancelado = ini.ReadString(secao, "idPedidoCancelado");
        break;
      case teComprEntregaNFe:
        det.tpAutor = enumeracao(StrToTipoAutor, secao, "tpAutor", "1");
        det.dhEntrega = dataHora(secao, "dhEntrega");
        det.nDoc = ini.ReadString(secao, "nDoc");
        det.xNome = ini.ReadString(secao, "xNome");
        det.latGPS = decimal(secao, "latGPS");
        det.longGPS = decimal(secao, "longGPS");
        det.hashComprovante = ini.ReadString(secao, "hashComprovante");
        det.dhHashComprovante = dataHora(secao, "dhHashComprovante");
        break;
      case teCancComprEntregaNFe:
        det.tpAutor = enumeracao(StrToTipoAutor, secao, "tpAutor", "1");
        det.nProtEvento = ini.ReadString(secao, "nProtEvento");
        break;
      case teAtorInteressadoNFe:
        det.tpAutor = enumeracao(StrToTipoAutor, secao, "tpAutor", "1");
        det.tpAutorizacao = enumeracao(StrToAutorizacao, secao, "tpAutorizacao", "");
        // Unlike the items and payments, these sections have two digits and are counted from
        // autXML01 again for each event.
        for (int parte = 1;; ++parte) {
          const std::string documento =
              KeepDigits(ini.ReadString("autXML" + ZeroFillInteger(parte, 2), "CNPJCPF", "FIM"));
          if (documento.empty()) break;
          det.autXML.New().CNPJCPF = documento;
        }
        break;
      case teInsucessoEntregaNFe:
        // Replaces the value read before the switch, whose default is 0: without the key in the
        // section, this event gets 92.
        det.cOrgaoAutor = ini.ReadInteger(secao, "cOrgaoAutor", 92);
        det.dhTentativaEntrega = dataHora(secao, "dhTentativaEntrega");
        det.nTentativa = ini.ReadInteger(secao, "nTentativa", 1);
        det.tpMotivo = enumeracao(StrToTpMotivo, secao, "tpMotivo", "1");
        det.xJustMotivo = ini.ReadString(secao, "xJustMotivo");
        det.latGPS = decimal(secao, "latGPS");
        det.longGPS = decimal(secao, "longGPS");
        det.hashTentativaEntrega = ini.ReadString(secao, "hashTentativaEntrega");
        det.dhHashTentativaEntrega = dataHora(secao, "dhHashTentativaEntrega");
        det.UF = ini.ReadString(secao, "UF");
        break;
      case teCancInsucessoEntregaNFe:
        det.cOrgaoAutor = ini.ReadInteger(secao, "cOrgaoAutor", 92);
        det.nProtEvento = ini.ReadString(secao, "nProtEvento");
        break;
      case teConcFinanceira:
        for (;; ++proximoPagamento) {
          const std::string secaoPag = "detPag" + ZeroFillInteger(proximoPagamento, 3);
          const std::string vPag = ini.ReadString(secaoPag, "vPag", "FIM");
          // vPag marks a payment as present. A section with other keys but no digits in vPag ends
          // the list.
          if (KeepDigits(vPag).empty()) break;
          TdetPagCollectionItem& pagamento = det.detPag.New();
          pagamento.vPag = Currency::FromDouble(ParseDecimalTextOrDefault(vPag, 0));
          pagamento.indPag = enumeracao(StrToIndicadorPagamento, secaoPag, "indPag", "");
          pagamento.tPag = enumeracao(StrToFormaPagamento, secaoPag, "tPag", "01");
          pagamento.xPag = ini.ReadString(secaoPag, "xPag");
          pagamento.dPag = dataHora(secaoPag, "dPag");
          pagamento.CNPJPag = ini.ReadString(secaoPag, "CNPJPag");
          pagamento.UFPag = ini.ReadString(secaoPag, "UFPag");
          pagamento.CNPJIF = ini.ReadString(secaoPag, "CNPJIF");
          pagamento.tBand = enumeracao(StrToBandeiraCartao, secaoPag, "tBand", "");
          pagamento.cAut = ini.ReadString(secaoPag, "cAut");
          pagamento.CNPJReceb = ini.ReadString(secaoPag, "CNPJReceb");
          pagamento.UFReceb = ini.ReadString(secaoPag, "UFReceb");
        }
        break;
      case teCancConcFinanceira:
        det.nProtEvento = ini.ReadString(secao, "nProtEvento");
        break;
      default:
        break;
    }
  }
  return true;
}

// ---- Event files ----

bool TEventoNFe::LerXML(const std::string& CaminhoArquivo) {
  std::ifstream arquivo(CaminhoArquivo, std::ios::binary);
  if (!arquivo) {
    throw EOrvDFeException(ToMessageText("Arquivo: " + CaminhoArquivo + " não encontrado"));
  }
  std::string texto = LerLimitado(arquivo, "Arquivo: " + CaminhoArquivo);
  // The UTF-8 mark takes three bytes. It is removed before decoding because otherwise it would
  // stand as a stray character ahead of the XML.
  if (StartsWithUtf8Bom(texto)) texto.erase(0, 3);
  return LerXMLFromString(DecodeUtf8OrAnsi(texto));
}

// The parsing is left to the reply reader, whose results are copied into a new event. The list is
// not cleared, so several files can be loaded one after another. The event is added even when the
// reader reports false, so callers must check the result.
bool TEventoNFe::LerXMLFromString(const std::string& AXML) {
  TRetEventoNFe leitor;
  leitor.XmlRetorno = AXML;
  const bool resultado = leitor.LerXml();

  TInfEventoCollectionItem& item = FEvento.New();
  item.XML = AXML;
  item.InfEvento = leitor.InfEvento;
  // The getter falls back to the state in the key when no code was read. Storing its result makes
  // that code explicit, so a later change of chNFe does not alter it.
  item.InfEvento.SetcOrgao(leitor.InfEvento.cOrgao());
  item.signature.Assign(leitor.signature);
  // Only the first reply is kept, as an event has room for one. Without a reply, RetInfEvento
  // stays as New created it.
  if (leitor.retEvento.Count() > 0) {
    item.RetInfEvento = leitor.retEvento.Items(0).RetInfEvento;
    // The file name and the pending keys are left out of the copied answer.
    item.RetInfEvento.NomeArquivo.clear();
    item.RetInfEvento.chNFePend.Clear();
  }
  return resultado;
}

}  // namespace orv
