// The reports through the real program in a real terminal: a supervisor
// reads a day's takings, lists its sales per product on the screen and on
// paper, deletes the day, and the list of sale days no longer has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/storage/files.h"
#include "records/day_files.h"
#include "records/sale_line_record.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// 3,000 lines of two products in turn, a free line in every ten: what a
// busy evening leaves in 240695.DAT.
void WriteDay(const fs::path& folder) {
  InFolder(folder, [] {
    std::string bytes;
    for (int n = 0; n < 3000; ++n) {
      SaleLineRecord line;
      line.receipt_no = n / 3 + 1;
      const bool free_line = n % 10 == 9;
      line.product.codice.Set(free_line ? "som" : n % 2 == 0 ? "T01" : "V01");
      line.product.descrizione.Set(free_line ? "Offerta" : n % 2 == 0 ? "Tortelli" : "Vino rosso");
      line.product.prezzo = free_line ? 1000 : n % 2 == 0 ? 7000 : 1500;
      line.quantity = 1;
      line.amount = line.product.prezzo;
      line.operator_code.Set("001");
      bytes += EncodeSaleLine(line);
    }
    WriteFileAtomic(DaySalesFileName("240695"), bytes);
    WriteReceiptCounter("240695", 1000, FileEnv::Real());
  });
}

TEST(ReportsEndToEnd, SupervisorReadsTheDayPrintsItAndDeletesIt) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempFolder folder;
  PrepareDataFolder(folder.path());
  WriteDay(folder.path());
  DeskSession desk(folder.path());
  TmuxSession& tmux = desk.tmux();
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  tmux.SendKeys({"KP3"});
  ASSERT_TRUE(tmux.WaitFor("Giorni con vendite")) << tmux.CaptureText();

  auto ask_day = [&] {
    ASSERT_TRUE(tmux.WaitFor("Inserire o confermare la data")) << tmux.CaptureText();
    for (char digit : std::string("24061995")) tmux.SendKeys({std::string("KP") + digit});
    tmux.SendKeys({"KPEnter"});
  };

  // Takings: the 1,500 even slots at 7,000 and the odd ones at 1,500 but for
  // the 300 free lines among them (slots 9, 19...), which do not count.
  tmux.SendKeys({"KP1"});
  ask_day();
  ASSERT_TRUE(tmux.WaitFor("L. 12,300,000")) << tmux.CaptureText();
  EXPECT_TRUE(AnyRowHas(tmux.Capture(), "Totale incassi nel giorno 24-06-1995"));
  tmux.SendKeys({"Enter"});

  tmux.SendKeys({"KP2"});
  ask_day();
  ASSERT_TRUE(tmux.WaitFor("Codice Descrizione               Quantità         Incasso")) << tmux.CaptureText();
  const std::vector<std::string> listing = tmux.Capture();
  EXPECT_EQ(listing[2], "T01    Tortelli                      1,500     10,500,000");
  EXPECT_EQ(listing[3], "V01    Vino rosso                    1,200      1,800,000");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Totale Incassi: 12,300,000")) << tmux.CaptureText();
  tmux.SendKeys({"Enter"});

  tmux.SendKeys({"KP3"});
  ask_day();
  ASSERT_TRUE(tmux.WaitFor("Giorni con vendite")) << tmux.CaptureText();
  EXPECT_NE(ReadAll(folder.path() / "STAMPA.TXT").find("Totale Incassi: 12,300,000\r\n"), std::string::npos);

  tmux.SendKeys({"KP4"});
  ask_day();
  ASSERT_TRUE(tmux.WaitFor("sei sicuro (S/N)?")) << tmux.CaptureText();
  tmux.SendText("s");
  ASSERT_TRUE(tmux.WaitFor("sei ancora sicuro (S/N)?")) << tmux.CaptureText();
  tmux.SendText("S");
  ASSERT_TRUE(tmux.WaitFor("Eliminati, Premere un tasto")) << tmux.CaptureText();
  tmux.SendKeys({"Enter"});

  tmux.SendKeys({"KP5"});
  ASSERT_TRUE(tmux.WaitFor("Premere un tasto")) << tmux.CaptureText();
  EXPECT_FALSE(AnyRowHas(tmux.Capture(), "240695")) << tmux.CaptureText();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Giorni con vendite")) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(desk.WaitForMainMenu()) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();

  EXPECT_FALSE(fs::exists(folder.path() / "240695.DAT"));
  EXPECT_FALSE(fs::exists(folder.path() / "240695.NUM"));
  EXPECT_FALSE(fs::exists(folder.path() / "240695.TMP"));
}

}  // namespace
}  // namespace quilop::testing
