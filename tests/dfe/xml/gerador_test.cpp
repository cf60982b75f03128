/*
 * Runs a TGerador through its public calls and compares the XML, the TXT text and the alert list
 * it builds with exact expected strings. Nearly every test fills a table of cases, gives each case
 * a new generator, sets its Opcoes, calls wCampo, wGrupo or a CNPJ/CPF routine, and then reads
 * ArquivoFormatoXML and ListaDeAlertas. Both members grow from call to call, so tests that keep
 * one generator check the accumulated result, and the order of their calls matters. Group calls
 * also move the tag path that alerts quote. The last tests cover the TXT layout, saving to disk
 * and a free digit routine.
 */
#include "dfe/xml/gerador.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using enum TpcnTipoCampo;
using Alerts = std::vector<std::string>;

// Labels a failed expectation with its case, because one loop runs many cases and the failing
// source line alone would not tell them apart.
std::string Row(const std::string& name) {
  return "row: " + name;
}

// ---- Field formatting by type ----

struct FormatCase {
  // The first six members are the inputs of one wCampo call and xml is the complete output
  // expected from it.
  std::string name;
  TpcnTipoCampo tipo;
  std::int16_t min, max, ocorrencias;
  Variant valor;
  std::string xml;
};

// Covers conversion only: the values fit their bounds, so an alert in any row is a failure.
TEST(GeradorTest, FormatsEveryFieldType) {
  const TDateTime day = EncodeDate(2024, 3, 1);
  const TDateTime moment = EncodeDateTime(2024, 3, 1, 10, 20, 30);
  const TDateTime time = EncodeTime(9, 5, 7);
  // Rows worth knowing before changing a conversion: tcInt turns 7.5 into 0 instead of truncating
  // to 7, and 3000000000 into 0 because it exceeds 2147483647, while tcInt64 keeps it. Decimals
  // round halves away from zero, so 10.125 gives 10.13 and -10.125 gives -10.13. Text that is not
  // a number gives 0.00 even for tcDe4, with two decimals instead of four. A false boolean is
  // written even when the field is optional.
  const std::vector<FormatCase> cases = {
      {"str trimmed", tcStr, 0, 60, 1, "  Texto livre  ", "<f>Texto livre</f>"},
      {"str from number", tcStr, 0, 60, 1, 1.5, "<f>1.5</f>"},
      {"numstr zero-filled to min", tcNumStr, 5, 9, 1, " 12 ", "<f>00012</f>"},
      {"esp digits", tcEsp, 1, 9, 1, " 0123 ", "<f>0123</f>"},
      {"int zero-filled to min", tcInt, 3, 9, 1, 7, "<f>007</f>"},
      {"int from text", tcInt, 1, 9, 1, " 42 ", "<f>42</f>"},
      {"int from whole double", tcInt, 1, 9, 1, 8.0, "<f>8</f>"},
      {"int from fraction is 0", tcInt, 1, 9, 1, 7.5, "<f>0</f>"},
      {"int from non-number is 0", tcInt, 1, 9, 1, "abc", "<f>0</f>"},
      {"int beyond 32 bits is 0", tcInt, 1, 10, 1, std::int64_t{3000000000}, "<f>0</f>"},
      {"int64 beyond 32 bits", tcInt64, 1, 10, 1, std::int64_t{3000000000}, "<f>3000000000</f>"},
      {"negative int", tcInt, 1, 9, 1, -15, "<f>-15</f>"},
      {"date", tcDat, 10, 10, 1, Variant::FromDateTime(day), "<f>2024-03-01</f>"},
      {"date from text", tcDat, 10, 10, 1, "2024-03-01", "<f>2024-03-01</f>"},
      {"date-time", tcDatHor, 19, 19, 1, Variant::FromDateTime(moment),
       "<f>2024-03-01T10:20:30</f>"},
      {"time", tcHor, 8, 8, 1, Variant::FromDateTime(time), "<f>09:05:07</f>"},
      {"date CFe", tcDatCFe, 8, 8, 1, Variant::FromDateTime(day), "<f>20240301</f>"},
      {"time CFe", tcHorCFe, 6, 6, 1, Variant::FromDateTime(time), "<f>090507</f>"},
      {"due date", tcDatVcto, 10, 10, 1, Variant::FromDateTime(day), "<f>01/03/2024</f>"},
      {"date-time CFe", tcDatHorCFe, 14, 14, 1, Variant::FromDateTime(moment),
       "<f>20240301102030</f>"},
      {"bank-slip date", tcDatBol, 8, 8, 1, Variant::FromDateTime(day), "<f>01032024</f>"},
      {"bool true", tcBoolStr, 4, 5, 1, true, "<f>true</f>"},
      {"bool false is never empty", tcBoolStr, 4, 5, 0, false, "<f>false</f>"},
      {"de1 half away from zero", tcDe1, 1, 9, 1, 1.25, "<f>1.3</f>"},
      {"de2 half away from zero", tcDe2, 1, 15, 1, 10.125, "<f>10.13</f>"},
      {"de2 negative half away", tcDe2, 1, 15, 1, -10.125, "<f>-10.13</f>"},
      {"de3", tcDe3, 1, 15, 1, 2.0005, "<f>2.001</f>"},
      {"de4", tcDe4, 1, 15, 1, 1234.5, "<f>1234.5000</f>"},
      {"de5", tcDe5, 1, 15, 1, 0.1, "<f>0.10000</f>"},
      {"de6", tcDe6, 1, 15, 1, 3, "<f>3.000000</f>"},
      {"de7", tcDe7, 1, 15, 1, 0.1234567, "<f>0.1234567</f>"},
      {"de8", tcDe8, 1, 15, 1, 1.5, "<f>1.50000000</f>"},
      {"de10", tcDe10, 1, 15, 1, 0.25, "<f>0.2500000000</f>"},
      {"decimal from text with comma", tcDe2, 1, 15, 1, "12,5", "<f>12.50</f>"},
      {"decimal from non-number", tcDe4, 1, 15, 1, "abc", "<f>0.00</f>"},
  };
  // A new generator per row keeps the output of earlier rows out of the comparison.
  for (const FormatCase& c : cases) {
    TGerador g;
    g.wCampo(c.tipo, "X01", "f", c.min, c.max, c.ocorrencias, c.valor, "Campo");
    EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << Row(c.name);
    EXPECT_EQ(g.ListaDeAlertas, Alerts{}) << Row(c.name);
  }
}

// Dates differ from numbers here: an unreadable number quietly becomes zero, but unreadable text,
// or a boolean given as a time, raises EConvertError out of wCampo.
TEST(GeradorTest, UnreadableDateRaisesConversionError) {
  TGerador g;
  EXPECT_THROW(g.wCampo(tcDat, "B09", "dEmi", 10, 10, 1, "ontem", "Data"), EConvertError);
  EXPECT_THROW(g.wCampo(tcHor, "B10", "hSaiEnt", 8, 8, 1, true, "Hora"), EConvertError);
}

// ---- Empty values and occurrence ----

struct EmptyCase {
  std::string name;
  TpcnTipoCampo tipo;
  // In these rows ocorrencias 1 is a mandatory field, 0 an optional one that disappears when
  // empty, and -1 a field that is skipped whatever its value.
  std::int16_t min, max, ocorrencias;
  Variant valor;
  // Goes into Opcoes.TagVaziaNoFormatoResumido: true writes an empty element as <f/>, false as
  // <f></f>.
  bool resumido;
  std::string xml;
  Alerts alerts;
};

TEST(GeradorTest, EmptyValuesFollowTheOccurrence) {
  // No group is open in this test, so nothing stands between "TAG:" and the space before "ID:".
  const std::string missing = "TAG: ID:X01/f(Campo) - Nenhum valor informado.";
  // What counts as empty depends on the type. A numeric zero is empty for an optional field but
  // written for a mandatory one, without an alert. The test is made before rounding: 0.001 is not
  // zero, so it is written, as 0.00. A date of 0.5 has no whole day and is empty for tcDatHor, and
  // midnight has no time part and is empty for tcHor. A mandatory text with minimum 0 may be empty
  // without an alert.
  const std::vector<EmptyCase> cases = {
      {"optional str", tcStr, 1, 60, 0, "   ", true, "", {}},
      {"mandatory str", tcStr, 1, 60, 1, "", true, "<f/>", {missing}},
      {"mandatory str long form", tcStr, 1, 60, 1, "", false, "<f></f>", {missing}},
      {"mandatory str min 0", tcStr, 0, 60, 1, "", true, "<f/>", {}},
      {"mandatory int 0", tcInt, 1, 9, 1, 0, true, "<f>0</f>", {}},
      {"optional int 0", tcInt, 1, 9, 0, 0, true, "", {}},
      {"optional int64 0", tcInt64, 1, 9, 0, std::int64_t{0}, true, "", {}},
      {"optional int non-number", tcInt, 1, 9, 0, "x", true, "", {}},
      {"mandatory decimal 0", tcDe2, 1, 15, 1, 0.0, true, "<f>0.00</f>", {}},
      {"optional decimal 0", tcDe2, 1, 15, 0, 0.0, true, "", {}},
      {"optional decimal tiny", tcDe2, 1, 15, 0, 0.001, true, "<f>0.00</f>", {}},
      {"optional date 0", tcDat, 10, 10, 0, Variant::FromDateTime(0), true, "", {}},
      {"mandatory date 0",
       tcDatHor,
       19,
       19,
       1,
       Variant::FromDateTime(0.5),
       true,
       "<f/>",
       {missing}},
      {"optional midnight",
       tcHor,
       8,
       8,
       0,
       Variant::FromDateTime(EncodeDate(2024, 3, 1)),
       true,
       "",
       {}},
      {"mandatory numstr", tcNumStr, 3, 3, 1, "", true, "<f/>", {missing}},
      {"skipped field", tcEsp, 5, 1, -1, "abc", true, "", {}},
  };
  for (const EmptyCase& c : cases) {
    TGerador g;
    g.Opcoes.TagVaziaNoFormatoResumido = c.resumido;
    g.wCampo(c.tipo, "X01", "f", c.min, c.max, c.ocorrencias, c.valor, "Campo");
    EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << Row(c.name);
    EXPECT_EQ(g.ListaDeAlertas, c.alerts) << Row(c.name);
  }
}

// An optional field with an empty value is dropped early unless a TXT layout is on; with one it
// takes the full path. Both must write and raise the same for every type and kind of emptiness.
TEST(GeradorTest, EmptyOptionalFieldsRaiseWhatTheFullPathRaises) {
  // Length limits only; the occurrence is fixed at 0 in the call below, since the early drop
  // concerns optional fields.
  struct Bounds {
    std::int16_t min, max;
  };
  const std::vector<TpcnTipoCampo> tipos = {tcStr, tcStrOrig, tcNumStr, tcEsp, tcInt,
                                           tcInt64, tcDe2, tcDe4, tcDe10, tcDat, tcHor};
  // Besides true empties the list holds near misses, such as 0.001 and the text "0", so that a
  // shortcut that drops too much shows up as a difference in the XML.
  const std::vector<Variant> valores = {
      Variant(),     "",           "   ",         "0",   0,
      std::int64_t{0}, 0.0,        -0.0,          0.001, Currency(),
      Currency::FromUnits(1), Variant::FromDateTime(0), false};
  // Includes a minimum above the maximum and negative limits, where a shortcut could easily
  // disagree with the full length checks.
  const std::vector<Bounds> limites = {{0, 0}, {0, 2}, {1, 3}, {3, 3}, {5, 3}, {1, 15}, {-1, -1}};
  int alertas = 0;
  // The nested loops try every combination: 2 x 2 option settings, 11 types, 13 values and 7
  // bounds, which makes 4004 comparisons.
  for (const bool suprimir : {false, true}) {
    for (const bool somenteValidar : {false, true}) {
      for (const TpcnTipoCampo tipo : tipos) {
        for (std::size_t v = 0; v < valores.size(); ++v) {
          for (const Bounds& b : limites) {
            TGerador cedo;
            TGerador completo;
            // Setting a layout is what sends this generator down the full path; the TXT text it
            // may produce is not compared.
            completo.LayoutArquivoTXT = {"<X01>X|F\u00A8|"};
            std::array<std::string, 2> erros;  // a value a type cannot read raises in both
            // Index 0 is the generator without a layout and index 1 the one with it; both get the
            // same options and the same call.
            for (std::size_t i = 0; i < 2; ++i) {
              TGerador& g = i == 0 ? cedo : completo;
              g.Opcoes.SuprimirDecimais = suprimir;
              g.Opcoes.SomenteValidar = somenteValidar;
              try {
                g.wCampo(tipo, "X01", "f", b.min, b.max, 0, valores[v], "Campo");
              } catch (const EConvertError& e) {
                // The message is kept instead of failing the test, because some pairs of type and
                // value cannot be converted. An entry stays empty when nothing is raised, so an
                // exception on one side only appears as a mismatch below.
                erros[i] = e.what();
              }
            }
            // Names the type by its enum number and the value by its index in valores, so a
            // failure has to be looked up in the lists above.
            const std::string row = "type " + std::to_string(static_cast<int>(tipo)) +
                                    " value " + std::to_string(v) + " bounds " +
                                    std::to_string(b.min) + "," + std::to_string(b.max) +
                                    (suprimir ? " suppressed" : "") +
                                    (somenteValidar ? " validating" : "");
            EXPECT_EQ(erros[0], erros[1]) << row;
            EXPECT_EQ(cedo.ArquivoFormatoXML, completo.ArquivoFormatoXML) << row;
            EXPECT_EQ(cedo.ListaDeAlertas, completo.ListaDeAlertas) << row;
            alertas += static_cast<int>(cedo.ListaDeAlertas.size());
          }
        }
      }
    }
  }
  EXPECT_GT(alertas, 0);  // the table reaches the alerts an empty value can raise

  // Zeros longer than the maximum still raise the size alert, with no value in brackets.
  const std::string maior = "TAG: ID:X01/f(Campo) - Tamanho maior que o máximo permitido.";
  struct Case {
    std::string name;
    TpcnTipoCampo tipo;
    std::int16_t min, max;
    Variant valor;
    Alerts alerts;
  };
  // Decimal bounds are raised by one to leave room for the separator. Zero as tcDe2 is "0.00",
  // four characters: a maximum of 2 becomes 3 and is exceeded, while a maximum of 3 becomes 4 and
  // fits. An empty tcNumStr with minimum 5 is filled to "00000", which is longer than 3. Blank
  // text raises nothing, even with a minimum of 5.
  const std::vector<Case> cases = {
      {"decimal zero over a tiny maximum", tcDe2, 0, 2, Currency(), {maior}},
      {"decimal zero within the maximum", tcDe2, 0, 3, Currency(), {}},
      {"int zero over a zero maximum", tcInt, 0, 0, 0, {maior}},
      {"numstr filled over the maximum", tcNumStr, 5, 3, "", {maior}},
      {"empty esp is not digits", tcEsp, 0, 5, "", {"TAG: ID:X01/f(Campo) - Conteúdo inválido."}},
      {"blank text", tcStr, 5, 3, "  ", {}},
  };
  for (const Case& c : cases) {
    TGerador g;
    g.wCampo(c.tipo, "X01", "f", c.min, c.max, 0, c.valor, "Campo");
    // Nothing is written in any row, even where an alert was raised: the occurrence of 0 decides
    // the output and the bounds decide the alerts.
    EXPECT_EQ(g.ArquivoFormatoXML, "") << Row(c.name);
    EXPECT_EQ(g.ListaDeAlertas, c.alerts) << Row(c.name);
  }
}

// ---- Alert lines ----

TEST(GeradorTest, AlertLinesWithTheDefaultTemplate) {
  struct Case {
    std::string name;
    TpcnTipoCampo tipo;
    std::string id, tag;
    std::int16_t min, max;
    Variant valor;
    std::string descricao;
    std::string alert;
    std::string xml;  // what is still written
  };
  // The path is the opening tags of the two groups opened in the loop, with attributes kept as
  // they were given.
  const std::string path = "TAG:<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><ide>";
  // One character more than the maximum of 60 used in the "too long" row.
  const std::string longText(61, 'x');
  // The bracketed text is the value as given, not as formatted: 12345.5 is written as 12345.50,
  // eight characters against a raised maximum of 6, and the alert shows 12345.5. The CFOP row has
  // a letter O among its digits. Missing and invalid values get no brackets. Blanks around id, tag
  // and description are removed.
  const std::vector<Case> cases = {
      {"missing", tcStr, "B04", "natOp", 1, 60, "", "Descrição da Natureza da Operação",
       path + " ID:B04/natOp(Descrição da Natureza da Operação) - Nenhum valor informado.",
       "<natOp/>"},
      {"too short", tcStr, "C03", "xNome", 2, 60, "A", "Razão Social",
       path + " ID:C03/xNome(Razão Social) - Tamanho menor que o mínimo permitido [A].",
       "<xNome>A</xNome>"},
      {"too long", tcStr, "B04", "natOp", 1, 60, longText, "Natureza",
       path + " ID:B04/natOp(Natureza) - Tamanho maior que o máximo permitido [" + longText + "].",
       "<natOp>" + longText + "</natOp>"},
      {"too long decimal shows the value given", tcDe2, "W16", "vNF", 1, 5, 12345.5, "Total",
       path + " ID:W16/vNF(Total) - Tamanho maior que o máximo permitido [12345.5].",
       "<vNF>12345.50</vNF>"},
      {"invalid digits", tcEsp, "I08", "CFOP", 4, 4, "51O2", "CFOP",
       path + " ID:I08/CFOP(CFOP) - Conteúdo inválido.", "<CFOP>51O2</CFOP>"},
      {"description trimmed", tcStr, " B04 ", " natOp ", 1, 60, "", "  Natureza  ",
       path + " ID:B04/natOp(Natureza) - Nenhum valor informado.", "<natOp/>"},
  };
  for (const Case& c : cases) {
    TGerador g;
    g.wGrupo("NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"", "A01");
    g.wGrupo("ide", "B01");
    // Drops the two group tags so that only the field's own markup is compared. The open-group
    // path is kept apart from this text, so alerts still quote it.
    g.ArquivoFormatoXML.clear();
    g.wCampo(c.tipo, c.id, c.tag, c.min, c.max, 1, c.valor, c.descricao);
    EXPECT_EQ(g.ListaDeAlertas, Alerts{c.alert}) << Row(c.name);
    EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << Row(c.name);
  }
}

// Calls wAlerta directly, which shows that the template is read when the alert is recorded and
// that a message that is empty or only blanks adds no line.
TEST(GeradorTest, AlertTemplateIsReplaceableAndBlankAlertsAreDropped) {
  TGerador g;
  // %ID% stands here twice because each occurrence has to be replaced, not just the first.
  g.Opcoes.FormatoAlerta = "%ID%|%TAG%|%MSG%|%DESCRICAO%|%TAGNIVEL%|%ID%";
  g.wGrupo("emit", "C01");
  g.wAlerta("C02", "CNPJ", "  CNPJ do emitente ", "Conteúdo inválido");
  g.wAlerta("C02", "CNPJ", "CNPJ", "   ");
  g.wAlerta("C02", "CNPJ", "CNPJ", "");
  EXPECT_EQ(g.ListaDeAlertas, Alerts{"C02|CNPJ|Conteúdo inválido|CNPJ do emitente|<emit>|C02"});
}

// ---- Decimals ----

TEST(GeradorTest, DecimalSeparatorBoundsAndSuppressedDecimals) {
  struct Case {
    std::string name;
    char decimalChar;
    bool suprimir;
    TpcnTipoCampo tipo;
    std::int16_t min, max;
    double valor;
    std::string content;
    // Expects exactly one alert when true and none when false; only the number of alerts is
    // checked, not their wording.
    bool tooLong;
  };
  // Without suppression both limits grow by one for the separator: 1-15 accepts the 16 characters
  // of 1234567890123.50 and rejects 17, and a minimum of 5 fills 1.5 up to the six characters of
  // 001.50. With suppression the limits stay as given, so 7 with a minimum of 4 becomes 0007. Only
  // a whole value loses its decimals; 12.5 stays 12.50.
  const std::vector<Case> cases = {
      {"comma separator", ',', false, tcDe2, 1, 15, 1234.5, "1234,50", false},
      {"16 characters fit 1-15", '.', false, tcDe2, 1, 15, 1234567890123.5, "1234567890123.50",
       false},
      {"17 characters exceed 1-15", '.', false, tcDe2, 1, 15, 12345678901234.5, "12345678901234.50",
       true},
      {"filled to the raised minimum", '.', false, tcDe2, 5, 15, 1.5, "001.50", false},
      {"whole value suppressed", '.', true, tcDe2, 1, 15, 12.0, "12", false},
      {"fraction keeps both decimals", '.', true, tcDe2, 1, 15, 12.5, "12.50", false},
      {"suppressed bounds not raised", '.', true, tcDe2, 1, 2, 12.5, "12.50", true},
      {"suppressed whole within bounds", '.', true, tcDe2, 1, 2, 12.0, "12", false},
      {"suppressed fill to plain minimum", '.', true, tcDe3, 4, 15, 7.0, "0007", false},
  };
  for (const Case& c : cases) {
    TGerador g;
    g.Opcoes.DecimalChar = c.decimalChar;
    g.Opcoes.SuprimirDecimais = c.suprimir;
    g.wCampo(c.tipo, "W16", "vNF", c.min, c.max, 1, c.valor, "Total");
    EXPECT_EQ(g.ArquivoFormatoXML, "<vNF>" + c.content + "</vNF>") << Row(c.name);
    EXPECT_EQ(g.ListaDeAlertas.size(), c.tooLong ? 1U : 0U) << Row(c.name);
  }
}

// ---- Text fields ----

TEST(GeradorTest, TextFieldsAreFilteredUnlessAskedNot) {
  struct Case {
    std::string name;
    // The parse flag is the argument of wCampo after the description; when false the text goes out
    // unescaped, as the CDATA row needs.
    bool retirarEspacos, retirarAcentos, parse;
    // Text that replaces each line break. CR LF counts as one break, so "linha 1\r\nlinha 2" gets
    // a single separator, and an empty string joins the lines.
    std::string quebraLinha;
    std::string valor;
    std::string content;
  };
  // Characters outside Windows-1252 become one question mark each, while the euro sign, which that
  // code page has, survives. Control characters turn into blanks but a tab stays. Blanks at the
  // ends go even when RetirarEspacos is off, as the last row shows. One literal is split after
  // \x01 because the following b is a hex digit and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"blanks and ampersand", true, true, true, "", "Peças  &  Serviços", "Pecas &amp; Servicos"},
      {"blanks kept", false, false, true, "", "Peças  &  Serviços", "Peças  &amp;  Serviços"},
      {"markup escaped", true, true, true, "", "a<b>\"c\"'d'",
       "a&lt;b&gt;&quot;c&quot;&#39;d&#39;"},
      {"line breaks replaced", true, true, true, ";", "linha 1\r\nlinha 2\rlinha 3\nfim",
       "linha 1;linha 2;linha 3;fim"},
      {"line breaks removed by default", true, true, true, "", "a\r\nb", "ab"},
      {"cdata unescaped", true, true, false, "", "<![CDATA[<b>x & y</b>]]>",
       "<![CDATA[<b>x & y</b>]]>"},
      {"narrowed to Windows-1252", true, false, true, "", "≥ 5 😀 € ç", "? 5 ? € ç"},
      {"control characters made blanks", true, false, true, "",
       "a\x01"
       "b\x0C c\td\x1F",
       "a b c\td"},
      {"control characters with accents kept", false, false, true, "|", "\x02x\r\ny\x0Bz", "x|y z"},
  };
  for (const Case& c : cases) {
    TGerador g;
    g.Opcoes.RetirarEspacos = c.retirarEspacos;
    g.Opcoes.RetirarAcentos = c.retirarAcentos;
    g.Opcoes.QuebraLinha = c.quebraLinha;
    g.wCampo(tcStr, "Z03", "infCpl", 1, 5000, 1, c.valor, "Informações", c.parse);
    EXPECT_EQ(g.ArquivoFormatoXML, "<infCpl>" + c.content + "</infCpl>") << Row(c.name);
    // The free function must return the same content that wCampo puts between the tags. Its fourth
    // argument is fixed at true here, so rows that skip parsing are left out.
    if (c.parse) {
      EXPECT_EQ(
          FilterXmlFieldText(c.retirarEspacos, c.valor, c.retirarAcentos, true, c.quebraLinha),
          c.content)
          << Row(c.name);
    }
  }
}

// "Ação" has 4 characters but 6 bytes in UTF-8, so limits of 4 to 4 accept it only if characters
// are counted. "Ação!" has 5 characters and 7 bytes: against 6 to 6 it must be reported as too
// short, where a byte count would call it too long.
TEST(GeradorTest, LengthsCountCharactersNotBytes) {
  TGerador g;
  // With accents removed, characters and bytes would be equal in number and the test could not
  // tell the two counts apart.
  g.Opcoes.RetirarAcentos = false;
  g.wCampo(tcStr, "C04", "xFant", 4, 4, 1, "Ação", "Fantasia");
  EXPECT_EQ(g.ListaDeAlertas, Alerts{});
  EXPECT_EQ(g.ArquivoFormatoXML, "<xFant>Ação</xFant>");
  g.wCampo(tcStr, "C04", "xFant", 6, 6, 1, "Ação!", "Fantasia");
  g.wCampo(tcStr, "C04", "xFant", 1, 4, 1, "Ações", "Fantasia");
  EXPECT_EQ(
      g.ListaDeAlertas,
      (Alerts{"TAG: ID:C04/xFant(Fantasia) - Tamanho menor que o mínimo permitido [Ação!].",
              "TAG: ID:C04/xFant(Fantasia) - Tamanho maior que o máximo permitido [Ações]."}));
}

// The attribute text is trimmed and set after the tag name with one blank, in the filled, the
// short empty and the long empty form alike.
TEST(GeradorTest, AttributeGoesInsideTheOpeningTag) {
  TGerador g;
  g.wCampo(tcStr, "Z05", "obsCont", 1, 60, 1, "texto", "Obs", true, "  xCampo=\"campo\"  ");
  g.wCampo(tcStr, "Z05", "obsCont", 1, 60, 1, "", "Obs", true, "xCampo=\"vazio\"");
  // Options are read at each call, so this affects the next field and leaves the text already
  // written alone.
  g.Opcoes.TagVaziaNoFormatoResumido = false;
  g.wCampo(tcStr, "Z05", "obsCont", 0, 60, 1, "", "Obs", true, "xCampo=\"longo\"");
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<obsCont xCampo=\"campo\">texto</obsCont><obsCont xCampo=\"vazio\"/>"
            "<obsCont xCampo=\"longo\"></obsCont>");
}

// SomenteValidar keeps the alerts and drops the markup; the valid VENDA in the middle adds to
// neither.
TEST(GeradorTest, OnlyValidatingRecordsAlertsAndWritesNothing) {
  TGerador g;
  g.Opcoes.SomenteValidar = true;
  g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "", "Natureza");
  g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "VENDA", "Natureza");
  g.wCampo(tcEsp, "I08", "CFOP", 4, 4, 1, "5x02", "CFOP");
  EXPECT_EQ(g.ArquivoFormatoXML, "");
  EXPECT_EQ(g.ListaDeAlertas, (Alerts{"TAG: ID:B04/natOp(Natureza) - Nenhum valor informado.",
                                      "TAG: ID:I08/CFOP(CFOP) - Conteúdo inválido."}));
}

// ---- Groups, path, prefix and indentation ----

TEST(GeradorTest, TagPathFollowsOpenGroups) {
  TGerador g;
  // Names listed between bars stay out of the path. The match is on the bare name, so infNFe is
  // skipped although it is opened with attributes, but its tags are still written to the XML.
  g.SetIgnorarTagNivel("|infNFe|");
  g.wGrupo("NFe", "A01");
  g.wGrupo("infNFe versao=\"4.00\" Id=\"NFe1\"", "A01");
  g.wGrupo("det nItem=\"1\"", "H01");
  g.wGrupo("prod", "I01");
  EXPECT_EQ(g.TagNivel(), "<NFe><det nItem=\"1\"><prod>");
  EXPECT_EQ(g.IDNivel(), "I01");
  g.wGrupo("/prod");
  EXPECT_EQ(g.TagNivel(), "<NFe><det nItem=\"1\">");
  g.wGrupo("/det");
  EXPECT_EQ(g.TagNivel(), "<NFe>");
  g.wGrupo("total", "w01");
  // The id was given as "w01"; IDNivel returns it in upper case.
  EXPECT_EQ(g.IDNivel(), "W01");
  g.wGrupo("/total");
  g.wGrupo("/infNFe");
  g.wGrupo("/NFe");
  EXPECT_EQ(g.TagNivel(), "");
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<NFe><infNFe versao=\"4.00\" Id=\"NFe1\"><det nItem=\"1\"><prod></prod></det>"
            "<total></total></infNFe></NFe>");
}

// Elements and group tags are written whole at any length, short or long.
TEST(GeradorTest, ElementsOfAnyLengthAreWrittenWhole) {
  for (const std::size_t length : {0u, 1u, 248u, 249u, 250u, 251u, 1000u}) {
    SCOPED_TRACE(length);
    const std::string texto(length, 'x');
    TGerador g;
    // The maximum of 2000 lies above the longest text, so no length here breaks the limits. With
    // length 0 the minimum of 0 gives the short form <f/>, while the group keeps its empty
    // attribute.
    g.wCampo(tcStr, "Z01", "f", 0, 2000, 1, texto);
    g.wGrupo("g a=\"" + texto + "\"");
    g.wGrupo("/g");
    EXPECT_EQ(g.ArquivoFormatoXML, (length == 0 ? std::string("<f/>") : "<f>" + texto + "</f>") +
                                       "<g a=\"" + texto + "\"></g>");
  }
}

// Closing a group takes out the first open group of that bare name, wherever it stands; a group
// opened with attributes is only taken out by a "det" close, which cuts the path at "<det".
TEST(GeradorTest, TagPathClosesTheFirstGroupOfTheName) {
  // One wGrupo call and the path expected right after it. The steps share one generator, so each
  // path builds on the one before and a step cannot be moved or removed alone.
  struct Step {
    std::string_view tag;
    std::string_view path;
  };
  // Traces of the rule: "/a" on <a><infAdic><b><a> removes the outer a and leaves the inner one.
  // "/c" finds no bare <c>, because the open tag is <c x="1">, and changes nothing. "/det" matches
  // the start of <detPag> and cuts there, which takes the <e> after it away too. A close with no
  // match, such as "/zz", leaves the path as it is.
  const Step steps[] = {
      {"a", "<a>"},
      {"infAdic", "<a><infAdic>"},  // shares its first byte with an ignored entry
      {"infNFe versao=\"4.00\"", "<a><infAdic>"},
      {"b", "<a><infAdic><b>"},
      {"a", "<a><infAdic><b><a>"},
      {"/a", "<infAdic><b><a>"},
      {"c x=\"1\"", "<infAdic><b><a><c x=\"1\">"},
      {"/c", "<infAdic><b><a><c x=\"1\">"},
      {"/zz", "<infAdic><b><a><c x=\"1\">"},
      {"/b", "<infAdic><a><c x=\"1\">"},
      {"d", "<infAdic><a><c x=\"1\"><d>"},
      {"/d", "<infAdic><a><c x=\"1\">"},
      {"detPag", "<infAdic><a><c x=\"1\"><detPag>"},
      {"e", "<infAdic><a><c x=\"1\"><detPag><e>"},
      {"/det", "<infAdic><a><c x=\"1\">"},
      {"f", "<infAdic><a><c x=\"1\"><f>"},
      {"/a", "<infAdic><c x=\"1\"><f>"},
      {"/f", "<infAdic><c x=\"1\">"},
  };
  TGerador g;
  g.SetIgnorarTagNivel("|infNFe|?xml|");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.tag);
    g.wGrupo(step.tag);
    EXPECT_EQ(g.TagNivel(), step.path);
  }
  // Emptying the ignore list affects only later groups: the path so far is kept and infNFe now
  // enters it.
  g.SetIgnorarTagNivel("");
  g.wGrupo("infNFe");
  EXPECT_EQ(g.TagNivel(), "<infAdic><c x=\"1\"><infNFe>");
}

// The prefix goes on opening and closing group tags and on field elements; a tag that begins with
// a question mark is written without it.
TEST(GeradorTest, PrefixGoesBeforeEveryTagButTheDeclaration) {
  TGerador g;
  g.Prefixo = "ns2:";
  g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
  g.wGrupo("retEnvEvento versao=\"1.00\"", "HR01");
  g.wCampo(tcStr, "HR03", "tpAmb", 1, 1, 1, "2", "Ambiente");
  g.wGrupo("/retEnvEvento");
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns2:retEnvEvento versao=\"1.00\">"
            "<ns2:tpAmb>2</ns2:tpAmb></ns2:retEnvEvento>");
}

// Each open group moves its contents two blanks to the right, and a closing tag returns to the
// column of its opening tag. Every line ends in CR LF, and <a> still starts at column 0 after the
// declaration.
TEST(GeradorTest, IndentedOutputPutsOpeningAndClosingTagsLevel) {
  TGerador g;
  g.Opcoes.IdentarXML = true;
  g.Opcoes.TamanhoIdentacao = 2;
  g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
  g.wGrupo("a", "A");
  g.wGrupo("b", "B");
  g.wCampo(tcInt, "B1", "c", 1, 3, 1, 1, "C");
  g.wCampo(tcStr, "B2", "d", 0, 3, 1, "", "D");
  g.wGrupo("/b");
  g.wGrupo("/a");
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<a>\r\n"
            "  <b>\r\n"
            "    <c>1</c>\r\n"
            "    <d/>\r\n"
            "  </b>\r\n"
            "</a>\r\n");
  // The level must be back at 0 once every group is closed, or whatever is written next would
  // start indented.
  EXPECT_EQ(g.Opcoes.FNivelIdentacao, 0);
}

// ---- CNPJ and CPF ----

TEST(GeradorTest, CnpjOrCpfChosenByLength) {
  struct Case {
    std::string name;
    std::string number;
    // With preencheZeros the number is forced to full length: 13 digits get a leading zero, 15
    // lose the last one, and 191 becomes 00000000191.
    bool obrigatorio, preencheZeros;
    std::string xml;
    Alerts alerts;
  };
  const std::string cnpjInvalid = "TAG: ID:E02/CNPJ(CNPJ) - Conteúdo inválido.";
  const std::string cpfInvalid = "TAG: ID:E03/CPF(CPF) - Conteúdo inválido.";
  const std::string lengthInvalid = "TAG: ID:E02-E03/CNPJ-CPF(CNPJ/CPF) - Conteúdo inválido.";
  // Alerts are compared in order. Without filling, a number of the wrong length draws two
  // complaints, one for its own element and then one for the CNPJ-CPF pair; the 15-digit row has a
  // size alert before them. An empty mandatory number that is not filled gives an empty element
  // and no alert.
  const std::vector<Case> cases = {
      {"formatted CPF", "111.444.777-35", true, true, "<CPF>11144477735</CPF>", {}},
      {"formatted CNPJ", " 11.222.333/0001-81 ", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
      {"13 digits zero-filled", "1222333000128", true, true, "<CNPJ>01222333000128</CNPJ>", {}},
      {"13 digits as they are",
       "1222333000128",
       true,
       false,
       "<CNPJ>1222333000128</CNPJ>",
       {cnpjInvalid, lengthInvalid}},
      {"15 digits cut to 14", "112223330001810", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
      {"15 digits as they are",
       "112223330001810",
       true,
       false,
       "<CNPJ>112223330001810</CNPJ>",
       {"TAG: ID:E02/CNPJ(CNPJ) - Tamanho maior que o máximo permitido [112223330001810].",
        cnpjInvalid, lengthInvalid}},
      {"short CPF zero-filled", "191", true, true, "<CPF>00000000191</CPF>", {}},
      {"short CPF as it is", "191", true, false, "<CPF>191</CPF>", {cpfInvalid, lengthInvalid}},
      {"wrong CPF digit", "111.444.777-36", true, true, "<CPF>11144477736</CPF>", {cpfInvalid}},
      {"empty mandatory zero-filled", "", true, true, "<CNPJ>00000000000000</CNPJ>", {cnpjInvalid}},
      {"empty mandatory", "  ", true, false, "<CNPJ/>", {}},
      {"empty optional", "", false, true, "", {}},
  };
  for (const Case& c : cases) {
    TGerador g;
    g.wCampoCNPJCPF("E02", "E03", c.number, c.obrigatorio, c.preencheZeros);
    EXPECT_EQ(g.ArquivoFormatoXML, c.xml) << Row(c.name);
    EXPECT_EQ(g.ListaDeAlertas, c.alerts) << Row(c.name);
  }
}

TEST(GeradorTest, CnpjAndCpfOfBrazilianAndForeignParties) {
  struct Case {
    std::string name;
    bool cpf;
    std::string number;
    int cPais;
    bool obrigatorio;
    std::string xml;
    Alerts alerts;
  };
  const std::string cnpjInvalid = "TAG: ID:C02/CNPJ(CNPJ(MF)) - Conteúdo inválido.";
  const std::string cpfInvalid = "TAG: ID:C02a/CPF(CPF) - Conteúdo inválido.";
  // Rows with country 1058 are checked as Brazilian. For 2496 the number is dropped and an empty
  // element is written without an alert, even for an optional CPF. Unlike the combined routine
  // above, a 13-digit CNPJ is not filled, so it is reported as too short and then as invalid. An
  // empty mandatory CNPJ yields the invalid alert both before and after the missing-value one.
  const std::vector<Case> cases = {
      {"valid CNPJ", false, "11.222.333/0001-81", 1058, true, "<CNPJ>11222333000181</CNPJ>", {}},
      {"wrong CNPJ",
       false,
       "11222333000182",
       1058,
       true,
       "<CNPJ>11222333000182</CNPJ>",
       {cnpjInvalid}},
      {"short CNPJ",
       false,
       "1122233300018",
       1058,
       true,
       "<CNPJ>1122233300018</CNPJ>",
       {"TAG: ID:C02/CNPJ(CNPJ(MF)) - Tamanho menor que o mínimo permitido [1122233300018].",
        cnpjInvalid}},
      {"empty CNPJ",
       false,
       "",
       1058,
       true,
       "<CNPJ/>",
       {cnpjInvalid, "TAG: ID:C02/CNPJ(CNPJ(MF)) - Nenhum valor informado.", cnpjInvalid}},
      {"foreign CNPJ", false, "11222333000181", 2496, true, "<CNPJ/>", {}},
      {"valid CPF", true, "111.444.777-35", 1058, true, "<CPF>11144477735</CPF>", {}},
      {"wrong CPF", true, "11144477700", 1058, false, "<CPF>11144477700</CPF>", {cpfInvalid}},
      {"foreign CPF", true, "", 2496, false, "<CPF/>", {}},
  };
  for (const Case& c : cases) {
    const std::string id = c.cpf ? "C02a" : "C02";
    // Two generators, because each routine has two overloads that differ only in the order of
    // country and mandatory flag. The int and bool types of the arguments pick the overload, and
    // both must give the same result.
    TGerador g1;
    TGerador g2;
    if (c.cpf) {
      g1.wCampoCPF(id, c.number, c.cPais, c.obrigatorio);
      g2.wCampoCPF(id, c.number, c.obrigatorio, c.cPais);
    } else {
      g1.wCampoCNPJ(id, c.number, c.cPais, c.obrigatorio);
      g2.wCampoCNPJ(id, c.number, c.obrigatorio, c.cPais);
    }
    EXPECT_EQ(g1.ArquivoFormatoXML, c.xml) << Row(c.name);
    EXPECT_EQ(g1.ListaDeAlertas, c.alerts) << Row(c.name);
    EXPECT_EQ(g2.ArquivoFormatoXML, c.xml) << Row(c.name) << " (other argument order)";
    EXPECT_EQ(g2.ListaDeAlertas, c.alerts) << Row(c.name) << " (other argument order)";
  }
}

// ---- Field tables ----

struct Emitente {
  std::string xNome;
  std::string xFant;
  int CRT = 0;
};

// A table row pairs a field description with a function that fetches its value from the record,
// and wCampos writes the rows in table order.
TEST(GeradorTest, FieldTablesAreWrittenRowByRow) {
  // The lambdas capture nothing, so the table can be a compile-time constant, and their explicit
  // Variant return type gives text and integer getters one common signature.
  static constexpr std::array<TCampoFonte<Emitente>, 3> kCampos = {{
      {{tcStr, "C03", "xNome", 2, 60, 1, "Razão Social"},
       [](const Emitente& e) -> Variant { return e.xNome; }},
      {{tcStr, "C04", "xFant", 1, 60, 0, "Nome fantasia"},
       [](const Emitente& e) -> Variant { return e.xFant; }},
      {{tcInt, "C21", "CRT", 1, 1, 1, "Código de Regime Tributário"},
       [](const Emitente& e) -> Variant { return e.CRT; }},
  }};
  TGerador g;
  g.wCampos(kCampos, Emitente{"Loja Modelo", "", 3});
  // Uses the same generator again, so its fields and alerts follow those of the first record. The
  // first record's empty xFant was optional and left no trace; here the empty xName is mandatory
  // and 12 is too long for one digit, so both raise alerts.
  g.wCampos(kCampos, Emitente{"", "Fantasia", 12});
  EXPECT_EQ(g.ArquivoFormatoXML,
            "<xNome>Loja Modelo</xNome><CRT>3</CRT><xNome/><xFant>Fantasia</xFant><CRT>12</CRT>");
  EXPECT_EQ(g.ListaDeAlertas,
            (Alerts{"TAG: ID:C03/xNome(Razão Social) - Nenhum valor informado.",
                    "TAG: ID:C21/CRT(Código de Regime Tributário) - Tamanho maior que o máximo "
                    "permitido [12]."}));
}

// ---- TXT rendition ----

TEST(GeradorTest, TxtRenditionFillsTheLayout) {
  TGerador g;
  g.LayoutArquivoTXT = {
      "<A01>NOTA FISCAL|1|",
      "<A02>A|^ID^|",
      "<B01>IDE|CUF\u00A8|NATOP\u00A8|",
      "<C01>EMIT|XNOME\u00A8|XFANT\u00A8|",
      "<H01>DET|NITEM\u00A8|",
      "<N02>ICMS00|ORIG\u00A8|",
      "<W01>TOTAL|VNF\u00A8|",
  };
  g.wGrupo("NFe", "A01");
  g.wGrupo("infNFe", "A02");
  g.wGrupo("ide", "B01");
  g.wCampo(tcInt, "B02", "cUF", 2, 2, 1, 35, "UF");
  g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "VENDA", "Natureza");
  g.wGrupo("/ide");
  g.wGrupo("emit", "C01");
  g.wCampo(tcStr, "C03", "xNome", 2, 60, 1, "Loja", "Nome");
  g.wGrupo("/emit");
  // The nItem attribute in the group tag fills the NITEM slot, with no wCampo call.
  g.wGrupo("det nItem=\"1\"", "H01");
  g.wGrupo("ICMS00", "N02");
  g.wCampo(tcInt, "N11", "orig", 1, 1, 1, 0, "Origem");
  g.wGrupo("/ICMS00");
  g.wGrupo("/det");
  // No field is given for this group, so its VNF slot stays unfilled and the W01 record is absent
  // from the expected text. By contrast the C01 record, with one of two slots filled, stays and
  // shows the missing xFant as an empty column.
  g.wGrupo("total", "W01");
  g.wGrupo("/total");
  // Puts this id in place of ^ID^ in the A02 record; it is called after the groups, when that
  // record has already been collected.
  g.gtAjustarRegistros("NFe35240311222333000181550010000000011000000010");
  EXPECT_EQ(g.ArquivoFormatoTXT,
            "NOTA FISCAL|1|\r\n"
            "A|NFe35240311222333000181550010000000011000000010|\r\n"
            "IDe|35|VENDA|\r\n"
            "EMIt|Loja||\r\n"
            "DEt|1|\r\n"
            "ICMS00|0|\r\n");
}

// Without a layout the TXT text stays empty, even after gtAjustarRegistros.
TEST(GeradorTest, NoLayoutMeansNoTxt) {
  TGerador g;
  g.wGrupo("ide", "B01");
  g.wCampo(tcStr, "B04", "natOp", 1, 60, 1, "VENDA", "Natureza");
  g.gtAjustarRegistros("NFe1");
  EXPECT_EQ(g.ArquivoFormatoTXT, "");
}

// ---- Files ----

TEST(GeradorTest, SavedFileHoldsUtf8AndAClosingLineBreak) {
  const test::TempDir folder;
  TGerador g;
  // Accents have to survive, or the files would hold plain ASCII and the byte comparison would
  // prove nothing about the encoding.
  g.Opcoes.RetirarAcentos = false;
  g.wCampo(tcStr, "Z03", "infCpl", 1, 60, 1, "Ação çÉ", "Informações");
  // Set directly, since saving takes the text as it stands and needs no layout.
  g.ArquivoFormatoTXT = "TXT|Ação|";
  EXPECT_TRUE(g.SalvarArquivo(folder.File("doc.xml")));
  EXPECT_TRUE(g.SalvarArquivo(folder.File("doc.txt"), TpcnFormatoGravacao::fgTXT));
  // The expected text spells out the UTF-8 bytes, for example C3 A7 for ç. The closing CR LF is
  // added by saving; it is not part of ArquivoFormatoXML.
  EXPECT_EQ(folder.Read("doc.xml"), "<infCpl>A\xC3\xA7\xC3\xA3o \xC3\xA7\xC3\x89</infCpl>\r\n");
  EXPECT_EQ(folder.Read("doc.txt"), "TXT|A\xC3\xA7\xC3\xA3o|\r\n");
  // The subfolder does not exist, and the failure arrives as an exception, not as a false result.
  EXPECT_THROW(g.SalvarArquivo(folder.File("missing/doc.xml")), EOrvDFeException);
}

// ---- Free routines ----

TEST(GeradorTest, IntToFixedDigits) {
  struct Case {
    std::int64_t valor;
    int tamanho;
    std::string out;
  };
  const std::vector<Case> cases = {
      {7, 3, "007"}, {12345, 3, "345"}, {5, 0, ""}, {0, 2, "00"}, {123, 3, "123"}, {1, -1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntToFixedDigits(c.valor, c.tamanho), c.out)
        << "row: " << c.valor << " width " << c.tamanho;
}

}  // namespace
}  // namespace orv
