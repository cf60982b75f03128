#pragma once

// Small text routines of the shell: digits only, masks, CPF/CNPJ punctuation, SQL quoting and
// copying from the right. Texts are UTF-8; positions and lengths count characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// The characters "0".."9" of the text, in order.
std::string SoNumeros(std::string_view text);
// The same; the telephone format reads the digits through it.
std::string ExtraiDigitos(std::string_view text);

// The text without "." characters; an empty text gives "0".
std::string TIRAPONTO(std::string_view text);

// The text between single quotes, each single quote doubled.
std::string QuotedString(std::string_view text);
// Every "/" replaced by ".".
std::string StrDateToSQLDate(std::string_view date);
// Every "," replaced by "." (the decimal point of a PIX amount).
std::string FormatValorPix(std::string_view amount);

// The text reversed, cut from the 1-based index for count characters and reversed back: index 2
// and count 44 give the 44 characters before the last one.
std::string CopiaDaDireita(std::string_view text, std::ptrdiff_t index, std::ptrdiff_t count);

// An edit mask "pattern;literals;blank": every "9" of the pattern takes the next character of the
// text (the blank character once the text runs out), every other character is copied. With the
// literals flag "1" the text also holds the literals, and a literal there is passed over.
// Without the ";" sections the flag is "0" and the blank "_".
std::string FormataMascara(std::string_view mask, std::string_view text);
// The telephone number in the mask of its count of digits (8 to 14); no digit gives an empty text,
// another count the text unchanged.
std::string FormataFone(std::string_view text);
// 11 characters as "ddd.ddd.ddd-dd", 14 as "dd.ddd.ddd/dddd-dd"; any other length gives an empty
// text.
std::string FormatarCPFCNPJ(std::string_view text);

// The text as UTF-16 code units; c_str() gives the null-terminated wide copy.
std::u16string TextoParaPWideChar(std::string_view text);

}  // namespace orv
