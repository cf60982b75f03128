#pragma once

// Content digests of texts and of database rows, as the ERP's modules store and compare them in
// the MD5 columns and in the user passwords: MD5 over 7-bit text, 32 upper-case hexadecimal digits.

#include <string>
#include <string_view>

#include "platform/db/query.h"

namespace orv {

// The text with each character outside ASCII (a whole UTF-8 sequence) replaced by "?".
std::string SeteBits(std::string_view text);

// MD5 of SeteBits(text) as 32 upper-case hexadecimal digits.
std::string MD5Texto(std::string_view text);

// A field's value as the program writes it as text, in its fixed Brazilian formats: integers in
// decimal; decimals and floats with a comma and no trailing zeros ("12,5"); dates "dd/mm/yyyy";
// times "hh:nn:ss"; date-times "dd/mm/yyyy hh:nn:ss", the time left out at midnight; Booleans
// "True"/"False"; texts as stored; binary values byte for byte, bytes above 127 as "?". NULL gives
// "".
std::string TextoDoCampo(const db::Field& field);

// Fields left out of a row's digest.
bool CampoForaDoMD5(std::string_view name);

// The digest of the current row: the texts of its fields in the query's order, each trimmed of
// blanks and control characters at both ends, concatenated, NULL fields and CampoForaDoMD5 ones
// (and `ignorar`, a helper column of the caller) left out; then MD5Texto.
std::string MD5Registro(const db::Query& query, std::string_view ignorar = {});

}  // namespace orv
