/*
 * Checks the report expression language from source text to the text a memo shows. An expression
 * is parsed first and then evaluated against a context, which supplies fields, variables and
 * functions by name; the fake context here answers from one data set, one map and one function
 * registry. The resulting value becomes text through the context's formatter, in Brazilian style.
 * Further tests take the template splitter, the registry and the data set on their own. A data set
 * needs its fields declared and a record appended before values can be set.
 */
#include "platform/report/expression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dfe/config/report_formats.h"
#include "dfe/time/date_time.h"
#include "platform/report/data_set.h"
#include "platform/report/functions.h"
#include "platform/report/report_error.h"
#include "platform/report/text.h"

namespace orv::report {
namespace {

// One data set "Nota" of one record and a few variables.
class FakeContext : public EvalContext {
 public:
  FakeContext() {
    nota.AddField("Numero", FieldType::Integer);
    nota.AddField("Valor", FieldType::Float);
    nota.AddField("Emissao", FieldType::DateTime);
    nota.AddField("Nome", FieldType::Text, 20);
    nota.AddField("Vazio", FieldType::Text);
    nota.Append();
    nota.SetNumber("Numero", 123);
    // Enough digits to show the difference between the plain display, 1234567,891, and a format
    // with thousands separators that rounds to 1.234.567,89.
    nota.SetNumber("Valor", 1234567.891);
    nota.SetDateTime("Emissao", EncodeDateTime(2024, 3, 5, 14, 7, 9));
    nota.SetText("Nome", "  José da Silva  ");
    // The name and the number of parameters are read from the declaration. The function can use
    // args[0] without a check because a call with the wrong number of arguments is refused first,
    // as the error cases show.
    functions.Add("function SONUMEROS(s: String) : String", "ORVALIA",
                  [](std::span<const Value> args) {
                    std::string out;
                    for (char c : args[0].TextRef()) {
                      if (c >= '0' && c <= '9') out += c;
                    }
                    return Value::Text(out);
                  });
  }
  Value DataField(std::string_view ds, std::string_view field) override {
    if (!EqualsNoCase(ds, nota.UserName()))
      throw ReportError("unknown data set " + std::string(ds));
    // Always reads the first record, the only one there is. An unknown field is reported by the
    // data set itself.
    return nota.Get(0, field);
  }
  Value Variable(std::string_view name) override {
    // The name is lowered before the search, so the keys of the map must be in lower case or they
    // would never be found.
    auto it = variables.find(LowerAscii(name));
    if (it == variables.end()) throw ReportError("unknown variable " + std::string(name));
    return it->second;
  }
  const FunctionEntry* Function(std::string_view name) override { return functions.Find(name); }
  const ValueFormatter& Formatter() override { return formats; }

  DataSet nota{"Nota"};
  FunctionRegistry functions;
  std::map<std::string, Value> variables{
      {"page", Value::Number(2)}, {"possuinfe", Value::Text("S")}, {"zero", Value::Number(0)}};
  BrazilianReportFormats formats;
};

TEST(Expression, EvaluatesOperandsOperatorsAndFunctions) {
  struct Case {
    const char* expression;
    const char* text;  // the result as a memo shows it
  };
  // Text is counted in characters: "José da Silva" has length 13 although it takes 14 bytes. Copy
  // counts from 1 and gives what there is when asked for too much. An empty field equals '' in a
  // comparison and counts as 0 in a sum.
  const Case cases[] = {
      {"<Nota.\"Numero\">", "123"},
      {"Nota.\"Numero\" + 1", "124"},
      {"nota.\"numero\"", "123"},  // names without regard to case
      {"<Nota.\"Valor\">", "1234567,891"},
      {"FormatFloat(',0.00', <Nota.\"Valor\">)", "1.234.567,89"},
      {"FormatFloat(',0.0000', 2.5)", "2,5000"},
      {"FormatDateTime('dd/mm/yyyy hh:nn:ss', <Nota.\"Emissao\">)", "05/03/2024 14:07:09"},
      {"<Nota.\"Emissao\">", "05/03/2024 14:07:09"},
      {"Trim(<Nota.\"Nome\">)", "José da Silva"},
      {"UpperCase(Trim(<Nota.\"Nome\">))", "JOSÉ DA SILVA"},
      {"Length(Trim(<Nota.\"Nome\">))", "13"},
      {"Copy(Trim(<Nota.\"Nome\">), 1, 4)", "José"},
      {"Copy('abc', 3, 10)", "c"},
      {"Copy('abc', 4, 1)", ""},
      {"'Página ' + <Page>", "Página 2"},
      {"'it''s'", "it's"},
      {"<Page> * 3 - 1", "5"},
      {"10 / 4", "2,5"},
      {"-<Page> + 1", "-1"},
      {"IIF(<PossuiNFe> = 'S', 'com nota', 'sem nota')", "com nota"},
      {"IIF(Page > 5, 1 / Zero, 'lazy')", "lazy"},  // the branch not taken is not evaluated
      {"<Page> = 2 and not (<PossuiNFe> <> 'S')", "True"},
      {"<Page> >= 3 or <Nota.\"Vazio\"> = ''", "True"},
      {"<Nota.\"Vazio\">", ""},
      {"<Nota.\"Vazio\"> + 1", "1"},
      {"'10' < '9'", "True"},  // texts compare as texts
      {"10 < 9", "False"},
      {"SoNumeros('12.345-678')", "12345678"},
      {"sonumeros(<Nota.\"Nome\">)", ""},
  };
  FakeContext context;
  for (const Case& c : cases) {
    // Caught for each row, so an expression that throws is reported with its text and the
    // remaining rows still run.
    try {
      EXPECT_EQ(Expression::Parse(c.expression).Evaluate(context).DisplayText(context.formats),
                c.text)
          << c.expression;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.expression << ": " << e.what();
    }
  }
}

TEST(Expression, ErrorsNameWhatFailed) {
  struct Case {
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {"1 +", "operand missing"},
      {"(1 + 2", "\")\" missing"},
      {"'open", "unclosed quote"},
      {"<Nota.\"Valor\"", "unclosed <"},
      {"1 2", "unexpected \"2\""},
      {"Desconhecida(1)", "unknown function Desconhecida"},
      {"Trim('a', 'b')", "Trim takes 1 argument(s), not 2"},
      {"SONUMEROS()", "SONUMEROS takes 1 argument(s), not 0"},
      {"<Outra.\"Campo\">", "unknown data set Outra"},
      {"<Nota.\"Falta\">", "Falta"},
      {"<NaoExiste>", "unknown variable NaoExiste"},
      {"1 / Zero", "division by zero"},
      {"'abc' * 2", "\"abc\" is not a number"},
      {"IIF('talvez', 1, 2)", "\"talvez\" is not a Boolean"},
  };
  FakeContext context;
  for (const Case& c : cases) {
    // Stays in place if nothing is thrown, so an expression that wrongly succeeds fails the search
    // below with a readable text.
    std::string message = "(no error)";
    try {
      // Parsing and evaluating share one try, because the table mixes errors of syntax with errors
      // that appear only when values are looked up or computed.
      Expression::Parse(c.expression).Evaluate(context);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.expression << " gave: " << message;
  }
}

TEST(TextTemplate, SplitsTextAndExpressionsAndKnowsTheVariablesRead) {
  // Three literals alternate with three expressions, which makes six parts. The "]" inside quotes
  // belongs to the last expression and does not close it.
  auto t = TextTemplate::Compile("Página [Page] de [TotalPages] - [IIF(<x> = ']', 'a', 'b')]");
  ASSERT_EQ(t.Parts().size(), 6u);
  EXPECT_EQ(t.Parts()[0].literal, "Página ");
  EXPECT_EQ(t.Parts()[5].expression->Text(), "IIF(<x> = ']', 'a', 'b')");
  EXPECT_TRUE(t.UsesVariable("totalpages"));
  // Found although it stands inside a function call and not directly between the brackets.
  EXPECT_TRUE(t.UsesVariable("x"));
  EXPECT_FALSE(t.UsesVariable("line"));
  // With braces as delimiters the angle brackets outside them are plain text, so the parts are
  // "<b>", the expression and "</b>".
  auto custom = TextTemplate::Compile("<b>{<Page>}</b>", '{', '}');
  ASSERT_EQ(custom.Parts().size(), 3u);
  EXPECT_TRUE(custom.UsesVariable("page"));
  EXPECT_THROW(TextTemplate::Compile("Total [Page"), ReportError);
}

TEST(FunctionRegistry, ReadsNamesAndParameterCountsFromDeclarations) {
  struct Case {
    const char* declaration;
    const char* name;
    std::size_t parameters;
  };
  // Parameters are counted by name and not by type: six names sharing one String count as six. The
  // rows also cover the const word, an empty list, a capital in "Function" and a final semicolon.
  const Case cases[] = {
      {"function SONUMEROS(s: String) : String", "SONUMEROS", 1},
      {"function NOMEMES(s: Double; i: Integer) : String", "NOMEMES", 2},
      {"function GetPayLoadStatic(Valor, ChavePix, NomeRazao, Descricao, Cidade, TXID : String) : "
       "String",
       "GetPayLoadStatic", 6},
      {"function QuotedString(const S: string): string", "QuotedString", 1},
      {"Function BuscaEstoque(IDProduto: Integer): Currency;", "BuscaEstoque", 1},
      {"function Agora(): TDateTime", "Agora", 0},
  };
  FunctionRegistry registry;
  for (const Case& c : cases) {
    registry.Add(c.declaration, "ORVALIA", [](std::span<const Value>) { return Value(); });
    const FunctionEntry* entry = registry.Find(c.name);
    ASSERT_NE(entry, nullptr) << c.declaration;
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->parameterCount, c.parameters) << c.declaration;
    EXPECT_EQ(entry->category, "ORVALIA");
  }
  // A name registered again in another case replaces the first one.
  registry.Add("function sonumeros(texto: String): String", "ORVALIA",
               [](std::span<const Value>) { return Value::Text("novo"); });
  // The count is unchanged, so the entry was replaced and not added; the call below then gives the
  // new function's result.
  EXPECT_EQ(registry.Entries().size(), std::size(cases));
  EXPECT_EQ(registry.Find("SoNumeros")->call({}).TextRef(), "novo");
  // Refused for a missing "function" keyword, a missing name and a name that begins with a digit.
  for (const char* bad :
       {"procedure X(a: Integer)", "function (a: Integer): String", "function 1X(a): String"}) {
    EXPECT_THROW(registry.Add(bad, "", nullptr), std::invalid_argument) << bad;
  }
}

TEST(DataSet, TypedFieldsCutTextsAndNameTheirErrors) {
  DataSet ds("Itens");
  ds.AddField("Descricao", FieldType::Text, 5);
  ds.AddField("Qtd", FieldType::Integer);
  // Field names differing only in case are the same field, so this is a duplicate.
  EXPECT_THROW(ds.AddField("DESCRICAO", FieldType::Text), std::invalid_argument);
  EXPECT_THROW(ds.SetText("Descricao", "x"), std::invalid_argument);  // no record yet
  ds.Append();
  // Each of these letters takes two bytes, so the five that are kept fill ten bytes.
  ds.SetText("descricao", "ÁÉÍÓÚÇ");  // cut after five characters, not five bytes
  EXPECT_EQ(ds.Get(0, "DESCRICAO").TextRef(), "ÁÉÍÓÚ");
  // The fraction is dropped, not rounded: 7.9 is stored as 7.
  ds.SetNumber("Qtd", 7.9);
  EXPECT_EQ(ds.Get(0, "Qtd").AsNumber(), 7);
  // A plain try is used because the message matters too: it must name the field.
  try {
    ds.SetText("Qtd", "sete");
    ADD_FAILURE() << "a text went into an integer field";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Qtd"), std::string::npos);
  }
  try {
    ds.SetText("Falta", "x");
    ADD_FAILURE() << "an unknown field was written";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Itens has no field Falta"), std::string::npos);
  }
  EXPECT_TRUE(ds.Get(0, "Descricao").IsText());
  ds.Append();
  // A new record starts with null fields and takes nothing over from the record before it.
  EXPECT_TRUE(ds.Get(1, "Descricao").IsNull());
  EXPECT_EQ(ds.RecordCount(), 2u);
}

}  // namespace
}  // namespace orv::report
