#include "shell/service/request_monitor.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "data/routines/event_log.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "shell/service/espera_do_banco.h"

namespace orv {
namespace {

// In the order the requests were made, so a cancellation never runs before the send it follows.
// Numbers only: no text of any row can make the list fail. With the company of each invoice:
// another company's requests are its communicator's.
constexpr char kBusca[] =
    "SELECT I.CODIGO, I.IDNFE, N.EMPRESA FROM NFE_INSTRUCAO I LEFT JOIN NF N ON N.CODIGO = "
    "I.IDNFE WHERE I.INSTRUCAO IN (1,2,3) ORDER BY I.CODIGO";
// Claimed only while its invoice is still no other company's.
constexpr char kReivindica[] =
    "SELECT I.CODIGO, I.IDNFE, I.INSTRUCAO FROM NFE_INSTRUCAO I WHERE I.CODIGO = :PARAM AND "
    "I.INSTRUCAO IN (1,2,3) AND ";
constexpr char kTextos[] = "SELECT DOCUMENTO, MOTIVO FROM NFE_INSTRUCAO WHERE CODIGO = :PARAM";
constexpr char kExclui[] = "DELETE FROM NFE_INSTRUCAO WHERE CODIGO = :PARAM";
constexpr char kTipoLog[] = "NFE_INSTRUCAO";

std::string EstaMaquina() {
  std::array<char, 256> nome{};
  if (::gethostname(nome.data(), nome.size() - 1) != 0) return "?";
  return nome.data();
}

// The text with every character ISO8859_1 lacks replaced by "?"; `trocou` tells whether any was.
std::string Latin1(const std::string& texto, bool& trocou) {
  std::u32string letras = Utf8ToCodePoints(texto);
  for (char32_t& letra : letras) {
    if (letra > 0xFF) {
      letra = U'?';
      trocou = true;
    }
  }
  return CodePointsToUtf8(letras);
}

// The invoice's row held by another program, when that is what the exception says.
std::optional<NotaEmUso> EmUso(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const NotaEmUso& emUso) {
    return emUso;
  } catch (...) {
    return std::nullopt;
  }
}

// The text of the exception, as UTF-8 (the server may give a user exception's text in the
// database's own character set).
std::string Mensagem(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& erro) {
    return DecodeUtf8OrAnsi(erro.what());
  } catch (...) {
    return "exceção desconhecida";
  }
}

}  // namespace

RequestMonitor::RequestMonitor(db::Connection& connection, StatusMemo& memo,
                               OperacoesNFe* operacoes, const EventLog* log, Opcoes opcoes)
    : connection_(connection),
      memo_(memo),
      operacoes_(operacoes),
      log_(log),
      opcoes_(std::move(opcoes)),
      pedido_(fila_),
      tabelas_(fila_, memo_, log_, {kTabelaComunicador, kTabelaDANFEPendente}),
      danfes_(fila_, memo_, log_,
              {.encerrando = [this] { return Encerrando(); },
               .antesDoDANFE = opcoes_.antesDoDANFE,
               .empresa = opcoes_.empresa,
               .tabela = [this] { return tabelas_.Disponivel(kTabelaDANFEPendente.nome); }}) {
  busca_.SetSql(kBusca);
  reivindica_.SetSql(kReivindica + DaEmpresa("I.IDNFE") + " WITH LOCK");
  textos_.SetSql(kTextos);
  exclui_.SetSql(kExclui);
  fila_.SetErrorHandler(connection_.ErrorHandler());
  if (opcoes_.maquina.empty()) opcoes_.maquina = EstaMaquina();
  if (opcoes_.processo == 0) opcoes_.processo = ::getpid();
  pedido_.SetLockTimeout(0);
  trava_ =
      std::make_unique<TravaDaEmpresa>(fila_, opcoes_.empresa, opcoes_.maquina, opcoes_.processo);
}

void RequestMonitor::PreparaFila() {
  if (fila_.Connected()) return;
  db::ConnectionParams params = connection_.Params();
  params.characterSet = "UTF8";
  fila_.SetParams(std::move(params));
}

RequestMonitor::Fila RequestMonitor::Lista() {
  busca_.Open();
  Fila fila;
  for (busca_.First(); !busca_.Eof(); busca_.Next()) {
    // An invoice not found, or without a company, is no other company's.
    const db::Field empresa = busca_.Fields(2);
    if (empresa.IsNull() || empresa.AsInteger() == opcoes_.empresa)
      fila.proprias.push_back({busca_.Fields(0).AsInteger(), busca_.Fields(1).AsInteger()});
    else
      ++fila.outras[static_cast<int>(empresa.AsInteger())];
  }
  busca_.Close();
  return fila;
}

void RequestMonitor::MonitoraDocumentos() {
  try {
    Passagem();
  } catch (...) {
    if (std::string detalhe; BancoInacessivel(std::current_exception(), detalhe)) {
      BancoPerdido(detalhe);
      passagens_.TerminaPassagem(false);
      return;
    }
    const std::string linha =
        "Passagem interrompida: " +
        SingleLine(Mensagem(std::current_exception()), StatusMemo::kMaxLineBytes);
    if (passagens_.Ocorreu(linha)) {
      memo_.Add(linha);
      if (log_) log_->Write(kTipoLog, "Passagem interrompida", linha);
    }
    passagens_.TerminaPassagem(false);
    return;
  }
  passagens_.Tentou();
  for (const std::string& linha : passagens_.TerminaPassagem(true)) {
    memo_.Add(linha);
    if (log_) log_->Write(kTipoLog, "Falha encerrada", linha);
  }
}

void RequestMonitor::Passagem() {
  PreparaFila();
  if (!operacoes_) {
    const std::size_t pendentes = Lista().proprias.size();
    BancoResponde();
    InformaSemOperacoes(pendentes);
    return;
  }
  // Without the lock's table nothing tells this communicator it is the only one: no request.
  if (tabelas_.Verifica()) {
    // Rights given meanwhile reach a new attachment only (the lock held is taken again).
    fila_.Close();
    PreparaFila();
  }
  if (!tabelas_.Disponivel(kTabelaComunicador.nome)) {
    BancoResponde();
    return;
  }
  const std::string empresa = std::to_string(opcoes_.empresa);
  std::string dono;
  const bool assumiu = trava_->Assume(dono);
  BancoResponde();
  if (!assumiu) {
    esperando_ = true;
    Avisa("Outro comunicador já atende as solicitações da empresa " + empresa +
          (dono.empty() ? std::string() : " (" + dono + ")") +
          "; aguardando, nenhuma solicitação tocada.");
    return;
  }
  if (esperando_) {
    esperando_ = false;
    Avisa("Este comunicador assumiu as solicitações da empresa " + empresa + " (máquina " +
          opcoes_.maquina + ", processo " + std::to_string(opcoes_.processo) + ").");
  }

  // The pass's listings read in one transaction: a transaction's start is a write of the
  // database's header, on the disk before it returns.
  db::Transaction& leitura = fila_.DefaultTransaction();
  const bool propria = !leitura.Active();
  if (propria) leitura.StartTransaction();
  struct Encerra {
    db::Transaction& leitura;
    bool propria;
    ~Encerra() {
      if (!propria || !leitura.Active()) return;
      try {
        leitura.Rollback();  // it wrote nothing
      } catch (const db::DbError&) {
        // The attachment's loss is said by whatever uses it next.
      }
    }
  } encerra{leitura, propria};
  const Fila fila = Lista();
  outras_.Informa(fila.outras, [this](int empresa) { return ComunicadorAtende(fila_, empresa); });
  const std::vector<Pendente>& pendentes = fila.proprias;
  if (!pendentes.empty() && !aguardaram_.empty()) {
    const std::string linha =
        std::to_string(pendentes.size()) + " solicitação(ões) aguardaram " + aguardaram_;
    memo_.Add(linha);
    if (log_) log_->Write(kTipoLog, "Solicitações aguardaram", linha);
  }
  aguardaram_.clear();
  // Those made at the pass's end, unless its own requests made them already.
  const std::vector<int> danfes = danfes_.Lista();
  if (propria) leitura.Commit();
  if (pendentes.empty() && danfes.empty()) return;
  if (opcoes_.impedimento) {
    const std::string impedimento = opcoes_.impedimento();
    if (!impedimento.empty()) {
      if (!pendentes.empty())
        Avisa(std::to_string(pendentes.size()) +
              " solicitação(ões) aguardando em NFE_INSTRUCAO, nenhuma removida: " + impedimento);
      return;
    }
  }
  if (!pendentes.empty()) aviso_.clear();
  // A request kept holds back the later ones of its invoice: a cancellation never passes the
  // send it follows.
  std::set<std::int64_t> retidas;
  bool completa = true;
  for (const Pendente& p : pendentes) {
    if (Encerrando()) {
      completa = false;
      break;
    }
    if (retidas.contains(p.IDNFE)) continue;
    if (!Trata(p)) retidas.insert(p.IDNFE);
    // The database lost under the request: the pass ends there.
    if (std::exchange(perdeuBanco_, false)) return;
    // The versions the request replaced are freed once the lock is renewed; taken meanwhile
    // by another communicator, the lock ends the pass.
    if (!trava_->Escreveu()) {
      completa = false;
      break;
    }
  }
  EncerraFalhas(completa);
  // The lock taken by another communicator, or a stop: the pass ends here.
  if (!completa || Encerrando()) return;
  // The DANFEs still owed, once the pass's requests are done.
  const bool escreveu = danfes_.GeraPendentes(*operacoes_, danfes);
  // Their reads end here: no transaction stays open while the loop idles.
  db::Transaction& transaction = connection_.DefaultTransaction();
  if (transaction.Active()) transaction.CommitAndRestart();
  if (escreveu) trava_->Escreveu();
}

void RequestMonitor::BancoPerdido(const std::string& detalhe) {
  const std::string causa = CausaBancoInacessivel(connection_.Params());
  if (!falhas_.Ocorreu(causa)) return;
  const std::string linha = causa + ": " + detalhe +
                            " As solicitações aguardam o servidor; nova tentativa a cada passagem.";
  memo_.Add(linha);
  if (log_) log_->Write(kTipoLog, "Banco de dados inacessível", linha);
}

void RequestMonitor::BancoResponde() {
  const std::optional<std::string> fim =
      falhas_.Encerra(CausaBancoInacessivel(connection_.Params()));
  if (!fim) return;
  memo_.Add(*fim);
  if (log_) log_->Write(kTipoLog, "Falha encerrada", *fim);
}

bool RequestMonitor::Trata(const Pendente& p) {
  // While a fault lasts, the request's lines wait for its outcome: the same fault again says
  // nothing more.
  std::optional<StatusMemo::Retencao> retencao;
  if (falhas_.EmCurso()) retencao.emplace(memo_);
  Requisicao r;
  try {
    switch (Reivindica(p.CODIGO, r)) {
      case Reivindicacao::Feita:
        break;
      case Reivindicacao::Ausente:
        return true;
      case Reivindicacao::Mantida:
        return false;
    }
  } catch (const db::DbError& e) {
    if (pedido_.Active()) pedido_.Rollback();
    // Held by another program (the ERP editing it) or claimed by another communicator: it waits.
    if (ConflitoDeTrava(e)) {
      const std::string causa =
          "Solicitação " + std::to_string(p.CODIGO) + " em uso por outro programa";
      Aguarda(causa, causa + ": aguarda em NFE_INSTRUCAO até ser liberada.");
      return false;
    }
    throw;
  }
  db::Transaction& transaction = connection_.DefaultTransaction();
  bool executada = false;
  const bool principalLigada = connection_.Connected();
  const Abandonos abandonadas = TrocasAbandonadas();
  try {
    falhas_.Tentou();
    Executa(r);
    executada = true;
    // The outcome is stored before the request goes: whoever sees the request gone sees it.
    if (transaction.Active()) transaction.CommitAndRestart();
    if (const std::string interrompido = OQueFoiInterrompido(abandonadas, TrocasAbandonadas());
        !interrompido.empty()) {
      memo_.Add("");
      // What it waited for never came (the authority's answer, the mail server's): the next
      // start carries the request out, asking first what became of the document.
      pedido_.Rollback();
      MantidaPeloEncerramento(r.CODIGO, interrompido);
      return false;
    }
    // The DANFEs owed go with the request's removal: never one without the other.
    danfes_.Registra(*operacoes_, pedido_);
    exclui_.ParamByName("PARAM").SetInteger(r.CODIGO);
    exclui_.Execute();
    pedido_.Commit();
    danfes_.Registrados();
  } catch (...) {
    if (executada) memo_.Add("");
    const std::string causa = Mensagem(std::current_exception());
    try {
      if (pedido_.Active()) pedido_.Rollback();
    } catch (const db::DbError&) {
      // The attachment is gone, and the claim with it.
    }
    // The server away (a lost attachment, whatever the operation made of its error): no fault
    // of the request's; the pass ends and says it.
    if (std::string detalhe; BancoInacessivel(std::current_exception(), detalhe)) throw;
    if ((principalLigada && !connection_.Connected()) || !fila_.Connected()) {
      BancoPerdido(causa);
      perdeuBanco_ = true;
      return false;
    }
    // A wait the stop cut short is no fault of the request's.
    if (const std::string interrompido = OQueFoiInterrompido(abandonadas, TrocasAbandonadas());
        !interrompido.empty()) {
      MantidaPeloEncerramento(r.CODIGO, interrompido);
      return false;
    }
    const std::optional<NotaEmUso> emUso = EmUso(std::current_exception());
    const bool dita = emUso ? Aguarda(emUso->Causa(), emUso->what()) : Falha(r.CODIGO, causa);
    if (!dita && retencao) retencao->Descarta();
    return false;
  }
  // The request's DANFE once its outcome is stored and the request gone: nothing before
  // depends on it.
  try {
    danfes_.GeraRegistrados(*operacoes_);
    // Its reads end here: no transaction stays open while the loop idles.
    if (transaction.Active()) transaction.CommitAndRestart();
  } catch (...) {
    const std::string linha = "DANFE da solicitação " + std::to_string(r.CODIGO) +
                              " não gerado: " + Mensagem(std::current_exception());
    memo_.Add(linha);
    if (log_) log_->Write(kTipoLog, "DANFE", linha);
  }
  memo_.Add("");
  return true;
}

RequestMonitor::Reivindicacao RequestMonitor::Reivindica(std::int64_t codigo, Requisicao& r) {
  pedido_.StartTransaction();
  reivindica_.ParamByName("PARAM").SetInteger(codigo);
  reivindica_.ParamByName("EMPRESA").SetInteger(opcoes_.empresa);
  reivindica_.Open();
  if (reivindica_.Eof()) {  // deleted (carried out) meanwhile, or its invoice another company's
    reivindica_.Close();
    pedido_.Rollback();
    return Reivindicacao::Ausente;
  }
  r.CODIGO = codigo;
  r.IDNFE = static_cast<int>(reivindica_.Fields(1).AsInteger());
  r.INSTRUCAO = static_cast<int>(reivindica_.Fields(2).AsInteger());
  reivindica_.Close();

  try {
    textos_.ParamByName("PARAM").SetInteger(codigo);
    textos_.Open();
    bool trocou = false;
    r.DOCUMENTO = Latin1(textos_.Fields(0).AsString(), trocou);
    r.MOTIVO = Latin1(textos_.Fields(1).AsString(), trocou);
    textos_.Close();
    if (trocou) {
      memo_.Add("Solicitação " + std::to_string(codigo) +
                ": caracteres sem equivalente em ISO8859_1 trocados por \"?\".");
    }
  } catch (const db::DbError& e) {
    pedido_.Rollback();
    if (ilegiveis_.insert(codigo).second) {
      const std::string linha = "Solicitação " + std::to_string(codigo) +
                                " ilegível, mantida em NFE_INSTRUCAO: " + e.what();
      memo_.Add(linha);
      if (log_) log_->Write(kTipoLog, "Solicitação ilegível", linha);
    }
    return Reivindicacao::Mantida;
  }
  return Reivindicacao::Feita;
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
}

void RequestMonitor::MantidaPeloEncerramento(std::int64_t codigo, const std::string& interrompido) {
  const std::string linha = "Solicitação " + std::to_string(codigo) +
                            " mantida para a próxima execução: " + interrompido +
                            " pelo encerramento do programa.";
  memo_.Add(linha);
  if (log_) log_->Write(kTipoLog, "Solicitação mantida", linha);
}

bool RequestMonitor::Aguarda(const std::string& causa, const std::string& linha) {
  if (!falhas_.Ocorreu(causa)) return false;
  memo_.Add(linha);
  if (log_) log_->Write(kTipoLog, "Registro em uso", linha);
  return true;
}

bool RequestMonitor::Falha(std::int64_t codigo, const std::string& causa) {
  if (!falhas_.Ocorreu(causa)) return false;
  memo_.Add("erro");
  const std::string linha = "Solicitação " + std::to_string(codigo) + " mantida: " + causa;
  memo_.Add(linha);
  if (log_) log_->Write(kTipoLog, "Solicitação mantida", linha);
  return true;
}

void RequestMonitor::EncerraFalhas(bool passagemCompleta) {
  for (const std::string& linha : falhas_.TerminaPassagem(passagemCompleta)) {
    memo_.Add(linha);
    if (log_) log_->Write(kTipoLog, "Falha encerrada", linha);
  }
}

void RequestMonitor::Avisa(const std::string& linha) {
  if (linha == aviso_) return;
  aviso_ = linha;
  memo_.Add(linha);
  if (log_) log_->Write(kTipoLog, "Comunicador", linha);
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
