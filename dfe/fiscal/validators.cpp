/*
 * Checks and formats Brazilian document numbers, postal codes, GTINs, e-mail addresses and phone
 * numbers. TOrvValidador normalises the text given, Validar sends it to the check of its document
 * type, and that check reports failure by setting fsMsgErro; an empty message means valid. Most
 * checks with weighted digits set up the shared fsModulo member, whose settings survive from one
 * check to the next, so each check must set its weights and formula before calling Calcular. The
 * plain functions at the end build a validator for a single call or apply a display format without
 * validating.
 */
#include "dfe/fiscal/validators.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dfe/fiscal/state_registration.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {
namespace {

// Stands in fsMsgErro until Validar has run, so a document that was never checked cannot be taken
// for a valid one, whose message is empty.
constexpr std::string_view kNotValidated = "Função Validar não foi chamada";

// Indexed by the numeric value of the document type when Validar reports an empty document, so the
// order must follow that enumeration.
constexpr std::array<std::string_view, 17> kTypeLabels = {
    "CPF",
    "CNPJ",
    "UF",
    "Inscrição Estadual",
    "Número de Cheque",
    "PIS",
    "CEP",
    "Número de Cartão",
    "SUFRAMA",
    "GTIN",
    "Renavam",
    "E-Mail",
    "Carteira Nacional de Habilitação",
    "Prefixo do Código GTIN",
    "CAEPF",
    "Placa",
    "Número Cartão Nacional do SUS",
};

// Compares only the count; labels in the wrong order would still compile.
static_assert(kTypeLabels.size() == docCNS + 1, "one label per document type");

// The 27 federative units plus "EX". "EX" has no row in kCepRanges, so it passes as an
// abbreviation but no postal code is found for it.
constexpr std::array<std::string_view, 28> kStateAbbreviations = {
    "AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
    "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO", "EX"};

// Needed because repeated digits satisfy the arithmetic: for 111111111 the CPF passes sum 54 and
// 65, both leaving 10 by 11 and giving digit 1 twice. An empty text is not counted as repeated.
bool IsRepeatedDigits(std::string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [&](char c) { return c == n.front(); });
}

// Both bounds belong to the range. A state may own several rows, as AM does on either side of RR,
// so a search must not stop at the state's first row.
struct CepRange {
  std::string_view state, first, last;
};

// Compared as 8-digit texts, in this order.
constexpr std::array<CepRange, 30> kCepRanges = {{
    {"SP", "01000000", "19999999"}, {"RJ", "20000000", "28999999"}, {"ES", "29000000", "29999999"},
    {"MG", "30000000", "39999999"}, {"BA", "40000000", "48999999"}, {"SE", "49000000", "49999999"},
    {"PE", "50000000", "56999999"}, {"AL", "57000000", "57999999"}, {"PB", "58000000", "58999999"},
    {"RN", "59000000", "59999999"}, {"CE", "60000000", "63999999"}, {"PI", "64000000", "64999999"},
    {"MA", "65000000", "65999999"}, {"PA", "66000000", "68899999"}, {"AP", "68900000", "68999999"},
    {"AM", "69000000", "69299999"}, {"RR", "69300000", "69399999"}, {"AM", "69400000", "69899999"},
    {"AC", "69900000", "69999999"}, {"DF", "70000000", "72799999"}, {"GO", "72800000", "72999999"},
    {"DF", "73000000", "73699999"}, {"GO", "73700000", "76799999"}, {"TO", "77000000", "77999999"},
    {"MT", "78000000", "78899999"}, {"RO", "76800000", "76999999"}, {"MS", "79000000", "79999999"},
    {"PR", "80000000", "87999999"}, {"SC", "88000000", "89999999"}, {"RS", "90000000", "99999999"},
}};

// Inclusive bounds, compared as numbers, so prefix "040" is looked up as 40. The search goes
// through the whole table, and its order carries no meaning.
struct PrefixRange {
  int first, last;
};

// GS1 prefixes accepted for a GTIN; spans of single-prefix rows (474-489, 618-629, 740-746) are
// written as one row.
constexpr PrefixRange GS1PrefixRanges[] = {
    {0, 19},    {20, 29},   {30, 39},   {40, 49},   {50, 59},   {60, 139},  {200, 299}, {300, 379},
    {380, 380}, {383, 383}, {385, 385}, {387, 387}, {389, 389}, {400, 440}, {450, 459}, {490, 499},
    {460, 469}, {470, 470}, {471, 471}, {474, 489}, {500, 509}, {520, 521}, {528, 528}, {529, 529},
    {530, 530}, {531, 531}, {535, 535}, {539, 539}, {540, 549}, {560, 560}, {569, 569}, {570, 579},
    {590, 590}, {594, 594}, {599, 599}, {600, 601}, {603, 603}, {604, 604}, {608, 608}, {609, 609},
    {611, 611}, {613, 613}, {615, 615}, {616, 616}, {618, 629}, {640, 649}, {690, 699}, {700, 709},
    {729, 729}, {730, 739}, {740, 746}, {750, 750}, {754, 755}, {759, 759}, {760, 769}, {770, 771},
    {773, 773}, {775, 775}, {777, 777}, {778, 779}, {780, 780}, {784, 784}, {786, 786}, {789, 790},
    {800, 839}, {840, 849}, {850, 850}, {858, 858}, {859, 859}, {860, 860}, {865, 865}, {867, 867},
    {868, 869}, {870, 879}, {880, 880}, {884, 884}, {885, 885}, {888, 888}, {890, 890}, {893, 893},
    {896, 896}, {899, 899}, {900, 919}, {930, 939}, {940, 949}, {950, 950}, {951, 951}, {955, 955},
    {958, 958}, {960, 969}, {977, 977}, {978, 979}, {980, 980}, {981, 984}, {990, 999},
};

// Characters an e-mail address may not hold (compared by code point).
constexpr std::string_view kEmailForbidden =
    " àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ*;:\\|#$%&*§!()][{}<>˜ˆ´ªº+¹²³";

// Demands exactly one "@", a dot somewhere after it, no doubled dot, no dot or "@" at either end,
// no dot next to the "@" and no forbidden character. It does not check length; CheckEmail does
// that first.
bool IsValidEmail(std::string_view address) {
  const std::u32string a = Utf8ToCodePoints(address);
  // Compared as code points because accented letters share lead bytes in UTF-8: a search by bytes
  // would reject "ö", which is not listed, for the byte it has in common with "à".
  const std::u32string forbidden = Utf8ToCodePoints(kEmailForbidden);
  const auto at = a.find(U'@');
  if (at == std::u32string::npos || a.find(U'@', at + 1) != std::u32string::npos) return false;
  if (a.find(U'.') == std::u32string::npos || a.find(U"..") != std::u32string::npos) return false;
  const auto isMark = [](char32_t c) { return c == U'.' || c == U'@'; };
  // Must come before the next test: with no "@" at either end, at + 1 and at - 1 are valid
  // indexes. An empty address has already left at the missing "@", so front and back exist.
  if (isMark(a.front()) || isMark(a.back())) return false;
  if (a[at + 1] == U'.' || a[at - 1] == U'.') return false;
  if (a.find(U'.', at + 1) == std::u32string::npos) return false;
  return a.find_first_of(forbidden) == std::u32string::npos;
}

// Weighted sum of a digit text with the weights of a text of digits, position by position.
int WeightedSum(std::string_view digits, std::string_view weights) {
  // Stops at the shorter of the two texts. Both must hold digits only, since each character is
  // turned into a number by subtracting "0".
  int sum = 0;
  for (std::size_t i = 0; i < digits.size() && i < weights.size(); ++i)
    sum += (digits[i] - '0') * (weights[i] - '0');
  return sum;
}

// The GTIN check digit: weights 3 and 1 alternate from the first of 13 places, the digits (at
// most 13) sitting at the right.
int GTINCheckValue(std::string_view digits) {
  // Aligning at the right gives the last digit weight 3 for any length. For 123456789012 the first
  // place is 1, so the weights run 1, 3, 1, 3 and so on, and the sum is 92.
  const std::size_t firstPlace = digits.size() <= 13 ? 13 - digits.size() : 0;
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i)
    sum += (digits[i] - '0') * ((firstPlace + i) % 2 == 0 ? 3 : 1);
  // Distance to the next multiple of ten: 92 gives 100 - 92 = 8. A sum that is already a multiple,
  // such as 60, gives 0 rather than 10.
  return (sum + 9) / 10 * 10 - sum;
}

std::string Digit(int value) {
  return std::to_string(value);
}

}  // namespace

// An exact comparison, so lower case does not match. NormalizeDocument raises the document's case
// beforehand, while CheckCEP itself only trims its complement.
bool IsValidUFAbbrev(std::string_view text) {
  return std::find(kStateAbbreviations.begin(), kStateAbbreviations.end(), text) !=
         kStateAbbreviations.end();
}

// ---- TOrvCalcDigito ----

void TOrvCalcDigito::CalculoPadrao() {
  // Restores weights 2 to 9 with modulus 11. MultiplicadorAtual 0 lies outside that range, which
  // makes Calcular start at MultiplicadorInicial. Documento is left as it was.
  MultiplicadorInicial = 2;
  MultiplicadorFinal = 9;
  MultiplicadorAtual = 0;
  FormulaDigito = frModulo11;
}

// Multiplies the characters from right to left by weights that run from MultiplicadorInicial to
// MultiplicadorFinal and then start over. With weights 2 to 9, "123" gives 3*2 + 2*3 + 1*4 = 16,
// remainder 5 by 11 and digit 6. The results are reset first, so one object can serve several
// passes.
void TOrvCalcDigito::Calcular() {
  fsSomaDigitos = 0;
  fsDigitoFinal = 0;
  fsModuloFinal = 0;
  // The initial weight may be the larger one, in which case the weights descend; the range test
  // for MultiplicadorAtual needs the bounds in order.
  const int low = std::min(MultiplicadorInicial, MultiplicadorFinal);
  const int high = std::max(MultiplicadorInicial, MultiplicadorFinal);
  const bool ascending = MultiplicadorFinal >= MultiplicadorInicial;
  int weight = (MultiplicadorAtual >= low && MultiplicadorAtual <= high) ? MultiplicadorAtual
                                                                         : MultiplicadorInicial;
  const std::u32string chars = Utf8ToCodePoints(Documento);
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    // A character counts as its code less 48, so digits keep their value and letters take part
    // too: "A" is 65 - 48 = 17, as a CNPJ with letters needs.
    std::int64_t product = (static_cast<std::int64_t>(*it) - 48) * weight;
    // Modulus 10 adds the two digits of a product: 7 * 2 = 14 counts as 5.
    if (FormulaDigito == frModulo10 && product > 9) product = product / 10 + product % 10;
    fsSomaDigitos += product;
    // The next weight, compared before stepping so that a last weight of INT_MAX cannot overflow.
    if (ascending)
      weight = weight >= MultiplicadorFinal ? MultiplicadorInicial : weight + 1;
    else
      weight = weight <= MultiplicadorFinal ? MultiplicadorInicial : weight - 1;
  }
  switch (FormulaDigito) {
    case frModulo11:
      fsModuloFinal = static_cast<int>(fsSomaDigitos % 11);
      // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0.
      fsDigitoFinal = fsModuloFinal > 1 ? 11 - fsModuloFinal : 0;
      break;
    case frModulo10PIS:
      // Divides by 11 in spite of the formula's name; results of 10 and 11 become 0.
      fsModuloFinal = static_cast<int>(fsSomaDigitos % 11);
      fsDigitoFinal = 11 - fsModuloFinal;
      if (fsDigitoFinal > 9) fsDigitoFinal = 0;
      break;
    case frModulo10:
      fsModuloFinal = static_cast<int>(fsSomaDigitos % 10);
      // Remainder 0 would give 10, which the next line turns into 0.
      fsDigitoFinal = 10 - fsModuloFinal;
      if (fsDigitoFinal > 9) fsDigitoFinal = 0;
      break;
  }
}

// ---- TOrvValidador ----

TOrvValidador::TOrvValidador() : fsMsgErro(kNotValidated) {}

// Setting the same text again changes nothing, so the outcome of an earlier Validar stays
// readable. A new text discards the message and the calculated digit.
void TOrvValidador::SetDocumento(std::string_view value) {
  if (value == fsDocumento) return;
  fsDocumento = value;
  fsMsgErro = kNotValidated;
  fsDigitoCalculado.clear();
  fsDocto = NormalizeDocument();
}

std::string TOrvValidador::MsgErro() const {
  return ToMessageText(fsMsgErro);
}

// Drops the characters of fsIgnorarChar, raises ASCII letters to upper case and trims last,
// because a removed character may have had a space beside it. An e-mail address is only trimmed,
// since its dots and its case belong to it.
std::string TOrvValidador::NormalizeDocument() const {
  if (fsTipoDocto == docEmail) return Trim(fsDocumento);
  const auto ascii = [](std::string_view text) {
    // The cast is needed because char may be signed, and then bytes of accented letters would be
    // negative and pass as ASCII.
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  std::string kept;
  if (ascii(fsDocumento) && ascii(fsIgnorarChar)) {
    // The usual case, character by byte.
    for (const char c : fsDocumento)
      if (fsIgnorarChar.find(c) == std::string::npos) kept += c;
  } else {
    // With characters of several bytes, a search by bytes could remove half of a letter that
    // merely shares a byte with an ignored one.
    const std::u32string ignored = Utf8ToCodePoints(fsIgnorarChar);
    for (char32_t c : Utf8ToCodePoints(fsDocumento))
      if (ignored.find(c) == std::u32string::npos) AppendUtf8(kept, c);
  }
  return Trim(UpperAscii(kept));
}

// Returns true when no message was set. On failure the handler runs first and the exception, if
// enabled, comes after it, so the handler sees the message in both cases.
bool TOrvValidador::Validar() {
  fsMsgErro.clear();
  // Normalised again because the document type or the ignored characters may have changed since
  // SetDocumento.
  fsDocto = NormalizeDocument();
  fsDigitoCalculado.clear();
  // Empty documents end here, and the checks depend on it: CheckCheque, CheckCard and CheckCNS
  // read the first or last character without testing the length.
  if (fsDocto.empty()) {
    if (fsPermiteVazio) return true;
    const std::string_view label =
        fsTipoDocto < kTypeLabels.size() ? kTypeLabels[fsTipoDocto] : "Documento";
    fsMsgErro = std::string(label) + " não pode ser vazio.";
  } else {
    Check();
  }
  if (fsMsgErro.empty()) return true;
  const std::string message = MsgErro();
  if (fsOnMsgErro) fsOnMsgErro(message);
  if (fsRaiseExcept) throw EOrvException(message);
  return false;
}

void TOrvValidador::Check() {
  switch (fsTipoDocto) {
    case docCPF:
      return CheckCPF();
    case docCNPJ:
      return CheckCNPJ();
    case docUF:
      return CheckUF();
    case docInscEst:
      return CheckIE();
    case docNumCheque:
      return CheckCheque();
    case docPIS:
      return CheckPIS();
    case docCEP:
      return CheckCEP();
    case docCartaoCredito:
      return CheckCard();
    case docSuframa:
      return CheckSuframa();
    case docGTIN:
      return CheckGTIN();
    case docRenavam:
      return CheckRenavam();
    case docEmail:
      return CheckEmail();
    case docCNH:
      return CheckCNH();
    case docPrefixoGTIN:
      return CheckGTINPrefix();
    case docCAEPF:
      return CheckCAEPF();
    case docPlacaMercosul:
      return CheckPlate();
    case docCNS:
      return CheckCNS();
  }
  // Reached only for a type value outside the cases above; it throws whatever fsRaiseExcept says.
  throw EOrvException(ToMessageText("Tipo de documento informado inválido!"));
}

// Only lengthens: with the option on, CPF "191" becomes "00000000191", which is valid. A number
// that is too long is left for the caller's length test to refuse.
void TOrvValidador::AdjustLength(int width) {
  if (fsAjustarTamanho && TextLength(fsDocto) < static_cast<std::size_t>(width))
    fsDocto = FitWidthFillLeft(fsDocto, width, U'0');
}

// fsDigitoCalculado must be set before the call, as it is appended to the suffix when the correct
// digit is to be shown.
void TOrvValidador::FailDigit(std::string_view message, std::string_view suffix) {
  fsMsgErro = message;
  if (fsExibeDigitoCorreto) fsMsgErro += std::string(suffix) + fsDigitoCalculado;
}

void TOrvValidador::CheckCPF() {
  AdjustLength(11);
  if (fsDocto.size() != 11 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "CPF deve ter 11 dígitos. (Apenas números)";
    return;
  }
  if (IsRepeatedDigits(fsDocto)) {
    fsMsgErro = "CPF inválido !";
    return;
  }
  fsModulo.MultiplicadorInicial = 2;
  // The upper weight is 11 because the second pass covers ten digits, weighted 2 to 11; the
  // standard 2 to 9 would start over too early.
  fsModulo.MultiplicadorFinal = 11;
  fsModulo.MultiplicadorAtual = 0;
  fsModulo.FormulaDigito = frModulo11;
  fsModulo.Documento = fsDocto.substr(0, 9);
  fsModulo.Calcular();
  const std::string first = Digit(fsModulo.DigitoFinal());
  // The second pass uses the computed first digit, not the one given. For 000000001 the first sum
  // is 2 and gives 9; then 9*2 + 1*3 = 21 leaves 10 and gives 1, so the digits are "91".
  fsModulo.Documento += first;
  fsModulo.Calcular();
  fsDigitoCalculado = first + Digit(fsModulo.DigitoFinal());
  if (fsDigitoCalculado != fsDocto.substr(9, 2))
    FailDigit("CPF inválido.", ".. Dígito calculado: ");
}

void TOrvValidador::CheckCNPJ() {
  AdjustLength(14);
  if (fsDocto.size() != 14 || !IsAllLettersOrDigits(fsDocto)) {
    fsMsgErro = "CNPJ deve ter 14 dígitos. (Apenas números)";
    return;
  }
  // All zeros give sum 0 and digits "00", so the arithmetic alone would accept them.
  if (fsDocto == "00000000000000") {
    fsMsgErro = "CNPJ inválido.";
    return;
  }
  // Over twelve characters the weights run 2 to 9 and then 2 to 5 from the right; the second pass
  // has one character more and ends at 6.
  fsModulo.CalculoPadrao();
  fsModulo.Documento = fsDocto.substr(0, 12);
  fsModulo.Calcular();
  const std::string first = Digit(fsModulo.DigitoFinal());
  fsModulo.Documento += first;
  fsModulo.Calcular();
  fsDigitoCalculado = first + Digit(fsModulo.DigitoFinal());
  if (fsDigitoCalculado != fsDocto.substr(12, 2))
    FailDigit("CNPJ inválido.", ".. Digito calculado: ");
}

void TOrvValidador::CheckUF() {
  if (!IsValidUFAbbrev(fsDocto)) fsMsgErro = "UF inválido: " + fsDocto;
}

void TOrvValidador::CheckCheque() {
  if (!IsAllDigits(fsDocto)) {
    fsMsgErro = "Digite apenas os números do Cheque";
    return;
  }
  fsModulo.CalculoPadrao();
  // Everything but the last digit is weighted; the last one is the check digit, whatever the
  // length.
  fsModulo.Documento = fsDocto.substr(0, fsDocto.size() - 1);
  fsModulo.Calcular();
  fsDigitoCalculado = Digit(fsModulo.DigitoFinal());
  if (fsDigitoCalculado != fsDocto.substr(fsDocto.size() - 1))
    FailDigit("Número de Cheque inválido.", ".. Dígito correto: ");
}

void TOrvValidador::CheckPIS() {
  AdjustLength(11);
  if (fsDocto.size() != 11 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "PIS deve ter 11 dígitos. (Apenas números)";
    return;
  }
  fsModulo.CalculoPadrao();
  // Must follow CalculoPadrao, which sets the formula to frModulo11. For 1200000000 the sum is 1*3
  // + 2*2 = 7 and the digit 4.
  fsModulo.FormulaDigito = frModulo10PIS;
  fsModulo.Documento = fsDocto.substr(0, 10);
  fsModulo.Calcular();
  fsDigitoCalculado = Digit(fsModulo.DigitoFinal());
  if (fsDigitoCalculado != fsDocto.substr(10, 1))
    FailDigit("PIS inválido.", ".. Dígito calculado: ");
}

// A postal code has no check digit, so it is looked up in the ranges instead. With a state in
// fsComplemento only that state's rows count: 01310100 is valid for SP or without a state, but not
// for RJ.
void TOrvValidador::CheckCEP() {
  if (fsAjustarTamanho) fsDocto = Trim(fsDocto);
  AdjustLength(8);
  if (fsDocto.size() != 8 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "CEP deve ter 8 dígitos. (Apenas números)";
    return;
  }
  const std::string state = Trim(fsComplemento);
  if (!state.empty() && !IsValidUFAbbrev(state)) {
    fsMsgErro = "UF inválido: " + state;
    return;
  }
  const bool found = std::any_of(kCepRanges.begin(), kCepRanges.end(), [&](const CepRange& r) {
    // Comparing as text equals comparing as numbers here, because both sides have eight digits.
    return (state.empty() || state == r.state) && fsDocto >= r.first && fsDocto <= r.last;
  });
  if (!found) fsMsgErro = state.empty() ? "CEP inválido !" : "CEP inválido para " + state + " !";
}

// Luhn: from the digit before the check digit leftwards, weights 2, 1, 2, 1 ...
void TOrvValidador::CheckCard() {
  if (!IsAllDigits(fsDocto)) {
    fsMsgErro = "Cartão deve ter apenas Números";
    return;
  }
  int sum = 0;
  int weight = 2;
  // Starts at the digit before the last; the decrement inside the condition keeps the unsigned
  // index from passing below zero.
  for (std::size_t i = fsDocto.size() - 1; i-- > 0;) {
    const int product = (fsDocto[i] - '0') * weight;
    sum += product / 10 + product % 10;
    // Switches between 2 and 1. For 7992739871 the sum is 67, so the check digit is 3.
    weight = 3 - weight;
  }
  fsDigitoCalculado = Digit((10 - sum % 10) % 10);
  if (fsDigitoCalculado != fsDocto.substr(fsDocto.size() - 1))
    FailDigit("Numero do Cartão Inválido.", ".. Dígito calculado: ");
}

void TOrvValidador::CheckSuframa() {
  if (fsDocto.size() < 9 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)";
    return;
  }
  fsModulo.CalculoPadrao();
  // The ninth digit checks the first eight; digits after it take no part in the calculation.
  fsModulo.Documento = fsDocto.substr(0, 8);
  fsModulo.Calcular();
  fsDigitoCalculado = Digit(fsModulo.DigitoFinal());
  if (fsDigitoCalculado != fsDocto.substr(8, 1))
    FailDigit("Número SUFRAMA inválido.", " Dígito calculado: ");
}

void TOrvValidador::CheckGTIN() {
  if (!IsAllDigits(fsDocto)) {
    fsMsgErro = "Código GTIN inválido, o código GTIN deve conter somente números.";
    return;
  }
  const std::size_t n = fsDocto.size();
  if (n != 8 && n != 12 && n != 13 && n != 14) {
    fsMsgErro = "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.";
    return;
  }
  fsDigitoCalculado = GTINCheckDigit(fsDocto.substr(0, n - 1));
  if (fsDigitoCalculado != fsDocto.substr(n - 1))
    FailDigit("Código GTIN inválido.", " Dígito calculado: ");
}

void TOrvValidador::CheckRenavam() {
  AdjustLength(11);
  if (fsDocto.size() != 11 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "RENAVAM deve ter 11 dígitos. (Apenas números)";
    return;
  }
  // The weights apply from left to right. For 0000000001 the sum is 2, and 2 * 10 % 11 gives 9,
  // the same as 11 - 2; a result of 10 becomes 0.
  int digit = WeightedSum(fsDocto.substr(0, 10), "3298765432") * 10 % 11;
  if (digit == 10) digit = 0;
  fsDigitoCalculado = Digit(digit);
  if (fsDigitoCalculado != fsDocto.substr(10, 1))
    FailDigit("RENAVAM inválido.", ".. Dígito calculado: ");
}

// Works on the text as given, not on the trimmed fsDocto, so a space at either end counts toward
// the length and is then refused by IsValidEmail.
void TOrvValidador::CheckEmail() {
  if (Utf8Length(fsDocumento) < 8)
    fsMsgErro = "e-mail não pode conter menos do que 8 caracteres!";
  else if (!IsValidEmail(fsDocumento))
    fsMsgErro = "e-mail inválido!";
}

void TOrvValidador::CheckCNH() {
  if (fsDocto.size() != 11 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "C.N.H. deve ter 11 dígitos. (Apenas números)";
    return;
  }
  // Repeated digits would pass the calculation: the weights add up to 45, which leaves 1 by 11, so
  // both computed digits equal the repeated one.
  if (IsRepeatedDigits(fsDocto)) {
    fsMsgErro = "C.N.H. não deve conter números repetidos !";
    return;
  }
  const int r1 = WeightedSum(fsDocto.substr(0, 9), "987654321") % 11;
  // When the first remainder is 10, the first digit becomes 0 and the second is lowered by 2. For
  // 100000001 both sums are 10, which gives digits 0 and 8.
  const int correction = r1 == 10 ? -2 : 0;
  const int first = r1 > 9 ? 0 : r1;
  int second = WeightedSum(fsDocto.substr(0, 9), "123456789") % 11 + correction;
  // The correction can lead to -2 or -1, which become 9 and 10. The limit to one digit must
  // follow, because it turns that 10 into 0.
  if (second < 0) second += 11;
  if (second > 9) second = 0;
  fsDigitoCalculado = Digit(first) + Digit(second);
  if (fsDigitoCalculado != fsDocto.substr(9, 2)) fsMsgErro = "C.N.H. Inválida !!";
}

void TOrvValidador::CheckGTINPrefix() {
  // The code must be valid first; this also guarantees 8 to 14 digits, so the std::stoi below gets
  // three digits.
  CheckGTIN();
  if (!fsMsgErro.empty()) return;
  const std::string padded = FitWidthFillLeft(Trim(fsDocto), 14, U'0');
  // In the 14 places the prefix follows the first digit: 1234567890128 becomes 01234567890128 and
  // gives 123. Six leading zeros mark an 8-digit code, whose prefix starts at its own first digit:
  // 12345670 gives 123 as well.
  const std::string prefix =
      padded.compare(0, 6, "000000") != 0 ? padded.substr(1, 3) : padded.substr(6, 3);
  const int value = std::stoi(prefix);
  const bool listed =
      std::any_of(std::begin(GS1PrefixRanges), std::end(GS1PrefixRanges),
                  [&](const PrefixRange& r) { return value >= r.first && value <= r.last; });
  if (!listed)
    fsMsgErro = "Prefixo \"" + std::to_string(value) + "\" do GTIN \"" + fsDocumento +
                "\" informado inválido";
}

void TOrvValidador::CheckCAEPF() {
  AdjustLength(14);
  if (fsDocto.size() != 14 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "CAEPF deve ter 14 dígitos. (Apenas números)";
    return;
  }
  if (fsDocto == "00000000000000") {
    fsMsgErro = "CAEPF inválido.";
    return;
  }
  fsModulo.CalculoPadrao();
  fsModulo.Documento = fsDocto.substr(0, 12);
  fsModulo.Calcular();
  const int first = fsModulo.DigitoFinal();
  fsModulo.Documento += Digit(first);
  fsModulo.Calcular();
  // The two digits are computed as for a CNPJ and shifted by 12. For 000000000001 they are 91, and
  // 91 + 12 = 103 becomes 3, hence the zero fill to "03". The sum is at most 111, so subtracting
  // 100 once is enough.
  int combined = first * 10 + fsModulo.DigitoFinal() + 12;
  if (combined >= 100) combined -= 100;
  fsDigitoCalculado = ZeroFillNumber(combined, 2);
  if (fsDigitoCalculado != fsDocto.substr(12, 2))
    FailDigit("CAEPF inválido.", ".. Digito calculado: ");
}

// Looks only at the count and kind of characters, not at which places hold letters: ABC1234 and
// ABC1D23 both pass.
void TOrvValidador::CheckPlate() {
  if (fsDocto.size() != 7 || !IsAllLettersOrDigits(fsDocto))
    fsMsgErro = "Placa deve ter 7 dígitos. (Somente letras e números)";
}

// Definitive cards (first digit 1 or 2) repeat the first 11 digits followed by "000" and their
// modulus-11 digit, or by "001" and the digit of the sum plus 2 when that digit would be 10.
// Provisional cards (7, 8, 9) have a weighted sum divisible by 11.
void TOrvValidador::CheckCNS() {
  AdjustLength(15);
  if (fsDocto.size() != 15 || !IsAllDigits(fsDocto)) {
    fsMsgErro = "O número do Cartão Nacional do SUS deve ter 15 dígitos";
    return;
  }
  bool valid = false;
  const char first = fsDocto.front();
  if (first == '1' || first == '2') {
    // The eleven digits take weights 15 down to 5 because four more places, weighted 4 to 1,
    // follow them in the full number.
    fsModulo.MultiplicadorInicial = 5;
    fsModulo.MultiplicadorFinal = 15;
    fsModulo.MultiplicadorAtual = 0;
    fsModulo.FormulaDigito = frModulo11;
    fsModulo.Documento = fsDocto.substr(0, 11);
    fsModulo.Calcular();
    const std::int64_t sum = fsModulo.SomaDigitos();
    int digit = static_cast<int>(11 - sum % 11);
    std::string expected = fsModulo.Documento;
    if (digit == 11) digit = 0;
    // The "1" of "001" has weight 2, which is why 2 is added to the sum. For 10000001000 the sum
    // is 23 and the digit would be 10; 25 leaves 3, so the number ends in "0018" and its full
    // weighted sum is 33.
    if (digit == 10)
      expected += "001" + Digit(static_cast<int>(11 - (sum + 2) % 11));
    else
      expected += "000" + Digit(digit);
    valid = expected == fsDocto;
  } else if (first == '7' || first == '8' || first == '9') {
    fsModulo.MultiplicadorInicial = 1;
    fsModulo.MultiplicadorFinal = 15;
    fsModulo.MultiplicadorAtual = 0;
    fsModulo.FormulaDigito = frModulo11;
    fsModulo.Documento = fsDocto;
    // Called for the sum alone; the check digit it also computes is not used. Fifteen digits take
    // weights 1 to 15, so the weights do not start over.
    fsModulo.Calcular();
    valid = fsModulo.SomaDigitos() % 11 == 0;
  }
  if (!valid) fsMsgErro = "O número do Cartão Nacional do SUS informado é inválido!";
}

// fsComplemento carries the state. The number comes back as examined, possibly left-filled, and
// replaces fsDocto; the message is empty when valid, as Validar expects.
void TOrvValidador::CheckIE() {
  IECheckResult result =
      orv::CheckIE(fsDocto, fsComplemento, fsAjustarTamanho, fsExibeDigitoCorreto);
  fsDocto = std::move(result.Number);
  fsMsgErro = std::move(result.Message);
  fsDigitoCalculado = std::move(result.CheckDigit);
}

// Normalises the document anew and does not require Validar; an invalid number is formatted as
// well. Types without a display format return the normalised text.
std::string TOrvValidador::Formatar() const {
  const std::string n = NormalizeDocument();
  switch (fsTipoDocto) {
    case docCPF:
      return FormatCPF(n);
    case docCNPJ:
      return FormatCNPJ(n);
    case docInscEst:
      return FormatIE(n, fsComplemento);
    case docNumCheque:
      return FormatChequeNumber(n);
    case docPIS:
      return FormatPIS(n);
    case docCEP:
      return FormatCEP(n);
    case docCAEPF:
      return FormatCAEPF(n);
    case docPlacaMercosul:
      return FormatPlate(n);
    default:
      return n;
  }
}

// ---- Plain functions ----

std::string DocumentErrorText(TOrvValTipoDocto type, std::string_view number,
                              std::string_view complement) {
  TOrvValidador validator;
  // Makes a failed check come back as text instead of an exception.
  validator.SetRaiseExcept(false);
  validator.SetPermiteVazio(false);
  // The type is set before the number because SetDocumento normalises according to it.
  validator.SetTipoDocto(type);
  validator.SetComplemento(complement);
  validator.SetDocumento(number);
  return validator.Validar() ? std::string() : validator.MsgErro();
}

std::string CPFErrorText(std::string_view number) {
  return DocumentErrorText(docCPF, number);
}
std::string CNPJErrorText(std::string_view number) {
  return DocumentErrorText(docCNPJ, number);
}
std::string UFErrorText(std::string_view abbreviation) {
  return DocumentErrorText(docUF, abbreviation);
}
std::string GTINErrorText(std::string_view number) {
  // A well-formed code, the usual case, is settled without building a validator or a text.
  const std::size_t n = number.size();
  // A text that fails this test is not yet invalid: it goes to the validator, which may remove
  // ignored characters and spaces first.
  if ((n == 8 || n == 12 || n == 13 || n == 14) && IsAllDigits(number) &&
      GTINCheckValue(number.substr(0, n - 1)) == number[n - 1] - '0')
    return {};
  return DocumentErrorText(docGTIN, number);
}
std::string GTINPrefixErrorText(std::string_view number) {
  return DocumentErrorText(docPrefixoGTIN, number);
}
std::string IEErrorText(std::string_view registration, std::string_view state) {
  return DocumentErrorText(docInscEst, registration, state);
}

std::string CNPJOrCPFErrorText(std::string_view number) {
  // The count of letters and digits decides, so separators do not matter; the text itself is
  // passed on unchanged.
  return KeepLettersAndDigits(number).size() > 11 ? CNPJErrorText(number) : CPFErrorText(number);
}

std::string EmailListErrorText(std::string_view addresses) {
  const char32_t delimiter = FirstListedDelimiter(addresses);
  // A space means the whole text is checked as one address.
  if (delimiter == U' ') return DocumentErrorText(docEmail, addresses);
  std::vector<std::string> items;
  SplitDelimited(addresses, delimiter, items, U'"');
  for (const std::string& item : items) {
    // Trimmed because a space after a delimiter would make the address invalid. The first failing
    // address ends the search and supplies the message.
    std::string message = DocumentErrorText(docEmail, Trim(item));
    if (!message.empty()) return message;
  }
  return {};
}

int CheckDigitOf(std::string_view digits, int firstWeight, int lastWeight,
                 TOrvCalcDigFormula formula) {
  TOrvCalcDigito calculator;
  calculator.MultiplicadorInicial = firstWeight;
  calculator.MultiplicadorFinal = lastWeight;
  calculator.FormulaDigito = formula;
  calculator.Documento = digits;
  calculator.Calcular();
  return calculator.DigitoFinal();
}

std::string Mod11CheckDigit(std::string_view digits, int firstWeight, int lastWeight) {
  return Digit(CheckDigitOf(digits, firstWeight, lastWeight, frModulo11));
}

std::string FormatCPF(std::string_view number) {
  // The fill guarantees that the pieces below exist: "191" is shown as 000.000.001-91.
  const std::string d = FitWidthFillLeft(KeepDigits(number), 11, U'0');
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
}

std::string FormatCNPJ(std::string_view number) {
  // Letters are kept, unlike in FormatCPF and FormatCAEPF, because a CNPJ may contain them.
  const std::string d = FitWidthFillLeft(KeepLettersAndDigits(number), 14, U'0');
  return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" +
         d.substr(12, 2);
}

std::string FormatCAEPF(std::string_view number) {
  const std::string d = FitWidthFillLeft(KeepDigits(number), 14, U'0');
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "/" + d.substr(9, 3) + "-" +
         d.substr(12, 2);
}

std::string FormatCNPJOrCPF(std::string_view number) {
  const std::string d = KeepLettersAndDigits(number);
  if (d.empty()) return {};
  // Only exactly 14 characters are shown as a CNPJ; any other length takes the CPF format. An
  // empty number stays empty instead of becoming a row of zeros.
  return d.size() == 14 ? FormatCNPJ(d) : FormatCPF(d);
}

std::string FormatChequeNumber(std::string_view number) {
  const std::string d = FitWidthFillLeft(Trim(number), 7, U'0');
  return Copy(d, 1, 6) + "-" + Copy(d, 7, 1);
}

std::string FormatPIS(std::string_view number) {
  const std::string d = FitWidthFillLeft(Trim(number), 11, U'0');
  return Copy(d, 1, 2) + "." + Copy(d, 3, 5) + "." + Copy(d, 8, 3) + "." + Copy(d, 11, 1);
}

std::string FormatCEP(std::string_view postalCode) {
  std::string d = KeepDigits(postalCode);
  // Up to five digits are taken as the first part of the code and get the suffix 000: "1310"
  // becomes 01310-000. Six or seven digits lack leading zeros instead: "1310100" becomes
  // 01310-100.
  if (d.size() < 5) d = FitWidthFillLeft(d, 5, U'0');
  if (d.size() == 5)
    d += "000";
  else
    d = FitWidthFillLeft(d, 8, U'0');
  return d.substr(0, 5) + "-" + d.substr(5, 3);
}

std::string FormatCEPNumber(std::int64_t postalCode) {
  // A number lost its leading zeros: 37741 is 00037-741, not 37741-000.
  return FormatCEP(FitWidthFillLeft(std::to_string(postalCode), 8, U'0'));
}

std::string FormatPlate(std::string_view plate) {
  const std::string p = UpperAscii(Trim(plate));
  return Copy(p, 1, 3) + "-" + Copy(p, 4, 4);
}

// Removes leading zeros, adds the area code to a short number and picks the mask by the count of
// digits. ApplyMask puts in the digits from the right.
std::string FormatPhoneNumber(std::string_view number, std::string_view areaCode) {
  std::string d = KeepDigits(number);
  // Must be noted before the zeros are stripped; the mask for ten digits depends on it.
  const bool firstNotZero = !d.empty() && d.front() != '0';
  d = StripLeadingZeros(d);
  if (d.empty() || d == "0") return {};
  if (d.size() <= 9 && !areaCode.empty()) d = LeftText(areaCode, 2) + d;
  // Drops zeros between the first two digits and the rest: 5501199998888 becomes 551199998888,
  // shown as +55(11)9999-8888.
  if (d.size() > 12) d = d.substr(0, 2) + StripLeadingZeros(d.substr(2));
  std::string_view mask;
  switch (d.size()) {
    case 9:
      mask = "*****-****";
      break;
    case 10:
      // 08001234567 has lost its zero and has "00" after the 8, so it gets the longer mask, whose
      // spare place is filled with "0" again: 0800-123-4567. Given without the zero, 8001234567 is
      // shown as (80)0123-4567.
      mask = firstNotZero || d.compare(1, 2, "00") != 0 ? "(**)****-****" : "****-***-****";
      break;
    case 11:
      mask = "(**)*****-****";
      break;
    case 12:
      mask = "+**(**)****-****";
      break;
    default:
      mask = d.size() <= 8 ? "****-****" : "+**(**)*****-****";
      break;
  }
  return ApplyMask(d, mask);
}

// Fills the asterisks from the right and copies the other mask characters: "1234" in "**-***"
// gives 01-234. Missing characters become "0", surplus ones at the left are dropped, and the
// result is as long as the mask.
std::string ApplyMask(std::string_view value, std::string_view mask) {
  const std::u32string v = Utf8ToCodePoints(Trim(value));
  const std::u32string m = Utf8ToCodePoints(mask);
  std::u32string out(m.size(), U' ');
  std::size_t next = v.size();
  for (std::size_t i = m.size(); i-- > 0;) {
    if (m[i] != U'*')
      out[i] = m[i];
    else
      out[i] = next > 0 ? v[--next] : U'0';
  }
  return CodePointsToUtf8(out);
}

// Expects the code without its check digit: "123456789012" gives "8". A text that still has a
// character other than a digit after the fill to 13 places gives an empty result.
std::string GTINCheckDigit(std::string_view digits) {
  if (digits.size() <= 13 && IsAllDigits(digits)) return Digit(GTINCheckValue(digits));
  const std::string d = FitWidthFillLeft(digits, 13, U'0');
  if (!IsAllDigits(d)) return {};
  return Digit(GTINCheckValue(d));
}

}  // namespace orv
