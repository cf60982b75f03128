#pragma once

// Check and display format of Brazilian document numbers: CPF, CNPJ (also alphanumeric), state
// registration, CEP, GTIN, PIS, CAEPF, RENAVAM, CNH, CNS, e-mail and others. A validator answers
// with a Portuguese message; an empty message means valid.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "dfe/system/base_classes.h"

namespace orv {

enum TOrvValTipoDocto : std::uint8_t {
  docCPF,
  docCNPJ,
  docUF,
  docInscEst,
  docNumCheque,
  docPIS,
  docCEP,
  docCartaoCredito,
  docSuframa,
  docGTIN,
  docRenavam,
  docEmail,
  docCNH,
  docPrefixoGTIN,
  docCAEPF,
  docPlacaMercosul,
  docCNS,
};

enum TOrvCalcDigFormula : std::uint8_t { frModulo11, frModulo10PIS, frModulo10 };

// Weighted check-digit calculator. Characters are weighed from the right; a character counts as its
// code minus 48, so the letters of an alphanumeric CNPJ weigh "A" = 17, "B" = 18 ...
class TOrvCalcDigito {
 public:
  TOrvCalcDigito() = default;

  int MultiplicadorInicial = 2;
  int MultiplicadorFinal = 9;
  // Starting weight, used when it lies between the first and the last weight.
  int MultiplicadorAtual = 0;
  TOrvCalcDigFormula FormulaDigito = frModulo11;
  std::string Documento;

  void Calcular();
  // Weights 2 to 9, modulus 11, no starting weight.
  void CalculoPadrao();

  int DigitoFinal() const { return fsDigitoFinal; }
  // 64 bits: weights up to the limits of int do not overflow the sum of a document number.
  std::int64_t SomaDigitos() const { return fsSomaDigitos; }
  int ModuloFinal() const { return fsModuloFinal; }

 private:
  int fsDigitoFinal = 0;
  std::int64_t fsSomaDigitos = 0;
  int fsModuloFinal = 0;
};

using TOrvValidadorMsg = std::function<void(const std::string& Mensagem)>;

class TOrvValidador : public TOrvComponent {
 public:
  TOrvValidador();

  TOrvValTipoDocto TipoDocto() const { return fsTipoDocto; }
  void SetTipoDocto(TOrvValTipoDocto value) { fsTipoDocto = value; }
  const std::string& Documento() const { return fsDocumento; }
  // A new value resets the verdict ("Função Validar não foi chamada").
  void SetDocumento(std::string_view value);
  const std::string& Complemento() const { return fsComplemento; }
  void SetComplemento(std::string_view value) { fsComplemento = value; }
  const std::string& IgnorarChar() const { return fsIgnorarChar; }
  void SetIgnorarChar(std::string_view value) { fsIgnorarChar = value; }
  bool RaiseExcept() const { return fsRaiseExcept; }
  void SetRaiseExcept(bool value) { fsRaiseExcept = value; }
  bool PermiteVazio() const { return fsPermiteVazio; }
  void SetPermiteVazio(bool value) { fsPermiteVazio = value; }
  bool AjustarTamanho() const { return fsAjustarTamanho; }
  void SetAjustarTamanho(bool value) { fsAjustarTamanho = value; }
  bool ExibeDigitoCorreto() const { return fsExibeDigitoCorreto; }
  void SetExibeDigitoCorreto(bool value) { fsExibeDigitoCorreto = value; }
  const TOrvValidadorMsg& OnMsgErro() const { return fsOnMsgErro; }
  void SetOnMsgErro(TOrvValidadorMsg handler) { fsOnMsgErro = std::move(handler); }

  const std::string& DoctoValidado() const { return fsDocto; }
  std::string MsgErro() const;
  const std::string& DigitoCalculado() const { return fsDigitoCalculado; }
  TOrvCalcDigito& Modulo() { return fsModulo; }

  // True when the number passes the check of its type. A failure calls OnMsgErro and, with
  // RaiseExcept, raises EOrvException with the message.
  bool Validar();
  // The normalised number in the display format of its type.
  std::string Formatar() const;

 private:
  std::string NormalizeDocument() const;
  void Check();
  void CheckCPF();
  void CheckCNPJ();
  void CheckUF();
  void CheckCheque();
  void CheckPIS();
  void CheckCEP();
  void CheckCard();
  void CheckSuframa();
  void CheckGTIN();
  void CheckRenavam();
  void CheckEmail();
  void CheckCNH();
  void CheckGTINPrefix();
  void CheckCAEPF();
  void CheckPlate();
  void CheckCNS();
  void CheckIE();
  // Left-fills DoctoValidado with "0" to the width when AjustarTamanho is set.
  void AdjustLength(int width);
  // The message, followed with ExibeDigitoCorreto by the suffix and the computed digit.
  void FailDigit(std::string_view message, std::string_view suffix);

  std::string fsIgnorarChar = "./-";
  std::string fsDocumento;
  std::string fsComplemento;
  std::string fsDocto;
  std::string fsMsgErro;
  bool fsRaiseExcept = false;
  TOrvValidadorMsg fsOnMsgErro;
  TOrvValTipoDocto fsTipoDocto = docCPF;
  bool fsPermiteVazio = false;
  bool fsAjustarTamanho = false;
  TOrvCalcDigito fsModulo;
  bool fsExibeDigitoCorreto = false;
  std::string fsDigitoCalculado;
};

// One-line checks: an empty text when valid, else the validator's message.
std::string DocumentErrorText(TOrvValTipoDocto type, std::string_view number,
                              std::string_view complement = {});
std::string CPFErrorText(std::string_view number);
std::string CNPJErrorText(std::string_view number);
std::string UFErrorText(std::string_view abbreviation);
std::string GTINErrorText(std::string_view number);
std::string GTINPrefixErrorText(std::string_view number);
std::string IEErrorText(std::string_view registration, std::string_view state);
// A CNPJ when the number has more than 11 letters and digits, else a CPF.
std::string CNPJOrCPFErrorText(std::string_view number);
// Addresses separated by ";", "," or "|"; the message of the first invalid one.
std::string EmailListErrorText(std::string_view addresses);

// The calculator's check digit of the characters, weighed from the right from firstWeight to
// lastWeight, by the formula.
int CheckDigitOf(std::string_view digits, int firstWeight, int lastWeight,
                 TOrvCalcDigFormula formula = frModulo11);
// Modulus-11 check digit of the digits with the given weights.
std::string Mod11CheckDigit(std::string_view digits, int firstWeight = 2, int lastWeight = 9);

std::string FormatCPF(std::string_view number);
std::string FormatCNPJ(std::string_view number);
std::string FormatCAEPF(std::string_view number);
std::string FormatCNPJOrCPF(std::string_view number);
std::string FormatChequeNumber(std::string_view number);
std::string FormatPIS(std::string_view number);
std::string FormatCEP(std::string_view postalCode);
std::string FormatCEPNumber(std::int64_t postalCode);
std::string FormatPlate(std::string_view plate);
std::string FormatPhoneNumber(std::string_view number, std::string_view areaCode = {});
// Fills the "*" of the mask from the value's end backwards ("0" once it runs out); other mask
// characters are copied; extra characters at the value's start are dropped.
std::string ApplyMask(std::string_view value, std::string_view mask);
// Check digit of a GTIN from the digits before it (filled to 13); empty for a non-digit.
std::string GTINCheckDigit(std::string_view digits);

// One of the 27 state abbreviations or "EX" (abroad), upper case, compared whole.
bool IsValidUFAbbrev(std::string_view text);

}  // namespace orv
