// The daily backup as a shop meets it: the program killed in each step of a backup (its stream
// from the database server, the archive, the copy) and started again, and a Backup/ folder that
// fills up while the archive is written. What a killed backup leaves goes at the next start, which
// says so; a failure is said with its cause, in the memo and the event log.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/backup/backup_scheduler.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "platform/clock.h"
#include "platform/db/backup.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/tmpfs.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

class BackupE2ETest : public test::ComunicadorTest {
 protected:
  BackupE2ETest() {
    fs::create_directories(copias_);
    const std::string configuracao = dir_.Read("vornconfig.ini");
    dir_.Write("vornconfig.ini",
               configuracao + "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=" + copias_ + "\r\n");
    // A zone where it is about 12:30 now: the hour a minute ago is of the same day, whatever the
    // test's clock says, and the program serves it at its first tick.
    const TDateTime utc = SystemClock().NowUtc();
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(utc, h, m, s, ms);
    int deslocamento = 12 * 60 + 30 - (h * 60 + m);  // local = UTC + deslocamento minutes
    if (deslocamento > 12 * 60) deslocamento -= 24 * 60;
    if (deslocamento < -12 * 60) deslocamento += 24 * 60;
    const int minutos = std::abs(deslocamento);
    char fuso[32];
    std::snprintf(fuso, sizeof fuso, "TZ=ORV%c%02d:%02d", deslocamento >= 0 ? '-' : '+',
                  minutos / 60, minutos % 60);
    const int passada = (h * 60 + m + deslocamento - 1 + 24 * 60) % (24 * 60);
    char hora[8];
    std::snprintf(hora, sizeof hora, "%02d:%02d", passada / 60, passada % 60);
    hora_ = hora;
    fuso_ = fuso;
  }

  // The program started with the backup of an hour that just passed; `retida`: each step of the
  // backup waits for Libera.
  void IniciaComBackup(bool retida) {
    dir_.Write("backup.ini", hora_ + "\r\n");
    std::vector<std::string> ambiente = {fuso_};
    if (retida) ambiente.push_back(std::string(kVariavelLiberaBackup) + "=" + libera_);
    IniciaPrograma(ambiente);
    ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  }

  // The files of the folder whose names hold the text.
  std::vector<std::string> Com(const std::string& pasta, const std::string& texto) const {
    std::vector<std::string> nomes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pasta, ec))
      if (e.path().filename().string().find(texto) != std::string::npos)
        nomes.push_back(e.path().filename().string());
    return nomes;
  }
  std::vector<std::string> Todos(const std::string& pasta) const { return Com(pasta, ""); }

  // Waits for the step's temporary, where the program holds until it is let go.
  bool EsperaTemporario(const std::string& pasta, const std::string& tipo) {
    return test::WaitUntil([&] { return !Com(pasta, tipo + ".tmp-").empty(); });
  }
  // Lets the held step go on.
  void Libera() { test::WriteFile(libera_, ""); }

  const std::string backup_ = dir_.File("Backup");
  const std::string copias_ = dir_.File("Copias");
  const std::string libera_ = dir_.File("libera-backup");
  std::string hora_;
  std::string fuso_;
};

// Killed in the stream, then in the archive, then in the copy, each time started again: the start
// removes what the killed backup left and says so, serves the hour again, and the last start
// makes the archive and its copy with nothing else beside them.
TEST_F(BackupE2ETest, AKillInEachStepLeavesNothingAfterTheNextStart) {
  const struct {
    std::string pasta, tipo;
  } etapas[] = {{backup_, ".fbk"}, {backup_, ".zip"}, {copias_, ".zip"}};
  const std::string removidos = "Arquivo(s) temporário(s) de backup interrompido removido(s) de ";
  std::vector<std::string> deixados;  // what the last kill left
  for (std::size_t morta = 0; morta <= std::size(etapas); ++morta) {
    SCOPED_TRACE("killed in step " + std::to_string(morta));
    IniciaComBackup(true);
    if (morta > 0) {
      const std::string pasta = etapas[morta - 1].pasta;
      ASSERT_TRUE(LeAte([&](const std::string& linha) {
        return linha.find(removidos + pasta + ": ") != std::string::npos;
      }));
      for (const std::string& nome : deixados) {
        EXPECT_NE(saida_.back().find(nome), std::string::npos) << saida_.back();
        EXPECT_FALSE(fs::exists(pasta + "/" + nome));
      }
    }
    for (std::size_t etapa = 0; etapa < std::min(morta + 1, std::size(etapas)); ++etapa) {
      ASSERT_TRUE(EsperaTemporario(etapas[etapa].pasta, etapas[etapa].tipo)) << etapa;
      if (etapa < morta) Libera();
    }
    if (morta == std::size(etapas)) break;
    Mata();
    // What the kill left: the step's temporary, locked by a process that is gone, and in the
    // archive's step the database's backup it was archiving.
    deixados = Com(etapas[morta].pasta, ".tmp-");
    ASSERT_EQ(deixados.size(), 1u);
    if (morta == 1) {
      const std::vector<std::string> fbk = Com(backup_, ".fbk");
      ASSERT_EQ(fbk.size(), 1u);
      deixados.push_back(fbk[0]);
    }
  }
  ASSERT_TRUE(EsperaLinhaDoMemo("Arquivo criado com sucesso."));
  Encerra();
  const std::vector<std::string> arquivo = Com(backup_, ".zip");
  ASSERT_EQ(arquivo.size(), 1u);
  EXPECT_EQ(Todos(backup_), arquivo);
  EXPECT_EQ(Todos(copias_), arquivo);
  EXPECT_EQ(test::ReadFile(backup_ + "/" + arquivo[0]),
            test::ReadFile(copias_ + "/" + arquivo[0]));
  const std::string registro = Cp1252ToUtf8(RegistroDeEventos());
  for (const auto& etapa : etapas)
    EXPECT_NE(registro.find(removidos + etapa.pasta + ": "), std::string::npos) << registro;
}

// Backup/ has room for the database's backup but not for its archive too: the failure names the
// step, the files and the system's cause, in the memo and the event log, and leaves nothing.
TEST_F(BackupE2ETest, AFullBackupFolderDuringTheZipIsSaidWithItsCause) {
  // A first start makes what the program makes in the database; its backup is then measured.
  Inicia();
  Encerra();
  const std::string medida = dir_.File("medida.fbk");
  db::BackupDatabase(Parametros(), medida);
  constexpr std::uintmax_t kPagina = 4096;
  const std::uintmax_t paginas = (fs::file_size(medida) + kPagina - 1) / kPagina;
  fs::remove(medida);
  const test::Tmpfs disco(backup_,
                          "size=" + std::to_string((paginas + std::max<std::uintmax_t>(
                                                                  2, paginas / 16)) *
                                                   kPagina));
  if (!disco.Mounted()) GTEST_SKIP() << disco.Error();

  IniciaComBackup(false);
  const std::string causa = ": No space left on device";
  ASSERT_TRUE(LeAte([&](const std::string& linha) {
    return linha.find(" não foi feito: ") != std::string::npos ||
           linha.find("Arquivo criado com sucesso.") != std::string::npos;
  }));
  const std::string linha = saida_.back();
  Encerra();
  const std::string inicio = "Backup das " + hora_ + " não foi feito: não foi possível compactar " +
                             backup_ + "/";
  const std::size_t texto = linha.find(inicio);
  ASSERT_NE(texto, std::string::npos) << linha;
  EXPECT_TRUE(linha.ends_with(".zip" + causa)) << linha;
  EXPECT_NE(linha.find(".fbk em " + backup_ + "/"), std::string::npos) << linha;
  const std::string descricao = linha.substr(texto, linha.size() - texto - causa.size());
  EXPECT_NE(Cp1252ToUtf8(RegistroDeEventos())
                .find("descricao: " + descricao + " erro: No space left on device |"),
            std::string::npos)
      << RegistroDeEventos();
  EXPECT_TRUE(Todos(backup_).empty());
  EXPECT_TRUE(Todos(copias_).empty());
}

}  // namespace
}  // namespace orv
