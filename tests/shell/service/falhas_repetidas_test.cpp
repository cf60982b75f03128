// Faults that come back at every pass: said when they start, counted while they last, their end
// said once a whole pass that carried work out went by without them.

#include "shell/service/falhas_repetidas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using Linhas = std::vector<std::string>;

constexpr char kDisco[] = "I/O error during \"write\": No space left on device";
constexpr char kEmail[] = "Falha ao enviar e-mail por smtp://127.0.0.1:2525: Couldn't connect";

TEST(FalhasRepetidasTest, AFaultIsSaidWhenItStartsCountedAndItsEndSaid) {
  FalhasRepetidas falhas;
  EXPECT_FALSE(falhas.EmCurso());

  // Pass 1: two requests fail alike; the second is only counted.
  falhas.Tentou();
  EXPECT_TRUE(falhas.Ocorreu(kDisco));
  EXPECT_FALSE(falhas.Ocorreu(kDisco));
  EXPECT_TRUE(falhas.EmCurso());
  EXPECT_EQ(falhas.TerminaPassagem(true), Linhas{});

  // Pass 2: again, and another fault starts beside it.
  falhas.Tentou();
  EXPECT_FALSE(falhas.Ocorreu(kDisco));
  EXPECT_TRUE(falhas.Ocorreu(kEmail));
  EXPECT_EQ(falhas.TerminaPassagem(true), Linhas{});

  // Passes that prove nothing end nothing: no work carried out, or the pass cut short.
  EXPECT_EQ(falhas.TerminaPassagem(true), Linhas{});
  falhas.Tentou();
  EXPECT_EQ(falhas.TerminaPassagem(false), Linhas{});

  // Pass 3: the disk is back; the mail server still away.
  falhas.Tentou();
  EXPECT_FALSE(falhas.Ocorreu(kEmail));
  EXPECT_EQ(falhas.TerminaPassagem(true),
            Linhas{std::string("Falha encerrada após 3 ocorrência(s): ") + kDisco});
  EXPECT_TRUE(falhas.EmCurso());

  // Pass 4: all is well.
  falhas.Tentou();
  EXPECT_EQ(falhas.TerminaPassagem(true),
            Linhas{std::string("Falha encerrada após 2 ocorrência(s): ") + kEmail});
  EXPECT_FALSE(falhas.EmCurso());

  // The same cause later is a new fault, said again.
  falhas.Tentou();
  EXPECT_TRUE(falhas.Ocorreu(kDisco));
}

// Faults that end in the same pass are said in the order they started.
TEST(FalhasRepetidasTest, FaultsEndingTogetherAreSaidInTheOrderTheyStarted) {
  FalhasRepetidas falhas;
  falhas.Tentou();
  falhas.Ocorreu(kEmail);
  falhas.Ocorreu(kDisco);
  falhas.TerminaPassagem(true);
  falhas.Tentou();
  EXPECT_EQ(falhas.TerminaPassagem(true),
            (Linhas{std::string("Falha encerrada após 1 ocorrência(s): ") + kEmail,
                    std::string("Falha encerrada após 1 ocorrência(s): ") + kDisco}));
}

// A fault with evidence of its own end (a server that answers again) ends when that comes, in a
// pass that carried nothing out or was cut short; the others go on.
TEST(FalhasRepetidasTest, AFaultEndedByItsOwnEvidenceIsSaidAtOnceAndOnlyOnce) {
  FalhasRepetidas falhas;
  EXPECT_EQ(falhas.Encerra(kDisco), std::nullopt);
  EXPECT_TRUE(falhas.Ocorreu(kDisco));
  falhas.TerminaPassagem(false);
  EXPECT_FALSE(falhas.Ocorreu(kDisco));
  EXPECT_TRUE(falhas.Ocorreu(kEmail));
  EXPECT_TRUE(falhas.EmCurso(kDisco));

  EXPECT_EQ(falhas.Encerra(kDisco),
            std::string("Falha encerrada após 2 ocorrência(s): ") + kDisco);
  EXPECT_FALSE(falhas.EmCurso(kDisco));
  EXPECT_TRUE(falhas.EmCurso(kEmail));
  EXPECT_EQ(falhas.Encerra(kDisco), std::nullopt);
  // Not said again at the end of a later pass; the cause coming back is a new fault.
  falhas.Tentou();
  falhas.Ocorreu(kEmail);
  EXPECT_EQ(falhas.TerminaPassagem(true), Linhas{});
  EXPECT_TRUE(falhas.Ocorreu(kDisco));
}

}  // namespace
}  // namespace orv
