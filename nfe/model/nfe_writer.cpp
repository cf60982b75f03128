/*
 * Turns an NF-e or NFC-e held in memory into its XML text, following the rules of the layout
 * version in use. GerarXml drives a run: it resets the generator, fixes the time zone and number
 * formats, builds the access key, then calls the group writers in document order. Several groups
 * are static tables of fields, whose lambdas capture nothing and receive the writer and the record
 * on each call. The run also writes back into the document: ID, check digit, numeric code,
 * signature URI and, in old layouts, the recipient's IE indicator. Bad content is mostly reported
 * as alerts, so the text is still produced and GerarXml returns false.
 */
#include "nfe/model/nfe_writer.h"

#include <cmath>

#include "dfe/fiscal/access_key.h"
#include "dfe/fiscal/validators.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/xml_text.h"

namespace orv {

using enum TpcnTipoCampo;

// Sets the generator options that hold for all runs of this writer; GerarXml clears output and
// alerts but does not set these again. The tag list is delimited by bars at both ends, so a new
// entry must keep the closing bar.
TNFeW::TNFeW(TNFe& nfe) : NFe(nfe) {
  Gerador.SetIgnorarTagNivel("|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|");
  Gerador.Opcoes.QuebraLinha = "|";
}

// Takes the digits of the ID, so "NFe" followed by the key becomes the key plus "-nfe.xml". The ID
// is filled by GerarChave; with an empty ID, as after a failed key, the name is just "-nfe.xml".
std::string TNFeW::ObterNomeArquivo() const {
  return KeepDigits(NFe.infNFe.ID) + "-nfe.xml";
}

// ---- Shared helpers ----

void TNFeW::wAlertaLimite(std::string_view ID, std::string_view TAG, std::string_view Descricao,
                          int quantidade, int limite) {
  // The limit itself is allowed: with a limit of 10, ten entries pass and the eleventh raises the
  // alert. Nothing is cut from the output; callers have already written the entries when they ask.
  if (quantidade > limite)
    Gerador.wAlerta(ID, TAG, Descricao,
                    std::string(kMsgOcorrenciasMaximo) + std::to_string(limite));
}

// Gives name="value" with the value escaped and no space around it, so callers add the blank
// between the tag name and each attribute themselves.
std::string TNFeW::Atributo(std::string_view nome, std::string_view valor) {
  return std::string(nome) + "=\"" + ConvertXmlEntities(valor, false, true) + "\"";
}

// An offset that came with the date wins, so a document read and written again keeps its original
// offset. Without a valid one the offset follows from the issuer's state and FTimeZoneRun, which
// GerarXml sets at the start of the run.
std::string TNFeW::DataHoraComFuso(TDateTime valor, std::string_view fusoLido) const {
  if (IsValidOffsetText(fusoLido)) return FormatIsoDateTimeWithOffset(fusoLido, valor);
  return DateTimeWithOffsetForStateCode(NFe.Ide.cUF, valor, FTimeZoneRun);
}

// Several CSTs share one XML group, so the suffix is not always the CST's own code: 41 and 50 both
// give "40", and the two Part variants give "Part". A CST outside the table gives an empty string,
// which the caller must expect.
std::string TNFeW::CSTICMSGroupSuffix(TpcnCSTIcms CST) const {
  using enum TpcnCSTIcms;
  struct Sufixo {
    TpcnCSTIcms cst;
    std::string_view texto;
  };
  static constexpr auto kSufixos = std::to_array<Sufixo>(
      {{cst00, "00"},    {cst10, "10"},    {cst20, "20"}, {cst30, "30"},       {cst40, "40"},
       {cst41, "40"},    {cst50, "40"},    {cst51, "51"}, {cst60, "60"},       {cst70, "70"},
       {cst80, "80"},    {cst81, "81"},    {cst90, "90"}, {cstPart10, "Part"}, {cstPart90, "Part"},
       {cstRep41, "ST"}, {cstRep60, "ST"}, {cst02, "02"}, {cst15, "15"},       {cst53, "53"},
       {cst61, "61"}});
  // Tested before the table, whose entry for cstRep60 holds from layout 4.00 on. The same CST thus
  // gives "60" at 3.10 and "ST" at 4.00.
  if (CST == cstRep60 && Versao() < 4.0) return "60";
  for (const Sufixo& s : kSufixos)
    if (s.cst == CST) return std::string(s.texto);
  return {};
}

namespace {

// Combines the option with the environment of the document. For example, fgtSomenteProducao gives
// true under taProducao and false under taHomologacao, while fgtSempre ignores the environment.
bool ForcarPorAmbiente(TForcarGeracaoTag opcao, TpcnTipoAmbiente ambiente) {
  switch (opcao) {
    case TForcarGeracaoTag::fgtSempre:
      return true;
    case TForcarGeracaoTag::fgtSomenteProducao:
      return ambiente == TpcnTipoAmbiente::taProducao;
    case TForcarGeracaoTag::fgtSomenteHomologacao:
      return ambiente == TpcnTipoAmbiente::taHomologacao;
    // Leaves the switch for the shared return of false. Having no default label lets the compiler
    // warn when a new option is added without a case.
    case TForcarGeracaoTag::fgtNunca:
      break;
  }
  return false;
}

}  // namespace

// Depends on the option and the environment alone, unlike the 906 test, which also looks at the
// consumer.
bool TNFeW::ForcarTagRejeicao938() const {
  return ForcarPorAmbiente(Opcoes.ForcarGerarTagRejeicao938, NFe.Ide.tpAmb);
}

// The final consumer is a precondition: for any other indFinal the result is false, even with the
// option at fgtSempre.
bool TNFeW::ForcarTagRejeicao906() const {
  return NFe.Ide.indFinal == TpcnConsumidorFinal::cfConsumidorFinal &&
         ForcarPorAmbiente(Opcoes.ForcarGerarTagRejeicao906, NFe.Ide.tpAmb);
}

// ---- Driver ----

bool TNFeW::GerarXml() {
  // Must be emptied first, because the result of the run is judged by this list alone; an alert
  // left from an earlier run would make a good document fail.
  Gerador.ListaDeAlertas.clear();
  // Resolved once per run, the writer's own setting before the global one, so that dates written
  // without an offset of their own all use the same configuration even if the global one changes
  // meanwhile.
  FTimeZoneRun = FTimeZoneConf ? *FTimeZoneConf : TimeZoneConfInstance().Get();
  // The separators are given explicitly so that the machine's locale cannot put a comma in the
  // version: 4 becomes "4.00" and 3.1 becomes "3.10". GerarProtNFe uses the same text.
  FVersao = FormatFloat("#0.00", Versao(), FormatSettings{'.', ','});
  const std::string versao = Atributo("versao", FVersao);
  // The decimal formats depend on the layout and must be settled before the group writers run. At
  // 3.10 the first format is tcDe4 and the second tcDe10; at 2.00 they are tcDe2 and tcDe10; below
  // 2.00 they are tcDe2 and tcDe4.
  FUsar_tcDe4 = Versao() >= 3.10;
  FormatoValor4ou2 = FUsar_tcDe4 ? tcDe4 : tcDe2;
  FormatoValor10ou4 = Versao() >= 2.00 ? tcDe10 : tcDe4;

  // Has to come before any output: the Id attribute of infNFe is copied from the document when
  // that tag opens, and GerarIde later writes the cNF and cDV set here.
  GerarChave();

  // The TXT rendition needs a record layout; none is built in, so GerarTXTSimultaneamente leaves
  // it empty.
  Gerador.LayoutArquivoTXT.clear();
  // The generator appends, so text left over from a previous run would end up in front of the new
  // document.
  Gerador.ArquivoFormatoXML.clear();
  // Room for the usual document (about 800 bytes an item), so the text is seldom moved.
  Gerador.ArquivoFormatoXML.reserve(4096 + 1024 * static_cast<std::size_t>(NFe.Det.Count()));
  Gerador.ArquivoFormatoTXT.clear();

  // A protocol number is what makes this a processed document: the note is then wrapped in nfeProc
  // and followed by protNFe. Held in a constant so that the opening and closing tags depend on the
  // same answer.
  const bool comProtocolo = !NFe.procNFe.nProt.empty();
  const std::string xmlns = Atributo("xmlns", kNFeNamespace);
  if (comProtocolo) Gerador.wGrupo("nfeProc " + versao + " " + xmlns);
  Gerador.wGrupo("NFe " + xmlns);
  Gerador.wGrupo("infNFe " + versao + " " + Atributo("Id", NFe.infNFe.ID));
  GerarInfNFe();
  Gerador.wGrupo("/infNFe");
  // The supplement and the signature are siblings of infNFe, written after it closes and before
  // NFe closes; moving either call inside infNFe would change the structure and the content that
  // gets signed.
  GerarInfNFeSupl();
  GerarAssinatura();
  Gerador.wGrupo("/NFe");
  if (comProtocolo) {
    GerarProtNFe();
    Gerador.wGrupo("/nfeProc");
  }

  Gerador.gtAjustarRegistros(NFe.infNFe.ID);
  // False means that at least one alert was raised, not that there is no output; the XML text is
  // complete up to the closing tag in both cases.
  return Gerador.ListaDeAlertas.empty();
}

// Builds the key from the identification fields and stores it in FChaveNFe, then copies its parts
// back into the document. Only EOrvDFeException is turned into an alert; any other exception
// leaves GerarXml.
void TNFeW::GerarChave() {
  const TIde& ide = NFe.Ide;
  // In a detached note the CNPJ of the issuing agency takes the place of the issuer's in the key,
  // whenever that CNPJ is filled in.
  const std::string& emissor = NFe.Avulsa.CNPJ.empty() ? NFe.Emit.CNPJCPF : NFe.Avulsa.CNPJ;
  try {
    // The random source can be injected through FRandom, which makes the numeric code repeatable;
    // otherwise the system's is used. The emission type is turned from its text code into a
    // number, 0 if the text is not numeric.
    FChaveNFe = BuildAccessKey(ide.cUF, emissor, ide.serie, -1, ide.modelo, ide.cNF,
                               StrToIntDef(TipoEmissaoToStr(ide.tpEmis), 0), ide.nNF, ide.dEmi,
                               FRandom != nullptr ? *FRandom : SystemRandom());
  } catch (const EOrvDFeException& e) {
    // A field too wide for the key: the document has no key until the data is mended.
    FChaveNFe.clear();
    // An ID from an earlier run must not survive, or the document would go out under a key that no
    // longer matches its data. The Id attribute is then written empty, and cDV and cNF keep the
    // values they had.
    NFe.infNFe.ID.clear();
    Gerador.wAlerta("A03", "Id", "Chave de acesso", e.what());
    return;
  }
  NFe.infNFe.ID = "NFe" + FChaveNFe;
  // Both are read back from the finished key, not recomputed from the fields, so the cDV and cNF
  // written by GerarIde cannot differ from the key, even when the builder has chosen the numeric
  // code.
  NFe.Ide.cDV = AccessKeyCheckDigit(FChaveNFe);
  NFe.Ide.cNF = AccessKeyNumericCode(FChaveNFe);
}

// Puts the protocol together as one string and hands it over with wTexto, so these fields skip the
// size and occurrence checks that wCampo makes.
void TNFeW::GerarProtNFe() {
  const TProcNFe& p = NFe.procNFe;
  // From 3.10 the time of receipt carries an offset. Older layouts have no room for one, so the
  // moment is first converted to the local time of the issuer's state and then written bare.
  const std::string dhRecbto = Versao() >= 3.10
                                   ? DataHoraComFuso(p.dhRecbto)
                                   : FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss",
                                                    DateTimeForStateCode(NFe.Ide.cUF, p.dhRecbto));
  std::string xml = "<protNFe " + Atributo("versao", FVersao) + "><infProt>";
  // Appends to xml by reference, so the order of the calls below is the order of the elements.
  // Values are escaped here because wTexto receives finished markup.
  const auto campo = [&xml](std::string_view tag, std::string_view valor) {
    xml += "<" + std::string(tag) + ">" + ConvertXmlEntities(valor, false, true) + "</" +
           std::string(tag) + ">";
  };
  campo("tpAmb", TipoAmbienteToStr(p.tpAmb));
  campo("verAplic", p.verAplic);
  campo("chNFe", p.chNFe);
  campo("dhRecbto", dhRecbto);
  campo("nProt", p.nProt);
  campo("digVal", p.digVal);
  campo("cStat", std::to_string(p.cStat));
  campo("xMotivo", p.xMotivo);
  // Code and text go together: if either is present both are written, so a message with no code
  // appears with cMsg 0.
  if (p.cMsg > 0 || !p.xMsg.empty()) {
    campo("cMsg", std::to_string(p.cMsg));
    campo("xMsg", p.xMsg);
  }
  xml += "</infProt></protNFe>";
  Gerador.wTexto(xml);
}

// The order of the calls is the order of the elements in the layout's schema and must be kept.
// Most conditions about an empty group sit in the group writers; those that decide whether a
// layout has the group at all are here.
void TNFeW::GerarInfNFe() {
  const double v = Versao();
  GerarIde();
  GerarEmit();
  GerarAvulsa();
  const TDest& dest = NFe.Dest;
  // Only model 65 may go without a recipient, and only when it has no CNPJ/CPF, no foreign
  // document and a state other than "EX". Every other model writes the group even if it is blank,
  // so that missing data shows up.
  if (!dest.CNPJCPF.empty() || !dest.idEstrangeiro.empty() || dest.EnderDest.UF == "EX" ||
      NFe.Ide.modelo != 65)
    GerarDest();
  GerarRetirada();
  GerarEntrega();
  GerarAutXML();
  GerarDet();
  GerarGrupoTotal();
  GerarGrupoTransp();
  GerarGrupoCobr();
  // Model 65 has the payment group from 3.00, model 55 only from 4.00. At 3.10 a model 65 note
  // therefore gets it and a model 55 note does not.
  if ((v >= 3.00 && NFe.Ide.modelo != 55) || v >= 4.00) GerarGrupoPag();
  if (v >= 4.00) GerarGrupoInfIntermed();
  GerarGrupoInfAdic();
  GerarGrupoExporta();
  GerarGrupoCompra();
  GerarGrupoCana();
  if (v >= 4.00) GerarGrupoInfRespTec();
  GerarAgropecuario();
}

void TNFeW::GerarInfNFeSupl() {
  const TinfNFeSupl& supl = NFe.infNFeSupl;
  // The QR code decides for the whole group: without it urlChave is not written either, even when
  // filled in.
  if (supl.qrCode.empty()) return;
  // Written as given, inside a CDATA section unless it is of the "?p=" form; escaped where no
  // CDATA section protects it.
  const bool cdata =
      supl.qrCode.find("?p=") == std::string::npos && supl.qrCode.find("]]>") == std::string::npos;
  // A CDATA section ends at its first closing mark, so text that contains one is escaped instead.
  // Since both texts of this group are already protected here, wCampo receives false as its last
  // argument; escaping them a second time would corrupt them.
  const std::string qrCode =
      cdata ? "<![CDATA[" + supl.qrCode + "]]>" : ConvertXmlEntities(supl.qrCode, false, true);
  Gerador.wGrupo("infNFeSupl", "ZX01");
  Gerador.wCampo(tcStr, "ZX02", "qrCode", 100, 600, 1, qrCode,
                 "Texto com o QR-Code impresso no DANFE NFC-e.", false);
  if (Versao() >= 4.00)
    Gerador.wCampo(tcStr, "ZX03", "urlChave", 21, 85, 1,
                   ConvertXmlEntities(supl.urlChave, false, true),
                   "URL de consulta por chave de acesso a ser impressa no DANFE NFC-e", false);
  Gerador.wGrupo("/infNFeSupl");
}

// Decides from the option and from how complete the signature data is, then lets the signature
// object render itself and copies its text into the document.
void TNFeW::GerarAssinatura() {
  TSignature& sig = NFe.signature;
  // The two flags are not opposites. With a digest but no certificate both are false, so such a
  // half-filled signature is written only under taSempre.
  const bool assinada =
      !sig.DigestValue.empty() && !sig.SignatureValue.empty() && !sig.X509Certificate.empty();
  const bool semAssinatura =
      sig.DigestValue.empty() && sig.SignatureValue.empty() && sig.X509Certificate.empty();
  bool escrever = false;
  switch (Opcoes.GerarTagAssinatura) {
    case TpcnTagAssinatura::taSempre:
      escrever = true;
      break;
    case TpcnTagAssinatura::taNunca:
      break;
    case TpcnTagAssinatura::taSomenteSeAssinada:
      escrever = assinada;
      break;
    case TpcnTagAssinatura::taSomenteParaNaoAssinada:
      escrever = semAssinatura;
      break;
  }
  if (!escrever) return;
  // The reference has to point at the Id attribute of infNFe. KeepDigits removes the "NFe" prefix
  // before it is added again, so the prefix does not appear twice; GerarChave must have run by
  // now.
  sig.URI = "#NFe" + KeepDigits(NFe.infNFe.ID);
  // The signature has a generator of its own, so the indentation choice is passed on before
  // rendering; its text is only available after GerarXML.
  sig.Gerador.Opcoes.IdentarXML = Gerador.Opcoes.IdentarXML;
  sig.GerarXML();
  Gerador.wTexto(sig.Gerador.ArquivoFormatoXML);
}

// ---- Identification ----

void TNFeW::GerarIde() {
  using L = TCampo<TIde>;
  using W = const TNFeW&;
  using S = const TIde&;
  // Up to the municipality; the referenced documents follow it before layout 3.00.
  static const auto kAteMunicipio = std::to_array<L>({
      {{tcInt, "B02", "cUF", 2, 2, 1, "Código IBGE da UF"},
       [](W, S d) -> Variant { return d.cUF; },
       nullptr,
       [](W, S d) { return AlertaConteudo(IsValidUFCode(d.cUF)); }},
      {{tcStr, "B03", "cNF", 8, 8, 1, "Código do Documento Fiscal"},
       [](W, S d) -> Variant { return IntToFixedDigits(d.cNF, 8); }},
      {{tcStr, "B04", "natOp", 1, 60, 1, "Descrição da Natureza da Operação"},
       [](W, S d) -> Variant { return d.natOp; }},
      {{tcStr, "B05", "indPag", 1, 1, 1, "Indicador da forma de pagamento"},
       [](W, S d) -> Variant { return IndicadorPagamentoToStr(d.indPag); },
       [](W w, S) { return w.Versao() < 4.00; }},
      {{tcInt, "B06", "mod", 2, 2, 1, "Modelo do Documento Fiscal"},
       [](W, S d) -> Variant { return d.modelo; }},
      {{tcInt, "B07", "serie", 1, 3, 1, "Série do Documento Fiscal"},
       [](W, S d) -> Variant { return d.serie; }},
      {{tcInt, "B08", "nNF", 1, 9, 1, "Numero do Documento Fiscal"},
       [](W, S d) -> Variant { return d.nNF; }},
      {{tcStr, "B09", "dhEmi", 25, 25, 1, "Data de emissão"},
       [](W w, S d) -> Variant { return w.DataHoraComFuso(d.dEmi, d.dhEmiFuso); },
       [](W w, S) { return w.Versao() >= 3.00; }},
      {{tcStr, "B10", "dhSaiEnt", 25, 25, 0, "Data de saída ou entrada da mercadoria/produto"},
       [](W w, S d) -> Variant { return w.DataHoraComFuso(d.dSaiEnt, d.dhSaiEntFuso); },
       [](W w, S d) { return w.Versao() >= 3.00 && d.modelo == 55 && d.dSaiEnt != 0; }},
      {{tcDat, "B09", "dEmi", 10, 10, 1, "Data de emissão"},
       [](W, S d) { return Variant::FromDateTime(d.dEmi); },
       [](W w, S) { return w.Versao() < 3.00; }},
      {{tcDat, "B10", "dSaiEnt", 10, 10, 0, "Data de saída ou entrada da mercadoria/produto"},
       [](W, S d) { return Variant::FromDateTime(d.dSaiEnt); },
       [](W w, S) { return w.Versao() < 3.00; }},
      {{tcHor, "B10a", "hSaiEnt", 8, 8, 0, "Hora de saída ou entrada da mercadoria/produto"},
       [](W, S d) { return Variant::FromDateTime(d.hSaiEnt); },
       [](W w, S d) { return w.Versao() < 3.00 && d.dSaiEnt > 0; }},
      {{tcStr, "B11", "tpNF", 1, 1, 1, "Tipo do Documento Fiscal"},
       [](W, S d) -> Variant { return TipoNFeToStr(d.tpNF); }},
      {{tcStr, "B11a", "idDest", 1, 1, 1, "Destino da Operação"},
       [](W, S d) -> Variant { return DestinoOperacaoToStr(d.idDest); },
       [](W w, S) { return w.Versao() >= 3.00; }},
      {{tcInt, "B12", "cMunFG", 7, 7, 1, "Código do Município FG"},
       [](W, S d) -> Variant { return d.cMunFG; },
       nullptr,
       [](W, S d) { return AlertaConteudo(IsValidMunicipalityCode(d.cMunFG)); }},
  });
  // Resumes the identification after the point where old layouts put the referenced documents. The
  // date and the reason of contingency share one condition: giving either makes both fields
  // appear, so a missing partner is not silently dropped.
  static const auto kAteContingencia = std::to_array<L>({
      {{tcStr, "B21", "tpImp", 1, 1, 1, "Formato de Impressão do Documento Auxiliar"},
       [](W, S d) -> Variant { return TipoImpressaoToStr(d.tpImp); }},
      {{tcStr, "B22", "tpEmis", 1, 1, 1, "Tipo de Emissão"},
       [](W, S d) -> Variant { return TipoEmissaoToStr(d.tpEmis); }},
      {{tcInt, "B23", "cDV", 1, 1, 1, "Digito Verificador"},
       [](W, S d) -> Variant { return d.cDV; }},
      {{tcStr, "B24", "tpAmb", 1, 1, 1, "Identificação do Ambiente"},
       [](W, S d) -> Variant { return TipoAmbienteToStr(d.tpAmb); }},
      {{tcStr, "B25", "finNFe", 1, 1, 1, "Finalidade de emissão da NFe"},
       [](W, S d) -> Variant { return FinalidadeNFeToStr(d.finNFe); }},
      {{tcStr, "B25a", "indFinal", 1, 1, 1, "Indicador de Operação com Consumidor Final"},
       [](W, S d) -> Variant { return ConsumidorFinalToStr(d.indFinal); },
       [](W w, S) { return w.Versao() >= 3.00; }},
      {{tcStr, "B25b", "indPres", 1, 1, 1, "Indicador de Presença do Consumidor Final"},
       [](W, S d) -> Variant { return PresencaCompradorToStr(d.indPres); },
       [](W w, S) { return w.Versao() >= 3.00; }},
      {{tcStr, "B25b", "indIntermed", 1, 1, 0, "Indicador de Intermediador/marketplace"},
       [](W, S d) -> Variant { return IndIntermedToStr(d.indIntermed); },
       [](W w, S) { return w.Versao() >= 4.00; }},
      {{tcStr, "B26", "procEmi", 1, 1, 1, "Processo de emissão do DF-e"},
       [](W, S d) -> Variant { return ProcessoEmissaoToStr(d.procEmi); }},
      {{tcStr, "B27", "verProc", 1, 20, 1, "Versão do processo de emissão"},
       [](W, S d) -> Variant { return d.verProc; }},
      // Contingency entry: the moment and the reason, together or not at all.
      {.Quando = [](W, S d) { return d.dhCont > 0 || !d.xJust.empty(); },
       .Escrever =
           [](TNFeW& w, S d) {
             // The sizes follow from the format: date and time take 19 characters, and an offset
             // such as -03:00 adds 6, giving the 25 required from 3.00.
             if (w.Versao() >= 3.00)
               w.Gerador.wCampo(tcStr, "B28", "dhCont", 25, 25, 1,
                                w.DataHoraComFuso(d.dhCont, d.dhContFuso),
                                "Data e Hora da entrada em contingência");
             else
               w.Gerador.wCampo(tcStr, "B28", "dhCont", 19, 19, 1,
                                FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", d.dhCont),
                                "Data e Hora da entrada em contingência");
           }},
      {{tcStr, "B29", "xJust", 1, 256, 1, "Justificativa da entrada em contingência"},
       [](W, S d) -> Variant { return d.xJust; },
       [](W, S d) { return d.dhCont > 0 || !d.xJust.empty(); }},
  });

  // Writes the two tables in turn, with the referenced documents between them below 3.00 and after
  // both from 3.00 on. A new field must go into the right table, or it lands on the wrong side of
  // the references in old layouts.
  Gerador.wGrupo("ide", "B01");
  wCampos(kAteMunicipio, NFe.Ide);
  if (Versao() < 3.00) {
    GerarIdeNFref();
    // NFref and its subgroups carry IDs of their own, so the level is put back to that of ide
    // before more of its fields are written. From 3.00 this is not needed, as only the closing tag
    // follows.
    Gerador.SetIDNivel("B01");
  }
  wCampos(kAteContingencia, NFe.Ide);
  if (Versao() >= 3.00) GerarIdeNFref();
  Gerador.wGrupo("/ide");
}

// Writes one NFref per entry. The kinds are tested independently, each by the field that shows it
// is filled: a number above 0 for refNF and refNFP, a non-empty text for the others.
void TNFeW::GerarIdeNFref() {
  const TNFrefCollection& refs = NFe.Ide.NFref;
  for (int i = 0; i < refs.Count(); ++i) {
    const TNFrefCollectionItem& r = refs[i];
    Gerador.wGrupo("NFref", "B12a");
    if (!r.refNFe.empty() || !r.refNFeSig.empty()) GerarRefNFe(i);
    if (r.RefNF.nNF > 0) GerarRefNF(i);
    if (r.RefNFP.nNF > 0) GerarRefNFP(i);
    if (!r.refCTe.empty()) GerarRefCTe(i);
    if (!r.RefECF.nCOO.empty()) GerarRefECF(i);
    Gerador.wGrupo("/NFref");
  }
  // Checked once, after the loop: 999 references pass, 1000 raise one alert, and all of them are
  // still in the output.
  wAlertaLimite("B12a", "NFref", "Quantidade de Documento Fiscal", refs.Count(), 999);
}

void TNFeW::GerarRefNFe(int i) {
  const TNFrefCollectionItem& r = NFe.Ide.NFref[i];
  constexpr std::string_view kDescricao = "Chave de acesso das NF-e referenciadas";
  // The plain key takes precedence when both are filled. Only that key is validated, on the text
  // as given and not on the digits written; the refNFeSig branch makes no such check.
  if (!r.refNFe.empty()) {
    Gerador.wCampo(tcEsp, "B13", "refNFe", 44, 44, 1, KeepDigits(r.refNFe), kDescricao);
    Gerador.wAlerta("B13", "refNFe", kDescricao, AlertaConteudo(IsValidAccessKey(r.refNFe)));
  } else {
    Gerador.wCampo(tcEsp, "B13", "refNFeSig", 44, 44, 1, KeepDigits(r.refNFeSig), kDescricao);
  }
}

namespace {

constexpr std::string_view kDescricaoUF = "Código IBGE da UF";
constexpr std::string_view kDescricaoAAMM = "Ano e Mês";
constexpr std::string_view kDescricaoModelo = "Modelo do Documento Fiscal";
constexpr std::string_view kDescricaoSerie = "Série do Documento Fiscal";
constexpr std::string_view kDescricaoNumero = "Numero do Documento Fiscal";

// Follows the convention of the table checks: an empty text means there is nothing to report.
std::string AlertaPeriodo(std::string_view AAMM) {
  return IsValidYearMonth(AAMM) ? std::string() : std::string(kMsgPeriodoInvalido);
}

}  // namespace

// Writes the reference to a note without an access key, which is therefore identified by state,
// period, issuer, model, series and number.
void TNFeW::GerarRefNF(int i) {
  using L = TCampo<TRefNF>;
  using W = const TNFeW&;
  using S = const TRefNF&;
  static const auto kCampos = std::to_array<L>({
      {{tcInt, "B15", "cUF", 2, 2, 1, kDescricaoUF},
       [](W, S r) -> Variant { return r.cUF; },
       nullptr,
       [](W, S r) { return AlertaConteudo(IsValidUFCode(r.cUF)); }},
      {{tcEsp, "B16", "AAMM", 4, 4, 1, kDescricaoAAMM},
       [](W, S r) -> Variant { return r.AAMM; },
       nullptr,
       [](W, S r) { return AlertaPeriodo(r.AAMM); }},
      {.Escrever = [](TNFeW& w,
                      S r) { w.Gerador.wCampoCNPJ("B17", r.CNPJ, kCodigoPaisBrasil, true); }},
      {{tcInt, "B18", "mod", 2, 2, 1, kDescricaoModelo},
       [](W, S r) -> Variant { return r.modelo; },
       nullptr,
       [](W w, S r) {
         // The accepted models depend on the layout version, so the same reference can pass in one
         // layout and raise an alert in another.
         return IsValidReferencedNFModel(r.modelo, w.Versao()) ? std::string()
                                                               : std::string(kMsgModeloInvalido);
       }},
      {{tcInt, "B19", "serie", 1, 3, 1, kDescricaoSerie},
       [](W, S r) -> Variant { return r.serie; }},
      {{tcInt, "B20", "nNF", 1, 9, 1, kDescricaoNumero}, [](W, S r) -> Variant { return r.nNF; }},
  });
  Gerador.wGrupo("refNF", "B14");
  wCampos(kCampos, NFe.Ide.NFref[i].RefNF);
  Gerador.wGrupo("/refNF");
}

// Like GerarRefNF but for a rural producer, who may be identified by CPF as well as CNPJ and also
// has a state registration. The model is text in this record: it is trimmed and converted, so " 4
// " gives 4 and anything not numeric gives 0.
void TNFeW::GerarRefNFP(int i) {
  using L = TCampo<TRefNFP>;
  using W = const TNFeW&;
  using S = const TRefNFP&;
  static const auto kCampos = std::to_array<L>({
      {{tcInt, "B20b", "cUF", 2, 2, 1, kDescricaoUF},
       [](W, S r) -> Variant { return r.cUF; },
       nullptr,
       [](W, S r) { return AlertaConteudo(IsValidUFCode(r.cUF)); }},
      {{tcEsp, "B20c", "AAMM", 4, 4, 1, kDescricaoAAMM},
       [](W, S r) -> Variant { return r.AAMM; },
       nullptr,
       [](W, S r) { return AlertaPeriodo(r.AAMM); }},
      {.Escrever = [](TNFeW& w, S r) { w.Gerador.wCampoCNPJCPF("B20d", "B20e", r.CNPJCPF); }},
      {{tcStr, "B20f", "IE", 1, 14, 1, "Inscrição Estadual"},
       [](W, S r) -> Variant { return r.IE; }},
      {{tcInt, "B20f", "mod", 2, 2, 1, kDescricaoModelo},
       [](W, S r) -> Variant { return StrToIntDef(Trim(r.modelo), 0); }},
      {{tcInt, "B20g", "serie", 1, 3, 1, kDescricaoSerie},
       [](W, S r) -> Variant { return r.serie; }},
      {{tcInt, "B20h", "nNF", 1, 9, 1, kDescricaoNumero}, [](W, S r) -> Variant { return r.nNF; }},
  });
  Gerador.wGrupo("refNFP", "B20a");
  wCampos(kCampos, NFe.Ide.NFref[i].RefNFP);
  Gerador.wGrupo("/refNFP");
}

// A single element with no group around it. As with refNFe, the digits are written while the
// validity check sees the text as given.
void TNFeW::GerarRefCTe(int i) {
  const std::string& chave = NFe.Ide.NFref[i].refCTe;
  constexpr std::string_view kDescricao = "Chave de acesso do CT-e referenciado";
  Gerador.wCampo(tcEsp, "B20i", "refCTe", 44, 44, 1, KeepDigits(chave), kDescricao);
  Gerador.wAlerta("B20i", "refCTe", kDescricao, AlertaConteudo(IsValidAccessKey(chave)));
}

// Reached only when nCOO is non-empty, so the counter decides whether the receipt reference
// exists; an nECF on its own is not enough.
void TNFeW::GerarRefECF(int i) {
  using L = TCampo<TRefECF>;
  using W = const TNFeW&;
  using S = const TRefECF&;
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "B20k", "mod", 2, 2, 1, kDescricaoModelo},
       [](W, S r) -> Variant { return ECFModRefToStr(r.modelo); }},
      {{tcInt, "B20l", "nECF", 3, 3, 1, "Número de ordem seqüencial do ECF"},
       [](W, S r) -> Variant { return r.nECF; }},
      {{tcInt, "B20m", "nCOO", 6, 6, 1, "Número do Contador de Ordem de Operação - COO"},
       [](W, S r) -> Variant { return r.nCOO; }},
  });
  Gerador.wGrupo("refECF", "B20j");
  wCampos(kCampos, NFe.Ide.NFref[i].RefECF);
  Gerador.wGrupo("/refECF");
}

// ---- Parties ----

namespace {

constexpr std::string_view kIsento = "ISENTO";
constexpr std::string_view kDescricaoIE = "Inscrição Estadual";

// Ignores surrounding blanks but not case: " ISENTO " counts as exempt, "isento" does not, and
// TextoIE would reduce the latter to an empty string.
bool Isento(std::string_view IE) {
  return Trim(IE) == kIsento;
}

// "ISENTO" as it is, any other registration reduced to its digits.
std::string TextoIE(std::string_view IE) {
  return Isento(IE) ? std::string(kIsento) : KeepDigits(IE);
}

}  // namespace

void TNFeW::GerarEmit() {
  using L = TCampo<TEmit>;
  using W = const TNFeW&;
  using S = const TEmit&;
  // The rows stand in output order, with the address as a custom row between trade name and
  // registration. CNAE is written only along with a municipal registration, and CRT only from
  // 2.00.
  static const auto kCampos = std::to_array<L>({
      {.Escrever = [](TNFeW& w, S e) { w.Gerador.wCampoCNPJCPF("C02", "C02a", e.CNPJCPF); }},
      {{tcStr, "C03", "xNome", 2, 60, 1, "Razão social ou Nome"},
       [](W, S e) -> Variant { return e.xNome; }},
      {{tcStr, "C04", "xFant", 1, 60, 0, "Nome fantasia"},
       [](W, S e) -> Variant { return e.xFant; }},
      {.Escrever =
           [](TNFeW& w, S) {
             // The address opens a group with its own ID, so the level is set back to emit's
             // before the remaining rows are written.
             w.GerarEnderEmit();
             w.Gerador.SetIDNivel("C01");
           }},
      {{tcStr, "C17", "IE", 0, 14, 1, kDescricaoIE},
       [](W, S e) -> Variant { return TextoIE(e.IE); },
       nullptr,
       [](W w, S e) -> std::string {
         // No check is made when the option is off or when the tax authority issues the note
         // itself (peAvulsaFisco). The empty case comes before the validity check so that a
         // missing registration gets its own message.
         if (!w.Opcoes.ValidarInscricoes() ||
             w.NFe.Ide.procEmi == TpcnProcessoEmissao::peAvulsaFisco)
           return {};
         if (e.IE.empty()) return std::string(kMsgNenhumValor);
         // The rules for a registration differ by state; the state is taken from cUF of the
         // identification, not from the issuer's address.
         return AlertaConteudo(IsValidIE(e.IE, CodigoUFToSigla(w.NFe.Ide.cUF)));
       }},
      {{tcStr, "C18", "IEST", 2, 14, 0, "Inscrição Estadual do Substituto tributário"},
       [](W, S e) -> Variant { return e.IEST; }},
      {{tcStr, "C19", "IM", 1, 15, 0, "Inscrição Municipal"},
       [](W, S e) -> Variant { return e.IM; }},
      {{tcStr, "C20", "CNAE", 7, 7, 0, "Classificação Nacional de Atividades Econômicas"},
       [](W, S e) -> Variant { return e.CNAE; },
       [](W, S e) { return !e.IM.empty(); }},
      {{tcStr, "C21", "CRT", 1, 1, 1, "Código de Regime Tributário"},
       [](W, S e) -> Variant { return CRTToStr(e.CRT); },
       [](W w, S) { return w.Versao() >= 2.00; }},
  });
  Gerador.wGrupo("emit", "C01");
  wCampos(kCampos, NFe.Emit);
  Gerador.wGrupo("/emit");
}

namespace {

// An address as written (municipality, name and state already normalised); the place groups
// also name the party.
struct EnderecoNFe : TCamposEndereco {
  // These four are filled only by DoLocal, for the pickup and delivery places; DoEndereco leaves
  // them empty for the issuer and the recipient, whose groups do not write them.
  std::string CNPJCPF;
  std::string xNome;
  std::string Email;
  std::string IE;
};

// The four address groups, in the order of the IDs of the table below.
enum GrupoEndereco : std::uint8_t { kEnderEmit, kEnderDest, kRetirada, kEntrega };

// One field of the address groups: its ID in each group (empty where the group has none), and
// the sizes and occurrence of enderEmit and of the other three.
struct LinhaEndereco {
  std::string_view TAG;
  // Indexed by the value of GrupoEndereco: for the pickup place (2), xLgr has "F03". Reordering
  // the enum without reordering these entries would attach wrong IDs.
  std::array<std::string_view, 4> ID;
  TpcnTipoCampo Tipo;
  std::int16_t minEmit;
  std::int16_t minOutros;
  std::int16_t max;
  // 1 marks a field as mandatory and 0 as optional. CEP, for example, is mandatory in enderEmit
  // and optional in the other groups.
  std::int16_t ocorrenciasEmit;
  std::int16_t ocorrenciasOutros;
  std::string_view Descricao;
  // A plain function pointer, so the lambdas in the table cannot capture anything; whatever a
  // value needs must be in the record.
  Variant (*Valor)(const EnderecoNFe&);
  // Null where the field has no check. The group is passed along because a rule may differ between
  // groups, as it does for cPais.
  std::string (*Alerta)(GrupoEndereco, const EnderecoNFe&) = nullptr;
};

using E = const EnderecoNFe&;

// One table for all four groups; its order is the order of the elements. A row with an empty ID is
// skipped for that group, which is how xNome and email appear only in the pickup and delivery
// places.
const auto kCamposEndereco = std::to_array<LinhaEndereco>({
    {"xNome",
     {"", "", "F02b", "G02b"},
     tcStr,
     2,
     2,
     60,
     0,
     0,
     "Razão social ou Nome",
     [](E e) -> Variant { return e.xNome; }},
    {"xLgr",
     {"C06", "E06", "F03", "G03"},
     tcStr,
     2,
     2,
     60,
     1,
     1,
     "Logradouro",
     [](E e) -> Variant { return e.xLgr; }},
    {"nro",
     {"C07", "E07", "F04", "G04"},
     tcStr,
     1,
     1,
     60,
     1,
     1,
     "Número do Logradouro",
     [](E e) -> Variant { return e.nro; }},
    {"xCpl",
     {"C08", "E08", "F05", "G05"},
     tcStr,
     1,
     1,
     60,
     0,
     0,
     "Complemento",
     [](E e) -> Variant { return e.xCpl; }},
    {"xBairro",
     {"C09", "E09", "F06", "G06"},
     tcStr,
     2,
     1,
     60,
     1,
     1,
     "Bairro",
     [](E e) -> Variant { return e.xBairro; }},
    {"cMun",
     {"C10", "E10", "F07", "G07"},
     tcInt,
     1,
     1,
     7,
     1,
     1,
     "Código IBGE do município",
     [](E e) -> Variant { return e.cMun; },
     [](GrupoEndereco, E e) { return AlertaConteudo(IsValidMunicipalityCode(e.cMun)); }},
    {"xMun",
     {"C11", "E11", "F08", "G08"},
     tcStr,
     2,
     2,
     60,
     1,
     1,
     "Nome do município",
     [](E e) -> Variant { return e.xMun; }},
    {"UF",
     {"C12", "E12", "F09", "G09"},
     tcStr,
     2,
     2,
     2,
     1,
     1,
     "Sigla da UF",
     [](E e) -> Variant { return e.UF; },
     [](GrupoEndereco, E e) { return AlertaConteudo(IsValidUFAbbrev(e.UF)); }},
    {"CEP",
     {"C13", "E13", "F10", "G10"},
     tcInt,
     8,
     8,
     8,
     1,
     0,
     "CEP",
     [](E e) -> Variant { return e.CEP; }},
    // enderEmit writes Brazil as a constant and checks nothing.
    {"cPais",
     {"C14", "E14", "F11", "G11"},
     tcInt,
     4,
     2,
     4,
     0,
     0,
     "Código do País",
     [](E e) -> Variant { return e.cPais; },
     [](GrupoEndereco g, E e) {
       // A code of 0 or less counts as not informed and raises no alert. Otherwise only a result
       // of exactly 1 is accepted; any other answer of the check is reported.
       return AlertaConteudo(g == kEnderEmit || e.cPais <= 0 || CheckCountryCode(e.cPais) == 1);
     }},
    {"xPais",
     {"C15", "E15", "F12", "G12"},
     tcStr,
     1,
     2,
     60,
     0,
     0,
     "Nome do País",
     [](E e) -> Variant { return e.xPais; }},
    {"fone",
     {"C16", "E16", "F13", "G13"},
     tcStr,
     6,
     6,
     14,
     0,
     0,
     "Telefone",
     [](E e) -> Variant { return KeepDigits(e.fone); }},
    {"email",
     {"", "", "F14", "G14"},
     tcStr,
     1,
     1,
     60,
     0,
     0,
     "Endereço de E-mail",
     [](E e) -> Variant { return e.Email; }},
});

// The fields of an address group (inside the group's tags); the place groups also carry the
// party's document and state registration.
void EscreverEndereco(TGerador& g, GrupoEndereco grupo, const EnderecoNFe& e) {
  const bool local = grupo == kRetirada || grupo == kEntrega;
  const bool retirada = grupo == kRetirada;
  // The document number precedes the table because it comes first in these groups and may be
  // either of two tags, each with its own ID.
  if (local)
    g.wCampoCNPJCPF(retirada ? "F02" : "G02", retirada ? "F02a" : "G02a", e.CNPJCPF, true, false);
  for (const LinhaEndereco& l : kCamposEndereco) {
    const std::string_view ID = l.ID[grupo];
    if (ID.empty()) continue;
    const bool emit = grupo == kEnderEmit;
    g.wCampo(l.Tipo, ID, l.TAG, emit ? l.minEmit : l.minOutros, l.max,
             emit ? l.ocorrenciasEmit : l.ocorrenciasOutros, l.Valor(e), l.Descricao);
    // Runs after the field is written and passes on whatever the check returns; for valid content
    // that is an empty text.
    if (l.Alerta != nullptr) g.wAlerta(ID, l.TAG, l.Descricao, l.Alerta(grupo, e));
  }
  if (local) {
    // Not part of the table because its size and occurrence depend on the value: the literal
    // "ISENTO" is written as mandatory, while a registration number is optional with at least 2
    // digits.
    const std::string_view ID = retirada ? "F15" : "G15";
    if (Isento(e.IE))
      g.wCampo(tcStr, ID, "IE", 0, 14, 1, std::string(kIsento), kDescricaoIE);
    else
      g.wCampo(tcStr, ID, "IE", 2, 14, 0, KeepDigits(e.IE), kDescricaoIE);
  }
}

// Assigns just the base part of the record, so the fields shared by all addresses are copied and
// the party's own stay empty.
EnderecoNFe DoEndereco(const TCamposEndereco& o) {
  EnderecoNFe e;
  static_cast<TCamposEndereco&>(e) = o;
  return e;
}

// A template because pickup and delivery are unrelated types that share these member names; both
// only need to derive from TCamposEndereco.
template <class Local>
EnderecoNFe DoLocal(const Local& o) {
  EnderecoNFe e = DoEndereco(o);
  e.CNPJCPF = o.CNPJCPF;
  e.xNome = o.xNome;
  e.Email = o.Email;
  e.IE = o.IE;
  return e;
}

// The address with the normalised municipality, name and state.
template <class Municipio>
EnderecoNFe Normatizado(EnderecoNFe e, const Municipio& m) {
  // Works on the copy received by value, so the normalised place reaches the XML while the address
  // in the document stays as the user gave it.
  e.cMun = m.cMun;
  e.xMun = m.xMun;
  e.UF = m.UF;
  return e;
}

}  // namespace

// Treats the issuer as Brazilian whatever the document says: the constant is used both for the
// normalisation and for the code written, and cPais of the document is not read. The country name
// still comes from the document.
void TNFeW::GerarEnderEmit() {
  const TenderEmit& o = NFe.Emit.EnderEmit;
  EnderecoNFe e =
      Normatizado(DoEndereco(o), NormatizarMunicipio(o.cMun, o.xMun, o.UF, kCodigoPaisBrasil));
  e.cPais = kCodigoPaisBrasil;
  Gerador.wGrupo("enderEmit", "C05");
  EscreverEndereco(Gerador, kEnderEmit, e);
  Gerador.wGrupo("/enderEmit");
}

void TNFeW::GerarAvulsa() {
  const TAvulsa& a = NFe.Avulsa;
  // The agency's CNPJ stands for the whole group; if it is empty or only blanks, nothing is
  // written even when other fields are filled.
  if (TrimmedView(a.CNPJ).empty()) return;
  using Linha = TCampo<TAvulsa>;
  static const auto kCampos = std::to_array<Linha>({
      {{tcStr, "D02", "CNPJ", 14, 14, 1, "CNPJ(MF)"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.CNPJ; }},
      {{tcStr, "D03", "xOrgao", 1, 60, 1, "Orgão emitente"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.xOrgao; }},
      {{tcStr, "D04", "matr", 1, 60, 1, "Matrícula do agente"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.matr; }},
      {{tcStr, "D05", "xAgente", 1, 60, 1, "Nome do agente"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.xAgente; }},
      {{tcStr, "D06", "fone", 6, 14, 0, "Telefone"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return KeepDigits(a.fone); }},
      {{tcStr, "D07", "UF", 2, 2, 1, "Sigla da UF"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.UF; },
       nullptr,
       [](const TNFeW&, const TAvulsa& a) { return AlertaConteudo(IsValidUFAbbrev(a.UF)); }},
      {{tcStr, "D08", "nDAR", 1, 60, 0, "Número do Documento Arrecadação de Receita"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.nDAR; }},
      {{tcDat, "D09", "dEmi", 10, 10, 0, "Data de emissão"},
       [](const TNFeW&, const TAvulsa& a) { return Variant::FromDateTime(a.dEmi); }},
      {{tcDe2, "D10", "vDAR", 1, 15, 0,
        "Valor total constante no Documento de arrecadação de Receita"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.vDAR; }},
      {{tcStr, "D11", "repEmi", 1, 60, 1, "Repartição Fiscal emitente"},
       [](const TNFeW&, const TAvulsa& a) -> Variant { return a.repEmi; }},
      {{tcDat, "D12", "dPag", 10, 10, 0, "Data de pagamento do Documento de Arrecadação"},
       [](const TNFeW&, const TAvulsa& a) { return Variant::FromDateTime(a.dPag); }},
  });
  Gerador.wGrupo("avulsa", "D01");
  wCampos(kCampos, a);
  Gerador.wGrupo("/avulsa");
}
void TNFeW::GerarDest() {
  using L = TCampo<TDest>;
  using W = const TNFeW&;
  using S = const TDest&;
  // From 3.00 a foreign recipient is named by its foreign document instead of a CNPJ/CPF.
  static constexpr auto estrangeiro = [](W w, S d) {
    // A code of 0 means the country was not informed, so it does not make the recipient foreign.
    // This test and its negation guard two neighbouring rows, so exactly one of idEstrangeiro and
    // CNPJ/CPF is used.
    const int cPais = d.EnderDest.cPais;
    return w.Versao() >= 3.00 &&
           (!d.idEstrangeiro.empty() || (cPais != 0 && cPais != kCodigoPaisBrasil));
  };
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "E03a", "idEstrangeiro", 0, 20, 1, "Documento de Identificação do Estrangeiro"},
       [](W, S d) -> Variant { return d.idEstrangeiro; },
       estrangeiro},
      {.Quando = [](W w, S d) { return !estrangeiro(w, d); },
       .Escrever =
           [](TNFeW& w, S d) {
             w.Gerador.wCampoCNPJCPF("E02", "E03", d.CNPJCPF, w.NFe.Ide.modelo == 55);
           }},
      {.Escrever =
           [](TNFeW& w, S d) {
             // In the test environment the recipient's name is replaced by a fixed notice, so the
             // real name never reaches the XML; the document itself is not changed. The name is
             // mandatory for model 55 and optional for other models.
             const bool homologacao = w.NFe.Ide.tpAmb == TpcnTipoAmbiente::taHomologacao;
             w.Gerador.wCampo(tcStr, "E04", "xNome", 2, 60, w.NFe.Ide.modelo == 55 ? 1 : 0,
                              homologacao
                                  ? "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
                                  : d.xNome,
                              "Razão social ou Nome");
           }},
      {.Quando =
           [](W w, S d) {
             // Model 55 always carries the address, so gaps in it become visible; other models
             // write it only when the street is more than blanks.
             return w.NFe.Ide.modelo == 55 || !TrimmedView(d.EnderDest.xLgr).empty();
           },
       .Escrever =
           [](TNFeW& w, S) {
             // Same need as in GerarEmit: the nested group changes the level, which must return to
             // dest's before indIEDest.
             w.GerarEnderDest();
             w.Gerador.SetIDNivel("E01");
           }},
      {{tcStr, "E16a", "indIEDest", 1, 1, 1, "Indicador da IE do Destinatário"},
       [](W, S d) -> Variant { return IndIEDestToStr(d.indIEDest); },
       [](W w, S) { return w.Versao() >= 3.10; }},
      {{tcStr, "E17", "IE", 0, 14, 1, kDescricaoIE},
       [](W, S d) -> Variant { return d.IE.empty() ? std::string() : TextoIE(d.IE); },
       [](W w, S d) {
         // An exempt recipient never gets an IE. Otherwise a filled one is written in every
         // layout, while an empty one is written only below 3.00: at 2.00 the tag appears empty,
         // at 4.00 it is left out.
         return d.indIEDest != TpcnindIEDest::inIsento && (!d.IE.empty() || w.Versao() < 3.00);
       },
       [](W w, S d) -> std::string {
         if (!w.Opcoes.ValidarInscricoes() || d.IE.empty() || Isento(d.IE)) return {};
         const TEnderDest& o = d.EnderDest;
         // Checked against the state of the normalised address, the same one that GerarEnderDest
         // writes, so the alert and the output refer to the same place.
         return AlertaConteudo(
             IsValidIE(d.IE, w.NormatizarMunicipio(o.cMun, o.xMun, o.UF, o.cPais).UF));
       }},
      {{tcStr, "E18", "ISUF", 8, 9, 0, "Inscrição na SUFRAMA"},
       [](W, S d) -> Variant { return d.ISUF; },
       nullptr,
       [](W w, S d) {
         // True means no alert, so both a disabled option and an empty number pass without calling
         // the check.
         return AlertaConteudo(!w.Opcoes.ValidarInscricoes() || d.ISUF.empty() ||
                               CheckSUFRAMANumber(d.ISUF));
       }},
      {{tcStr, "E18a", "IM", 1, 15, 0, "Inscrição Municipal"},
       [](W, S d) -> Variant { return d.IM; }},
      {{tcStr, "E19", "email", 1, 60, 0, "Endereço de E-mail"},
       [](W, S d) -> Variant { return d.Email; }},
  });
  // Layouts before 3.10 have no indicator: the recipient counts as a taxpayer.
  if (Versao() < 3.10) NFe.Dest.indIEDest = TpcnindIEDest::inContribuinte;
  Gerador.wGrupo("dest", "E01");
  wCampos(kCampos, NFe.Dest);
  Gerador.wGrupo("/dest");
}

// Uses the recipient's own country for the normalisation, unlike the issuer's address, since the
// recipient may be abroad.
void TNFeW::GerarEnderDest() {
  const TEnderDest& o = NFe.Dest.EnderDest;
  const EnderecoNFe e =
      Normatizado(DoEndereco(o), NormatizarMunicipio(o.cMun, o.xMun, o.UF, o.cPais));
  Gerador.wGrupo("enderDest", "E05");
  EscreverEndereco(Gerador, kEnderDest, e);
  Gerador.wGrupo("/enderDest");
}

void TNFeW::GerarRetirada() {
  const TRetirada& o = NFe.Retirada;
  // The street decides whether there is a separate pickup place; a place with a blank street is
  // left out entirely, whatever else it holds.
  if (TrimmedView(o.xLgr).empty()) return;
  // The place is normalised with the issuer's country.
  const EnderecoNFe e =
      Normatizado(DoLocal(o), NormatizarMunicipio(o.cMun, o.xMun, o.UF, NFe.Emit.EnderEmit.cPais));
  Gerador.wGrupo("retirada", "F01");
  EscreverEndereco(Gerador, kRetirada, e);
  Gerador.wGrupo("/retirada");
}

// Follows the same rule as the pickup place: without a street there is no group.
void TNFeW::GerarEntrega() {
  const TEntrega& o = NFe.Entrega;
  if (TrimmedView(o.xLgr).empty()) return;
  Gerador.wGrupo("entrega", "G01");
  EscreverEndereco(Gerador, kEntrega, DoLocal(o));
  Gerador.wGrupo("/entrega");
}

// Gives each authorised party a group of its own. The limit is tested after the loop, so with 11
// entries all 11 are written and one alert is raised.
void TNFeW::GerarAutXML() {
  const TautXMLCollection& lista = NFe.autXML;
  for (int i = 0; i < lista.Count(); ++i) {
    Gerador.wGrupo("autXML", "G50");
    Gerador.wCampoCNPJCPF("G51", "G52", lista[i].CNPJCPF);
    Gerador.wGrupo("/autXML");
  }
  wAlertaLimite("G50", "autXML", "", lista.Count(), 10);
}

void TNFeW::GerarAgropecuario() {
  const Tagropecuario& agro = NFe.agropecuario;
  const TguiaTransito& guia = agro.guiaTransito;
  // The two contents exclude each other: if there is any pesticide entry the transit guide is not
  // written, even when filled. With neither, the agropecuario tag does not appear at all.
  if (agro.defensivo.Count() > 0) {
    Gerador.wGrupo("agropecuario", "ZF01");
    for (int i = 0; i < agro.defensivo.Count(); ++i) {
      const TdefensivoCollectionItem& d = agro.defensivo[i];
      Gerador.wGrupo("defensivo", "ZF02");
      Gerador.wCampo(tcStr, "ZF03", "nReceituario", 1, 30, 1, d.nReceituario,
                     "Número da Receita ou Receituário de Aplicação do defensivo");
      Gerador.wCampo(tcStr, "ZF03a", "CPFRespTec", 1, 11, 1, d.CPFRespTec,
                     "CPF do Responsável Técnico, emitente do receituário");
      Gerador.wGrupo("/defensivo");
    }
    // Up to 20 entries pass without an alert; beyond that they are still written and reported
    // once.
    wAlertaLimite("ZF02", "defensivo", "", agro.defensivo.Count(), 20);
    Gerador.wGrupo("/agropecuario");
  } else if (guia.tpGuia != TtpGuia::tpgNenhum) {
    Gerador.wGrupo("agropecuario", "ZF01");
    Gerador.wGrupo("guiaTransito", "ZF04");
    Gerador.wCampo(tcStr, "ZF06", "tpGuia", 0, 1, 1, TpGuiaToStr(guia.tpGuia), "Tipo da Guia");
    Gerador.wCampo(tcStr, "ZF05", "UFGuia", 0, 2, 1, guia.UFGuia, " UF de emissão da guia");
    Gerador.wCampo(tcStr, "ZF07", "serieGuia", 1, 9, 0, guia.serieGuia, "Série da Guia");
    Gerador.wCampo(tcStr, "ZF08", "nGuia", 1, 9, 1, guia.nGuia, "Número da Guia");
    Gerador.wGrupo("/guiaTransito");
    Gerador.wGrupo("/agropecuario");
  }
}

}  // namespace orv
