// The main window's logic without a window: start, stop and showing sequences, the tick and its
// timer, the minimised state, the download thread, the status icons, against an embedded company
// database with requests and operations that record their calls.

#include "shell/service/master.h"

#include <gtest/gtest.h>

#include <future>

#include "data/routines/event_log.h"
#include "dfe/config/registration.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "operations/component/certificado.h"
#include "platform/mail.h"
#include "tests/shell/service/service_fixture.h"
#include "tests/support/exception_message.h"
#include "tests/support/mute_server.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::Banco;
using test::Modulos;
using test::TemporizadorDeTeste;
using test::VistaDeTeste;
using Codigos = std::vector<std::int64_t>;
using Linhas = std::vector<std::string>;

// The window's logic on the modules, created and shown as at start-up.
struct Janela {
  explicit Janela(Modulos& m) : modulos(m), master(vista, timer, m.Colaboradores()) {
    vista.master = &master;
  }
  void Inicia() {
    master.FormCreate();
    master.Mostra();
  }
  // Running, nothing processed (the window was at normal size), back in the tray: the next tick
  // carries the requests out.
  void IniciaSemPassar() {
    master.FormCreate();
    master.RestauradaAoTamanhoNormal();
    master.Mostra();
    master.ApplicationEvents1Minimize();
  }

  Modulos& modulos;
  VistaDeTeste vista;
  TemporizadorDeTeste timer;
  TfrmMaster master;
};

void ManifestaNoComunicador(const Banco& banco) {
  banco.Executa("UPDATE CONFIG_EMISSORELETRONICO SET MANIFESTACOMUNICADOR = 1");
}

// A pass of the loop is known while it runs (its messages get their default answers); the
// configuration at the showing runs outside it.
TEST(MasterTest, ThePassIsKnownWhileItRuns) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  Linhas vistas;
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    vistas.push_back(chamada + (j.master.EmPassagem() ? " na passagem" : " fora"));
  };
  j.Inicia();
  ASSERT_GE(vistas.size(), 2u);
  EXPECT_EQ(vistas.front(), "ConfiguraNFe fora");
  for (std::size_t i = 1; i < vistas.size(); ++i)
    EXPECT_TRUE(vistas[i].ends_with(" na passagem")) << vistas[i];
  EXPECT_FALSE(j.master.EmPassagem());
}

TEST(MasterTest, StartConfiguresWritesTheStartLinesAndRunsTheFirstPass) {
  Banco banco;
  Modulos m(banco);
  m.operacoes.textoConfiguracao = "Certificado não encontrado";
  Janela j(m);
  j.Inicia();

  Linhas esperadas = {"Certificado não encontrado",   "",     "Serviço Iniciado!", "",
                      "Backup(s) progamado(s) para:", "12:00"};
  const Linhas passagem = test::PassagemCompleta();
  esperadas.insert(esperadas.end(), passagem.begin(), passagem.end());
  EXPECT_EQ(m.transcricao.Novas(), esperadas);
  EXPECT_EQ(m.operacoes.chamadas.front(), "ConfiguraNFe");
  EXPECT_EQ(m.backup.chamadas, (Linhas{"ConfiguraBackUp", "LeBackup", "MonitoraBackup"}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  EXPECT_NE(m.dmConnection.DMConfig(), nullptr);

  // Running: loop on, "Iniciar" off, "Parar" on; the window in its minimised state.
  EXPECT_TRUE(j.master.Iniciado());
  EXPECT_TRUE(j.timer.Enabled());
  EXPECT_EQ(j.vista.iniciar, false);
  EXPECT_EQ(j.vista.parar, true);
  EXPECT_TRUE(j.master.Minimizada());
  EXPECT_TRUE(j.vista.visivel);
  EXPECT_EQ(j.master.EmpresaLogada, 0);
  EXPECT_TRUE(m.mensagens.shown.empty());
}

// A row inserted and committed by another program while the service runs is handled by the next
// tick.
TEST(MasterTest, ARequestCommittedByAnotherProgramIsTakenAtTheNextTick) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  j.Inicia();
  ASSERT_EQ(banco.Restantes(), (Codigos{4}));
  m.transcricao.Novas();
  m.operacoes.chamadas.clear();

  // The memory is trimmed once after a pass that worked, not after each of its commits, and not
  // after a pass that found nothing.
  EXPECT_EQ(m.trims, 1);
  j.master.tmSincronizaTimer();
  EXPECT_TRUE(m.operacoes.chamadas.empty());
  EXPECT_EQ(m.trims, 1);

  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES "
      "(7, 17, 3, '000107', 'Desistência do comprador')");
  j.master.tmSincronizaTimer();
  EXPECT_EQ(m.operacoes.chamadas, (Linhas{"CancelaNFe 17 [Desistência do comprador] []"}));
  EXPECT_EQ(m.transcricao.Novas(), (Linhas{"Cancelando Documento: 000107", "Cancelada 17", ""}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  EXPECT_EQ(m.trims, 2);
  EXPECT_TRUE(j.timer.Enabled());
}

// Restored by the user to normal size the window processes nothing; ticks and backups go on.
// Minimised again, it processes. Shown again from the tray, its state stays minimised.
TEST(MasterTest, OnlyTheMinimisedWindowProcessesRequests) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  j.master.FormCreate();
  j.master.RestauradaAoTamanhoNormal();
  j.master.Mostra();
  EXPECT_FALSE(j.master.Minimizada());
  EXPECT_TRUE(m.operacoes.Requisicoes().empty());
  for (int tick = 0; tick < 2; ++tick) j.master.tmSincronizaTimer();
  EXPECT_TRUE(m.operacoes.Requisicoes().empty());
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::count(m.backup.chamadas.begin(), m.backup.chamadas.end(), "MonitoraBackup"), 3);
  EXPECT_TRUE(j.timer.Enabled());

  j.master.Timer1Timer();  // the application minimises: into the tray
  EXPECT_TRUE(j.master.Minimizada());
  EXPECT_FALSE(j.vista.visivel);
  EXPECT_EQ(j.vista.baloes, 1);
  j.master.tmSincronizaTimer();
  EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());

  // "Restaurar Programa": shown, still minimised, the start runs again and processes at once.
  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES "
      "(8, 18, 2, '000108')");
  m.operacoes.chamadas.clear();
  m.transcricao.Novas();
  j.master.Restaurar1Click();
  EXPECT_TRUE(j.vista.visivel);
  EXPECT_TRUE(j.master.Minimizada());
  EXPECT_EQ(m.operacoes.chamadas, (Linhas{"ConfiguraNFe", "ConsultaNFe 18"}));
  EXPECT_EQ(m.transcricao.Novas(),
            (Linhas{"", "", "Serviço Iniciado!", "", "Backup(s) progamado(s) para:", "12:00",
                    "Consultando Documento: 000108", "Consultada 18", ""}));
}

// Where no tray exists the minimised window stays where the user reaches it, and the loop works.
TEST(MasterTest, WithoutATrayTheWindowStaysAndTheLoopRuns) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  j.vista.bandeja = false;
  j.master.FormCreate();
  j.master.RestauradaAoTamanhoNormal();
  j.master.Mostra();
  j.master.Timer1Timer();
  EXPECT_EQ(j.vista.minimizada, 1);
  EXPECT_TRUE(j.master.Minimizada());
  EXPECT_TRUE(j.vista.visivel);
  EXPECT_TRUE(j.master.Visivel());
  EXPECT_EQ(j.vista.baloes, 0);
  j.master.tmSincronizaTimer();
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
}

// Sequences of the user's acts and the state of the service after them.
TEST(MasterTest, StartStopAndShowingsFollowTheServiceStates) {
  enum Ato { Parar, Iniciar, ParaBandeja, Restaurar, Tick };
  const struct {
    const char* nome;
    std::vector<Ato> atos;
    bool rodando;        // timer on, "Iniciar" off, "Parar" on
    int threadsCriadas;  // with MANIFESTACOMUNICADOR 1
    int passesDeConfiguracao;
  } casos[] = {
      {"start", {}, true, 1, 1},
      {"Parar", {Parar}, false, 1, 1},
      {"Parar, tick", {Parar, Tick}, false, 1, 1},
      {"Parar, Iniciar", {Parar, Iniciar}, true, 2, 1},
      {"Parar, Parar", {Parar, Parar}, false, 1, 1},
      {"tray, Restaurar", {ParaBandeja, Restaurar}, true, 1, 2},
      {"Parar, tray, Restaurar", {Parar, ParaBandeja, Restaurar}, true, 2, 2},
      {"tray, Restaurar twice", {ParaBandeja, Restaurar, ParaBandeja, Restaurar}, true, 1, 3},
      {"Restaurar while shown", {Restaurar}, true, 1, 1},
      {"ticks", {Tick, Tick}, true, 1, 1},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Banco banco;
    ManifestaNoComunicador(banco);
    Modulos m(banco);
    Janela j(m);
    j.Inicia();
    for (Ato ato : caso.atos) {
      switch (ato) {
        case Parar:
          j.master.btnPararClick();
          break;
        case Iniciar:
          j.master.btnIniciarClick();
          break;
        case ParaBandeja:
          j.master.ApplicationEvents1Minimize();
          break;
        case Restaurar:
          j.master.Restaurar1Click();
          break;
        case Tick:
          j.master.tmSincronizaTimer();
          break;
      }
    }
    EXPECT_EQ(j.master.Iniciado(), caso.rodando);
    EXPECT_EQ(j.timer.Enabled(), caso.rodando);
    EXPECT_EQ(j.vista.iniciar, !caso.rodando);
    EXPECT_EQ(j.vista.parar, caso.rodando);
    EXPECT_EQ(j.master.DownloadXMLAtivo(), caso.rodando);
    // Never two download threads: the one of a stopped service has ended.
    EXPECT_EQ(m.operacoes.download.criadas, caso.threadsCriadas);
    EXPECT_EQ(m.operacoes.download.rodando, caso.rodando ? 1 : 0);
    EXPECT_EQ(m.operacoes.download.paradas, caso.threadsCriadas - (caso.rodando ? 1 : 0));
    EXPECT_EQ(m.operacoes.Configuracoes(), caso.passesDeConfiguracao);
  }
}

// "Iniciar" runs a pass at once; without MANIFESTACOMUNICADOR 1 there is no thread to start or
// stop.
TEST(MasterTest, IniciarPassesAtOnceAndStartsAThreadOnlyWhenAsked) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  j.Inicia();
  EXPECT_FALSE(j.master.DownloadXMLAtivo());
  j.master.btnPararClick();
  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES "
      "(9, 19, 1, '000109')");
  m.operacoes.chamadas.clear();
  j.master.btnIniciarClick();
  EXPECT_EQ(m.operacoes.chamadas, (Linhas{"GeraXMLNFe 19", "EnviaNFe 19"}));
  EXPECT_FALSE(j.master.DownloadXMLAtivo());
  EXPECT_EQ(m.operacoes.download.criadas, 0);
}

// Closing and "Fechar Programa" stop the download thread (cooperatively: its five-minute sleep
// ends at once) before the application ends.
TEST(MasterTest, ClosingStopsTheDownloadThreadAndEndsTheApplication) {
  for (bool fechar : {true, false}) {
    SCOPED_TRACE(fechar ? "FormClose" : "Fechar Programa");
    Banco banco;
    ManifestaNoComunicador(banco);
    Modulos m(banco);
    Janela j(m);
    j.Inicia();
    ASSERT_EQ(m.operacoes.download.rodando, 1);
    if (fechar)
      j.master.FormClose();
    else
      j.master.Encerrar1Click();
    EXPECT_EQ(m.operacoes.download.rodando, 0);
    EXPECT_EQ(m.operacoes.download.paradas, 1);
    EXPECT_EQ(j.vista.encerrada, 1);
    EXPECT_EQ(j.vista.visivel, !fechar);
  }
}

// What the user does while a pass waits inside an operation (the commit or a question lets the
// events run): "Parar" is not undone by the end of the pass; a pass asked for meanwhile (a
// showing, "Iniciar") is skipped, so no request is handled twice and the pass goes on; a showing's
// start runs once the pass has ended.
TEST(MasterTest, ActsDuringAPassNeitherNestAPassNorAreUndone) {
  const struct {
    const char* nome;
    std::function<void(TfrmMaster&)> ato;
    bool rodando;
    int configuracoes;
  } casos[] = {
      {"Parar", [](TfrmMaster& f) { f.btnPararClick(); }, false, 1},
      {"Parar, Iniciar",
       [](TfrmMaster& f) {
         f.btnPararClick();
         f.btnIniciarClick();
       },
       true, 1},
      {"to the tray and Restaurar",
       [](TfrmMaster& f) {
         f.ApplicationEvents1Minimize();
         f.Restaurar1Click();
       },
       true, 2},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Banco banco;
    Modulos m(banco);
    Janela j(m);
    j.IniciaSemPassar();
    m.operacoes.chamadas.clear();
    bool feito = false;
    m.operacoes.aoChamar = [&](const std::string& chamada) {
      if (chamada != "EnviaNFe 11" || feito) return;
      feito = true;
      caso.ato(j.master);
    };

    j.master.tmSincronizaTimer();
    EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
    EXPECT_EQ(banco.Restantes(), (Codigos{4}));
    EXPECT_EQ(j.master.Iniciado(), caso.rodando);
    EXPECT_EQ(j.timer.Enabled(), caso.rodando);
    EXPECT_EQ(m.operacoes.Configuracoes(), caso.configuracoes - 1);
    // The showing's configuration of the component waits for the pass that works with it.
    if (caso.configuracoes > 1) {
      EXPECT_EQ(m.operacoes.chamadas.back(), "ConfiguraNFe");
    }
  }
}

// A failing backup scheduler does not stop the loop: the timer is on again after every tick and
// the failure goes to the memo.
TEST(MasterTest, TheTickReenablesItsTimerAfterAFailure) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  j.Inicia();
  m.backup.falha = "Linha inválida em backup.ini: 25:99";
  m.transcricao.Novas();
  for (int tick = 0; tick < 2; ++tick) {
    j.master.tmSincronizaTimer();
    EXPECT_TRUE(j.timer.Enabled());
  }
  EXPECT_EQ(m.transcricao.Novas(),
            (Linhas{"Linha inválida em backup.ini: 25:99", "Linha inválida em backup.ini: 25:99"}));

  // A request that fails every time is tried on every tick (its failure said once), and the loop
  // goes on.
  m.backup.falha.reset();
  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES "
      "(10, 20, 2, '000110')");
  m.operacoes.chamadas.clear();
  m.operacoes.aoChamar = [](const std::string&) { throw std::runtime_error("rede"); };
  for (int tick = 0; tick < 2; ++tick) {
    j.master.tmSincronizaTimer();
    EXPECT_TRUE(j.timer.Enabled());
  }
  EXPECT_EQ(m.operacoes.Requisicoes(), (Linhas{"ConsultaNFe 20", "ConsultaNFe 20"}));
  EXPECT_EQ(m.transcricao.Novas(),
            (Linhas{"Consultando Documento: 000110", "erro", "Solicitação 10 mantida: rede"}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4, 10}));
}

// Requests that came while a backup held the tick are said once by the pass after it, with
// how many waited; requests that came while no backup ran, or a pass after a backup that finds
// none, say nothing of a backup.
TEST(MasterTest, RequestsThatWaitedForABackupAreSaidOnceByThePassAfterIt) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  j.Inicia();
  m.transcricao.Novas();
  int codigo = 10;
  auto chega = [&](int quantas) {
    for (int i = 0; i < quantas; ++i, ++codigo)
      banco.Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (" +
                    std::to_string(codigo) + ", 20, 2, '000110')");
  };
  const std::string aguardaram =
      " solicitação(ões) aguardaram o fim do backup: enquanto um backup é feito nenhuma "
      "solicitação é atendida; programe os backups para horários de pouco movimento.";
  auto linhasDoBackup = [&] {
    Linhas linhas;
    for (const std::string& linha : m.transcricao.Novas())
      if (linha.find("backup") != std::string::npos) linhas.push_back(linha);
    return linhas;
  };

  const struct {
    int chegam;   // during the backup step
    bool backup;  // a backup ran in it
    Linhas ditas;
  } casos[] = {
      {2, true, {"2" + aguardaram}},
      {0, true, {}},
      {1, false, {}},
      {1, true, {"1" + aguardaram}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.chegam) + (caso.backup ? " com backup" : " sem backup"));
    m.backup.backup = [&] {
      chega(caso.chegam);
      return caso.backup;
    };
    j.master.tmSincronizaTimer();
    m.backup.backup = nullptr;
    j.master.tmSincronizaTimer();
    EXPECT_EQ(linhasDoBackup(), caso.ditas);
    EXPECT_EQ(banco.Restantes(), (Codigos{4}));
    j.master.tmSincronizaTimer();
    EXPECT_EQ(linhasDoBackup(), Linhas{});
  }
}

// The program's scheduler behind the window: a tick ran a backup when its hour was served with
// backups switched on, not when they are off or no hour is due.
TEST(AgendaDoBackupTest, ATickRanABackupWhenTheServiceWasCalled) {
  for (const bool ligado : {true, false}) {
    SCOPED_TRACE(ligado ? "FAZBACKUP=1" : "FAZBACKUP=0");
    test::TempDir pasta;
    pasta.Write("vornconfig.ini",
                std::string("[BACKUP]\r\nFAZBACKUP=") + (ligado ? "1" : "0") + "\r\n");
    pasta.Write("backup.ini", "09:00\r\n");
    FixedClock relogio(EncodeDateTime(2026, 3, 18, 9, 5, 0));
    int chamadas = 0;
    BackupScheduler::Environment env;
    env.programFolder = pasta.Folder();
    env.clock = &relogio;
    env.memo = [](const std::string&) {};
    env.backup = [&](const db::ConnectionParams&, DurableFile& arquivo,
                     const db::ProgressCallback&) {
      ++chamadas;
      arquivo.Write("backup");
      arquivo.Commit();
    };
    AgendaDoBackup agenda(std::move(env));
    agenda.LeBackup();
    EXPECT_EQ(agenda.MonitoraBackup(), ligado);
    EXPECT_EQ(chamadas, ligado ? 1 : 0);
    EXPECT_FALSE(agenda.MonitoraBackup());
  }
}

// A failing step of the start leaves its message and skips the rest; the timer set at creation
// still runs the loop.
TEST(MasterTest, AFailingStartStepLeavesItsMessage) {
  Banco banco;
  Modulos m(banco);
  Janela j(m);
  m.operacoes.aoChamar = [](const std::string& chamada) {
    if (chamada == "ConfiguraNFe") throw std::runtime_error("vornconfig.ini ilegível");
  };
  j.Inicia();
  EXPECT_EQ(m.transcricao.Novas(), (Linhas{"vornconfig.ini ilegível"}));
  EXPECT_FALSE(j.vista.parar.has_value());
  EXPECT_TRUE(j.timer.Enabled());
  m.operacoes.aoChamar = nullptr;
  j.master.tmSincronizaTimer();
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
}

class StatusDeTeste final : public StatusServicoNFe {
 public:
  bool Executar() override {
    if (aoExecutar) aoExecutar();
    if (falha) throw std::runtime_error("Falha ao conectar com o servidor");
    return resposta;
  }
  bool resposta = false;
  bool falha = false;
  std::function<void()> aoExecutar;  // runs while the call waits for the authority
};

// The icons at every showing: internet and authoriser by their checks, the cloud ones stopped.
TEST(MasterTest, StatusSetsTheIcons) {
  enum Servico { SemServico, EmOperacao, Paralisado, Falha };
  const struct {
    bool internet;
    Servico servico;
    bool nfe;
  } casos[] = {
      {true, EmOperacao, true}, {false, EmOperacao, true}, {true, Paralisado, false},
      {true, Falha, false},     {true, SemServico, false},
  };
  Banco banco;
  for (const auto& caso : casos) {
    SCOPED_TRACE(testing::Message() << caso.internet << " " << caso.servico);
    Modulos m(banco);
    StatusDeTeste status;
    status.resposta = caso.servico == EmOperacao;
    status.falha = caso.servico == Falha;
    if (caso.servico != SemServico) m.statusServico = &status;
    m.internet = caso.internet;
    Janela j(m);
    j.master.Status();
    EXPECT_EQ(j.vista.icones[static_cast<int>(Icone::Internet)], caso.internet);
    EXPECT_EQ(j.vista.icones[static_cast<int>(Icone::NFe)], caso.nfe);
    EXPECT_EQ(j.vista.icones[static_cast<int>(Icone::Nuvem)], false);
    EXPECT_EQ(j.vista.icones[static_cast<int>(Icone::Nuvem2)], false);
    EXPECT_EQ(j.vista.iniciar, true);  // the loop is off before the creation
  }
}

// The status call at a showing waits for the authority letting the timer run. A tick there would
// start a pass whose send waits for the facade the call holds, for good: it is deferred, and the
// showing's own pass carries the requests out once the call has ended.
TEST(MasterTest, ATickDuringTheStatusCallIsDeferred) {
  Banco banco;
  Modulos m(banco);
  StatusDeTeste status;
  m.statusServico = &status;
  Janela j(m);
  std::optional<Linhas> duranteOStatus;
  status.aoExecutar = [&] {
    j.master.tmSincronizaTimer();
    duranteOStatus = m.operacoes.Requisicoes();
    EXPECT_TRUE(j.timer.Enabled());
  };
  j.Inicia();
  EXPECT_EQ(duranteOStatus, Linhas{});
  EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  EXPECT_TRUE(j.timer.Enabled());
}

// The program's stop ("Fechar Programa", SIGTERM) inside an operation: an exchange under way is
// given up and its request stays for the next start, which asks the authority first; a request
// whose operation ended before the stop is done. No further request, backup or pass begins.
TEST(MasterTest, AStopInsideAnOperationEndsThePassAndKeepsAnAbandonedRequest) {
  const struct {
    const char* nome;
    bool naTroca;  // the stop comes while the send waits for the authority
    Codigos restantes;
  } casos[] = {
      {"during the exchange", true, {1, 2, 3, 4, 5}},
      {"after the exchange", false, {2, 3, 4, 5}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Banco banco;
    Modulos m(banco);
    Janela j(m);
    j.IniciaSemPassar();
    m.backup.chamadas.clear();
    m.transcricao.Novas();
    TDFeSSL& ssl = m.dmDataSets.NFE.SSL();
    std::string falha;
    m.operacoes.aoChamar = [&](const std::string& chamada) {
      if (chamada != "EnviaNFe 11") return;
      if (!caso.naTroca) return j.master.Encerrar1Click();
      // The wait for the reply runs the events, where the stop arrives; the operation records
      // the failure and returns.
      ssl.SetAoAguardar([&] { j.master.Encerrar1Click(); });
      falha = test::MessageOf([&] { ssl.Aguardar(std::chrono::minutes(10)); });
    };

    j.master.tmSincronizaTimer();
    EXPECT_EQ(falha,
              caso.naTroca ? "Comunicação interrompida: o programa está sendo encerrado" : "");
    EXPECT_EQ(m.operacoes.Requisicoes(), (Linhas{"GeraXMLNFe 11", "EnviaNFe 11"}));
    EXPECT_EQ(banco.Restantes(), caso.restantes);
    const Linhas memo = m.transcricao.Novas();
    EXPECT_EQ(std::count(memo.begin(), memo.end(),
                         "Solicitação 1 mantida para a próxima execução: a comunicação com a "
                         "SEFAZ foi interrompida pelo encerramento do programa."),
              caso.naTroca ? 1 : 0);
    EXPECT_TRUE(m.backup.chamadas.empty());
    EXPECT_EQ(j.vista.encerrada, 1);
    EXPECT_TRUE(j.master.Encerrando());
    EXPECT_FALSE(j.timer.Enabled());

    // Nothing begins any more; every later exchange of the component fails at once.
    j.master.tmSincronizaTimer();
    j.master.btnIniciarClick();
    EXPECT_EQ(m.operacoes.Requisicoes().size(), 2u);
    EXPECT_FALSE(j.timer.Enabled());
    EXPECT_TRUE(ssl.Interrompido());
  }
}

// A stop while the mail server stalls the e-mail a request sends: the e-mail gives up, the
// request stays for the next start, and the memo and the event log name the mail server, not the
// authority.
TEST(MasterTest, AStopDuringAStalledEmailNamesTheMailServer) {
  Banco banco;
  Modulos m(banco);
  Parada parada;
  m.parada = &parada;
  Janela j(m);
  j.IniciaSemPassar();
  m.transcricao.Novas();
  test::MuteServer servidor;
  std::string falha;
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada != "EnviaNFe 11") return;
    // The signal's thread asks for the stop once the mail server holds the connection; the
    // operation records the failed e-mail and returns.
    auto sinal = std::async(std::launch::async, [&] {
      if (servidor.Accept(test::kCeiling)) parada.Pede();
    });
    mail::SmtpSettings servidorDeEmail;
    servidorDeEmail.host = "127.0.0.1";
    servidorDeEmail.port = servidor.Port();
    servidorDeEmail.parada = &parada;
    mail::Message mensagem;
    mensagem.fromAddress = "loja@empresa.com.br";
    mensagem.to = {"cliente@example.com"};
    mensagem.text = "DANFE";
    if (auto erro = test::ErrorOf<Interrompido>([&] { mail::Send(servidorDeEmail, mensagem); }))
      falha = erro->what();
    sinal.get();
  };

  j.master.tmSincronizaTimer();
  EXPECT_EQ(falha, Interrompido::kMensagem);
  const std::string linha =
      "Solicitação 1 mantida para a próxima execução: a comunicação com o servidor de e-mail foi "
      "interrompida pelo encerramento do programa.";
  const Linhas memo = m.transcricao.Novas();
  EXPECT_EQ(std::count(memo.begin(), memo.end(), linha), 1) << ::testing::PrintToString(memo);
  const EventLog log(m.dmConnection.ProgramFolder());
  EXPECT_NE(Cp1252ToUtf8(test::ReadFile(log.FileName(SystemClock().Now()))).find(linha),
            std::string::npos);
  // Nothing else began; the request waits for the next start.
  EXPECT_EQ(m.operacoes.Requisicoes(), (Linhas{"GeraXMLNFe 11", "EnviaNFe 11"}));
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
}

// The start says once, in the memo right after the component's configuration and in the event
// log, why the company's certificate cannot sign, or that it ends soon; a showing with the same
// news says nothing more, a new one is said, and a configuration that failed asks nothing.
TEST(MasterTest, TheStartSaysWhatKeepsTheCertificateFromSigning) {
  const test::ScopedTimeZone utc("UTC");
  const test::TestCertificates& certificados = test::TestCerts();
  TDFeSSLFactory fabrica;
  RegisterDFeLibraries(fabrica);
  TOrvNFe nfe(fabrica);
  nfe.Configuracoes().Geral().SetSSLLib(TSSLLib::libOpenSSL);
  test::UseTestPfx(nfe.Configuracoes().Certificados(), certificados.ExpiradaPfx);
  FixedClock relogio(EncodeDateTime(2024, 6, 11, 13, 0, 0), 0);
  int perguntas = 0;

  Banco banco;
  Modulos m(banco);
  m.avisoCertificado = [&] {
    ++perguntas;
    return AvisoDoCertificado(nfe, relogio, "11.222.333/0001-81");
  };
  Janela j(m);
  const EventLog log(m.dmConnection.ProgramFolder());
  const auto registro = [&] {
    return Cp1252ToUtf8(test::ReadFile(log.FileName(SystemClock().Now())));
  };
  const std::string vencido = "Certificado digital vencido em 01/01/2021";

  j.Inicia();
  Linhas linhas = m.transcricao.Novas();
  ASSERT_GE(linhas.size(), 3u);
  EXPECT_EQ(Linhas(linhas.begin(), linhas.begin() + 3), (Linhas{"", vencido, ""}));
  EXPECT_NE(registro().find(vencido), std::string::npos);

  // Shown again from the tray: the same news is not repeated.
  j.master.ApplicationEvents1Minimize();
  j.master.Mostra();
  linhas = m.transcricao.Novas();
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), vencido), 0);
  EXPECT_EQ(perguntas, 2);

  // Renewed, ten days from its end: said.
  test::UseTestPfx(nfe.Configuracoes().Certificados(), certificados.EmpresaPfx);
  relogio.Set(nfe.SSL().CertDataVenc() - 10.5);
  j.master.ApplicationEvents1Minimize();
  j.master.Mostra();
  const std::string vencendo = CertificadoVencendo(nfe, relogio);
  ASSERT_TRUE(vencendo.starts_with("Certificado digital vence em ")) << vencendo;
  linhas = m.transcricao.Novas();
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), vencendo), 1);
  EXPECT_NE(registro().find(vencendo), std::string::npos);

  // The component not configured: the certificate is not asked about.
  m.operacoes.textoConfiguracao = "Certificado não encontrado";
  j.master.ApplicationEvents1Minimize();
  j.master.Mostra();
  EXPECT_EQ(perguntas, 3);
}

// A service left running is told of the certificate's end: the first tick of each day asks again,
// and a new text (the days left) is said once; the other ticks of the day ask nothing.
TEST(MasterTest, ARunningServiceWarnsOfTheCertificatesEndOnceADay) {
  const test::ScopedTimeZone utc("UTC");
  TDFeSSLFactory fabrica;
  RegisterDFeLibraries(fabrica);
  TOrvNFe nfe(fabrica);
  nfe.Configuracoes().Geral().SetSSLLib(TSSLLib::libOpenSSL);
  test::UseTestPfx(nfe.Configuracoes().Certificados(), test::TestCerts().EmpresaPfx);
  const TDateTime fim = nfe.SSL().CertDataVenc();
  // Noon, forty days before the end: nothing to say yet.
  FixedClock relogio(static_cast<int>(fim) - 40 + 0.5, 0);
  int perguntas = 0;

  Banco banco;
  Modulos m(banco);
  m.relogio = &relogio;
  m.avisoCertificado = [&] {
    ++perguntas;
    return AvisoDoCertificado(nfe, relogio, "11.222.333/0001-81");
  };
  Janela j(m);
  const auto avisos = [&] {
    Linhas ditos;
    for (const std::string& linha : m.transcricao.Novas())
      if (linha.starts_with("Certificado digital")) ditos.push_back(linha);
    return ditos;
  };
  j.Inicia();
  EXPECT_EQ(perguntas, 1);
  EXPECT_EQ(avisos(), Linhas{});

  const TDateTime inicio = relogio.Now();
  const std::string vence12 = CertificadoVencendo(nfe, FixedClock(inicio + 12, 0));
  const std::string vence13 = CertificadoVencendo(nfe, FixedClock(inicio + 13, 0));
  const std::string data = FormatDateSlashed("DD/MM/YYYY", fim);
  ASSERT_TRUE(vence12.starts_with("Certificado digital vence em " + data + " (faltam 2"))
      << vence12;
  ASSERT_NE(vence12, vence13);
  const struct {
    double dias;  // days after the start
    int perguntas;
    Linhas avisos;
  } passos[] = {
      {0.2, 1, {}},  // the same day
      {12, 2, {vence12}}, {12.3, 2, {}}, {13, 3, {vence13}}, {13.1, 3, {}},
  };
  for (const auto& passo : passos) {
    SCOPED_TRACE(passo.dias);
    relogio.Set(inicio + passo.dias);
    j.master.tmSincronizaTimer();
    EXPECT_EQ(perguntas, passo.perguntas);
    EXPECT_EQ(avisos(), passo.avisos);
  }
}

// Before the operations are built in the service starts, says what is missing and leaves every
// request in the table; with only the component's configuration given, the window configures it
// at every showing all the same.
TEST(MasterTest, WithoutOperationsNothingIsDeleted) {
  const std::string aguardando =
      "Operações de NF-e indisponíveis nesta versão: 4 solicitação(ões) aguardando em "
      "NFE_INSTRUCAO, nenhuma removida.";
  for (bool comConfiguracao : {false, true}) {
    SCOPED_TRACE(comConfiguracao ? "configuration only" : "nothing");
    Banco banco;
    ManifestaNoComunicador(banco);
    Modulos m(banco, false);
    m.operacoes.textoConfiguracao = "Certificado não encontrado";
    TfrmMaster::Colaboradores c = m.Colaboradores();
    if (comConfiguracao) c.configuraNFe = [&m] { return m.operacoes.ConfiguraNFe(); };
    VistaDeTeste vista;
    TemporizadorDeTeste timer;
    TfrmMaster master(vista, timer, c);
    master.FormCreate();
    master.Mostra();
    master.tmSincronizaTimer();
    EXPECT_EQ(
        m.transcricao.Novas(),
        (Linhas{comConfiguracao ? "Certificado não encontrado" : kSemConfiguracaoNFe, "",
                "Serviço Iniciado!", "", "Backup(s) progamado(s) para:", "12:00", aguardando}));
    EXPECT_EQ(m.operacoes.Configuracoes(), comConfiguracao ? 1 : 0);
    EXPECT_TRUE(m.operacoes.Requisicoes().empty());
    EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(master.DownloadXMLAtivo());
    EXPECT_EQ(m.operacoes.download.criadas, 0);
  }
}

// A computer whose zone is not the company's state's is reported at start, also inside Brazil.
TEST(AvisoDeFusoHorarioTest, AZoneOtherThanTheCompanysStateIsReported) {
  const TDateTime junho2024 = EncodeDate(2024, 6, 11);
  const struct {
    const char* uf;
    long segundos;
    TDateTime agora;
    const char* texto;  // in the warning; nullptr: no warning
  } casos[] = {
      {"PR", -3 * 3600, junho2024, nullptr},
      {"PR", 0, junho2024, "(UTC+00:00) difere do fuso do estado da empresa (PR, UTC-03:00)"},
      {"PR", -4 * 3600, junho2024,
       "(UTC-04:00) difere do fuso do estado da empresa (PR, UTC-03:00)"},
      {"PR", 3600, junho2024, "(UTC+01:00) difere"},
      {"AM", -4 * 3600, junho2024, nullptr},
      {"AM", -3 * 3600, junho2024, "(AM, UTC-04:00)"},
      {"AC", -5 * 3600, junho2024, nullptr},
      {"SP", -(5 * 3600 + 1800), junho2024, "(UTC-05:30) difere"},
      // The former daylight-saving time of the table.
      {"SP", -3 * 3600, EncodeDate(2018, 1, 15), "(SP, UTC-02:00)"},
      // The company's state unknown (no database at the start): nothing to compare with.
      {"", 0, junho2024, nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.uf) + " " + std::to_string(caso.segundos));
    const std::string aviso = AvisoDeFusoHorario(caso.uf, caso.segundos, caso.agora);
    if (caso.texto == nullptr) {
      EXPECT_EQ(aviso, "");
    } else {
      EXPECT_NE(aviso.find(caso.texto), std::string::npos) << aviso;
      EXPECT_NE(aviso.find("TZ=America/Sao_Paulo"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orv
