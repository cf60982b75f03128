/*
 * Writes four groups of an invoice item. ISSQN and ICMSUFDest are described by static tables whose
 * rows hold a field, a function that reads its value and, where needed, a version condition, an
 * alert and a format, and wCampos goes through the rows. The returned-goods and observation groups
 * are written by direct calls to Gerador. The ISSQN and observation methods return before opening
 * their group when there is nothing to write; the other two write theirs on every call, so the
 * decision lies with the caller.
 */
#include <array>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/model/nfe_writer_tax_fields.h"

// The ISSQN, interstate-sharing, returned-goods and observation groups of an item.

namespace orv {

using enum TpcnTipoCampo;

namespace {

// The service code checked against the service list: from layout 3.10 the first two characters
// of cListServ followed by its fourth and fifth ("14.01" gives 1401), before it cListServ itself;
// 0 when that is not a number.
int CodigoServico(std::string_view cListServ, double versao) {
  // The whole text must be a number here: a code with a point, such as "14.01", gives 0 in these
  // layouts.
  if (versao < 3.10) return StrToIntDef(cListServ, 0);
  std::string codigo(cListServ.substr(0, 2));
  // substr throws when it starts past the end, so a two-character code must not get here. "14"
  // gives 14 and "14.1" gives 141; the third character is skipped whatever it is.
  if (cListServ.size() > 3) codigo += cListServ.substr(3, 2);
  return StrToIntDef(codigo, 0);
}

constexpr std::string_view kDescricaoListaServicos = "Lista Prestação de Serviços";

}  // namespace

// ---- ISSQN ----

void TNFeW::GerarGrupoISSQN(int Index) {
  const TISSQN& issqn = NFe.Det[Index].Imposto.ISSQN;
  // All five must be absent for the group to be left out. A zero vBC with cListServ "14.01" still
  // writes it, while negative amounts count as absent.
  if (!Positivo(issqn.vBC) && !Positivo(issqn.vAliq) && !Positivo(issqn.vISSQN) &&
      issqn.cMunFG < 1 && issqn.cListServ.empty())
    return;

  using L = TCampo<TISSQN>;
  using W = const TNFeW&;
  using S = const TISSQN&;
  // This condition and antes310 exclude each other, so of the two cListServ rows exactly one
  // applies: five characters from 3.10, three or four before it.
  static constexpr auto desde310 = [](W w, S) { return w.Versao() >= 3.10; };
  static constexpr auto antes310 = [](W w, S) { return w.Versao() < 3.10; };
  // The content passes when the validation option is off, when the code is empty or when it is in
  // the list. The order matters: the list is consulted only if the first two tests fail. An empty
  // code is left to the occurrence and size limits of its row.
  static constexpr auto alertaListaServicos = [](W w, S s) {
    return AlertaConteudo(!w.Opcoes.ValidarListaServicos() || s.cListServ.empty() ||
                          IsListedServiceCode(CodigoServico(s.cListServ, w.Versao())));
  };
  // Built once, on the first call, and reused for every item. That works because the lambdas
  // capture nothing and receive the writer and the item as arguments; a row must not refer to
  // local data of this method. Rows stand in output order. A nullptr in the third place means no
  // condition, and in the fourth no alert. U07 appears twice, for cSitTrib from 2.00 to below 3.00
  // and for vDeducao from 3.10, so layout 3.00 gets neither.
  static const auto kCampos = std::to_array<L>({
      {{tcDe2, "U02", "vBC", 1, 15, 1, "Valor da Base de Cálculo do ISSQN"},
       [](W, S s) -> Variant { return s.vBC; }},
      {{tcDe4, "U03", "vAliq", 1, 7, 1, "Alíquota"},
       [](W, S s) -> Variant { return s.vAliq; },
       nullptr,
       nullptr,
       TFormato::Valor4ou2},
      {{tcDe2, "U04", "vISSQN", 1, 15, 1, "Valor do Imposto sobre Serviço de Qualquer Natureza"},
       [](W, S s) -> Variant { return s.vISSQN; }},
      {{tcInt, "U05", "cMunFG", 7, 7, 1, "Código do Município FG"},
       [](W, S s) -> Variant { return s.cMunFG; },
       nullptr,
       [](W, S s) { return AlertaConteudo(IsValidMunicipalityCode(s.cMunFG)); }},
      {{tcStr, "U06", "cListServ", 5, 5, 1, kDescricaoListaServicos},
       [](W, S s) -> Variant { return s.cListServ; },
       desde310,
       alertaListaServicos},
      {{tcStr, "U06", "cListServ", 3, 4, 1, kDescricaoListaServicos},
       [](W, S s) -> Variant { return s.cListServ; },
       antes310,
       alertaListaServicos},
      {{tcStr, "U07", "cSitTrib", 1, 1, 1, "Código de Tributação do ISSQN"},
       [](W, S s) -> Variant { return ISSQNcSitTribToStr(s.cSitTrib); },
       [](W w, S) { return w.Versao() >= 2.00 && w.Versao() < 3.00; }},
      {{tcDe2, "U07", "vDeducao", 1, 15, 0, "Valor da Dedução"},
       [](W, S s) -> Variant { return s.vDeducao; },
       desde310},
      {{tcDe2, "U08", "vOutro", 1, 15, 0, "Valor Outras Deduções"},
       [](W, S s) -> Variant { return s.vOutro; },
       desde310},
      {{tcDe2, "U09", "vDescIncond", 1, 15, 0, "Valor Desconto Incondicionado"},
       [](W, S s) -> Variant { return s.vDescIncond; },
       desde310},
      {{tcDe2, "U10", "vDescCond", 1, 15, 0, "Valor Desconto Condicionado"},
       [](W, S s) -> Variant { return s.vDescCond; },
       desde310},
      {{tcDe2, "U12", "vISSRet", 1, 15, 0, "Valor Retenção ISS"},
       [](W, S s) -> Variant { return s.vISSRet; },
       desde310},
      {{tcStr, "U13", "indISS", 1, 1, 1, "Indicador da Exigibilidade do ISS"},
       [](W, S s) -> Variant { return IndISSToStr(s.indISS); },
       desde310},
      {{tcStr, "U14", "cServico", 1, 20, 0, "Código do Serviço"},
       [](W, S s) -> Variant { return s.cServico; },
       desde310},
      {{tcInt, "U15", "cMun", 1, 7, 0, "Código IBGE do município"},
       [](W, S s) -> Variant { return s.cMun; },
       desde310},
      {{tcInt, "U16", "cPais", 1, 4, 0, "Código do País"},
       [](W, S s) -> Variant { return s.cPais; },
       desde310},
      {{tcStr, "U17", "nProcesso", 1, 30, 0, "Número do Processo"},
       [](W, S s) -> Variant { return s.nProcesso; },
       desde310},
      {{tcStr, "U18", "indIncentivo", 1, 1, 1, "Indicador de Incentivo Fiscal"},
       [](W, S s) -> Variant { return IndIncentivoToStr(s.indIncentivo); },
       desde310},
  });
  Gerador.wGrupo("ISSQN", "U01");
  // The writer goes to the row functions together with issqn, which lets a condition ask for the
  // version and an alert for the options.
  wCampos(kCampos, issqn);
  Gerador.wGrupo("/ISSQN");
}

// ---- Interstate sharing ----

void TNFeW::GerarGrupoICMSUFDest(int Index) {
  using L = TCampo<TICMSUFDest>;
  using W = const TNFeW&;
  using S = const TICMSUFDest&;
  // Shared by all items, like the ISSQN table. Only vBCFCPUFDest depends on the version, from
  // 4.00; the other rows apply to every layout and all are mandatory. Three percentages use
  // TFormato::Valor4ou2, and since the format is the fifth member of a row, the two nullptr before
  // it are needed to skip the condition and the alert.
  static const auto kCampos = std::to_array<L>({
      {{tcDe2, "NA03", "vBCUFDest", 1, 15, 1, "Valor da BC do ICMS na UF do destinatário"},
       [](W, S u) -> Variant { return u.vBCUFDest; }},
      {{tcDe2, "NA04", "vBCFCPUFDest", 1, 15, 1, "Valor da BC do ICMS na UF do destinatário"},
       [](W, S u) -> Variant { return u.vBCFCPUFDest; },
       [](W w, S) { return w.Versao() >= 4.00; }},
      {{tcDe4, "NA05", "pFCPUFDest", 1, 7, 1,
        "Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza"},
       [](W, S u) -> Variant { return u.pFCPUFDest; },
       nullptr,
       nullptr,
       TFormato::Valor4ou2},
      {{tcDe4, "NA07", "pICMSUFDest", 1, 7, 1, "Alíquota interna da UF do destinatário"},
       [](W, S u) -> Variant { return u.pICMSUFDest; },
       nullptr,
       nullptr,
       TFormato::Valor4ou2},
      // Two decimals at every version.
      {{tcDe2, "NA09", "pICMSInter", 1, 5, 1, "Alíquota interestadual das UF envolvidas"},
       [](W, S u) -> Variant { return u.pICMSInter; }},
      {{tcDe4, "NA11", "pICMSInterPart", 1, 7, 1,
        "Percentual provisório de partilha entre os Estados"},
       [](W, S u) -> Variant { return u.pICMSInterPart; },
       nullptr,
       nullptr,
       TFormato::Valor4ou2},
      {{tcDe2, "NA13", "vFCPUFDest", 1, 15, 1,
        "Valor do ICMS realtivo ao Fundo de Combate à Pobreza"},
       [](W, S u) -> Variant { return u.vFCPUFDest; }},
      {{tcDe2, "NA15", "vICMSUFDest", 1, 15, 1,
        "Valor do ICMS de partilha para a UF do destinatário"},
       [](W, S u) -> Variant { return u.vICMSUFDest; }},
      {{tcDe2, "NA17", "vICMSUFRemet", 1, 15, 1,
        "Valor do ICMS de partilha para a UF do remetente"},
       [](W, S u) -> Variant { return u.vICMSUFRemet; }},
  });
  // Opened with no test of the values, so an item whose sharing amounts are all zero still gets
  // the group when this is called.
  Gerador.wGrupo("ICMSUFDest", "NA01");
  wCampos(kCampos, NFe.Det[Index].Imposto.ICMSUFDest);
  Gerador.wGrupo("/ICMSUFDest");
}

// ---- Returned goods ----

void TNFeW::GerarGrupoImpostoDevol(int Index) {
  const TDetCollectionItem& det = NFe.Det[Index];
  Gerador.wGrupo("impostoDevol", "U50");
  Gerador.wCampo(tcDe2, "U51", "pDevol", 1, 5, 1, det.pDevol, "Percentual da Mercadoria Devolvida");
  // A group of its own inside impostoDevol, holding just the returned IPI; it must be closed
  // before the outer one.
  Gerador.wGrupo("IPI", "U60");
  Gerador.wCampo(tcDe2, "U61", "vIPIDevol", 1, 15, 1, det.vIPIDevol, "Valor do IPI Devolvido");
  Gerador.wGrupo("/IPI");
  Gerador.wGrupo("/impostoDevol");
}

// ---- Observations ----

void TNFeW::GerarGrupoObsItem(int Index) {
  const TDetCollectionItem& det = NFe.Det[Index];
  // Holds a reference and views, no copies, so it is meant for use within this call while the item
  // exists.
  struct Observacao {
    std::string_view tag;
    const TobsItem& obs;
    std::string_view id;
    std::string_view idCampo;
    std::string_view idTexto;
  };
  // obsCont goes before obsFisco; the loop below writes them in this order.
  const std::array<Observacao, 2> observacoes = {{
      {"obsCont", det.obsCont, "VA02", "VA03", "VA04"},
      {"obsFisco", det.obsFisco, "VA05", "VA06", "VA07"},
  }};
  // Only the texts count: an xCampo without xTexto writes nothing. Without this test an item with
  // no observation would get an empty obsItem.
  if (det.obsCont.xTexto.empty() && det.obsFisco.xTexto.empty()) return;

  constexpr std::string_view kDescricaoCampo = "Identificação do Campo";
  Gerador.wGrupo("obsItem", "VA01");
  for (const Observacao& o : observacoes) {
    // One observation may be present without the other; the one without text is skipped whole, its
    // xCampo included.
    if (o.obs.xTexto.empty()) continue;
    // xCampo is an attribute of the opening tag and does not pass through wCampo, so its size has
    // to be checked by hand below.
    Gerador.wGrupo(std::string(o.tag) + " " + Atributo("xCampo", o.obs.xCampo), o.id);
    // Counts characters, not bytes, after trimming: "Código" counts as 6 although it takes 7 bytes
    // in UTF-8, and a name of blanks counts as 0.
    const std::size_t tamanho = Utf8Length(Trim(o.obs.xCampo));
    // Twenty characters are accepted and 21 raise the alert. An alert does not stop the writing:
    // the text and the closing tag follow in either case.
    if (tamanho > 20)
      Gerador.wAlerta(o.idCampo, "xCampo", kDescricaoCampo, kMsgTamanhoMaior);
    else if (tamanho == 0)
      Gerador.wAlerta(o.idCampo, "xCampo", kDescricaoCampo, kMsgNenhumValor);
    Gerador.wCampo(tcStr, o.idTexto, "xTexto", 1, 60, 1, o.obs.xTexto, "Conteúdo do Campo");
    // Closes with the bare tag; the attribute belongs to the opening tag only.
    Gerador.wGrupo(Fechamento(o.tag));
  }
  Gerador.wGrupo("/obsItem");
}

}  // namespace orv
