// The report machinery of the connection data module.

#include "data/connection_module.h"

#include <mutex>

#include "data/program_globals.h"
#include "data/system_routines.h"

namespace orv {

std::string TdmConnection::ShowArquivos() const {
  // The orv:: prefix is needed: inside the class the plain name would find this member, not the
  // free function.
  return orv::ShowArquivos(configini(), ProgramFolder());
}

ModeloRelatorio TdmConnection::ShowORV() {
  DesbloqueiaEntrada();
  // DirRel, when set, takes precedence over the folder from the settings.
  const std::string base = DirRel.empty() ? ShowArquivos() : DirRel;
  ModeloRelatorio modelo = ResolveModeloRelatorio(prmRelatorioORV, base, ProgramFolder());
  // The resolved path replaces the requested one even when no file was found, so the next call
  // starts from it. The caller must look at "encontrado" in the returned model, since a missing
  // report only shows a message here.
  prmRelatorioORV = modelo.caminho;
  if (!modelo.encontrado)
    Mensagens().Exibe(eMSG::ERR_OTHER, kRelatorioNaoEncontrado, kTituloErroRelatorio,
                      modelo.caminho);
  return modelo;
}

std::string TdmConnection::ConfigLogoEmpresa() const {
  const std::string base = ShowArquivos();
  const std::string cnpj = EmpresaAtual.CNPJ();
  // The lock covers just the use of logo_; the folder and the CNPJ are gathered before it is
  // taken.
  const std::lock_guard<std::mutex> trava(logoMutex_);
  return logo_.Caminho(base, cnpj);
}

Currency TdmConnection::CALCJUROS(Currency valor, Currency dias) {
  // Zero or negative days yield zero without querying the database.
  if (dias <= Currency()) return Currency();
  return orv::CALCJUROS(FDConnection1, CriaDMConfig().fdqConfig, valor, dias);
}

FuncoesRelatorio TdmConnection::FuncoesDoRelatorio() {
  FuncoesRelatorio::Fontes fontes;
  // Both functions capture this module, so it must outlive the object returned here. The company
  // and the stock location are read at each call, not now; without a main window the location is
  // 0.
  fontes.CALCJUROS = [this](Currency valor, Currency dias) { return CALCJUROS(valor, dias); };
  fontes.BuscaEstoque = [this](std::int64_t idProduto) {
    const LocalDoEstoque local{EmpresaAtual.CODIGO(),
                               JanelaPrincipal ? JanelaPrincipal->LocalEstoque : 0};
    return BuscaEstoque(FDConnection1, idProduto, local);
  };
  return FuncoesRelatorio(std::move(fontes));
}

void TdmConnection::LimpaVarRel() {
  const JanelaPrincipalRelatorio* janela = JanelaPrincipal ? &*JanelaPrincipal : nullptr;
  // The logo is looked up only when there is a main window; otherwise its path is empty.
  VariaveisRel = VariaveisRelatorio(FDConnection1, janela, ShowArquivos(),
                                    janela != nullptr ? ConfigLogoEmpresa() : std::string());
}

void TdmConnection::PreparaRelatorio(report::Report& relatorio) {
  // Declares VariaveisRel as it stands at this moment; LimpaVarRel is what rebuilds it from
  // current data.
  DeclaraNoRelatorio(relatorio, VariaveisRel, FuncoesDoRelatorio());
}

}  // namespace orv
