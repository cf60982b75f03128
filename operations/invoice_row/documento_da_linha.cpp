#include "operations/invoice_row/documento_da_linha.h"

#include <fstream>
#include <vector>

#include "data/routines/event_log.h"
#include "dfe/fiscal/access_key.h"
#include "dfe/text/text_utils.h"
#include "dfe/xml/libxml_parse.h"
#include "dfe/xml/xml_text.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/protocolo_nota.h"
#include "operations/component/configura_nfe.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/linha_nf.h"
#include "operations/invoice_row/xml_salvo.h"
#include "platform/path_case.h"

namespace orv {

namespace {

// What makes a text the row's document.
struct Exigencia {
  std::string chave;
  // The DigestValue its signature must have; empty: any (a signature that verifies).
  std::string digest;
  // A processed document (nfeProc) whose own protocol names its digest.
  bool processado = false;
  // That protocol's number; empty: any.
  std::string protocolo;
};

std::string DigestDoTexto(std::string_view xml) {
  return Trim(ExtractTagContent(xml, "DigestValue", false, false, true));
}

// The signature checked by the component's worker; one it cannot check is not taken for whole.
bool AssinaturaConfere(NotaFiscal& nota) {
  try {
    return nota.VerificarAssinatura();
  } catch (const std::exception&) {
    return false;
  }
}

// The list holds one whole document that meets the requirement.
bool Confere(TNotasFiscais& notas, const Exigencia& e) {
  if (notas.Count() != 1) return false;
  NotaFiscal& nota = notas.Items(0);
  if (nota.NumID() != e.chave || !nota.ErroDeFormacao().empty()) return false;
  const std::string& texto = nota.XMLOriginal();
  const std::string& digest = nota.NFe().signature.DigestValue;
  const bool assinado = XmlHasSignature(texto);
  if ((!e.digest.empty() || e.processado) && !assinado) return false;
  if (!e.digest.empty() && !SameTextAscii(digest, e.digest)) return false;
  if (e.processado) {
    const TProcNFe& proc = nota.NFe().procNFe;
    if (proc.nProt.empty() || texto.find("<nfeProc") == std::string::npos ||
        !SameTextAscii(proc.digVal, digest) ||
        (!proc.chNFe.empty() && KeepDigits(proc.chNFe) != e.chave) ||
        (!e.protocolo.empty() && Trim(proc.nProt) != e.protocolo)) {
      return false;
    }
  }
  return !assinado || AssinaturaConfere(nota);
}

// Loads the text, or the file, alone: true when it meets the requirement, else the list is left
// empty.
bool CarregaTexto(TNotasFiscais& notas, const std::string& texto, const Exigencia& e) {
  notas.Clear();
  try {
    if (!Trim(texto).empty() && notas.LoadFromString(texto) && Confere(notas, e)) return true;
  } catch (const std::exception&) {
    // Not the document: the next copy is tried.
  }
  notas.Clear();
  return false;
}

bool CarregaArquivo(TNotasFiscais& notas, const std::string& arquivo, const Exigencia& e) {
  if (arquivo.empty() || !IsRegularFile(arquivo)) return false;
  notas.Clear();
  try {
    if (notas.LoadFromFile(arquivo) && Confere(notas, e)) return true;
  } catch (const std::exception&) {
    // Unreadable, cut short, another document: the next copy is tried.
  }
  notas.Clear();
  return false;
}

// The requirement of the row's own document. A row the authority settled with a protocol holds
// the processed document it names (the protocol of an authorisation or a denial is the row's;
// a cancelled row keeps the cancellation's); any other row its document of the key, and when
// NF.XML holds it issued (signed), its copies must have the same digest.
Exigencia DaLinha(const db::Query& nf, const std::string& chave) {
  Exigencia e{chave, {}, false, {}};
  // The status and protocol are those of the row's current key; another key (the one it was
  // first built under) asks for its document alone.
  if (chave != Campo(nf, "CHAVENFE")) return e;
  const int status = StatusDaLinha(nf);
  e.processado = AssentadaComProtocolo(status);
  if (GuardaComProtocolo(status)) e.protocolo = Campo(nf, "PROTOCOLO");
  if (!e.processado) {
    const std::string xml = nf.FieldByName("XML").AsString();
    if (DocumentoEmitido(xml, chave) && XmlHasSignature(xml)) e.digest = DigestDoTexto(xml);
  }
  return e;
}

std::string PastaLog(TOrvNFe& nfe) {
  return nfe.Configuracoes().Arquivos().PathSalvar();
}

// The copies of the key on this workstation, in the order they are read: the NF-e folder, then
// the log folder.
std::vector<std::string> Copias(TOrvNFe& nfe, const db::Query& nf, const std::string& chave) {
  return {ArquivoNFeDaLinha(nfe, nf, chave), ArquivoXMLSalvo(PastaLog(nfe), chave)};
}

template <class Carrega>
std::optional<DocumentoLido> PrimeiraCopia(TOrvNFe& nfe, const db::Query& nf,
                                           const std::string& chave, const Exigencia& e,
                                           Carrega nomeDaLinha) {
  TNotasFiscais& notas = nfe.NotasFiscais();
  if (CarregaTexto(notas, nf.FieldByName("XML").AsString(), e)) {
    const std::string nome = nomeDaLinha(notas.Items(0));
    notas.Items(0).SetNomeArq(nome);
    return DocumentoLido{TOrigemDocumento::Linha, nome, {}};
  }
  const std::vector<std::string> copias = Copias(nfe, nf, chave);
  for (std::size_t i = 0; i < copias.size(); ++i) {
    if (CarregaArquivo(notas, copias[i], e)) {
      return DocumentoLido{
          i == 0 ? TOrigemDocumento::PastaNFe : TOrigemDocumento::PastaLog, copias[i], {}};
    }
  }
  return std::nullopt;
}

// What identifies a whole copy of the document: its signature and protocol, or, unsigned, its
// text.
std::string Marca(std::string_view xml) {
  if (!XmlHasSignature(xml)) return Trim(RemoveXmlDeclaration(xml, false));
  return DigestDoTexto(xml) + "|" +
         Trim(ExtractTagContent(xml, "SignatureValue", false, false, true)) + "|" +
         Trim(ExtractTagContent(xml, "nProt", false, false, true));
}

// The text of a copy; none when it is missing or cannot be read.
std::optional<std::string> TextoDaCopia(const std::string& arquivo) {
  if (!IsRegularFile(arquivo)) return std::nullopt;
  try {
    std::ifstream entrada(arquivo, std::ios::binary);
    return LerLimitado(entrada, arquivo);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Well-formed XML of the key's document.
bool DocumentoDaChave(std::string_view texto, const std::string& chave) {
  return texto.find("Id=\"NFe" + chave + "\"") != std::string_view::npos &&
         libxml::WellFormedError(texto).empty();
}

// The processed document of the key, whose protocol names its digest.
bool ComProtocoloDaChave(std::string_view texto, const std::string& chave) {
  const std::string digVal = Trim(ExtractTagContent(texto, "digVal", false, false, true));
  return texto.find("<nfeProc") != std::string_view::npos &&
         !Trim(ExtractTagContent(texto, "nProt", false, false, true)).empty() && !digVal.empty() &&
         SameTextAscii(digVal, DigestDoTexto(texto)) && DocumentoDaChave(texto, chave);
}

std::string NomeDaOrigem(const DocumentoLido& lido) {
  return lido.origem == TOrigemDocumento::Linha ? std::string("NF.XML") : lido.arquivo;
}

// Writes the document over a copy that is missing or not whole (as `gravacao` says) and says so.
void Reescreve(TOrvNFe& nfe, NotaFiscal& nota, const std::string& arquivo, TGravacao gravacao,
               DocumentoLido& lido, std::vector<std::string>& linhas) {
  // The file it was read from is whole.
  if (arquivo.empty() || (lido.origem != TOrigemDocumento::Linha && arquivo == lido.arquivo)) {
    return;
  }
  // A copy holding the very bytes it would be written with is whole: nothing to read or write.
  if (TOrvDFe::ArquivoTem(arquivo, nota.XMLOriginal())) return;
  const std::optional<std::string> copia = TextoDaCopia(arquivo);
  // Its marks first: a copy of another document is not parsed to be told apart.
  if (copia && Marca(*copia) == Marca(nota.XMLOriginal()) && DocumentoDaChave(*copia, nota.NumID()))
    return;
  // The authority's protocol is never written over by a document without it.
  if (copia && ComProtocoloDaChave(*copia, nota.NumID()) &&
      !ComProtocoloDaChave(nota.XMLOriginal(), nota.NumID())) {
    return;
  }
  const bool existia = IsRegularFile(arquivo);
  std::string linha = "Cópia do documento da chave " + nota.NumID() + " em " + arquivo +
                      (existia ? " danificada ou de outro documento" : " ausente");
  try {
    if (!nfe.GravarCaminho(arquivo, nota.XMLOriginal(), true, gravacao)) {
      throw std::runtime_error("não gravada");
    }
    linha += ": reescrita a partir de " + NomeDaOrigem(lido);
  } catch (const std::exception& e) {
    linha += ": não reescrita (" + std::string(e.what()) + ")";
  }
  linhas.push_back(std::move(linha));
}

}  // namespace

bool AssentadaComProtocolo(int status) {
  return GuardaComProtocolo(status) || TOrvNFe::CstatCancelada(status);
}

std::string ArquivoNFeDaLinha(TOrvNFe& nfe, const db::Query& nf, std::string_view chave) {
  TArquivosConfNFe& arquivos = nfe.Configuracoes().Arquivos();
  const int modelo = ModeloDaLinha(nf);
  const std::string nome = std::string(chave) + "-nfe.xml";
  const std::string arquivo = JoinPath(
      arquivos.GetPathNFe(nf.FieldByName("DATAEMISSAO").AsDateTime(), {}, {}, modelo), nome);
  if (IsRegularFile(arquivo)) return arquivo;
  const TDateTime mes = MesDaChave(chave);
  if (mes == 0) return arquivo;
  std::string doMes = JoinPath(arquivos.GetPathNFe(mes, {}, {}, modelo), nome);
  return IsRegularFile(doMes) ? doMes : arquivo;
}

std::optional<DocumentoLido> CarregaDocumentoDaLinha(TContextoNFe& contexto, const db::Query& nf,
                                                     std::string_view chaveDada) {
  TOrvNFe& nfe = contexto.dmDataSets.NFE;
  const std::string chave = chaveDada.empty() ? Campo(nf, "CHAVENFE") : std::string(chaveDada);
  if (chave.empty()) {
    nfe.NotasFiscais().Clear();
    return std::nullopt;
  }
  Exigencia e = DaLinha(nf, chave);
  const std::string salvo = ArquivoXMLSalvo(PastaLog(nfe), chave);
  // Read from the row, the document is named for the copy it is kept as.
  const auto primeira = [&](const Exigencia& x) {
    return PrimeiraCopia(nfe, nf, chave, x, [&](NotaFiscal& nota) {
      return x.processado ? nota.CalcularNomeArquivoCompleto() : salvo;
    });
  };
  const auto diz = [&](DocumentoLido& lido, const std::string& titulo, const std::string& linha) {
    lido.aviso += (lido.aviso.empty() ? "" : "\n") + linha;
    EventLog(contexto.dmConnection.ProgramFolder()).Write("Documento", titulo, linha);
  };
  std::optional<DocumentoLido> lido;
  // The row's issued document joined to the protocol that names its digest (the row's write
  // lost after the exchange) is better than the row: it is the row's document.
  if (!e.processado && !e.digest.empty()) {
    const Exigencia comProtocolo{chave, e.digest, true, {}};
    if ((lido = primeira(comProtocolo))) e = comProtocolo;
  }
  const bool melhorQueALinha = lido && lido->origem != TOrigemDocumento::Linha;
  if (!lido) lido = primeira(e);
  if (!lido) return lido;

  NotaFiscal& nota = nfe.NotasFiscais().Items(0);
  if (melhorQueALinha) {
    diz(*lido, "Documento da chave " + chave + " com protocolo fora da nota",
        "Documento da chave " + chave + " com o protocolo " + Trim(nota.NFe().procNFe.nProt) +
            " lido de " + lido->arquivo + ": a nota (NF.XML) não o tem");
  }
  std::vector<std::string> linhas;
  if (e.processado) {
    // The record in the NF-e folder; a log copy left from the send holds it too, or nothing.
    Reescreve(nfe, nota, nota.CalcularNomeArquivoCompleto(), TGravacao::Registro, *lido, linhas);
    if (IsRegularFile(salvo))
      Reescreve(nfe, nota, salvo, TGravacao::CopiaDoRegistro, *lido, linhas);
  } else {
    // Not settled: the log folder's copy, which the send reads.
    Reescreve(nfe, nota, salvo, EmitidoAntesDoEnvio(chave) ? TGravacao::Registro : TGravacao::Copia,
              *lido, linhas);
  }
  for (const std::string& linha : linhas)
    diz(*lido, "Cópia do documento da chave " + chave + " reescrita", linha);
  return lido;
}

NotaFiscal& ExigeDocumentoDaLinha(TContextoNFe& contexto, const db::Query& nf,
                                  std::string_view chaveDada) {
  const std::string chave = chaveDada.empty() ? Campo(nf, "CHAVENFE") : std::string(chaveDada);
  if (!CarregaDocumentoDaLinha(contexto, nf, chave))
    throw DocumentoIndisponivel(SemDocumento(chave));
  return contexto.dmDataSets.NFE.NotasFiscais().Items(0);
}

std::optional<DocumentoLido> CarregaDocumentoComDigest(TContextoNFe& contexto, const db::Query& nf,
                                                       std::string_view chave,
                                                       std::string_view digest) {
  TOrvNFe& nfe = contexto.dmDataSets.NFE;
  if (chave.empty() || digest.empty()) {
    nfe.NotasFiscais().Clear();
    return std::nullopt;
  }
  const Exigencia e{std::string(chave), std::string(digest), false, {}};
  const std::string salvo = ArquivoXMLSalvo(PastaLog(nfe), chave);
  return PrimeiraCopia(nfe, nf, e.chave, e, [&](NotaFiscal&) { return salvo; });
}

std::string SemDocumento(std::string_view chave) {
  return "Documento da chave " + std::string(chave) +
         " não encontrado íntegro na nota (NF.XML) nem nos arquivos deste computador";
}

std::string GuardaDocumentoAlheio(TContextoNFe& contexto, std::string_view xml,
                                  std::string_view chave) {
  if (Trim(xml).empty()) return {};
  // Named by the key it carries, else by the row's.
  std::string dele(chave);
  if (const std::size_t id = xml.find("Id=\"NFe"); id != std::string_view::npos) {
    const std::string_view digitos = xml.substr(id + 7, 44);
    if (digitos.size() == 44 && IsAllDigits(digitos)) dele = std::string(digitos);
  }
  TOrvNFe& nfe = contexto.dmDataSets.NFE;
  const std::string arquivo =
      JoinPath(PastaXMLSalvo(PastaLog(nfe), dele), dele + "-nfe-nao-autorizado.xml");
  if (!nfe.GravarCaminho(arquivo, std::string(xml), true, TGravacao::Registro))
    throw std::runtime_error("Documento da nota não guardado em " + arquivo);
  return arquivo;
}

}  // namespace orv
