/*
 * Joins a signed NFe element and its protocol into one nfeProc document. GerarXML works on the
 * texts held in XML_NFe and XML_prot or, when both are empty, has GerarDeArquivos fill them with
 * the help of one of three protocol builders. The key in chNFe has to be taken from the NF-e
 * before a builder runs, because the receipt and field builders use it. Problems collect in
 * Gerador.ListaDeAlertas, which also decides whether GerarXML goes on; an oversized file is thrown
 * as an exception instead.
 */
#include "nfe/model/proc_nfe.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/leitor.h"
#include "dfe/xml/libxml_parse.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe_reader_campos.h"
#include "nfe/model/nfe_writer.h"
#include "platform/path_case.h"

namespace orv {

namespace {

// Left open after xmlns so that the match does not depend on the namespace value or on further
// attributes.
constexpr std::string_view kInicioNFe = "<NFe xmlns";
constexpr std::string_view kFimNFe = "</NFe>";
// A signed NF-e or a consultation reply is far smaller; anything bigger is not one.
constexpr std::uintmax_t kTamanhoMaximoArquivo = 16u * 1024 * 1024;

// The fields that copying and comparing cover, in declared order.
template <class P>
auto Fields(P& p) {
  // Assign and operator== both work through this tuple of references, so a new field missing here
  // is neither copied nor compared.
  return std::tie(p.PathNFe, p.PathRetConsReciNFe, p.PathRetConsSitNFe, p.tpAmb, p.verAplic,
                  p.chNFe, p.dhRecbto, p.dhRecbtoFuso, p.nProt, p.digVal, p.cStat, p.xMotivo,
                  p.Versao, p.cMsg, p.xMsg, p.XML_NFe, p.XML_prot);
}

// The file's text as a line list reads it, every line followed by CR LF.
std::string Carregar(const std::string& caminho) {
  // With an error_code a missing file does not throw here; the load below deals with it. file_size
  // returns the largest uintmax_t on failure, so erro has to be tested before the size.
  std::error_code erro;
  const std::uintmax_t tamanho = std::filesystem::file_size(caminho, erro);
  if (!erro && tamanho > kTamanhoMaximoArquivo)
    throw EOrvDFeException("Arquivo \"" + caminho + "\" grande demais (" + std::to_string(tamanho) +
                           " bytes)");
  TLeitor leitor;
  leitor.CarregarArquivo(caminho);
  // Copied out because the reader is local and ends with this call.
  return std::string(leitor.Arquivo());
}

// Converts the value itself, so callers pass raw text; Elemento inserts its content unchanged and
// leaves conversion to the caller.
std::string Atributo(std::string_view nome, std::string_view valor) {
  return std::string(nome) + "=\"" + ConvertXmlEntities(valor, false, true) + "\"";
}

std::string Elemento(std::string_view tag, std::string_view conteudo) {
  const std::string nome(tag);
  return "<" + nome + ">" + std::string(conteudo) + "</" + nome + ">";
}

// The content of the first element of that name, as written.
std::string Conteudo(std::string_view xml, std::string_view tag) {
  return ExtractTagContent(xml, tag, false, false, false);
}

// Leaves protNFe and infProt open; kFimProtNFe closes them in reverse order after the fields.
std::string InicioProtNFe(std::string_view versao, std::string_view id) {
  return "<protNFe " + Atributo("versao", versao) + "><infProt " + Atributo("Id", id) + ">";
}
// The message pair of a protocol; the layout allows it only with a message, so nothing when both
// are empty.
std::string Mensagem(const std::string& cMsg, const std::string& xMsg) {
  // A text without a code still gets both elements: an empty cMsg with xMsg "Aviso" gives cMsg 0
  // followed by xMsg Aviso.
  if (Trim(cMsg).empty() && Trim(xMsg).empty()) return {};
  return Elemento("cMsg", cMsg.empty() ? "0" : cMsg) + Elemento("xMsg", xMsg);
}

constexpr std::string_view kFimProtNFe = "</infProt></protNFe>";

}  // namespace

// Assigning the tuples of references copies field by field into this object; Gerador is not in the
// tuple and keeps its output and alerts.
void TProcNFe::Assign(const TProcNFe& source) {
  if (&source != this) Fields(*this) = Fields(source);
}

bool TProcNFe::operator==(const TProcNFe& other) const {
  return Fields(*this) == Fields(other);
}

bool TProcNFe::GerarXML() {
  Gerador.ListaDeAlertas.clear();
  // A call that fails leaves no document behind, not even the previous one.
  Gerador.ArquivoFormatoXML.clear();

  // Files are read only when both texts are empty. With just one given, the other is reported as
  // missing and the paths are not looked at.
  if (XML_NFe.empty() && XML_prot.empty()) GerarDeArquivos();
  // Both texts are needed, given or found.
  if (Gerador.ListaDeAlertas.empty()) {
    if (XML_NFe.empty())
      Gerador.wAlerta("XR01", "NFE", "XML da NFe", kMsgNenhumValor);
    else if (XML_prot.empty())
      Gerador.wAlerta("XR01", "PROTNFE", "XML do protocolo", kMsgNenhumValor);
  }
  if (!Gerador.ListaDeAlertas.empty()) return false;

  const std::size_t inicio = XML_NFe.find(kInicioNFe);
  // The end is searched from behind the start marker, so an earlier closing tag cannot match. A
  // missing start passes npos on, and one test below covers both failures.
  const std::size_t fim =
      inicio == std::string::npos ? inicio : XML_NFe.find(kFimNFe, inicio + kInicioNFe.size());
  if (fim == std::string::npos) {
    Gerador.wAlerta("XR02", "NFE", "Elemento NFe", kMsgConteudoInvalido);
    return false;
  }
  // The length includes the closing tag: a start at 38 and an end tag at 5000 give 5000 + 6 - 38 =
  // 4968 characters. The view points into XML_NFe, which must stay unchanged until it is written.
  const std::string_view nfe =
      std::string_view(XML_NFe).substr(inicio, fim + kFimNFe.size() - inicio);
  // The same tag text goes into the check and the output, so what was parsed is what gets written.
  const std::string inicioProc =
      "nfeProc " + Atributo("versao", Versao) + " " + Atributo("xmlns", kNFeNamespace);
  // What cannot be read back never takes the place of a signed document.
  if (const std::string erro = libxml::WellFormedError("<" + inicioProc + ">" + std::string(nfe) +
                                                       XML_prot + "</nfeProc>");
      !erro.empty()) {
    Gerador.wAlerta("XR03", "NFEPROC", "Documento processado", erro);
    return false;
  }
  Gerador.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
  Gerador.wGrupo(inicioProc);
  Gerador.wTexto(nfe);
  Gerador.wTexto(XML_prot);
  Gerador.wGrupo("/nfeProc");
  // An alert added during the writing calls also makes the result false.
  return Gerador.ListaDeAlertas.empty();
}

void TProcNFe::GerarDeArquivos() {
  std::string nfe;
  if (IsRegularFile(PathNFe))
    nfe = Carregar(PathNFe);
  else
    Gerador.wAlerta("XR04", "NFE", "NFE", "Arquivo não encontrado");
  // Takes the key without its NFe prefix and replaces whatever chNFe held before.
  chNFe = TextBetweenMarkers(nfe, "Id=\"NFe", "\"");
  if (Trim(chNFe).empty())
    Gerador.wAlerta("XR01", "ID/NFE", "Numero da chave da NFe", kMsgNenhumValor);

  std::string prot;
  // A path that is set decides the source, whether or not its file exists: a missing reply file
  // raises an alert and does not fall back to the protocol fields.
  const bool recibo = !PathRetConsReciNFe.empty();
  const bool situacao = !PathRetConsSitNFe.empty();
  if (recibo && situacao) {
    Gerador.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO",
                    "Informe só um dos arquivos de retorno");
  } else if (recibo) {
    prot = ProtocoloDoRecibo();
  } else if (situacao) {
    prot = ProtocoloDaSituacao();
  } else if (!Trim(nProt).empty()) {
    prot = ProtocoloDosCampos();
  } else if (!chNFe.empty()) {
    // A signed document alone is not a processed one.
    Gerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", kMsgNenhumValor);
  } else {
    Gerador.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO", "Arquivo não encontrado");
  }
  // Both fields are set even after an alert and keep their texts, so a caller that wants the files
  // read again must clear both first.
  XML_NFe = nfe;
  XML_prot = prot;
}

// Walks the protNFe elements of the reply and returns the one whose chNFe equals this document's
// key and whose number is not blank. On a match nProt is updated as well.
std::string TProcNFe::ProtocoloDoRecibo() {
  if (!IsRegularFile(PathRetConsReciNFe)) {
    Gerador.wAlerta("XR06", "PROTOCOLO", "PROTOCOLO", "Arquivo não encontrado");
    return {};
  }
  // Only the protocol of this document's key is taken.
  std::string prot;
  TLeitor recibo;
  recibo.SetArquivo(Carregar(PathRetConsReciNFe));
  leitura::LerRepetidos(recibo, recibo.Arquivo(), "protNFe", [&](TLeitor& l, int) {
    const std::string chave = l.rCampo(TpcnTipoCampo::tcStr, "chNFe").ToString();
    const std::string numero = l.rCampo(TpcnTipoCampo::tcStr, "nProt").ToString();
    if (!chNFe.empty() && chave == chNFe && !Trim(numero).empty()) {
      nProt = numero;
      prot = l.Grupo();
      // Drops the alerts left by earlier protocols of the same reply: if the matching one is
      // third, the first two have each added an alert by now.
      Gerador.ListaDeAlertas.clear();
      return false;
    }
    Gerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", kMsgNenhumValor);
    return true;
  });
  // Covers a reply without any protNFe, where the callback never ran and so added no alert.
  if (prot.empty() && Gerador.ListaDeAlertas.empty())
    Gerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", kMsgNenhumValor);
  return prot;
}

// Builds a new protNFe from pieces of the reply. The contents are inserted as they were written
// there, so they are not converted a second time.
std::string TProcNFe::ProtocoloDaSituacao() {
  if (!IsRegularFile(PathRetConsSitNFe)) {
    Gerador.wAlerta("XR06", "SITUAÇÃO", "SITUAÇÃO", "Arquivo não encontrado");
    return {};
  }
  const std::string resposta = Carregar(PathRetConsSitNFe);
  const std::string status = Trim(Conteudo(resposta, "cStat"));
  // A cancelled document carries its cancellation in place of the authorisation.
  const bool cancelada = status == "101" || status == "151" || status == "155";
  // Status 100 reads infProt, while 101 reads infCanc; the date and number below then belong to
  // the cancellation.
  const std::string parte = cancelada ? TextBetweenMarkers(resposta, "<infCanc", "</infCanc>")
                                      : TextBetweenMarkers(resposta, "<infProt", "</infProt>");
  // A reply without a protocol (a rejection, a document unknown to the authority) has none to give.
  if (Trim(Conteudo(parte, "nProt")).empty()) {
    Gerador.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", kMsgNenhumValor);
    return {};
  }
  std::string prot = InicioProtNFe(Versao, "ID" + Conteudo(parte, "nProt"));
  // The loops are split to keep the element order while switching source: these fields come from
  // their first occurrence in the whole reply, dhRecbto and nProt only from the chosen part.
  for (const char* tag : {"tpAmb", "verAplic", "chNFe"})
    prot += Elemento(tag, Conteudo(resposta, tag));
  for (const char* tag : {"dhRecbto", "nProt"}) prot += Elemento(tag, Conteudo(parte, tag));
  for (const char* tag : {"digVal", "cStat", "xMotivo"})
    prot += Elemento(tag, Conteudo(resposta, tag));
  return prot + Mensagem(Conteudo(resposta, "cMsg"), Conteudo(resposta, "xMsg")) +
         std::string(kFimProtNFe);
}

std::string TProcNFe::ProtocoloDosCampos() const {
  // The first two digits of the key give the state, for example 35 for SP, unless verAplic starts
  // with SV. An empty key gives code 0.
  const std::string uf = verAplic.starts_with("SV")
                             ? std::string("SV")
                             : StateCodeToAbbrev(StrToIntDef(chNFe.substr(0, 2), 0));
  std::string recebimento = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", dhRecbto);
  // Compared as text: "4.00" gets an offset for the state and date, "2.00" gets none.
  if (Versao >= "3.10") recebimento += UTCOffsetForState(uf, dhRecbto);
  const auto texto = [](std::string_view valor) { return ConvertXmlEntities(valor, false, true); };

  std::string prot =
      InicioProtNFe(Versao, nProt.find("ID") != std::string::npos ? nProt : "ID" + nProt);
  prot += Elemento("tpAmb", TipoAmbienteToStr(tpAmb));
  prot += Elemento("verAplic", texto(verAplic));
  prot += Elemento("chNFe", texto(chNFe));
  prot += Elemento("dhRecbto", recebimento);
  prot += Elemento("nProt", texto(nProt));
  prot += Elemento("digVal", texto(digVal));
  prot += Elemento("cStat", std::to_string(cStat));
  prot += Elemento("xMotivo", texto(xMotivo));
  // A code of zero or less counts as none, so Mensagem omits the pair unless xMsg has text. The
  // text is converted here because Mensagem does not do it.
  prot += Mensagem(cMsg > 0 ? std::to_string(cMsg) : std::string(), texto(xMsg));
  return prot + std::string(kFimProtNFe);
}

}  // namespace orv
