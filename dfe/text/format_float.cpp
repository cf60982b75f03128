/*
 * Converts numbers to text by mask, in general form or with fixed decimals, and reads numbers back
 * from text. Mask formatting turns the value into DecimalDigits, picks a section of the mask,
 * parses it into tokens, rounds the digits to what the section shows and writes token by token.
 * Fixed formatting first tries FixedText, which works on the integer units of a Currency, and
 * falls back to the digit string when that gives an empty view. The Try parsers set their output
 * only on success; the StrTo functions are built on the same parsing and raise EConvertError or
 * return a default.
 */
#include "dfe/text/format_float.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "dfe/text/decimal_digits.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/unicode.h"

namespace orv {
namespace {

// Fixed notation is used while the value has at most this many integer digits.
constexpr int kGeneralMaxIntDigits = 15;
// ... and down to 0.0001; smaller magnitudes go to exponent form.
constexpr int kGeneralMinExponent = -3;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// General format of a decimal: fixed notation, or "1.5E-7" for very large or small magnitudes.
std::string GeneralText(const DecimalDigits& d, char decimalSeparator) {
  if (d.IsZero()) return "0";
  std::string out = d.Negative ? "-" : "";
  const auto size = static_cast<int>(d.Digits.size());
  // 1E14 has Exponent 15 and is still written out in full, while 1E15 has 16 and takes the
  // exponent form. At the other end 0.0001 has Exponent -3 and stays fixed, and 0.00001 becomes
  // "1E-5".
  if (d.Exponent > kGeneralMaxIntDigits || d.Exponent < kGeneralMinExponent) {
    out += d.Digits[0];
    if (size > 1) {
      out += decimalSeparator;
      out.append(d.Digits, 1);
    }
    out += 'E';
    // One digit stands before the point here and none in Digits, so the printed exponent is one
    // lower.
    out += std::to_string(d.Exponent - 1);
    return out;
  }
  if (d.Exponent <= 0) {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<std::size_t>(-d.Exponent), '0');
    out += d.Digits;
    return out;
  }
  const auto intDigits = static_cast<std::size_t>(d.Exponent);
  out.append(d.Digits, 0, intDigits);
  // Digits holds no trailing zeros, so 1200 arrives as "12" with Exponent 4 and gets its two zeros
  // back here.
  if (intDigits > d.Digits.size()) out.append(intDigits - d.Digits.size(), '0');
  if (intDigits < d.Digits.size()) {
    out += decimalSeparator;
    out.append(d.Digits, intDigits);
  }
  return out;
}

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// One ";"-separated section of a mask, split into tokens.
struct MaskSection {
  enum class Kind { Literal, IntDigit, DecDigit, Point, Exponent };
  struct Token {
    Kind kind;
    std::string text;  // literal text, or the exponent letter
    char expSign = '+';
    int expDigits = 0;
  };
  std::vector<Token> tokens;
  int intCount = 0;  // placeholders before the point
  int minInt = 0;    // integer digits always written (from the first "0" on)
  int decCount = 0;  // placeholders after the point
  int minDec = 0;    // decimals always written (up to the last "0")
  bool grouping = false;
  bool scientific = false;
  bool hasPoint = false;
};

// Splits at ";" outside quotes; at most three sections count.
std::vector<std::string_view> SplitSections(std::string_view mask) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  // Holds the quote character that is open, or 0. Only the same character closes it, so a ";" or
  // the other kind of quote inside stays text; an unclosed quote runs to the end of the mask.
  char quote = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(mask.substr(start, i - start));
      start = i + 1;
      // Whatever follows the third ";" is dropped.
      if (sections.size() == 3) return sections;
    }
  }
  sections.push_back(mask.substr(start));
  return sections;
}

// Reads the section once from left to right, collecting both the tokens in writing order and the
// counts that RoundForSection and RenderSection need before the first token is written.
MaskSection ParseSection(std::string_view s) {
  MaskSection sec;
  using Kind = MaskSection::Kind;
  auto addLiteral = [&sec](std::string_view text) {
    // Neighbouring literal bytes join in one token, so a multi-byte UTF-8 character, added byte by
    // byte, stays whole.
    if (!sec.tokens.empty() && sec.tokens.back().kind == Kind::Literal)
      sec.tokens.back().text += text;
    else
      sec.tokens.push_back({Kind::Literal, std::string(text)});
  };
  // Position of the first "0" among the integer placeholders, or -1. From there on the digits are
  // always written: "#,##0" has four placeholders with the first "0" at 3, so minInt is 4 - 3 = 1.
  int firstIntZero = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = s.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end;
      addLiteral(s.substr(i + 1, stop - i - 1));
      i = stop;
    } else if (c == '0' || c == '#') {
      if (sec.hasPoint) {
        sec.tokens.push_back({Kind::DecDigit, {}});
        ++sec.decCount;
        // The last "0" wins, since a forced decimal also forces those before it: "0.0#0" gives
        // minDec 3 and "0.0##" gives 1.
        if (c == '0') sec.minDec = sec.decCount;
      } else {
        sec.tokens.push_back({Kind::IntDigit, {}});
        if (c == '0' && firstIntZero < 0) firstIntZero = sec.intCount;
        ++sec.intCount;
      }
    } else if (c == '.') {
      if (!sec.hasPoint) {
        sec.hasPoint = true;
        sec.tokens.push_back({Kind::Point, {}});
      }
    } else if (c == ',') {
      // One comma anywhere before the point turns grouping on for the whole number; its place in
      // the mask does not matter. After the point it is ignored, and it is never written as text.
      if (!sec.hasPoint) sec.grouping = true;
    } else if ((c == 'E' || c == 'e') && !sec.scientific && i + 1 < s.size() &&
               (s[i + 1] == '+' || s[i + 1] == '-')) {
      sec.scientific = true;
      MaskSection::Token t{Kind::Exponent, std::string(1, c), s[i + 1]};
      // The exponent's placeholders are consumed here, or they would count as integer or decimal
      // digits. Only the "0" ones set a minimum width. The loop stops one past the last of them,
      // and the step back makes up for the increment of the outer loop.
      i += 2;
      while (i < s.size() && (s[i] == '0' || s[i] == '#')) {
        if (s[i] == '0') ++t.expDigits;
        ++i;
      }
      --i;
      sec.tokens.push_back(std::move(t));
    } else {
      addLiteral(s.substr(i, 1));
    }
  }
  sec.minInt = firstIntZero < 0 ? 0 : sec.intCount - firstIntZero;
  return sec;
}

// Rounds the value as the section will show it.
DecimalDigits RoundForSection(const MaskSection& sec, DecimalDigits d) {
  // In exponent form the placeholders count significant digits, so "0.00E+00" keeps three whatever
  // the magnitude; otherwise only the places after the point limit the value.
  if (sec.scientific)
    RoundToDigits(d, std::max(1, sec.intCount + sec.decCount));
  else
    RoundToDecimals(d, sec.decCount);
  return d;
}

// Writes a value already rounded by RoundForSection.
std::string RenderSection(const MaskSection& sec, const DecimalDigits& d, bool minus,
                          const FormatSettings& fs) {
  using Kind = MaskSection::Kind;
  std::string intDigits, decDigits;
  int exp10 = 0;
  const std::string& digits = d.Digits;
  if (sec.scientific) {
    if (!d.IsZero()) {
      // The digits fill all integer placeholders and the exponent takes up the shift. With
      // "0.00E+00", 12345 is rounded to "123" with Exponent 5, which gives "1", "23" and 5 - 1 =
      // 4: "1.23E+04".
      const auto n = static_cast<std::size_t>(sec.intCount);
      intDigits = digits.substr(0, n);
      intDigits.resize(n, '0');
      if (n < digits.size()) decDigits = digits.substr(n);
      exp10 = d.Exponent - sec.intCount;
    }
  } else if (!d.IsZero()) {
    if (d.Exponent > 0) {
      const auto n = static_cast<std::size_t>(d.Exponent);
      intDigits = digits.substr(0, n);
      intDigits.resize(n, '0');
      if (n < digits.size()) decDigits = digits.substr(n);
    } else {
      // Zeros between the point and the first digit are not part of Digits: 0.05 has Exponent -1
      // and needs "0" before its "5".
      decDigits = std::string(static_cast<std::size_t>(-d.Exponent), '0') + digits;
    }
  }
  // Without a "0" among the integer placeholders nothing is added, so "#.##" writes 0.5 as ".5";
  // with "000" the value 5 becomes "005".
  if (static_cast<int>(intDigits.size()) < sec.minInt)
    intDigits.insert(0, static_cast<std::size_t>(sec.minInt) - intDigits.size(), '0');
  if (static_cast<int>(decDigits.size()) < sec.minDec)
    decDigits.resize(static_cast<std::size_t>(sec.minDec), '0');

  const bool group = sec.grouping && fs.ThousandSeparator != '\0';
  const auto intSize = static_cast<long>(intDigits.size());
  std::string out = minus ? "-" : "";
  auto putInt = [&](long from, long to) {  // intDigits[from..to], with grouping
    for (long j = std::max(from, 0L); j <= to; ++j) {
      // A separator goes before a digit when a multiple of three digits is left, counting that
      // digit, but not before the first. In 1234567 this happens at j = 1 and j = 4.
      if (group && j > 0 && (intSize - j) % 3 == 0) out += fs.ThousandSeparator;
      out += intDigits[static_cast<std::size_t>(j)];
    }
  };
  long intIndex = 0;
  std::size_t decIndex = 0;
  for (const auto& t : sec.tokens) {
    switch (t.kind) {
      case Kind::Literal:
        out += t.text;
        break;
      case Kind::IntDigit: {
        // Placeholders take the digits aligned to the right; the first one takes any extra.
        const long p = intSize - sec.intCount + intIndex;
        // For 1234567 in "#,##0" the first placeholder has p = 7 - 4 + 0 = 3 and writes "1,234";
        // the others write one digit each. When the number is shorter than the mask, p is negative
        // for the leading placeholders and putInt writes nothing.
        putInt(intIndex == 0 ? 0 : p, p);
        ++intIndex;
        break;
      }
      case Kind::Point:
        // A mask such as ".00" has no placeholder to carry the integer digits, so they are written
        // at the point: 12.5 gives "12.50". The separator is left out when no decimals remain, so
        // "0.##" writes 3 as "3".
        if (sec.intCount == 0) putInt(0, intSize - 1);
        if (!decDigits.empty()) out += fs.DecimalSeparator;
        break;
      case Kind::DecDigit:
        if (decIndex < decDigits.size()) out += decDigits[decIndex];
        ++decIndex;
        break;
      case Kind::Exponent: {
        out += t.text;
        // A negative exponent shows its sign with "E-" as well as "E+"; the two differ only in
        // whether a plus is written.
        if (exp10 < 0)
          out += '-';
        else if (t.expSign == '+')
          out += '+';
        std::string e = std::to_string(std::abs(exp10));
        if (static_cast<int>(e.size()) < t.expDigits)
          e.insert(0, static_cast<std::size_t>(t.expDigits) - e.size(), '0');
        out += e;
        break;
      }
    }
  }
  return out;
}

std::string FormatDecimal(std::string_view mask, const DecimalDigits& value,
                          const FormatSettings& fs) {
  if (mask.empty()) return GeneralText(value, fs.DecimalSeparator);
  const auto sections = SplitSections(mask);
  // An empty section counts as absent, so "0.00;;'-'" writes negatives with the first section and
  // a minus.
  auto usable = [&sections](std::size_t i) { return i < sections.size() && !sections[i].empty(); };
  std::size_t index = 0;
  bool minus = false;
  if (value.IsZero())
    index = usable(2) ? 2 : 0;
  else if (value.Negative && usable(1))
    index = 1;
  else
    minus = value.Negative;
  MaskSection sec = ParseSection(sections[index]);
  DecimalDigits rounded = RoundForSection(sec, value);
  if (rounded.IsZero() && !value.IsZero()) {
    // Rounds to zero: the zero section if there is one, never a signed zero.
    minus = false;
    // The rounded value is zero, so it needs no second rounding for the new section. With
    // "0.00;(0.00)" the value -0.001 leaves the negative section and comes out as "0.00".
    const std::size_t zeroIndex = usable(2) ? 2 : 0;
    if (zeroIndex != index) sec = ParseSection(sections[zeroIndex]);
  }
  return RenderSection(sec, rounded, minus, fs);
}

bool ParseFloatText(std::string_view text, char decimalSeparator, double& out) {
  const std::string t = Trim(text);
  // The number is rebuilt in the form from_chars reads, with a point as separator and no leading
  // plus: "-1,5e3" with a comma as separator becomes "-1.5e3".
  std::string norm;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') norm += '-';
    ++i;
  }
  int digits = 0;
  auto readDigits = [&] {
    int n = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i, ++n) norm += t[i];
    return n;
  };
  digits += readDigits();
  if (i < t.size() && t[i] == decimalSeparator) {
    norm += '.';
    ++i;
    digits += readDigits();
  }
  // Digits on one side of the separator are enough, so ",5" and "5," pass where "," alone fails.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    if (readDigits() == 0) return false;
  }
  // Anything left over refuses the whole text, thousand separators included. The range is checked
  // below, where from_chars reports a number too large for a double.
  if (i != t.size()) return false;
  double value = 0.0;
  const auto res = std::from_chars(norm.data(), norm.data() + norm.size(), value);
  if (res.ec != std::errc{} || res.ptr != norm.data() + norm.size()) return false;
  out = value;
  return true;
}

}  // namespace

std::string FormatFloat(std::string_view mask, double value, const FormatSettings& fs) {
  // Must come before the conversion, because DecimalFromDouble turns NaN and infinities into zero.
  if (!std::isfinite(value)) return NonFiniteText(value);
  return FormatDecimal(mask, DecimalFromDouble(value), fs);
}

namespace {

// The fixed form of a decimal rounded to `places`: sign, integer digits (at least one), the
// separator and exactly `places` decimals.
std::string RenderFixed(DecimalDigits d, int places, char decimalSeparator) {
  places = std::max(places, 0);
  // After this at most `places` decimals are left, which keeps the count of filling zeros at the
  // end from going below zero. At three places 0.05 is built as "0.", "0", "5" and one filling
  // "0".
  RoundToDecimals(d, places);
  std::string out;
  // A value that rounds to zero has no sign.
  if (d.Negative && !d.IsZero()) out += '-';
  const std::string& digits = d.Digits;
  const auto intDigits = static_cast<std::size_t>(std::max(d.Exponent, 0));
  if (intDigits == 0) {
    out += '0';
  } else {
    out.append(digits, 0, intDigits);
    if (intDigits > digits.size()) out.append(intDigits - digits.size(), '0');
  }
  if (places == 0) return out;
  out += decimalSeparator;
  const std::size_t start = out.size();
  if (!d.IsZero()) {
    if (d.Exponent < 0) out.append(static_cast<std::size_t>(-d.Exponent), '0');
    if (intDigits < digits.size()) out.append(digits, intDigits);
  }
  out.append(static_cast<std::size_t>(places) - (out.size() - start), '0');
  return out;
}

}  // namespace

std::string FormatFixed(double value, int places, char decimalSeparator) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // A value of at most four decimals is a Currency's, whose text comes from its exact digits
  // without searching for the double's shortest form.
  FixedText text;
  // An empty view means that FixedText declined the value, since any number it writes has at least
  // one digit. The view points into the local object, so the text is copied out before returning.
  if (const std::string_view fixed = text.Format(value, places, decimalSeparator); !fixed.empty())
    return std::string(fixed);
  return RenderFixed(DecimalFromDouble(value), places, decimalSeparator);
}

namespace {

// A magnitude in ten-thousandths at Scale decimals, rounded half away from zero, and its whole
// and fractional parts; each scale divides by constants.
struct ScaledDigits {
  std::uint64_t magnitude;
  std::uint64_t whole;
  std::uint64_t fraction;
};

template <int Scale>
ScaledDigits ScaleDigits(std::uint64_t units) {
  constexpr std::uint64_t kPowers[] = {1, 10, 100, 1000, 10000};
  constexpr std::uint64_t divisor = kPowers[4 - Scale];
  // Doubling the remainder compares it with half the divisor in whole numbers. 1.2350 is 12350
  // units; at two decimals 12350 / 100 leaves 50, and 100 >= 100 rounds 123 up to 124, split into
  // 1 and 24. At scale 4 the divisor is 1 and nothing is added.
  const std::uint64_t magnitude = units / divisor + (units % divisor * 2 >= divisor ? 1 : 0);
  return {magnitude, magnitude / kPowers[Scale], magnitude % kPowers[Scale]};
}

// Chosen by a switch, not a table of the five: an indirect call here costs the writer about 5 %.
ScaledDigits ScaleDigits(int scale, std::uint64_t units) {
  switch (scale) {
    case 0:
      return ScaleDigits<0>(units);
    case 1:
      return ScaleDigits<1>(units);
    case 2:
      return ScaleDigits<2>(units);
    case 3:
      return ScaleDigits<3>(units);
    default:
      return ScaleDigits<4>(units);
  }
}

}  // namespace

std::string_view FixedText::Format(double value, int places, char decimalSeparator) {
  // Cleared first, so a declined value does not leave the text of an earlier call behind.
  size_ = 0;
  if (!std::isfinite(value)) return {};
  const std::optional<Currency> exact = Currency::FromExactDouble(value);
  return exact ? Format(*exact, places, decimalSeparator) : std::string_view();
}

std::string_view FixedText::Format(Currency value, int places, char decimalSeparator) {
  size_ = 0;
  // Up to 15 digits the 15-digit form of the double is the exact value; beyond, the double's.
  constexpr std::int64_t kExact = 1'000'000'000'000'000;
  const std::int64_t units = value.Units();
  places = std::max(places, 0);
  // The limit is 10^15 units, that is 100,000,000,000.0000. Refusing such values also rules out
  // the lowest int64, whose negation below would overflow. The places are bounded because the
  // loops below write into data_ without checking for its end.
  if (units >= kExact || units <= -kExact || places > kMaxPlaces) return {};
  // The magnitude at min(places, 4) decimals.
  const int scale = std::min(places, 4);
  auto [magnitude, whole, fraction] =
      ScaleDigits(scale, static_cast<std::uint64_t>(units < 0 ? -units : units));
  char* out = data_;
  // The sign depends on the rounded magnitude, so -0.004 at two decimals gives "0.00".
  if (units < 0 && magnitude != 0) *out++ = '-';
  out = std::to_chars(out, data_ + sizeof data_, whole).ptr;
  if (places > 0) {
    *out++ = decimalSeparator;
    // Filled from the right so that leading zeros of the fraction are kept: 5 at scale 2 becomes
    // "05".
    for (int i = scale - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    out += scale;
    // Units hold no more than four decimals, so further places are zeros: 1.5 at six places gives
    // "1.500000".
    for (int i = scale; i < places; ++i) *out++ = '0';
  }
  size_ = static_cast<std::size_t>(out - data_);
  return {data_, size_};
}

std::string FormatFixed(Currency value, int places, char decimalSeparator) {
  FixedText text;
  // Values that the units path declines are formatted through their double. That overload does not
  // call this one back and ends in RenderFixed, so there is no endless recursion.
  if (text.Format(value, places, decimalSeparator).empty())
    return FormatFixed(value.ToDouble(), places, decimalSeparator);
  return std::string(text.View());
}

std::string FormatCurr(std::string_view mask, Currency value, const FormatSettings& fs) {
  // The digits come from the integer units and not from a double, so all 19 of a large amount are
  // kept.
  return FormatDecimal(mask, DecimalFromScaled(value.Units(), 4), fs);
}

std::string FloatToStr(double value, const FormatSettings& fs) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // Only 15 significant digits are shown, so the sum of 0.1 and 0.2 reads "0.3", and reading the
  // text back may give a slightly different double.
  return GeneralText(DecimalFromDouble(value), fs.DecimalSeparator);
}

double RoundHalfAway(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // Rounds the 15-digit decimal form and not the binary value: 1.005 is stored slightly below that
  // number, yet gives 1.01 at two decimals. Negative decimals round before the point, so 1250 at
  // -2 gives 1300.
  DecimalDigits d = DecimalFromDouble(value);
  RoundToDecimals(d, decimals);
  return DecimalToDouble(d);
}

bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& fs) {
  return ParseFloatText(text, fs.DecimalSeparator, out);
}

double StrToFloat(std::string_view text, const FormatSettings& fs) {
  double value = 0.0;
  if (!ParseFloatText(text, fs.DecimalSeparator, value))
    throw EConvertError("'" + std::string(text) + "' não é um valor numérico válido");
  return value;
}

bool TryStrToInt64(std::string_view text, std::int64_t& out) {
  const std::string t = Trim(text);
  std::size_t i = 0;
  if (i < t.size() && t[i] == '+') ++i;
  // from_chars takes a minus but no plus; a second sign is refused below.
  if (i < t.size() && i > 0 && t[i] == '-') return false;
  std::int64_t value = 0;
  const char* end = t.data() + t.size();
  const auto res = std::from_chars(t.data() + i, end, value);
  // Empty text, trailing characters and numbers beyond the int64 range all fail here, with the
  // output left unchanged.
  if (res.ec != std::errc{} || res.ptr != end) return false;
  out = value;
  return true;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value))
    throw EConvertError("'" + std::string(text) + "' não é um valor inteiro válido");
  return value;
}

bool TryStrToInt(std::string_view text, int& out) {
  std::int64_t value = 0;
  // Parsing in 64 bits first lets the range be compared before narrowing, so "2147483648" is
  // refused and does not wrap.
  if (!TryStrToInt64(text, value) || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(value);
  return true;
}

int StrToInt(std::string_view text) {
  int value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError("'" + std::string(text) + "' não é um valor inteiro válido");
  return value;
}

int StrToIntDef(std::string_view text, int def) {
  int value = 0;
  // The default also stands in for a number outside the int range, not only for text that is no
  // number.
  return TryStrToInt(text, value) ? value : def;
}

}  // namespace orv
