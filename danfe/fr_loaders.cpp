// The loaders of the template data sets: each empties its table and appends its records from the
// document, the event lot or the voiding reply, with the owner's settings and text builders.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "danfe/danfce_class.h"
#include "danfe/danfe_class.h"
#include "danfe/danfe_fr.h"
#include "danfe/fr_class.h"
#include "danfe/fr_class_internal.h"
#include "dfe/fiscal/access_key.h"
#include "dfe/fiscal/state_registration.h"
#include "dfe/fiscal/validators.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "dfe/time/time_zone.h"
#include "nfe/model/enums.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/nfe.h"
#include "nfe/services/orv_nfe.h"
#include "platform/report/images.h"

namespace orv {

namespace {

using report::DataSet;
using report::Value;

// Credit line printed when the owner's Sistema is empty.
constexpr const char* kCreditoPadrao = "Emitido pelo Comunicador Orvalia";
// The \r inside is a line break in the printed text. CarregaParametros writes this text first and
// CarregaContingencia blanks it for form-based contingency.
constexpr const char* kConsultaAutenticidade =
    "Consulta de autenticidade no portal nacional da NF-e\rwww.nfe.fazenda.gov.br/portal ou no "
    "site da Sefaz autorizadora";
constexpr const char* kCRLF = "\r\n";
// Compared with the file size before the logo is read, so an oversized file is refused without
// being loaded into memory.
constexpr std::size_t kMaximoLogo = report::kMaxPictureBytes;

// Amounts go to the text fields in the owner's common printed form, so every caller shows money
// alike.
std::string Valor(Currency v) {
  return TOrvDFeDANFeReport::TextoValor(v.ToDouble());
}

std::string Int(int v) {
  return std::to_string(v);
}

std::string SimNao(bool v) {
  return v ? "S" : "N";
}

// The number written is the enum's position. Reordering or inserting values in such an enum
// changes what the templates receive.
template <class E>
std::string Ordinal(E v) {
  return std::to_string(static_cast<int>(v));
}

bool Em(int valor, std::initializer_list<int> lista) {
  for (int v : lista) {
    if (v == valor) return true;
  }
  return false;
}

// Characters a..b (1-based, inclusive) of a text, or what there is of them.
std::string Trecho(const std::string& texto, std::size_t de, std::size_t quantos) {
  // The second argument is a count, not an end position. Trecho(key, 21, 2) takes the characters
  // at offsets 20 and 21; on a text of 21 characters it gives one, on a shorter text none.
  return de - 1 < texto.size() ? texto.substr(de - 1, quantos) : std::string();
}

// Reads back the last record appended, trimmed. The table must have at least one record, since the
// index is RecordCount() - 1; callers append first or test the count.
std::string TextoDoCampo(const report::DataSet& ds, std::string_view campo) {
  return Trim(ds.Get(ds.RecordCount() - 1, campo).TextRef());
}

// Any value other than production is printed as homologation, so an unset environment does not
// pass for a valid document.
std::string TextoAmbiente(TpcnTipoAmbiente tpAmb) {
  return tpAmb == TpcnTipoAmbiente::taProducao ? "PRODUÇÃO" : "HOMOLOGAÇÃO - SEM VALOR FISCAL";
}

// The fields of an address block written alike for the issuer, the recipient and the places.
void GravarEndereco(report::DataSet& ds, const TCamposEndereco& e) {
  // Writes into the record the caller has just appended. The country code is not written here; the
  // emitter and recipient loaders add it themselves.
  ds.SetText("XLgr", e.xLgr);
  ds.SetText("Nro", e.nro);
  ds.SetText("XCpl", e.xCpl);
  ds.SetText("XBairro", e.xBairro);
  ds.SetText("CMun", Int(e.cMun));
  ds.SetText("XMun", TOrvNFeFRClass::NormalizeCityName(e.xMun));
  ds.SetText("UF", e.UF);
  ds.SetText("CEP", FormatCEPNumber(e.CEP));
  ds.SetText("XPais", e.xPais);
  ds.SetText("Fone", FormatPhoneNumber(e.fone, ""));
}

// A state registration in the mask of its state; an empty one stays empty.
std::string InscricaoFormatada(const std::string& ie, const std::string& uf) {
  // A registration of blanks is returned unchanged, so the state mask is applied only to text that
  // has content.
  return Trim(ie).empty() ? ie : FormatIE(ie, uf);
}

// The text with every line ended by CR LF (lines split at CR, LF or CR LF).
std::string LinhasComCRLF(const std::string& texto) {
  // The last line gets a terminator as well: "A\rB" becomes "A\r\nB\r\n".
  std::string out;
  for (std::string_view linha : SplitLines(texto)) out.append(linha).append(kCRLF);
  return out;
}

}  // namespace

// Null when the owner is not a DANFE. Loaders use this test to choose settings that exist on that
// class alone, so each result must be checked before use.
const TOrvNFeDANFEClass* TOrvNFeFRClass::DonoDANFE() const {
  return dynamic_cast<const TOrvNFeDANFEClass*>(&FDANFEClassOwner);
}

// The NFC-e counterpart of DonoDANFE, likewise null for an owner of another class.
const TOrvNFeDANFCEClass* TOrvNFeFRClass::DonoDANFCE() const {
  return dynamic_cast<const TOrvNFeDANFCEClass*>(&FDANFEClassOwner);
}

// Works on code points, not bytes, so an accented letter yields one letter. "São João d'Água"
// becomes "SAO JOAO D'AGUA": ã is 227 and falls in the A range, Á is 193 and does too.
// Apostrophes, hyphens, digits and spaces are kept.
std::string TOrvNFeFRClass::NormalizeCityName(std::string_view text) {
  std::string out;
  for (char32_t c : Utf8ToCodePoints(text)) {
    auto entre = [c](char32_t a, char32_t b) { return c >= a && c <= b; };
    char letra = 0;
    if (c == U'Y' || c == 221 || c == 253 || c == 255) {
      letra = 'Y';
    } else if (entre(192, 197) || entre(224, 229)) {
      letra = 'A';
    } else if (c == 199 || c == 231) {
      letra = 'C';
    } else if (entre(200, 203) || entre(232, 235)) {
      letra = 'E';
    } else if (entre(204, 207) || entre(236, 239)) {
      letra = 'I';
    } else if (c == 209 || c == 241) {
      letra = 'N';
    } else if (entre(210, 214) || entre(242, 246)) {
      letra = 'O';
    } else if (entre(217, 220) || entre(249, 252)) {
      letra = 'U';
    } else if (c < 128) {
      // ASCII outside the accepted set leaves letra at 0 and is dropped, so "A/B" becomes "AB".
      if (entre(U'a', U'z')) {
        letra = static_cast<char>(c - U'a' + 'A');
      } else if (entre(U'A', U'Z') || entre(U'0', U'9') || c == U' ' || c == U'\'' || c == U'-') {
        letra = static_cast<char>(c);
      }
    } else {
      // Characters beyond ASCII that match no letter range become a space instead of vanishing,
      // which keeps the words on either side apart.
      letra = ' ';
    }
    if (letra != 0) out += letra;
  }
  return out;
}

// ---- Document data sets ----

namespace {

// The document with its dates and times in the zone of the emitter's state, each moved by the
// offset its text carried; nothing when none moves, and the document prints as it is.
std::optional<TNFe> NoFusoDoEmitente(const TNFe& nfe) {
  // The state comes from the numeric code in the document's identification. A code with no known
  // state gives an empty text, and the dates are then left as they are.
  const std::string uf = CodigoUFToSigla(nfe.Ide.cUF);
  if (uf.empty()) return std::nullopt;
  const TIde& ide = nfe.Ide;
  const TDateTime emissao = DateTimeInStateZone(uf, ide.dEmi, ide.dhEmiFuso);
  const TDateTime saida = DateTimeInStateZone(uf, ide.dSaiEnt, ide.dhSaiEntFuso);
  const TDateTime contingencia = DateTimeInStateZone(uf, ide.dhCont, ide.dhContFuso);
  const TDateTime recebimento =
      DateTimeInStateZone(uf, nfe.procNFe.dhRecbto, nfe.procNFe.dhRecbtoFuso);
  // The whole document is copied only if at least one of the four times moved; otherwise the
  // caller goes on reading the original.
  if (emissao == ide.dEmi && saida == ide.dSaiEnt && contingencia == ide.dhCont &&
      recebimento == nfe.procNFe.dhRecbto) {
    return std::nullopt;
  }
  // The offset fields of the copy keep their old values, so the copy must not go through this
  // conversion again.
  std::optional<TNFe> copia(nfe);
  copia->Ide.dEmi = emissao;
  copia->Ide.dSaiEnt = saida;
  copia->Ide.dhCont = contingencia;
  copia->procNFe.dhRecbto = recebimento;
  return copia;
}

}  // namespace

// Fills the sixteen document sets in a fixed order. With no document the loaders still run: their
// tables end up open and empty, except Parametros, which gets its record of settings.
void TOrvNFeFRClass::CarregaDadosNFe() {
  // The data sets read the document in the emitter's zone; the QR code and the rest of the
  // engine keep the document as it is.
  const TNFe* original = FNFe;
  const std::optional<TNFe> noFuso =
      original != nullptr ? NoFusoDoEmitente(*original) : std::nullopt;
  // Puts the original pointer back on every exit, including an exception such as an unreadable
  // logo. It is declared after noFuso and so destroyed before it, which means FNFe never points at
  // a copy that is already gone.
  struct Restaurar {
    const TNFe*& nfe;
    const TNFe* anterior;
    ~Restaurar() { nfe = anterior; }
  } restaurar{FNFe, original};
  if (noFuso) FNFe = &*noFuso;
  // Order matters. CarregaDadosProdutos loads Parametros by itself if it is not yet open, and
  // CarregaDestinatario reads the model from the Identificacao record, so both sets must be filled
  // for this document beforehand.
  CarregaParametros();
  CarregaIdentificacao();
  CarregaEmitente();
  CarregaDestinatario();
  CarregaDadosProdutos();
  CarregaCalculoImposto();
  CarregaTransportador();
  CarregaVeiculo();
  CarregaVolumes();
  CarregaDuplicatas();
  CarregaISSQN();
  CarregaLocalRetirada();
  CarregaLocalEntrega();
  CarregaFatura();
  CarregaPagamento();
  CarregaInformacoesAdicionais();
}

void TOrvNFeFRClass::CarregaIdentificacao() {
  // The table is emptied before the null test, here and in the loaders below, so records of the
  // previous document cannot remain when there is nothing to load.
  report::DataSet& ds = Tab("Identificacao").Reabrir();
  if (FNFe == nullptr) return;
  const TNFe& nfe = *FNFe;
  const TIde& ide = nfe.Ide;
  // Model 65 is the NFC-e, model 55 the NF-e; this flag decides the date format, the fiscal
  // message and the consultation address.
  const bool nfce = ide.modelo == 65;
  ds.Append();
  ds.SetText("Id", KeepDigits(nfe.infNFe.ID));
  ds.SetNumber("Versao", nfe.infNFe.Versao);
  ds.SetText("Chave", FormatAccessKeyBlocks(nfe.infNFe.ID));
  ds.SetText("cUF", Int(ide.cUF));
  ds.SetText("cNF", Int(ide.cNF));
  ds.SetText("NatOp", ide.natOp);
  ds.SetText("IndPag", IndicadorPagamentoToStr(ide.indPag));
  ds.SetText("Mod_", Int(ide.modelo));
  ds.SetText("Serie", Int(ide.serie));
  const TOrvNFeDANFEClass* danfe = DonoDANFE();
  // Grouping the number is a DANFE setting; with another kind of owner the plain number is
  // printed.
  ds.SetText("NNF", danfe != nullptr && danfe->FormatarNumeroDocumento()
                        ? FormatNineDigitNumber(Int(ide.nNF))
                        : Int(ide.nNF));
  ds.SetText("DEmi", nfce ? FormatDateTimeSlashed("", ide.dEmi) : FormatDateSlashed("", ide.dEmi));
  ds.SetText("DSaiEnt", ide.dSaiEnt == 0 ? std::string() : FormatDateSlashed("", ide.dSaiEnt));
  ds.SetText("TpNF", TipoNFeToStr(ide.tpNF));
  ds.SetText("CMunFG", Int(ide.cMunFG));
  ds.SetText("TpImp", TipoImpressaoToStr(ide.tpImp));
  ds.SetText("TpEmis", TipoEmissaoToStr(ide.tpEmis));
  ds.SetText("CDV", Int(ide.cDV));
  ds.SetText("TpAmb", TipoAmbienteToStr(ide.tpAmb));
  ds.SetText("FinNFe", FinalidadeNFeToStr(ide.finNFe));
  ds.SetText("ProcEmi", ProcessoEmissaoToStr(ide.procEmi));
  ds.SetText("VerProc", ide.verProc);
  std::string hora;
  // Layout 2.0 has a separate departure time; the others carry it in the time part of dSaiEnt. A
  // time of exactly midnight is indistinguishable from no time and leaves HoraSaida blank.
  if (nfe.infNFe.Versao == 2.0) {
    if (ide.hSaiEnt != 0) hora = FormatDateTime("hh:nn:ss", ide.hSaiEnt);
  } else if (TimeOf(ide.dSaiEnt) != 0) {
    hora = FormatDateTime("hh:nn:ss", ide.dSaiEnt);
  }
  ds.SetText("HoraSaida", hora);
  std::string mensagem, url;
  if (nfce) {
    // The contingency notice depends on the protocol: once the document has one, it is authorised
    // and the notice is not printed.
    if (ide.tpEmis != TpcnTipoEmissao::teNormal && nfe.procNFe.nProt.empty()) {
      mensagem = "EMITIDA EM CONTINGÊNCIA\r\nPendente de autorização";
    }
    if (ide.tpAmb == TpcnTipoAmbiente::taHomologacao) {
      mensagem += "\r\n\r\nEMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
    }
    // The homologation text is added with leading line breaks that separate it from the
    // contingency notice. When it stands alone, the trim removes them.
    mensagem = Trim(mensagem);
    url = nfe.infNFeSupl.urlChave;
    // The address carried by the document wins. Without it the linked component supplies one from
    // state, environment and version; with no component the field stays empty.
    if (url.empty() && FDANFEClassOwner.OrvNFe() != nullptr) {
      url = FDANFEClassOwner.OrvNFe()->GetURLConsultaNFCe(ide.cUF, ide.tpAmb, nfe.infNFe.Versao);
    }
  }
  ds.SetText("MensagemFiscal", mensagem);
  ds.SetText("URL", url);
  ds.SetText("xPed", ide.modelo == 55 ? nfe.compra.xPed : std::string());
}

void TOrvNFeFRClass::CarregaEmitente() {
  report::DataSet& ds = Tab("Emitente").Reabrir();
  if (FNFe == nullptr) return;
  const TEmit& emit = FNFe->Emit;
  ds.Append();
  ds.SetText("CNPJ", FormatCNPJOrCPF(emit.CNPJCPF));
  ds.SetText("XNome", FDANFEClassOwner.ManterNomeImpresso(emit.xNome, emit.xFant));
  ds.SetText("XFant", emit.xFant);
  GravarEndereco(ds, emit.EnderEmit);
  ds.SetText("CPais", Int(emit.EnderEmit.cPais));
  ds.SetText("IE", InscricaoFormatada(emit.IE, emit.EnderEmit.UF));
  ds.SetText("IM", emit.IM);
  ds.SetText("IEST", emit.IEST);
  ds.SetText("CRT", CRTToStr(emit.CRT));
  // MEI is treated like Simples Nacional: both get the "CSOSN / CST" column heading.
  const bool simples = emit.CRT == TpcnCRT::crtSimplesNacional || emit.CRT == TpcnCRT::crtMEI;
  ds.SetText("DESCR_CST", simples ? "CSOSN / CST" : "CST");

  // The address block is built by reading fields back from this same record, so it prints the
  // formatted CEP, phone and normalised city. It must therefore stay after GravarEndereco.
  auto campo = [&ds](std::string_view nome) { return TextoDoCampo(ds, nome); };
  // Gives, for example, "RUA A, 10, SALA 2 - CENTRO - RECIFE - PE - CEP: ..." and the phone on the
  // next line; without a complement the ", SALA 2" part is skipped.
  std::string endereco = campo("XLgr") + ", " + campo("Nro");
  if (!campo("XCpl").empty()) endereco += ", " + campo("XCpl");
  endereco += " - " + campo("XBairro") + " - " + campo("XMun") + " - " + campo("UF") +
              " - CEP: " + campo("CEP") + "\r Fone: " + campo("Fone");
  // Site and e-mail each take a line of their own, added only when not blank so that no empty
  // lines are printed.
  if (!Trim(FDANFEClassOwner.Site()).empty()) endereco += "\r" + Trim(FDANFEClassOwner.Site());
  if (!Trim(FDANFEClassOwner.Email()).empty()) endereco += "\r" + Trim(FDANFEClassOwner.Email());
  ds.SetText("DADOS_ENDERECO", endereco);
}

void TOrvNFeFRClass::CarregaDestinatario() {
  report::DataSet& ds = Tab("Destinatario").Reabrir();
  if (FNFe == nullptr) return;
  const TDest& dest = FNFe->Dest;
  ds.Append();
  // A foreign identification takes precedence over CPF or CNPJ and is written without any mask.
  ds.SetText("CNPJCPF",
             !dest.idEstrangeiro.empty() ? dest.idEstrangeiro : FormatCNPJOrCPF(dest.CNPJCPF));
  ds.SetText("XNome", dest.xNome);
  GravarEndereco(ds, dest.EnderDest);
  ds.SetText("CPais", Int(dest.EnderDest.cPais));
  ds.SetText("IE", InscricaoFormatada(dest.IE, dest.EnderDest.UF));

  // The model is taken from the record CarregaIdentificacao wrote. If that table has no record,
  // the recipient is treated as not being of an NFC-e and Consumidor stays empty.
  const report::DataSet& identificacao = Tab("Identificacao").ds;
  const bool nfce = identificacao.RecordCount() > 0 && TextoDoCampo(identificacao, "Mod_") == "65";
  std::string consumidor;
  if (nfce) {
    auto campo = [&ds](std::string_view nome) { return TextoDoCampo(ds, nome); };
    // Three cases in order: a foreign identification, no document at all, then CPF or CNPJ. The
    // empty case must be tested before the last one, or an unidentified consumer would be labelled
    // as a CNPJ.
    if (!dest.idEstrangeiro.empty()) {
      consumidor = "ESTRANGEIRO: " + campo("CNPJCPF") + " " + campo("XNome");
    } else if (campo("CNPJCPF").empty()) {
      consumidor = "CONSUMIDOR NÃO IDENTIFICADO";
    } else {
      // The length is measured on the raw value, where a CPF has 11 digits, while the printed
      // number is the formatted field.
      consumidor = (dest.CNPJCPF.size() == 11 ? "CONSUMIDOR CPF: " : "CONSUMIDOR CNPJ: ") +
                   campo("CNPJCPF") + " " + campo("XNome");
    }
    // Street, complement and city lines are tested one by one, so a partial address prints without
    // blank lines.
    if (!campo("XLgr").empty()) consumidor += "\r" + campo("XLgr") + ", " + campo("Nro");
    if (!campo("XCpl").empty()) consumidor += "\r" + campo("XCpl");
    if (!campo("XMun").empty()) {
      consumidor += "\r" + campo("XBairro") + " - " + campo("XMun") + "/" + campo("UF");
    }
  }
  ds.SetText("Consumidor", consumidor);
}

void TOrvNFeFRClass::CarregaDadosProdutos() {
  // Covers a call made without CarregaDadosNFe. A Parametros table that is already open is left as
  // it is.
  if (!Tab("Parametros").aberta) CarregaParametros();
  report::DataSet& ds = Tab("DadosProdutos").Reabrir();
  if (FNFe == nullptr) return;
  const TNFe& nfe = *FNFe;
  const TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  const TOrvNFeDANFEClass* danfe = DonoDANFE();
  const TOrvNFeDANFCEClass* danfce = DonoDANFCE();
  // An NFC-e set not to print items leaves the table open with no records.
  if (danfce != nullptr && !danfce->ImprimeItens()) return;
  const std::string marca = dono.CaractereQuebraDeLinha();
  for (int i = 0; i < nfe.Det.Count(); ++i) {
    const TDetCollectionItem& det = nfe.Det[i];
    const TProd& p = det.Prod;
    const TICMS& icms = det.Imposto.ICMS;
    ds.Append();
    ds.SetText("CProd", dono.ManterCodigo(p.cEAN, p.cProd));
    ds.SetText("cEAN", p.cEAN);
    // The owner's line-break mark inside the description becomes a carriage return, so the product
    // name can span several lines.
    ds.SetText("XProd", ReplaceOccurrences(p.xProd, marca, "\r", rfReplaceAll));
    ds.SetText("infAdProd", dono.ManterinfAdProd(nfe, i));
    ds.SetText("NCM", p.NCM);
    ds.SetText("EXTIPI", p.EXTIPI);
    ds.SetText("genero", "");
    ds.SetText("CFOP", p.CFOP);
    ds.SetText("Ucom", p.uCom);
    ds.SetNumber("QCom", p.qCom.ToDouble());
    ds.SetNumber("VUnCom", p.vUnCom);
    ds.SetText("VProd", dono.ManterVprod(p.vProd.ToDouble(), p.vDesc.ToDouble()));
    ds.SetText("cEANTrib", p.cEANTrib);
    ds.SetText("UTrib", p.uTrib);
    ds.SetNumber("QTrib", p.qTrib.ToDouble());
    ds.SetNumber("vUnTrib", p.vUnTrib);
    ds.SetText("vFrete", Valor(p.vFrete));
    ds.SetText("vOutro", Valor(p.vOutro));
    ds.SetText("vSeg", Valor(p.vSeg));
    // A DANFE derives the printed discount from discount, unit price and quantity through its own
    // method; other owners print the document's amount.
    ds.SetText("vDesc", danfe != nullptr ? TOrvDFeDANFeReport::TextoValor(danfe->ManterVDesc(
                                               p.vDesc, p.vUnCom, p.qCom.ToDouble()))
                                         : Valor(p.vDesc));
    ds.SetText("ORIGEM", OrigemMercadoriaToStr(icms.orig));
    ds.SetText("CST", dono.ManterCst(nfe.Emit.CRT, icms.CSOSN, icms.CST));
    ds.SetText("vBC", Valor(icms.vBC));
    ds.SetText("pICMS", Valor(icms.pICMS));
    ds.SetText("vICMS", Valor(icms.vICMS));
    ds.SetText("vIPI", Valor(det.Imposto.IPI.vIPI));
    ds.SetText("pIPI", Valor(det.Imposto.IPI.pIPI));
    ds.SetText("vIPIDevol", Valor(det.vIPIDevol));
    ds.SetText("VTotTrib", dono.ManterdvTotTrib(det.Imposto.vTotTrib.ToDouble()));
    ds.SetText("ChaveNFe", nfe.infNFe.ID);
    ds.SetText("vISSQN", Valor(det.Imposto.ISSQN.vISSQN));
    ds.SetText("vBcISSQN", Valor(det.Imposto.ISSQN.vBC));
    ds.SetText("vBcST", Valor(icms.vBCST));
    ds.SetText("pMVAST", Valor(icms.pMVAST));
    ds.SetText("pICMSST", Valor(icms.pICMSST));
    ds.SetText("vICMSST", Valor(icms.vICMSST));
    ds.SetText("DescricaoProduto", dono.ManterXProd(nfe, i));

    const std::string comercial[] = {p.uCom, dono.FormatarQuantidade(p.qCom.ToDouble(), true),
                                     dono.FormatarValorUnitario(p.vUnCom)};
    // Points at the three texts to print, starting with the commercial ones. Both arrays live
    // until the end of this pass of the loop, so the pointer stays valid for the three writes
    // below.
    const std::string* colunas = comercial;
    std::string outras[3];
    if (danfe != nullptr) {
      // The taxable unit, quantity and price replace the commercial ones. In the combined mode the
      // pairs are joined only if the units differ: "CX" and "UN" print both, while "UN" and "UN"
      // print the commercial figures once.
      if (danfe->ImprimeValor() == TImprimirUnidQtdeValor::iuTributavel) {
        outras[0] = p.uTrib;
        outras[1] = dono.FormatarQuantidade(p.qTrib.ToDouble(), true);
        outras[2] = dono.FormatarValorUnitario(p.vUnTrib);
        colunas = outras;
      } else if (danfe->ImprimeValor() == TImprimirUnidQtdeValor::iuComercialETributavel &&
                 p.uCom != p.uTrib) {
        outras[0] = dono.ManterUnidades(p.uCom, p.uTrib);
        outras[1] = dono.ManterQuantidades(p.qCom.ToDouble(), p.qTrib.ToDouble());
        outras[2] = dono.ManterValoresUnitarios(p.vUnCom, p.vUnTrib);
        colunas = outras;
      }
    }
    ds.SetText("Unidade", colunas[0]);
    ds.SetText("Quantidade", colunas[1]);
    ds.SetText("ValorUnitario", colunas[2]);
    ds.SetText("ValorLiquido",
               TOrvDFeDANFeReport::TextoValor(dono.CalcularValorLiquidoItem(nfe, i)));
    // Surcharges are other expenses, freight and insurance together: 1.00 + 2.50 + 0.50 gives
    // 4.00.
    ds.SetText("ValorAcrescimos", Valor(p.vOutro + p.vFrete + p.vSeg));
    ds.SetText("ValorDescontos",
               TOrvDFeDANFeReport::TextoValor(dono.CalcularValorDescontoItem(nfe, i)));
    ds.SetText("xPed", p.xPed);
    ds.SetNumber("nItemPed", p.nItem);
  }
}

void TOrvNFeFRClass::CarregaParametros() {
  report::DataSet& ds = Tab("Parametros").Reabrir();
  const TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  const TOrvNFeDANFEClass* danfe = DonoDANFE();
  const TOrvNFeDANFCEClass* danfce = DonoDANFCE();
  const TNFe* nfe = FNFe;
  // One record is appended even with no document, because the voiding report needs these settings
  // too. Uses of nfe below are therefore guarded.
  ds.Append();
  ds.SetText("poscanhoto", danfe != nullptr ? Ordinal(danfe->PosCanhoto()) : std::string());
  std::string resumo;
  // The owner's own summary text wins; if it is empty, one is built from issue date, recipient and
  // total.
  if (danfe != nullptr && danfe->ExibeResumoCanhoto() && nfe != nullptr) {
    resumo = danfe->TextoResumoCanhoto();
    if (resumo.empty()) {
      resumo = "Emissão: " + FormatDateSlashed("", nfe->Ide.dEmi) +
               "  Dest/Reme: " + nfe->Dest.xNome +
               "  Valor Total: " + Valor(nfe->Total.ICMSTot.vNF);
    }
  }
  ds.SetText("ResumoCanhoto", resumo);

  std::string mensagem;
  // Adds a message on a line of its own. The break is inserted only after earlier text, and the
  // trim clears stray ends.
  auto linha = [&mensagem](const std::string& texto) {
    if (!mensagem.empty()) mensagem += kCRLF;
    mensagem = Trim(mensagem + texto);
  };
  // Status messages are built only for a document that has an ID. In homologation, with no
  // protocol and no cancelling or denying status, the result is "SEM VALOR FISCAL", a line break
  // and "Sem Autorização de Uso da SEFAZ".
  if (nfe != nullptr && !nfe->infNFe.ID.empty()) {
    const int cStat = nfe->procNFe.cStat;
    if (nfe->Ide.tpAmb == TpcnTipoAmbiente::taHomologacao) linha("SEM VALOR FISCAL");
    if (Em(cStat, {101, 135, 151, 155}) || dono.Cancelada()) linha("NFE CANCELADA");
    if (Em(cStat, {110, 301, 302, 303})) linha("NFe DENEGADA pelo Fisco");
    // The protocol may come from the owner's setting or from the document; the warning appears
    // only if both are empty.
    if (dono.Protocolo().empty() && nfe->procNFe.nProt.empty()) {
      linha("Sem Autorização de Uso da SEFAZ");
    }
    if (nfe->Ide.tpImp == TpcnTipoImpressao::tiSimplificado) linha("EMISSÃO NORMAL");
  }
  // Separates the status messages from the owner's watermark text appended next.
  if (!mensagem.empty()) mensagem += "\n\r";
  if (const auto* fr = dynamic_cast<const TOrvNFeDANFEFR*>(&dono)) mensagem += fr->MarcaDaguaMSG();
  ds.SetText("Mensagem0", mensagem);

  ds.SetText("Imagem", dono.Logo());
  ds.SetText("Sistema", dono.Sistema().empty() ? std::string(kCreditoPadrao) : dono.Sistema());
  ds.SetText("Usuario", dono.Usuario().empty() ? std::string() : " - " + dono.Usuario());
  ds.SetText("Site", dono.Site());
  ds.SetText("Email", dono.Email());
  ds.SetText("Desconto", danfe != nullptr && danfe->ImprimeDescPorPercentual() ? "%" : "VALOR");
  ds.SetText("TotalLiquido", dono.ImprimeTotalLiquido() ? "LÍQUIDO" : "TOTAL");
  ds.SetNumber("LinhasPorPagina", 0);
  ds.SetText("LogoExpandido", dono.ExpandeLogoMarca() ? "1" : "0");
  ds.SetText("ConsultaAutenticidade", kConsultaAutenticidade);
  // A printf-style pattern: a precision of 2 and a value of 0 turn it into ",0.00".
  ds.SetText("sDisplayFormat", ",0.%.*d");
  const TCasasDecimais& casas = dono.CasasDecimais();
  ds.SetNumber("iFormato", static_cast<int>(casas.Formato()));
  ds.SetNumber("Casas_qCom", casas.qCom());
  ds.SetNumber("Casas_vUnCom", casas.vUnCom());
  ds.SetText("Mask_qCom", casas.MaskqCom());
  ds.SetText("Mask_vUnCom", casas.MaskvUnCom());
  CarregaLogo(ds);
  // These settings exist on the NFC-e owner. For the others, side QR code and copy description are
  // written as empty texts.
  if (danfce != nullptr) {
    ds.SetText("QrCodeLateral", SimNao(danfce->ImprimeQRCodeLateral()));
    ds.SetText("ImprimeEm1Linha", SimNao(danfce->ImprimeEmUmaLinha()));
    ds.SetText("ImprimeEmDuasLinhas", SimNao(danfce->ImprimeEmDuasLinhas()));
    ds.SetText("DescricaoViaEstabelec",
               danfce->ViaConsumidor() ? "Via Consumidor" : "Via Estabelecimento");
    ds.SetNumber("ImprimeDescAcrescItem", danfce->ImprimeDescAcrescItem() ? 1 : 0);
  } else {
    ds.SetText("QrCodeLateral", "");
    ds.SetText("DescricaoViaEstabelec", "");
  }
  // The same field has two sources: an NFC-e writes 0 or 1, a DANFE writes the position of its
  // enum value.
  if (danfe != nullptr) {
    ds.SetNumber("ImprimeDescAcrescItem", static_cast<int>(danfe->ImprimeDescAcrescItem()));
  }
  ds.SetNumber("QtdeItens", nfe != nullptr ? nfe->Det.Count() : 0);
  ds.SetText("ExpandirDadosAdicionaisAuto",
             SimNao(danfe != nullptr && danfe->ExpandirDadosAdicionaisAuto()));
  ds.SetText("poscanhotolayout",
             danfe != nullptr ? Ordinal(danfe->PosCanhotoLayout()) : std::string());
  ds.SetBoolean("ExibeICMSDesoneradoComoDesconto", dono.ExibeICMSDesoneradoComoDesconto());
  // Must come after the writes above, since it may overwrite ConsultaAutenticidade, and needs a
  // document because it dereferences FNFe.
  if (nfe != nullptr) CarregaContingencia(ds);
}

// The logo setting may be a file path or the image bytes themselves. A file that exists but is too
// large or unreadable raises an error, while content that is not an image is logged and left out.
void TOrvNFeFRClass::CarregaLogo(report::DataSet& ds) {
  const std::string& logo = FDANFEClassOwner.Logo();
  if (logo.empty()) return;
  std::string bytes;
  if (ArquivoRegularExiste(logo)) {
    std::error_code erro;
    const auto tamanho = std::filesystem::file_size(logo, erro);
    // The error code is tested first because file_size returns the largest possible number on
    // failure, which would otherwise be reported as an oversized file.
    if (!erro && tamanho > kMaximoLogo) {
      throw EOrvNFeDANFEFR("Arquivo do logotipo \"" + logo + "\" maior que " +
                           std::to_string(kMaximoLogo) + " bytes.");
    }
    std::ifstream in(logo, std::ios::binary);
    std::ostringstream conteudo;
    // Copying an empty buffer into a stream marks the stream as failed. The size test skips that
    // copy, so an empty file goes on to the image check instead of being reported as unreadable.
    if (erro || !in || (tamanho > 0 && !(conteudo << in.rdbuf())) || in.bad()) {
      throw EOrvNFeDANFEFR("Arquivo do logotipo \"" + logo + "\" não pôde ser lido.");
    }
    bytes = conteudo.str();
  } else {
    // No file has this name, so the setting itself is taken as the image; a mistyped path also
    // ends up here and is sorted out by the decoding below.
    bytes = logo;
  }
  // Bytes that are no picture (a file name that does not exist, for one) would stop the whole
  // print: the logo is left out instead.
  try {
    // Decoding serves purely as a test; its result is dropped and the original bytes go to the
    // data set.
    report::DecodeImage(bytes);
  } catch (const report::ReportError& e) {
    // The setting can be a whole image, so the log quotes at most its first 200 bytes.
    Log("Logotipo ignorado: \"" + Trecho(logo, 1, 200) + "\" não é uma imagem JPEG ou PNG (" +
        e.what() + ")");
    return;
  }
  ds.SetText("LogoCarregado", std::move(bytes));
}

void TOrvNFeFRClass::CarregaContingencia(report::DataSet& ds) {
  // Needs a document and a Parametros record already appended. The emission type decides which
  // heading and value go in the protocol area.
  const TNFe& nfe = *FNFe;
  const TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  const TProcNFe& proc = nfe.procNFe;
  // Number, a space, then date and time; with no receipt time the text ends after the space.
  std::string protocolo = proc.nProt + " ";
  if (proc.dhRecbto != 0) protocolo += FormatDateTimeSlashed("", proc.dhRecbto);
  auto copiarProtocolo = [&] {
    ds.SetText("nProt", proc.nProt);
    ds.SetDateTime("dhRecbto", proc.dhRecbto);
  };
  switch (nfe.Ide.tpEmis) {
    // Printing on security forms shows an additional contingency key, both bare for the barcode
    // field and in blocks for reading. The portal consultation text is blanked.
    case TpcnTipoEmissao::teContingencia:
    case TpcnTipoEmissao::teFSDA: {
      const std::string chave = TOrvNFe::GerarChaveContingencia(nfe);
      ds.SetText("ChaveAcesso_Descricao", "CHAVE DE ACESSO");
      ds.SetText("Contingencia_ID", chave);
      ds.SetText("Contingencia_Descricao", "DADOS DA NF-E");
      ds.SetText("Contingencia_Valor", FormatAccessKeyBlocks(chave));
      ds.SetText("ConsultaAutenticidade", "");
      break;
    }
    case TpcnTipoEmissao::teDPEC:
      ds.SetText("Contingencia_ID", "");
      // An authorisation protocol, once received, replaces the DPEC registration. Without one, the
      // owner's protocol setting is printed as the registration number.
      if (!proc.nProt.empty()) {
        ds.SetText("Contingencia_Descricao", "PROTOCOLO DE AUTORIZAÇÃO DE USO");
        ds.SetText("Contingencia_Valor", protocolo);
      } else {
        ds.SetText("Contingencia_Descricao", "NÚMERO DE REGISTRO DPEC");
        if (!dono.Protocolo().empty()) ds.SetText("Contingencia_Valor", dono.Protocolo());
      }
      break;
    // Offline emission writes the value and the separate protocol fields but no description,
    // leaving that heading empty.
    case TpcnTipoEmissao::teOffLine:
      ds.SetText("Contingencia_ID", "");
      ds.SetText("Contingencia_Valor", protocolo);
      copiarProtocolo();
      break;
    default: {
      ds.SetText("ChaveAcesso_Descricao", "CHAVE DE ACESSO");
      ds.SetText("Contingencia_ID", "");
      const int cStat = proc.cStat;
      // Cancellation is tested before denial, so an owner marked as cancelled gets the
      // cancellation heading whatever the document's status code says.
      if (dono.Cancelada() || Em(cStat, {101, 151, 155})) {
        ds.SetText("Contingencia_Descricao", "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO");
      } else if (Em(cStat, {110, 301, 302, 303})) {
        ds.SetText("Contingencia_Descricao", "PROTOCOLO DE DENEGAÇÃO DE USO");
      } else {
        ds.SetText("Contingencia_Descricao", "PROTOCOLO DE AUTORIZAÇÃO DE USO");
      }
      // A protocol set on the owner overrides the document's. Without it, value, number and date
      // come from the authorisation data, and a document with no number prints the "sem
      // Autorização" text.
      if (dono.Protocolo().empty()) {
        ds.SetText("Contingencia_Valor",
                   proc.nProt.empty() ? "NFe sem Autorização de Uso da SEFAZ" : protocolo);
        copiarProtocolo();
      } else {
        const std::string& texto = dono.Protocolo();
        ds.SetText("Contingencia_Valor", texto);
        // The owner's text is expected as number, hyphen, date and time. "123 - " followed by
        // dd/mm/yyyy hh:nn:ss puts "123" in nProt and the rest in dhRecbto. A date that cannot be
        // parsed becomes 0, and with no hyphen the whole text is the number.
        const std::size_t hifen = texto.find('-');
        if (hifen != std::string::npos) {
          ds.SetText("nProt", Trim(texto.substr(0, hifen)));
          ds.SetDateTime("dhRecbto", ParseDateTimeTextOrDefault(Trim(texto.substr(hifen + 1)),
                                                                "dd/mm/yyyy hh:nn:ss", 0));
        } else {
          ds.SetText("nProt", Trim(texto));
          ds.SetDateTime("dhRecbto", 0);
        }
      }
      break;
    }
  }
}

void TOrvNFeFRClass::CarregaCalculoImposto() {
  report::DataSet& ds = Tab("CalculoImposto").Reabrir();
  if (FNFe == nullptr) return;
  const TNFe& nfe = *FNFe;
  const TICMSTot& t = nfe.Total.ICMSTot;
  const TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  ds.Append();
  // Pairs of field name and amount written by one loop. A new total of plain currency type needs a
  // row here and a field of the same name in the data set definition.
  const std::pair<const char*, Currency> valores[] = {
      {"VBC", t.vBC},
      {"VICMS", t.vICMS},
      {"VBCST", t.vBCST},
      {"VST", t.vST},
      {"VProd", t.vProd},
      {"VFrete", t.vFrete},
      {"VSeg", t.vSeg},
      {"VDesc", t.vDesc},
      {"vICMSDeson", t.vICMSDeson},
      {"VII", t.vII},
      {"VIPI", t.vIPI},
      {"VPIS", t.vPIS},
      {"VCOFINS", t.vCOFINS},
      {"VOutro", t.vOutro},
      {"VNF", t.vNF},
      {"ValorApagar", t.vNF},
      {"VFCP", t.vFCP},
      {"VFCPST", t.vFCPST},
      {"VFCPSTRet", t.vFCPSTRet},
      {"VIPIDevol", t.vIPIDevol},
  };
  for (const auto& [campo, valor] : valores) ds.SetNumber(campo, valor.ToDouble());
  // The approximate tax total is written when the owner shows taxes in the normal way, and for
  // model 65 whatever that setting is; otherwise the field is left unset.
  if (dono.ImprimeTributos() == TpcnTributos::trbNormal || nfe.Ide.modelo == 65) {
    ds.SetNumber("VTotTrib", t.vTotTrib.ToDouble());
  }
  if (const TOrvNFeDANFEClass* danfe = DonoDANFE()) {
    ds.SetNumber("VTribPerc", danfe->ManterVTribPerc(t.vTotTrib.ToDouble(), t.vProd.ToDouble(),
                                                     t.vNF.ToDouble()));
  }
  if (!dono.FonteTributos().empty()) {
    ds.SetText("VTribFonte", "(Fonte: " + dono.FonteTributos() + ")");
  }
  // The document's change comes first; when it is zero, an NFC-e owner's own value is used.
  // CarregaPagamento applies the same rule, and the two must agree for the printout to add up.
  Currency troco = nfe.pag.vTroco;
  if (troco == Currency() && DonoDANFCE() != nullptr) troco = DonoDANFCE()->vTroco();
  ds.SetNumber("vTroco", troco.ToDouble());
  // Amount handed over is total plus change: 95.00 with 5.00 of change gives 100.00.
  ds.SetNumber("vTotPago", (t.vNF + troco).ToDouble());
}

void TOrvNFeFRClass::CarregaTransportador() {
  report::DataSet& ds = Tab("Transportador").Reabrir();
  if (FNFe == nullptr) return;
  const TTransp& transp = FNFe->Transp;
  bool ok = false;
  ds.Append();
  // The freight wording depends on the layout version, so the number is converted first. The
  // success flag is required by the call and not examined.
  ds.SetText("ModFrete",
             ModalidadeFreteToDescricao(transp.modFrete, DblToVersaoDF(ok, FNFe->infNFe.Versao)));
  ds.SetText("CNPJCPF", FormatCNPJOrCPF(transp.Transporta.CNPJCPF));
  ds.SetText("XNome", transp.Transporta.xNome);
  ds.SetText("IE", InscricaoFormatada(transp.Transporta.IE, transp.Transporta.UF));
  ds.SetText("XEnder", transp.Transporta.xEnder);
  ds.SetText("XMun", NormalizeCityName(transp.Transporta.xMun));
  ds.SetText("UF", transp.Transporta.UF);
}

void TOrvNFeFRClass::CarregaVeiculo() {
  report::DataSet& ds = Tab("Veiculo").Reabrir();
  if (FNFe == nullptr) return;
  const TveicTransp& v = FNFe->Transp.veicTransp;
  // One record is written even when the document names no vehicle; its fields are then blank.
  ds.Append();
  ds.SetText("PLACA", v.placa);
  ds.SetText("UF", v.UF);
  ds.SetText("RNTC", v.RNTC);
}

void TOrvNFeFRClass::CarregaVolumes() {
  report::DataSet& ds = Tab("Volumes").Reabrir();
  if (FNFe == nullptr) return;
  // One record per volume, so a document without volumes leaves the table empty.
  for (int i = 0; i < FNFe->Transp.Vol.Count(); ++i) {
    const TVolCollectionItem& vol = FNFe->Transp.Vol[i];
    ds.Append();
    ds.SetNumber("QVol", vol.qVol);
    ds.SetText("Esp", vol.esp);
    ds.SetText("Marca", vol.marca);
    ds.SetText("NVol", vol.nVol);
    ds.SetNumber("PesoL", vol.pesoL.ToDouble());
    ds.SetNumber("PesoB", vol.pesoB.ToDouble());
  }
}

void TOrvNFeFRClass::CarregaDuplicatas() {
  report::DataSet& ds = Tab("Duplicatas").Reabrir();
  const TOrvNFeDANFEClass* danfe = DonoDANFE();
  // Instalments belong to the DANFE: with another owner, or with the setting off, the table stays
  // open and empty.
  if (FNFe == nullptr || danfe == nullptr || !danfe->ExibeCampoDuplicata()) return;
  for (int i = 0; i < FNFe->Cobr.Dup.Count(); ++i) {
    const TDupCollectionItem& dup = FNFe->Cobr.Dup[i];
    ds.Append();
    ds.SetText("NDup", dup.nDup);
    ds.SetText("DVenc", FormatDateSlashed("", dup.dVenc));
    ds.SetNumber("VDup", dup.vDup.ToDouble());
    ds.SetText("ChaveNFe", FNFe->infNFe.ID);
  }
}

void TOrvNFeFRClass::CarregaISSQN() {
  report::DataSet& ds = Tab("ISSQN").Reabrir();
  if (FNFe == nullptr) return;
  const TISSQNtot& t = FNFe->Total.ISSQNtot;
  // Service totals are written in one record even when they are zero.
  ds.Append();
  ds.SetNumber("vSERV", t.vServ.ToDouble());
  ds.SetNumber("vBC", t.vBC.ToDouble());
  ds.SetNumber("vISS", t.vISS.ToDouble());
  ds.SetNumber("vDescIncond", t.vDescIncond.ToDouble());
  ds.SetNumber("vISSRet", t.vISSRet.ToDouble());
}

namespace {

// A template because the pickup and delivery places need not share a type; it needs CNPJCPF, xLgr,
// xNome, IE, UF and the address fields. An empty street means there is no such place, and no
// record is added.
template <class Local>
void GravarLocal(report::DataSet& ds, const Local& local) {
  if (local.xLgr.empty()) return;
  ds.Append();
  ds.SetText("CNPJ", FormatCNPJOrCPF(local.CNPJCPF));
  GravarEndereco(ds, local);
  ds.SetText("XNome", local.xNome);
  ds.SetText("IE", InscricaoFormatada(local.IE, local.UF));
}

}  // namespace

void TOrvNFeFRClass::CarregaLocalRetirada() {
  report::DataSet& ds = Tab("LocalRetirada").Reabrir();
  if (FNFe != nullptr) GravarLocal(ds, FNFe->Retirada);
}

void TOrvNFeFRClass::CarregaLocalEntrega() {
  report::DataSet& ds = Tab("LocalEntrega").Reabrir();
  if (FNFe != nullptr) GravarLocal(ds, FNFe->Entrega);
}

void TOrvNFeFRClass::CarregaFatura() {
  report::DataSet& ds = Tab("Fatura").Reabrir();
  const TOrvNFeDANFEClass* danfe = DonoDANFE();
  if (FNFe == nullptr || danfe == nullptr || !danfe->ExibeCampoFatura()) return;
  const TNFe& nfe = *FNFe;
  const TpcnIndicadorPagamento indPag = nfe.Ide.indPag;
  const TFat& fat = nfe.Cobr.Fat;
  // From layout 4.0 on, the heading no longer comes from the payment indicator.
  const bool layout4 = nfe.infNFe.Versao >= 4.0;
  // Without an invoice number nothing is printed in layout 4.0 or later, nor for the "others"
  // indicator. Earlier layouts still print a record for the remaining indicators, showing just the
  // form of payment.
  if ((layout4 || indPag == TpcnIndicadorPagamento::ipOutras) && fat.nFat.empty()) return;
  static const char* const kFormas[] = {"PAGAMENTO À VISTA", "PAGAMENTO A PRAZO", "OUTROS", ""};
  ds.Append();
  ds.SetNumber("iForma", static_cast<int>(indPag));
  // The mask keeps the index within the four entries: position 1 gives "PAGAMENTO A PRAZO" and 3
  // gives an empty text.
  ds.SetText("Pagamento", layout4 ? "DADOS DA FATURA" : kFormas[static_cast<int>(indPag) & 3]);
  ds.SetText("nfat", fat.nFat);
  // Amounts are written only beside an invoice number; otherwise these fields stay unset.
  if (!fat.nFat.empty()) {
    ds.SetNumber("vOrig", fat.vOrig.ToDouble());
    ds.SetNumber("vDesc", fat.vDesc.ToDouble());
    ds.SetNumber("vLiq", fat.vLiq.ToDouble());
  }
}

void TOrvNFeFRClass::CarregaPagamento() {
  report::DataSet& ds = Tab("Pagamento").Reabrir();
  if (FNFe == nullptr) return;
  const TOrvNFeDANFEClass* danfe = DonoDANFE();
  // A DANFE fills this table only when payments are shown in their own frame. Owners of other
  // classes are not subject to this setting.
  if (danfe != nullptr && danfe->ExibeCampoDePagamento() != TpcnInformacoesDePagamento::eipQuadro) {
    return;
  }
  const TOrvNFeDANFCEClass* danfce = DonoDANFCE();
  const TpagCollection& pag = FNFe->pag;
  for (int i = 0; i < pag.Count(); ++i) {
    const TpagCollectionItem& p = pag[i];
    ds.Append();
    ds.SetText("tPag", danfce != nullptr ? danfce->ManterDescricaoPagamentos(p)
                                         : FormaPagamentoToDescricao(p.tPag, p.xPag));
    ds.SetNumber("vPag", p.vPag.ToDouble());
    ds.SetText("CNPJ", FormatCNPJ(p.CNPJ));
    ds.SetText("tBand", BandeiraCartaoToDescricao(p.tBand));
    ds.SetText("cAut", p.cAut);
  }
  // Same choice of source as in CarregaCalculoImposto.
  Currency troco = pag.vTroco;
  if (troco == Currency() && danfce != nullptr) troco = danfce->vTroco();
  // Change is appended as a last row labelled "Troco R$", with its amount in vPag. A sum over the
  // rows would therefore count the change as if it were a payment. Zero or negative change adds no
  // row.
  if (troco > Currency()) {
    ds.Append();
    ds.SetText("tPag", "Troco R$");
    ds.SetNumber("vPag", troco.ToDouble());
  }
}

void TOrvNFeFRClass::CarregaInformacoesAdicionais() {
  report::DataSet& ds = Tab("InformacoesAdicionais").Reabrir();
  if (FNFe == nullptr) return;
  const TNFe& nfe = *FNFe;
  const TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  std::string texto;
  if (const TOrvNFeDANFEClass* danfe = DonoDANFE()) {
    const TpcnTipoEmissao tpEmis = nfe.Ide.tpEmis;
    // For the two SVC contingency modes, the notice with entry time and justification opens the
    // text, ahead of the rest. The <b> marks are part of the text handed to the template.
    if (tpEmis == TpcnTipoEmissao::teSVCAN || tpEmis == TpcnTipoEmissao::teSVCRS) {
      texto = "<b>CONTINGÊNCIA " +
              std::string(tpEmis == TpcnTipoEmissao::teSVCAN ? "SVC-AN" : "SVC-RS") +
              " Entrada em contingência em: " + FormatDateTimeSlashed("", nfe.Ide.dhCont) +
              " com justificativa: " + nfe.Ide.xJust + ".</b>" + kCRLF;
    }
    // The order of the pieces is the order in which they print. A DANFE adds referenced documents,
    // payments, Suframa and contingency text, which the other owners' version below does not have.
    texto += danfe->ManterDocreferenciados(nfe) + danfe->ManterPagamentos(nfe) +
             danfe->ManterSuframa(nfe) + danfe->ManterInfAdFisco(nfe) + danfe->ManterObsFisco(nfe) +
             danfe->ManterProcreferenciado(nfe) + danfe->ManterInfContr(nfe) +
             danfe->ManterInfCompl(nfe) + danfe->ManterContingencia(nfe);
  } else {
    texto = dono.ManterInfAdFisco(nfe) + dono.ManterObsFisco(nfe) +
            dono.ManterProcreferenciado(nfe) + dono.ManterInfContr(nfe) + dono.ManterInfCompl(nfe);
  }
  ds.Append();
  // Break marks are turned into CR LF first, then every line is ended the same way, so mixed line
  // endings in the source do not reach the template. Text made of blanks counts as empty.
  if (!Trim(texto).empty()) {
    ds.SetText("OBS", LinhasComCRLF(ReplaceOccurrences(texto, dono.CaractereQuebraDeLinha(), kCRLF,
                                                       rfReplaceAll)));
    ds.SetNumber("LinhasOBS", 1);
  } else {
    ds.SetText("OBS", "");
    ds.SetNumber("LinhasOBS", 0);
  }
  std::string mensagem = nfe.procNFe.xMsg;
  // Offline NFC-e without a protocol gets the pending-authorisation notice after the authority's
  // message. Because the added text begins with a line break, it starts on a new line even if that
  // message is empty.
  if (dynamic_cast<const TOrvNFeDANFCEFR*>(&dono) != nullptr &&
      nfe.Ide.tpEmis == TpcnTipoEmissao::teOffLine && nfe.procNFe.nProt.empty()) {
    mensagem +=
        std::string(kCRLF) + "<b>EMITIDA EM CONTINGÊNCIA</b>" + kCRLF + "Pendente de Autorização";
  }
  ds.SetText("MensagemSEFAZ", mensagem);
}

// ---- Events and voiding ----

void TOrvNFeFRClass::CarregaDadosEventos() {
  // Loads a single event, the one selected by the owner's index. The caller moves the index and
  // calls again for the next.
  Tabela& tabela = Tab("Eventos");
  tabela.RecriarCampos();
  report::DataSet& ds = tabela.Reabrir();
  const int posicao = FDANFEClassOwner.FIndexImpressaoEventosIndividual;
  // The index counts from 1, so 0 or a number past the end raises out_of_range, as does a missing
  // lot, reported as a lot of 0. The table has already been emptied by then.
  if (FEvento == nullptr || posicao < 1 || posicao > static_cast<int>(FEvento->Evento.size())) {
    throw std::out_of_range("Evento " + std::to_string(posicao) + " fora do lote de " +
                            std::to_string(FEvento == nullptr ? 0 : FEvento->Evento.size()));
  }
  const TEventoImpressao& ev = FEvento->Evento[static_cast<std::size_t>(posicao - 1)];
  const std::string marca = FDANFEClassOwner.CaractereQuebraDeLinha();
  ds.Append();
  ds.SetText("DescricaoTipoEvento", ev.DescricaoTipoEvento);
  // These fields are cut from the 44-digit access key by position: model at 21, series at 23,
  // number at 26. Year is at 3 and month at 5, so a key with 2403 in positions 3 to 6 gives
  // "03/24". A short key gives shorter or empty fields.
  ds.SetText("Modelo", Trecho(ev.chNFe, 21, 2));
  ds.SetText("Serie", Trecho(ev.chNFe, 23, 3));
  ds.SetText("Numero", Trecho(ev.chNFe, 26, 9));
  ds.SetText("MesAno", Trecho(ev.chNFe, 5, 2) + "/" + Trecho(ev.chNFe, 3, 2));
  ds.SetText("Barras", ev.chNFe);
  ds.SetText("ChaveAcesso", FormatAccessKeyBlocks(ev.chNFe));
  ds.SetNumber("cOrgao", ev.cOrgao);
  ds.SetText("tpAmb", TextoAmbiente(ev.tpAmb));
  ds.SetDateTime("dhEvento", ev.dhEvento);
  ds.SetText("TipoEvento", ev.TipoEvento);
  ds.SetText("DescEvento", ev.DescEvento);
  ds.SetNumber("nSeqEvento", ev.nSeqEvento);
  ds.SetText("versaoEvento", ev.versaoEvento);
  ds.SetNumber("cStat", ev.RetInfEvento.cStat);
  ds.SetText("xMotivo", ev.RetInfEvento.xMotivo);
  ds.SetText("nProt", ev.RetInfEvento.nProt);
  ds.SetDateTime("dhRegEvento", ev.RetInfEvento.dhRegEvento);

  const TDetEventoImpressao& det = ev.detEvento;
  const bool atorInteressado = ev.tpEvento == TpcnTpEvento::teAtorInteressadoNFe;
  // Conditions of use and correction text are filled for the correction letter and the
  // interested-party event; for other events both stay unset.
  if (ev.tpEvento == TpcnTpEvento::teCCe || atorInteressado) {
    // Puts a line break between the introduction ending in "com:" and the first item, which begins
    // with "I".
    const std::string condicoes =
        ReplaceOccurrences(det.xCondUso, "com: I", "com:\r I", rfReplaceAll);
    // Here the break mark is kept and a carriage return follows it, while in the correction text
    // on the next line the mark is replaced.
    ds.SetText("xCondUso", ReplaceOccurrences(condicoes, marca, marca + "\r", rfReplaceAll));
    ds.SetText("xCorrecao", ReplaceOccurrences(det.xCorrecao, marca, "\r", rfReplaceAll));
  }
  std::string justificativa;
  if (atorInteressado) {
    // An event without an authorised-download entry prints no justification.
    if (!det.autXML.empty()) {
      // Only the first authorised entry is printed. A non-empty document shorter than 14
      // characters is labelled CPF, anything else CNPJ.
      const std::string& documento = det.autXML.front();
      justificativa =
          (!documento.empty() && documento.size() < 14 ? "CPF: " : "CNPJ: ") + documento;
      if (det.tpAutorizacao != TAutorizacao::taNaoInformar) {
        justificativa += " - Tipo Autorização: " + AutorizacaoToStr(det.tpAutorizacao);
      }
    }
  } else {
    // The failed-delivery event keeps its reason in a field of its own; the remaining types use
    // the common justification.
    justificativa =
        ev.tpEvento == TpcnTpEvento::teInsucessoEntregaNFe ? det.xJustMotivo : det.xJust;
  }
  ds.SetText("xJust", justificativa);
}

void TOrvNFeFRClass::CarregaDadosInutilizacao() {
  // Parametros is loaded first because the voiding report prints the logo and the owner's settings
  // too, and this path does not go through CarregaDadosNFe.
  CarregaParametros();
  Tabela& tabela = Tab("Inutilizacao");
  tabela.RecriarCampos();
  report::DataSet& ds = tabela.Reabrir();
  // Without a reply the table stays open and empty, with its fields already rebuilt.
  if (FInutilizacao == nullptr) return;
  const TRetInutNFe& inut = *FInutilizacao;
  ds.Append();
  // Keeps the digits of the identifier, dropping its letter prefix.
  ds.SetText("ID", KeepDigits(inut.Id));
  ds.SetText("CNPJ", FormatCNPJ(inut.CNPJ));
  ds.SetText("nProt", inut.nProt);
  ds.SetNumber("Modelo", inut.Modelo);
  ds.SetNumber("Serie", inut.Serie);
  ds.SetNumber("Ano", inut.ano);
  ds.SetNumber("nNFIni", inut.nNFIni);
  ds.SetNumber("nNFFin", inut.nNFFin);
  ds.SetText("xJust", inut.xJust);
  ds.SetText("versao", inut.versao);
  ds.SetText("tpAmb", TextoAmbiente(inut.tpAmb));
  ds.SetText("verAplic", inut.verAplic);
  ds.SetNumber("cStat", inut.cStat);
  ds.SetText("xMotivo", inut.xMotivo);
  // The reply carries the numeric state code; the two-letter abbreviation is what fits the field
  // and is printed.
  ds.SetText("cUF", CodigoUFToSigla(inut.cUF));
  ds.SetDateTime("dhRecbto", inut.dhRecbto);
}

}  // namespace orv
