#pragma once

// The product record exchanged with the cloud services, and its JSON form.
//
// Every field carries the PRODUTOS column of the same name. In JSON a product is one object whose
// members are the fields in declaration order, named by the field name with a lower-case first
// letter ("empresa", "g_pontocompra"): texts as strings, integers and money as numbers, the date
// in ISO 8601 as UTC ("2024-03-15T13:45:30.000Z"; the value is taken as UTC as it is). A list of
// products is an array of such objects in list order.
//
// Reading takes the members in any order; an absent or null member keeps its default, an unknown
// one is ignored. A member of the wrong type, an integer outside 32 bits, money beyond four
// decimals' reach or a date that is not ISO 8601 raises EConvertError naming the member. Money is
// written exactly while it has at most 15 significant digits (every NUMERIC(15,4) value); a larger
// amount raises EConvertError instead of travelling rounded.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "dfe/text/currency.h"
#include "platform/clock.h"

namespace orv {

// Members keep the order they were written in.
using JsonValue = nlohmann::ordered_json;

class TProdutoDao;

struct TProdutoModel {
  // Texts.
  std::string Empresa;
  std::string Codigoproduto;
  std::string Descricao;
  std::string Unidade;
  std::string Ncm;
  std::string Codigobarras;
  std::string Tipoproduto;
  std::string Codigoanp;
  std::string Codigogerencial;
  std::string Unsaida;
  std::string Tipagem;
  std::string Item;
  std::string Locacao;
  std::string Descricaoalongada;
  std::string Aplicacao;
  std::string D_cor;
  std::string D_tamanho;
  std::string D_largura;
  std::string D_altura;
  std::string D_profundidade;
  std::string D_capacidade;
  std::string Md5;
  std::string Enquadramentoipi;
  std::string Iat;
  std::string Ippt;
  std::string Stecf;
  std::string Cest;
  std::string Codigobalanca;
  std::string Codigoservico;
  // Integers.
  int Codigo = 0;
  int Tributacao = 0;
  int Lubrificante = 0;
  int Grupo = 0;
  int Subgrupo = 0;
  int Marca = 0;
  int Produtosecundario = 0;
  int Tributacaosuperior = 0;
  int Isentoipi = 0;
  int Ativo = 0;
  int Grade_pai = 0;
  int Grade_filho = 0;
  int Controlelote = 0;
  int Pacote = 0;
  int Permitemudarvalor = 0;
  int Idgrupoimpressao = 0;
  int Temobscomanda = 0;
  int Usaprecobalanca = 0;
  int Validadebalanca = 0;
  int Produtocompermissao = 0;
  int Estoquesecundario = 0;
  // Money and quantities (four decimals).
  Currency Customedio;
  Currency Custovenda;
  Currency Preco;
  Currency Estoque;
  Currency Fatorconversao;
  Currency Precoprazo;
  Currency Precoatacado;
  Currency Margemlucro;
  Currency Fatorsecundario;
  Currency Comissao;
  Currency Peso;
  Currency Estoquef;
  Currency Estoqueg;
  Currency G_pontocompra;
  Currency G_minimo;
  Currency G_maximo;
  Currency Margem1pp;
  Currency Margem2pp;
  Currency Margem1pa;
  Currency Margem2pa;
  Currency Margemlucro2;
  Currency Descontomaximo;
  // Date and time.
  TDateTime Data_atualizacao = 0;

  bool operator==(const TProdutoModel&) const = default;

  JsonValue ToJson() const;
  static TProdutoModel FromJson(const JsonValue& object);

  // The local product service: JSON in and out over the product data access (by default the one
  // on TSistemaControl's connection). Incluir and Alterar store the product and return it; Obter
  // gives the array of the stored products. Errors of the database reach the caller.
  static JsonValue Incluir(const JsonValue& produto, TProdutoDao& dao);
  static JsonValue Alterar(const JsonValue& produto, TProdutoDao& dao);
  static void Excluir(int id, TProdutoDao& dao);
  static JsonValue Obter(TProdutoDao& dao);
  static std::int64_t GetId(std::int64_t n, TProdutoDao& dao);
  static JsonValue Incluir(const JsonValue& produto);
  static JsonValue Alterar(const JsonValue& produto);
  static void Excluir(int id);
  static JsonValue Obter();
  static std::int64_t GetId(std::int64_t n);
};

// One field of TProdutoModel: its name (the column's, capital first letter and lower case rest)
// and where it lives.
struct ProdutoField {
  using Member = std::variant<std::string TProdutoModel::*, int TProdutoModel::*,
                              Currency TProdutoModel::*, TDateTime TProdutoModel::*>;
  std::string_view name;
  Member member;

  std::string JsonName() const;    // first letter lower case: "g_pontocompra"
  std::string ColumnName() const;  // upper case: "G_PONTOCOMPRA"
};

// Visitor of a field's member: one callable per member type.
template <class... F>
struct ProdutoFieldVisitor : F... {
  using F::operator()...;
};

inline constexpr std::size_t kProdutoFieldCount = 73;
// The fields in declaration order.
const std::array<ProdutoField, kProdutoFieldCount>& ProdutoFields();

JsonValue ProdutosToJson(const std::vector<TProdutoModel>& produtos);
// Raises EConvertError when the value is not an array of objects, naming the failing position.
std::vector<TProdutoModel> ProdutosFromJson(const JsonValue& array);

// Compact JSON text (UTF-8 as it is). Raises EConvertError for text that is not valid UTF-8.
std::string JsonText(const JsonValue& value);
// Parses one JSON document of at most `maxBytes`; EConvertError otherwise.
JsonValue ParseJsonText(std::string_view text, std::size_t maxBytes = 16u << 20);

}  // namespace orv
