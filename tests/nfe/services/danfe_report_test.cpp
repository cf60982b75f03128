/*
 * Checks the base DANFE report through small subclasses that record calls or renumber the
 * documents. The link tests join and part a report and a TOrvNFe from both ends, also by
 * destruction, and look at the pointers both sides hold. The print tests watch the Cancelada flag
 * during and after a print, and the error raised by operations a report class does not provide.
 * The value tests work out item sums from a note of two items. The folder tests link a component,
 * adjust its file settings and choose a document index before asking for the path.
 */
#include "nfe/services/danfe_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/time/date_time.h"
#include "nfe/model/nfe.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "platform/clock.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// A report whose DANFE print records the Cancelada flag it sees and may fail.
class RelatorioDeTeste : public TOrvDFeDANFeReport {
 public:
  // The text of the "não implementado" error ends with this name, so the expected messages below
  // depend on it.
  std::string ClassName() const override { return "RelatorioDeTeste"; }
  // Both records are made before the throw, so a failed print still leaves an entry that the test
  // can read.
  void ImprimirDANFE(const TNFe* ANFe) override {
    impressos.push_back(ANFe);
    canceladaAoImprimir.push_back(Cancelada());
    if (falhar) throw std::runtime_error("impressora desligada");
  }

  std::vector<const TNFe*> impressos;
  std::vector<bool> canceladaAoImprimir;
  bool falhar = false;
};

// A report whose engine counts the documents from 1.
class RelatorioContandoDeUm : public TOrvDFeDANFeReport {
 protected:
  // The base subtracts this from FIndexImpressaoIndividual to reach a position in the list: index
  // 2 gives position 1, the second document.
  int PrimeiroIndiceDocumento() const override { return 1; }
};

// A component of another kind.
class OutroComponente : public TOrvComponent {};

// ---- Link with the NF-e component ----

TEST(DANFeReportLinkTest, EachSideHasAtMostOneCounterpart) {
  // Locals are destroyed in reverse order, so the reports go before the components, with a and r
  // still able to be linked at that moment in other variants of this sequence.
  TOrvNFe a;
  TOrvNFe b;
  RelatorioDeTeste r;
  RelatorioDeTeste s;

  r.SetOrvNFe(&a);
  EXPECT_EQ(a.DANFE(), &r);
  EXPECT_EQ(r.OrvNFe(), &a);

  // Moving the report to another component leaves the first without a report.
  r.SetOrvNFe(&b);
  EXPECT_EQ(a.DANFE(), nullptr);
  EXPECT_EQ(b.DANFE(), &r);
  EXPECT_EQ(r.OrvNFe(), &b);

  // A second report for the same component unlinks the first.
  s.SetOrvNFe(&b);
  EXPECT_EQ(r.OrvNFe(), nullptr);
  EXPECT_EQ(s.OrvNFe(), &b);
  EXPECT_EQ(b.DANFE(), &s);

  // Linking from the component's side does the same.
  a.SetDANFE(&s);
  EXPECT_EQ(b.DANFE(), nullptr);
  EXPECT_EQ(a.DANFE(), &s);
  EXPECT_EQ(s.OrvNFe(), &a);
  // Here the component already has s. Taking r must clear the pointer s holds as well as replace
  // the one a holds.
  a.SetDANFE(&r);
  EXPECT_EQ(s.OrvNFe(), nullptr);
  EXPECT_EQ(r.OrvNFe(), &a);

  // Unlinking from either side.
  r.SetOrvNFe(nullptr);
  EXPECT_EQ(a.DANFE(), nullptr);
  a.SetDANFE(&r);
  a.SetDANFE(nullptr);
  EXPECT_EQ(r.OrvNFe(), nullptr);
}

TEST(DANFeReportLinkTest, AComponentOfAnotherKindIsRefused) {
  TOrvNFe a;
  RelatorioDeTeste r;
  // The cast selects the overload that takes any component by reference. The check is on the
  // object's real type, so a TOrvNFe seen through its base is still accepted.
  r.SetOrvNFe(static_cast<TOrvComponent&>(a));
  EXPECT_EQ(r.OrvNFe(), &a);

  OutroComponente outro;
  try {
    r.SetOrvNFe(outro);
    ADD_FAILURE() << "no exception";
  } catch (const EOrvNFeException& e) {
    EXPECT_STREQ(e.what(), "OrvDANFE.NFE deve ser do tipo TOrvNFe");
  }
  // The refusal comes before any change: the link made earlier is intact on both sides.
  EXPECT_EQ(r.OrvNFe(), &a);
  EXPECT_EQ(a.DANFE(), &r);
}

// Run under the sanitizers: a side left pointing at a destroyed one is a use after free.
TEST(DANFeReportLinkTest, DestroyingEitherSideUnlinksBoth) {
  {
    TOrvNFe nfe;
    auto r = std::make_unique<RelatorioDeTeste>();
    r->SetOrvNFe(&nfe);
    r.reset();
    EXPECT_EQ(nfe.DANFE(), nullptr);
    // Declared after nfe, s is destroyed first at the end of the block, so the same path runs once
    // more on a link made from the component's side.
    RelatorioDeTeste s;
    nfe.SetDANFE(&s);
    EXPECT_EQ(s.OrvNFe(), &nfe);
  }
  {
    RelatorioDeTeste r;
    auto nfe = std::make_unique<TOrvNFe>();
    nfe->SetDANFE(&r);
    nfe.reset();
    EXPECT_EQ(r.OrvNFe(), nullptr);
    // A report that outlived its component can be linked again. As outro is declared after r, it
    // is destroyed first and the report is again the survivor.
    TOrvNFe outro;
    r.SetOrvNFe(&outro);
    EXPECT_EQ(outro.DANFE(), &r);
  }
}

// Both owned by one module, as the program keeps them: whichever goes first, and a component
// taken out of the module, leaves no half link behind.
TEST(DANFeReportLinkTest, ComponentsOfOneOwnerUnlinkWhenRemovedOrDestroyed) {
  // Both insertion orders are tried so that the result does not hang on the order in which the
  // owner destroys its components.
  for (bool relatorioPrimeiro : {true, false}) {
    auto modulo = std::make_unique<TOrvComponent>("Modulo");
    RelatorioDeTeste* r = nullptr;
    TOrvNFe* nfe = nullptr;
    if (relatorioPrimeiro) {
      r = &modulo->InsertComponent(std::make_unique<RelatorioDeTeste>());
      nfe = &modulo->InsertComponent(std::make_unique<TOrvNFe>());
    } else {
      nfe = &modulo->InsertComponent(std::make_unique<TOrvNFe>());
      r = &modulo->InsertComponent(std::make_unique<RelatorioDeTeste>());
    }
    r->SetOrvNFe(nfe);
    // Nothing can be expected after this line, since r and nfe now dangle. The case passes if the
    // destructors touch no freed memory.
    modulo.reset();
  }

  for (bool removerRelatorio : {true, false}) {
    TOrvComponent modulo("Modulo");
    auto& r = modulo.InsertComponent(std::make_unique<RelatorioDeTeste>());
    auto& nfe = modulo.InsertComponent(std::make_unique<TOrvNFe>());
    r.SetOrvNFe(&nfe);
    // RemoveComponent hands the ownership over. Keeping it in fora leaves both references valid
    // for the two expectations; dropping the result would destroy the removed component at once.
    std::unique_ptr<TOrvComponent> fora =
        removerRelatorio ? modulo.RemoveComponent(r) : modulo.RemoveComponent(nfe);
    EXPECT_EQ(r.OrvNFe(), nullptr) << removerRelatorio;
    EXPECT_EQ(nfe.DANFE(), nullptr) << removerRelatorio;
  }
}

// ---- Printing ----

TEST(DANFeReportPrintTest, CancelledPrintResetsTheFlagAlsoWhenPrintingFails) {
  TNFe nfe;
  RelatorioDeTeste r;
  // The cancelled print goes through the virtual ImprimirDANFE with the flag raised, which is why
  // the override can record it as true.
  r.ImprimirDANFECancelado(&nfe);
  ASSERT_EQ(r.impressos.size(), 1u);
  EXPECT_EQ(r.impressos[0], &nfe);
  EXPECT_TRUE(r.canceladaAoImprimir[0]);
  EXPECT_FALSE(r.Cancelada());

  r.falhar = true;
  // A null document is fine here because the override only stores the pointer. The exception must
  // reach the caller and the flag must still be lowered on the way out.
  EXPECT_THROW(r.ImprimirDANFECancelado(nullptr), std::runtime_error);
  EXPECT_TRUE(r.canceladaAoImprimir[1]);
  EXPECT_FALSE(r.Cancelada());

  // A flag set by the caller before an ordinary print is the caller's.
  r.falhar = false;
  r.SetCancelada(true);
  r.ImprimirDANFE(nullptr);
  EXPECT_TRUE(r.Cancelada());
}

TEST(DANFeReportPrintTest, UnsupportedOperationsNameThemselvesAndTheReportClass) {
  RelatorioDeTeste r;
  TNFe nfe;
  std::string fluxo;
  // Operations with a stream overload appear twice under one name, because both overloads must
  // report the same operation. The plain ImprimirDANFE is absent, as the test class overrides it.
  const std::pair<const char*, std::function<void()>> operacoes[] = {
      {"ImprimirDANFEResumido", [&] { r.ImprimirDANFEResumido(&nfe); }},
      {"ImprimirDANFEPDF", [&] { r.ImprimirDANFEPDF(&nfe); }},
      {"ImprimirDANFEPDF", [&] { r.ImprimirDANFEPDF(fluxo, &nfe); }},
      {"ImprimirDANFEResumidoPDF", [&] { r.ImprimirDANFEResumidoPDF(); }},
      {"ImprimirDANFEResumidoPDF", [&] { r.ImprimirDANFEResumidoPDF(fluxo); }},
      {"ImprimirEVENTO", [&] { r.ImprimirEVENTO(); }},
      {"ImprimirEVENTOPDF", [&] { r.ImprimirEVENTOPDF(); }},
      {"ImprimirEVENTOPDF", [&] { r.ImprimirEVENTOPDF(fluxo); }},
      {"ImprimirINUTILIZACAO", [&] { r.ImprimirINUTILIZACAO(); }},
      {"ImprimirINUTILIZACAOPDF", [&] { r.ImprimirINUTILIZACAOPDF(); }},
      {"ImprimirINUTILIZACAOPDF", [&] { r.ImprimirINUTILIZACAOPDF(fluxo, &nfe); }},
  };
  for (const auto& [nome, chamar] : operacoes) {
    try {
      chamar();
      ADD_FAILURE() << nome << ": no exception";
    } catch (const EOrvNFeException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string(nome) + " não implementado em: RelatorioDeTeste");
    }
  }
  // The overloads that take a stream must fail before writing anything to it.
  EXPECT_EQ(fluxo, "");

  // The base class itself is used to reach the ImprimirDANFE that the test class hides, and the
  // message then names the base.
  TOrvDFeDANFeReport base;
  try {
    base.ImprimirDANFE();
    ADD_FAILURE() << "no exception";
  } catch (const EOrvNFeException& e) {
    EXPECT_STREQ(e.what(), "ImprimirDANFE não implementado em: TOrvDFeDANFeReport");
  }
}

// ---- Values of items ----

Currency C(double valor) {
  // Currency keeps four decimal places as a scaled integer, so amounts such as 100.1 add up
  // without binary drift.
  return Currency::FromDouble(valor);
}

// Items are worth 100.1 and 200.2 and share the other amounts. The totals are filled by hand as
// twice the item values: 2 x 10.2 = 20.4 and 2 x 2.15 = 4.3. Change them together.
TNFe NotaComDoisItens() {
  TNFe nfe;
  for (int i = 0; i < 2; ++i) {
    TDetCollectionItem& item = nfe.Det.Add();
    item.Prod.vProd = C(100.1 * (i + 1));
    item.Prod.vDesc = C(10.2);
    item.Prod.vOutro = C(5.3);
    item.Prod.vFrete = C(7.1);
    item.Prod.vSeg = C(0.2);
    item.Imposto.ICMS.vICMSDeson = C(2.15);
  }
  nfe.Total.ICMSTot.vDesc = C(20.4);
  nfe.Total.ICMSTot.vICMSDeson = C(4.3);
  return nfe;
}

TEST(DANFeReportValuesTest, NetAndDiscountValuesOfItems) {
  using V = TValorLiquido;
  // The item is a zero-based position. Positions outside the list are expected to give 0 and not
  // an exception.
  struct Caso {
    const char* nome;
    TValorLiquidoFlag flags;
    bool desoneradoComoDesconto;
    int item;
    double esperado;
  };
  // Sums of four-place amounts, exact as the document holds them (0.1 + 0.2 is 0.3).
  const Caso casos[] = {
      {"nada", {}, false, 0, 100.1},
      {"frete traz seguro", {V::TVLFrete}, false, 0, 107.4},
      {"seguro traz frete", {V::TVLSeguros}, false, 0, 107.4},
      {"frete e seguro uma vez", {V::TVLFrete, V::TVLSeguros}, false, 0, 107.4},
      {"desconto", {V::TVLDesconto}, false, 0, 89.9},
      {"desconto com desonerado", {V::TVLDesconto}, true, 0, 87.75},
      {"outros", {V::TVLOutros}, false, 1, 205.5},
      {"todos", {V::TVLFrete, V::TVLDesconto, V::TVLOutros, V::TVLSeguros}, false, 1, 202.6},
      {"item negativo", {V::TVLOutros}, false, -1, 0},
      {"item além do fim", {V::TVLOutros}, false, 2, 0},
  };
  const TNFe nfe = NotaComDoisItens();
  for (const Caso& c : casos) {
    // A new report for each case keeps the option of one case from reaching the next.
    RelatorioDeTeste r;
    r.SetExibeICMSDesoneradoComoDesconto(c.desoneradoComoDesconto);
    EXPECT_EQ(r.CalcularValorLiquidoItem(nfe, c.item, c.flags), c.esperado) << c.nome;
  }

  RelatorioDeTeste r;
  // Without flags every component counts: 200.2 + 7.1 + 0.2 - 10.2 + 5.3 = 202.6.
  EXPECT_EQ(r.CalcularValorLiquidoItem(nfe, 1), 202.6);
  EXPECT_EQ(r.CalcularValorLiquidoItem(nfe, 2), 0);
  EXPECT_EQ(r.CalcularValorDescontoItem(nfe, 1), 10.2);
  EXPECT_EQ(r.CalcularValorDescontoItem(nfe, 2), 0);
  EXPECT_EQ(r.CalcularValorDescontoItem(nfe, -1), 0);
  EXPECT_EQ(r.CalcularValorDescontoTotal(nfe), 20.4);
  r.SetExibeICMSDesoneradoComoDesconto(true);
  // With the option on, the relieved ICMS joins the discount: 10.2 + 2.15 = 12.35, so the net
  // value drops from 202.6 to 200.45. The total discount follows from the note's totals, 20.4 +
  // 4.3 = 24.7.
  EXPECT_EQ(r.CalcularValorLiquidoItem(nfe, 1), 200.45);
  EXPECT_EQ(r.CalcularValorDescontoItem(nfe, 0), 12.35);
  EXPECT_EQ(r.CalcularValorDescontoTotal(nfe), 24.7);
}

// ---- PDF folder per document ----

// An NF-e component standing at a fixed moment, with two documents of different emitters.
class SepararPathPDFTest : public ::testing::Test {
 protected:
  // The clock stands in March 2026 while the documents are issued in late 2025, so a month folder
  // shows which of the two dates was used.
  SepararPathPDFTest() : relogio_(EncodeDateTime(2026, 3, 15, 10, 0, 0, 0)) {}

  std::unique_ptr<TOrvNFe> NovoComponente(int documentos) {
    auto nfe = std::make_unique<TOrvNFe>(DefaultSSLFactory(), relogio_);
    for (int i = 0; i < documentos; ++i) {
      TNFe& doc = nfe->NotasFiscais().Add().NFe();
      // The punctuation is deliberate input: folder names are expected with digits only, such as
      // 11111111000111.
      doc.Emit.CNPJCPF = i == 0 ? "11.111.111/0001-11" : "22.222.222/0001-22";
      doc.Emit.IE = i == 0 ? "111.222" : "333.444";
      doc.Ide.modelo = i == 0 ? 55 : 65;
      // The month is 11 + i, so this helper serves two documents at most; a third would ask for
      // month 13.
      doc.Ide.dEmi = EncodeDateTime(2025, 11 + i, 3, 8, 0, 0, 0);
    }
    return nfe;
  }

  test::TempDir dir_;
  FixedClock relogio_;
};

TEST_F(SepararPathPDFTest, WithoutALinkOrDocumentsTheFolderStays) {
  RelatorioDeTeste r;
  EXPECT_EQ(r.SepararPathPDF(dir_.Folder()), dir_.Folder());
  auto nfe = NovoComponente(0);
  nfe->Configuracoes().Arquivos().SetSepararPorCNPJ(true);
  r.SetOrvNFe(nfe.get());
  // The index is out of reach of an empty list, yet no error is expected: the empty list is dealt
  // with before the index is used.
  r.FIndexImpressaoIndividual = 5;
  EXPECT_EQ(r.SepararPathPDF(dir_.Folder()), dir_.Folder());
}

TEST_F(SepararPathPDFTest, TheDocumentsSettingsNameTheFolder) {
  struct Caso {
    const char* nome;
    std::function<void(TArquivosConfNFe&)> configurar;
    bool contaDeUm;
    int indice;
    const char* subpasta;
  };
  auto porCNPJ = [](TArquivosConfNFe& a) { a.SetSepararPorCNPJ(true); };
  const Caso casos[] = {
      {"CNPJ do primeiro", porCNPJ, false, 0, "11111111000111"},
      {"CNPJ do segundo", porCNPJ, false, 1, "22222222000122"},
      // An engine counting from 1 designates the same documents by 1 and 2.
      {"contando de um", porCNPJ, true, 1, "11111111000111"},
      {"contando de um, segundo", porCNPJ, true, 2, "22222222000122"},
      {"IE", [](auto& a) { a.SetSepararPorIE(true); }, false, 1, "333444"},
      {"modelo 55", [](auto& a) { a.SetSepararPorModelo(true); }, false, 0, "NFe"},
      {"modelo 65", [](auto& a) { a.SetSepararPorModelo(true); }, false, 1, "NFCe"},
      {"literal", [](auto& a) { a.SetAdicionarLiteral(true); }, false, 1, "NFCe"},
      {"mês de hoje", [](auto& a) { a.SetSepararPorMes(true); }, false, 1, "202603"},
      {"mês da emissão",
       [](auto& a) {
         // The month alone comes from the clock, 202603. With the emission setting too, the second
         // document's own date gives 202512.
         a.SetSepararPorMes(true);
         a.SetEmissaoPathNFe(true);
       },
       false, 1, "202512"},
      {"CNPJ e modelo",
       [](auto& a) {
         a.SetSepararPorCNPJ(true);
         a.SetSepararPorModelo(true);
       },
       false, 0, "11111111000111/NFe"},
  };
  for (const Caso& c : casos) {
    auto nfe = NovoComponente(2);
    c.configurar(nfe->Configuracoes().Arquivos());
    std::unique_ptr<TOrvDFeDANFeReport> r;
    if (c.contaDeUm) {
      r = std::make_unique<RelatorioContandoDeUm>();
    } else {
      r = std::make_unique<RelatorioDeTeste>();
    }
    r->SetOrvNFe(nfe.get());
    r->FIndexImpressaoIndividual = c.indice;
    const std::string esperado = dir_.Folder() + c.subpasta;
    EXPECT_EQ(r->SepararPathPDF(dir_.Folder()), esperado) << c.nome;
    // The call also creates the folder. Cases share one temporary directory and some repeat a
    // subfolder, so an existing folder must be accepted.
    EXPECT_TRUE(std::filesystem::is_directory(esperado)) << c.nome;
  }
}

TEST_F(SepararPathPDFTest, ThePdfFolderReadsThroughTheSeparator) {
  auto nfe = NovoComponente(2);
  nfe->Configuracoes().Arquivos().SetSepararPorCNPJ(true);
  RelatorioContandoDeUm r;
  r.SetOrvNFe(nfe.get());
  r.SetPathPDF(dir_.Folder() + "pdf");
  r.FIndexImpressaoIndividual = 2;
  // Until the separator is switched on, the index has no effect and the path only gains its
  // closing slash.
  EXPECT_EQ(r.PathPDF(), dir_.Folder() + "pdf/");
  r.SetUsaSeparadorPathPDF(true);
  EXPECT_EQ(r.PathPDF(), dir_.Folder() + "pdf/22222222000122/");
}

TEST_F(SepararPathPDFTest, AnIndexOutsideTheListRaisesTheListsError) {
  auto nfe = NovoComponente(2);
  // These are the nearest values outside the valid positions 0 and 1.
  for (int indice : {-1, 2}) {
    RelatorioDeTeste r;
    r.SetOrvNFe(nfe.get());
    r.FIndexImpressaoIndividual = indice;
    EXPECT_THROW(r.SepararPathPDF(dir_.Folder()), std::out_of_range) << indice;
  }
  // Left at 0, an engine counting from 1 designates no document.
  RelatorioContandoDeUm r;
  r.SetOrvNFe(nfe.get());
  // The untouched index 0 becomes position 0 - 1 = -1, which the list rejects.
  EXPECT_THROW(r.SepararPathPDF(dir_.Folder()), std::out_of_range);
}

}  // namespace
}  // namespace orv
