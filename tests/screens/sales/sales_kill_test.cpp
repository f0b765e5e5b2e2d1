// The sales screen killed with SIGKILL at random moments while a cashier
// types lines: every line it ever showed is in the day sales file, where the
// screen showed it, and the day opens again with the right receipt number,
// taking up the receipt that was killed in the middle with all its lines.
//
// Each round runs the screen in a child process on the scripted front end,
// which sends every frame it shows (the moment the cashier would see it)
// through a pipe; the parent kills the child after a random few
// milliseconds and checks the day file against the frames.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/storage/slot_file.h"
#include "screens/sales/sales_fixture.h"
#include "toolkit/format/format.h"

namespace quilop::testing {
namespace {

// The rows of a frame the check needs: 1 (the title), 3 (the receipt
// number), 7 to 19 (the table), 21 to 23. Well below PIPE_BUF, so each
// frame goes through the pipe in one piece.
constexpr int kFrameRows[] = {1, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23};
constexpr std::size_t kFrameSize = std::size(kFrameRows) * kColumns;
static_assert(kFrameSize < PIPE_BUF);

struct Frame {
  std::map<int, std::string> rows;  // UTF-8
};

class FramePipe : public ScriptedFrontEnd {
 public:
  FramePipe(std::string_view script, int fd) : ScriptedFrontEnd(script), fd_(fd) {}
  void Show(const Page& page, const CursorState& cursor) override {
    ScriptedFrontEnd::Show(page, cursor);
    std::string bytes;
    for (int row : kFrameRows)
      for (int column = 1; column <= kColumns; ++column) bytes += static_cast<char>(page.at(row, column).ch);
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(3);
  }

 private:
  int fd_;
};

// A cashier's work: receipts of one to nine lines (products, quantities, a
// free line now and then), each closed with 999, paid exactly or with a note.
// A last receipt closed but not printed is offered when the day opens; the
// cashier answers N when told it will be.
std::string CashierScript(unsigned seed, bool answer_offer) {
  std::mt19937 rng(seed);
  // The day; then Esc, for the box of a receipt taken up again (without
  // the box, an Esc in the empty entry does nothing).
  std::string s = answer_offer ? "{Enter}N{Esc}" : "{Enter}{Esc}";
  for (int receipt = 0; receipt < 60; ++receipt) {
    const int lines = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < lines; ++i) {
      if (rng() % 3 == 0) s += std::to_string(2 + rng() % 8) + "{Enter}";
      switch (rng() % 4) {
        case 0: s += "A10{Enter}"; break;
        case 1: s += "B20{Enter}"; break;
        case 2: s += "C30{Enter}"; break;
        default: s += "som{Enter}Offerta{Enter}" + std::to_string(100 * (1 + rng() % 50)) + "{Enter}"; break;
      }
    }
    s += rng() % 2 ? "999{Enter}{Enter}" : "999{Enter}50000{Enter}{Enter}";
  }
  return s;
}

[[noreturn]] void RunCashier(unsigned seed, bool answer_offer, int fd) {
  try {
    FramePipe keys(CashierScript(seed, answer_offer), fd);
    Console con(keys);
    FixedClock clock;
    FakeDeviceTrap trap;
    Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    desk.current_user.code.Set("007");
    desk.config.printer_name.Set(kPrinterFile);
    SalesScreen(desk);
  } catch (...) {
  }
  ::_exit(0);
}


bool IsTableRowWithALine(const std::string& cp437_row) {
  for (int column : {1, 8, 35, 40, 53, 80})
    if (static_cast<unsigned char>(cp437_row[static_cast<std::size_t>(column - 1)]) != 186) return false;
  return cp437_row.substr(1, 6) != "      ";
}

struct Round {
  std::int64_t first_slot;      // where this opening started in the day file
  std::vector<std::string> frames;  // raw code page 437, kFrameSize each
};

// The receipt the next opening must take up: its number, the slot of its
// first line, its lines as the file held them after the kill.
struct TakenUp {
  int receipt;
  std::int64_t first_slot;
  std::vector<SaleLineRecord> lines;
};

// A row of a frame, by its screen row (one of kFrameRows).
std::string FrameRow(const std::string& frame, int row) {
  const std::size_t at = static_cast<std::size_t>(std::find(std::begin(kFrameRows), std::end(kFrameRows), row) -
                                                  std::begin(kFrameRows));
  return frame.substr(at * kColumns, kColumns);
}

int ReceiptShown(const std::string& frame) {
  // Row 3: "Scontrino N   Op. 007"
  const std::string row3 = FrameRow(frame, 3);
  return std::stoi(row3.substr(10, row3.find("Op.") - 10));
}
// Row 21 while a line is typed: "Totale L. #,###,###  ...  Pagina p/q";
// nothing while a receipt is being closed.
std::optional<std::pair<int, int>> PageShown(const std::string& frame) {
  const std::string row21 = FrameRow(frame, 21);
  const std::size_t at = row21.find("Pagina ");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t slash = row21.find('/', at);
  return std::pair{std::stoi(row21.substr(at + 7, slash - at - 7)), std::stoi(row21.substr(slash + 1))};
}
std::int64_t TotalShown(const std::string& frame) {
  std::int64_t total = 0;
  for (char c : FrameRow(frame, 21).substr(10, 9))
    if (c >= '0' && c <= '9') total = total * 10 + (c - '0');
  return total;
}
bool ShowsTakenUpBox(const std::string& frame) {
  return FrameRow(frame, 11).find("Ripreso lo scontrino interrotto") != std::string::npos;
}
bool IsSalesScreen(const std::string& frame) { return frame.find("Stampa Scontrini") < kColumns; }
bool ShowsOffer(const std::string& frame) {
  return FrameRow(frame, 12).find("stato stampato: stamparlo ora? (S/N)") != std::string::npos;
}
// Whether the day's last receipt closed, with lines, was never printed to
// the end: what the next opening must offer.
bool LastClosedUnprinted() {
  const std::optional<std::int32_t> counter = ReadReceiptCounter(kDay);
  const std::optional<std::int32_t> printed = ReadPrintedReceipt(kDay);
  if (!counter || !printed || *printed >= *counter) return false;
  const std::string bytes = ReadFile(kDayFile);
  for (std::size_t at = 0; at + kSaleLineSize <= bytes.size(); at += kSaleLineSize)
    if (DecodeSaleLine(std::string_view(bytes).substr(at, kSaleLineSize)).receipt_no == *counter) return true;
  return false;
}
bool InClosing(const std::string& frame) {
  return frame.find("Pagato") != std::string::npos || frame.find("Resto") != std::string::npos;
}

TEST(SalesKill, EveryLineShownSurvivesSigkillAndTheDayReopensWithTheRightReceipt) {
  TempFolder folder;
  WriteFile(kTicketFormFile, TicketFormFile(3, {"Festa"}, {"Grazie"}));
  MakeCatalogue({Product("A10", "Birra media", 1500), Product("B20", "Panino con salamella", 5000),
                 Product("C30", "Caffè"_cp, 1000)});
  std::mt19937 rng(20240605);

  int kills = 0;
  int taken_up = 0;
  int offered = 0;
  std::optional<std::pair<int, int>> expected_reopen;  // lowest, highest
  std::optional<TakenUp> expected_take_up;
  for (unsigned round = 0; kills < 200 && round < 600; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Round r;
    r.first_slot = expected_take_up ? expected_take_up->first_slot
                                    : SlotCountOf(ReadFile(kDayFile).size(), kSaleLineSize) + 1;
    const bool offer = LastClosedUnprinted();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      RunCashier(round, offer, fds[1]);
    }
    ::close(fds[1]);

    // Read frames as they come; once the sales screen shows, kill the child
    // after a random wait.
    std::string pending;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool dead = false;
    int status = 0;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      int wait_ms = 50;
      if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
        wait_ms = static_cast<int>(std::max<long long>(0, left));
      }
      const int ready = ::poll(&p, 1, wait_ms);
      if (ready > 0) {
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the child ended (or was killed) and the pipe is empty
        pending.append(buffer, static_cast<std::size_t>(n));
        while (pending.size() >= kFrameSize) {
          r.frames.push_back(pending.substr(0, kFrameSize));
          pending.erase(0, kFrameSize);
          if (!deadline && IsSalesScreen(r.frames.back()))
            deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 30000);
        }
      }
      if (!dead && deadline && std::chrono::steady_clock::now() >= *deadline) {
        ::kill(child, SIGKILL);
        dead = true;
      }
    }
    ::close(fds[0]);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;

    // The opening: the first frame of the sales screen. A receipt killed
    // between its counter and the end of its printout is offered first,
    // over the screen; the frames of that box are left out of what follows.
    std::vector<std::string> sales;
    bool offer_shown = false;
    for (const std::string& f : r.frames) {
      if (!IsSalesScreen(f)) continue;
      if (ShowsOffer(f)) {
        offer_shown = true;
        continue;
      }
      sales.push_back(f);
    }
    EXPECT_EQ(offer_shown, offer);
    offered += offer_shown ? 1 : 0;
    if (sales.empty() && offer_shown) continue;  // killed while the box was up
    ASSERT_FALSE(sales.empty());
    const int opened = ReceiptShown(sales.front());
    if (expected_reopen) {
      EXPECT_GE(opened, expected_reopen->first);
      EXPECT_LE(opened, expected_reopen->second);
    }

    // A receipt killed in the middle is taken up: the box comes first, and
    // once it is gone the table shows the receipt's last page with every
    // line it had, and row 21 its total.
    EXPECT_EQ(ShowsTakenUpBox(sales.front()), expected_take_up.has_value());
    std::size_t box_frames = 0;
    while (box_frames < sales.size() && ShowsTakenUpBox(sales[box_frames])) ++box_frames;
    for (std::size_t i = box_frames; i < sales.size(); ++i)
      ASSERT_FALSE(ShowsTakenUpBox(sales[i])) << "the box came up twice";
    if (expected_take_up && box_frames < sales.size()) {
      ++taken_up;
      const std::string& after = sales[box_frames];
      const std::vector<SaleLineRecord>& lines = expected_take_up->lines;
      const int pages = static_cast<int>((lines.size() + 12) / 13);
      EXPECT_EQ(ReceiptShown(after), expected_take_up->receipt);
      EXPECT_EQ(PageShown(after), std::make_optional(std::pair{pages, pages}));
      std::int64_t total = 0;
      for (const SaleLineRecord& line : lines) total += line.amount;
      EXPECT_EQ(TotalShown(after), total);
      for (int row = 7; row <= 19; ++row) {
        const std::size_t index = static_cast<std::size_t>((pages - 1) * 13 + row - 7);
        if (index < lines.size())
          EXPECT_EQ(cp437::ToUtf8(FrameRow(after, row)), TableRowFor(lines[index])) << "row " << row;
        else
          EXPECT_FALSE(IsTableRowWithALine(FrameRow(after, row))) << "row " << row;
      }
    }

    // Every line shown, where it was shown: the opening's receipts follow
    // one another from its first slot (the one taken up first), each under
    // its own number, a page of 13 lines after another.
    const std::string bytes = ReadFile(kDayFile);
    ASSERT_EQ(bytes.size() % kSaleLineSize, 0u);
    std::map<int, std::vector<SaleLineRecord>> receipts;
    std::map<int, std::int64_t> first_slots;
    for (std::size_t at = static_cast<std::size_t>(r.first_slot - 1) * kSaleLineSize; at < bytes.size();
         at += kSaleLineSize) {
      const SaleLineRecord line = DecodeSaleLine(std::string_view(bytes).substr(at, kSaleLineSize));
      first_slots.emplace(line.receipt_no, static_cast<std::int64_t>(at / kSaleLineSize) + 1);
      receipts[line.receipt_no].push_back(line);
    }
    if (expected_take_up) {
      // Nothing of the receipt taken up went, nothing came twice.
      const std::vector<SaleLineRecord>& now = receipts[expected_take_up->receipt];
      ASSERT_GE(now.size(), expected_take_up->lines.size());
      EXPECT_TRUE(std::equal(expected_take_up->lines.begin(), expected_take_up->lines.end(), now.begin()));
    }
    std::map<int, int> page_of;  // the page last shown of each receipt
    for (const std::string& f : sales) {
      const int receipt = ReceiptShown(f);
      if (const auto page = PageShown(f)) page_of[receipt] = page->first;
      const int page = page_of.count(receipt) ? page_of[receipt] : 1;
      for (int row = 7; row <= 19; ++row) {
        const std::string text = FrameRow(f, row);
        if (!IsTableRowWithALine(text)) continue;
        const std::vector<SaleLineRecord>& stored = receipts[receipt];
        const std::size_t index = static_cast<std::size_t>((page - 1) * 13 + row - 7);
        ASSERT_LT(index, stored.size()) << "receipt " << receipt << " shows a line the file lacks:\n"
                                        << cp437::ToUtf8(text);
        EXPECT_EQ(cp437::ToUtf8(text), TableRowFor(stored[index])) << "receipt " << receipt;
      }
    }

    // What the next opening must show: the receipt after the last one
    // closed (the one on the screen, or the next when the kill came while
    // it was being closed), and 2 after an unclosed first receipt, since
    // the counter starts at 1.
    const std::string& last = sales.back();
    const int shown = ReceiptShown(last);
    const int lines_on_disk = bytes.empty() ? 0 : 1;
    const int low = std::max(shown, lines_on_disk ? 2 : 1);
    const int high = InClosing(last) ? shown + 1 : low;
    expected_reopen = {low, high};
    // The counter agrees.
    const std::optional<std::int32_t> counter = ReadReceiptCounter(kDay);
    ASSERT_TRUE(counter.has_value());
    EXPECT_GE(*counter + 1, low);
    EXPECT_LE(*counter + 1, high);
    // And the receipt after it is taken up when it has lines on the disk
    // (but receipt 1, which a counter of 1 cannot tell from a closed one).
    expected_take_up.reset();
    const int next = *counter + 1;
    if (next >= 2 && !receipts[next].empty())
      expected_take_up = TakenUp{next, first_slots.at(next), receipts[next]};
  }
  EXPECT_GE(taken_up, 50);
  EXPECT_GE(kills, 200);
  // About one kill in four comes between a counter and the end of its printout.
  EXPECT_GE(offered, 5);
}

}  // namespace
}  // namespace quilop::testing
