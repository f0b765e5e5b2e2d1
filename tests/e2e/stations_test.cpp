// The kitchen and the bar in the real program, in a real terminal, on the
// numeric keypad: the kitchen prints into a file, the bar is a network
// printer on 127.0.0.1 that is switched off in the middle of the evening;
// the panino has two portions. Each station then holds exactly the tickets
// of its own lines, and the panino ran out and came back with F7.
#include <gtest/gtest.h>

#include <poll.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/storage/files.h"
#include "records/stations.h"
#include "support/fake_printers.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Keypad(std::string_view digits) {
  std::vector<std::string> keys;
  for (char c : digits) keys.push_back(std::string("KP") + c);
  keys.push_back("KPEnter");
  return keys;
}

// A ticket as the stations print it, the time as hh:mm.
std::string Ticket(const std::string& station, int receipt, const std::vector<std::string>& lines) {
  const std::string rule(30, '-');
  std::string out = "Sagra del Tortello\r\nReparto " + station + "\r\nScontrino N. " + std::to_string(receipt) +
                    "\r\nOre hh:mm  Cassa dati  Op. 000\r\n" + rule + "\r\n";
  for (const std::string& l : lines) out += l + "\r\n";
  return out + rule + "\r\n\r\n\r\n\r\n";
}
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("Ore [0-2][0-9]:[0-5][0-9]  "), "Ore hh:mm  ");
}

class StationsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    data = PrepareDataFolder(folder.path() / "dati", "--demo --festival 'Sagra del Tortello'");
    InFolder(data, [this] {
      WriteStations({{"CUCINA", "CUCINA.TXT"}, {"BAR", bar.Name()}});
      // The panino to the kitchen, two portions; the beer to the bar; the
      // coffee to nobody.
      WriteProductStations({{"001", {"CUCINA", 2}}, {"012", {"BAR", std::nullopt}}});
    });
  }
  void See(std::string_view text) {
    ASSERT_TRUE(tmux().WaitFor(text)) << "waiting for " << text << "\n" << tmux().CaptureText();
  }
  void Gone(std::string_view text) {
    ASSERT_TRUE(tmux().WaitUntil([&](const std::vector<std::string>& rows) { return !AnyRowHas(rows, text); }))
        << "waiting for " << text << " to go\n" << tmux().CaptureText();
  }
  void SeeTotal(std::string_view total) { See(std::string("Totale L. ") + std::string(total)); }
  TmuxSession& tmux() { return desk->tmux(); }
  // What the bar printed, once it adds up to the text (a few seconds at most).
  void WaitForBar(const std::string& text) {
    for (int i = 0; i < 500 && WithoutTimes(bar.Received()).size() < text.size(); ++i) {
      bar.Collect();
      if (WithoutTimes(bar.Received()).size() < text.size()) ::poll(nullptr, 0, 10);
    }
    EXPECT_EQ(WithoutTimes(bar.Received()), text);
  }

  FakeNetworkPrinter bar;
  TempFolder folder;
  fs::path data;
  std::unique_ptr<DeskSession> desk;
};

TEST_F(StationsEndToEnd, EachStationGetsItsOwnLinesThePortionsRunOutAndTheBarIsSwitchedOff) {
  desk = std::make_unique<DeskSession>(data);
  ASSERT_TRUE(desk->LogIn("Supervisor", kTestPassword));
  tmux().SendKeys({"KP1"});
  See("Inserire o confermare la data");
  tmux().SendKeys({"Enter"});
  See("Stampa Scontrini");

  // Receipt 1: a panino, a beer, a coffee.
  for (const char* code : {"001", "012", "019"}) tmux().SendKeys(Keypad(code));
  SeeTotal("   11,000");
  tmux().SendKeys(Keypad("999"));
  See("Pagato");
  tmux().SendKeys({"KPEnter"});
  See("Scontrino  2");
  WaitForBar(Ticket("BAR", 1, {" 1 x Birra media"}));

  // Receipt 2: the second panino and a beer deleted with F7; the third
  // panino is refused, F7 gives one back and it sells once more.
  tmux().SendKeys(Keypad("001"));
  tmux().SendKeys(Keypad("012"));
  SeeTotal("   10,000");
  tmux().SendKeys({"Up"});
  See("F7 Elimina");
  tmux().SendKeys({"F7"});
  SeeTotal("    5,000");
  tmux().SendKeys(Keypad("001"));
  See("Esaurito");
  tmux().SendKeys({"KPEnter"});
  Gone("Esaurito");
  SeeTotal("    5,000");
  tmux().SendKeys({"Up"});
  See("F7 Elimina");
  tmux().SendKeys({"F7"});
  SeeTotal("        0");
  tmux().SendKeys(Keypad("001"));
  SeeTotal("    5,000");

  // The bar is switched off: its box comes up after the receipt, and R
  // once it is back prints its ticket once.
  bar.SwitchOff();
  tmux().SendKeys(Keypad("012"));
  SeeTotal("   10,000");
  tmux().SendKeys(Keypad("999"));
  See("Pagato");
  tmux().SendKeys({"KPEnter"});
  See("La stampante del reparto BAR non è pronta");
  bar.SwitchOn();
  tmux().SendText("r");
  See("Scontrino  3");

  // Receipt 3: a beer, then the receipt deleted with F10.
  tmux().SendKeys(Keypad("012"));
  SeeTotal("    5,000");
  tmux().SendKeys({"F10"});
  See("Elimino il presente scontrino? (S/N)");
  tmux().SendText("s");
  SeeTotal("        0");
  tmux().SendKeys({"End"});
  ASSERT_TRUE(desk->WaitForMainMenu());
  tmux().SendKeys({"Escape"});
  EXPECT_EQ(desk->ExitCode(), 0) << tmux().CaptureText();

  EXPECT_EQ(WithoutTimes(ReadAll(data / "CUCINA.TXT")),
            Ticket("CUCINA", 1, {" 1 x Panino con salamella"}) + Ticket("CUCINA", 2, {" 1 x Panino con salamella"}));
  const std::string bar_tickets = Ticket("BAR", 1, {" 1 x Birra media"}) + Ticket("BAR", 2, {" 1 x Birra media"});
  WaitForBar(bar_tickets);
  // The customer's receipts hold every line, the coffee too.
  const std::string receipts = ReadAll(data / "STAMPA.TXT");
  EXPECT_NE(receipts.find("Caff\x8A"), std::string::npos);
  EXPECT_NE(receipts.find("Scontr. N.  2"), std::string::npos);
  EXPECT_EQ(receipts.find("Scontr. N.  3"), std::string::npos);
}

}  // namespace
}  // namespace quilop::testing
