// A cashier's shift in the real program, in a real terminal, on the numeric
// keypad: three receipts (one with a free line, one with a deleted line, one
// deleted with F10), then back to the menu and out. The day sales file, the
// receipt counter and the printer file then hold exactly what they must.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/calendar.h"
#include "platform/cp437.h"
#include "platform/storage/files.h"
#include "records/day_files.h"
#include "records/sale_line_record.h"
#include "records/ticket_form.h"
#include "records/user_record.h"
#include "records/users_table.h"
#include "support/test_support.h"
#include "toolkit/format/format.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// Keys of the numeric keypad for the digits of a text, then its Enter.
std::vector<std::string> Keypad(std::string_view digits) {
  std::vector<std::string> keys;
  for (char c : digits) keys.push_back(std::string("KP") + c);
  keys.push_back("KPEnter");
  return keys;
}

std::string Slot(std::int32_t receipt, std::string_view code, std::string_view description, std::int32_t price,
                 std::int16_t quantity, std::int32_t amount) {
  SaleLineRecord line;
  line.receipt_no = receipt;
  line.product.codice.Set(code);
  line.product.descrizione.Set(cp437::FromUtf8(description));
  line.product.prezzo = price;
  line.quantity = quantity;
  line.amount = amount;
  line.operator_code.Set("001");
  return EncodeSaleLine(line);
}

class SalesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    data = PrepareDataFolder(folder.path() / "dati", "--demo --festival 'Sagra del Tortello'");
    InFolder(data, [] {
      Table users = OpenUsersTable(testing::NoRetry());
      UserRecord cashier;
      cashier.name.Set("Cassa");
      cashier.access_level = kLevelNormal;
      cashier.code.Set("001");
      users.Insert(UserToRow(cashier));
    });
  }

  // Waits until the screen shows the text, or fails the test with the screen.
  void See(std::string_view text) { ASSERT_TRUE(tmux().WaitFor(text)) << "waiting for " << text << "\n" << tmux().CaptureText(); }
  // Waits for row 21's running total.
  void SeeTotal(std::string_view total) { See(std::string("Totale L. ") + std::string(total)); }
  TmuxSession& tmux() { return desk->tmux(); }

  TempFolder folder;
  fs::path data;
  std::unique_ptr<DeskSession> desk;
};

TEST_F(SalesEndToEnd, ACashierSellsThreeReceiptsOnTheKeypad) {
  desk = std::make_unique<DeskSession>(data);
  ASSERT_TRUE(desk->LogIn("Cassa", ""));
  tmux().SendKeys({"KP1"});
  See("Inserire o confermare la data");
  tmux().SendKeys({"Enter"});
  See("Stampa Scontrini");
  See("Scontrino  1   Op. 001");

  // Receipt 1: three medium beers and a free line, paid with 20,000.
  tmux().SendKeys(Keypad("3"));
  See("Quantità: 3");
  tmux().SendKeys(Keypad("012"));
  SeeTotal("   15,000");
  tmux().SendText("som");
  tmux().SendKeys({"Enter"});
  See("Inserire descrizione");
  tmux().SendText("Offerta banda");
  tmux().SendKeys({"Enter"});
  See("Inserire prezzo");
  tmux().SendKeys(Keypad("1500"));
  SeeTotal("   16,500");
  tmux().SendKeys(Keypad("999"));
  See("Pagato");
  tmux().SendKeys(Keypad("20000"));
  See("Resto      3,500      (invio continua)");
  tmux().SendKeys({"KPEnter"});
  See("Scontrino  2   Op. 001");
  See("16,500");

  // Receipt 2: three lines, the middle one deleted, paid exactly.
  for (const char* code : {"001", "005", "019"}) tmux().SendKeys(Keypad(code));
  SeeTotal("    9,000");
  tmux().SendKeys({"Up", "Up"});
  See("F7 Elimina    F3 Modifica Quantità");
  tmux().SendKeys({"F7"});
  SeeTotal("    6,000");
  tmux().SendKeys(Keypad("999"));
  See("Pagato");
  tmux().SendKeys({"KPEnter"});
  See("Scontrino  3   Op. 001");

  // Receipt 3: two lines, then the whole receipt deleted; End is refused
  // while it is in progress.
  tmux().SendKeys(Keypad("006"));
  tmux().SendKeys(Keypad("007"));
  SeeTotal("   15,000");
  tmux().SendKeys({"End"});
  See("E' in corso uno scontrino, impossibile uscire");
  tmux().SendKeys({"KPEnter"});
  ASSERT_TRUE(tmux().WaitUntil([](const std::vector<std::string>& rows) { return !AnyRowHas(rows, "impossibile uscire"); }));
  tmux().SendKeys({"F10"});
  See("Elimino il presente scontrino? (S/N)");
  tmux().SendText("s");
  SeeTotal("        0");
  See("Scontrino  3   Op. 001");
  tmux().SendKeys({"End"});
  ASSERT_TRUE(desk->WaitForMainMenu());
  tmux().SendKeys({"Escape"});
  EXPECT_EQ(desk->ExitCode(), 0) << tmux().CaptureText();

  // The day is the machine's date: its counter is the one *.NUM file.
  std::vector<std::string> counters;
  InFolder(data, [&] { counters = ListMatching(kReceiptCounterPattern); });
  ASSERT_EQ(counters.size(), 1u);
  const std::string day = counters[0].substr(0, 6);
  EXPECT_EQ(ReadAll(data / (day + ".NUM")), " 2 \r\n");
  const std::string cancelled = EncodeSaleLine(CancelledLine("001"));
  EXPECT_EQ(ReadAll(data / (day + ".DAT")),
            Slot(1, "012", "Birra media", 5000, 3, 15000) + Slot(1, "som", "Offerta banda", 1500, 1, 1500) +
                Slot(2, "001", "Panino con salamella", 5000, 1, 5000) + Slot(2, "019", "Caffè", 1000, 1, 1000) +
                cancelled + cancelled);

  // The printer file: both receipts, the ticket form around each, the time
  // of printing as the machine had it.
  TicketForm form;
  InFolder(data, [&] { form = ReadTicketForm(); });
  std::string printed = ReadAll(data / "STAMPA.TXT");
  const std::regex time_of_day("   [0-2][0-9]:[0-5][0-9]\r\n");
  printed = std::regex_replace(printed, time_of_day, "   hh:mm\r\n");
  const std::string date = day.substr(0, 2) + "-" + day.substr(2, 2) + "-20" + day.substr(4, 2);
  const std::string date_line = WeekdayName(SwapDayMonth(date)) + " " + date;
  const std::string in(static_cast<std::size_t>(std::max(form.margin - 1, 0)), ' ');
  const std::string rule = in + std::string(30, '-') + "\r\n";
  auto receipt = [&](const std::string& number, const std::vector<std::string>& lines, const std::string& total) {
    std::string out;
    for (const std::string& h : form.header) out += in + h + "\r\n";
    out += in + "Op. 001  Scontr. N.  " + number + "\r\n" + in + date_line + "   hh:mm\r\n";
    out += rule + in + "Descrizione         Qt  Prezzo\r\n" + rule;
    for (const std::string& l : lines) out += in + l + "\r\n";
    out += rule + in + "  Totale   \x0e" + total + "\r\n\x14\r\n";
    for (const std::string& f : form.footer) out += in + f + "\r\n";
    return out;
  };
  EXPECT_EQ(printed, receipt("1", {"Birra media          3  15,000", "Offerta banda        1   1,500"}, "16,500") +
                         receipt("2", {"Panino con salamell  1   5,000", "Caff\x8A                1   1,000"}, "6,000"));
}

TEST_F(SalesEndToEnd, AFileSizeLimitIsAFullDiskNotAKill) {
  // A limit on the size of files (ulimit -f, here 1,024 bytes) makes the system send SIGXFSZ,
  // which would kill the desk in the middle of a receipt with the terminal
  // left raw; the desk takes it as the full disk it amounts to.
  TmuxSession::Options options;
  options.working_dir = data;
  TmuxSession tmux(ThenExitCode("prlimit --fsize=1024 " + Quoted(TmuxSession::Program("quilop").string())),
                   options);
  ASSERT_TRUE(tmux.WaitFor("Inserire nome")) << tmux.CaptureText();
  tmux.SendText("Cassa");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(kMainMenuTitle)) << tmux.CaptureText();
  tmux.SendKeys({"KP1"});
  ASSERT_TRUE(tmux.WaitFor("Inserire o confermare la data")) << tmux.CaptureText();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Stampa Scontrini")) << tmux.CaptureText();
  // 1,024 bytes hold 22 lines of 45 bytes: the 23rd cannot be stored.
  for (int line = 0; line < 23; ++line) {
    tmux.SendKeys(Keypad("001"));
    if (line < 22) {
      ASSERT_TRUE(tmux.WaitFor("Totale L. " + PadLeft(FormatThousands(5000LL * (line + 1)), 9)))
          << tmux.CaptureText();
    }
  }
  ASSERT_TRUE(tmux.WaitFor("Disco pieno")) << tmux.CaptureText();
  tmux.SendText("u");
  EXPECT_EQ(ExitCodeShown(tmux), 2) << tmux.CaptureText();
  EXPECT_NE(tmux.CaptureText().find("Errore non controllato N. 61"), std::string::npos) << tmux.CaptureText();
}

// Full-width digits (an input method left on) typed as a free line's
// price: refused with the price asked again, never a line of 0 lire.
TEST_F(SalesEndToEnd, FullWidthDigitsAsAFreeLinePriceAreRefused) {
  desk = std::make_unique<DeskSession>(data);
  ASSERT_TRUE(desk->LogIn("Cassa", ""));
  tmux().SendKeys({"KP1"});
  See("Inserire o confermare la data");
  tmux().SendKeys({"Enter"});
  See("Scontrino  1   Op. 001");
  tmux().SendText("som");
  tmux().SendKeys({"Enter"});
  See("Inserire descrizione");
  tmux().SendText("Offerta");
  tmux().SendKeys({"Enter"});
  See("Inserire prezzo");
  tmux().SendText("１２３");
  See("???");
  tmux().SendKeys({"Enter"});
  // Asked again: the field empty once more, nothing on the receipt.
  ASSERT_TRUE(tmux().WaitUntil([](const std::vector<std::string>& rows) {
    return AnyRowHas(rows, "Inserire prezzo") && !AnyRowHas(rows, "???");
  })) << tmux().CaptureText();
  tmux().SendKeys(Keypad("123"));
  SeeTotal("      123");
  std::vector<std::string> days;
  InFolder(data, [&] { days = ListMatching(kReceiptCounterPattern); });
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(ReadAll(data / (days[0].substr(0, 6) + ".DAT")), Slot(1, "som", "Offerta", 123, 1, 123));
}

}  // namespace
}  // namespace quilop::testing
