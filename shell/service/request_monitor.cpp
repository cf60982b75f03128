#include "shell/service/request_monitor.h"

#include <vector>

#include "data/event_log.h"

namespace orv {
namespace {

// In the order the requests were made, so a cancellation never runs before the send it follows.
constexpr char kBusca[] = "SELECT * FROM NFE_INSTRUCAO WHERE INSTRUCAO IN (1,2,3) ORDER BY CODIGO";
constexpr char kExclui[] = "DELETE FROM NFE_INSTRUCAO WHERE CODIGO = :PARAM";

}  // namespace

RequestMonitor::RequestMonitor(db::Connection& connection, StatusMemo& memo,
                               OperacoesNFe* operacoes, const EventLog* log)
    : connection_(connection),
      memo_(memo),
      operacoes_(operacoes),
      log_(log),
      fdqBusca(connection),
      fdqExclui(connection) {
  fdqExclui.SetSql(kExclui);
}

void RequestMonitor::MonitoraDocumentos() {
  try {
    fdqBusca.Close();
    fdqBusca.SetSql(kBusca);
    fdqBusca.Open();
    std::vector<Requisicao> pendentes;
    for (fdqBusca.First(); !fdqBusca.Eof(); fdqBusca.Next()) {
      Requisicao r;
      r.CODIGO = fdqBusca.FieldByName("CODIGO").AsInteger();
      r.IDNFE = static_cast<int>(fdqBusca.FieldByName("IDNFE").AsInteger());
      r.INSTRUCAO = static_cast<int>(fdqBusca.FieldByName("INSTRUCAO").AsInteger());
      r.DOCUMENTO = fdqBusca.FieldByName("DOCUMENTO").AsString();
      r.MOTIVO = fdqBusca.FieldByName("MOTIVO").AsString();
      pendentes.push_back(std::move(r));
    }
    fdqBusca.Close();

    if (!operacoes_) {
      InformaSemOperacoes(pendentes.size());
      return;
    }
    for (const Requisicao& r : pendentes) Executa(r);
  } catch (const std::exception& e) {
    memo_.Add("erro");
    if (log_) log_->Write("NFE_INSTRUCAO", "Passagem interrompida", e.what());
  } catch (...) {
    memo_.Add("erro");
    if (log_) log_->Write("NFE_INSTRUCAO", "Passagem interrompida", "exceção desconhecida");
  }
}

void RequestMonitor::Executa(const Requisicao& r) {
  switch (r.INSTRUCAO) {
    case 1:
      memo_.Add("Enviando Documento: " + r.DOCUMENTO);
      memo_.Add(operacoes_->GeraXMLNFe(r.IDNFE));
      memo_.Add(operacoes_->EnviaNFe(r.IDNFE));
      break;
    case 2:
      memo_.Add("Consultando Documento: " + r.DOCUMENTO);
      memo_.Add(operacoes_->ConsultaNFe(r.IDNFE, false));
      break;
    case 3:
      memo_.Add("Cancelando Documento: " + r.DOCUMENTO);
      memo_.Add(operacoes_->CancelaNFe(r.IDNFE, r.MOTIVO, ""));
      break;
  }
  memo_.Add("");

  fdqExclui.ParamByName("PARAM").SetInteger(r.CODIGO);
  fdqExclui.Execute();
  db::Transaction& transaction = connection_.DefaultTransaction();
  if (transaction.Active()) transaction.CommitAndRestart();
}

void RequestMonitor::InformaSemOperacoes(std::size_t pendentes) {
  if (pendentes == 0 || pendentesInformadas_ == pendentes) {
    if (pendentes == 0) pendentesInformadas_.reset();
    return;
  }
  pendentesInformadas_ = pendentes;
  memo_.Add("Operações de NF-e indisponíveis nesta versão: " + std::to_string(pendentes) +
            " solicitação(ões) aguardando em NFE_INSTRUCAO, nenhuma removida.");
}

}  // namespace orv
