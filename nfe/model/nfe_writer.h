#pragma once

// TNFeW writes the NFe element of one document (layout 4.00; earlier layouts by infNFe.Versao)
// through the text generator, checking the layout's rules field by field: every violation is an
// alert line of the generator, never an exception, and GerarXml answers false when there is one.
// The writer completes the model as it goes: infNFe.ID, Ide.cNF and Ide.cDV from the access key,
// "SEM GTIN" for empty bar codes and, before layout 3.10, the recipient's indIEDest.
//
// One class, several translation units:
//   nfe_writer.cpp              GerarXml and the header groups (ide with NFref, emit, avulsa, dest,
//                               retirada, entrega, autXML, agropecuario) and the shared helpers
//   nfe_writer_items.cpp        det, prod with its sub-groups, the imposto frame
//   nfe_writer_icms.cpp         GerarGrupoICMS
//   nfe_writer_taxes.cpp        GerarGrupoIPI, GerarGrupoII, GerarGrupoPIS, GerarGrupoPISST,
//                               GerarGrupoCOFINS, GerarGrupoCOFINSST
//   nfe_writer_item_groups.cpp  GerarGrupoISSQN, GerarGrupoICMSUFDest, GerarGrupoImpostoDevol,
//                               GerarGrupoObsItem
//   nfe_writer_totals.cpp       GerarGrupoTotal, GerarGrupoICMSTot, GerarGrupoISSQNtot,
//                               GerarGrupoRetTrib
//   nfe_writer_transport.cpp    GerarGrupoTransp, GerarGrupoTransporta, GerarGrupoRetTransp,
//                               GerarGrupoVeicTransp, GerarGruposReboque, GerarGruposVol,
//                               GerarGruposLacres
//   nfe_writer_billing.cpp      GerarGrupoCobr, GerarGrupoFat, GerarGruposDup, GerarGrupoPag
//   nfe_writer_closing.cpp      GerarGrupoInfIntermed, GerarGrupoInfAdic, GerarGruposObsCont,
//                               GerarGruposObsFisco, GerarGruposProcRef, GerarGrupoExporta,
//                               GerarGrupoCompra, GerarGrupoCana, GerarGruposForDia,
//                               GerarGruposDeduc, GerarGrupoInfRespTec
//   nfe_writer_municipality.cpp NormatizarMunicipio
//
// Conventions for every group writer: read the document through NFe and the options through
// Opcoes, write through Gerador (wGrupo/wCampo, or the field tables below with wCampos), close
// every group opened, report rule violations with Gerador.wAlerta(ID, TAG, Descricao, message)
// or wAlertaLimite, put attribute values through Atributo, and raise nothing for bad values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/tax_codes.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/gerador.h"
#include "nfe/model/enums.h"
#include "nfe/model/nfe.h"
#include "platform/clock.h"

namespace orv {

// Namespace of the national NF-e layout, in the NFe and nfeProc opening tags.
inline constexpr std::string_view kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";

// Alert texts of the writer besides the generator's own.
inline constexpr std::string_view kMsgPeriodoInvalido = "Periodo inválido";
inline constexpr std::string_view kMsgModeloInvalido = "Modelo de documento inválido";
inline constexpr std::string_view kMsgValorInvalido = "Valor inválido.";
inline constexpr std::string_view kMsgOcorrenciasMaximo =
    "Número de ocorrências maior que o máximo permitido - Máximo ";

// "Conteúdo inválido" unless the check holds: the alert of a field whose value fails its check.
inline std::string AlertaConteudo(bool valido) {
  return valido ? std::string() : std::string(kMsgConteudoInvalido);
}

class TNFeW {
 public:
  // The writer's options (shares its name with the generator's options, which stay in
  // Gerador.Opcoes).
  class TGeradorOpcoes {
   public:
    bool GerarTagIPIparaNaoTributado() const { return FGerarTagIPIparaNaoTributado; }
    // Also fill the generator's TXT rendition.
    bool GerarTXTSimultaneamente = false;
    // Complete missing municipality codes or names from the municipality table.
    bool NormatizarMunicipios = false;
    TpcnTagAssinatura GerarTagAssinatura = TpcnTagAssinatura::taSomenteSeAssinada;
    // Folder of the municipality table (the program's folder when empty).
    std::string PathArquivoMunicipios;
    // Check state registrations (IE) and the SUFRAMA number.
    bool ValidarInscricoes() const { return FValidarInscricoes; }
    bool ValidarListaServicos() const { return FValidarListaServicos; }
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;

   private:
    bool FGerarTagIPIparaNaoTributado = true;
    bool FValidarInscricoes = false;
    bool FValidarListaServicos = false;
  };

  // The document is not owned; it must outlive the writer.
  explicit TNFeW(TNFe& nfe);
  TNFeW(const TNFeW&) = delete;
  TNFeW& operator=(const TNFeW&) = delete;

  // The digits of infNFe.ID followed by "-nfe.xml".
  std::string ObterNomeArquivo() const;
  // Writes the document into Gerador.ArquivoFormatoXML (nfeProc with its protocol when
  // procNFe.nProt is set) and its alerts into Gerador.ListaDeAlertas; true when there is none.
  bool GerarXml();

  // Services of the ICMS writer: the suffix of the ICMS sub-group chosen by the CST ("40" for
  // cst41, "ST" for cstRep60 from 4.00 ...; empty for a CST without a group of its own), and
  // whether the tags avoiding the rejections 938 and 906 are forced for this document.
  std::string CSTICMSGroupSuffix(TpcnCSTIcms CST) const;
  bool ForcarTagRejeicao938() const;
  bool ForcarTagRejeicao906() const;

  // Source of the random numeric code drawn when Ide.cNF is 0 (the system's by default).
  void SetRandomSource(RandomSource& random) { FRandom = &random; }
  // Time-zone setting for the UTC offsets of date-times; without one, a copy of the process-wide
  // setting is taken at each run.
  void SetTimeZoneConf(const TTimeZoneConf& conf) { FTimeZoneConf = conf; }

  TGerador Gerador;
  TNFe& NFe;
  TGeradorOpcoes Opcoes;
  // Identifier and code of the software supplier's security code (0 and empty: none).
  int IdCSRT = 0;
  std::string CSRT;
  // Set by the document list; the groups read the model instead.
  TpcnVersaoDF VersaoDF = TpcnVersaoDF::ve400;
  TpcnModeloDF ModeloDF = TpcnModeloDF::moNFe;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
  TpcnTipoEmissao tpEmis = TpcnTipoEmissao::teNormal;

 private:
  // ---- Shared by the group writers ----

  // How a table row chooses its type: as written, FormatoValor4ou2 (percentages: with two
  // decimals the maximum size is two characters less) or FormatoValor10ou4 (unit values).
  enum class TFormato : std::uint8_t { Fixo, Valor4ou2, Valor10ou4 };

  // One row of a group's field table: the field, where its value comes from, when it is written
  // (always when null) and the alert raised after it (none when null or empty), which carries
  // the row's ID, tag and description. A row with Escrever writes a run of its own in the
  // table's place instead (a CNPJ/CPF choice, a sub-group), also subject to Quando.
  template <class Source>
  struct TCampo {
    TCampoDef Campo{};
    Variant (*Valor)(const TNFeW&, const Source&) = nullptr;
    bool (*Quando)(const TNFeW&, const Source&) = nullptr;
    std::string (*Alerta)(const TNFeW&, const Source&) = nullptr;
    TFormato Formato = TFormato::Fixo;
    void (*Escrever)(TNFeW&, const Source&) = nullptr;
  };

  // One copy per source type, not one per table: the item's rows run through little code.
  template <class Source>
  [[gnu::noinline]] void wCampo(const TCampo<Source>& row, const Source& fonte) {
    if (row.Quando != nullptr && !row.Quando(*this, fonte)) return;
    if (row.Escrever != nullptr) {
      row.Escrever(*this, fonte);
      return;
    }
    TCampoDef campo = row.Campo;
    if (row.Formato == TFormato::Valor4ou2) {
      campo.Tipo = FormatoValor4ou2;
      if (!FUsar_tcDe4) campo.max = static_cast<std::int16_t>(campo.max - 2);
    } else if (row.Formato == TFormato::Valor10ou4) {
      campo.Tipo = FormatoValor10ou4;
    }
    Gerador.wCampo(campo, row.Valor(*this, fonte));
    if (row.Alerta != nullptr)
      Gerador.wAlerta(campo.ID, campo.TAG, campo.Descricao, row.Alerta(*this, fonte));
  }

  // Every row of the table in order.
  template <class Source, std::size_t N>
  void wCampos(const std::array<TCampo<Source>, N>& rows, const Source& fonte) {
    for (const auto& row : rows) wCampo(row, fonte);
  }

  // "Número de ocorrências maior que o máximo permitido - Máximo " + limit when the count
  // exceeds the limit.
  void wAlertaLimite(std::string_view ID, std::string_view TAG, std::string_view Descricao,
                     int quantidade, int limite);

  // name="value" with the value escaped: the one way every attribute of the writer is built.
  static std::string Atributo(std::string_view nome, std::string_view valor);

  // "YYYY-MM-DDThh:mm:ss" followed by the UTC offset of the document's state (Ide.cUF), or by the
  // offset the read text carried (`fusoLido`), so a document read is written back as it was.
  std::string DataHoraComFuso(TDateTime valor, std::string_view fusoLido = {}) const;

  // Layout version tests.
  double Versao() const { return NFe.infNFe.Versao; }

  // ---- Driver and header groups (nfe_writer.cpp) ----
  void GerarChave();
  void GerarProtNFe();
  void GerarInfNFe();
  void GerarIde();
  void GerarIdeNFref();
  void GerarRefNFe(int i);
  void GerarRefNF(int i);
  void GerarRefNFP(int i);
  void GerarRefCTe(int i);
  void GerarRefECF(int i);
  void GerarEmit();
  void GerarEnderEmit();
  void GerarAvulsa();
  void GerarDest();
  void GerarEnderDest();
  void GerarRetirada();
  void GerarEntrega();
  void GerarAutXML();
  void GerarAgropecuario();
  void GerarInfNFeSupl();
  void GerarAssinatura();

  // ---- Items and products (nfe_writer_items.cpp) ----
  void GerarDet();
  void GerarDetProd(int i);
  void GerarDetProdNVE(int i);
  void GerarDetProdgCred(int i);
  void GerarDetProdDI(int i);
  void GerarDetProdDIadi(int i, int j);
  void GerarDetProddetExport(int i);
  void GerarDetProdRastro(int i);
  void GerarDetProdVeicProd(int i);
  void GerarDetProdMed(int i);
  void GerarDetProdArma(int i);
  void GerarDetProdComb(int i);
  void GerarDetProdCombCIDE(int i);
  void GerarDetProdCombencerrante(int i);
  void GerarDetProdCombOrigComb(int i);
  void GerarDetProdCombICMS(int i);
  void GerarDetProdCombICMSInter(int i);
  void GerarDetProdCombICMSCons(int i);
  void GerarDetImposto(int i);

  // ---- Item taxes; each takes the zero-based item index ----
  void GerarGrupoICMS(int Index);
  void GerarGrupoIPI(int Index);
  void GerarGrupoII(int Index);
  void GerarGrupoPIS(int Index);
  void GerarGrupoPISST(int Index);
  void GerarGrupoCOFINS(int Index);
  void GerarGrupoCOFINSST(int Index);
  void GerarGrupoISSQN(int Index);
  void GerarGrupoICMSUFDest(int Index);
  void GerarGrupoImpostoDevol(int Index);
  void GerarGrupoObsItem(int Index);

  // ---- Document groups after the items ----
  void GerarGrupoTotal();
  void GerarGrupoICMSTot();
  void GerarGrupoISSQNtot();
  void GerarGrupoRetTrib();
  void GerarGrupoTransp();
  void GerarGrupoTransporta();
  void GerarGrupoRetTransp();
  void GerarGrupoVeicTransp();
  void GerarGruposReboque();
  void GerarGruposVol();
  void GerarGruposLacres(int Volume);
  void GerarGrupoCobr();
  void GerarGrupoFat();
  void GerarGruposDup();
  void GerarGrupoPag();
  void GerarGrupoInfIntermed();
  void GerarGrupoInfAdic();
  void GerarGruposObsCont();
  void GerarGruposObsFisco();
  void GerarGruposProcRef();
  void GerarGrupoExporta();
  void GerarGrupoCompra();
  void GerarGrupoCana();
  void GerarGruposForDia();
  void GerarGruposDeduc();
  void GerarGrupoInfRespTec();

  // ---- Addresses (nfe_writer_municipality.cpp) ----

  // Municipality code, name and state to write for an address: the given ones for Brazil
  // (1058), 9999999 / "EXTERIOR" / "EX" for any other country; with Opcoes.NormatizarMunicipios
  // a missing code or name is completed from the municipality table (a failing table lookup
  // raises EOrvDFeException).
  struct TMunicipio {
    std::string UF;
    std::string xMun;
    int cMun = 0;
  };
  TMunicipio NormatizarMunicipio(int cMun, std::string_view xMun, std::string_view UF,
                                 int cPais) const;

  // ---- State of a run ----

  // Set by GerarXml: infNFe.Versao >= 3.10, and the decimal types that follow from the version.
  bool FUsar_tcDe4 = true;
  TpcnTipoCampo FormatoValor4ou2 = TpcnTipoCampo::tcDe4;
  TpcnTipoCampo FormatoValor10ou4 = TpcnTipoCampo::tcDe10;
  // The version as text ("4.00").
  std::string FVersao;
  // The 44-digit access key of the last run.
  std::string FChaveNFe;

  RandomSource* FRandom = nullptr;
  std::optional<TTimeZoneConf> FTimeZoneConf;
  // The setting used by the current run.
  TTimeZoneConf FTimeZoneRun;
};

}  // namespace orv
