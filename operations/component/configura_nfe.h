#pragma once

// Configuration of an NF-e component before any web-service work. Three sources: the settings
// file beside the executable (certificate file, library choices, QR-code version, fallback
// folders), the company's emitter settings (CONFIG_EMISSORELETRONICO: folders, time-outs,
// retries, state, environment, emission type, layout, certificate serial number and password) and
// the company's Internet switches (CONFIG).
//
// Two variants. The main thread's configures the data-set module's component and its report
// components. The private one, for another thread, configures the component it is
// given, reads everything through a connection of its own made and released by the run, and
// writes nothing outside its own context.
//
// Neither raises: the message is empty after a complete run and holds the failure's text
// otherwise; a failure leaves what was already applied. The component's model is not touched.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/modules/connection_module.h"
#include "data/modules/drive_mapping.h"
#include "data/routines/login.h"
#include "data/routines/message_dialogs.h"
#include "dfe/security/ssl.h"
#include "operations/component/data_sets.h"
#include "platform/db/connection.h"

namespace orv {

class TOrvNFe;

// ---- Internet settings ----

// The company's Internet switches (1 = on).
struct TOpcoesInternet {
  int NFE_REVOGADOSERVIDOR = 0;
  int NFE_REVOGADOFORNECEDOR = 0;
  int NFE_TSL10 = 0;
  int NFE_TSL11 = 0;
  int NFE_TSL12 = 0;
};

// The values of the user's Internet settings the switches call for; absent when not written.
struct TConfiguracaoInternet {
  std::optional<int> CertificateRevocation;  // check of revoked server certificates
  std::optional<int> State;                  // publisher trust: 0x23E00 without revocation check
  // 32 (SSL 3.0), plus 128 (TLS 1.0), 512 (TLS 1.1) and 2048 (TLS 1.2) for the switches on.
  std::optional<int> SecureProtocols;
};

// The values for the switch mudaIE (CONFIG.NFE_MUDAIE): none unless it is 1.
TConfiguracaoInternet AjustaConfiguracaoInternet(int mudaIE, const TOpcoesInternet& opcoes);

// The lowest TLS version SecureProtocols allows, for the transports that follow the system's
// settings; none without SecureProtocols.
std::optional<TSSLType> ProtocoloMinimo(const TConfiguracaoInternet& internet);

// ---- Contexts ----

// What the invoice operations of the main thread share. Belongs to the main thread.
struct TContextoNFe {
  TContextoNFe(TdmConnection& conexao, TdmDataSets& dataSets)
      : dmConnection(conexao), dmDataSets(dataSets) {}

  TdmConnection& dmConnection;
  TdmDataSets& dmDataSets;
  // The running module: the operations' dialogs show outside the communicator only.
  std::string Modulo = kModuloComunicador;
  // Reaches the network share of the settings file; none: this platform's.
  UnidadeRede* Rede = nullptr;
  // Folder of the DANFE PDF files: set by the configuration, read by the PDF operation.
  std::string CaminhoPDF;
  // Where a person reads what the component's certificate says while work goes on (a renewal
  // that cannot be read yet, then in use), besides the event log; none: the event log only.
  std::function<void(const std::string& linha)> Aviso;
  // Inside a request (LinhaDoPedido, operations/invoice_row/linha_nf.h): the NF row it read last
  // on fdqBuscaXML, and the connection's writes then.
  struct LinhaLida {
    int id = 0;
    std::uint64_t escritas = 0;
  };
  int pedidos = 0;
  std::optional<LinhaLida> linhaLida;
};

// What the private variant needs, all copies made on the main thread (ContextoPrivadoNFe) before
// the other thread starts; it then belongs to that thread.
struct TContextoPrivadoNFe {
  db::ConnectionParams Conexao;  // those of the main connection
  std::string ProgramFolder;     // the settings file's folder, ending with "/"
  int Empresa = 0;               // the company of the settings file
  std::string Modulo = kModuloComunicador;
  // The thread's message function (dialogs and share errors); none: nothing is shown.
  MessageDialogs* Mensagens = nullptr;
  UnidadeRede* Rede = nullptr;  // none: this platform's
  // This thread's folder of the PDF files.
  std::string CaminhoPDF;
};

// The private context for the configured company of the connection module. Main thread.
TContextoPrivadoNFe ContextoPrivadoNFe(const TdmConnection& conexao);

// ---- Configuration ----

// The main thread's variant: configures contexto.dmDataSets.NFE for the company of the settings
// file (TdmConnection::Empresa) and the module's DANFE and DANFCE, and sets CaminhoPDF; what the
// component's certificate says goes to the event log and contexto.Aviso. Model "55"
// takes the emission type from EMISSAO, "65" from EMISSAO_NFCE, any other text from neither. The
// download flag selects section DFE_DOWNLOAD and TIMEOUTDFEDOWNLOAD. The dialog shows a failure
// when asked for and outside the communicator.
void ConfiguraNFe(TContextoNFe& contexto, std::string_view modelo, bool download, bool dialogo,
                  std::string& mensagem);

// The private variant: configures nfe for contexto.Empresa and sets contexto.CaminhoPDF only.
void ConfiguraNFe(TContextoPrivadoNFe& contexto, TOrvNFe& nfe, std::string_view modelo,
                  bool download, bool dialogo, std::string& mensagem);

}  // namespace orv
