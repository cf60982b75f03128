#pragma once

// The 44-digit access key of an electronic fiscal document (build, check, take apart, format) and
// the small checks of other numbers of the layout: year-month, state, country and municipality
// codes, export registration, drawback, RECOPI, SUFRAMA, NVE, service-list items, and the hash of
// the software supplier's security code (CSRT).

#include <cstdint>
#include <string>
#include <string_view>

#include "dfe/fiscal/validators.h"
#include "platform/clock.h"

namespace orv {

// ---- Access key ----

// Positions 1-2 state code, 3-6 YYMM of the emission date, 7-20 issuer CNPJ (a CPF as "000" +
// 11 digits), 21-22 model, 23-25 series, 26-34 number, 35 emission type, 36-43 numeric code (or
// the site digit and a 7-digit code), 44 check digit. A numeric code of 0 or less is replaced by a
// random allowed code drawn from the source. siteDigit -1 means none. A field that does not fit
// its width (series above 999, number above 999999999, more than 14 issuer digits ...) raises
// EOrvDFeException.
std::string BuildAccessKey(int cUF, std::string_view cnpjCpf, int serie, int siteDigit, int model,
                           int numericCode, int emissionType, int number, TDateTime emissionDate,
                           RandomSource& random = SystemRandom());

// Modulus-11 digit (weights 2 to 9 from the right) of the text's digits; true only when the text
// holds exactly 43 digits.
bool ComputeAccessKeyCheckDigit(int& digit, std::string_view text);

// 44 digits (other characters are ignored), right check digit, state code, year-month and issuer
// CNPJ/CPF. Never raises.
bool IsValidAccessKey(std::string_view key);
bool ValidateAccessKeyText(std::string_view key);

// A code below 10^width - 1 (width 8, or 7 after a site digit) that IsAllowedNumericCode accepts.
// A width outside 1..9 raises EOrvDFeException.
int RandomNumericCode(int number, int width, RandomSource& random = SystemRandom());
// The code differs from the document number, zero, the runs of one repeated digit and the
// ascending digit sequences (wrapping from 9 to 0) of that width.
bool IsAllowedNumericCode(int code, int number, int width);

int AccessKeyStateCode(std::string_view key);
// Positions 21-22 of the text as given.
std::string AccessKeyModel(std::string_view key);
int AccessKeySeries(std::string_view key);
int AccessKeyNumericCode(std::string_view key);
int AccessKeyEmissionType(std::string_view key);
int AccessKeyCheckDigit(std::string_view key);
// The issuer's CNPJ (14 characters from position 7) or CPF (11 from position 10).
std::string AccessKeyEmitterDocument(std::string_view key);

// The key's digits in groups of four separated by one blank.
std::string FormatAccessKeyBlocks(std::string_view key);

// ---- Other numbers of the layout ----

bool IsValidYearMonth(std::string_view text);
bool IsValidUFCode(int code);
// IsValidUFAbbrev comes from dfe/fiscal/validators.h.

// 1 for a listed country code, 0 for an unlisted four-digit code with a right check digit, -1
// otherwise.
int CheckCountryCode(int code);
bool IsValidMunicipalityCode(int code);
// The first six digits followed by their check digit; "9999999" unchanged; the official code for
// the stems whose codes break the rule; "Codigo Invalido" for a text that is no municipality stem.
std::string MunicipalityCodeWithCheckDigit(std::string_view code);
bool IsValidReferencedNFModel(int model, double layoutVersion);
bool IsListedServiceCode(int code);
bool CheckExportRegistryNumber(std::string_view nRE, const Clock& clock = SystemClock());
bool CheckDrawbackNumber(std::string_view nDraw, const Clock& clock = SystemClock());
bool CheckRECOPINumber(std::string_view nRECOPI);
bool CheckNVECode(std::string_view nve);
bool CheckSUFRAMANumber(std::string_view number);

// True when the validator finds no fault.
bool IsValidCNPJ(std::string_view cnpj);
bool IsValidCPF(std::string_view cpf);
// A CNPJ when the number has more than 11 letters and digits, else a CPF.
bool IsValidCNPJOrCPF(std::string_view number);
bool IsValidIE(std::string_view registration, std::string_view state);
bool IsValidGTIN(std::string_view gtin);
bool IsValidGTINPrefix(std::string_view gtin);
// One or more characters, all 0-9.
bool IsDigitsOnly(std::string_view text);

// "000.000.123" (document number on the DANFE).
std::string FormatNineDigitNumber(std::string_view number);
// "1234.56789012345".
std::string FormatFifteenDigitNumber(std::string_view number);

bool XmlHasSignature(std::string_view xml);

// Base64 of SHA-1 over the security code followed by the key, both as Windows-1252 bytes.
std::string CSRTHash(std::string_view csrt, std::string_view accessKey);

// ---- Municipality table ----
//
// Searches one process-wide table: the table file in the folder (the program's folder when
// empty), or the built-in table when the folder has none.

// Clears both outputs, then, when the code's first two digits form a state code, fills the state
// abbreviation and name of the municipality (both stay empty when the code is not in the table).
// A table file that cannot be read is raised as EOrvDFeException with raiseErrors, swallowed
// otherwise.
void LookupMunicipalityByCode(int code, std::string& stateAbbrev, std::string_view tableFolder,
                              std::string& name, bool raiseErrors);
// The code of the first municipality matching the name (case and accents ignored; exact names
// first) in the state; 0 when none or when the table file cannot be read.
int LookupMunicipalityCode(std::string_view name, std::string_view stateAbbrev,
                           std::string_view tableFolder);

}  // namespace orv
