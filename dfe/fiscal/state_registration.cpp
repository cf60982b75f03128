/*
 * Checks state registration numbers against per-state rules and formats them with per-state masks.
 * CheckIE screens the input, then CheckAgainstRule takes a rule from SelectRule, compares length
 * and characters with the rule's pattern, and recomputes the check digits with RunPass. The number
 * travels by reference through these steps, so zeros added on the way show up in the result.
 * Formatting is separate: FormatIE strips the separators and applies the mask of IEMaskForState
 * without validating anything.
 */
#include "dfe/fiscal/state_registration.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "dfe/fiscal/validators.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {

// Weights by position from the right: column 0 belongs to the last character. A zero leaves a
// position out, usually the check digits themselves. For BA, row 2 skips the last two digits,
// while row 3 gives the last digit weight 2 and skips the one before it, because there the second
// check digit stands before the first. Rules name these rows from 1, so inserting a row in the
// middle would shift the weights of other states.
const std::array<IEWeightRow, 14> IEWeightRows = {{
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},
    {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5},
    {2, 0, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 6},
    {0, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 0, 0, 8, 9, 0, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5},
    {0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8},
    {0, 0, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7},
    {0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 0},
    {0, 0, 0, 0, 10, 8, 7, 6, 5, 4, 3, 1, 0, 0},
    {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3, 0, 0},
    {0, 0, 2, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7},
}};

namespace {

// Letters of a pass: A adds the tens of every product, B multiplies the sum by 10, C adds
// 5 + 4 x (value for 11), D keeps the plain remainder, E takes modulus minus remainder.
struct IEPass {
  // A, B and C exclude one another and are tested in that order; without E the plain remainder is
  // used, so D only documents that choice.
  std::string_view letters;
  int modulus = 11;
  // Counted from 1, unlike the array index; RunPass subtracts one.
  int row = 0;  // 0: no pass
};

// Pattern from left to right: "d" any digit, "X"/"Y" the first/second check digit, "[..]" one of
// the listed characters, "[a-b]" a range, anything else that character.
struct IERule {
  // Exact number of characters. The 0 of a default rule marks that no rule was found, and the
  // length check then fails.
  int length = 0;
  std::string_view pattern;
  IEPass x{"E", 11, 1};
  IEPass y{};
  // The digit used when a pass gives 10, which does not fit in one character.
  int value10 = 0;
  // The digit used when a pass gives 11; passes with the letter C also put it into their sum.
  int value11 = 0;
};

// A row limited to one length has to stand before the same state's row with 0, which would
// otherwise take every number.
struct IEVariant {
  std::string_view state;
  int whenLength;  // 0: any length (the state's other variant)
  IERule rule;
};

// Tried in order; the first row of the state whose length matches (or that takes any) applies.
const IEVariant kRules[] = {
    {"AC", 9, {9, "0 1 d d d d d d X", {"E", 11, 1}}},
    {"AC", 0, {13, "0 1 d d d d d d d d d X Y", {"E", 11, 2}, {"E", 11, 1}}},
    {"AL", 0, {9, "2 4 d d d d d d X", {"BD", 11, 1}}},
    {"AP", 0, {9, "0 3 d d d d d d X", {"CE", 11, 1}}},
    {"AM", 0, {9, "d d d d d d d d X", {"E", 11, 1}}},
    {"BA", 0, {9, "d d d d d d d Y X", {"E", 11, 2}, {"E", 11, 3}}},
    {"CE", 0, {9, "0 d d d d d d d X", {"E", 11, 1}}},
    {"DF", 0, {13, "0 [78] d d d d d d d d d X Y", {"E", 11, 2}, {"E", 11, 1}}},
    {"ES", 0, {9, "d d d d d d d d X", {"E", 11, 1}}},
    {"GO", 0, {9, "[12] d d d d d d d X", {"E", 11, 1}}},
    {"MA", 0, {9, "1 2 d d d d d d X", {"E", 11, 1}}},
    {"MT", 0, {11, "d d d d d d d d d d X", {"E", 11, 1}}},
    {"MS", 0, {9, "2 8 d d d d d d X", {"E", 11, 1}}},
    {"MG", 0, {13, "d d d d d d d d d d d X Y", {"AE", 10, 10}, {"E", 11, 11}}},
    {"PA", 0, {9, "[17] [56789] d d d d d d X", {"E", 11, 1}}},
    {"PB", 0, {9, "1 6 d d d d d d X", {"E", 11, 1}}},
    {"PR", 0, {10, "d d d d d d d d X Y", {"E", 11, 9}, {"E", 11, 8}}},
    {"PE", 14, {14, "1 8 [1-9] d d d d d d d d d d X", {"E", 11, 7}, {}, 0, 1}},
    {"PE", 0, {9, "d d d d d d d X Y", {"E", 11, 14}, {"E", 11, 7}}},
    {"PI", 0, {9, "1 9 d d d d d d X", {"E", 11, 1}}},
    {"RJ", 0, {8, "[1789] d d d d d d X", {"E", 11, 8}}},
    {"RN", 9, {9, "2 0 d d d d d d X", {"BD", 11, 1}}},
    {"RN", 0, {10, "2 0 d d d d d d d X", {"BD", 11, 11}}},
    {"RS", 0, {10, "d d d d d d d d d X", {"E", 11, 1}}},
    {"RO", 9, {9, "[1-9] d d d d d d d X", {"E", 11, 4}, {}, 0, 1}},
    {"RO", 0, {14, "d d d d d d d d d d d d d X", {"E", 11, 1}, {}, 0, 1}},
    {"RR", 0, {9, "2 4 d d d d d d X", {"D", 9, 5}}},
    {"SC", 0, {9, "d d d d d d d d X", {"E", 11, 1}}},
    {"SE", 0, {9, "d d d d d d d d X", {"E", 11, 1}}},
    {"SP", 0, {12, "d d d d d d d d X d d Y", {"D", 11, 12}, {"D", 11, 13}}},
    {"TO", 11, {11, "2 9 [09] [1239] d d d d d d X", {"E", 11, 6}}},
    {"TO", 0, {9, "d d d d d d d d X", {"E", 11, 1}}},
};

// São Paulo's rural producers: "P", eight digits, the check digit and three digits.
const IERule kRuleSPRural{13, "P d d d d d d d d X d d d", {"D", 11, 12}};

// The element texts of a pattern, left to right, as the messages name them.
std::vector<std::string> PatternElements(std::string_view pattern) {
  // Splits at single blanks and rewrites each token into the form that MatchesElement reads and
  // the error message shows: "d" becomes "0-9", "[1-9]" becomes "1-9" and "[78]" becomes "7,8".
  std::vector<std::string> elements;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    std::size_t end = pattern.find(' ', pos);
    if (end == std::string_view::npos) end = pattern.size();
    const std::string_view token = pattern.substr(pos, end - pos);
    if (token == "d") {
      elements.emplace_back("0-9");
    } else if (token == "X") {
      elements.emplace_back("DVX");
    } else if (token == "Y") {
      elements.emplace_back("DVY");
    } else if (token.size() == 5 && token.front() == '[' && token[2] == '-') {
      // The range test comes before the list test, since both forms start with a bracket and
      // "[1-9]" would otherwise become the list "1,-,9".
      elements.emplace_back(token.substr(1, 3));
    } else if (token.front() == '[') {
      std::string list;
      for (char c : token.substr(1, token.size() - 2)) {
        if (!list.empty()) list += ',';
        list += c;
      }
      elements.push_back(list);
    } else {
      elements.emplace_back(token);
    }
    pos = end + 1;
  }
  return elements;
}

bool MatchesElement(char c, std::string_view element) {
  // An empty element stands for a position left of the number, where only the fill blank may
  // appear.
  if (element.empty()) return c == ' ';
  if (element == "DVX" || element == "DVY") return c >= '0' && c <= '9';
  // The dash separates a range from a two-item list such as "7,8", which is also three characters
  // long.
  if (element.size() == 3 && element[1] == '-') return c >= element[0] && c <= element[2];
  if (element.find(',') != std::string_view::npos) {
    // Steps by two to skip the commas, so a comma in the number does not match.
    for (std::size_t i = 0; i < element.size(); i += 2)
      if (element[i] == c) return true;
    return false;
  }
  return element.size() == 1 && element[0] == c;
}

// Picks the rule of the state for the number, applying the state's adjustments to both.
bool SelectRule(std::string_view state, std::string& n, IERule& rule, std::string& message) {
  // BA and MT are filled with zeros here even when the caller did not ask for length adjustment.
  // It has to happen before the lookup and before the second digit of a BA number is read.
  if (state == "BA" && n.size() < 9) n = FitWidthFillLeft(n, 9, U'0');
  if (state == "MT" && n.size() == 9) n = FitWidthFillLeft(n, 11, U'0');
  // Producer numbers have 13 characters instead of 12 and only one checked digit, so they bypass
  // the table, whose SP row takes any length.
  if (state == "SP" && !n.empty() && n.front() == 'P') {
    rule = kRuleSPRural;
    return true;
  }
  const auto* found = std::find_if(std::begin(kRules), std::end(kRules), [&](const IEVariant& v) {
    return v.state == state &&
           (v.whenLength == 0 || static_cast<std::size_t>(v.whenLength) == n.size());
  });
  if (found == std::end(kRules)) return false;
  // A copy, so the adjustments below last for this number only and leave the shared table
  // unchanged.
  rule = found->rule;
  if (state == "BA") {
    // The second digit picks the modulus for both passes: 0 to 5 and 8 use 10, while 6, 7 and 9
    // use 11.
    const int modulus = std::string_view("0123458").find(n[1]) != std::string_view::npos ? 10 : 11;
    rule.x.modulus = modulus;
    rule.y.modulus = modulus;
  } else if (state == "AP") {
    // Text comparison orders numbers of equal length by value. Below the first bound the C pass
    // adds 5; inside the range value11 is 1 and it adds 5 + 4 = 9; from "030190230" on, the pass
    // is a plain E with nothing added.
    if (n >= "030170010" && n <= "030190229")
      rule.value11 = 1;
    else if (n >= "030190230")
      rule.x.letters = "E";
  } else if (state == "GO") {
    // Inside this range a pass result of 10 becomes check digit 1 instead of 0.
    if (n >= "101031050" && n <= "101199979") rule.value10 = 1;
    // The digit test keeps stoi from throwing on a leading "P"; -1 then counts as a wrong prefix.
    const int prefix =
        n.size() >= 2 && IsAllDigits(n.substr(0, 2)) ? std::stoi(n.substr(0, 2)) : -1;
    if (prefix != 10 && prefix != 11 && (prefix < 20 || prefix > 29))
      message = ToMessageText("Prefixo IE Inválido 10 ou 11 / 20 a 29");
  }
  // True even when a prefix message was set: the caller returns that message only if length,
  // characters and check digits raise none of their own.
  return true;
}

// The digit a pass computes over the number left-filled with blanks to 14 characters.
int RunPass(const std::string& padded, const IEPass& pass, int value10, int value11) {
  // Worked example with row 1 and modulus 11: for "123456789" the last digit has weight 0 and the
  // others give 16+21+24+25+24+21+16+9 = 156. The remainder is 2, so letter E gives 11 - 2 = 9,
  // which equals the last digit.
  const IEWeightRow& weights = IEWeightRows[static_cast<std::size_t>(pass.row - 1)];
  int sum = 0;
  int tens = 0;
  for (int p = 1; p <= 14; ++p) {
    const char c = padded[static_cast<std::size_t>(14 - p)];
    // Fill blanks and a leading "P" add nothing to the sum.
    if (c < '0' || c > '9') continue;
    const int product = (c - '0') * weights[static_cast<std::size_t>(p - 1)];
    sum += product;
    // With modulus 10, adding the tens to the product has the effect of summing its digits: 18
    // counts as 18 + 1 = 19, which leaves 9, the same as 1 + 8.
    tens += product / 10;
  }
  const auto has = [&](char letter) { return pass.letters.find(letter) != std::string_view::npos; };
  if (has('A'))
    sum += tens;
  else if (has('B'))
    sum *= 10;
  else if (has('C'))
    sum += 5 + 4 * value11;
  const int r = sum % pass.modulus;
  // With E the result runs from 1 to the modulus, so remainder 0 gives 11 under modulus 11, or 10
  // under modulus 10. The replacements below turn these into one digit.
  int result = has('E') ? pass.modulus - r : r;
  if (result == 10)
    result = value10;
  else if (result == 11)
    result = value11;
  return result;
}

std::string FormatText(const char* format, int a, int b) {
  char buffer[160];
  // The format must take exactly two int values; snprintf cuts a longer text to the buffer size.
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// Steps after the character check: rule, length, pattern and check digits. Returns the message
// without the state prefix.
std::string CheckAgainstRule(std::string_view state, std::string& n, bool adjustLength,
                             bool showDigit, std::string& checkDigit) {
  IERule rule;
  std::string message;
  // Resetting to the default rule gives length 0, so a state without a rule ends in the length
  // message below.
  if (!SelectRule(state, n, rule, message)) rule = IERule{};
  // Filling comes after the rule is chosen, because the target length is the rule's: a 7-digit PB
  // number gets two zeros. A number that is too long is left alone and fails the next test.
  if (adjustLength && rule.length > 0 && n.size() < static_cast<std::size_t>(rule.length))
    n = FitWidthFillLeft(n, rule.length, U'0');
  if (rule.length < 1 || n.size() != static_cast<std::size_t>(rule.length))
    return FormatText(
        "Tamanho inválido: Esperado %d caracteres, mas foram digitados somente %d caracteres.",
        rule.length, static_cast<int>(n.size()));

  const std::vector<std::string> elements = PatternElements(rule.pattern);
  // Filled to the 14 columns of the weight table, so the last character is at index 13 whatever
  // the rule's length.
  const std::string padded = FitWidthFillLeft(n, 14, U' ');
  int digitX = -1;
  int digitY = -1;
  for (int p = 14; p >= 1; --p) {
    // Turns the position from the right into one from the left: with length 9, p = 9 gives 1 and p
    // = 1 gives 9. For p above 9 it is zero or negative, which selects the empty element.
    const int fromLeft = rule.length - (p - 1);
    const std::string_view element =
        fromLeft >= 1 && fromLeft <= static_cast<int>(elements.size())
            ? std::string_view(elements[static_cast<std::size_t>(fromLeft - 1)])
            : std::string_view();
    // As p falls the index rises, so the leftmost wrong character is the one reported.
    const char c = padded[static_cast<std::size_t>(14 - p)];
    if (!MatchesElement(c, element)) {
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "Dígito %d deveria ser %s ", fromLeft,
                    std::string(element).c_str());
      return buffer;
    }
    // Keeps the digits as typed, for comparison with the computed ones; the pattern may place Y
    // before X, as in BA.
    if (element == "DVX") digitX = c - '0';
    if (element == "DVY") digitY = c - '0';
  }

  // X is verified first. A Y pass whose weights include X works on the typed digit, which has been
  // confirmed by then.
  const std::pair<const IEPass*, int> passes[] = {{&rule.x, digitX}, {&rule.y, digitY}};
  for (const auto& [pass, expected] : passes) {
    if (pass->row == 0) continue;
    const int result = RunPass(padded, *pass, rule.value10, rule.value11);
    // Overwritten by each pass, so the caller gets the digit that failed or, after success, that
    // of the last pass run.
    checkDigit = std::to_string(result);
    if (result != expected) {
      std::string failure = "Dígito verificador inválido.";
      if (showDigit) failure += ".. Calculado: " + checkDigit;
      return failure;
    }
  }
  // Empty when the number passed, unless SelectRule left its prefix message.
  return message;
}

// A digit or "P" followed by at least one character, all digits.
bool HasValidCharacters(std::string_view n) {
  if (n.size() < 2) return false;
  if (!(n.front() == 'P' || (n.front() >= '0' && n.front() <= '9'))) return false;
  return IsAllDigits(n.substr(1));
}

}  // namespace

// An empty Message means the number was accepted. The tests run from cheap to detailed and the
// first failure decides the text; CheckDigit stays empty unless a check digit pass was reached.
IECheckResult CheckIE(std::string_view number, std::string_view state, bool adjustLength,
                      bool showDigit) {
  IECheckResult result;
  std::string n(number);
  // Exempt holders have no number to check, so this word is accepted before the state is looked
  // at, in any letter case and with blanks around it.
  if (UpperAscii(Trim(n)) == "ISENTO") {
    result.Number = Trim(n);
    return result;
  }
  if (state.empty()) {
    result.Message = "Informe a UF no campo Complemento";
  } else if (!IsValidUFAbbrev(state)) {
    result.Message = "UF inválido: " + std::string(state);
  } else if (!HasValidCharacters(n)) {
    result.Message = "Caracteres inválidos na Inscrição Estadual";
  } else {
    const std::string message =
        CheckAgainstRule(state, n, adjustLength, showDigit, result.CheckDigit);
    if (!message.empty())
      result.Message = "Insc.Estadual inválida para " + std::string(state) + " " + message;
  }
  // Taken after the checks, so it includes zeros they added on the left.
  result.Number = Trim(n);
  result.Message = ToMessageText(result.Message);
  return result;
}

// Returns a mask with one "*" per character of the number. States with two layouts choose by
// length: an 11-character TO number gets a mask of 11 places, other lengths one of 9.
std::string IEMaskForState(std::string_view number, std::string_view state) {
  static const std::map<std::string, std::string_view, std::less<>> kMasks = {
      {"AC", "**.***.***/***-**"}, {"AL", "*********"},        {"AP", "*********"},
      {"ES", "*********"},         {"MA", "*********"},        {"PI", "*********"},
      {"AM", "**.***.***-*"},      {"GO", "**.***.***-*"},     {"MS", "**.***.***-*"},
      {"SE", "**.***.***-*"},      {"BA", "*******-**"},       {"CE", "********-*"},
      {"PB", "********-*"},        {"RR", "********-*"},       {"DF", "***********-**"},
      {"MT", "**********-*"},      {"MG", "***.***.***/****"}, {"PA", "**-******-*"},
      {"PR", "***.*****-**"},      {"RJ", "**.***.**-*"},      {"RS", "***/*******"},
      {"SC", "***.***.***"},
  };
  const std::string s = UpperAscii(state);
  const std::size_t length = TextLength(number);
  if (s == "PE") return length > 9 ? "**.*.***.*******-*" : "*******-**";
  if (s == "RN") return length > 9 ? "**.*.***.***-*" : "**.***.***-*";
  if (s == "RO") return length > 13 ? "*************-*" : "***.*****-*";
  // The length test comes first because front() must not be called on empty text.
  if (s == "SP")
    return length > 1 && number.front() == 'P' ? "*-********.*/***" : "***.***.***.***";
  if (s == "TO") return length == 11 ? "**.**.******-*" : "**.***.***-*";
  const auto it = kMasks.find(s);
  if (it != kMasks.end()) return std::string(it->second);
  // A state without a mask gets one "*" per character and no separators.
  return std::string(length, '*');
}

std::string FormatIE(std::string_view number, std::string_view state) {
  if (UpperAscii(Trim(number)) == "ISENTO") return std::string(number);
  // Separators already present are removed first; they would take up mask places and distort the
  // length that selects the layout.
  const std::string kept = KeepLettersAndDigits(number);
  return ApplyMask(kept, IEMaskForState(kept, state));
}

}  // namespace orv
