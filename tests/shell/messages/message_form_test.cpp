/*
 * Checks how a message dialog behaves without opening a window: how its texts are normalised, how
 * typed dates and amounts are parsed, which controls a message kind shows and what a button press
 * leaves behind. TfrmMensagem is built over a caller's MessageResults and writes its answer
 * straight into that object, so the tests fill it first, press a button and read the same object
 * afterwards. The click methods for the buttons return whether the dialog closes; after a refused
 * press the same form can be filled and pressed again.
 */
#include "shell/messages/message_form.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dfe/time/date_time.h"

namespace orv {
namespace {

// Runs of blanks shrink to one, blanks and line breaks at both ends go, and a first letter from a
// to z becomes upper case. A line break inside the text survives, but the blanks after it are
// squeezed too, so the second line of "linha  1\r\n  linha   2" keeps one leading space. The "{a"
// row guards the upper end of the letter range, since '{' follows 'z' in ASCII.
TEST(NormalizaTextoTest, TrimsSqueezesBlanksAndCapitalises) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"   two  words", "Two words"},
      {"\r\n\t texto final \r\n", "Texto final"},
      {"linha  1\r\n  linha   2", "Linha 1\r\n linha 2"},
      {"a", "A"},
      {"z", "Z"},
      {"{a", "{a"},
      {"ação  já", "Ação já"},
      {"élan", "élan"},  // only plain letters are capitalised
      {"1 abc", "1 abc"},
      {"Já", "Já"},
      {"", ""},
      {"   ", ""},
      {"\t", ""},
  };
  // The brackets in the failure text make leading and trailing blanks of an input visible.
  for (const auto& c : cases) EXPECT_EQ(NormalizaTexto(c.in), c.out) << "[" << c.in << "]";
}

// The text is day/month/year with a four-digit year. Blanks and underscores from unfilled
// positions are tolerated in day and month, so "1_/03/2024" reads as day 1, yet "31/12/99__" is
// refused instead of being taken as year 99. The calendar decides the rest: 29/02 passes in 2024
// and fails in 2023. A time after the date makes the text invalid.
TEST(ParseTypedInputTest, DatesOfTheDateField) {
  const struct {
    const char* text;
    bool ok;
    int year, month, day;
  } cases[] = {
      {"29/02/2024", true, 2024, 2, 29},    {"01/01/2000", true, 2000, 1, 1},
      {" 1/ 3/2024", true, 2024, 3, 1},     {"1_/03/2024", true, 2024, 3, 1},
      {"31/02/2024", false, 0, 0, 0},       {"29/02/2023", false, 0, 0, 0},
      {"31/12/99__", false, 0, 0, 0},       {"  /  /    ", false, 0, 0, 0},
      {"__/__/____", false, 0, 0, 0},       {"00/01/2024", false, 0, 0, 0},
      {"12/13/2024", false, 0, 0, 0},       {"2024-02-01", false, 0, 0, 0},
      {"01/01/2000 12:00", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value that no valid row expects, so a parser returning true without storing a
    // date is caught. For a refused row only the return value is checked, not what date holds.
    TDateTime date = -1;
    EXPECT_EQ(ParseTypedDate(c.text, date), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(date, EncodeDate(c.year, c.month, c.day)) << c.text;
    }
  }
}

// Units are ten-thousandths, so "12,5" becomes 125000 and "1234567,8901" keeps its four decimals
// exactly. A fifth decimal is rounded: 0,00005 gives 1 unit and 0,00004 gives 0. A dot is refused,
// so "1.000" is read neither as one nor as a thousand. The twenty-digit row would not fit a 64-bit
// unit count and must fail, as must a lone comma.
TEST(ParseTypedInputTest, AmountsWithADecimalComma) {
  const struct {
    const char* text;
    bool ok;
    std::int64_t units;
  } cases[] = {
      {"12,5", true, 125000},
      {"  -3,25 ", true, -32500},
      {"0,00005", true, 1},
      {"0,00004", true, 0},
      {"1234567,8901", true, 12345678901},
      {",5", true, 5000},
      {"7", true, 70000},
      {"+7", true, 70000},
      {"1.000", false, 0},
      {"1.000,50", false, 0},
      {"12a", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {",", false, 0},
      {"1e400", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -999 units, so success without a stored value shows up even where the
    // expected amount is 0.
    Currency value = Currency::FromUnits(-999);
    EXPECT_EQ(ParseTypedCurrency(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value.Units(), c.units) << c.text;
    }
  }
}

// Which kinds (by ordinal) show which control, as the dialog's rules list them.
TEST(MessageKindLooksTest, ControlsShownByKind) {
  // The sets hold eMSG ordinals, so inserting a kind shifts the numbers after it. ok and sim are
  // disjoint and together cover 0 to 22: a kind offers one or the other. Kinds that take input,
  // those in edit or date, show nao beside ok, and there nao is the button that confirms.
  const std::set<int> toggle = {0, 1, 2, 3, 4, 8, 9, 11, 21, 22};
  const std::set<int> nao = {8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  const std::set<int> sim = {8, 9, 18, 19, 21, 22};
  const std::set<int> ok = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 20};
  const std::set<int> edit = {12, 13, 15, 16, 17, 20};
  const std::set<int> password = {12, 17, 20};
  const std::set<int> date = {14};
  const std::set<int> user = {12};
  const std::set<int> waiting = {5, 6, 7};
  const std::set<int> detailsOpen = {0, 1, 10, 11};
  const std::set<int> toFront = {0, 1, 2, 8, 9, 10, 11, 12, 19, 20, 21, 22};
  ASSERT_EQ(MessageKindLooks().size(), 23u);
  for (int i = 0; i < kMessageKindCount; ++i) {
    const MessageKindLook& look = LookOf(static_cast<eMSG>(i));
    SCOPED_TRACE(std::string(MessageKindName(look.kind)));
    // Entry i must name kind i itself; this catches table rows that are out of step with the enum.
    EXPECT_EQ(static_cast<int>(look.kind), i);
    EXPECT_EQ(look.detailsToggle, toggle.contains(i));
    EXPECT_EQ(look.nao.visible, nao.contains(i));
    EXPECT_EQ(look.sim.visible, sim.contains(i));
    EXPECT_EQ(look.ok.visible, ok.contains(i));
    EXPECT_EQ(look.edit != EditMode::Hidden, edit.contains(i));
    EXPECT_EQ(look.edit == EditMode::Password, password.contains(i));
    EXPECT_EQ(look.date, date.contains(i));
    EXPECT_EQ(look.user, user.contains(i));
    EXPECT_EQ(look.waiting, waiting.contains(i));
    EXPECT_EQ(look.detailsOpen, detailsOpen.contains(i));
    EXPECT_EQ(look.toFront, toFront.contains(i));
  }
  // 23 is one past the last ordinal. The lookup throws, while the name function answers with an
  // empty text.
  EXPECT_THROW(LookOf(static_cast<eMSG>(23)), std::out_of_range);
  EXPECT_EQ(MessageKindName(static_cast<eMSG>(23)), "");
}

enum class Press { Sim, Nao, Ok, Escape };

// Returns the click method's own answer, true when the dialog closes. Escape goes through
// CancelClick, whose effect depends on the kind: it answers like Nao on MSG_CONF and like Ok on
// MSG_PASSWORD.
bool PressButton(TfrmMensagem& form, Press press) {
  switch (press) {
    case Press::Sim:
      return form.btSimClick();
    case Press::Nao:
      return form.btNaoClick();
    case Press::Ok:
      return form.btOkClick();
    case Press::Escape:
      return form.CancelClick();
  }
  // Reached only with a value outside Press, since the four cases return.
  return false;
}

// Results as a dialog finds them when it opens: MsgResultado 2, the rest left from before.
MessageResults Before() {
  // No press in the button table produces 55 or "antes", so finding them afterwards proves that
  // the press left that field alone.
  MessageResults r;
  r.MsgResultado = kMsgFechado;
  r.MsgResultado2 = 55;
  r.MsgTexto = "antes";
  r.MsgUsuario = "antes";
  r.MsgInteiro = 55;
  r.MsgFocoSim = true;
  return r;
}

// resultado is 6 for Sim, 7 for a Nao that declines, 1 for confirmed input, 3 for closing, 0 for
// refused input and 2 when the press is ignored. Closing with 3 also empties both texts and sets
// MsgInteiro to -1. resultado2 repeats the answer to a question, except that Nao on CONF_OTHER
// stores 9999; a confirmed password or security code stores 2. MSG_INPUT_INT does not refuse bad
// text: "12a", an empty field and 99999999999 close with 1 and store -1.
TEST(TfrmMensagemTest, ButtonsAnswerByKind) {
  const struct {
    eMSG kind;
    Press press;
    const char* edit;
    const char* user;
    bool closes;
    int resultado, resultado2;
    const char* texto;
    const char* usuario;
    int inteiro;
  } cases[] = {
      {eMSG::MSG_CONF, Press::Sim, "", "", true, 6, 6, "antes", "antes", 55},
      {eMSG::MSG_CONF, Press::Nao, "", "", true, 7, 7, "antes", "antes", 55},
      {eMSG::MSG_CONF, Press::Escape, "", "", true, 7, 7, "antes", "antes", 55},
      {eMSG::CONF_OTHER, Press::Nao, "", "", true, 7, 9999, "antes", "antes", 55},
      {eMSG::CONF_OTHER, Press::Sim, "", "", true, 6, 6, "antes", "antes", 55},
      {eMSG::MSG_CLICKYES, Press::Nao, "", "", false, 2, 55, "antes", "antes", 55},
      {eMSG::MSG_CLICKYES, Press::Escape, "", "", false, 2, 55, "antes", "antes", 55},
      {eMSG::MSG_CLICKYES, Press::Sim, "", "", true, 6, 6, "antes", "antes", 55},
      {eMSG::MSG_NOTACUPOM, Press::Nao, "", "", true, 7, 7, "antes", "antes", 55},
      {eMSG::MSG_NOTACUPOM, Press::Sim, "", "", true, 6, 6, "antes", "antes", 55},
      {eMSG::MSG_IMPRESSAO_CUPOM, Press::Nao, "", "", true, 7, 7, "antes", "antes", 55},
      {eMSG::CONF_IMPRESSAO_CUPOM, Press::Escape, "", "", true, 7, 7, "antes", "antes", 55},
      {eMSG::MSG_PASSWORD, Press::Nao, "s3nha", "ana", true, 1, 2, "s3nha", "ana", 55},
      {eMSG::MSG_PASSWORD, Press::Ok, "s3nha", "ana", true, 3, 55, "", "", -1},
      {eMSG::MSG_PASSWORD, Press::Escape, "s3nha", "ana", true, 3, 55, "", "", -1},
      {eMSG::MSG_SECURITY, Press::Nao, "1234", "", true, 1, 2, "1234", "", 55},
      {eMSG::MSG_INPUT_TEXT, Press::Nao, "a@b.com", "", true, 1, 55, "a@b.com", "", 55},
      {eMSG::MSG_INPUT_TEXT, Press::Nao, "", "", true, 1, 55, "", "", 55},
      {eMSG::MSG_INPUT_TEXT, Press::Ok, "a@b.com", "", true, 3, 55, "", "", -1},
      {eMSG::MSG_INPUT_PASSWORD, Press::Nao, "x", "", true, 1, 55, "x", "", 55},
      {eMSG::MSG_INPUT_INT, Press::Nao, "12a", "", true, 1, 55, "antes", "antes", -1},
      {eMSG::MSG_INPUT_INT, Press::Nao, " 42", "", true, 1, 55, "antes", "antes", 42},
      {eMSG::MSG_INPUT_INT, Press::Nao, "-7", "", true, 1, 55, "antes", "antes", -7},
      {eMSG::MSG_INPUT_INT, Press::Nao, "", "", true, 1, 55, "antes", "antes", -1},
      {eMSG::MSG_INPUT_INT, Press::Nao, "99999999999", "", true, 1, 55, "antes", "antes", -1},
      {eMSG::MSG_INPUT_CURR, Press::Nao, "1.000", "", false, 0, 55, "antes", "antes", 55},
      {eMSG::MSG_INPUT_CURR, Press::Ok, "1.000", "", true, 3, 55, "", "", -1},
      {eMSG::MSG_ERR, Press::Ok, "", "", true, 3, 55, "", "", -1},
      {eMSG::MSG_ERR, Press::Escape, "", "", true, 3, 55, "", "", -1},
      {eMSG::MSG_OK, Press::Ok, "", "", true, 3, 55, "", "", -1},
      {eMSG::MSG_WAIT, Press::Ok, "", "", false, 2, 55, "antes", "antes", 55},
      {eMSG::WAIT_TEXT, Press::Escape, "", "", false, 2, 55, "antes", "antes", 55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(MessageKindName(c.kind)) + " button " +
                 std::to_string(static_cast<int>(c.press)) + " [" + c.edit + "]");
    MessageResults r = Before();
    // The form writes into r, so a fresh copy per row keeps the rows independent. The three empty
    // arguments are title, details and starting text.
    TfrmMensagem form(c.kind, "texto", "", "", "", r);
    form.SetEdit(c.edit);
    form.SetUsuario(c.user);
    EXPECT_EQ(PressButton(form, c.press), c.closes);
    EXPECT_EQ(r.MsgResultado, c.resultado);
    EXPECT_EQ(r.MsgResultado2, c.resultado2);
    EXPECT_EQ(r.MsgTexto, c.texto);
    EXPECT_EQ(r.MsgUsuario, c.usuario);
    EXPECT_EQ(r.MsgInteiro, c.inteiro);
    // Pressing Sim clears the focus flag; the other presses, ignored or refused ones included,
    // leave it true.
    EXPECT_EQ(r.MsgFocoSim, c.press != Press::Sim);
  }
}

// One form goes through two refusals and then a success. 31/02/2024 has the right shape but is no
// calendar date, so the message gives way to a red hint and focus is sent back to the date field.
TEST(TfrmMensagemTest, RefusedDateKeepsTheDialogOpenUntilAValidOne) {
  MessageResults r = Before();
  TfrmMensagem form(eMSG::MSG_INPUT_DATE, "Data do vencimento", "", "", "", r);
  EXPECT_EQ(form.InitialFocus(), MessageControl::edData);
  EXPECT_FALSE(form.btNaoClick());  // the empty field
  form.SetData("31/02/2024");
  EXPECT_FALSE(form.btNaoClick());
  EXPECT_EQ(r.MsgResultado, kMsgInvalido);
  EXPECT_EQ(form.Message(), kHintInvalidDate);
  EXPECT_TRUE(form.MessageInRed());
  EXPECT_EQ(form.RefusedFocus(), MessageControl::edData);
  EXPECT_EQ(r.MsgData, 0);

  form.SetData("29/02/2024");
  // Earlier refusals do not block the form: the new text is parsed afresh and kMsgConfirmado
  // replaces kMsgInvalido.
  EXPECT_TRUE(form.btNaoClick());
  EXPECT_EQ(r.MsgResultado, kMsgConfirmado);
  EXPECT_EQ(r.MsgData, EncodeDate(2024, 2, 29));
}

TEST(TfrmMensagemTest, RefusedAmountKeepsTheDialogOpenUntilAValidOne) {
  MessageResults r = Before();
  TfrmMensagem form(eMSG::MSG_INPUT_CURR, "Valor", "", "", "10,00", r);
  EXPECT_EQ(form.InitialEdit(), "10,00");
  EXPECT_EQ(form.InitialFocus(), MessageControl::edEdit);
  form.SetEdit("dez reais");
  EXPECT_FALSE(form.btNaoClick());
  EXPECT_EQ(r.MsgResultado, kMsgInvalido);
  EXPECT_EQ(form.Message(), kHintInvalidCurrency);
  EXPECT_TRUE(form.MessageInRed());
  EXPECT_EQ(form.RefusedFocus(), MessageControl::edEdit);

  form.SetEdit("1234,56");
  EXPECT_TRUE(form.btNaoClick());
  EXPECT_EQ(r.MsgResultado, kMsgConfirmado);
  // 1234,56 at 10000 units per whole is 12345600.
  EXPECT_EQ(r.MsgValor, Currency::FromUnits(12345600));
}

// The toggle needs both a kind that allows it and non-empty details, while the kind alone decides
// whether the panel starts open. MSG_ERR without details therefore opens the panel but hides the
// toggle.
TEST(TfrmMensagemTest, DetailsPanelAndToggle) {
  const struct {
    eMSG kind;
    const char* details;
    bool open, toggle;
  } cases[] = {
      {eMSG::MSG_ERR, "Two words", true, true},  {eMSG::MSG_ERR, "", true, false},
      {eMSG::MSG_OK, "detalhe", true, false},    {eMSG::INF_OK, "detalhe", true, true},
      {eMSG::MSG_WAR, "detalhe", false, true},   {eMSG::MSG_WAR, "", false, false},
      {eMSG::MSG_CONF, "detalhe", false, true},  {eMSG::MSG_CLICKYES, "detalhe", false, false},
      {eMSG::MSG_WAIT, "detalhe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(MessageKindName(c.kind)) + " [" + c.details + "]");
    MessageResults r;
    TfrmMensagem form(c.kind, "texto", "", c.details, "", r);
    EXPECT_EQ(form.Details(), c.details);
    EXPECT_EQ(form.DetailsVisible(), c.open);
    EXPECT_EQ(form.DetailsToggleVisible(), c.toggle);
    EXPECT_EQ(form.ClientHeight(), c.open ? 360 : 200);
    EXPECT_EQ(form.DetailsCaption(), c.open ? kDetailsHide : kDetailsShow);
    // The click flips the panel even where the toggle is hidden: MSG_OK goes from height 360 to
    // 200. Height and toggle caption must follow the panel's state in both directions.
    form.lbDetalhesClick();
    EXPECT_EQ(form.DetailsVisible(), !c.open);
    EXPECT_EQ(form.ClientHeight(), c.open ? 200 : 360);
    EXPECT_EQ(form.DetailsCaption(), c.open ? kDetailsShow : kDetailsHide);
  }
}

// A given title replaces the kind's default caption. An input field takes the focus regardless of
// the flag, and MSG_PASSWORD starts at the user field; MSG_CONF focuses btSim only when the flag
// is set.
TEST(TfrmMensagemTest, CaptionInitialTextAndFocus) {
  const struct {
    eMSG kind;
    const char* title;
    bool focoSim;
    const char* caption;
    const char* initialEdit;
    MessageControl focus;
  } cases[] = {
      {eMSG::MSG_ERR, "", true, "OCORREU UM ERRO", "", MessageControl::None},
      {eMSG::MSG_ERR, "Falha no envio", false, "Falha no envio", "", MessageControl::None},
      {eMSG::MSG_CONF, "", true, "ISTO REQUER SUA ATENÇÃO", "", MessageControl::btSim},
      {eMSG::MSG_CONF, "", false, "ISTO REQUER SUA ATENÇÃO", "", MessageControl::None},
      {eMSG::MSG_NOTACUPOM, "", false, "ESCOLHA CUPOM OU NOTA FISCAL", "", MessageControl::None},
      {eMSG::MSG_PASSWORD, "", true, "DIGITE O USUÁRIO E A SENHA", "", MessageControl::edUsuario},
      {eMSG::MSG_SECURITY, "", false, "DIGITE O CÓDIGO DE SEGURANÇA", "", MessageControl::edEdit},
      {eMSG::MSG_INPUT_TEXT, "", false, "INSIRA UM VALOR", "padrão", MessageControl::edEdit},
      {eMSG::MSG_INPUT_INT, "", false, "INSIRA UM VALOR", "padrão", MessageControl::edEdit},
      {eMSG::MSG_INPUT_PASSWORD, "", false, "INSIRA UM VALOR", "", MessageControl::edEdit},
      {eMSG::MSG_INPUT_DATE, "", false, "INSIRA UM VALOR", "", MessageControl::edData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(MessageKindName(c.kind)) + " [" + c.title + "]");
    MessageResults r;
    r.MsgFocoSim = c.focoSim;
    TfrmMensagem form(c.kind, "texto", c.title, "", "padrão", r);
    EXPECT_EQ(form.Caption(), c.caption);
    // Each row passes "padrão" as starting text, but password, security code and date kinds drop
    // it and start empty.
    EXPECT_EQ(form.InitialEdit(), c.initialEdit);
    EXPECT_EQ(form.InitialFocus(), c.focus);
    EXPECT_EQ(form.Message(), "texto");
    EXPECT_FALSE(form.MessageInRed());
  }
}

}  // namespace
}  // namespace orv
