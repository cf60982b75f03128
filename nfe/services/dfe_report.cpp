/*
 * Holds the settings shared by the reports: copies, decimal places, and the folder and name of the
 * PDF. The path and name setters each accept a full path and hand the other part over, while
 * PathPDF works out the final folder on every read. The number formatters take their mask from
 * Mascara, which chooses between a custom mask and a count of decimals.
 */
#include "nfe/services/dfe_report.h"

#include <algorithm>
#include <cmath>

#include "dfe/system/file_utils.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {

namespace {

constexpr const char* kSistemaPadrao = "Comunicador Orvalia";

// The file-name part of a path: the name with its extension.
std::string NomeDoArquivo(const FileNameParts& partes) {
  return partes.Name + partes.Extension;
}

}  // namespace

// ---- TCasasDecimais ----

TCasasDecimais::TCasasDecimais() : TOrvComponent("CasasDecimais") {}

// Out-of-range values are pulled to the nearest limit without an error: -1 becomes 0 and 7 becomes
// 4.
void TCasasDecimais::SetqCom(int value) {
  FqCom = std::clamp(value, 0, 4);
}

void TCasasDecimais::SetvUnCom(int value) {
  FvUnCom = std::clamp(value, 0, 10);
}

void TCasasDecimais::SetAliquota(int value) {
  FAliquota = std::clamp(value, 0, 4);
}

// ---- TExpandeLogoMarcaConfig ----

TExpandeLogoMarcaConfig::TExpandeLogoMarcaConfig() : TOrvComponent("ExpandeLogoMarcaConfig") {}

// ---- TOrvDFeReport ----

TOrvDFeReport::TOrvDFeReport()
    : FSistema(kSistemaPadrao),
      FExpandeLogoMarcaConfig(std::make_unique<TExpandeLogoMarcaConfig>()),
      FCasasDecimais(std::make_unique<TCasasDecimais>()) {}

TOrvDFeReport::~TOrvDFeReport() = default;

void TOrvDFeReport::SetNumCopias(int value) {
  // A negative count is ignored and the earlier one stays; zero is accepted.
  if (value >= 0) FNumCopias = value;
}

std::string TOrvDFeReport::PathPDF() const {
  std::string pasta = Trim(FPathPDF);
  if (pasta.empty()) pasta = ProgramFolder() + "pdf/";
  // Runs after the default is filled in, so the virtual SepararPathPDF receives a non-empty base
  // folder.
  if (FUsaSeparadorPathPDF) pasta = WithTrailingBackslash(SepararPathPDF(pasta));
  return pasta;
}

void TOrvDFeReport::SetPathPDF(const std::string& value) {
  if (value == FPathPDF) return;
  std::string pasta = Trim(value);
  const FileNameParts partes = SplitFileName(pasta);
  // An extension marks the last part as a file name, which goes to the document name; only the
  // folder remains as path.
  if (!partes.Extension.empty()) {
    SetNomeDocumento(NomeDoArquivo(partes));
    pasta = partes.Folder;
  }
  // A bare file name leaves no folder, and the current one is kept.
  if (!pasta.empty()) FPathPDF = WithTrailingBackslash(pasta);
}

void TOrvDFeReport::SetNomeDocumento(const std::string& value) {
  if (value == FNomeDocumento) return;
  std::string nome = Trim(value);
  const FileNameParts partes = SplitFileName(nome);
  if (!partes.Folder.empty()) {
    FPathPDF = partes.Folder;
    nome = NomeDoArquivo(partes);
  }
  // A value with only a folder changes the path above and keeps the current name.
  if (nome.empty()) return;
  // "nota" becomes "nota.pdf"; an extension already given is kept.
  if (partes.Extension.empty()) nome += ".pdf";
  FNomeDocumento = nome;
}

std::string TOrvDFeReport::SepararPathPDF(const std::string& APath) const {
  return APath;
}

std::string TOrvDFeReport::Mascara(int casas, const std::string& mascara) const {
  // In mask format the number of places is ignored and the mask is used as given.
  return FCasasDecimais->Formato() == TDetFormato::tdetMascara ? mascara
                                                               : DecimalFormatMask(casas, true);
}

std::string TOrvDFeReport::FormatarQuantidade(double dValor, bool dForcarDecimais) const {
  double inteira = 0;
  // modf returns the fractional part, so 3 is printed without decimals while 3.5 goes on to the
  // mask.
  if (!dForcarDecimais && std::modf(dValor, &inteira) == 0) {
    return FloatToStr(dValor, StartupFormatSettings());
  }
  return FormatFloatComma(dValor, Mascara(FCasasDecimais->qCom(), FCasasDecimais->MaskqCom()));
}

std::string TOrvDFeReport::FormatarValorUnitario(double dValor) const {
  return FormatFloatComma(dValor, Mascara(FCasasDecimais->vUnCom(), FCasasDecimais->MaskvUnCom()));
}

std::string TOrvDFeReport::FormatarAliquota(double dValor) const {
  return FormatFloatComma(dValor,
                          Mascara(FCasasDecimais->Aliquota(), FCasasDecimais->MaskAliquota()));
}

}  // namespace orv
