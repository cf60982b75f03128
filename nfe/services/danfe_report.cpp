/*
 * Keeps the two-way link between a report and its NF-e component consistent, supplies print entry
 * points that raise until a subclass overrides them, and computes discount and net amounts.
 * Linking, unlinking, destruction and removal notices pass through the pointer form of SetOrvNFe,
 * so both sides change in one place. The item calculations share ItemNaPosicao for the range check
 * and DescontoItem for the discount rule. SepararPathPDF depends on the link and on the index of
 * the document being printed.
 */
#include "nfe/services/danfe_report.h"

#include "dfe/text/text_utils.h"
#include "nfe/model/nfe.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

// The pointer refers to the item inside ANFe, not to a copy, so it must not outlive the document.
const TDetCollectionItem* TOrvDFeDANFeReport::ItemNaPosicao(const TNFe& ANFe, int posicao) {
  return posicao >= 0 && posicao < ANFe.Det.Count() ? &ANFe.Det.Items(posicao) : nullptr;
}

TOrvDFeDANFeReport::~TOrvDFeDANFeReport() {
  SetOrvNFe(nullptr);
}

// ---- Link with the NF-e component ----

void TOrvDFeDANFeReport::SetOrvNFe(TOrvNFe* value) {
  // Also ends the exchange when a component calls back with the value already stored.
  if (value == FOrvNFe) return;
  TOrvNFe* anterior = FOrvNFe;
  if (anterior != nullptr) RemoveFreeNotification(*anterior);
  // Stored before either component is called, so a call back into this method sees the new link.
  FOrvNFe = value;
  // A component that already holds another report keeps it; only a link to this one is cleared.
  if (anterior != nullptr && anterior->DANFE() == this) anterior->SetDANFE(nullptr);
  if (value != nullptr) {
    FreeNotification(*value);
    value->SetDANFE(this);
  }
}

void TOrvDFeDANFeReport::SetOrvNFe(TOrvComponent& value) {
  // The pointer form of the cast yields null on a mismatch, so the exception leaves before the
  // link is touched.
  auto* nfe = dynamic_cast<TOrvNFe*>(&value);
  if (nfe == nullptr)
    throw EOrvNFeException(ToMessageText("OrvDANFE.NFE deve ser do tipo TOrvNFe"));
  SetOrvNFe(nfe);
}

void TOrvDFeDANFeReport::Notification(TOrvComponent& component, TOperation operation) {
  TOrvDFeReport::Notification(component, operation);
  // Compared by address: a component being destroyed is no longer of its own class.
  if (operation == TOperation::opRemove && FOrvNFe != nullptr &&
      &component == static_cast<TOrvComponent*>(FOrvNFe)) {
    SetOrvNFe(nullptr);
  }
}

// ---- Options ----

void TOrvDFeDANFeReport::SetTipoDANFE(TpcnTipoImpressao value) {
  if (value != FTipoDANFE) FTipoDANFE = value;
}

// ---- Printing ----

void TOrvDFeDANFeReport::NaoImplementado(const std::string& Operacao) const {
  // ClassName is virtual, so the message names the concrete report that lacks the operation.
  throw EOrvNFeException(ToMessageText(Operacao + " não implementado em: " + ClassName()));
}

void TOrvDFeDANFeReport::ImprimirDANFE(const TNFe*) {
  NaoImplementado("ImprimirDANFE");
}

void TOrvDFeDANFeReport::ImprimirDANFECancelado(const TNFe* ANFe) {
  // The destructor runs on normal return and on an exception alike. It writes false, not the
  // earlier value, so a Cancelada set by the caller does not survive this call.
  struct Restaurar {
    bool& cancelada;
    ~Restaurar() { cancelada = false; }
  } restaurar{FCancelada};
  FCancelada = true;
  // Virtual call: a report that overrides only ImprimirDANFE gets the cancelled form as well.
  ImprimirDANFE(ANFe);
}

void TOrvDFeDANFeReport::ImprimirDANFEResumido(const TNFe*) {
  NaoImplementado("ImprimirDANFEResumido");
}
void TOrvDFeDANFeReport::ImprimirDANFEPDF(const TNFe*) {
  NaoImplementado("ImprimirDANFEPDF");
}
void TOrvDFeDANFeReport::ImprimirDANFEPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirDANFEPDF");
}
void TOrvDFeDANFeReport::ImprimirDANFEResumidoPDF(const TNFe*) {
  NaoImplementado("ImprimirDANFEResumidoPDF");
}
void TOrvDFeDANFeReport::ImprimirDANFEResumidoPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirDANFEResumidoPDF");
}
void TOrvDFeDANFeReport::ImprimirEVENTO(const TNFe*) {
  NaoImplementado("ImprimirEVENTO");
}
void TOrvDFeDANFeReport::ImprimirEVENTOPDF(const TNFe*) {
  NaoImplementado("ImprimirEVENTOPDF");
}
void TOrvDFeDANFeReport::ImprimirEVENTOPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirEVENTOPDF");
}
void TOrvDFeDANFeReport::ImprimirINUTILIZACAO(const TNFe*) {
  NaoImplementado("ImprimirINUTILIZACAO");
}
void TOrvDFeDANFeReport::ImprimirINUTILIZACAOPDF(const TNFe*) {
  NaoImplementado("ImprimirINUTILIZACAOPDF");
}
void TOrvDFeDANFeReport::ImprimirINUTILIZACAOPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirINUTILIZACAOPDF");
}

// ---- PDF folder per document ----

std::string TOrvDFeDANFeReport::SepararPathPDF(const std::string& APath) const {
  // Without a document there is no issuer, model or date to build folder levels from.
  if (FOrvNFe == nullptr || FOrvNFe->NotasFiscais().Count() == 0) return APath;
  // The subtraction turns the engine's index into a zero-based one: where counting starts at 1,
  // document 1 becomes item 0.
  const TNFe& nfe =
      FOrvNFe->NotasFiscais().Items(FIndexImpressaoIndividual - PrimeiroIndiceDocumento()).NFe();
  TArquivosConfNFe& arquivos = FOrvNFe->Configuracoes().Arquivos();
  // A date of 0 means now.
  const TDateTime data = arquivos.EmissaoPathNFe() ? nfe.Ide.dEmi : 0;
  const std::string modelo = arquivos.NomeModelo(nfe.Ide.modelo);
  // The model name goes in twice: as the literal only when that option is on, and always as the
  // last argument.
  const std::string literal = arquivos.AdicionarLiteral() ? modelo : std::string();
  return arquivos.GetPath(APath, literal, nfe.Emit.CNPJCPF, nfe.Emit.IE, data, modelo);
}

// ---- Values of items ----

Currency TOrvDFeDANFeReport::DescontoItem(const TDetCollectionItem& item) const {
  // Summed as Currency and converted to double only by the callers. With the option on, vDesc
  // 10.00 and vICMSDeson 2.50 give 12.50; with it off, 10.00.
  Currency desconto = item.Prod.vDesc;
  if (FExibeICMSDesoneradoComoDesconto) desconto += item.Imposto.ICMS.vICMSDeson;
  return desconto;
}

double TOrvDFeDANFeReport::CalcularValorDescontoItem(const TNFe& ANFE, int ANItem) const {
  const TDetCollectionItem* item = ItemNaPosicao(ANFE, ANItem);
  return item == nullptr ? 0 : DescontoItem(*item).ToDouble();
}

double TOrvDFeDANFeReport::CalcularValorDescontoTotal(const TNFe& ANFE) const {
  // Read from the document's totals, not added up from the items, so it follows what the document
  // declares.
  Currency desconto = ANFE.Total.ICMSTot.vDesc;
  if (FExibeICMSDesoneradoComoDesconto) desconto += ANFE.Total.ICMSTot.vICMSDeson;
  return desconto.ToDouble();
}

double TOrvDFeDANFeReport::CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem,
                                                    TValorLiquidoFlag ATipoCalculo) const {
  const TDetCollectionItem* item = ItemNaPosicao(ANFE, ANItem);
  if (item == nullptr) return 0;
  const TProd& prod = item->Prod;
  Currency valor = prod.vProd;
  if (ATipoCalculo.Contem(TValorLiquido::TVLDesconto)) valor -= DescontoItem(*item);
  if (ATipoCalculo.Contem(TValorLiquido::TVLOutros)) valor += prod.vOutro;
  // One test for both members, so that asking for freight and insurance together does not add the
  // pair twice.
  if (ATipoCalculo.Contem(TValorLiquido::TVLFrete) ||
      ATipoCalculo.Contem(TValorLiquido::TVLSeguros)) {
    valor += prod.vFrete + prod.vSeg;
  }
  return valor.ToDouble();
}

double TOrvDFeDANFeReport::CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem) const {
  // For example vProd 100, discount 10, vOutro 5, vFrete 8 and vSeg 2 give 105.
  return CalcularValorLiquidoItem(ANFE, ANItem,
                                  {TValorLiquido::TVLFrete, TValorLiquido::TVLDesconto,
                                   TValorLiquido::TVLOutros, TValorLiquido::TVLSeguros});
}

}  // namespace orv
