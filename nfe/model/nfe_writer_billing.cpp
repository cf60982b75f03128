/*
 * Writes the cobr group with its invoice and instalments, and the payment groups, into the
 * generator. GerarGrupoCobr decides whether there is anything to bill and calls GerarGrupoFat and
 * GerarGruposDup in output order, each reading NFe.Cobr again for itself; GerarGrupoPag works
 * apart from them on NFe.pag. The layout version decides which fields are mandatory and how
 * payments are nested. A list over its limit is still written in full and only raises an alert.
 */
#include "dfe/text/unicode.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/model/nfe_writer_tax_fields.h"
#include "nfe/model/nfe_writer_valor.h"

// The billing group (invoice and instalments) and the payment groups.

namespace orv {

using enum TpcnTipoCampo;

namespace {

constexpr int kMaximoDuplicatas = 120;
constexpr int kMaximoPagamentos = 100;

// An invoice with a number or a positive value.
bool TemFatura(const TFat& fat) {
  // A number made of blanks counts as no number, so with no positive value beside it the invoice
  // is treated as absent.
  return !TrimmedView(fat.nFat).empty() || Positivo(fat.vOrig) || Positivo(fat.vDesc) ||
         Positivo(fat.vLiq);
}

}  // namespace

void TNFeW::GerarGrupoCobr() {
  // Instalments alone are enough to open cobr; GerarGrupoFat then finds no invoice and adds
  // nothing.
  if (!TemFatura(NFe.Cobr.Fat) && NFe.Cobr.Dup.Count() == 0) return;
  Gerador.wGrupo("cobr", "Y01");
  GerarGrupoFat();
  GerarGruposDup();
  Gerador.wGrupo("/cobr");
}

void TNFeW::GerarGrupoFat() {
  const TFat& fat = NFe.Cobr.Fat;
  // Needed although GerarGrupoCobr tested it too: that test also passes when there are only
  // instalments, and fat would then be written empty.
  if (!TemFatura(fat)) return;
  using T = TFat;
  // Occurrences are set below: mandatory from 4.00 when the option asks for it.
  static const std::array<TCampo<T>, 4> kCampos = {{
      {{tcStr, "Y03", "nFat", 1, 60, 0, "Número da fatura"}, ValorDe<&T::nFat>},
      {{tcDe2, "Y04", "vOrig", 1, 15, 0, "Valor Original da Fatura"}, ValorDe<&T::vOrig>},
      {{tcDe2, "Y05", "vDesc", 1, 15, 0, "Valor do desconto"}, ValorDe<&T::vDesc>},
      {{tcDe2, "Y06", "vLiq", 1, 15, 0, "Valor Líquido da Fatura"}, ValorDe<&T::vLiq>},
  }};
  // Version and option can change between runs, so this cannot sit in the static table. With the
  // option on, 4.00 gives 1 for all four fields and 3.10 gives 0.
  const std::int16_t ocorrencias = Opcoes.CamposFatObrigatorios && Versao() >= 4.00 ? 1 : 0;
  Gerador.wGrupo("fat", "Y02");
  for (const TCampo<T>& row : kCampos) {
    // The table is shared by all calls, so the occurrences go into a copy. This loop replaces
    // wCampos and uses just Campo and Valor: a condition, alert or format added to a row would be
    // ignored here.
    TCampoDef campo = row.Campo;
    campo.ocorrencias = ocorrencias;
    Gerador.wCampo(campo, row.Valor(*this, fat));
  }
  Gerador.wGrupo("/fat");
}

void TNFeW::GerarGruposDup() {
  const TDupCollection& duplicatas = NFe.Cobr.Dup;
  // Number and due date become mandatory from 4.00, with no option to relax them; the value is
  // mandatory in every layout.
  const std::int16_t ocorrencias = Versao() >= 4.00 ? 1 : 0;
  for (int i = 0; i < duplicatas.Count(); ++i) {
    const TDupCollectionItem& d = duplicatas[i];
    Gerador.wGrupo("dup", "Y07");
    Gerador.wCampo(tcStr, "Y08", "nDup", 1, 60, ocorrencias, d.nDup, "Número da duplicata");
    Gerador.wCampo(tcDat, "Y09", "dVenc", 10, 10, ocorrencias, Variant::FromDateTime(d.dVenc),
                   "Data de vencimento");
    Gerador.wCampo(tcDe2, "Y10", "vDup", 1, 15, 1, d.vDup, "Valor da duplicata");
    Gerador.wGrupo("/dup");
  }
  // 121 instalments give 121 dup groups and one alert.
  wAlertaLimite("Y07", "dup", "Numero do item", duplicatas.Count(), kMaximoDuplicatas);
}

void TNFeW::GerarGrupoPag() {
  using L = TCampo<TpagCollectionItem>;
  using W = const TNFeW&;
  using S = const TpagCollectionItem&;
  using T = TpagCollectionItem;
  // The payment's place of processing: both fields or neither.
  static constexpr auto comEstabelecimento = [](W, S p) {
    // One filled field switches on both rows, and both are mandatory, so a CNPJPag without UFPag
    // is treated as an incomplete pair.
    return !p.CNPJPag.empty() || !p.UFPag.empty();
  };
  // Row order is the order of the elements in the XML.
  static const std::array<L, 7> kPagamento = {{
      {{tcStr, "YA01b", "indPag", 1, 1, 0, "Indicador da forma de pagamento"},
       [](W, S p) -> Variant { return IndicadorPagamentoToStr(p.indPag); },
       [](W w, S) { return w.Versao() >= 4.00; }},
      {{tcStr, "YA02", "tPag", 2, 2, 1, "Forma de Pagamento"},
       [](W, S p) -> Variant { return FormaPagamentoToStr(p.tPag); }},
      {{tcStr, "YA02a", "xPag", 2, 60, 0, "Descrição da forma de Pagamento"}, ValorDe<&T::xPag>},
      {{tcDe2, "YA03", "vPag", 1, 15, 1, "Valor do Pagamento"}, ValorDe<&T::vPag>},
      {{tcDat, "YA03a", "dPag", 10, 10, 0, "Data de pagamento do Documento de Arrecadação"},
       [](W, S p) { return Variant::FromDateTime(p.dPag); }},
      {{tcStr, "YA03c", "CNPJPag", 14, 14, 1, "CNPJ Transacional do Pagamento"},
       ValorDe<&T::CNPJPag>,
       comEstabelecimento},
      {{tcStr, "YA03d", "UFPag", 2, 2, 1,
        "UF do CNPJ do estabelecimento onde o pagamento foi processado/transacionado/recebido"},
       ValorDe<&T::UFPag>,
       comEstabelecimento},
  }};
  static const std::array<L, 6> kCartao = {{
      {{tcStr, "YA04a", "tpIntegra", 1, 1, 1, "Tipo de Integração para pagamento"},
       [](W, S p) -> Variant { return TpIntegraToStr(p.tpIntegra); }},
      {{tcStr, "YA05", "CNPJ", 14, 14, 0, "CNPJ(MF)"}, ValorDe<&T::CNPJ>},
      {{tcStr, "YA06", "tBand", 2, 2, 0, "Bandeira da Operadora de Cartão"},
       [](W, S p) -> Variant { return BandeiraCartaoToStr(p.tBand); }},
      {{tcStr, "YA07", "cAut", 1, 128, 0, "Número da Autorização"}, ValorDe<&T::cAut>},
      {{tcStr, "YA07a", "CNPJReceb", 14, 14, 0, "CNPJ do beneficiário do pagamento"},
       ValorDe<&T::CNPJReceb>},
      {{tcStr, "YA07b", "idTermPag", 0, 40, 0, "Identificador do terminal de pagamento"},
       ValorDe<&T::idTermPag>},
  }};

  // From 4.00 one pag group holds a detPag per payment; before, each payment is a pag group.
  const bool detalhado = Versao() >= 4.00;
  // These three change together: 4.00 opens and closes detPag, 3.10 opens and closes pag. A
  // mismatch would leave a group open.
  const std::string_view grupo = detalhado ? "detPag" : "pag";
  const std::string_view fecha = detalhado ? "/detPag" : "/pag";
  const std::string_view idGrupo = detalhado ? "YA01a" : "YA01";
  const TpagCollection& pagamentos = NFe.pag;
  // From 4.00 this outer group is written even without payments; before, an empty list writes
  // nothing.
  if (detalhado) Gerador.wGrupo("pag", "YA01");
  for (int i = 0; i < pagamentos.Count(); ++i) {
    const TpagCollectionItem& p = pagamentos[i];
    Gerador.wGrupo(grupo, idGrupo);
    wCampos(kPagamento, p);
    // Without an integration type the whole card group is left out, even if its other fields, such
    // as cAut, are filled.
    if (p.tpIntegra != TtpIntegra::tiNaoInformado) {
      Gerador.wGrupo("card", "YA04");
      wCampos(kCartao, p);
      Gerador.wGrupo("/card");
    }
    Gerador.wGrupo(fecha);
  }
  // The change belongs to the list and not to one payment, so it follows the last detPag; earlier
  // layouts do not get it.
  if (detalhado) {
    Gerador.wCampo(tcDe2, "YA09", "vTroco", 1, 15, 0, pagamentos.vTroco, "Valor do Pagamento");
    Gerador.wGrupo("/pag");
  }
  // Counts payments in both layouts, although from 4.00 they share a single pag group.
  wAlertaLimite("YA01", "pag", "", pagamentos.Count(), kMaximoPagamentos);
}

}  // namespace orv
