#pragma once

// Building the NF-e or NFC-e of an NF row: the single document of the data module's component is
// filled from the invoice tables and the company configuration. A build runs as a sequence of
// steps over one context (operations/builder/gera_nfe_passos.h); every failure leaves it by an
// exception that names what failed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/modules/company_query.h"
#include "data/routines/login.h"
#include "data/routines/message_dialogs.h"
#include "dfe/fiscal/enums.h"
#include "dfe/text/currency.h"
#include "nfe/model/nfe.h"
#include "operations/component/data_sets.h"
#include "platform/clock.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace orv {

// What a build reads from and calls: the shell's modules and the injected clock and random source.
struct GeraNFeModulos {
  // fdqNFE, fdqConfigEmissor (open on the emitter row), its own fdqBusca and fdqBusca2, and NFE.
  TdmDataSets& dataSets;
  // The general-purpose queries of the connection module.
  db::Query& fdqBusca;
  db::Query& fdqBusca2;
  // The company configuration (TDMConfig.fdqConfig), open on the company.
  db::Query& fdqConfig;
  // The main window's company query (CNPJ and state of a PIX payment through a provider).
  const CompanyQuery& EmpresaAtual;
  // The statement that records the build in NF, run in the shared transaction FDTransaction1.
  db::Query& cdsBusca;
  db::Transaction& FDTransaction1;
  // Configures NFE for the row's model text; its message is not used.
  std::function<void(const std::string& modelo)> ConfiguraNFe;
  const Clock& clock;
  RandomSource& random;
  // The running module: outside the communicator a failed build shows its dialog through
  // `Mensagens`, and the point-of-sale module opens the additional information with its digest.
  std::string Modulo = kModuloComunicador;
  MessageDialogs* Mensagens = nullptr;
  std::string ParamMD5{};  // the point-of-sale program's digest
};

// The working state of one build, local to it.
class GeraNFeContexto {
 public:
  GeraNFeContexto(GeraNFeModulos& modulos, int idNFe);
  GeraNFeContexto(const GeraNFeContexto&) = delete;
  GeraNFeContexto& operator=(const GeraNFeContexto&) = delete;

  GeraNFeModulos& Modulos;
  const int IDNFE;
  // The invoice query, open on the row from the entry step on.
  db::Query& NF;
  TOrvNFe& Componente;

  // Built apart (to compare the ERP's data with a document issued): also for a row whose status
  // is final.
  bool Avulso = false;
  // Production start date of the newer rules (DATANFEPRODUCAO); 0 when unset.
  TDateTime D = 0;
  // MODELO of the row, trimmed.
  std::string Modelo;
  // The list's single document, once the entry step made it.
  TNFe& NFe() const { return *nfe_; }
  void SetNFe(TNFe& nfe) { nfe_ = &nfe; }

  // Product lines: the counter of the current line, the number of rows when a cover charge is
  // spread, the running sum of vProd.
  int ContadorItens = 0;
  int QuantidadeItens = 0;
  Currency SomaVProd;
  // Payments: the cash operations still to be written (the last one carries the change).
  int QuantidadeDinheiro = 0;
  // Sums of the lines' interstate values and retained single-phase quantities.
  Currency SomaVFCPUFDest;
  Currency SomaVICMSUFDest;
  Currency SomaVICMSUFRemet;
  Currency SomaQBCMonoRet;
  // Read once a build, at the first line that needs them: the invoice's order keys (CHAVE of
  // its NF_DEVOLUCOES rows of TIPO 'O'), and whether it has import declarations at all.
  std::optional<std::vector<std::string>> ChavesDoPedido;
  std::optional<bool> TemDeclaracoes;

  bool Modelo55() const { return Modelo == "55"; }
  // Now, as the wall clock of the document's state (the writer adds that state's offset).
  TDateTime Agora() const;
  // Whether the rules gated by D apply to a document of the environment.
  bool RegrasNovas(TpcnTipoAmbiente ambiente) const;

 private:
  TNFe* nfe_ = nullptr;
};

// Fills the document, every step in its order. False, with nothing built, when the row's status
// is final (100, 101, 110, 150, 205, 233, 234, 301, 302), unless the build is Avulso.
bool MontaNFe(GeraNFeContexto& contexto);

// What GeraXMLNFe did.
enum class TResultadoGeraXML {
  Gerado,      // written, saved under the key with "-nfe.xml" and recorded in NF; message ""
  Finalizado,  // the row's status is final: nothing done, message untouched
  Emitido,     // the row keeps the document it issued (operations/invoice_row/documento_emitido.h):
               // nothing done, message untouched
  Falhou,      // nothing recorded; message "Erro ao Gerar XML: " + the reason
  EmUso,       // the row is held by another program (LinhaEmUso): nothing recorded; message
               // "Erro ao Gerar XML: " + its words
};

// What a build that met its row held waits for.
inline constexpr char kGeracaoPendente[] = "o documento será gerado e gravado";

// Whether a build may take the place of the document the row issued.
enum class TReconstrucao {
  PreservaEmitido,   // the issued document stays (the authority may hold it)
  SubstituiEmitido,  // the authority does not hold it: a new document is built
  // A document issued offline and printed, which the authority does not hold, refused: built
  // again from the row's data under its number, key and emission moment (cNF, dhEmi, dhCont and
  // its reason kept). The build fails, leaving the issued document, when it would give another
  // key, when its data differ from the printed document's (items, quantities, values, taxes,
  // parties, dates) beyond the elements the caller lets change, or when they do not differ at all.
  CorrigeEmitido,
};

// Builds the document of the NF row IDNFE in the data module's component (it stays the list's
// only document), writes its XML, saves it under its access key in the month's folder of
// Arquivos.PathSalvar (operations/invoice_row/xml_salvo.h) and records it in NF: STATUS 0,
// CHAVENFE, XML, WEB_TRANSMITIDO 0 and DATAHORANFEORIGINAL (offline contingency: CHAVECONTINGENCIA
// instead of the date), CHAVEORIGINAL when still empty. Both updates are one unit in the shared
// transaction (a savepoint when the caller holds it open, committed otherwise); a failure undoes
// them. In the communicator it never raises and shows no dialog. In any other module a failure also
// shows the error dialog "Não foi possível criar XML" (the failure as details) and raises EAbort
// after setting the message. A row whose NF.XML holds the document it issued, not yet settled, is
// left as it is unless `reconstrucao` says the authority does not hold that document. `alteraveis`:
// for CorrigeEmitido, the elements (NCM, CFOP, ...) whose values may differ from the printed
// document's.
TResultadoGeraXML GeraXMLNFe(GeraNFeModulos& modulos, int IDNFE, std::string& mensagem,
                             TReconstrucao reconstrucao = TReconstrucao::PreservaEmitido,
                             const std::vector<std::string>& alteraveis = {});

}  // namespace orv
