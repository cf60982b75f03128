// Document texts of the DANFE (referenced documents, contingency, protocol, SUFRAMA, payments and
// the whole additional-information block) and the payment line of the DANFC-e.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "danfe/danfce_class.h"
#include "danfe/danfe_class.h"
#include "dfe/time/date_time.h"
#include "nfe/model/nfe.h"
#include "nfe/services/orv_nfe.h"
#include "tests/support/scoped_locale.h"

namespace orv {
namespace {

// Checks text builders through tables: a row holds a setup for the formatter, a setup for the
// document and the exact string expected. ConferirEmCadaLocale builds a new formatter and a new
// document for each row under each test locale, so rows share no state. The filler functions put
// one kind of data into a document, and TodasAsInformacoes combines them for the joined block.
// Single texts are checked first, with their '|' line markers still in place, then the block in
// which the markers have become line breaks. The payment line of the DANFC-e has its own row type
// and loop, as it needs just a payment item.
Currency R(double valor) {
  return Currency::FromDouble(valor);
}

using Configurar = std::function<void(TOrvNFeDANFEClass&)>;
using Preparar = std::function<void(TNFe&)>;

// Leaves the formatter as constructed, so the rows that use it also pin the default options, such
// as the one that keeps payments out of the additional information.
const Configurar kPadrao = [](TOrvNFeDANFEClass&) {};

// Checks each case under every test locale: the texts hold numbers and dates.
template <class Caso, std::size_t N, class Texto>
void ConferirEmCadaLocale(const Caso (&casos)[N], Texto texto) {
  // The locale loop is the outer one: the scope object is created once for each locale and ends
  // with the loop body, before the next locale is set.
  for (const char* locale : test::kLocalesDeTeste) {
    test::ScopedLocale escopo(locale);
    // ASSERT_TRUE returns from this function, so a missing locale ends the check there instead of
    // running the rows under some other locale.
    ASSERT_TRUE(escopo.Active()) << locale << " missing: run tools/install-deps.sh as root";
    for (const Caso& c : casos) {
      // New objects for each row: an option switched off by one row cannot reach the next.
      TOrvNFeDANFEClass d;
      c.configurar(d);
      TNFe nfe;
      c.preparar(nfe);
      // EXPECT_EQ lets the remaining rows run after a mismatch; the locale and the row name in the
      // message tell which one differed.
      EXPECT_EQ(texto(d, nfe), c.esperado) << locale << ": " << c.nome;
    }
  }
}

// One row of a table. The field order matters, because the tables fill rows by position: name,
// formatter setup, document setup, expected text. The expected text is a std::string so that rows
// can join constants.
struct Caso {
  const char* nome;
  Configurar configurar;
  Preparar preparar;
  std::string esperado;
};

// ---- Referenced documents ----

constexpr const char* kChaveNFe = "35240411222333000181550010000004551876543219";
// The same 44 digits in eleven groups of four, written out as a literal: the expectation does not
// pass through the grouping code that it checks.
constexpr const char* kBlocosNFe = "3524 0411 2223 3300 0181 5500 1000 0004 5518 7654 3219";
constexpr const char* kChaveNFe2 = "35240411222333000181550010000004561876543210";
constexpr const char* kBlocosNFe2 = "3524 0411 2223 3300 0181 5500 1000 0004 5618 7654 3210";
// Digits 21 and 22 of an access key hold the document model. Here they are 65, against 55 in the
// NF-e keys and 59 in the SAT key, and the expected label changes with them.
constexpr const char* kChaveNFCe = "35240411222333000181650020000056781876543211";
constexpr const char* kBlocosNFCe = "3524 0411 2223 3300 0181 6500 2000 0056 7818 7654 3211";
constexpr const char* kChaveSAT = "35240411222333000181590001234560001112223334";
constexpr const char* kBlocosSAT = "3524 0411 2223 3300 0181 5900 0123 4560 0011 1222 3334";
constexpr const char* kChaveCTe = "35240433000167000101570010000012341876543212";
constexpr const char* kBlocosCTe = "3524 0433 0001 6700 0101 5700 1000 0012 3418 7654 3212";

// Returns the new list item itself, so that a row can fill two kinds of reference in one item.
// RefChave and RefCTe add an item of their own at each call.
TNFrefCollectionItem& Ref(TNFe& nfe) {
  return nfe.Ide.NFref.Add();
}
void RefChave(TNFe& nfe, const char* chave) {
  Ref(nfe).refNFe = chave;
}
void RefCTe(TNFe& nfe, const char* chave) {
  Ref(nfe).refCTe = chave;
}
// Fills an item that the caller has already added; calling it twice on one item overwrites instead
// of adding a second reference.
void RefNotaModelo1(TNFrefCollectionItem& r) {
  r.RefNF.cUF = 35;
  r.RefNF.AAMM = "2403";
  r.RefNF.CNPJ = "11222333000181";
  r.RefNF.modelo = 1;
  r.RefNF.serie = 2;
  r.RefNF.nNF = 77;
}
void RefProdutor(TNFrefCollectionItem& r) {
  r.RefNFP.cUF = 41;
  r.RefNFP.AAMM = "2402";
  r.RefNFP.CNPJCPF = "12345678909";
  r.RefNFP.IE = "ISENTO";
  r.RefNFP.modelo = "04";
  r.RefNFP.serie = 0;
  r.RefNFP.nNF = 12;
}
// The printer and coupon numbers are strings, so their leading zeros reach the text: "005" and
// "001234" print as they stand.
void RefCupom(TNFrefCollectionItem& r) {
  r.RefECF.modelo = TpcnECFModRef::ECFModRef2D;
  r.RefECF.nECF = "005";
  r.RefECF.nCOO = "001234";
}

// Number and series print without padding, and the 14 digits of the CNPJ get their mask. The state
// code and the year and month filled by RefNotaModelo1 do not appear.
const std::string kNotaModelo1 = "NF Ref.:(série: 2 número: 77 emit: 11.222.333/0001-81 modelo: 1)";
// State code 41 prints as PR, the 11 digits are masked as a CPF, and a series of zero still prints
// as 0.
const std::string kProdutor =
    "NFP Ref.:(série: 0 número: 12 modelo: 04 emit: 123.456.789-09 IE: ISENTO UF: PR)";
const std::string kCupom = "ECF Ref.:(modelo: 2D ECF: 005 COO: 001234)";

TEST(DANFEDocumentTextsTest, ReferencedDocuments) {
  // The key rows also cover malformed input. In "3524041122233300018X5X" positions 21 and 22 hold
  // "5X", which is no number, so the label is the NFe one; the letters are dropped and the 20
  // digits left print as five groups. A key of three digits prints as one short group.
  const Caso casos[] = {
      {"duas NF-e e um CT-e", kPadrao,
       [](TNFe& n) {
         // The second NF-e shares the label of the first, giving "NFe Ref.:(A), (B)", while the
         // CT-e that follows gets a label of its own.
         RefChave(n, kChaveNFe);
         RefChave(n, kChaveNFe2);
         RefCTe(n, kChaveCTe);
       },
       std::string("NFe Ref.:(") + kBlocosNFe + "), (" + kBlocosNFe2 + "), CTe Ref.:(" +
           kBlocosCTe + ")\r\n"},
      {"NF-e e NFC-e", kPadrao,
       [](TNFe& n) {
         // Both keys go into the same field, refNFe, so nothing but the model inside the key can
         // tell the two labels apart.
         RefChave(n, kChaveNFe);
         RefChave(n, kChaveNFCe);
       },
       std::string("NFe Ref.:(") + kBlocosNFe + "), NFCe Ref.:(" + kBlocosNFCe + ")\r\n"},
      {"CF-e SAT", kPadrao, [](TNFe& n) { RefChave(n, kChaveSAT); },
       std::string("CFe-SAT Ref.:(") + kBlocosSAT + ")\r\n"},
      {"modelo que não é número", kPadrao, [](TNFe& n) { RefChave(n, "3524041122233300018X5X"); },
       "NFe Ref.:(3524 0411 2223 3300 0185)\r\n"},
      {"chave curta", kPadrao, [](TNFe& n) { RefChave(n, "123"); }, "NFe Ref.:(123)\r\n"},
      {"nota modelo 1", kPadrao, [](TNFe& n) { RefNotaModelo1(Ref(n)); }, kNotaModelo1 + "\r\n"},
      {"nota de produtor", kPadrao, [](TNFe& n) { RefProdutor(Ref(n)); }, kProdutor + "\r\n"},
      {"cupom fiscal", kPadrao, [](TNFe& n) { RefCupom(Ref(n)); }, kCupom + "\r\n"},
      {"todos os tipos, sem quebra",
       [](TOrvNFeDANFEClass& d) { d.SetQuebraLinhaEmDetalhamentos(false); },
       [](TNFe& n) {
         // The kinds are interleaved on purpose of order: the text follows the list and does not
         // group by kind. With line breaks switched off it ends in " - " instead of CRLF.
         RefChave(n, kChaveNFe);
         RefCupom(Ref(n));
         RefNotaModelo1(Ref(n));
         RefProdutor(Ref(n));
         RefCTe(n, kChaveCTe);
         RefChave(n, kChaveNFe2);
       },
       std::string("NFe Ref.:(") + kBlocosNFe + "), " + kCupom + ", " + kNotaModelo1 + ", " +
           kProdutor + ", CTe Ref.:(" + kBlocosCTe + "), (" + kBlocosNFe2 + ") - "},
      {"uma referência com dois tipos", kPadrao,
       [](TNFe& n) {
         // One item filled with two kinds prints both, the key before the model 1 invoice.
         TNFrefCollectionItem& r = Ref(n);
         r.refNFe = kChaveNFe;
         RefNotaModelo1(r);
       },
       std::string("NFe Ref.:(") + kBlocosNFe + "), " + kNotaModelo1 + "\r\n"},
      {"referência vazia", kPadrao, [](TNFe& n) { Ref(n); }, ""},
      {"sem referências", kPadrao, [](TNFe&) {}, ""},
      {"opção desligada", [](TOrvNFeDANFEClass& d) { d.SetExibeDadosDocReferenciados(false); },
       [](TNFe& n) { RefChave(n, kChaveNFe); }, ""},
  };
  ConferirEmCadaLocale(
      casos, [](const TOrvNFeDANFEClass& d, const TNFe& n) { return d.ManterDocreferenciados(n); });
}

// ---- Contingency and protocol ----

void Emissao(TNFe& nfe, TpcnTipoEmissao tpEmis) {
  // Start time and reason are set whatever the emission type. The "normal" row thus shows that the
  // type alone decides whether a notice appears, and the other rows that these two values print
  // just for DPEC.
  nfe.Ide.tpEmis = tpEmis;
  nfe.Ide.dhCont = EncodeDateTime(2024, 5, 10, 9, 15, 0);
  nfe.Ide.xJust = "SEM CONEXAO COM A SEFAZ DE ORIGEM";
}

// Status and emission type are separate parameters because the protocol text depends on both. The
// contingency start and reason stay unset.
void Autorizada(TNFe& nfe, TpcnTipoEmissao tpEmis, int cStat) {
  nfe.Ide.tpEmis = tpEmis;
  nfe.procNFe.cStat = cStat;
  nfe.procNFe.nProt = "135240000000001";
  nfe.procNFe.dhRecbto = EncodeDateTime(2024, 5, 10, 10, 21, 5);
}

// The '|' at the end is the line marker of the single texts; ManterInformacoesDadosAdicionais
// turns it into CRLF.
const std::string kTecnica =
    "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS|";
const std::string kDPEC =
    "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL|";

TEST(DANFEDocumentTextsTest, ContingencyNotice) {
  using E = TpcnTipoEmissao;
  // Without a start time or a reason, the DPEC notice puts a blank in the value's place:
  // "DATA/HORA INÍCIO:  |" has the label's own blank and then that one.
  const Caso casos[] = {
      {"normal", kPadrao, [](TNFe& n) { Emissao(n, E::teNormal); }, ""},
      {"contingência", kPadrao, [](TNFe& n) { Emissao(n, E::teContingencia); }, kTecnica},
      {"SCAN", kPadrao, [](TNFe& n) { Emissao(n, E::teSCAN); }, kTecnica},
      {"FS-DA", kPadrao, [](TNFe& n) { Emissao(n, E::teFSDA); }, kTecnica},
      {"SVC-AN", kPadrao, [](TNFe& n) { Emissao(n, E::teSVCAN); }, kTecnica},
      {"SVC-RS", kPadrao, [](TNFe& n) { Emissao(n, E::teSVCRS); }, kTecnica},
      {"SVC-SP", kPadrao, [](TNFe& n) { Emissao(n, E::teSVCSP); }, kTecnica},
      {"off-line", kPadrao, [](TNFe& n) { Emissao(n, E::teOffLine); }, kTecnica},
      {"DPEC", kPadrao, [](TNFe& n) { Emissao(n, E::teDPEC); },
       kDPEC + "DATA/HORA INÍCIO: 10/05/2024 09:15:00|MOTIVO CONTINGÊNCIA: SEM CONEXAO COM A "
               "SEFAZ DE ORIGEM|"},
      {"DPEC sem data nem motivo", kPadrao, [](TNFe& n) { n.Ide.tpEmis = E::teDPEC; },
       kDPEC + "DATA/HORA INÍCIO:  |MOTIVO CONTINGÊNCIA:  |"},
  };
  ConferirEmCadaLocale(
      casos, [](const TOrvNFeDANFEClass& d, const TNFe& n) { return d.ManterContingencia(n); });
}

TEST(DANFEDocumentTextsTest, ProtocolOfAContingencyDocument) {
  using E = TpcnTipoEmissao;
  const std::string protocolo =
      "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135240000000001 10/05/2024 10:21:05|";
  // Text appears for the types teContingencia and teFSDA with status 100. Status 150, the normal
  // and SVC types, and a document without a protocol give an empty string, with no marker left
  // behind.
  const Caso casos[] = {
      {"contingência autorizada", kPadrao, [](TNFe& n) { Autorizada(n, E::teContingencia, 100); },
       protocolo},
      {"FS-DA autorizada", kPadrao, [](TNFe& n) { Autorizada(n, E::teFSDA, 100); }, protocolo},
      {"normal autorizada", kPadrao, [](TNFe& n) { Autorizada(n, E::teNormal, 100); }, ""},
      {"SVC autorizada", kPadrao, [](TNFe& n) { Autorizada(n, E::teSVCAN, 100); }, ""},
      {"contingência fora de prazo", kPadrao,
       [](TNFe& n) { Autorizada(n, E::teContingencia, 150); }, ""},
      {"contingência sem protocolo", kPadrao, [](TNFe& n) { n.Ide.tpEmis = E::teFSDA; }, ""},
  };
  ConferirEmCadaLocale(
      casos, [](const TOrvNFeDANFEClass& d, const TNFe& n) { return d.ManterProtocolo(n); });
}

// ---- SUFRAMA and payments ----

TEST(DANFEDocumentTextsTest, SuframaRegistration) {
  // A missing registration and a disabled option both give an empty string without the '|', so the
  // joined block gets no blank line.
  const Caso casos[] = {
      {"inscrição", kPadrao, [](TNFe& n) { n.Dest.ISUF = "200100500"; },
       "INSCRIÇÃO SUFRAMA: 200100500|"},
      {"sem inscrição", kPadrao, [](TNFe&) {}, ""},
      {"opção desligada", [](TOrvNFeDANFEClass& d) { d.SetExibeDadosInscricaoSuframa(false); },
       [](TNFe& n) { n.Dest.ISUF = "200100500"; }, ""},
  };
  ConferirEmCadaLocale(
      casos, [](const TOrvNFeDANFEClass& d, const TNFe& n) { return d.ManterSuframa(n); });
}

// Returns the payment inside the document's list, so a row can go on to set xPag on it.
TpagCollectionItem& Pagar(TNFe& nfe, TpcnFormaPagamento forma, double valor) {
  TpagCollectionItem& p = nfe.pag.Add();
  p.tPag = forma;
  p.vPag = R(valor);
  return p;
}

TEST(DANFEDocumentTextsTest, PaymentsInTheAdditionalInformation) {
  using F = TpcnFormaPagamento;
  using I = TpcnInformacoesDePagamento;
  const auto nosAdicionais = [](TOrvNFeDANFEClass& d) {
    d.SetExibeCampoDePagamento(I::eipAdicionais);
  };
  const auto dinheiroECartao = [](TNFe& n) {
    Pagar(n, F::fpDinheiro, 10);
    Pagar(n, F::fpCartaoCredito, 5);
  };
  const Caso casos[] = {
      {"dinheiro e cartão", nosAdicionais, dinheiroECartao,
       "Pagamento(s): (Dinheiro R$10,00, Cartão de Crédito R$5,00)\r\n"},
      {"outro com descrição própria, sem quebra",
       [](TOrvNFeDANFEClass& d) {
         // fpOutro prints its own description instead of a standard name. 1234567.891 becomes
         // 1.234.567,89: two decimals, dots for thousands and a comma, under each test locale.
         d.SetExibeCampoDePagamento(I::eipAdicionais);
         d.SetQuebraLinhaEmDetalhamentos(false);
       },
       [](TNFe& n) { Pagar(n, F::fpOutro, 1234567.891).xPag = "CARTA DE CREDITO"; },
       "Pagamento(s): (CARTA DE CREDITO R$1.234.567,89) - "},
      {"sem pagamentos", nosAdicionais, [](TNFe&) {}, ""},
      {"no quadro", [](TOrvNFeDANFEClass& d) { d.SetExibeCampoDePagamento(I::eipQuadro); },
       dinheiroECartao, ""},
      {"nunca", kPadrao, dinheiroECartao, ""},
  };
  ConferirEmCadaLocale(
      casos, [](const TOrvNFeDANFEClass& d, const TNFe& n) { return d.ManterPagamentos(n); });
}

// ---- The whole block ----

// Every piece of the block present once, in a contingency document.
void TodasAsInformacoes(TNFe& nfe) {
  // This type with status 100 makes both the protocol line and the contingency notice appear, so
  // the two ends of the block are covered.
  Autorizada(nfe, TpcnTipoEmissao::teContingencia, 100);
  nfe.Ide.dhCont = EncodeDateTime(2024, 5, 10, 9, 15, 0);
  nfe.Dest.ISUF = "200100500";
  Pagar(nfe, TpcnFormaPagamento::fpDinheiro, 10);
  RefChave(nfe, kChaveNFe);
  TInfAdic& a = nfe.InfAdic;
  a.infAdFisco = "FISCO";
  // The marker inside the text becomes a break, but none follows the last line, so the contingency
  // notice comes straight after "SEGUNDA LINHA".
  a.infCpl = "COMPLEMENTO|SEGUNDA LINHA";
  TobsContCollectionItem& oc = a.obsCont.Add();
  oc.xCampo = "Pedido";
  oc.xTexto = "4512";
  TobsFiscoCollectionItem& of = a.obsFisco.Add();
  of.xCampo = "Regime";
  of.xTexto = "123/2024";
  TprocRefCollectionItem& p = a.procRef.Add();
  p.nProc = "77";
  p.indProc = TpcnIndicadorProcesso::ipSEFAZ;
}

TEST(DANFEDocumentTextsTest, WholeAdditionalInformationBlock) {
  // Fixes the order of the parts: protocol, SUFRAMA, payments, references, tax authority text and
  // notes, processes, taxpayer notes, complement, contingency notice. The blanks after three of
  // the breaks count too, as the comparison is exact.
  const std::string bloco =
      "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135240000000001 10/05/2024 10:21:05\r\n"
      "INSCRIÇÃO SUFRAMA: 200100500\r\n"
      "Pagamento(s): (Dinheiro R$10,00)\r\n"
      "NFe Ref.:(" +
      std::string(kBlocosNFe) +
      ")\r\n"
      "FISCO\r\n"
      "Regime: 123/2024\r\n "
      "PROCESSO OU ATO CONCESSÓRIO Nº: 77 - ORIGEM: SEFAZ\r\n "
      "Pedido: 4512\r\n "
      "COMPLEMENTO\r\nSEGUNDA LINHA"
      "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS\r\n";
  // Each marker gives one break, the last one included: "A|B|" becomes "A", CRLF, "B", CRLF.
  const Caso casos[] = {
      {"todas as partes",
       [](TOrvNFeDANFEClass& d) {
         d.SetExibeCampoDePagamento(TpcnInformacoesDePagamento::eipAdicionais);
       },
       TodasAsInformacoes, bloco},
      {"documento sem informações", kPadrao, [](TNFe&) {}, ""},
      {"só o complemento", kPadrao, [](TNFe& n) { n.InfAdic.infCpl = "A|B|"; }, "A\r\nB\r\n"},
  };
  ConferirEmCadaLocale(casos, [](const TOrvNFeDANFEClass& d, const TNFe& n) {
    return d.ManterInformacoesDadosAdicionais(n);
  });
}

// The block turns the linked component's marker into line breaks, and only that marker, compared
// exactly.
TEST(DANFEDocumentTextsTest, WholeBlockUsesTheComponentsMarker) {
  // Declared before the formatter, which is given its address, so it is destroyed after it.
  TOrvNFe componente;
  componente.Configuracoes().WebServices().SetQuebradeLinha("<br>");
  TOrvNFeDANFEClass d;
  d.SetOrvNFe(&componente);
  TNFe nfe;
  nfe.InfAdic.infAdFisco = "FISCO";
  // The lower-case "<br>" breaks the line, while "<BR>" and "|" stay as text because the
  // component's marker has replaced the default one.
  nfe.InfAdic.infCpl = "A<br>B<BR>C|D";
  // Adds a notice that the formatter builds itself. It must end in the component's marker too, or
  // a stray '|' would show at the end.
  nfe.Ide.tpEmis = TpcnTipoEmissao::teOffLine;
  EXPECT_EQ(d.ManterInformacoesDadosAdicionais(nfe),
            "FISCO\r\nA\r\nB<BR>C|DDANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS "
            "TÉCNICOS\r\n");
}

// ---- Payment line of the DANFC-e ----

TEST(DANFCEDocumentTextsTest, PaymentLine) {
  using D = TDescricaoPagamento;
  using F = TpcnFormaPagamento;
  using B = TpcnBandeiraCartao;
  struct CasoPagamento {
    const char* nome;
    // The parts that the line may show; a part left out takes its blank with it.
    TDescricaoPagamentos partes;
    F forma;
    std::string xPag;
    B bandeira;
    std::string autorizacao;
    std::string esperado;
  };
  const TDescricaoPagamentos padrao{D::icaTipo, D::icaBandeira};
  const TDescricaoPagamentos todas{D::icaTipo, D::icaBandeira, D::icaAutorizacao};
  // Payment without a card brand. The type and the brand are each followed by a blank even when
  // the brand is empty, hence the two blanks in "Dinheiro  ".
  const B semBandeira = kNaoInformado<B>;
  // A brand code outside the known ones, 100 here, prints as an empty name. The authorisation
  // brings its own "- Aut: " and disappears altogether when the code is empty.
  const CasoPagamento casos[] = {
      {"cartão", padrao, F::fpCartaoCredito, "", B::bcMasterCard, "A1B2C3",
       "Cartão de Crédito MasterCard "},
      {"dinheiro", padrao, F::fpDinheiro, "", semBandeira, "", "Dinheiro  "},
      {"cartão com autorização", todas, F::fpCartaoDebito, "", B::bcVisa, "A1B2C3",
       "Cartão de Débito Visa - Aut: A1B2C3"},
      {"última bandeira", todas, F::fpCartaoCredito, "", B::bcOutros, "",
       "Cartão de Crédito Outros "},
      {"código fora das bandeiras", padrao, F::fpCartaoCredito, "", static_cast<B>(100), "",
       "Cartão de Crédito  "},
      {"só a autorização",
       {D::icaAutorizacao},
       F::fpCartaoCredito,
       "",
       B::bcElo,
       "XYZ",
       "- Aut: XYZ"},
      {"só a autorização, sem código",
       {D::icaAutorizacao},
       F::fpCartaoCredito,
       "",
       B::bcElo,
       "",
       ""},
      {"outro com descrição", {D::icaTipo}, F::fpOutro, "VALE OBRA", semBandeira, "", "VALE OBRA "},
      {"nada", {}, F::fpDinheiro, "", semBandeira, "", ""},
  };
  for (const CasoPagamento& c : casos) {
    TOrvNFeDANFCEClass d;
    d.SetDescricaoPagamentos(c.partes);
    // A payment outside any document is enough: ManterDescricaoPagamentos takes nothing but the
    // item.
    TpagCollectionItem p;
    p.tPag = c.forma;
    p.xPag = c.xPag;
    p.tBand = c.bandeira;
    p.cAut = c.autorizacao;
    EXPECT_EQ(d.ManterDescricaoPagamentos(p), c.esperado) << c.nome;
  }
}

}  // namespace
}  // namespace orv
