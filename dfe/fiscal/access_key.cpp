/*
 * Builds the 44-digit access key from its fields, checks a finished key and reads fields back out
 * of it, with small checks of other fiscal numbers alongside. BuildAccessKey tests the ranges,
 * joins 43 digits and appends the digit from ComputeAccessKeyCheckDigit; IsValidAccessKey
 * recomputes that digit before it looks at state, month and issuer. The field readers go through
 * KeyField, and several let the model at positions 21-22 decide where a field lies. The two
 * municipality lookups share one process-wide table and hold its mutex from setting the file path
 * until the result is read.
 */
#include "dfe/fiscal/access_key.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

#include "dfe/fiscal/municipalities.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

// Zero, the nine runs of one repeated digit, and the ten ascending digit sequences (wrapping from
// 9 to 0) of each width.
constexpr std::array<int, 20> kForbiddenCodes8 = {0,        11111111, 22222222, 33333333, 44444444,
                                                  55555555, 66666666, 77777777, 88888888, 99999999,
                                                  12345678, 23456789, 34567890, 45678901, 56789012,
                                                  67890123, 78901234, 89012345, 90123456, 1234567};
// The last entry is 0123456, whose leading zero an int cannot hold; 1234567 closes the eight-digit
// list for the same reason.
constexpr std::array<int, 20> kForbiddenCodes7 = {
    0,       1111111, 2222222, 3333333, 4444444, 5555555, 6666666, 7777777, 8888888, 9999999,
    1234567, 2345678, 3456789, 4567890, 5678901, 6789012, 7890123, 8901234, 9012345, 123456};

// Each code is four digits with a bar on both sides, so a search for a code wrapped in bars can
// match whole entries only. A new entry must keep its leading zeros and both bars, because
// CheckCountryCode pads the number to four digits before it searches.
constexpr std::string_view kCountryCodes =
    "|9946|0132|7560|0175|0230|0370|0400|0418|0434|0477|0531|0590|0639|0647|0655|0698|0728|0736|"
    "0779|0809|9950|0817|0833|0850|0876|0884|2291|0906|0973|0990|0981|1015|1058|1082|1112|0310|"
    "1155|1198|1279|1457|1414|1490|1511|1546|1376|1538|7889|1589|1600|1635|5118|7412|1651|1694|"
    "1732|1775|8885|1830|1872|1902|1937|1961|1988|1953|1996|2003|2321|7838|2356|2402|6874|2445|"
    "2399|2437|2470|2461|2453|2496|2518|7544|2534|2550|2593|8702|2674|2712|1619|2755|2810|2852|"
    "2895|2917|2933|2976|3018|3050|3093|3131|3174|1504|3379|3255|3298|3344|3310|3417|3450|3514|"
    "3557|3573|3611|3654|3727|3697|3751|3794|3832|3867|3913|3999|1508|3964|4030|4111|4200|4235|"
    "4260|4278|4316|4340|4383|4405|4421|4456|4472|4499|4502|4525|4553|4588|4618|4642|4677|3595|"
    "4723|4740|4766|4774|4855|4880|4885|4936|0930|4995|4901|5053|4944|4952|4979|4985|5010|5070|"
    "5088|5177|5215|5258|5282|5312|5355|5380|5428|5487|5568|9970|5665|5738|5754|5780|5800|5452|"
    "5762|5860|5894|5932|5991|6033|6114|6076|9903|6238|6254|6289|6408|6475|6602|6700|6750|6769|"
    "6858|6781|6777|6904|6912|6971|7102|7153|6955|6980|6998|0699|7005|7200|7056|7285|7358|7370|"
    "7315|7447|7480|7501|7595|7600|7641|7676|7706|7722|7765|7803|7919|7820|7951|8001|8109|8052|"
    "8150|8206|8230|8249|8273|8281|8311|8338|8451|8478|5517|8486|8508|8583|8630|8664|8737|8907|"
    "6653|8958|";

// Official municipality codes whose last digit breaks the check-digit rule.
constexpr std::string_view kMunicipalityExceptions =
    "|2201919|2202251|2201988|2611533|3117836|3152131|4305871|5203939|5203962|";

// Items of the service list (the doubled bars belong to the list as published).
constexpr std::string_view kServiceCodes =
    "|101|102|103|104|105|106|107|108|201|302|303||304|305|401|402|403|404|405|406|407|408|409||"
    "410|411|412|413|414|415|416|417|418|419|420||421|422|423|501|502|503|504|505|506|507|508||"
    "509|601|602|603|604|605|701|702|703|704|705||706|707|708|709|710|711|712|713|716|717|718||"
    "719|720|721|722|801|802|901|902|903||1001|1002|1003|1004|1005|1006|1007|1008|1009|1010|1101||"
    "1102|1103|1104|1201|1202|1203|1204|1205|1206|1207|1208||1209|1210|1211|1212|1213|1214|1215|"
    "1216|1217|1302|1303||1304|1305|1401|1402|1403|1404|1405|1406|1407|1408|1409||1410|1411|1412|"
    "1413|1501|1502|1503|1504|1505|1506|1507||1508|1509|1510|1511|1512|1513|1514|1515|1516|1517|"
    "1518||1601|1701|1702|1703|1704|1705|1706|1708|1709|1710|1711||1712|1713|1714|1715|1716|1717|"
    "1718|1719|1720|1721|1722||1723|1724|1801|1901|2001|2002|2003|2101|2201|2301|2401||2501|2502|"
    "2503|2504|2601|2701|2801|2901|3001|3101|3201||3301|3401|3501|3601|3701|3801|3901|4001|";

// A bare substring test: callers that need a whole list entry must put the bars into part
// themselves.
bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Digit value at the index, 0 for anything but a digit.
int DigitAt(std::string_view digits, std::size_t index) {
  // The index is not checked here, so callers settle the length of the text first.
  const char c = digits[index];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

// A number of the given digits, or -1 when they are not all digits.
int NumberOf(std::string_view digits) {
  // An empty text counts as not all digits and gives -1 too.
  if (!IsAllDigits(digits)) return -1;
  int value = 0;
  // Nine digits fit an int whatever they are; the longest run passed in here is the nine-digit
  // series of model 59.
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Position counts from 1, over the digits that remain once other characters are dropped. Position
// 21 with width 2 reads offsets 20 and 21 and needs at least 22 digits; a shorter key gives 0,
// which callers cannot tell from a field filled with zeros.
int KeyField(std::string_view key, std::size_t position, std::size_t width) {
  const std::string digits = KeepDigits(key);
  if (digits.size() < position - 1 + width) return 0;
  return std::max(0, NumberOf(std::string_view(digits).substr(position - 1, width)));
}

// A key too short to hold a model gives 0, which sends the callers to their default layout.
int KeyModel(std::string_view key) {
  return KeyField(key, 21, 2);
}

// Check digit of a municipality stem: weights 1, 2, 1, 2, 1, 2 from the left (2, 1, 2 ... from
// the right), products above 9 as the sum of their digits, modulus 10.
int MunicipalityCheckDigit(std::string_view stem) {
  // For 355030 the products are 3, 10, 5, 0, 3 and 0, their digits add up to 12, and 8 is missing
  // to the next ten: the full code is 3550308.
  return CheckDigitOf(stem.substr(0, 6), 2, 1, frModulo10);
}

// Looks at the first six characters and ignores what follows, so a stem and a full seven-digit
// code both pass. The length test must come first, since substr(2, 4) throws on a text shorter
// than two characters.
bool IsMunicipalityStem(std::string_view text) {
  return text.size() >= 6 && IsAllDigits(text.substr(0, 6)) &&
         IsValidUFCode(NumberOf(text.substr(0, 2))) && text.substr(2, 4) != "0000";
}

// Raises for a value that does not fit its field of the key ("Série inválida para a chave de
// acesso: 1000 (aceito de 0 a 999)").
void RequireRange(std::string_view what, std::int64_t value, std::int64_t low, std::int64_t high) {
  if (value < low || value > high)
    throw EOrvDFeException(
        ToMessageText(std::string(what) + " para a chave de acesso: " + std::to_string(value) +
                      " (aceito de " + std::to_string(low) + " a " + std::to_string(high) + ")"));
}

// 2024 gives 24, to compare with the two-digit years inside registry and drawback numbers.
int CurrentYearOfCentury(const Clock& clock) {
  return YearOf(clock.Now()) % 100;
}

}  // namespace

// ---- Access key ----

std::string BuildAccessKey(int cUF, std::string_view cnpjCpf, int serie, int siteDigit, int model,
                           int numericCode, int emissionType, int number, TDateTime emissionDate,
                           RandomSource& random) {
  // A site digit takes the first of the eight places of the numeric code, so the key keeps its
  // length: 1 + 7 instead of 8.
  const int codeWidth = siteDigit >= 0 ? 7 : 8;
  // The ranges are tested before the text is joined, because a value wider than its field would
  // shift the positions behind it.
  RequireRange("Código da UF inválido", cUF, 0, 99);
  RequireRange("Modelo inválido", model, 0, 99);
  RequireRange("Série inválida", serie, 0, 999);
  RequireRange("Número do documento inválido", number, 0, 999999999);
  RequireRange("Tipo de emissão inválido", emissionType, 0, 9);
  RequireRange("Dígito do site inválido", siteDigit, -1, 9);
  // The lower limit is open because zero and negative codes are a request to draw one, not an
  // error.
  RequireRange("Código numérico inválido", numericCode, std::numeric_limits<int>::min(),
               codeWidth == 8 ? 99999999 : 9999999);
  // Letters (an alphanumeric CNPJ) would be dropped and the key would name another issuer.
  const std::string issuer = KeepLettersAndDigits(cnpjCpf);
  // An empty issuer is let through and becomes fourteen zeros below; it needs its own test because
  // IsAllDigits is false for an empty text.
  if (issuer.size() > 14 || !(issuer.empty() || IsAllDigits(issuer)))
    throw EOrvDFeException(ToMessageText("CNPJ/CPF inválido para a chave de acesso: " + issuer +
                                         " (aceito até 14 dígitos)"));
  // A positive code from the caller goes into the key as given; the test in IsAllowedNumericCode
  // is applied to drawn codes.
  if (numericCode <= 0) numericCode = RandomNumericCode(number, codeWidth, random);

  // The widths are 2 + 4 + 14 + 2 + 3 + 9 + 1 = 35, and the numeric code with its optional site
  // digit brings them to 43. Padding on the left puts an 11-digit CPF at positions 10 to 20, where
  // AccessKeyEmitterDocument reads it.
  std::string key = ZeroFillNumber(cUF, 2) + FormatDateTime("yymm", emissionDate) +
                    FitWidthFillLeft(issuer, 14, U'0') + ZeroFillNumber(model, 2) +
                    ZeroFillNumber(serie, 3) + ZeroFillNumber(number, 9) +
                    ZeroFillNumber(emissionType, 1);
  if (siteDigit >= 0) key += ZeroFillNumber(siteDigit, 1);
  key += ZeroFillNumber(numericCode, codeWidth);
  int digit = 0;
  ComputeAccessKeyCheckDigit(digit, key);
  return key + std::to_string(digit);
}

// The digit is written for a text of any length; the result tells whether it was computed over the
// 43 digits of a key.
bool ComputeAccessKeyCheckDigit(int& digit, std::string_view text) {
  const std::string digits = KeepDigits(text);
  digit = CheckDigitOf(digits, 2, 9);
  return digits.size() == 43;
}

bool IsValidAccessKey(std::string_view key) {
  const std::string digits = KeepDigits(key);
  // With the length settled, the fixed offsets below stay inside the text; digits[43] is the check
  // digit itself and is left out of the computation.
  if (digits.size() != 44) return false;
  int digit = 0;
  ComputeAccessKeyCheckDigit(digit, std::string_view(digits).substr(0, 43));
  if (digit != digits[43] - '0') return false;
  if (!IsValidUFCode(NumberOf(digits.substr(0, 2)))) return false;
  if (!IsValidYearMonth(digits.substr(2, 4))) return false;
  // The length of the extracted document, 11 or 14, tells which of the two checks applies.
  const std::string issuer = AccessKeyEmitterDocument(digits);
  return issuer.size() == 11 ? IsValidCPF(issuer) : IsValidCNPJ(issuer);
}

// A second name for the same check.
bool ValidateAccessKeyText(std::string_view key) {
  return IsValidAccessKey(key);
}

int RandomNumericCode(int number, int width, RandomSource& random) {
  // The largest power of ten that fits bound is 10 to the 9th; a width of 10 would overflow it.
  if (width < 1 || width > 9)
    throw EOrvDFeException(
        ToMessageText("Tamanho do código numérico inválido: " + std::to_string(width)));
  std::uint32_t bound = 1;
  for (int i = 0; i < width; ++i) bound *= 10;
  --bound;  // the number written as width nines
  // Refused codes are drawn again. At width 8 at most 21 values are refused, so a source that
  // varies leaves the loop almost at once, but one that keeps repeating a refused value would not.
  for (;;) {
    const int code = static_cast<int>(random.Next(bound));
    if (IsAllowedNumericCode(code, number, width)) return code;
  }
}

// Codes compare as numbers, so document number 123 rules out 00000123. The fixed lists exist for
// widths 8 and 7; at another width the document number is the sole value refused.
bool IsAllowedNumericCode(int code, int number, int width) {
  if (code == number) return false;
  if (width == 8)
    return std::find(kForbiddenCodes8.begin(), kForbiddenCodes8.end(), code) ==
           kForbiddenCodes8.end();
  if (width == 7)
    return std::find(kForbiddenCodes7.begin(), kForbiddenCodes7.end(), code) ==
           kForbiddenCodes7.end();
  return true;
}

int AccessKeyStateCode(std::string_view key) {
  return KeyField(key, 1, 2);
}

// Unlike the other readers this one does not drop separators first. In a key written in blocks of
// four, characters 21 and 22 are digits 17 and 18, so such a key must be stripped before the call.
std::string AccessKeyModel(std::string_view key) {
  return Copy(key, 21, 2);
}

// Model 59 has a nine-digit series at positions 23 to 31, where other models have a three-digit
// series followed by the number.
int AccessKeySeries(std::string_view key) {
  return KeyModel(key) == 59 ? KeyField(key, 23, 9) : KeyField(key, 23, 3);
}

// In each layout the code ends at position 43, just before the check digit; the model decides how
// far left it starts. Models 62, 66 and 99 have the site digit at position 36, which leaves seven
// digits.
int AccessKeyNumericCode(std::string_view key) {
  switch (KeyModel(key)) {
    case 59:
      return KeyField(key, 38, 6);
    case 62:
    case 66:
    case 99:
      return KeyField(key, 37, 7);
    default:
      return KeyField(key, 36, 8);
  }
}

// The layout of model 59 has no emission type, so 0 is returned rather than a digit of another
// field.
int AccessKeyEmissionType(std::string_view key) {
  return KeyModel(key) == 59 ? 0 : KeyField(key, 35, 1);
}

// Takes the last digit present, whatever the length, so the result is a check digit only for a
// complete key.
int AccessKeyCheckDigit(std::string_view key) {
  const std::string digits = KeepDigits(key);
  return digits.empty() ? 0 : digits.back() - '0';
}

// The key does not say whether it holds a CNPJ or a CPF padded with zeros, so model, series and
// emission type decide. Model 55 with series 920 and emission type 1 gives a CPF; with series 1 it
// gives a CNPJ. Under emission type 3, models 55 and 65 ignore the series and go by the digit at
// position 30. Both documents end at position 20.
std::string AccessKeyEmitterDocument(std::string_view key) {
  const std::string digits = KeepDigits(key);
  const int model = KeyModel(digits);
  const int series = AccessKeySeries(digits);
  const int emission = AccessKeyEmissionType(digits);
  const int d = KeyField(digits, 30, 1);
  bool cpf = false;
  switch (model) {
    case 55:
    case 65:
      cpf = emission == 3 ? d == 2 : (series >= 910 && series <= 969);
      break;
    case 57:
      cpf = emission == 3;
      break;
    case 58:
      cpf = series >= 920 && series <= 969;
      break;
    default:
      break;
  }
  return cpf ? Copy(digits, 10, 11) : Copy(digits, 7, 14);
}

// A full key becomes 11 groups and 10 blanks, 54 characters; for other lengths the last group may
// be shorter.
std::string FormatAccessKeyBlocks(std::string_view key) {
  const std::string digits = KeepDigits(key);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    if (i > 0) out += ' ';
    out += digits.substr(i, 4);
  }
  return out;
}

// ---- Other numbers ----

bool IsValidYearMonth(std::string_view text) {
  // The length and digit tests keep NumberOf from returning -1; the year part may be any two
  // digits, so 2412 passes and 2413 fails on its month.
  if (text.size() != 4 || !IsAllDigits(text)) return false;
  const int month = NumberOf(text.substr(2, 2));
  return month >= 1 && month <= 12;
}

// The 27 states and the codes 90 and 91, all in the state table.
bool IsValidUFCode(int code) {
  return !StateCodeToAbbrev(code).empty();
}

// For the unlisted 1007 the sum is 1 x 4 + 0 x 3 + 0 x 2 = 4 and 11 - 4 = 7 matches the last
// digit, so the result is 0.
int CheckCountryCode(int code) {
  if (code < 0 || code > 9999) return -1;
  const std::string text = ZeroFillNumber(code, 4);
  // The list goes first because some listed codes break the digit rule: 1504 and 1508 are both
  // listed, yet 150 can yield only one check digit.
  if (Contains(kCountryCodes, "|" + text + "|")) return 1;
  // The first three digits weighted 4, 3, 2.
  return DigitAt(text, 3) == CheckDigitOf(std::string_view(text).substr(0, 3), 2, 4) ? 0 : -1;
}

bool IsValidMunicipalityCode(int code) {
  if (code == 9999999) return true;
  const std::string text = std::to_string(code);
  // A stem from the exception list is valid only with its listed last digit. 2201919 passes, while
  // 2201911 is refused although the ordinary rule would give 1.
  if (text.size() >= 6 &&
      Contains(kMunicipalityExceptions, Concat({"|", std::string_view(text).substr(0, 6)})))
    return Contains(kMunicipalityExceptions, Concat({"|", text, "|"}));
  return text.size() == 7 && IsMunicipalityStem(text) &&
         DigitAt(text, 6) == MunicipalityCheckDigit(text);
}

std::string MunicipalityCodeWithCheckDigit(std::string_view code) {
  if (code == "9999999") return "9999999";
  if (code.size() >= 6) {
    // The leading bar ties the match to the start of an entry, so at points to that bar and the
    // seven characters after it are the official code: 220191 gives 2201919.
    const std::size_t at = kMunicipalityExceptions.find(Concat({"|", code.substr(0, 6)}));
    if (at != std::string_view::npos) return std::string(kMunicipalityExceptions.substr(at + 1, 7));
  }
  // Failure comes back as a text, not an exception, so callers have to compare the result before
  // using it as a code.
  if (!IsMunicipalityStem(code)) return "Codigo Invalido";
  return Concat({code.substr(0, 6), std::to_string(MunicipalityCheckDigit(code))});
}

// Model 2 is accepted from layout version 4.0 on.
bool IsValidReferencedNFModel(int model, double layoutVersion) {
  if (layoutVersion < 4.0) return model == 1;
  return model == 1 || model == 2;
}

// The bars around the number stop 10 from matching inside 1001; the doubled bars in the list do no
// harm, as each item still has one on either side.
bool IsListedServiceCode(int code) {
  return Contains(kServiceCodes, Concat({"|", std::to_string(code), "|"}));
}

bool CheckExportRegistryNumber(std::string_view nRE, const Clock& clock) {
  // An empty text and twelve zeros pass without further checks.
  if (nRE.empty() || nRE == "000000000000") return true;
  if (nRE.size() != 12 || !IsAllDigits(nRE)) return false;
  // Digits 1-2 are the year, at most one away from the current one, and digits 10-12 a sequence
  // that may not be 000. The seven between them need only be digits.
  const int year = NumberOf(nRE.substr(0, 2));
  const int current = CurrentYearOfCentury(clock);
  const int sequence = NumberOf(nRE.substr(9, 3));
  return year >= current - 1 && year <= current + 1 && sequence >= 1 && sequence <= 999;
}

bool CheckDrawbackNumber(std::string_view nDraw, const Clock& clock) {
  std::string digits = KeepDigits(nDraw);
  // The eleven-digit form loses its first two digits, so a number starting with 2024 then starts
  // with 24 like the nine-digit form.
  if (digits.size() == 11) digits = digits.substr(2);
  if (digits.size() != 9) return false;
  const int year = NumberOf(digits.substr(0, 2));
  const int current = CurrentYearOfCentury(clock);
  if (year < current - 2 || year > current + 2) return false;
  return DigitAt(digits, 8) == CheckDigitOf(std::string_view(digits).substr(0, 8), 2, 9);
}

bool CheckRECOPINumber(std::string_view nRECOPI) {
  const std::string digits = KeepDigits(nRECOPI);
  if (digits.size() != 20) return false;
  const std::string_view d(digits);
  // The second check digit also covers the first, so the two must be computed in this order over
  // 18 and then 19 digits.
  return DigitAt(d, 18) == CheckDigitOf(d.substr(0, 18), 1, 18) &&
         DigitAt(d, 19) == CheckDigitOf(d.substr(0, 19), 1, 19);
}

bool CheckNVECode(std::string_view nve) {
  // Two letters and four digits, such as AB1234. The casts keep bytes above 127 from becoming
  // negative values.
  return nve.size() == 6 && IsLetterChar(static_cast<unsigned char>(nve[0])) &&
         IsLetterChar(static_cast<unsigned char>(nve[1])) && IsAllDigits(nve.substr(2));
}

bool CheckSUFRAMANumber(std::string_view number) {
  const std::string digits = KeepDigits(number);
  // The ninth digit checks the eight before it; digits after the ninth are not looked at.
  if (digits.size() < 9) return false;
  return DigitAt(digits, 8) == CheckDigitOf(std::string_view(digits).substr(0, 8), 2, 9);
}

// This and the wrappers below discard the fault text; a caller that has to report the reason needs
// the ErrorText function itself.
bool IsValidCNPJ(std::string_view cnpj) {
  return CNPJErrorText(cnpj).empty();
}
bool IsValidCPF(std::string_view cpf) {
  return CPFErrorText(cpf).empty();
}
bool IsValidCNPJOrCPF(std::string_view number) {
  return CNPJOrCPFErrorText(number).empty();
}
bool IsValidIE(std::string_view registration, std::string_view state) {
  return IEErrorText(registration, state).empty();
}
bool IsValidGTIN(std::string_view gtin) {
  return GTINErrorText(gtin).empty();
}
bool IsValidGTINPrefix(std::string_view gtin) {
  return GTINPrefixErrorText(gtin).empty();
}
bool IsDigitsOnly(std::string_view text) {
  return IsAllDigits(text);
}

// Copy counts from 1, so the three groups start at positions 1, 4 and 7 of the padded text.
std::string FormatNineDigitNumber(std::string_view number) {
  const std::string d = ZeroFillText(number, 9);
  return Copy(d, 1, 3) + "." + Copy(d, 4, 3) + "." + Copy(d, 7, 3);
}

std::string FormatFifteenDigitNumber(std::string_view number) {
  const std::string d = ZeroFillText(number, 15);
  return Copy(d, 1, 4) + "." + Copy(d, 5, 11);
}

// A text search, not a parse: case is ignored and longer tag names that begin the same way match
// too, but a tag with a namespace prefix does not.
bool XmlHasSignature(std::string_view xml) {
  return Contains(LowerAscii(xml), "<signature");
}

std::string CSRTHash(std::string_view csrt, std::string_view accessKey) {
  // The code must come before the key, and the conversion must precede the hash, since both change
  // the bytes that are hashed.
  const std::string data = Utf8ToCp1252(std::string(csrt) + std::string(accessKey));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1)
    throw EOrvDFeException(ToMessageText("Erro ao calcular o hash SHA-1 do CSRT"));
  // The 20 raw digest bytes are encoded, not their hexadecimal form, which gives 28 characters.
  return EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), digestLength));
}

// ---- Municipality table ----

namespace {

// The mutex covers the table's file path and its last search result as well as its rows, so a
// lookup must hold it until it has read what it found.
struct SharedMunicipalityTable {
  std::mutex mutex;
  TOrvIBGE table;
};

// Built on the first call; the language makes that first construction safe between threads.
SharedMunicipalityTable& SharedTable() {
  static SharedMunicipalityTable shared;
  return shared;
}

// Points the table at its file in the folder (the program's folder when empty); the file keeps
// the table's own name, "OrvIBGE.txt" when it has none.
void LocateTable(TOrvIBGE& table, std::string_view folder) {
  const std::string dir = Trim(folder).empty() ? ProgramFolder() : WithTrailingBackslash(folder);
  const FileNameParts parts = SplitFileName(table.CacheArquivo());
  std::string name = parts.Name + parts.Extension;
  if (name.empty()) name = "OrvIBGE.txt";
  // Set again for each lookup, because the previous caller may have named another folder.
  table.SetCacheArquivo(dir + name);
}

}  // namespace

void LookupMunicipalityByCode(int code, std::string& stateAbbrev, std::string_view tableFolder,
                              std::string& name, bool raiseErrors) {
  // Cleared before the early returns, so a caller never sees values from an earlier lookup.
  stateAbbrev.clear();
  name.clear();
  // An unknown state ends the call quietly, even with raiseErrors, before the lock is taken or the
  // table is touched.
  if (!IsValidUFCode(NumberOf(Copy(std::to_string(code), 1, 2)))) return;
  SharedMunicipalityTable& shared = SharedTable();
  std::lock_guard lock(shared.mutex);
  try {
    LocateTable(shared.table, tableFolder);
    // A table file that cannot be read raises here too: the caller asked for failures.
    if (shared.table.SearchByCode(code) == 0) return;
    // front() needs at least one match, which the count tested above guarantees.
    stateAbbrev = shared.table.Found().front().UF;
    name = shared.table.Found().front().Nome;
  } catch (const std::exception& e) {
    // Whatever the table threw leaves here as one exception type with the same message.
    if (raiseErrors) throw EOrvDFeException(e.what());
  }
}

int LookupMunicipalityCode(std::string_view name, std::string_view stateAbbrev,
                           std::string_view tableFolder) {
  SharedMunicipalityTable& shared = SharedTable();
  // The same mutex as in LookupMunicipalityByCode, since both replace the path and the search
  // result of the one table.
  std::lock_guard lock(shared.mutex);
  try {
    LocateTable(shared.table, tableFolder);
    if (shared.table.SearchByName(name, stateAbbrev, false) == 0) return 0;
    return shared.table.Found().front().Codigo;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace orv
