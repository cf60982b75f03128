// The status memo's lines: kept newest last and bounded, given to listeners as they come and to
// late listeners from the start, safe from several threads, and echoed with their time.

#include "shell/service/status_memo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "dfe/time/date_time.h"

namespace orv {
namespace {

using Linhas = std::vector<std::string>;

TEST(StatusMemoTest, ListenersGetTheKeptLinesThenTheNewOnesUntilRemoved) {
  StatusMemo memo;
  memo.Add("Serviço Iniciado!");
  Linhas primeiro, segundo;
  const int a = memo.AddListener([&](const std::string& l) { primeiro.push_back(l); });
  memo.Add("");
  const int b = memo.AddListener([&](const std::string& l) { segundo.push_back(l); });
  EXPECT_NE(a, b);
  memo.Add("erro");
  memo.RemoveListener(a);
  memo.Add("Consultando Documento: 000102");
  EXPECT_EQ(primeiro, (Linhas{"Serviço Iniciado!", "", "erro"}));
  EXPECT_EQ(segundo, (Linhas{"Serviço Iniciado!", "", "erro", "Consultando Documento: 000102"}));
  EXPECT_EQ(memo.Lines(), segundo);
  EXPECT_EQ(std::vector<std::string_view>(StatusMemo::LinhasIniciais().begin(),
                                          StatusMemo::LinhasIniciais().end()),
            (std::vector<std::string_view>{"Status ", "da ", "Sincroniz", "a", "ção"}));
}

TEST(StatusMemoTest, KeepsTheNewestLinesOnlyAndTakesLinesFromSeveralThreads) {
  StatusMemo memo;
  std::size_t vistas = 0;
  memo.AddListener([&](const std::string&) { ++vistas; });
  const std::size_t porThread = StatusMemo::kMaxLines / 2 + 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&memo, t, porThread] {
      for (std::size_t i = 0; i < porThread; ++i)
        memo.Add(std::to_string(t) + ":" + std::to_string(i));
    });
  for (std::thread& t : threads) t.join();
  memo.Add("última");
  EXPECT_EQ(vistas, 4 * porThread + 1);
  const Linhas linhas = memo.Lines();
  EXPECT_EQ(linhas.size(), StatusMemo::kMaxLines);
  EXPECT_EQ(linhas.back(), "última");
}

// A retention holds the lines of its own thread only, until it ends (in order) or drops them;
// another thread's lines pass meanwhile.
TEST(StatusMemoTest, ARetentionHoldsItsThreadsLinesUntilItEndsOrDropsThem) {
  StatusMemo memo;
  Linhas vistas;
  memo.AddListener([&](const std::string& linha) { vistas.push_back(linha); });
  {
    StatusMemo::Retencao retencao(memo);
    memo.Add("Enviando Documento: 000101");
    std::thread([&memo] { memo.Add("de outra thread"); }).join();
    memo.Add("Autorizada 11");
    EXPECT_EQ(vistas, (Linhas{"de outra thread"}));
  }
  EXPECT_EQ(vistas, (Linhas{"de outra thread", "Enviando Documento: 000101", "Autorizada 11"}));
  {
    StatusMemo::Retencao retencao(memo);
    memo.Add("Enviando Documento: 000101");
    retencao.Descarta();
    memo.Add("erro");
  }
  memo.Add("depois");
  EXPECT_EQ(vistas,
            (Linhas{"de outra thread", "Enviando Documento: 000101", "Autorizada 11", "depois"}));
  EXPECT_EQ(memo.Lines(), vistas);
}

// A whole reply in an error text once made one memo line of 31 MiB.
TEST(StatusMemoTest, LongLinesAreCut) {
  StatusMemo memo;
  std::vector<std::string> vistas;
  memo.AddListener([&](const std::string& linha) { vistas.push_back(linha); });
  const std::string longa = "erro\r\n" + std::string(StatusMemo::kMaxLineBytes, 'x');
  memo.Add(longa);
  memo.Add(std::string(StatusMemo::kMaxLineBytes, 'y'));
  const std::string cortada = longa.substr(0, StatusMemo::kMaxLineBytes) + "... (" +
                              std::to_string(longa.size()) + " bytes)";
  EXPECT_EQ(memo.Lines(), (Linhas{cortada, std::string(StatusMemo::kMaxLineBytes, 'y')}));
  EXPECT_EQ(vistas, memo.Lines());
}

// Blank lines (the window's separators, an empty result) are not echoed; a text of several lines
// gives a timed line for each.
TEST(StatusMemoTest, TheConsoleEchoPutsTheTimeBeforeEachLineAndWritesNothingBlank) {
  FixedClock clock(EncodeDateTime(2026, 3, 15, 9, 5, 7));
  std::ostringstream out;
  StatusMemo memo;
  memo.AddListener(LinhaComHora(out, clock));
  for (const char* linha :
       {"Serviço Iniciado!", "", " \t", "\r\n", "Rejeição: 539\r\n\r\nDuplicidade", "erro\n"})
    memo.Add(linha);
  EXPECT_EQ(out.str(),
            "15/03/2026 09:05:07 Serviço Iniciado!\n"
            "15/03/2026 09:05:07 Rejeição: 539\n"
            "15/03/2026 09:05:07 Duplicidade\n"
            "15/03/2026 09:05:07 erro\n");
  EXPECT_EQ(memo.Lines().size(), 6u);  // the memo itself keeps them all
}

}  // namespace
}  // namespace orv
