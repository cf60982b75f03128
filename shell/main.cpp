#include <cstring>
#include <iostream>

#include "data/connection_module.h"
#include "data/drive_mapping.h"
#include "data/event_log.h"
#include "data/login.h"
#include "data/pdv_copy.h"
#include "dfe/file_utils.h"
#include "dfe/registration.h"
#include "nfe/model/enums.h"
#include "operations/data_sets.h"
#include "platform/db/client_library.h"
#include "shell/messages/message_service.h"
#include "version.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") != 0) {
    std::cerr << "uso: vorncomunicador [--version]\n";
    return 2;
  }
  std::cout << "Comunicador Orvalia " << ORV_VERSION << '\n';
  if (argc > 1) return 0;
  orv::RegisterDFeLibraries();
  orv::RegisterNFeEventConverter();

  // Without the windows, messages go to the event log and to standard error.
  const orv::EventLog log(orv::ProgramFolder());
  orv::HeadlessMessagePresenter presenter(
      [](const std::string& line) { std::cerr << line << '\n'; });
  orv::MessageService service(presenter, log);
  orv::MessageServiceDialogs mensagens(service);
  bool encerrar = false;

  // The modules of the start-up, in their order; each lives until the process ends.
  orv::TdmConnection::Environment ambiente;
  ambiente.terminate = [&encerrar] { encerrar = true; };
  ambiente.SincronizaMultiBase = [](orv::TdmConnection& dm) { orv::SincronizaMultiBase(dm); };
  ambiente.LimpaVarRel = [](orv::TdmConnection& dm) { dm.LimpaVarRel(); };
  ambiente.MapeiaUnidadeRede = [](orv::TdmConnection& dm) { orv::MapeiaUnidadeRede(dm); };
  orv::TdmConnection dmConnection(mensagens, ambiente);
  orv::TdmDataSets dmDataSets(dmConnection.FDConnection1);
  const orv::TfrmLogin frmLogin;
  if (encerrar) return 1;

  std::cout << "Biblioteca do Firebird: " << orv::db::ClientLibrary() << '\n'
            << "Banco de dados: " << dmConnection.FDConnection1.Params().AttachString() << '\n'
            << "Módulo: " << frmLogin.Modulo << '\n';
  const orv::CompanyQuery& empresa = dmConnection.EmpresaAtual;
  if (empresa.CODIGO() != 0)
    std::cout << "Empresa " << empresa.CODIGO() << ": "
              << empresa.fdqEmpresa.FieldByName("RAZAOSOCIAL").AsString() << " (CNPJ "
              << empresa.CNPJ() << ", " << empresa.UFEMPRESA() << ")\n";
  else
    std::cout << "Empresa " << dmConnection.Empresa << " não encontrada no banco de dados\n";
  return 0;
}
