#include "nfe/model/nfe_writer.h"

#include <cmath>

#include "dfe/access_key.h"
#include "dfe/date_time.h"
#include "dfe/exceptions.h"
#include "dfe/format_float.h"
#include "dfe/text_utils.h"
#include "dfe/unicode.h"
#include "dfe/validators.h"
#include "dfe/xml_text.h"

namespace orv {

using enum TpcnTipoCampo;

TNFeW::TNFeW(TNFe& nfe) : NFe(nfe) {
  Gerador.FIgnorarTagNivel = "|?xml version|NFe xmlns|infNFe versao|obsCont|obsFisco|";
  Gerador.Opcoes.QuebraLinha = "|";
}

std::string TNFeW::ObterNomeArquivo() const {
  return KeepDigits(NFe.infNFe.ID) + "-nfe.xml";
}

// ---- Shared helpers ----

void TNFeW::wAlertaLimite(std::string_view ID, std::string_view TAG, std::string_view Descricao,
                          int quantidade, int limite) {
  if (quantidade > limite)
    Gerador.wAlerta(ID, TAG, Descricao,
                    std::string(kMsgOcorrenciasMaximo) + std::to_string(limite));
}

std::string TNFeW::Atributo(std::string_view nome, std::string_view valor) {
  return std::string(nome) + "=\"" + ConvertXmlEntities(valor, false, true) + "\"";
}

std::string TNFeW::DataHoraComFuso(TDateTime valor) const {
  return DateTimeWithOffsetForStateCode(NFe.Ide.cUF, valor, FTimeZoneRun);
}

std::string TNFeW::CSTICMSGroupSuffix(TpcnCSTIcms CST) const {
  using enum TpcnCSTIcms;
  struct Sufixo {
    TpcnCSTIcms cst;
    std::string_view texto;
  };
  static constexpr std::array<Sufixo, 21> kSufixos = {
      {{cst00, "00"},    {cst10, "10"},    {cst20, "20"}, {cst30, "30"},       {cst40, "40"},
       {cst41, "40"},    {cst50, "40"},    {cst51, "51"}, {cst60, "60"},       {cst70, "70"},
       {cst80, "80"},    {cst81, "81"},    {cst90, "90"}, {cstPart10, "Part"}, {cstPart90, "Part"},
       {cstRep41, "ST"}, {cstRep60, "ST"}, {cst02, "02"}, {cst15, "15"},       {cst53, "53"},
       {cst61, "61"}}};
  if (CST == cstRep60 && Versao() < 4.0) return "60";
  for (const Sufixo& s : kSufixos)
    if (s.cst == CST) return std::string(s.texto);
  return {};
}

namespace {

bool ForcarPorAmbiente(TForcarGeracaoTag opcao, TpcnTipoAmbiente ambiente) {
  switch (opcao) {
    case TForcarGeracaoTag::fgtSempre:
      return true;
    case TForcarGeracaoTag::fgtSomenteProducao:
      return ambiente == TpcnTipoAmbiente::taProducao;
    case TForcarGeracaoTag::fgtSomenteHomologacao:
      return ambiente == TpcnTipoAmbiente::taHomologacao;
    case TForcarGeracaoTag::fgtNunca:
      break;
  }
  return false;
}

}  // namespace

bool TNFeW::ForcarTagRejeicao938() const {
  return ForcarPorAmbiente(Opcoes.ForcarGerarTagRejeicao938, NFe.Ide.tpAmb);
}

bool TNFeW::ForcarTagRejeicao906() const {
  return NFe.Ide.indFinal == TpcnConsumidorFinal::cfConsumidorFinal &&
         ForcarPorAmbiente(Opcoes.ForcarGerarTagRejeicao906, NFe.Ide.tpAmb);
}

// ---- Driver ----

bool TNFeW::GerarXml() {
  Gerador.ListaDeAlertas.clear();
  FTimeZoneRun = FTimeZoneConf ? *FTimeZoneConf : TimeZoneConfInstance().Get();
  FVersao = FormatFloat("#0.00", Versao(), FormatSettings{'.', ','});
  const std::string versao = Atributo("versao", FVersao);
  FUsar_tcDe4 = Versao() >= 3.10;
  FormatoValor4ou2 = FUsar_tcDe4 ? tcDe4 : tcDe2;
  FormatoValor10ou4 = Versao() >= 2.00 ? tcDe10 : tcDe4;

  GerarChave();

  Gerador.LayoutArquivoTXT.clear();
  Gerador.ArquivoFormatoXML.clear();
  Gerador.ArquivoFormatoTXT.clear();

  const bool comProtocolo = !NFe.procNFe.nProt.empty();
  const std::string xmlns = Atributo("xmlns", kNFeNamespace);
  if (comProtocolo) Gerador.wGrupo("nfeProc " + versao + " " + xmlns);
  Gerador.wGrupo("NFe " + xmlns);
  Gerador.wGrupo("infNFe " + versao + " " + Atributo("Id", NFe.infNFe.ID));
  GerarInfNFe();
  Gerador.wGrupo("/infNFe");
  GerarInfNFeSupl();
  GerarAssinatura();
  Gerador.wGrupo("/NFe");
  if (comProtocolo) {
    GerarProtNFe();
    Gerador.wGrupo("/nfeProc");
  }

  Gerador.gtAjustarRegistros(NFe.infNFe.ID);
  return Gerador.ListaDeAlertas.empty();
}

void TNFeW::GerarChave() {}
void TNFeW::GerarProtNFe() {}
void TNFeW::GerarInfNFe() {}
void TNFeW::GerarInfNFeSupl() {}
void TNFeW::GerarAssinatura() {}
void TNFeW::GerarIde() {}
void TNFeW::GerarIdeNFref() {}
void TNFeW::GerarRefNFe(int) {}
void TNFeW::GerarRefNF(int) {}
void TNFeW::GerarRefNFP(int) {}
void TNFeW::GerarRefCTe(int) {}
void TNFeW::GerarRefECF(int) {}
void TNFeW::GerarEmit() {}
void TNFeW::GerarEnderEmit() {}
void TNFeW::GerarAvulsa() {
  const TAvulsa& a = NFe.Avulsa;
  if (Trim(a.CNPJ).empty()) return;
  using Linha = TCampo<TAvulsa>;
  static const std::array<Linha, 11> kCampos = {{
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
  }};
  Gerador.wGrupo("avulsa", "D01");
  wCampos(kCampos, a);
  Gerador.wGrupo("/avulsa");
}
void TNFeW::GerarDest() {}
void TNFeW::GerarEnderDest() {}
void TNFeW::GerarRetirada() {}
void TNFeW::GerarEntrega() {}
void TNFeW::GerarAutXML() {}
void TNFeW::GerarAgropecuario() {}

}  // namespace orv
