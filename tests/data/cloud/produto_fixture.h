/*
 * Gives the product tests a common sample and the means to compare it. FullProduto() builds the
 * product that tests store, serialise or modify, Money() writes its amounts in raw units, and
 * DbRestSchema() loads the script from which the DAO tests create their database. PrintTo() is
 * picked up by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
 * TProdutoModel.
 */
#pragma once

// A product with every field set to a value of its own, and the database of the local product
// service made from its schema.

#include <ostream>
#include <string>

#include "data/cloud/produto_model.h"
#include "dfe/time/date_time.h"
#include "platform/db/script.h"
#include "tests/support/temp_dir.h"

namespace orv {

// Failures show the product as JSON.
inline void PrintTo(const TProdutoModel& produto, std::ostream* os) {
  // ToJson() throws on amounts too large to travel exactly, and a throw here would replace the
  // failure being reported. Invalid UTF-8 does not throw, since the replace handler substitutes
  // the bad bytes.
  try {
    *os << produto.ToJson().dump(-1, ' ', false, JsonValue::error_handler_t::replace);
  } catch (const std::exception& e) {
    *os << "(product not writable as JSON: " << e.what() << ")";
  }
}

}  // namespace orv

namespace orv::test {

// One unit is 1/10000, so Money(120000) is 12.0000 and Money(1) is 0.0001.
inline Currency Money(std::int64_t units) {
  return Currency::FromUnits(units);
}

inline TProdutoModel FullProduto() {
  // Designated initialisers must follow the declaration order of the members. The values probe
  // limits: quotes, backslash, line break and tab need JSON escapes, Marca is the largest 32-bit
  // integer and Pacote the smallest, written as a subtraction because 2147483648 does not fit an
  // int. The golden JSON text is compared with this product, so a change here needs the same
  // change there.
  return TProdutoModel{
      .Empresa = "1",
      .Codigoproduto = "CP-0042",
      .Descricao = "Açúcar \"cristal\" 1kg \\ refinado",
      .Unidade = "UN",
      .Ncm = "17019900",
      .Codigobarras = "7891234567895",
      .Tipoproduto = "00",
      .Codigoanp = "210203001",
      .Codigogerencial = "G-77",
      .Unsaida = "CX",
      .Tipagem = "T1",
      .Item = "IT-9",
      .Locacao = "A3-P2",
      .Descricaoalongada = "Linha 1\nLinha 2\tcom tab",
      .Aplicacao = "Uso culinário €",
      .D_cor = "branco",
      .D_tamanho = "M",
      .D_largura = "10cm",
      .D_altura = "20cm",
      .D_profundidade = "5cm",
      .D_capacidade = "1L",
      .Md5 = "0123456789ABCDEF0123456789ABCDEF",
      .Enquadramentoipi = "999",
      .Iat = "A",
      .Ippt = "T",
      .Stecf = "F1",
      .Cest = "1700100",
      .Codigobalanca = "B12",
      .Codigoservico = "S34",
      .Codigo = 42,
      .Tributacao = 1,
      .Lubrificante = 2,
      .Grupo = 3,
      .Subgrupo = 4,
      .Marca = 2147483647,
      .Produtosecundario = 6,
      .Tributacaosuperior = 7,
      .Isentoipi = 8,
      .Ativo = 9,
      .Grade_pai = 10,
      .Grade_filho = 11,
      .Controlelote = 12,
      .Pacote = -2147483647 - 1,
      .Permitemudarvalor = 14,
      .Idgrupoimpressao = 15,
      .Temobscomanda = 16,
      .Usaprecobalanca = 17,
      .Validadebalanca = 18,
      .Produtocompermissao = 19,
      .Estoquesecundario = -20,
      .Customedio = Money(31416),
      .Custovenda = Money(45000),
      .Preco = Money(120000),
      .Estoque = Money(-72500),
      .Fatorconversao = Money(1),
      .Precoprazo = Money(139900),
      .Precoatacado = Money(115000),
      .Margemlucro = Money(333333),
      .Fatorsecundario = Money(20000),
      .Comissao = Money(17500),
      .Peso = Money(3500),
      .Estoquef = Money(1000000),
      .Estoqueg = Money(999999999999999),
      .G_pontocompra = Money(50000),
      .G_minimo = Money(15000),
      .G_maximo = Money(500000),
      .Margem1pp = Money(101000),
      .Margem2pp = Money(202000),
      .Margem1pa = Money(303000),
      .Margem2pa = Money(404000),
      .Margemlucro2 = Money(-5000),
      .Descontomaximo = Money(0),
      .Data_atualizacao = EncodeDateTime(2024, 3, 15, 13, 45, 30, 250),
  };
}

// The schema of "DB_REST.FDB".
inline std::string DbRestSchema() {
  return ReadFile(ORV_SOURCE_DIR "/data/cloud/db_rest.sql");
}

}  // namespace orv::test
