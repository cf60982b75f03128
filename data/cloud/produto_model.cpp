/*
 * Turns products into JSON and back, and derives each field's JSON and column names from one
 * table. ToJson and FromJson walk that table and pick the conversion by the member's type: text as
 * it is, integers with a range check, money as a number, dates as ISO 8601 text in UTC. The list
 * functions apply them to each element, and the text functions at the end write and parse the JSON
 * itself. Bad input surfaces as EConvertError, naming the member where one is concerned.
 */
#include "data/cloud/produto_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"

namespace orv {
namespace {

using M = TProdutoModel;

// The single list of persisted fields: a row here adds the member to the JSON, to the insert
// statement and to its parameters, so the PRODUTOS table needs the matching column.
// kProdutoFieldCount must equal the number of rows.
constexpr std::array<ProdutoField, kProdutoFieldCount> kFields{{
    {"Empresa", &M::Empresa},
    {"Codigoproduto", &M::Codigoproduto},
    {"Descricao", &M::Descricao},
    {"Unidade", &M::Unidade},
    {"Ncm", &M::Ncm},
    {"Codigobarras", &M::Codigobarras},
    {"Tipoproduto", &M::Tipoproduto},
    {"Codigoanp", &M::Codigoanp},
    {"Codigogerencial", &M::Codigogerencial},
    {"Unsaida", &M::Unsaida},
    {"Tipagem", &M::Tipagem},
    {"Item", &M::Item},
    {"Locacao", &M::Locacao},
    {"Descricaoalongada", &M::Descricaoalongada},
    {"Aplicacao", &M::Aplicacao},
    {"D_cor", &M::D_cor},
    {"D_tamanho", &M::D_tamanho},
    {"D_largura", &M::D_largura},
    {"D_altura", &M::D_altura},
    {"D_profundidade", &M::D_profundidade},
    {"D_capacidade", &M::D_capacidade},
    {"Md5", &M::Md5},
    {"Enquadramentoipi", &M::Enquadramentoipi},
    {"Iat", &M::Iat},
    {"Ippt", &M::Ippt},
    {"Stecf", &M::Stecf},
    {"Cest", &M::Cest},
    {"Codigobalanca", &M::Codigobalanca},
    {"Codigoservico", &M::Codigoservico},
    {"Codigo", &M::Codigo},
    {"Tributacao", &M::Tributacao},
    {"Lubrificante", &M::Lubrificante},
    {"Grupo", &M::Grupo},
    {"Subgrupo", &M::Subgrupo},
    {"Marca", &M::Marca},
    {"Produtosecundario", &M::Produtosecundario},
    {"Tributacaosuperior", &M::Tributacaosuperior},
    {"Isentoipi", &M::Isentoipi},
    {"Ativo", &M::Ativo},
    {"Grade_pai", &M::Grade_pai},
    {"Grade_filho", &M::Grade_filho},
    {"Controlelote", &M::Controlelote},
    {"Pacote", &M::Pacote},
    {"Permitemudarvalor", &M::Permitemudarvalor},
    {"Idgrupoimpressao", &M::Idgrupoimpressao},
    {"Temobscomanda", &M::Temobscomanda},
    {"Usaprecobalanca", &M::Usaprecobalanca},
    {"Validadebalanca", &M::Validadebalanca},
    {"Produtocompermissao", &M::Produtocompermissao},
    {"Estoquesecundario", &M::Estoquesecundario},
    {"Customedio", &M::Customedio},
    {"Custovenda", &M::Custovenda},
    {"Preco", &M::Preco},
    {"Estoque", &M::Estoque},
    {"Fatorconversao", &M::Fatorconversao},
    {"Precoprazo", &M::Precoprazo},
    {"Precoatacado", &M::Precoatacado},
    {"Margemlucro", &M::Margemlucro},
    {"Fatorsecundario", &M::Fatorsecundario},
    {"Comissao", &M::Comissao},
    {"Peso", &M::Peso},
    {"Estoquef", &M::Estoquef},
    {"Estoqueg", &M::Estoqueg},
    {"G_pontocompra", &M::G_pontocompra},
    {"G_minimo", &M::G_minimo},
    {"G_maximo", &M::G_maximo},
    {"Margem1pp", &M::Margem1pp},
    {"Margem2pp", &M::Margem2pp},
    {"Margem1pa", &M::Margem1pa},
    {"Margem2pa", &M::Margem2pa},
    {"Margemlucro2", &M::Margemlucro2},
    {"Descontomaximo", &M::Descontomaximo},
    {"Data_atualizacao", &M::Data_atualizacao},
}};

// Below 10^15 units a value has at most 15 significant digits, which a double carries exactly.
constexpr std::int64_t kExactMoneyUnits = 1'000'000'000'000'000;

// Being noreturn, it lets the converters end in a call to it without a return statement after it.
[[noreturn]] void ThrowMember(const std::string& member, const std::string& problem) {
  throw EConvertError("Membro \"" + member + "\" do produto: " + problem);
}

// Units are ten-thousandths. 30000 units leave no remainder and become the integer 3; 125000 units
// become 12.5. The limit of 10^15 units is 100000000000 in whole money, and that value itself is
// already refused.
JsonValue MoneyToJson(Currency value, const std::string& member) {
  const std::int64_t units = value.Units();
  if (units >= kExactMoneyUnits || units <= -kExactMoneyUnits) {
    ThrowMember(member, "valor " + value.ToString() + " excede 15 dígitos significativos");
  }
  if (units % 10000 == 0) return units / 10000;
  return static_cast<double>(units) / 10000.0;
}

int IntegerFromJson(const JsonValue& value, const std::string& member) {
  std::int64_t number = 0;
  if (value.is_number_integer()) {
    // An unsigned value above the signed 64-bit range would wrap in the conversion below,
    // 18446744073709551615 to -1, and then pass the final check; so it is compared while still
    // unsigned.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      ThrowMember(member, "inteiro fora da faixa: " + value.dump());
    }
    number = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // 5.0 is accepted as 5 and 5.5 refused. The bound of 4e9 keeps the cast to 64 bits defined;
    // 3e9 passes it and is stopped by the int range check below.
    if (d != std::trunc(d) || std::fabs(d) > 4e9) {
      ThrowMember(member, "número inteiro esperado: " + value.dump());
    }
    number = static_cast<std::int64_t>(d);
  } else {
    ThrowMember(member, "número inteiro esperado");
  }
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    ThrowMember(member, "inteiro fora da faixa: " + value.dump());
  }
  return static_cast<int>(number);
}

Currency MoneyFromJson(const JsonValue& value, const std::string& member) {
  try {
    // Unsigned numbers also count as integers in the JSON library, so this branch must come before
    // the general integer one, where a huge value would turn negative.
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // Caught a few lines below, where the member's name and the value are added, as for range
        // errors raised by Currency itself.
        throw EConvertError("fora da faixa");
      }
      return Currency::FromInt(static_cast<std::int64_t>(n));
    }
    if (value.is_number_integer()) return Currency::FromInt(value.get<std::int64_t>());
    if (value.is_number_float()) return Currency::FromDouble(value.get<double>());
  } catch (const EConvertError&) {
    ThrowMember(member, "valor monetário fora da faixa: " + value.dump());
  }
  // Reached by text, booleans, objects and arrays: no number branch took the value.
  ThrowMember(member, "número esperado");
}

// Layouts of the part before the offset, longest first.
constexpr std::string_view kIsoMasks[] = {
    "yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz",
    "yyyy'-'mm'-'dd'T'hh':'nn':'ss",
    "yyyy'-'mm'-'dd'T'hh':'nn",
    "yyyy'-'mm'-'dd",
};

// ISO 8601 date, with or without time, fraction and offset; the result is UTC.
TDateTime DateTimeFromIso(std::string_view text, const std::string& member) {
  // Works on a copy that is trimmed step by step. "2024-03-05T10:20:30.5-03:00" loses its
  // six-character offset, giving 180 minutes to add; the fraction becomes ".500"; the
  // second-longest-to-none search matches the full mask, and the result is 13:20:30.500.
  std::string local(text);
  long long offsetMinutes = 0;  // to add to the local time to get UTC
  if (!local.empty() && (local.back() == 'Z' || local.back() == 'z')) {
    local.pop_back();
  } else if (local.size() > 10 && HasTimeZoneSuffix(local)) {
    offsetMinutes = UTCOffsetMinutesFromText(local);
    local.resize(local.size() - 6);
  }
  // The fraction as milliseconds: filled to three digits, finer digits cut.
  if (const auto dot = local.find('.'); dot != std::string::npos) {
    // The first resize only lengthens, thanks to max, and the second only cuts: ".5" becomes
    // ".500" and ".123456" becomes ".123". dot + 4 is the length up to and including three digits.
    local.resize(std::max(dot + 4, local.size()), '0');
    local.resize(dot + 4);
  }
  for (std::string_view mask : kIsoMasks) {
    TDateTime value = 0;
    if (TryParseDateTime(mask, local, value)) {
      try {
        // The offset is in minutes and the shift in milliseconds: 180 minutes add 10800000.
        return IncMilliseconds(value, offsetMinutes * 60000);
      } catch (const EConvertError&) {
        // A shift out of the date range ends in the same error as text that fits no mask.
        break;
      }
    }
  }
  ThrowMember(member, "data ISO 8601 inválida: \"" + std::string(text) + "\"");
}

}  // namespace

std::string ProdutoField::JsonName() const {
  std::string out(name);
  // Only the first letter changes, by the ASCII distance of 32: "D_cor" becomes "d_cor". FromJson
  // looks members up by this exact spelling.
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] + 32);
  return out;
}

std::string ProdutoField::ColumnName() const {
  // Letters are raised by ASCII arithmetic, independent of the locale; underscores stay, so
  // "D_cor" becomes "D_COR".
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

const std::array<ProdutoField, kProdutoFieldCount>& ProdutoFields() {
  return kFields;
}

JsonValue TProdutoModel::ToJson() const {
  JsonValue object = JsonValue::object();
  // Every field is written whatever its value, so products from a partial select also carry the
  // members that were not read, with their defaults.
  for (const ProdutoField& field : kFields) {
    const std::string name = field.JsonName();
    std::visit(ProdutoFieldVisitor{
                   [&](std::string M::*m) { object[name] = this->*m; },
                   [&](int M::*m) { object[name] = this->*m; },
                   [&](Currency M::*m) { object[name] = MoneyToJson(this->*m, name); },
                   [&](TDateTime M::*m) { object[name] = FormatIsoDateTimeUTC({}, this->*m); },
               },
               field.member);
  }
  return object;
}

TProdutoModel TProdutoModel::FromJson(const JsonValue& object) {
  if (!object.is_object()) throw EConvertError("Produto em JSON deve ser um objeto");
  TProdutoModel produto;
  for (const ProdutoField& field : kFields) {
    const std::string name = field.JsonName();
    const auto it = object.find(name);
    // An absent member and an explicit null mean the same: the default stays. Members outside the
    // table are never looked at, so they are ignored.
    if (it == object.end() || it->is_null()) continue;
    const JsonValue& value = *it;
    std::visit(ProdutoFieldVisitor{
                   [&](std::string M::*m) {
                     // No conversion between types takes place: a code sent as the number 12 for a
                     // text member is refused, not turned into "12".
                     if (!value.is_string()) ThrowMember(name, "texto esperado");
                     produto.*m = value.get<std::string>();
                   },
                   [&](int M::*m) { produto.*m = IntegerFromJson(value, name); },
                   [&](Currency M::*m) { produto.*m = MoneyFromJson(value, name); },
                   [&](TDateTime M::*m) {
                     if (!value.is_string()) ThrowMember(name, "data em texto ISO 8601 esperada");
                     produto.*m = DateTimeFromIso(value.get_ref<const std::string&>(), name);
                   },
               },
               field.member);
  }
  return produto;
}

JsonValue ProdutosToJson(const std::vector<TProdutoModel>& produtos) {
  JsonValue array = JsonValue::array();
  for (const TProdutoModel& produto : produtos) array.push_back(produto.ToJson());
  return array;
}

std::vector<TProdutoModel> ProdutosFromJson(const JsonValue& array) {
  if (!array.is_array()) throw EConvertError("Lista de produtos em JSON deve ser um array");
  std::vector<TProdutoModel> produtos;
  produtos.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    // One bad product rejects the whole list. The position added to the message counts from 1, so
    // a fault in array[1] reads "Produto 2 da lista: ...".
    try {
      produtos.push_back(TProdutoModel::FromJson(array[i]));
    } catch (const EConvertError& e) {
      throw EConvertError("Produto " + std::to_string(i + 1) + " da lista: " + e.what());
    }
  }
  return produtos;
}

std::string JsonText(const JsonValue& value) {
  // dump() raises when a string is not valid UTF-8; callers then get EConvertError, as for the
  // other conversion failures here.
  try {
    return value.dump();
  } catch (const JsonValue::exception& e) {
    throw EConvertError(std::string("JSON não pode ser escrito: ") + e.what());
  }
}

JsonValue ParseJsonText(std::string_view text, std::size_t maxBytes) {
  // Checked before parsing, so oversized text costs no parsing work; text of exactly maxBytes is
  // still accepted.
  if (text.size() > maxBytes) {
    throw EConvertError("JSON com " + std::to_string(text.size()) + " bytes excede o limite de " +
                        std::to_string(maxBytes));
  }
  try {
    return JsonValue::parse(text);
  } catch (const JsonValue::exception& e) {
    throw EConvertError(std::string("JSON inválido: ") + e.what());
  }
}

}  // namespace orv
