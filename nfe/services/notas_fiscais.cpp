/*
 * Keeps the documents the component works on and takes each one between text and model: reading,
 * writing, signing, checking, saving, printing and mailing. A NotaFiscal ties one model to a
 * reader and a writer built on it, and holds the document's text next to its signed text. GerarXML
 * and Assinar go from model to text, LerXML from text to model; an edit of the model reaches the
 * text only when it is written again. TNotasFiscais splits loaded text into documents, adds an
 * entry for each and repeats an operation over its entries. Signing, addresses, file writing and
 * mail go through the owning TOrvNFe.
 */
#include "nfe/services/notas_fiscais.h"

#include <array>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <utility>

#include "dfe/fiscal/access_key.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/libxml_parse.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe_reader.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

namespace {

constexpr std::string_view kDeclaracaoUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kQuebraLinha = "\r\n";

// The top-level elements a text of documents holds, each a whole document.
constexpr std::array<std::string_view, 3> kElementosDocumento = {"nfeProc", "procNFe", "NFe"};

// Position of the first start tag "<name" followed by a blank or ">" at or after `de`.
std::size_t InicioElemento(std::string_view texto, std::string_view nome, std::size_t de) {
  std::string abertura(1, '<');
  abertura.append(nome);
  for (std::size_t pos = texto.find(abertura, de); pos != std::string_view::npos;
       pos = texto.find(abertura, pos + 1)) {
    // The name must end here, or a longer one would pass: searching "NFe" accepts "<NFe xmlns="
    // and "<NFe>" but skips "<NFeX>". A tag cut off by the end of the text is no match either.
    const std::size_t depois = pos + abertura.size();
    if (depois < texto.size() &&
        (texto[depois] == '>' || texto[depois] == ' ' || texto[depois] == '\t' ||
         texto[depois] == '\r' || texto[depois] == '\n')) {
      return pos;
    }
  }
  return std::string_view::npos;
}

// The lines, each followed by CR LF.
std::string Linhas(const std::vector<std::string>& linhas) {
  std::string texto;
  for (const std::string& linha : linhas) texto.append(linha).append(kQuebraLinha);
  return texto;
}

}  // namespace

// Reads in blocks of 64 KiB and checks the size after each one, so an oversized input is refused
// at most one block past the limit instead of being held whole in memory.
std::string LerLimitado(std::istream& entrada, const std::string& origem) {
  std::string bytes;
  std::array<char, 64 * 1024> bloco{};
  while (entrada) {
    entrada.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    // The last block is usually short: read then sets the fail state, which ends the loop, but
    // gcount still tells how many bytes arrived and they must be kept.
    bytes.append(bloco.data(), static_cast<std::size_t>(entrada.gcount()));
    if (bytes.size() > kTamanhoMaximoXMLCarregado) {
      throw EOrvNFeException(ToMessageText(origem + " maior que o limite de " +
                                           std::to_string(kTamanhoMaximoXMLCarregado) + " bytes"));
    }
  }
  // Only a real input error raises. The end and fail states are the normal way out of the loop.
  if (entrada.bad()) throw EOrvNFeException(ToMessageText("Erro ao ler " + origem));
  return bytes;
}

// Cuts the text into whole documents, in order. A piece begins where the previous one ended, so an
// XML declaration in front of a document stays with it. Text after the last closing tag is
// dropped, and a document without its closing tag ends the split while the ones already found are
// returned.
std::vector<std::string> SepararDocumentosNFe(const std::string& Texto) {
  std::vector<std::string> documentos;
  std::size_t inicio = 0;
  for (;;) {
    // The document whose start tag comes first; it ends at its own closing tag.
    std::size_t abertura = std::string::npos;
    std::string_view elemento;
    for (std::string_view nome : kElementosDocumento) {
      const std::size_t pos = InicioElemento(Texto, nome, inicio);
      // The earliest tag wins, which keeps an envelope whole: with nfeProc at 38 and its inner NFe
      // at 90, nfeProc is taken and the search resumes after its closing tag, so the inner NFe is
      // not returned a second time. A name that is not found gives npos, which is never smaller.
      if (pos < abertura) {
        abertura = pos;
        elemento = nome;
      }
    }
    if (abertura == std::string::npos) break;
    std::string fechamento("</");
    fechamento.append(elemento).append(">");
    const std::size_t fim = Texto.find(fechamento, abertura);
    if (fim == std::string::npos) break;
    const std::size_t depois = fim + fechamento.size();
    documentos.push_back(Trim(std::string_view(Texto).substr(inicio, depois - inicio)));
    inicio = depois;
  }
  return documentos;
}

// ---- NotaFiscal ----

NotaFiscal::NotaFiscal(TNotasFiscais& Colecao)
    : FOrvNFe(Colecao.OrvNFe()),
      FConfiguracoes(Colecao.Configuracoes()),
      FNFe(std::make_unique<TNFe>()),
      FNFeW(std::make_unique<TNFeW>(*FNFe)),
      FNFeR(std::make_unique<TNFeR>(*FNFe)) {
  // The writer and the reader were built on this same object, so FNFe must be initialised before
  // them and must not be replaced by another object later. The values below are starting values
  // that a reading or the caller may overwrite.
  TNFe& nfe = *FNFe;
  nfe.Ide.tpNF = TpcnTipoNFe::tnSaida;
  nfe.Ide.indPag = TpcnIndicadorPagamento::ipVista;
  nfe.Ide.verProc = "OrvNFe";
  nfe.Emit.EnderEmit.xPais = "BRASIL";
  nfe.Emit.EnderEmit.cPais = kCodigoPaisBrasil;
  nfe.Emit.EnderEmit.nro = "SEM NUMERO";
  nfe.Dest.EnderDest.xPais = "BRASIL";
  nfe.Dest.EnderDest.cPais = kCodigoPaisBrasil;
  // These come from the configuration as it stands when the entry is created.
  const TGeralConfNFe& geral = FConfiguracoes.Geral();
  nfe.Ide.modelo = geral.ModeloDFCodigo();
  nfe.infNFe.Versao = VersaoDFToDbl(geral.VersaoDF());
  nfe.Ide.tpAmb = FConfiguracoes.WebServices().Ambiente();
  nfe.Ide.tpEmis = geral.FormaEmissao();
  if (const TOrvDFeDANFeReport* danfe = FOrvNFe.DANFE()) nfe.Ide.tpImp = danfe->TipoDANFE();
}

NotaFiscal::~NotaFiscal() = default;

// Replaces the text and brings what depends on it into line: the well-formed result is forgotten,
// and the signed text becomes this text if it carries a signature or empty if not. Storing a text
// in FXMLOriginal without these steps would leave a stale signed text behind.
void NotaFiscal::SetXMLOriginal(const std::string& AValue) {
  FXMLOriginal = EnsureUtf8XmlDeclaration(AValue);
  FBemFormado = false;
  FXMLAssinado = XmlHasSignature(FXMLOriginal) ? FXMLOriginal : std::string();
}

// Not a plain getter: with no signed text it runs Assinar, which rewrites the document from the
// model, may save a file and may raise.
const std::string& NotaFiscal::XMLAssinado() {
  if (FXMLAssinado.empty()) Assinar();
  return FXMLAssinado;
}

bool NotaFiscal::Confirmada() const {
  return TOrvNFe::CstatConfirmada(cStat());
}

bool NotaFiscal::Processada() const {
  return TOrvNFe::CstatProcessado(cStat());
}

bool NotaFiscal::Cancelada() const {
  return TOrvNFe::CstatCancelada(cStat());
}

// The key without its prefix: "NFe" followed by 44 digits gives the 44 digits. An ID without
// digits gives an empty text, which CalcularNomeArquivoCompleto refuses.
std::string NotaFiscal::NumID() const {
  return KeepDigits(FNFe->infNFe.ID);
}

std::string NotaFiscal::NomeModelo() const {
  return ModeloDFToPrefixo(FConfiguracoes.Geral().ModeloDF());
}

std::string NotaFiscal::GerarXML() {
  // Kept to notice below whether the writing changed the key.
  const std::string idAnterior = FNFe->infNFe.ID;
  const TGeralConfNFe& geral = FConfiguracoes.Geral();
  const TArquivosConfNFe& arquivos = FConfiguracoes.Arquivos();
  const TWebServicesConf& webServices = FConfiguracoes.WebServices();

  // The settings are copied to the writer at each writing, so a change in the configuration takes
  // effect the next time GerarXML runs.
  TNFeW& w = *FNFeW;
  w.Gerador.Opcoes.FormatoAlerta = geral.FormatoAlerta();
  w.Gerador.Opcoes.RetirarAcentos = geral.RetirarAcentos();
  w.Gerador.Opcoes.RetirarEspacos = geral.RetirarEspacos();
  w.Gerador.Opcoes.IdentarXML = geral.IdentarXML();
  w.Gerador.Opcoes.QuebraLinha = webServices.QuebradeLinha();
  w.Opcoes.NormatizarMunicipios = arquivos.NormatizarMunicipios();
  w.Opcoes.PathArquivoMunicipios = arquivos.PathArquivoMunicipios();
  w.Opcoes.CamposFatObrigatorios = geral.CamposFatObrigatorios();
  w.Opcoes.ForcarGerarTagRejeicao938 = geral.ForcarGerarTagRejeicao938();
  w.Opcoes.ForcarGerarTagRejeicao906 = geral.ForcarGerarTagRejeicao906();
  w.Opcoes.GerarTXTSimultaneamente = false;
  // The configuration's own time-zone setting: components on other threads keep theirs.
  w.SetTimeZoneConf(webServices.TimeZoneConf());
  w.IdCSRT = FConfiguracoes.RespTec().IdCSRT();
  w.CSRT = FConfiguracoes.RespTec().CSRT();
  w.VersaoDF = geral.VersaoDF();
  w.ModeloDF = geral.ModeloDF();
  w.tpAmb = webServices.Ambiente();
  w.tpEmis = geral.FormaEmissao();

  w.GerarXml();
  // A writing without a signature also empties the signed text here, so the next XMLAssinado signs
  // again.
  SetXMLOriginal(w.Gerador.ArquivoFormatoXML);

  // The stored file name was made for the previous key. With a new ID the default name is worked
  // out again in the same folder, so the new document does not take the old one's file; an
  // unchanged ID keeps the name, even one chosen by the caller.
  if (!FNomeArq.empty() && FNFe->infNFe.ID != idAnterior) {
    FNomeArq = CalcularNomeArquivoCompleto({}, SplitFileName(FNomeArq).Folder);
  }
  FAlertas = Linhas(w.Gerador.ListaDeAlertas);
  return FXMLOriginal;
}

// Writes the model, signs the text and puts the signature values back into the model. An NF-e ends
// there; an NFC-e is written a second time, because its QR code needs the digest that only exists
// after signing.
void NotaFiscal::Assinar() {
  const TGeralConfNFe& geral = FConfiguracoes.Geral();
  TNFe& nfe = *FNFe;
  const bool nfce = nfe.Ide.modelo == 65;
  if (nfce) {
    // The NFC-e's QR code depends on these, so they are checked before any signing. An identifier
    // that is not a number counts as 0 and is refused like a missing one.
    std::int64_t idCSC = 0;
    if (!TryStrToInt64(geral.IdCSC(), idCSC)) idCSC = 0;
    if (geral.CSC().empty() || idCSC == 0) FOrvNFe.GerarException("CSC/IdCSC não informado");
  }

  TDFeSSL& ssl = FOrvNFe.SSL();
  // The certificate is checked against the emitter's document only when OnAntesDeAssinar returns
  // false; a handler that returns true takes the place of this check.
  if (!FOrvNFe.OnAntesDeAssinar()) ssl.ValidarCNPJCertificado(nfe.Emit.CNPJCPF);

  // A signature the model still holds belongs to an earlier text: until the new one is made,
  // the document counts as unsigned.
  nfe.signature.Clear();
  // The text to sign is written afresh, so edits made to the model since the last writing are
  // covered by the signature.
  const std::string assinado = ssl.Assinar(EnsureUtf8XmlDeclaration(GerarXML()), "NFe", "infNFe");

  // The signature values as the document carries them.
  TSignature assinatura;
  assinatura.URI = TextBetweenMarkers(assinado, "Reference URI=\"", "\"");
  assinatura.DigestValue = ExtractTagContent(assinado, "DigestValue", false, false, true);
  assinatura.SignatureValue = ExtractTagContent(assinado, "SignatureValue", false, false, true);
  assinatura.X509Certificate = ExtractTagContent(assinado, "X509Certificate", false, false, true);

  if (!nfce) {
    // The signed text is already final. Both texts are set directly to the same value, so the
    // well-formed result has to be reset by hand, as SetXMLOriginal would do.
    nfe.signature.Assign(assinatura);
    FXMLAssinado = assinado;
    FXMLOriginal = assinado;
    FBemFormado = false;
  } else {
    // Both addresses first: a failure leaves the document unsigned rather than without them.
    const std::string destinatario =
        !nfe.Dest.idEstrangeiro.empty() ? nfe.Dest.idEstrangeiro : KeepDigits(nfe.Dest.CNPJCPF);
    // The digest of the new signature is one of the inputs, so this call cannot move ahead of the
    // signing. A foreign identifier takes precedence over the CNPJ or CPF, which goes in as digits
    // only.
    const std::string qrCode = FOrvNFe.GetURLQRCode(
        nfe.Ide.cUF, nfe.Ide.tpAmb, NumID(), Trim(destinatario), nfe.Ide.dEmi,
        nfe.Total.ICMSTot.vNF, nfe.Total.ICMSTot.vICMS, assinatura.DigestValue, nfe.infNFe.Versao);
    // From layout 4.00 on the address is looked up by state and environment; an older layout keeps
    // the one the model already has.
    const std::string urlChave =
        nfe.infNFe.Versao >= VersaoDFToDbl(TpcnVersaoDF::ve400)
            ? FOrvNFe.GetURLConsultaNFCe(nfe.Ide.cUF, nfe.Ide.tpAmb, nfe.infNFe.Versao)
            : nfe.infNFeSupl.urlChave;
    // The signature covers infNFe, so the second writing must reproduce that element exactly as it
    // was signed. Between the two writings change only the signature and infNFeSupl; any other
    // edit would invalidate the digest.
    nfe.signature.Assign(assinatura);
    nfe.infNFeSupl.qrCode = qrCode;
    nfe.infNFeSupl.urlChave = urlChave;
    // Written again: the writer puts the QR code and the signature from the model.
    GerarXML();
  }

  const TArquivosConfNFe& arquivos = FConfiguracoes.Arquivos();
  // With SalvarApenasNFeProcessadas on, nothing is saved at this point. Otherwise the signed text
  // goes to the name already set, or to the default one.
  if (arquivos.Salvar() && !arquivos.SalvarApenasNFeProcessadas()) {
    const std::string nome = !FNomeArq.empty() ? FNomeArq : CalcularNomeArquivoCompleto();
    FOrvNFe.GravarCaminho(nome, FXMLAssinado, true);
  }
}

// Shared by Validar and VerificarAssinatura. It hands the check the NFe element alone, with its
// namespace and without a surrounding envelope, taken from the signed text when there is one and
// from the original otherwise. Without such an element the check is not called and Erro says so.
bool NotaFiscal::ConferirElementoNFe(
    std::string& Erro,
    const std::function<bool(const std::string& xml, std::string& erro)>& Conferir) const {
  const std::string xml = ExtractElementWithNamespace(
      FXMLAssinado.empty() ? FXMLOriginal : FXMLAssinado, "NFe", kNFeNamespace);
  if (xml.empty()) {
    Erro = "NFe não encontrada no XML";
    return false;
  }
  return Conferir(xml, Erro);
}

// Checks the NFe element against the schema of its layout and raises when it fails. Both error
// texts are emptied first, so after a success they are empty.
void NotaFiscal::Validar() {
  FErroValidacao.clear();
  FErroValidacaoCompleto.clear();
  const TNFe& nfe = *FNFe;
  bool ok = false;
  const TpcnVersaoDF versao = DblToVersaoDF(ok, nfe.infNFe.Versao);
  const TpcnModeloDF modelo = nfe.Ide.modelo == 65 ? TpcnModeloDF::moNFCe : TpcnModeloDF::moNFe;
  // Version, model and state decide which of the two layouts, and therefore which schema file,
  // applies.
  const TLayOut layout = TOrvNFe::EhAutorizacao(versao, modelo, nfe.Ide.cUF)
                             ? TLayOut::LayNfeAutorizacao
                             : TLayOut::LayNfeRecepcao;

  std::string erro;
  const bool valido = ConferirElementoNFe(erro, [&](const std::string& xml, std::string& msg) {
    return FOrvNFe.SSL().Validar(xml, FOrvNFe.GerarNomeArqSchema(layout, nfe.infNFe.Versao), msg);
  });
  if (valido) return;

  // Both texts are stored whichever one is raised: the short one carries the alerts of this
  // entry's last GerarXML, the complete one adds the schema's message. ExibirErroSchema picks the
  // one the exception shows.
  FErroValidacao = "Falha na validação dos dados da nota: " + std::to_string(nfe.Ide.nNF) +
                   std::string(kQuebraLinha) + FAlertas;
  FErroValidacaoCompleto = FErroValidacao + std::string(kQuebraLinha) + erro;
  throw EOrvNFeException(ToMessageText(
      FConfiguracoes.Geral().ExibirErroSchema() ? FErroValidacaoCompleto : FErroValidacao));
}

// Returns the result instead of raising. ErroValidacao is written only on failure, so read it only
// after a false.
bool NotaFiscal::VerificarAssinatura() {
  std::string erro;
  const bool valido = ConferirElementoNFe(erro, [&](const std::string& xml, std::string& msg) {
    // The same element checked before holds the same signature.
    if (!FNFeConferida.empty() && xml == FNFeConferida) return true;
    if (!FOrvNFe.SSL().VerificarAssinatura(xml, msg, "infNFe")) return false;
    // Only a success is remembered, as the whole element: one changed byte leads to a new check,
    // and a failed document is checked again each time.
    FNFeConferida = xml;
    return true;
  });
  if (!valido) {
    FErroValidacao = "Falha na validação da assinatura da nota: " + std::to_string(FNFe->Ide.nNF) +
                     std::string(kQuebraLinha) + erro;
  }
  return valido;
}

bool NotaFiscal::LerXML(const std::string& AXML) {
  // The text is kept before it is read, with its namespace; only the reader's copy loses it.
  SetXMLOriginal(AXML);
  // The reader relies on no namespace: the portal's default namespace goes. Entities stay as
  // written, so escaped markup in a value cannot pass for structure; the reader decodes values.
  FNFeR->Leitor.SetArquivo(ReplaceOccurrences(
      DecodeUtf8OrAnsi(AXML), " xmlns=\"" + std::string(kNFeNamespace) + "\"", "", rfReplaceAll));
  return FNFeR->LerXml();
}

// Builds the full path in steps: an empty name becomes the key plus "-nfe.xml", a name that has
// its own folder is returned as it is and PathArquivo is ignored, and any other name goes into
// PathArquivo or, when that is empty, into the configured folder.
std::string NotaFiscal::CalcularNomeArquivoCompleto(const std::string& NomeArquivo,
                                                    const std::string& PathArquivo) {
  std::string nome = Trim(NomeArquivo);
  if (nome.empty()) {
    const std::string id = NumID();
    if (id.empty()) throw EOrvNFeException(ToMessageText("ID Inválido. Impossível Salvar XML"));
    nome = id + "-nfe.xml";
  }
  if (!SplitFileName(nome).Folder.empty()) return nome;

  std::string pasta = Trim(PathArquivo);
  if (pasta.empty()) {
    TArquivosConfNFe& arquivos = FConfiguracoes.Arquivos();
    // EmissaoPathNFe decides whether the folder is worked out from the document's issue date or
    // from the current time.
    const TDateTime data =
        arquivos.EmissaoPathNFe() ? FNFe->Ide.dEmi : Now(FConfiguracoes.GetClock());
    pasta = arquivos.GetPathNFe(data, FNFe->Emit.CNPJCPF, FNFe->Emit.IE, FNFe->Ide.modelo);
  }
  return WithTrailingBackslash(pasta) + nome;
}

// Tells whether the model's protocol still says what the text says; LoadFromString relies on it
// before reusing a model.
bool NotaFiscal::ProtocoloComoNoTexto() const {
  const std::string protocolo = ExtractTagContent(FXMLOriginal, "protNFe", false, false, true);
  const auto campo = [&](std::string_view tag) {
    return Trim(ExtractTagContent(protocolo, tag, false, false, true));
  };
  const TProcNFe& proc = FNFe->procNFe;
  // A cStat of 0 stands for no status and is compared as an empty text. For a text without a
  // protocol, a model with 0 and empty fields matches, while one that has since received 100 does
  // not.
  return Trim(proc.nProt) == campo("nProt") && Trim(proc.digVal) == campo("digVal") &&
         (proc.cStat == 0 ? std::string() : std::to_string(proc.cStat)) == campo("cStat");
}

std::string NotaFiscal::ErroDeFormacao() const {
  // Only a good result is remembered, until SetXMLOriginal or Assinar changes the text; a
  // malformed or empty text is parsed again at each call.
  if (FBemFormado && !FXMLOriginal.empty()) return {};
  std::string erro = libxml::WellFormedError(FXMLOriginal);
  FBemFormado = erro.empty();
  return erro;
}

// Called before the file is written, so a malformed text raises and leaves an existing file
// untouched.
void ExigirXMLBemFormado(const NotaFiscal& Nota) {
  if (const std::string erro = Nota.ErroDeFormacao(); !erro.empty()) {
    throw EOrvNFeException("XML da nota " + Nota.NumID() +
                           " mal formado; o arquivo não foi gravado. " + erro);
  }
}

bool NotaFiscal::GravarXML(const std::string& NomeArquivo, const std::string& PathArquivo,
                           TGravacao Gravacao) {
  // An existing text is saved as it stands: edits made to the model since then are not in the file
  // unless GerarXML was called first.
  if (FXMLOriginal.empty()) GerarXML();
  ExigirXMLBemFormado(*this);
  // The name is stored before the write, so it stays set even when the write fails.
  FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
  return FOrvNFe.GravarCaminho(FNomeArq, FXMLOriginal, true, Gravacao);
}

// Replaces the content of AStream with the text, writing the model first only if there is no text
// yet. The text is not checked for being well formed here.
bool NotaFiscal::GravarStream(std::string& AStream) {
  if (FXMLOriginal.empty()) GerarXML();
  AStream = FXMLOriginal;
  return true;
}

// Raises when no report is linked, so the print methods can use the result directly.
TOrvDFeDANFeReport& NotaFiscal::DANFE() const {
  TOrvDFeDANFeReport* danfe = FOrvNFe.DANFE();
  if (danfe == nullptr) {
    throw EOrvNFeException(ToMessageText("Componente DA" + NomeModelo() + " não associado."));
  }
  return *danfe;
}

bool NotaFiscal::Imprimir() {
  DANFE().ImprimirDANFE(FNFe.get());
  return true;
}

bool NotaFiscal::ImprimirPDF() {
  DANFE().ImprimirDANFEPDF(FNFe.get());
  return true;
}

bool NotaFiscal::ImprimirPDF(std::string& AStream) {
  // The report is obtained first: if none is linked this raises before the caller's AStream is
  // emptied.
  TOrvDFeDANFeReport& danfe = DANFE();
  AStream.clear();
  danfe.ImprimirDANFEPDF(AStream, FNFe.get());
  return true;
}

void NotaFiscal::EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                             const std::vector<std::string>& sMensagem, bool EnviaPDF,
                             const std::vector<std::string>& sCC,
                             const std::vector<std::string>& Anexos,
                             const std::vector<std::string>& sReplyTo) {
  if (FOrvNFe.MAIL() == nullptr) {
    throw EOrvNFeException(ToMessageText("Componente OrvMail não associado"));
  }
  // A copy, because the PDF may be added to it and the caller's list must stay as given.
  std::vector<std::string> anexos = Anexos;
  std::string xml;
  GravarStream(xml);
  // Asking for the PDF without a linked report is no error: the message goes out with the XML
  // alone. The file name is read after printing, so that it is the one of this document's PDF.
  if (TOrvDFeDANFeReport* danfe = FOrvNFe.DANFE(); EnviaPDF && danfe != nullptr) {
    danfe->ImprimirDANFEPDF(FNFe.get());
    anexos.push_back(danfe->ArquivoPDF());
  }
  FOrvNFe.EnviarEmail(sPara, sAssunto, sMensagem, sCC, anexos, &xml, NumID() + "-nfe.xml", sReplyTo,
                      {});
}

// ---- TNotasFiscais ----

namespace {

// A null owner fails the cast too, so it raises the same error as an owner of another type. The
// list keeps a reference, which is why this runs before anything else is built.
TOrvNFe& ComponenteNFe(TOrvComponent* AOwner) {
  auto* nfe = dynamic_cast<TOrvNFe*>(AOwner);
  if (nfe == nullptr) throw EOrvNFeException(ToMessageText("AOwner deve ser do tipo TOrvNFe"));
  return *nfe;
}

}  // namespace

TNotasFiscais::TNotasFiscais(TOrvComponent* AOwner) : FOrvNFe(ComponenteNFe(AOwner)) {}

TNotasFiscais::~TNotasFiscais() = default;

TConfiguracoesNFe& TNotasFiscais::Configuracoes() const {
  return FOrvNFe.Configuracoes();
}

std::size_t TNotasFiscais::Indice(int Index) const {
  if (Index < 0 || Index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return static_cast<std::size_t>(Index);
}

// A single document is set aside in FPosta for LoadFromString to reuse. Several documents discard
// the one set aside, and clearing an empty list keeps it, so calling Clear twice does not lose it.
void TNotasFiscais::Clear() {
  if (FItens.size() == 1) {
    FPosta = std::move(FItens.front());
  } else if (!FItens.empty()) {
    FPosta = nullptr;
  }
  FItens.clear();
}

// Hands the entries and their ownership to the caller and leaves the list empty, without touching
// FPosta. Repor puts them back and destroys whatever the list holds at that moment.
std::vector<std::unique_ptr<NotaFiscal>> TNotasFiscais::Retirar() {
  return std::exchange(FItens, {});
}

void TNotasFiscais::Repor(std::vector<std::unique_ptr<NotaFiscal>> Itens) {
  FItens = std::move(Itens);
}

// Entries are held by pointer, so a reference returned here stays valid when the list grows; it
// ends when the entry is deleted or the list is cleared and drops it.
NotaFiscal& TNotasFiscais::Add() {
  FItens.push_back(std::make_unique<NotaFiscal>(*this));
  return *FItens.back();
}

NotaFiscal& TNotasFiscais::Insert(int Index) {
  // Unlike in Indice, Count() itself is accepted here and appends.
  if (Index < 0 || Index > Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  }
  auto it = FItens.insert(FItens.begin() + Index, std::make_unique<NotaFiscal>(*this));
  return **it;
}

NotaFiscal& TNotasFiscais::Items(int Index) {
  return *FItens[Indice(Index)];
}

const NotaFiscal& TNotasFiscais::Items(int Index) const {
  return *FItens[Indice(Index)];
}

void TNotasFiscais::Delete(int Index) {
  FItens.erase(FItens.begin() + static_cast<std::ptrdiff_t>(Indice(Index)));
}

void TNotasFiscais::GerarNFe() {
  for (auto& nota : FItens) nota->GerarXML();
}

// The first entry that raises stops the loop; the entries before it stay signed. GerarNFe and
// Validar behave the same way.
void TNotasFiscais::Assinar() {
  for (auto& nota : FItens) nota->Assinar();
}

void TNotasFiscais::Validar() {
  for (auto& nota : FItens) nota->Validar();
}

// Checks the whole list even after a failure and gathers one message per failed entry: with three
// documents and the second one bad, the result is false and Erros holds only that one. An empty
// list is a failure too.
bool TNotasFiscais::VerificarAssinatura(std::string& Erros) {
  Erros.clear();
  if (FItens.empty()) {
    Erros = "Nenhuma " + FOrvNFe.GetNomeModeloDFe() + " carregada";
    return false;
  }
  bool todas = true;
  for (auto& nota : FItens) {
    if (!nota->VerificarAssinatura()) {
      todas = false;
      Erros += nota->ErroValidacao() + std::string(kQuebraLinha);
    }
  }
  return todas;
}

namespace {

TOrvDFeDANFeReport& ExigirDANFE(TOrvNFe& nfe) {
  if (nfe.DANFE() == nullptr) {
    throw EOrvNFeException(ToMessageText("Componente DANFE não associado."));
  }
  return *nfe.DANFE();
}

}  // namespace

void TNotasFiscais::Imprimir() {
  // No model is passed, whereas NotaFiscal::Imprimir passes its own document; the same holds for
  // the list's other print methods.
  ExigirDANFE(FOrvNFe).ImprimirDANFE(nullptr);
}

void TNotasFiscais::ImprimirCancelado() {
  ExigirDANFE(FOrvNFe).ImprimirDANFECancelado(nullptr);
}

void TNotasFiscais::ImprimirResumido() {
  ExigirDANFE(FOrvNFe).ImprimirDANFEResumido(nullptr);
}

void TNotasFiscais::ImprimirPDF() {
  ExigirDANFE(FOrvNFe).ImprimirDANFEPDF(nullptr);
}

void TNotasFiscais::ImprimirPDF(std::string& AStream) {
  ExigirDANFE(FOrvNFe).ImprimirDANFEPDF(AStream, nullptr);
}

void TNotasFiscais::ImprimirResumidoPDF() {
  ExigirDANFE(FOrvNFe).ImprimirDANFEResumidoPDF(nullptr);
}

void TNotasFiscais::ImprimirResumidoPDF(std::string& AStream) {
  ExigirDANFE(FOrvNFe).ImprimirDANFEResumidoPDF(AStream, nullptr);
}

// Adds the text's documents after the ones already in the list, and returns false when it holds no
// whole document. With AGerarNFe each one is written again from its model, so the document set
// aside is not reused.
bool TNotasFiscais::LoadFromString(const std::string& AXMLString, bool AGerarNFe) {
  std::string texto = AXMLString;
  // The UTF-8 byte order mark is three bytes and goes before decoding.
  if (!Trim(texto).empty() && StartsWithUtf8Bom(texto)) texto.erase(0, 3);
  texto = DeclaresUtf8Encoding(texto) ? DecodeUtf8Xml(texto) : DecodeUtf8OrAnsi(texto);

  const std::vector<std::string> documentos = SepararDocumentosNFe(texto);
  // The document set aside holds exactly this text, and its model the text's protocol (a
  // consultation records its answer in the model alone): that model (and what was checked of
  // it) serves instead of a new reading.
  if (!AGerarNFe && documentos.size() == 1 && FPosta &&
      FPosta->XMLOriginal() == EnsureUtf8XmlDeclaration(documentos.front()) &&
      FPosta->ProtocoloComoNoTexto()) {
    // The old file name belongs to an earlier loading; LoadFromFile sets the new one afterwards.
    FPosta->SetNomeArq({});
    FItens.push_back(std::move(FPosta));
    return true;
  }
  const int antes = Count();
  for (const std::string& documento : documentos) {
    NotaFiscal& nota = Add();
    try {
      nota.LerXML(documento);
      if (AGerarNFe) nota.GerarXML();
    } catch (...) {
      // A document that cannot be read leaves no half-filled entry behind.
      FItens.pop_back();
      // Documents of the same text that were read before the failing one stay in the list.
      throw;
    }
  }
  return Count() > antes;
}

bool TNotasFiscais::LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe) {
  std::ifstream arquivo(CaminhoArquivo, std::ios::binary);
  if (!arquivo) {
    throw EOrvNFeException(ToMessageText("Arquivo: " + CaminhoArquivo + " não encontrado"));
  }
  std::string texto = LerLimitado(arquivo, "Arquivo: " + CaminhoArquivo);
  // Without a declaration the text is marked as UTF-8, which decides how LoadFromString decodes
  // it.
  if (FindXmlDeclaration(texto).empty()) texto = std::string(kDeclaracaoUtf8) + texto;

  const int antes = Count();
  const bool carregou = LoadFromString(texto, AGerarNFe);
  if (carregou) {
    // Only the entries added by this call get the file's name, and all of them get the same one
    // when the file holds several documents.
    for (int i = antes; i < Count(); ++i) Items(i).SetNomeArq(CaminhoArquivo);
  }
  return carregou;
}

bool TNotasFiscais::LoadFromStream(std::istream& AStream, bool AGerarNFe) {
  // The states are cleared first because seekg does nothing on a stream in a failed state. Reading
  // starts at the beginning, wherever the caller left the position.
  AStream.clear();
  AStream.seekg(0);
  return LoadFromString(LerLimitado(AStream, "Stream"), AGerarNFe);
}

bool TNotasFiscais::GravarXML(const std::string& APathNomeArquivo, TGravacao Gravacao) {
  const FileNameParts partes = SplitFileName(APathNomeArquivo);
  // A path that is only a folder leaves this empty, and each entry then takes its own key as the
  // name.
  const std::string nome = partes.Name + partes.Extension;
  for (auto& nota : FItens) {
    // The first write that returns false ends the loop; files already written stay.
    if (!nota->GravarXML(nome, partes.Folder, Gravacao)) return false;
  }
  return true;
}

}  // namespace orv
