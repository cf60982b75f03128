/*
 * Reads a distribution reply and unpacks each compressed document in it into an item of docZip.
 * LerXml takes the reply's own fields first and then walks the docZip groups; LerDocZip decodes
 * and decompresses one of them, and LerDocumento recognises its kind and fills the matching part
 * of the item. Readers keep a current group that each field read depends on, so the order of group
 * selections and field reads matters throughout. One unreadable document is recorded in its item,
 * whereas a failure in the reply itself is raised.
 */
#include "nfe/services/ret_dist_dfe_int.h"

#include <algorithm>
#include <exception>

#include "dfe/system/compression.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {

namespace {

using enum TpcnTipoCampo;

// A reply holds at most 50 documents; far more means it is not one.
constexpr int kMaximoDocZipsPorResposta = 1000;
constexpr std::size_t kMaximoItensAverbados = 999;

constexpr std::string_view kDeclaracaoUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Each group "<Tag ...>...</Tag>" of the text in order, as TLeitor::rExtrai cuts the n-th one,
// found in one pass.
template <class Funcao>
void ParaCadaGrupo(std::string_view texto, std::string_view tag, Funcao&& funcao) {
  // The closing tag is looked for first and the opening tag only in the slice before it, so each
  // character is visited a bounded number of times. In "<docZip NSU="1">A</docZip><docZip
  // NSU="2">B</docZip>" the first slice ends after A, and the search resumes just behind it.
  std::string fim = "</";
  fim.append(tag).push_back('>');
  std::string abre = "<";
  // The last character is a placeholder that the loop overwrites. Requiring ">", a space or ":"
  // after the name keeps a longer tag name with the same beginning from matching.
  abre.append(tag).push_back('>');
  std::size_t cursor = 0;
  for (;;) {
    const std::size_t posFim = texto.find(fim, cursor);
    if (posFim == std::string_view::npos) return;
    const std::string_view trecho = texto.substr(cursor, posFim + fim.size() - cursor);
    std::size_t inicio = std::string_view::npos;
    for (const char depois : {'>', ' ', ':'}) {
      abre.back() = depois;
      inicio = trecho.find(abre);
      if (inicio != std::string_view::npos) break;
    }
    // A closing tag without an opening one ends the whole walk, not just this group; the callback
    // can end it too, by returning false.
    if (inicio == std::string_view::npos) return;
    if (!funcao(TrimRight(trecho.substr(inicio)))) return;
    cursor = posFim + fim.size();
  }
}

// Field readers of the reader's current group.
std::string Texto(TLeitor& l, std::string_view tag) {
  return l.rCampo(tcStr, tag).ToString();
}
int Inteiro(TLeitor& l, std::string_view tag) {
  return l.rCampo(tcInt, tag).ToInt();
}
TDateTime DataHora(TLeitor& l, std::string_view tag) {
  return l.rCampo(tcDatHor, tag).ToDateTime();
}
double Decimal2(TLeitor& l, std::string_view tag) {
  return l.rCampo(tcDe2, tag).ToDouble();
}
TpcnTipoAmbiente Ambiente(TLeitor& l) {
  bool ok = false;
  const TpcnTipoAmbiente valor = StrToTipoAmbiente(ok, Texto(l, "tpAmb"));
  // A missing or unknown code counts as the test environment, so a reply is not taken for
  // production without saying so.
  return ok ? valor : TpcnTipoAmbiente::taHomologacao;
}
TpcnTipoNFe TipoNF(TLeitor& l) {
  bool ok = false;
  const TpcnTipoNFe valor = StrToTipoNFe(ok, Texto(l, "tpNF"));
  return ok ? valor : TpcnTipoNFe::tnEntrada;
}
TpcnTpEvento TipoEvento(TLeitor& l, const std::string& tpDFe) {
  bool ok = false;
  return StrToTpEventoDFe(ok, Texto(l, "tpEvento"), tpDFe);
}

// The situation of a full document by its protocol's status; nothing for other codes.
struct SituacaoPorStatus {
  int cStat;
  TSituacaoDFe situacao;
};
constexpr SituacaoPorStatus kSituacoes[] = {
    {100, TSituacaoDFe::snAutorizado},
    {101, TSituacaoDFe::snCancelado},
    {110, TSituacaoDFe::snDenegado},
    {132, TSituacaoDFe::snEncerrado},
};

}  // namespace

bool TRetDistDFeInt::LerXMLFromFile(const std::string& CaminhoArquivo) {
  // Loading happens outside LerXml's try block, so its exceptions reach the caller with their own
  // type.
  Leitor.CarregarArquivo(CaminhoArquivo);
  return LerXml();
}

bool TRetDistDFeInt::LerXml() {
  try {
    XML = Leitor.Arquivo();
    // Kept as a copy because LerDocZip changes the reader's group while the walk below still holds
    // views into this text.
    const std::string retorno(Leitor.rExtrai(1, "retDistDFeInt"));
    if (retorno.empty()) return false;

    versao = Leitor.rAtributo("versao", "retDistDFeInt").ToString();
    tpAmb = Ambiente(Leitor);
    verAplic = Texto(Leitor, "verAplic");
    cStat = Inteiro(Leitor, "cStat");
    xMotivo = Texto(Leitor, "xMotivo");
    dhResp = DataHora(Leitor, "dhResp");
    ultNSU = Texto(Leitor, "ultNSU");
    // All the reply's fields have to be read by this point: from the first docZip on, the reader's
    // current group is that docZip.
    maxNSU = Texto(Leitor, "maxNSU");

    std::size_t restante = TamanhoMaximoDocZips;
    ParaCadaGrupo(retorno, "docZip", [&](const std::string& grupo) {
      // The 1001st group raises. The throw lies outside the inner try, so it fails the whole reply
      // instead of being noted in one item.
      if (docZip.Count() == kMaximoDocZipsPorResposta) {
        throw EOrvDFeException("Resposta com mais de " + std::to_string(kMaximoDocZipsPorResposta) +
                               " documentos");
      }
      // The item is created before unpacking, so a document that fails keeps its place in the
      // list.
      TdocZipCollectionItem& item = docZip.New();
      try {
        LerDocZip(grupo, item, restante);
      } catch (const std::exception& e) {
        // LerDocumento stores XML before it reads the fields, so a later failure could leave text
        // behind; an item with Erro must have none.
        item.XML.clear();
        item.Erro = e.what();
      }
      return true;
    });
    return true;
  } catch (const std::exception& e) {
    throw EOrvDFeException(e.what());
  }
}

void TRetDistDFeInt::LerDocZip(const std::string& Grupo, TdocZipCollectionItem& Item,
                               std::size_t& Restante) {
  Leitor.SetGrupo(Grupo);
  // NSU and the Base64 text are stored before the steps that may fail, so an item with Erro can
  // still be identified.
  Item.NSU = Leitor.rAtributo("NSU", "docZip").ToString();
  Item.InfZip = Leitor.rCampo(tcEsp, "docZip").ToString();
  Item.schema = StrToSchemaDFe(Leitor.rAtributo("schema", "docZip").ToString());
  // The tighter bound applies: with the default limits and 120 MiB already unpacked, the next
  // document may reach 8 MiB, not 16.
  const std::string documento =
      DecompressText(DecodeBase64(Item.InfZip), std::min(TamanhoMaximoDocZip, Restante));
  // Charged before the content is examined, so an unrecognised document also uses up the budget,
  // while one that fails to unpack does not. The limit passed above keeps this unsigned
  // subtraction from wrapping.
  Restante -= documento.size();
  if (!LerDocumento(documento, Item)) {
    throw EOrvDFeException("Conteúdo do documento não reconhecido");
  }
}

bool TRetDistDFeInt::LerDocumento(const std::string& Documento, TdocZipCollectionItem& Item) {
  // A separate reader, so the group selected in Leitor is not disturbed. The kinds below are
  // tested one after another without else; if several groups were present, XML would hold the last
  // one found.
  TLeitor leitor;
  leitor.SetArquivo(DecodeUtf8OrAnsi(Documento));
  bool lido = false;

  if (const std::string grupo(leitor.rExtrai(1, "resNFe")); !grupo.empty()) {
    lido = true;
    // Only this kind is stored with a declaration in front; the other three are stored as the bare
    // group.
    Item.XML = std::string(kDeclaracaoUtf8) + grupo;
    TresDFe& res = Item.resDFe;
    res.chDFe = Texto(leitor, "chNFe");
    res.CNPJCPF = leitor.rCampoCNPJCPF();
    res.xNome = Texto(leitor, "xNome");
    res.IE = Texto(leitor, "IE");
    res.dhEmi = DataHora(leitor, "dhEmi");
    res.tpNF = TipoNF(leitor);
    res.vNF = Currency::FromDouble(Decimal2(leitor, "vNF"));
    res.digVal = Texto(leitor, "digVal");
    res.dhRecbto = DataHora(leitor, "dhRecbto");
    res.nProt = Texto(leitor, "nProt");
    bool ok = false;
    const TSituacaoDFe situacao = StrToSituacaoDFe(ok, Texto(leitor, "cSitNFe"));
    // An unknown code leaves the field's default, snAutorizado.
    if (ok) res.cSitDFe = situacao;
  }

  if (const std::string grupo(leitor.rExtrai(1, "resEvento")); !grupo.empty()) {
    lido = true;
    Item.XML = grupo;
    TresEvento& res = Item.resEvento;
    res.cOrgao = Inteiro(leitor, "cOrgao");
    res.CNPJCPF = leitor.rCampoCNPJCPF();
    res.chDFe = Texto(leitor, "chNFe");
    res.dhEvento = DataHora(leitor, "dhEvento");
    res.tpEvento = TipoEvento(leitor, tpDFe);
    res.nSeqEvento = static_cast<std::int8_t>(Inteiro(leitor, "nSeqEvento"));
    res.xEvento = Texto(leitor, "xEvento");
    res.dhRecbto = DataHora(leitor, "dhRecbto");
    res.nProt = Texto(leitor, "nProt");
  }

  // For "NFe" the first name tried is "nfeProc"; for "CTe" the names are "cteProc", "cteOSProc",
  // "cteSimpProc" and then "GTVeProc". The first one present wins.
  const std::string tipo = LowerAscii(tpDFe);
  std::string grupoCompleto;
  for (const std::string& nome :
       {tipo + "Proc", tipo + "OSProc", tipo + "SimpProc", std::string("GTVeProc")}) {
    grupoCompleto = leitor.rExtrai(1, nome);
    if (!grupoCompleto.empty()) break;
  }
  if (!grupoCompleto.empty()) {
    lido = true;
    Item.XML = grupoCompleto;
    TresDFe& res = Item.resDFe;

    const std::string inf(leitor.rExtrai(2, "inf" + tpDFe));
    const std::string marca = "Id=\"" + tpDFe;
    if (const std::size_t id = inf.find(marca); id != std::string::npos) {
      // The key is the 44 characters after the kind's prefix: Id="NFe3524..." gives the text from
      // 3524 on. Without the marker chDFe stays empty.
      res.chDFe = inf.substr(id + marca.size(), 44);
    }
    // The result is ignored on purpose: the call makes "emit" the current group, so that the name
    // and IE read next are the issuer's and not another party's. The same holds for the later bare
    // calls of rExtrai.
    leitor.rExtrai(2, "emit");
    res.CNPJCPF = leitor.rCampoCNPJCPF();
    res.xNome = Texto(leitor, "xNome");
    res.IE = Texto(leitor, "IE");

    leitor.rExtrai(2, "ide");
    res.dhEmi = DataHora(leitor, "dhEmi");
    // Falls back to the date-only field when no issue time was found.
    if (res.dhEmi == 0) res.dhEmi = leitor.rCampo(tcDat, "dEmi").ToDateTime();
    res.tpNF = TipoNF(leitor);

    leitor.rExtrai(2, "total");
    double valor = Decimal2(leitor, "vNF");
    // Zero is taken to mean that there is no vNF, and the total of a transport document is tried
    // instead.
    if (valor == 0) {
      leitor.rExtrai(2, "vPrest");
      valor = Decimal2(leitor, "vTPrest");
    }
    res.vNF = Currency::FromDouble(valor);

    leitor.rExtrai(2, "infProt");
    res.digVal = Texto(leitor, "digVal");
    res.dhRecbto = DataHora(leitor, "dhRecbto");
    res.nProt = Texto(leitor, "nProt");
    const int status = Inteiro(leitor, "cStat");
    // Status 101 gives snCancelado; a status outside the table leaves cSitDFe at its default.
    const auto situacao = std::ranges::find(kSituacoes, status, &SituacaoPorStatus::cStat);
    if (situacao != std::end(kSituacoes)) res.cSitDFe = situacao->situacao;
  }

  if (const std::string grupo(leitor.rExtrai(1, "procEvento" + tpDFe)); !grupo.empty()) {
    lido = true;
    Item.XML = grupo;
    TprocEvento& proc = Item.procEvento;
    proc.Id = leitor.rAtributo("Id").ToString();

    leitor.rExtrai(2, "infEvento");
    proc.cOrgao = Inteiro(leitor, "cOrgao");
    proc.tpAmb = Ambiente(leitor);
    proc.CNPJ = Texto(leitor, "CNPJ");
    proc.chDFe = Texto(leitor, "ch" + tpDFe);
    proc.dhEvento = DataHora(leitor, "dhEvento");
    proc.tpEvento = TipoEvento(leitor, tpDFe);
    proc.nSeqEvento = Inteiro(leitor, "nSeqEvento");
    proc.verEvento = Texto(leitor, "verEvento");

    // Copied because the insured items are walked over this text at the end, after the reader has
    // moved to other groups. The fields of detEvento must be read before the group narrows to CTe,
    // which has an nProt of its own.
    const std::string detalhe(leitor.rExtrai(3, "detEvento"));
    TprocEvento_DetEvento& det = proc.detEvento;
    det.versao = leitor.rAtributo("versao", "detEvento").ToString();
    det.nProt = Texto(leitor, "nProt");
    det.xJust = Texto(leitor, "xJust");
    det.xCorrecao = Texto(leitor, "xCorrecao");
    det.descEvento = Texto(leitor, "descEvento");
    det.tpAutor = Inteiro(leitor, "tpAutor");
    det.verAplic = Texto(leitor, "verAplic");
    leitor.rExtrai(4, "CTe");
    det.CTe.chCTe = Texto(leitor, "chCTe");
    det.CTe.modal = Inteiro(leitor, "modal");
    det.CTe.dhEmi = DataHora(leitor, "dhEmi");
    det.CTe.nProt = Texto(leitor, "nProt");
    det.CTe.dhRecbto = DataHora(leitor, "dhRecbto");
    leitor.rExtrai(4, "emit");
    det.Emit.CNPJ = Texto(leitor, "CNPJ");
    det.Emit.IE = Texto(leitor, "IE");
    det.Emit.xNome = Texto(leitor, "xNome");
    ParaCadaGrupo(detalhe, "itensAverbados", [&](const std::string& entrada) {
      // Replaces the current group for good, so nothing of detEvento can be read after this walk.
      leitor.SetGrupo(entrada);
      det.itensAverbados.push_back(
          {DataHora(leitor, "dhEmbarque"), DataHora(leitor, "dhAverbacao"), Texto(leitor, "nDue"),
           Texto(leitor, "nItem"), Texto(leitor, "nItemDue"),
           leitor.rCampo(tcDe4, "qItem").ToDouble(), Texto(leitor, "motAlteracao")});
      // Reading stops quietly after the 999th entry; unlike too many docZips, this raises nothing.
      return det.itensAverbados.size() < kMaximoItensAverbados;
    });

    std::string retorno(leitor.rExtrai(2, "retEvento"));
    // The registration may also carry the kind in its name, such as "retEventoNFe". With neither
    // present, RetinfEvento keeps its defaults and the event still counts as read.
    if (retorno.empty()) retorno = leitor.rExtrai(2, "retEvento" + tpDFe);
    if (!retorno.empty()) {
      // This infEvento is the one inside the registration, not the event's own group of the same
      // name read above.
      leitor.rExtrai(3, "infEvento");
      TprocEvento_RetInfEvento& ret = proc.RetinfEvento;
      ret.Id = leitor.rAtributo("Id").ToString();
      ret.tpAmb = Ambiente(leitor);
      ret.verAplic = Texto(leitor, "verAplic");
      ret.cOrgao = Inteiro(leitor, "cOrgao");
      ret.cStat = Inteiro(leitor, "cStat");
      ret.xMotivo = Texto(leitor, "xMotivo");
      ret.chDFe = Texto(leitor, "ch" + tpDFe);
      ret.tpEvento = TipoEvento(leitor, tpDFe);
      ret.xEvento = Texto(leitor, "xEvento");
      ret.nSeqEvento = Inteiro(leitor, "nSeqEvento");
      ret.CNPJDest = Texto(leitor, "CNPJDest");
      ret.dhRegEvento = DataHora(leitor, "dhRegEvento");
      ret.nProt = Texto(leitor, "nProt");
    }
  }
  // False makes LerDocZip raise, which turns the item into one with Erro set.
  return lido;
}

}  // namespace orv
