/*
 * Writes the groups that close the document, from the intermediary to the software supplier. Each
 * group first decides from its own data whether it is present, then opens, writes its fields and
 * closes. GerarGrupoInfAdic and GerarGrupoCana also call the writers of their lists, and the place
 * of those calls fixes the order of the elements. GerarGrupoInfRespTec depends on state outside
 * the document: IdCSRT, CSRT and the access key in FChaveNFe, which must be set before it runs.
 */
#include "dfe/fiscal/access_key.h"
#include "dfe/fiscal/validators.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/model/nfe_writer_valor.h"

// The intermediary, additional information, export, purchase, sugar-cane and software-supplier
// groups.

namespace orv {

using enum TpcnTipoCampo;

namespace {

// The limits on lists stop nothing: the entries beyond them are written and one alert is raised.
constexpr int kMaximoObservacoes = 10;
constexpr int kMaximoProcessos = 100;
constexpr int kMaximoDiasCana = 31;
constexpr int kMaximoDeducoes = 10;
// Counted in characters, not bytes: a name of 20 accented letters takes 40 bytes in UTF-8 and
// still fits.
constexpr std::size_t kMaximoXCampo = 20;

// Text made only of blanks counts as empty, so it does not open a group by itself.
bool Vazio(std::string_view texto) {
  return TrimmedView(texto).empty();
}

// IDs and descriptions of one kind of observation (obsCont or obsFisco).
struct TipoObservacao {
  std::string_view TAG;
  // Kept apart from TAG because the opening text also carries the attribute, which must not appear
  // in the closing tag.
  std::string_view Fecha;
  std::string_view ID;
  // Used for alerts only: the field name is an attribute, so no wCampo call checks it.
  std::string_view IDxCampo;
  std::string_view IDxTexto;
  std::string_view Descricao;
  // obsFisco writes its field name without surrounding blanks; obsCont as stored.
  bool AparaXCampo;
};

constexpr TipoObservacao kObsCont{
    "obsCont", "/obsCont", "Z04", "ZO5", "Z06", "Observações de interesse do Contribuite", false};
constexpr TipoObservacao kObsFisco{
    "obsFisco", "/obsFisco", "Z07", "ZO8", "Z09", "Observações de interesse do Fisco", true};

// Every observation of the list; the field name goes into the group's attribute (built by the
// writer's attribute routine, so escaped) and is checked for presence and length.
template <class Lista>
void EscreverObservacoes(TGerador& g, const TipoObservacao& tipo, const Lista& lista,
                         std::string (*atributo)(std::string_view, std::string_view)) {
  // The attribute routine comes in as a pointer because Atributo is private to TNFeW and this free
  // function cannot name it.
  constexpr std::string_view kDescricaoXCampo = "Identificação do Campo";
  for (int i = 0; i < lista.Count(); ++i) {
    const auto& obs = lista[i];
    // Both kinds are checked on the trimmed name, but only obsFisco writes it. A name " Lote "
    // counts as 4 characters in either; obsCont keeps the two blanks in the XML.
    const std::string aparado = Trim(obs.xCampo);
    std::string abre(tipo.TAG);
    abre += ' ';
    abre += atributo("xCampo", tipo.AparaXCampo ? aparado : obs.xCampo);
    g.wGrupo(abre, tipo.ID);
    // At most one of the two alerts is raised, and the observation is written either way. A name
    // of 20 characters passes, one of 21 raises the size alert.
    if (aparado.empty())
      g.wAlerta(tipo.IDxCampo, "xCampo", kDescricaoXCampo, kMsgNenhumValor);
    else if (Utf8Length(aparado) > kMaximoXCampo)
      g.wAlerta(tipo.IDxCampo, "xCampo", kDescricaoXCampo, kMsgTamanhoMaior);
    g.wCampo(tcStr, tipo.IDxTexto, "xTexto", 1, 60, 1, obs.xTexto, "Conteúdo do Campo");
    g.wGrupo(tipo.Fecha);
  }
}

}  // namespace

void TNFeW::GerarGrupoInfIntermed() {
  const TinfIntermed& i = NFe.infIntermed;
  // Either field opens the group, and both are then mandatory.
  if (Vazio(i.CNPJ) && Vazio(i.idCadIntTran)) return;
  Gerador.wGrupo("infIntermed", "YB01");
  Gerador.wCampo(tcStr, "YB02", "CNPJ", 14, 14, 1, i.CNPJ, "CNPJ do Intermediador da Transação");
  Gerador.wCampo(tcStr, "YB03", "idCadIntTran", 2, 60, 1, i.idCadIntTran,
                 "Nome do usuário ou identificação do perfil do vendedor no site do intermediador");
  Gerador.wGrupo("/infIntermed");
}

void TNFeW::GerarGrupoInfAdic() {
  const TInfAdic& a = NFe.InfAdic;
  // Must cover everything the group can hold: a new child left out of this test would be lost in a
  // document where it is the only one filled.
  if (Vazio(a.infAdFisco) && Vazio(a.infCpl) && a.obsCont.Count() == 0 && a.obsFisco.Count() == 0 &&
      a.procRef.Count() == 0)
    return;
  Gerador.wGrupo("infAdic", "Z01");
  Gerador.wCampo(tcStr, "Z02", "infAdFisco", 1, 2000, 0, a.infAdFisco,
                 "Informações adicionais de interesse do Fisco");
  Gerador.wCampo(tcStr, "Z03", "infCpl", 1, 5000, 0, a.infCpl,
                 "Informações complementares de interesse do Contribuinte");
  // The lists follow the two texts in this order, which is also the order of their IDs, Z04 to
  // Z10.
  GerarGruposObsCont();
  GerarGruposObsFisco();
  GerarGruposProcRef();
  Gerador.wGrupo("/infAdic");
}

void TNFeW::GerarGruposObsCont() {
  const TobsContCollection& lista = NFe.InfAdic.obsCont;
  // Checked before the loop, so this alert comes ahead of those of the single observations.
  wAlertaLimite(kObsCont.ID, kObsCont.TAG, kObsCont.Descricao, lista.Count(), kMaximoObservacoes);
  EscreverObservacoes(Gerador, kObsCont, lista, &Atributo);
}

void TNFeW::GerarGruposObsFisco() {
  const TobsFiscoCollection& lista = NFe.InfAdic.obsFisco;
  // Counted apart from obsCont: ten of each kind raise no alert.
  wAlertaLimite(kObsFisco.ID, kObsFisco.TAG, kObsFisco.Descricao, lista.Count(),
                kMaximoObservacoes);
  EscreverObservacoes(Gerador, kObsFisco, lista, &Atributo);
}

void TNFeW::GerarGruposProcRef() {
  const TprocRefCollection& processos = NFe.InfAdic.procRef;
  for (int i = 0; i < processos.Count(); ++i) {
    const TprocRefCollectionItem& p = processos[i];
    Gerador.wGrupo("procRef", "Z10");
    Gerador.wCampo(tcStr, "Z11", "nProc", 1, 60, 1, p.nProc,
                   "Identificador do processo ou ato concessório");
    Gerador.wCampo(tcStr, "Z12", "indProc", 1, 1, 1, IndicadorProcessoToStr(p.indProc),
                   "Indicador da origem do processo");
    // An act type of taNenhum leaves the element out altogether.
    if (p.tpAto != TtpAto::taNenhum)
      Gerador.wCampo(tcStr, "Z13", "tpAto", 2, 2, 0, TpAtoToStr(p.tpAto),
                     "Tipo do Ato Concessório");
    Gerador.wGrupo("/procRef");
  }
  wAlertaLimite("Z10", "procRef", "", processos.Count(), kMaximoProcessos);
}

void TNFeW::GerarGrupoExporta() {
  const TExporta& e = NFe.exporta;
  // Before 3.10 the same group is driven by UFembarq and xLocEmbarq.
  const bool atual = Versao() >= 3.10;
  // Only the pair of the current layout is read: a 4.00 document with just UFembarq and xLocEmbarq
  // filled gets no exporta group. Both operands are members of the same type, so the references
  // bind to the model without a copy.
  const std::string& UF = atual ? e.UFSaidaPais : e.UFembarq;
  const std::string& local = atual ? e.xLocExporta : e.xLocEmbarq;
  // xLocDespacho is not part of the test; filled alone, it is not written.
  if (Vazio(UF) && Vazio(local)) return;
  const std::string_view tagUF = atual ? "UFSaidaPais" : "UFEmbarq";
  constexpr std::string_view kDescricaoUF = "Sigla da UF onde ocorrerá o embarque dos produtos";
  Gerador.wGrupo("exporta", "ZA01");
  Gerador.wCampo(tcStr, "ZA02", tagUF, 2, 2, 1, UF, kDescricaoUF);
  // A valid state gives an empty text, which raises no alert. The check also runs when only the
  // place opened the group.
  Gerador.wAlerta("ZA02", tagUF, kDescricaoUF, AlertaConteudo(IsValidUFAbbrev(UF)));
  Gerador.wCampo(tcStr, "ZA03", atual ? "xLocExporta" : "xLocEmbarq", 1, 60, 1, local,
                 "Local onde ocorrerá o embarque dos produtos");
  if (atual)
    Gerador.wCampo(tcStr, "ZA04", "xLocDespacho", 1, 60, 0, e.xLocDespacho, "Local de Despacho");
  Gerador.wGrupo("/exporta");
}

void TNFeW::GerarGrupoCompra() {
  const TCompra& c = NFe.compra;
  // All three fields are optional, so without this test an empty compra group would be written.
  if (Vazio(c.xNEmp) && Vazio(c.xPed) && Vazio(c.xCont)) return;
  using T = TCompra;
  static const std::array<TCampo<T>, 3> kCampos = {{
      {{tcStr, "ZB02", "xNEmp", 1, 22, 0, "Nota de Empenho"}, ValorDe<&T::xNEmp>},
      {{tcStr, "ZB03", "xPed", 1, 60, 0, "Pedido"}, ValorDe<&T::xPed>},
      {{tcStr, "ZB04", "xCont", 1, 60, 0, "Contrato"}, ValorDe<&T::xCont>},
  }};
  Gerador.wGrupo("compra", "ZB01");
  wCampos(kCampos, c);
  Gerador.wGrupo("/compra");
}

void TNFeW::GerarGrupoCana() {
  const Tcana& c = NFe.cana;
  // Totals and values do not count here: a cana with only qTotMes filled is not written.
  if (Vazio(c.safra) && Vazio(c.ref) && c.fordia.Count() == 0 && c.deduc.Count() == 0) return;
  using T = Tcana;
  // The figures are split into two tables because the deduc groups must come between qTotGer
  // (ZC09) and vFor (ZC13). Once the group is open all six are mandatory.
  static const std::array<TCampo<T>, 3> kQuantidades = {{
      {{tcDe10, "ZC07", "qTotMes", 1, 21, 1, "Quantidade Total do Mês"}, ValorDe<&T::qTotMes>},
      {{tcDe10, "ZC08", "qTotAnt", 1, 21, 1, "Quantidade Total Anterior"}, ValorDe<&T::qTotAnt>},
      {{tcDe10, "ZC09", "qTotGer", 1, 21, 1, "Quantidade Total Geral"}, ValorDe<&T::qTotGer>},
  }};
  static const std::array<TCampo<T>, 3> kValores = {{
      {{tcDe2, "ZC13", "vFor", 1, 15, 1, "Valor dos Fornecimentos"}, ValorDe<&T::vFor>},
      {{tcDe2, "ZC14", "vTotDed", 1, 15, 1, "Valor Total da Dedução"}, ValorDe<&T::vTotDed>},
      {{tcDe2, "ZC15", "vLiqFor", 1, 15, 1, "Valor Líquido dos Fornecimentos"},
       ValorDe<&T::vLiqFor>},
  }};
  Gerador.wGrupo("cana", "ZC01");
  Gerador.wCampo(tcStr, "ZC02", "safra", 4, 9, 0, c.safra, "Identificação da safra");
  Gerador.wCampo(tcStr, "ZC03", "ref", 4, 9, 0, c.ref, "Mês e ano de referência");
  // Daily supplies, quantities, deductions and values must keep this sequence; it gives the IDs
  // ZC04 to ZC15 in order.
  GerarGruposForDia();
  wCampos(kQuantidades, c);
  GerarGruposDeduc();
  wCampos(kValores, c);
  Gerador.wGrupo("/cana");
}

void TNFeW::GerarGruposForDia() {
  const TForDiaCollection& dias = NFe.cana.fordia;
  wAlertaLimite("ZC04", "forDia", "Grupo de Fornecimento diário de cana", dias.Count(),
                kMaximoDiasCana);
  for (int i = 0; i < dias.Count(); ++i) {
    // The day is an attribute of the group and not a field, written without a leading zero: day 5
    // gives dia="5".
    Gerador.wGrupo("forDia " + Atributo("dia", std::to_string(dias[i].dia)), "ZC04");
    Gerador.wCampo(tcDe10, "ZC06", "qtde", 11, 21, 1, dias[i].qtde, "Quantidade");
    Gerador.wGrupo("/forDia");
  }
}

void TNFeW::GerarGruposDeduc() {
  const TDeducCollection& deducoes = NFe.cana.deduc;
  // Eleven deductions raise one alert here and are all written below.
  wAlertaLimite("ZC10", "deduc", "Grupo de Deduções – Taxas e Contribuições", deducoes.Count(),
                kMaximoDeducoes);
  for (int i = 0; i < deducoes.Count(); ++i) {
    Gerador.wGrupo("deduc", "ZC10");
    Gerador.wCampo(tcStr, "ZC11", "xDed", 1, 60, 1, deducoes[i].xDed, "Descrição da Dedução");
    Gerador.wCampo(tcDe2, "ZC12", "vDed", 1, 15, 1, deducoes[i].vDed, "Valor da Dedução");
    Gerador.wGrupo("/deduc");
  }
}

void TNFeW::GerarGrupoInfRespTec() {
  const TinfRespTec& r = NFe.infRespTec;
  // The CNPJ alone decides: contact, e-mail and phone filled without it are not written.
  if (r.CNPJ.empty()) return;
  Gerador.wGrupo("infRespTec", "#081");
  Gerador.wCampoCNPJ("#82", r.CNPJ, kCodigoPaisBrasil, true);
  Gerador.wCampo(tcStr, "#083", "xContato", 2, 60, 1, r.xContato, "Nome da pessoa a ser contatada");
  Gerador.wCampo(tcStr, "#084", "email", 6, 60, 1, r.email, "Endereço de E-mail");
  Gerador.wCampo(tcStr, "#085", "fone", 7, 12, 1, r.fone, "Telefone");
  // Both come from the writer and not from the document. If either is missing, identifier and hash
  // are left out together, so one never appears without the other.
  if (IdCSRT != 0 && !CSRT.empty()) {
    Gerador.wCampo(tcInt, "#086", "idCSRT", 2, 2, 1, IdCSRT,
                   "Identificador do código de segurança do responsável técnico");
    // The hash binds the code to this document through its access key, so FChaveNFe must already
    // hold the key of the current run; one left from an earlier run would give the hash of another
    // document.
    Gerador.wCampo(tcStr, "#087", "hashCSRT", 28, 28, 1, CSRTHash(CSRT, FChaveNFe),
                   "Hash do token do código de segurança do responsável técnico");
  }
  Gerador.wGrupo("/infRespTec");
}

}  // namespace orv
