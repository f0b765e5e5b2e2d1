#include "records/sale_day.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "records/day_files.h"
#include "support/fake_file_env.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;
using testing::ReadFile;
using testing::WriteFile;

// Counts the failures it is asked about and lets each be retried.
struct CountingTrap : DeviceTrap {
  void DeviceNotReady(int number, Device) override { numbers.push_back(number); }
  std::vector<int> numbers;
};

// The receipt number is not set here: Store gives the line the number of the receipt in progress.
SaleLineRecord Line(std::string_view code, std::int32_t amount) {
  SaleLineRecord line;
  line.product.codice.Set(code);
  line.product.descrizione.Set(code);
  line.product.prezzo = amount;
  line.quantity = 1;
  line.amount = amount;
  line.operator_code.Set("001");
  return line;
}

class SaleDayTest : public ::testing::Test {
 protected:
  // Reads the file rather than asking SaleDay, so the checks see what has reached the disk.
  std::vector<SaleLineRecord> Stored() {
    std::vector<SaleLineRecord> out;
    const std::string bytes = ReadFile("010724.DAT");
    // Slots lie back to back with no header. A last slot cut short is skipped: of 100 bytes, the
    // slots at 0 and 45 are decoded and the last 10 bytes are left out.
    for (std::size_t at = 0; at + kSaleLineSize <= bytes.size(); at += kSaleLineSize)
      out.push_back(DecodeSaleLine(std::string_view(bytes).substr(at, kSaleLineSize)));
    return out;
  }
  // The day's files are named without a path, so this folder must be in place before a test opens
  // a SaleDay.
  testing::TempFolder folder;
  testing::FakeFileEnv env;
  CountingTrap trap;
};

TEST_F(SaleDayTest, EveryChangeOfTheReceiptInProgressInItsSlots) {
  SaleDay day("010724", trap, env);
  // A new day writes 1 while receipt 1 is still open, so a counter of 1 cannot tell whether that
  // receipt was closed.
  EXPECT_EQ(ReadFile("010724.NUM"), " 1 \r\n");
  for (const char* code : {"AAA", "BBB", "CCC", "DDD"}) day.Store(Line(code, 100));
  EXPECT_EQ(day.next_line(), 5);
  // CCC and DDD move up one slot and slot 4 becomes a cancelled line carrying the operator's code.
  // The file keeps its four slots, but the free slot goes back from 5 to 4.
  SaleLineRecord deleted = day.DeleteLine(2, "009");
  EXPECT_EQ(deleted.product.codice.View(), "BBB");
  EXPECT_EQ(day.next_line(), 4);
  SaleLineRecord d = day.Line(3);
  d.quantity = 3;
  d.amount = 300;
  day.Rewrite(3, d);
  // AAA and CCC at 100 each and the rewritten line at 300; the cancelled slot adds nothing.
  EXPECT_EQ(day.StoredTotal(), 500);
  std::vector<SaleLineRecord> lines = Stored();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].product.codice.View(), "AAA");
  EXPECT_EQ(lines[1].product.codice.View(), "CCC");
  EXPECT_EQ(lines[2], d);
  EXPECT_EQ(lines[3], CancelledLine("009"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].receipt_no, 1);

  // The counter is written while the receipt being closed is still the current one, so it records
  // 1; only then does the number move on to 2.
  day.WriteCounter();
  day.StartNextReceipt();
  EXPECT_EQ(day.receipt(), 2);
  EXPECT_EQ(day.first_line(), 4);
  // The closed receipt's slots are out of reach; the free slot is reused.
  EXPECT_EQ(FailureNumber([&] { day.Line(3); }), failure::kIllegalCall);
  EXPECT_TRUE(day.Lines(1, 3).empty());
  // EEE takes the cancelled slot 4 and FFF goes to slot 5. Deleting the receipt cancels both and
  // moves the start to slot 6, so these slots are not used again, while number 2 is kept for the
  // next sale.
  day.Store(Line("EEE", 50));
  day.Store(Line("FFF", 50));
  day.DeleteReceipt("002");
  EXPECT_EQ(day.first_line(), 6);
  EXPECT_EQ(day.receipt(), 2);
  EXPECT_EQ(Stored().size(), 5u);
  EXPECT_EQ(Stored()[4], CancelledLine("002"));
  EXPECT_EQ(ReadFile("010724.NUM"), " 1 \r\n");
  EXPECT_TRUE(trap.numbers.empty());
}

TEST_F(SaleDayTest, WritesThatCanPassAreRetriedOthersAreNot) {
  SaleDay day("010724", trap, env);
  env.fail_writes_with = EIO;
  // Two failures and then a success: the trap is asked twice for this one line, and the line is
  // stored once.
  env.failing_writes = 2;
  day.Store(Line("AAA", 1));
  env.fail_writes_with = ENOSPC;
  env.failing_writes = 1;
  day.Store(Line("BBB", 1));
  EXPECT_EQ(trap.numbers, (std::vector<int>{failure::kDeviceIo, failure::kDeviceIo, failure::kDiskFull}));
  EXPECT_EQ(Stored().size(), 2u);
  // A refused permission is not a failure that waiting can cure, so it goes to the caller.
  env.fail_writes_with = EACCES;
  env.failing_writes = 1;
  EXPECT_EQ(FailureNumber([&] { day.Store(Line("CCC", 1)); }), failure::kPermissionDenied);
  EXPECT_EQ(day.next_line(), 3);  // a line not stored does not move the free slot
}

TEST_F(SaleDayTest, ReceiptNumbersPast32767AndSlotsPastItAreHeldWhole) {
  // A busy day: 40,000 lines already, the counter at 40,000.
  std::string bytes;
  // Slot and receipt numbers both pass the 16-bit limit; 40000 held in 16 bits would read back as
  // -25536.
  for (int i = 1; i <= 40000; ++i) {
    SaleLineRecord line = Line("AAA", 1);
    line.receipt_no = i;
    bytes += EncodeSaleLine(line);
  }
  WriteFile("010724.DAT", bytes);
  WriteFile("010724.NUM", " 40000 \r\n");
  SaleDay day("010724", trap, env);
  EXPECT_EQ(day.receipt(), 40001);
  EXPECT_EQ(day.first_line(), 40001);
  day.Store(Line("BBB", 1));
  EXPECT_EQ(Stored().back().receipt_no, 40001);
  day.WriteCounter();
  EXPECT_EQ(ReadFile("010724.NUM"), " 40001 \r\n");
  // And the highest receipt number of a day whose counter is lost.
  std::filesystem::remove("010724.NUM");
  // Without a counter the number comes from the slots: the highest is 40001, so the day opens on
  // 40002.
  SaleDay again("010724", trap, env);
  EXPECT_EQ(again.receipt(), 40002);
}

// The opening of a day whose last receipt may have been left in the middle:
// from the receipt numbers of its slots (0 a cancelled line), the bytes of
// a last slot cut short, and the counter.
// What the day has sold of each product, for the portions: the closed
// receipts' product lines by their code as stored, not the free or
// cancelled lines, nor the receipt in progress.
TEST_F(SaleDayTest, SoldBeforeTheReceiptInProgressCountsTheClosedProductLinesByCode) {
  auto line = [](std::int32_t receipt, std::string_view code, std::int16_t quantity) {
    SaleLineRecord l = Line(code, 1000);
    l.receipt_no = receipt;
    l.quantity = quantity;
    return EncodeSaleLine(l);
  };
  WriteFile("010724.DAT", line(1, "A10", 2) + line(1, "som", 5) + EncodeSaleLine(CancelledLine("001")) +
                              line(2, "a10", 1) + line(2, "A10", 3) + line(2, "B20", -1) +
                              line(3, "A10", 7));  // receipt 3 in progress
  WriteFile("010724.NUM", " 2 \r\n");
  SaleDay day("010724", trap, env);
  ASSERT_TRUE(day.TookUpReceipt());
  EXPECT_EQ(day.SoldBeforeReceipt(),
            (std::map<std::string, std::int64_t>{{"A10", 5}, {"a10", 1}, {"B20", -1}}));
  SaleDay empty("020724", trap, env);
  EXPECT_TRUE(empty.SoldBeforeReceipt().empty());
}

// The opening of a day whose last receipt may have been left in the middle:
// from the receipt numbers of its slots (0 a cancelled line), the bytes of
// a last slot cut short, and the counter.
TEST_F(SaleDayTest, TheLastReceiptIsTakenUpWhenTheCounterSaysItWasNeverClosed) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> receipts;
    std::size_t cut_short;  // bytes of one more slot of receipt 4 (0: none)
    const char* counter;    // nullptr: none
    std::int32_t receipt;
    std::int64_t first_line;
    std::int64_t next_line;
    bool took_up;
  };
  // A receipt is taken up when the last numbered slot, looking back past cancelled ones, is above
  // the counter. With 3, 4, 4 and a counter of 3, receipt 4 starts at slot 2 and the free slot is
  // 4. Otherwise a new receipt starts after every slot, a partial one included: one whole slot and
  // 30 bytes give slot 3. In a receipt taken up, the partial or cancelled slots after its lines
  // are free again.
  const Case cases[] = {
      {"stopped in receipt 4", {3, 4, 4}, 0, " 3 \r\n", 4, 2, 4, true},
      {"after a deleted receipt 4", {3, 0, 4, 4}, 0, " 3 \r\n", 4, 3, 5, true},
      {"after deleting two of its lines", {3, 4, 4, 0, 0}, 0, " 3 \r\n", 4, 2, 4, true},
      {"a line half stored", {3, 4, 4}, 30, " 3 \r\n", 4, 2, 4, true},
      {"a line barely begun", {3, 4, 4}, 10, " 3 \r\n", 4, 2, 4, true},
      {"numbered past the counter's next", {3, 6}, 0, " 3 \r\n", 6, 2, 3, true},
      {"the whole day one receipt", {4, 4}, 0, " 3 \r\n", 4, 1, 3, true},
      {"the last receipt closed", {3, 4}, 0, " 4 \r\n", 5, 3, 3, false},
      {"the last receipt deleted", {3, 0, 0}, 0, " 3 \r\n", 4, 4, 4, false},
      {"only cancelled lines", {0, 0}, 0, " 2 \r\n", 3, 3, 3, false},
      {"receipt 1, closed or not", {1, 1}, 0, " 1 \r\n", 2, 3, 3, false},
      {"the counter lost", {3, 4}, 0, nullptr, 5, 3, 3, false},
      {"a number below 0", {-5}, 0, " 2 \r\n", 3, 2, 2, false},
      {"only a line half stored", {3}, 30, " 3 \r\n", 4, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (std::int32_t receipt : c.receipts) {
      SaleLineRecord line = receipt == 0 ? CancelledLine("001") : Line("AAA", 100);
      line.receipt_no = receipt;
      bytes += EncodeSaleLine(line);
    }
    SaleLineRecord half = Line("ZZZ", 100);
    half.receipt_no = 4;
    // With cut_short at 0 this adds nothing, so the file ends on a whole slot.
    bytes += EncodeSaleLine(half).substr(0, c.cut_short);
    WriteFile("010724.DAT", bytes);
    // All cases share one folder, so the counter of the case before has to be removed for this one
    // to have none.
    if (c.counter)
      WriteFile("010724.NUM", c.counter);
    else
      std::filesystem::remove("010724.NUM");
    SaleDay day("010724", trap, env);
    EXPECT_EQ(day.receipt(), c.receipt);
    EXPECT_EQ(day.first_line(), c.first_line);
    EXPECT_EQ(day.next_line(), c.next_line);
    EXPECT_EQ(day.TookUpReceipt(), c.took_up);
    // Each live line is worth 100: slots 2 and 3 give 200, and a new receipt gives 0.
    EXPECT_EQ(day.StoredTotal(), 100 * (c.next_line - c.first_line));
    EXPECT_EQ(ReadFile("010724.DAT"), bytes);  // opening writes no slot
  }
}

TEST_F(SaleDayTest, ALongReceiptBehindManyCancelledLinesIsFoundWhole) {
  // Longer than a window of the backward search, on both sides.
  std::string bytes;
  auto add = [&](std::int32_t receipt, int count) {
    for (int i = 0; i < count; ++i) {
      SaleLineRecord line = receipt == 0 ? CancelledLine("001") : Line("AAA", 1);
      line.receipt_no = receipt;
      bytes += EncodeSaleLine(line);
    }
  };
  // Slot 1 is receipt 3, slots 2 to 601 are cancelled, 602 to 1601 are receipt 4 and 1602 to 2301
  // are cancelled again.
  add(3, 1);
  add(0, 600);
  add(4, 1000);
  add(0, 700);
  WriteFile("010724.DAT", bytes);
  WriteFile("010724.NUM", " 3 \r\n");
  SaleDay day("010724", trap, env);
  EXPECT_EQ(day.first_line(), 602);
  EXPECT_EQ(day.next_line(), 1602);
  EXPECT_EQ(day.StoredTotal(), 1000);
  // Deleting it cancels just its slots; the next receipt starts after them.
  day.DeleteReceipt("002");
  EXPECT_EQ(day.first_line(), 1602);
  EXPECT_EQ(day.receipt(), 4);
  // The vector counts from 0, so slot 602 is lines[601]. The operator codes tell the deletions
  // apart: 002 for this one, 001 for the slots cancelled before.
  const std::vector<SaleLineRecord> lines = Stored();
  EXPECT_EQ(lines[600].receipt_no, 0);
  EXPECT_EQ(lines[601], CancelledLine("002"));
  EXPECT_EQ(lines[1600], CancelledLine("002"));
  EXPECT_EQ(lines[1601], CancelledLine("001"));
  EXPECT_EQ(lines[0].receipt_no, 3);
}

// On the real files, where the counter and the mark are swapped with spares
// (ReplacedFile): after every receipt the two files hold its number, the
// folder holds at most their two spares while the day is open and none
// once it is closed, and the day opens again where it was.
TEST_F(SaleDayTest, ReceiptsClosedOnTheRealFilesLeaveTheCounterTheMarkAndNoSpare) {
  auto names = [] {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(".")) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    SaleDay day("010724", trap, FileEnv::Real());
    for (std::int32_t receipt = 1; receipt <= 25; ++receipt) {
      day.Store(Line("AAA", 100));
      day.WriteCounter();
      EXPECT_EQ(ReadFile("010724.NUM"), ReceiptCounterText(receipt));
      EXPECT_FALSE(day.LastClosedPrinted());
      day.MarkPrinted(receipt);
      EXPECT_EQ(ReadFile("010724.STP"), ReceiptCounterText(receipt));
      day.StartNextReceipt();
      EXPECT_LE(names().size(), 5u);  // the three files and at most two spares
    }
    // F5 on a receipt already marked: the mark written twice with no
    // counter between.
    day.MarkPrinted(25);
    day.MarkPrinted(25);
    EXPECT_EQ(ReadFile("010724.STP"), " 25 \r\n");
    day.Close();
    EXPECT_EQ(names(), (std::vector<std::string>{"010724.DAT", "010724.NUM", "010724.STP"}));
  }
  SaleDay again("010724", trap, FileEnv::Real());
  EXPECT_EQ(again.receipt(), 26);
  EXPECT_EQ(again.last_closed(), 25);
  EXPECT_TRUE(again.LastClosedPrinted());
  EXPECT_TRUE(trap.numbers.empty());
}

}  // namespace
}  // namespace quilop
