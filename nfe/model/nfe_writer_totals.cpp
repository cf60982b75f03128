/*
 * Writes the document's totals as one "total" group holding up to three subgroups. GerarGrupoTotal
 * opens the group and calls the three methods in layout order; the ICMS totals are always written,
 * while the ISSQN totals and the withholdings first check whether there is anything to report.
 * Each method keeps a static table of rows that pair a field definition with a function reading
 * its value and, where needed, a condition on the layout version, then hands it to wCampos with
 * the matching part of NFe.Total. The methods share no state beyond the model and the generator.
 */
#include <algorithm>

#include "dfe/fiscal/tax_codes.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/model/nfe_writer_tax_fields.h"
#include "nfe/model/nfe_writer_valor.h"

// The totals group: the totals as the model holds them, never summed from the items.

namespace orv {

using enum TpcnTipoCampo;

// The subgroups go straight to Gerador between the two tags, so the call order is the order in the
// XML. An ISSQNtot or retTrib with nothing to show returns before opening its tag and leaves no
// empty element.
void TNFeW::GerarGrupoTotal() {
  Gerador.wGrupo("total", "W01");
  GerarGrupoICMSTot();
  GerarGrupoISSQNtot();
  GerarGrupoRetTrib();
  Gerador.wGrupo("/total");
}

void TNFeW::GerarGrupoICMSTot() {
  using L = TCampo<TICMSTot>;
  using W = const TNFeW&;
  using S = const TICMSTot&;
  // Conditions for the third slot of a row. By version, the table offers 15 rows before 3.10, 19
  // from 3.10 and all 29 from 4.00. A row without a condition applies to every version.
  static constexpr auto desde310 = [](W w, S) { return w.Versao() >= 3.10; };
  static constexpr auto desde400 = [](W w, S) { return w.Versao() >= 4.00; };
  using T = TICMSTot;
  // Rows are written in table order, so a new field goes at its place in the layout, not at the
  // end. The size must change with the rows: one row too many does not compile, whereas std::array
  // fills a shortfall with value-initialised rows.
  static const std::array<L, 29> kCampos = {{
      {{tcDe2, "W03", "vBC", 1, 15, 1, "Valor da BC do ICMS"}, ValorDe<&T::vBC>},
      {{tcDe2, "W04", "vICMS", 1, 15, 1, "Valor do ICMS"}, ValorDe<&T::vICMS>},
      {{tcDe2, "W04a", "vICMSDeson", 1, 15, 1, "Valor do ICMS Desoneração"},
       ValorDe<&T::vICMSDeson>,
       desde310},
      {{tcDe2, "W04c", "vFCPUFDest", 1, 15, 0, "Valor do ICMS"}, ValorDe<&T::vFCPUFDest>, desde310},
      {{tcDe2, "W04e", "vICMSUFDest", 1, 15, 0, "Valor do ICMS"},
       ValorDe<&T::vICMSUFDest>,
       desde310},
      {{tcDe2, "W04g", "vICMSUFRemet", 1, 15, 0, "Valor do ICMS"},
       ValorDe<&T::vICMSUFRemet>,
       desde310},
      {{tcDe2, "W04h", "vFCP", 1, 15, 1,
        "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
       ValorDe<&T::vFCP>,
       desde400},
      {{tcDe2, "W05", "vBCST", 1, 15, 1, "Valor da BC do ICMS ST"}, ValorDe<&T::vBCST>},
      {{tcDe2, "W06", "vST", 1, 15, 1, "Valor TOTAL Icms substituição Tributária"},
       ValorDe<&T::vST>},
      {{tcDe2, "W06a", "vFCPST", 1, 15, 1, "Valor do FCP retido por Substituição Tributária"},
       ValorDe<&T::vFCPST>,
       desde400},
      {{tcDe2, "W06b", "vFCPSTRet", 1, 15, 1, "Valor do FCP retido por Substituição Tributária"},
       ValorDe<&T::vFCPSTRet>,
       desde400},
      {{tcDe2, "W06b1", "qBCMono", 1, 15, 0, "Quantidade tributada"},
       ValorDe<&T::qBCMono>,
       desde400},
      {{tcDe2, "W06c", "vICMSMono", 1, 15, 0, "Valor do ICMS próprio"},
       ValorDe<&T::vICMSMono>,
       desde400},
      {{tcDe2, "W06c1", "qBCMonoReten", 1, 15, 0, "Quantidade tributada sujeita a retenção"},
       ValorDe<&T::qBCMonoReten>,
       desde400},
      {{tcDe2, "W06d", "vICMSMonoReten", 1, 15, 0, "Valor do ICMS com retenção"},
       ValorDe<&T::vICMSMonoReten>,
       desde400},
      {{tcDe2, "W06d1", "qBCMonoRet", 1, 15, 0, "Quantidade tributada retida anteriormente"},
       ValorDe<&T::qBCMonoRet>,
       desde400},
      {{tcDe2, "W06e", "vICMSMonoRet", 1, 15, 0, "Valor do ICMS retido anteriormente"},
       ValorDe<&T::vICMSMonoRet>,
       desde400},
      {{tcDe2, "W07", "vProd", 1, 15, 1, "Valor Total Bruto dos Produtos ou Serviços"},
       ValorDe<&T::vProd>},
      {{tcDe2, "W08", "vFrete", 1, 15, 1, "Valor Total do Frete"}, ValorDe<&T::vFrete>},
      {{tcDe2, "W09", "vSeg", 1, 15, 1, "Valor Total do Seguro"}, ValorDe<&T::vSeg>},
      {{tcDe2, "W10", "vDesc", 1, 15, 1, "Valor do desconto"}, ValorDe<&T::vDesc>},
      {{tcDe2, "W11", "vII", 1, 15, 1, "Valor do Imposto de Importação"}, ValorDe<&T::vII>},
      {{tcDe2, "W12", "vIPI", 1, 15, 1, "Valor do Imposto sobre Produtos Industrializados"},
       ValorDe<&T::vIPI>},
      {{tcDe2, "W12a", "vIPIDevol", 1, 15, 1, "Valor do IPI Devolvido"},
       ValorDe<&T::vIPIDevol>,
       desde400},
      {{tcDe2, "W13", "vPIS", 1, 15, 1, "Valor do PIS"}, ValorDe<&T::vPIS>},
      {{tcDe2, "W14", "vCOFINS", 1, 15, 1, "Valor do COFINS"}, ValorDe<&T::vCOFINS>},
      {{tcDe2, "W15", "vOutro", 1, 15, 1, "Outras Despesas Acessórias"}, ValorDe<&T::vOutro>},
      {{tcDe2, "W16", "vNF", 1, 15, 1, "Valor Total do DF-e"}, ValorDe<&T::vNF>},
      {{tcDe2, "W16a", "vTotTrib", 1, 15, 0, "Valor Aproximado Total de Tributos"},
       ValorDe<&T::vTotTrib>},
  }};
  // There is no check for values here: a document whose totals are all zero still gets this
  // subgroup.
  Gerador.wGrupo("ICMSTot", "W02");
  wCampos(kCampos, NFe.Total.ICMSTot);
  Gerador.wGrupo("/ICMSTot");
}

// Five amounts decide whether the group is written: services, base, ISS, PIS and COFINS. The other
// deductions, the discounts and the withheld ISS do not bring it either, so a vISSRet of 50 with
// those five at zero writes nothing. Negative amounts count as absent.
void TNFeW::GerarGrupoISSQNtot() {
  const TISSQNtot& iss = NFe.Total.ISSQNtot;
  // The service date and the deductions alone do not bring the group.
  if (!Positivo(iss.vServ) && !Positivo(iss.vBC) && !Positivo(iss.vISS) && !Positivo(iss.vPIS) &&
      !Positivo(iss.vCOFINS))
    return;

  using L = TCampo<TISSQNtot>;
  using W = const TNFeW&;
  using S = const TISSQNtot&;
  static constexpr auto desde310 = [](W w, S) { return w.Versao() >= 3.10; };
  using T = TISSQNtot;
  // Before 3.10 only the first five rows apply, the same five amounts that were just tested. From
  // 3.10 the rest join them, except cRegTrib, which also needs a regime other than RTISSNenhum.
  // The date is the one row after those five with an occurrence of 1, and it is turned into a date
  // Variant explicitly.
  static const std::array<L, 12> kCampos = {{
      {{tcDe2, "W18", "vServ", 1, 15, 0,
        "Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do "
        "Serviço"},
       ValorDe<&T::vServ>},
      {{tcDe2, "W19", "vBC", 1, 15, 0, "Valor da BC do ICMS"}, ValorDe<&T::vBC>},
      {{tcDe2, "W20", "vISS", 1, 15, 0, "Valor do Imposto sobre Serviço"}, ValorDe<&T::vISS>},
      {{tcDe2, "W21", "vPIS", 1, 15, 0, "Valor do PIS"}, ValorDe<&T::vPIS>},
      {{tcDe2, "W22", "vCOFINS", 1, 15, 0, "Valor do COFINS"}, ValorDe<&T::vCOFINS>},
      {{tcDat, "W22a", "dCompet", 10, 10, 1, "Data da Prestação do Serviço"},
       [](W, S t) { return Variant::FromDateTime(t.dCompet); },
       desde310},
      {{tcDe2, "W22b", "vDeducao", 1, 15, 0, "Valor da Dedução"}, ValorDe<&T::vDeducao>, desde310},
      {{tcDe2, "W22c", "vOutro", 1, 15, 0, "Valor Outras Deduções"}, ValorDe<&T::vOutro>, desde310},
      {{tcDe2, "W22d", "vDescIncond", 1, 15, 0, "Valor Desconto Incondicionado"},
       ValorDe<&T::vDescIncond>,
       desde310},
      {{tcDe2, "W22e", "vDescCond", 1, 15, 0, "Valor Desconto Condicionado"},
       ValorDe<&T::vDescCond>,
       desde310},
      {{tcDe2, "W22f", "vISSRet", 1, 15, 0, "Valor Retenção ISS"}, ValorDe<&T::vISSRet>, desde310},
      {{tcStr, "W22g", "cRegTrib", 1, 1, 0, "Código do Regime Especial de Tributação"},
       [](W, S t) -> Variant { return RegTribISSQNToStr(t.cRegTrib); },
       [](W w, S t) { return w.Versao() >= 3.10 && t.cRegTrib != TpcnRegTribISSQN::RTISSNenhum; }},
  }};
  Gerador.wGrupo("ISSQNtot", "W17");
  wCampos(kCampos, iss);
  Gerador.wGrupo("/ISSQNtot");
}

// The table is built before the check because the check reads it. Testing and writing from the
// same rows means a withholding added to the table also counts towards bringing the group.
void TNFeW::GerarGrupoRetTrib() {
  using T = TretTrib;
  // Every withholding is optional: the group is written when any of them is above zero.
  static const std::array<TCampo<T>, 7> kCampos = {{
      {{tcDe2, "W24", "vRetPIS", 1, 15, 0, "Valor Retido do PIS"}, ValorDe<&T::vRetPIS>},
      {{tcDe2, "W25", "vRetCOFINS", 1, 15, 0, "Valor Retido do COFINS"}, ValorDe<&T::vRetCOFINS>},
      {{tcDe2, "W26", "vRetCSLL", 1, 15, 0,
        "Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO"},
       ValorDe<&T::vRetCSLL>},
      {{tcDe2, "W27", "vBCIRRF", 1, 15, 0, "Base de Cálculo do IRRF"}, ValorDe<&T::vBCIRRF>},
      {{tcDe2, "W28", "vIRRF", 1, 15, 0, "Valor do Imposto de Renda Retido na Fonte"},
       ValorDe<&T::vIRRF>},
      {{tcDe2, "W29", "vBCRetPrev", 1, 15, 0, "Base de Cálculo da Retenção da Previdência Social"},
       ValorDe<&T::vBCRetPrev>},
      {{tcDe2, "W30", "vRetPrev", 1, 15, 0, "Valor da Retenção da Previdência Social"},
       ValorDe<&T::vRetPrev>},
  }};
  const TretTrib& ret = NFe.Total.retTrib;
  // Stops at the first row above zero. Bases count like the withheld amounts, so a vBCIRRF of 1000
  // alone brings the group, while a single negative amount does not. Each value is read as
  // Currency, so the table must hold amounts only, and a version condition added to a row would
  // not be looked at here.
  const bool algumValor = std::ranges::any_of(
      kCampos, [&](const TCampo<T>& row) { return Positivo(row.Valor(*this, ret).ToCurrency()); });
  if (!algumValor) return;
  // Once one withholding is present, all seven rows are handed over, zeros included; their
  // occurrence of 0 marks each as optional.
  Gerador.wGrupo("retTrib", "W23");
  wCampos(kCampos, ret);
  Gerador.wGrupo("/retTrib");
}

}  // namespace orv
