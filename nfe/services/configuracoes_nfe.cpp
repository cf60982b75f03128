/*
 * Implements the NF-e settings: a general group and a file group that extend the common ones, and
 * the root object that creates both. In each group Assign, GravarIni and LerIni first run the base
 * version and then handle the NF-e fields, so a new setting has to be added to all three. The
 * groups ask the root for the INI section name on every save and load, and skip their own keys
 * while it is empty. The root's constructor creates the groups before it names the section.
 */
#include "nfe/services/configuracoes_nfe.h"

#include "dfe/config/ini_ordinal.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "platform/ini_file.h"

namespace orv {

namespace {

constexpr int kDigitosIdCSC = 6;

}  // namespace

// ---- General group ----

TGeralConfNFe::TGeralConfNFe(TConfiguracoes& AConfiguracoes) : TGeralConf(AConfiguracoes) {}

// Keeps the enum and its numeric code in step. Assign and LerIni go through this setter for that
// reason; writing FModeloDF alone would leave the old code behind.
void TGeralConfNFe::SetModeloDF(TpcnModeloDF value) {
  FModeloDF = value;
  FModeloDFCodigo = StrToInt(ModeloDFToStr(value));
}

// Stores "12" as "000012" and a text that is no integer as "000000". The early return also keeps
// an unset identifier empty when an empty text is given, instead of turning it into zeros.
void TGeralConfNFe::SetIdCSC(const std::string& value) {
  if (value == FIdCSC) return;
  std::int64_t numero = 0;
  // Reset so that the result does not depend on what a failed conversion left in the variable.
  if (!TryStrToInt64(value, numero)) numero = 0;
  FIdCSC = ZeroFillInteger(numero, kDigitosIdCSC);
}

void TGeralConfNFe::SetCSC(const std::string& value) {
  // Compares with the stored, already trimmed text, so " abc " still passes through Trim and is
  // stored as "abc".
  if (value == FCSC) return;
  FCSC = Trim(value);
}

// The pointer form of dynamic_cast yields null for a group of another kind, in which case only the
// base fields are taken over and the NF-e fields keep their values.
void TGeralConfNFe::Assign(const TGeralConf& Source) {
  TGeralConf::Assign(Source);
  const auto* nfe = dynamic_cast<const TGeralConfNFe*>(&Source);
  if (nfe == nullptr) return;
  SetModeloDF(nfe->FModeloDF);
  SetVersaoDF(nfe->FVersaoDF);
  FAtualizarXMLCancelado = nfe->FAtualizarXMLCancelado;
  SetIdCSC(nfe->FIdCSC);
  SetCSC(nfe->FCSC);
  FVersaoQRCode = nfe->FVersaoQRCode;
  FCamposFatObrigatorios = nfe->FCamposFatObrigatorios;
  FForcarGerarTagRejeicao938 = nfe->FForcarGerarTagRejeicao938;
  FForcarGerarTagRejeicao906 = nfe->FForcarGerarTagRejeicao906;
}

// Writes the base keys first, then the NF-e keys into the same section. The key names must match
// those in LerIni, or a saved setting would not be found again.
void TGeralConfNFe::GravarIni(IniFile& AIni) const {
  TGeralConf::GravarIni(AIni);
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  AIni.WriteString(s, "IdCSC", FIdCSC);
  AIni.WriteString(s, "CSC", FCSC);
  GravarOrdinal(AIni, s, "ModeloDF", FModeloDF);
  GravarOrdinal(AIni, s, "VersaoDF", FVersaoDF);
  AIni.WriteBool(s, "AtualizarXMLCancelado", FAtualizarXMLCancelado);
  GravarOrdinal(AIni, s, "VersaoQRCode", FVersaoQRCode);
  AIni.WriteBool(s, "CamposFatObrigatorios", FCamposFatObrigatorios);
  // The key name differs from the field name; LerIni reads this same key, and renaming it on
  // either side would lose saved values.
  GravarOrdinal(AIni, s, "TagNT2018005", FForcarGerarTagRejeicao938);
  GravarOrdinal(AIni, s, "ForcarGerarTagRejeicao906", FForcarGerarTagRejeicao906);
}

// Passes the current value as the default for each key, so a key absent from the file leaves its
// setting as it was.
void TGeralConfNFe::LerIni(const IniFile& AIni) {
  TGeralConf::LerIni(AIni);
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  using Tag = TForcarGeracaoTag;
  // Goes through the setters so that hand-edited values are normalised too: IdCSC=7 is held as
  // "000007".
  SetIdCSC(AIni.ReadString(s, "IdCSC", FIdCSC));
  SetCSC(AIni.ReadString(s, "CSC", FCSC));
  SetModeloDF(LerOrdinal(AIni, s, "ModeloDF", FModeloDF, TpcnModeloDF::moNFCe));
  SetVersaoDF(LerOrdinal(AIni, s, "VersaoDF", FVersaoDF, TpcnVersaoDF::ve400));
  FAtualizarXMLCancelado = AIni.ReadBool(s, "AtualizarXMLCancelado", FAtualizarXMLCancelado);
  FVersaoQRCode = LerOrdinal(AIni, s, "VersaoQRCode", FVersaoQRCode, TpcnVersaoQrCode::veqr200);
  FCamposFatObrigatorios = AIni.ReadBool(s, "CamposFatObrigatorios", FCamposFatObrigatorios);
  FForcarGerarTagRejeicao938 =
      LerOrdinal(AIni, s, "TagNT2018005", FForcarGerarTagRejeicao938, Tag::fgtSempre);
  FForcarGerarTagRejeicao906 =
      LerOrdinal(AIni, s, "ForcarGerarTagRejeicao906", FForcarGerarTagRejeicao906, Tag::fgtSempre);
}

// ---- File group ----

TArquivosConfNFe::TArquivosConfNFe(TConfiguracoes& AConfiguracoes)
    : TArquivosConf(AConfiguracoes) {}

// Copies the NF-e fields only when the source is an NF-e file group as well; these have no derived
// values, so they are assigned directly.
void TArquivosConfNFe::Assign(const TArquivosConf& Source) {
  TArquivosConf::Assign(Source);
  const auto* nfe = dynamic_cast<const TArquivosConfNFe*>(&Source);
  if (nfe == nullptr) return;
  FEmissaoPathNFe = nfe->FEmissaoPathNFe;
  FSalvarEvento = nfe->FSalvarEvento;
  FSalvarApenasNFeProcessadas = nfe->FSalvarApenasNFeProcessadas;
  FNormatizarMunicipios = nfe->FNormatizarMunicipios;
  FPathNFe = nfe->FPathNFe;
  FPathInu = nfe->FPathInu;
  FPathEvento = nfe->FPathEvento;
  FPathArquivoMunicipios = nfe->FPathArquivoMunicipios;
}

void TArquivosConfNFe::GravarIni(IniFile& AIni) const {
  TArquivosConf::GravarIni(AIni);
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  AIni.WriteBool(s, "SalvarEvento", FSalvarEvento);
  AIni.WriteBool(s, "SalvarApenasNFeProcessadas", FSalvarApenasNFeProcessadas);
  AIni.WriteBool(s, "EmissaoPathNFe", FEmissaoPathNFe);
  AIni.WriteBool(s, "NormatizarMunicipios", FNormatizarMunicipios);
  AIni.WriteString(s, "PathNFe", FPathNFe);
  AIni.WriteString(s, "PathInu", FPathInu);
  AIni.WriteString(s, "PathEvento", FPathEvento);
  AIni.WriteString(s, "PathArquivoMunicipios", FPathArquivoMunicipios);
}

// As in the general group, a missing key keeps the current value, so loading a partial section
// changes only what it contains.
void TArquivosConfNFe::LerIni(const IniFile& AIni) {
  TArquivosConf::LerIni(AIni);
  const std::string& s = fpConfiguracoes.SessaoIni();
  if (s.empty()) return;
  FSalvarEvento = AIni.ReadBool(s, "SalvarEvento", FSalvarEvento);
  FSalvarApenasNFeProcessadas =
      AIni.ReadBool(s, "SalvarApenasNFeProcessadas", FSalvarApenasNFeProcessadas);
  FEmissaoPathNFe = AIni.ReadBool(s, "EmissaoPathNFe", FEmissaoPathNFe);
  FNormatizarMunicipios = AIni.ReadBool(s, "NormatizarMunicipios", FNormatizarMunicipios);
  FPathNFe = AIni.ReadString(s, "PathNFe", FPathNFe);
  FPathInu = AIni.ReadString(s, "PathInu", FPathInu);
  FPathEvento = AIni.ReadString(s, "PathEvento", FPathEvento);
  FPathArquivoMunicipios = AIni.ReadString(s, "PathArquivoMunicipios", FPathArquivoMunicipios);
}

std::string TArquivosConfNFe::NomeModelo(int Modelo) const {
  switch (Modelo) {
    case 0: {
      // Zero means no model was chosen, so the owning component decides; a configuration without a
      // component falls back to the NF-e prefix.
      TOrvDFeBase* dfe = fpConfiguracoes.DFe();
      return dfe != nullptr ? dfe->GetNomeModeloDFe() : ModeloDFToPrefixo(TpcnModeloDF::moNFe);
    }
    case 55:
      return ModeloDFToPrefixo(TpcnModeloDF::moNFe);
    case 65:
      return ModeloDFToPrefixo(TpcnModeloDF::moNFCe);
    default:
      return {};
  }
}

std::string TArquivosConfNFe::GetPathNFe(TDateTime Data, const std::string& CNPJ,
                                         const std::string& IE, int Modelo) {
  // Worked out once because the same name serves both as the literal and as the model argument.
  // With the default Modelo of 0 it follows the component.
  const std::string descricao = NomeModelo(Modelo);
  return GetPath(FPathNFe, descricao, CNPJ, IE, Data, descricao);
}

std::string TArquivosConfNFe::GetPathEvento(TpcnTpEvento tipoEvento, const std::string& CNPJ,
                                            const std::string& IE, TDateTime Data) {
  return GetPathEventoEm(FPathEvento, tipoEvento, CNPJ, IE, Data);
}

std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ, const std::string& IE) {
  // Voidings pass a date of 0 and an empty model name, since the caller supplies neither.
  return GetPath(FPathInu, "Inu", CNPJ, IE, 0, {});
}

// ---- Root ----

TConfiguracoesNFe::TConfiguracoesNFe(TOrvComponent* AOwner, const Clock& clock,
                                     EmbeddedResourceTable recursos)
    : TConfiguracoes(AOwner, TAdiarGrupos{}, clock, recursos) {
  // The base constructor is told to defer the groups because virtual calls made during it would
  // not reach the overrides below. Only in this body do CriarGeral and CriarArquivos produce the
  // NF-e groups.
  CriarGrupos();
  // Has to be set before the settings are saved or loaded, because an empty section name makes the
  // NF-e groups skip their keys.
  SetSessaoIni("NFe");
  WebServices().SetResourceName("OrvNFeServicos");
}

// Must return a TGeralConfNFe or a class derived from it: Geral() in the header downcasts with
// static_cast, which makes no check at run time. The same holds for CriarArquivos and Arquivos().
std::unique_ptr<TGeralConf> TConfiguracoesNFe::CriarGeral() {
  return std::make_unique<TGeralConfNFe>(*this);
}

std::unique_ptr<TArquivosConf> TConfiguracoesNFe::CriarArquivos() {
  return std::make_unique<TArquivosConfNFe>(*this);
}

}  // namespace orv
