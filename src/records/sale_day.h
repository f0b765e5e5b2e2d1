// A festival day opened for sale: the day sales file kept open, the slot
// where the receipt in progress starts and the one where its next line
// goes, the receipt number, and every change the sales screen makes to the
// two files of the day (day_files.h). It returns data and draws nothing.
//
// Opening: the first free slot is the slot count + 1, and the receipt in
// progress starts there. A day with no line writes 1 into the counter file
// and sells receipt 1; otherwise the receipt in progress is the counter's
// number + 1. A counter file that is missing, holds no number or a negative
// one while the day has lines is rebuilt from the highest receipt number
// among the lines, so a lost counter never makes the day unusable.
//
// A receipt the desk stopped in the middle of (a power cut, a kill) is
// taken up again: when the last lines of the day carry a receipt number
// above the counter's, which holds the last receipt closed, they are the
// receipt in progress, from its first line, under their own number, with
// the next line after them (TookUpReceipt). The counter holds 1 both when
// an empty day was opened and when receipt 1 was closed, so lines of
// receipt 1 always count as closed.
//
// Every slot written is on the disk before the call returns (slot_file.h).
// Only the lines of the receipt in progress are ever rewritten.
//
// Failures the user can do something about go to the trap, and returning
// from it makes the same write (or read) again: the four numbers of a device
// that is not ready, and, for writes, a full disk (kDiskFull). A slot write
// and the counter's atomic replacement may be made twice without harm. Each
// read and write is a retry unit of the day's own Retry (platform/retry.h),
// the slot file's calls inside it not repeated on their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/slot_file.h"
#include "records/sale_line_record.h"

namespace quilop {

class SaleDay {
 public:
  // Opens the day of that DayName for sale.
  SaleDay(std::string_view day_name, DeviceTrap& trap, FileEnv& env);

  std::int32_t receipt() const { return receipt_; }        // the receipt in progress
  std::int64_t first_line() const { return first_line_; }  // its first slot
  std::int64_t next_line() const { return next_line_; }    // where its next line goes
  bool ReceiptEmpty() const { return next_line_ == first_line_; }
  // True when the opening took up a receipt that was never closed.
  bool TookUpReceipt() const { return took_up_; }
  const std::string& day_name() const { return day_name_; }
  // The last receipt closed that day (0 while none was), and whether it was
  // printed to the end (DayName.STP, day_files.h).
  std::int32_t last_closed() const { return last_closed_; }
  bool LastClosedPrinted() const { return printed_ >= last_closed_; }
  // The lines of the last receipt closed, in order; none when it had none.
  std::vector<SaleLineRecord> LastClosedLines();
  // After a receipt came out of the printer whole: written down, atomically.
  void MarkPrinted(std::int32_t receipt);

  // The lines of slots from to to (both included, clipped to the receipt in
  // progress), in one read.
  std::vector<SaleLineRecord> Lines(std::int64_t from, std::int64_t to);
  // One line of the receipt in progress (kIllegalCall for another slot).
  SaleLineRecord Line(std::int64_t slot);
  // The quantities of the product lines (not free, not cancelled) of every
  // slot before the receipt in progress, added up by code as stored: what
  // the day has sold of each product (the portions left are counted so).
  std::map<std::string, std::int64_t> SoldBeforeReceipt();

  // The amounts of the receipt in progress added up, from the file.
  std::int64_t StoredTotal();

  // Writes the line into the first free slot under the receipt in progress
  // (its receipt_no is set here) and moves the free slot on.
  void Store(SaleLineRecord line);
  // Writes the line back into a slot of the receipt in progress.
  void Rewrite(std::int64_t slot, const SaleLineRecord& line);
  // Deletes a line of the receipt in progress: the later lines move one slot
  // down, the slot freed at the end gets a cancelled line with that operator
  // code, the free slot moves back by one. Returns the line deleted.
  SaleLineRecord DeleteLine(std::int64_t slot, std::string_view operator_code);
  // Overwrites every slot of the receipt in progress with a cancelled line;
  // the next receipt starts after them under the same number.
  void DeleteReceipt(std::string_view operator_code);
  // Closing: the counter file replaced by one holding the receipt's number;
  // it is the last receipt closed from then on.
  void WriteCounter();
  // After the receipt is printed: the next one starts at the free slot,
  // numbered one more.
  void StartNextReceipt();

  // Closes the day sales file; the counter's and the mark's spares go
  // (ReplacedFile, files.h).
  void Close();

 private:
  std::int32_t OpenReceipts(std::int64_t slots);
  void WriteCounterFile(std::int32_t number);
  void WriteSlot(std::int64_t slot, const SaleLineRecord& line);
  void CheckInReceipt(std::int64_t slot) const;
  std::int32_t HighestReceiptNo();
  bool TakeUpInterruptedReceipt(std::int64_t slots, std::int64_t last_closed);

  std::string day_name_;
  Retry retry_;  // asks the trap given; every call of the day is one of its units
  FileEnv& env_;
  SlotFile file_;
  // The counter and the last receipt printed, replaced at every receipt.
  std::unique_ptr<ReplacedFile> counter_;
  std::unique_ptr<ReplacedFile> printed_mark_;
  std::int32_t receipt_ = 1;
  std::int64_t first_line_ = 1;
  std::int64_t next_line_ = 1;
  bool took_up_ = false;
  std::int32_t last_closed_ = 0;
  std::int32_t printed_ = 0;
};

// The receipt the desk stopped in the middle of, at the end of a day file
// whose counter holds last_closed (the rule above): its number, its first
// slot and the slot after its last line. Nothing when there is none.
struct InterruptedReceipt {
  std::int32_t receipt = 0;
  std::int64_t first = 0;
  std::int64_t end = 0;
};
std::optional<InterruptedReceipt> FindInterruptedReceipt(SlotFile& file, std::int64_t slots,
                                                         std::int64_t last_closed);

// How many slots, from the first, of a day that no sales screen has open
// are final: no sales screen will ever write them again. They are every
// slot but those of a receipt the desk stopped in the middle of, which the
// next opening takes up (and may still change). 0 for a day without a day
// sales file.
std::int64_t FinalSlotCount(std::string_view day_name, FileEnv& env);

}  // namespace quilop
