/*
 * Writes the transport part of the document from NFe.Transp. GerarGrupoTransp opens the group and
 * calls the other methods in layout order, with the freight mode first and the volumes last.
 * Carrier, withheld ICMS and vehicle are left out when they hold nothing, whereas each trailer,
 * volume and seal in the model's lists gets its own group. Vehicle and trailers share one template
 * that differs only in field IDs. Doubtful content raises a warning through the generator next to
 * the field concerned.
 */
#include "dfe/fiscal/access_key.h"
#include "dfe/fiscal/validators.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/model/nfe_writer_tax_fields.h"
#include "nfe/model/nfe_writer_valor.h"

// The transport group: freight mode, carrier, withheld transport ICMS, vehicle, trailers, wagon,
// ferry and volumes with their seals.

namespace orv {

using enum TpcnTipoCampo;

namespace {

constexpr std::string_view kDescricaoUF = "Sigla da UF";
constexpr std::string_view kIsento = "ISENTO";
constexpr int kMaximoReboques = 5;

// Text made only of blanks counts as empty, so a field holding just spaces does not bring a group.
bool Vazio(std::string_view texto) {
  return TrimmedView(texto).empty();
}

// The fields of the vehicle or of a trailer, under the IDs of placa, UF and RNTC.
template <class Veiculo>
void EscreverVeiculo(TGerador& g, const Veiculo& v, std::string_view idPlaca, std::string_view idUF,
                     std::string_view idRNTC) {
  // Works for any type with placa, UF and RNTC members, which is how the vehicle and the trailers
  // share it.
  g.wCampo(tcStr, idPlaca, "placa", 6, 7, 1, v.placa, "Placa do Veículo");
  g.wCampo(tcStr, idUF, "UF", 2, 2, 0, v.UF, kDescricaoUF);
  // The state is written before it is checked, so an unknown one gives a warning and still appears
  // in the XML. An empty state is allowed and not checked.
  if (!v.UF.empty() && !IsValidUFAbbrev(v.UF))
    g.wAlerta(idUF, "UF", kDescricaoUF, kMsgConteudoInvalido);
  g.wCampo(tcStr, idRNTC, "RNTC", 1, 20, 0, v.RNTC,
           "Registro Nacional de Transportador de Carga (ANTT)");
}

}  // namespace

void TNFeW::GerarGrupoTransp() {
  const TTransp& t = NFe.Transp;
  Gerador.wGrupo("transp", "X01");
  Gerador.wCampo(tcStr, "X02", "modFrete", 1, 1, 1, ModalidadeFreteToStr(t.modFrete),
                 "Modalidade do Frete");
  GerarGrupoTransporta();
  GerarGrupoRetTransp();
  GerarGrupoVeicTransp();
  GerarGruposReboque();
  // Wagon and ferry are plain fields that sit between the trailers and the volumes, so they cannot
  // be moved next to modFrete.
  Gerador.wCampo(tcStr, "X25a", "vagao", 1, 20, 0, t.vagao, "Identificação do vagão");
  Gerador.wCampo(tcStr, "X25b", "balsa", 1, 20, 0, t.balsa, "Identificação da balsa");
  GerarGruposVol();
  Gerador.wGrupo("/transp");
}

void TNFeW::GerarGrupoTransporta() {
  const TTransporta& t = NFe.Transp.Transporta;
  // Any one of the six fields is enough to bring the group.
  if (Vazio(t.CNPJCPF) && Vazio(t.xNome) && Vazio(t.IE) && Vazio(t.xEnder) && Vazio(t.xMun) &&
      Vazio(t.UF))
    return;

  using L = TCampo<TTransporta>;
  using W = const TNFeW&;
  using S = const TTransporta&;
  using T = TTransporta;
  static const std::array<L, 5> kCampos = {{
      {{tcStr, "X06", "xNome", 1, 60, 0, "Razão social ou Nome"}, ValorDe<&T::xNome>},
      // ISENTO as it is, any other registration by its digits.
      {{tcStr, "X07", "IE", 2, 14, 0, "Inscrição Estadual"},
       [](W, S c) -> Variant {
         // "110.042.490-114" is written as "110042490114". The comparison with ISENTO ignores
         // surrounding blanks but not case, so "isento" would be reduced to its digits, leaving an
         // empty text.
         return Trim(c.IE) == kIsento ? std::string(kIsento) : KeepDigits(c.IE);
       },
       nullptr,
       [](W w, S c) {
         // The argument is true when the content is acceptable: validation is switched off, the
         // registration is empty, or it is valid for the carrier's state. The check gets the
         // registration as the model holds it, not the digits written above.
         return AlertaConteudo(!w.Opcoes.ValidarInscricoes() || c.IE.empty() ||
                               IsValidIE(c.IE, c.UF));
       }},
      {{tcStr, "X08", "xEnder", 1, 60, 0, "Endereço Completo"}, ValorDe<&T::xEnder>},
      {{tcStr, "X09", "xMun", 1, 60, 0, "Nome do município"}, ValorDe<&T::xMun>},
      {{tcStr, "X10", "UF", 1, 2, 0, kDescricaoUF},
       ValorDe<&T::UF>,
       [](W, S c) { return !Vazio(c.UF); },
       [](W, S c) { return AlertaConteudo(IsValidUFAbbrev(c.UF)); }},
  }};
  Gerador.wGrupo("transporta", "X03");
  // Written apart from the table because it takes two IDs, and before it so that the document
  // number precedes the name.
  if (!Vazio(t.CNPJCPF)) Gerador.wCampoCNPJCPF("X04", "X05", t.CNPJCPF);
  wCampos(kCampos, t);
  Gerador.wGrupo("/transporta");
}

void TNFeW::GerarGrupoRetTransp() {
  const TretTransp& r = NFe.Transp.retTransp;
  // A CFOP or a positive municipality code is enough by itself, in which case the four amounts go
  // out as they are, even at zero.
  if (!Positivo(r.vServ) && !Positivo(r.vBCRet) && !Positivo(r.pICMSRet) && !Positivo(r.vICMSRet) &&
      Vazio(r.CFOP) && r.cMunFG <= 0)
    return;

  using L = TCampo<TretTransp>;
  using W = const TNFeW&;
  using S = const TretTransp&;
  using T = TretTransp;
  // The CFOP is reduced to its digits, so "5.353" becomes "5353" and fits the size of 4.
  static const std::array<L, 6> kCampos = {{
      {{tcDe2, "X12", "vServ", 1, 15, 1,
        "Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do "
        "Serviço"},
       ValorDe<&T::vServ>},
      {{tcDe2, "X13", "vBCRet", 1, 15, 1, "BC da Retenção do ICMS"}, ValorDe<&T::vBCRet>},
      // Two decimals at every layout version.
      {{tcDe2, "X14", "pICMSRet", 1, 5, 1, "Alíquota da Retenção"}, ValorDe<&T::pICMSRet>},
      {{tcDe2, "X15", "vICMSRet", 1, 15, 1, "Valor do ICMS Retido"}, ValorDe<&T::vICMSRet>},
      {{tcEsp, "X16", "CFOP", 4, 4, 1, "CFOP"},
       [](W, S c) -> Variant { return KeepDigits(c.CFOP); }},
      // The code as it is, not zero-filled.
      {{tcStr, "X17", "cMunFG", 7, 7, 1, "Código do Município FG"},
       [](W, S c) -> Variant { return std::to_string(c.cMunFG); },
       nullptr,
       [](W, S c) { return AlertaConteudo(IsValidMunicipalityCode(c.cMunFG)); }},
  }};
  Gerador.wGrupo("retTransp", "X11");
  wCampos(kCampos, r);
  Gerador.wGrupo("/retTransp");
}

void TNFeW::GerarGrupoVeicTransp() {
  const TveicTransp& v = NFe.Transp.veicTransp;
  if (Vazio(v.placa) && Vazio(v.UF) && Vazio(v.RNTC)) return;
  Gerador.wGrupo("veicTransp", "X18");
  EscreverVeiculo(Gerador, v, "X19", "X20", "X21");
  Gerador.wGrupo("/veicTransp");
}

void TNFeW::GerarGruposReboque() {
  const TReboqueCollection& reboques = NFe.Transp.Reboque;
  // The limit is only reported here; the loop below runs over the full count, not up to the limit.
  // Unlike the vehicle, a trailer with blank fields is still written.
  wAlertaLimite("X22", "reboque", "Reboque", reboques.Count(), kMaximoReboques);
  for (int i = 0; i < reboques.Count(); ++i) {
    Gerador.wGrupo("reboque", "X22");
    EscreverVeiculo(Gerador, reboques[i], "X23", "X24", "X25");
    Gerador.wGrupo("/reboque");
  }
}

void TNFeW::GerarGruposVol() {
  using L = TCampo<TVolCollectionItem>;
  using T = TVolCollectionItem;
  static const std::array<L, 6> kCampos = {{
      {{tcInt, "X27", "qVol", 1, 15, 1, "Quantidade de volumes transportados"}, ValorDe<&T::qVol>},
      {{tcStr, "X28", "esp", 1, 60, 0, "Espécie dos volumes transportados"}, ValorDe<&T::esp>},
      {{tcStr, "X29", "marca", 1, 60, 0, "Marca dos volumes transportados"}, ValorDe<&T::marca>},
      {{tcStr, "X30", "nVol", 1, 60, 0, "Numeração dos volumes transportados"}, ValorDe<&T::nVol>},
      {{tcDe3, "X31", "pesoL", 1, 15, 0, "Peso Líquido (em kg)"}, ValorDe<&T::pesoL>},
      {{tcDe3, "X32", "pesoB", 1, 15, 0, "Peso Bruto (em kg)"}, ValorDe<&T::pesoB>},
  }};
  const TVolCollection& volumes = NFe.Transp.Vol;
  for (int i = 0; i < volumes.Count(); ++i) {
    Gerador.wGrupo("vol", "X26");
    wCampos(kCampos, volumes[i]);
    // The seals belong inside their volume, so this call has to come before the closing tag.
    GerarGruposLacres(i);
    Gerador.wGrupo("/vol");
  }
}

// Volume is a zero-based position in NFe.Transp.Vol and is not checked here; GerarGruposVol passes
// its own loop index. A volume without seals adds nothing.
void TNFeW::GerarGruposLacres(int Volume) {
  const TLacresCollection& lacres = NFe.Transp.Vol[Volume].Lacres;
  for (int i = 0; i < lacres.Count(); ++i) {
    Gerador.wGrupo("lacres", "X33");
    Gerador.wCampo(tcStr, "X34", "nLacre", 1, 60, 1, lacres[i].nLacre, "Número dos Lacres");
    Gerador.wGrupo("/lacres");
  }
}

}  // namespace orv
