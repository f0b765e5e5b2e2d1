#include "records/sale_day.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/storage/files.h"
#include "records/day_files.h"

namespace quilop {

SaleDay::SaleDay(std::string_view day_name, DeviceTrap& trap, FileEnv& env)
    : day_name_(day_name),
      retry_(trap, Device::kDisk),
      env_(env),
      file_(retry_.Unit([&] { return OpenDaySalesFile(retry_, day_name, SlotFile::Mode::kReadWrite, env); })),
      counter_(env.OpenReplaced(ReceiptCounterFileName(day_name), ReplacedFile::Kind::kDurable)),
      printed_mark_(env.OpenReplaced(PrintedReceiptFileName(day_name), ReplacedFile::Kind::kMark)) {
  const std::int64_t slots = retry_.Unit([&] { return file_.SlotCount(); });
  const std::int32_t last_closed = OpenReceipts(slots);
  last_closed_ = slots == 0 ? 0 : last_closed;
  // Which receipt was last printed to the end. A day without that record is
  // a new one or one sold by an earlier version, whose receipts all count as
  // printed: nothing is offered that may have been printed long ago.
  const std::optional<std::int32_t> printed = retry_.Unit([&] { return ReadPrintedReceipt(day_name_); });
  if (printed) {
    printed_ = *printed;
  } else if (retry_.Unit([&] { return FileExists(PrintedReceiptFileName(day_name_)); })) {
    printed_ = 0;  // damaged: the last receipt is offered, rather than lost
  } else {
    MarkPrinted(last_closed_);
  }
}

std::int32_t SaleDay::OpenReceipts(std::int64_t slots) {
  first_line_ = next_line_ = slots + 1;
  std::int64_t last_closed = 0;
  if (slots == 0) {
    // A day without lines starts (or starts again) at receipt 1.
    WriteCounterFile(1);
    last_closed = 0;
  } else {
    std::optional<std::int32_t> counted =
        retry_.Unit([&] { return ReadReceiptCounter(day_name_); });
    if (!counted || *counted < 0) {
      // The counter is gone or damaged but the lines are there: they carry
      // their receipt numbers, so the last one is known again. Whether that
      // last receipt was closed nobody can tell any more; it counts as
      // closed, as it most likely was (the desk is left with no receipt in
      // progress), and is not taken up again.
      counted = HighestReceiptNo();
      WriteCounterFile(*counted);
    }
    last_closed = *counted;
    if (TakeUpInterruptedReceipt(slots, last_closed)) return *counted;
  }
  if (last_closed >= std::numeric_limits<std::int32_t>::max())
    throw Failure(failure::kOverflow, "receipt number");
  receipt_ = static_cast<std::int32_t>(last_closed + 1);
  return static_cast<std::int32_t>(last_closed);
}

// The lines at the end of the day whose receipt number is above the last
// receipt closed belong to a receipt the desk was in the middle of when it
// stopped: they become the receipt in progress again, so that nothing
// shown is lost and nothing is typed and counted a second time.
//
// Skipped from the end first: a last slot cut short (a line being stored
// when the power went, never shown) and the cancelled lines that deleting
// lines of the receipt leaves after it. Both are free slots of the receipt
// in progress, and its next line overwrites them, as it would have.
// Cancelled lines inside the run (a deleted receipt before it) end it.
bool SaleDay::TakeUpInterruptedReceipt(std::int64_t slots, std::int64_t last_closed) {
  const std::optional<InterruptedReceipt> found =
      retry_.Unit([&] { return FindInterruptedReceipt(file_, slots, last_closed); });
  if (!found) return false;
  receipt_ = found->receipt;
  first_line_ = found->first;
  next_line_ = found->end;
  took_up_ = true;
  return true;
}

std::optional<InterruptedReceipt> FindInterruptedReceipt(SlotFile& file, std::int64_t slots,
                                                         std::int64_t last_closed) {
  std::int64_t last = slots;
  if (static_cast<std::uint64_t>(slots) * kSaleLineSize > file.Length()) --last;
  std::int32_t receipt = 0;
  std::int64_t first = 0;
  std::int64_t end = 0;  // the slot after the receipt's last line
  // Backwards, a window of slots at a time: the run is short, the
  // cancelled lines before it may not be.
  constexpr std::int64_t kWindow = 512;
  for (std::int64_t to = last; to >= 1 && first == 0;) {
    const std::int64_t from = std::max<std::int64_t>(1, to - kWindow + 1);
    std::vector<std::int32_t> numbers;
    numbers.reserve(static_cast<std::size_t>(to - from + 1));
    file.Scan(from, to, [&](std::int64_t, std::string_view bytes) {
      numbers.push_back(SaleLineView::Of(bytes).ReceiptNo());
    });
    for (std::int64_t slot = to; slot >= from; --slot) {
      const std::int32_t number = numbers[static_cast<std::size_t>(slot - from)];
      if (end == 0) {
        if (number == 0) continue;  // a cancelled line after the receipt
        if (number <= last_closed) return std::nullopt;  // the last receipt was closed
        receipt = number;
        end = slot + 1;
      } else if (number != receipt) {
        first = slot + 1;
        break;
      }
    }
    if (end != 0 && first == 0 && from == 1) first = 1;
    to = from - 1;
  }
  if (end == 0) return std::nullopt;
  return InterruptedReceipt{receipt, first, end};
}

std::int64_t FinalSlotCount(std::string_view day_name, FileEnv& env) {
  if (!FileExists(DaySalesFileName(day_name))) return 0;
  SlotFile file(DaySalesFileName(day_name), kSaleLineSize, SlotFile::Mode::kReadOnly, env);
  const std::int64_t slots = file.SlotCount();
  if (slots == 0) return 0;
  const std::optional<std::int32_t> counted = ReadReceiptCounter(day_name);
  // A lost counter: the next opening counts every line as closed.
  if (!counted || *counted < 0) return slots;
  const std::optional<InterruptedReceipt> open = FindInterruptedReceipt(file, slots, *counted);
  return open ? open->first - 1 : slots;
}

std::int32_t SaleDay::HighestReceiptNo() {
  return retry_.Unit([&] {
    std::int32_t highest = 0;
    const std::int64_t slots = file_.SlotCount();
    file_.Scan(1, slots, [&](std::int64_t, std::string_view bytes) {
      highest = std::max(highest, SaleLineView::Of(bytes).ReceiptNo());
    });
    return highest;
  });
}

std::map<std::string, std::int64_t> SaleDay::SoldBeforeReceipt() {
  return retry_.Unit([&] {
    std::map<std::string, std::int64_t> sold;
    if (first_line_ <= 1) return sold;
    // A day of a million lines holds a few hundred codes: each added up
    // under its three bytes, a chunk of slots at a time, and named at the
    // end.
    std::unordered_map<std::uint32_t, std::int64_t> by_code;
    file_.ScanChunks(1, first_line_ - 1, [&](std::int64_t, std::string_view bytes) {
      for (std::size_t at = 0; at + kSaleLineSize <= bytes.size(); at += kSaleLineSize) {
        const SaleLineView line(bytes.data() + at);
        if (line.ReceiptNo() == 0 || line.IsFree() || line.IsCancelled()) continue;
        const std::string_view code = line.Code();
        const auto key = static_cast<std::uint32_t>(static_cast<unsigned char>(code[0]) |
                                                    static_cast<unsigned char>(code[1]) << 8 |
                                                    static_cast<unsigned char>(code[2]) << 16);
        by_code[key] += line.Quantity();
      }
    });
    for (const auto& [key, quantity] : by_code)
      sold[std::string{static_cast<char>(key & 0xFF), static_cast<char>(key >> 8 & 0xFF),
                       static_cast<char>(key >> 16 & 0xFF)}] += quantity;
    return sold;
  });
}

void SaleDay::CheckInReceipt(std::int64_t slot) const {
  if (slot < first_line_ || slot >= next_line_)
    throw Failure(failure::kIllegalCall, "slot " + std::to_string(slot) + " is not in the receipt");
}

std::vector<SaleLineRecord> SaleDay::Lines(std::int64_t from, std::int64_t to) {
  from = std::max(from, first_line_);
  to = std::min(to, next_line_ - 1);
  return retry_.Unit([&] {
    std::vector<SaleLineRecord> lines;
    if (from > to) return lines;
    lines.reserve(static_cast<std::size_t>(to - from + 1));
    file_.Scan(from, to, [&](std::int64_t, std::string_view bytes) { lines.push_back(DecodeSaleLine(bytes)); });
    return lines;
  });
}

SaleLineRecord SaleDay::Line(std::int64_t slot) {
  CheckInReceipt(slot);
  return retry_.Unit([&] { return DecodeSaleLine(file_.Read(slot)); });
}

std::int64_t SaleDay::StoredTotal() {
  std::int64_t sum = 0;
  for (const SaleLineRecord& line : Lines(first_line_, next_line_ - 1)) sum += line.amount;
  return sum;
}

void SaleDay::WriteSlot(std::int64_t slot, const SaleLineRecord& line) {
  const std::string bytes = EncodeSaleLine(line);
  retry_.Unit([&] { file_.Write(slot, bytes); }, RetryOn::kNotReadyOrFull);
}

void SaleDay::Store(SaleLineRecord line) {
  line.receipt_no = receipt_;
  WriteSlot(next_line_, line);
  ++next_line_;
}

void SaleDay::Rewrite(std::int64_t slot, const SaleLineRecord& line) {
  CheckInReceipt(slot);
  WriteSlot(slot, line);
}

SaleLineRecord SaleDay::DeleteLine(std::int64_t slot, std::string_view operator_code) {
  CheckInReceipt(slot);
  const std::vector<SaleLineRecord> lines = Lines(slot, next_line_ - 1);
  for (std::size_t i = 1; i < lines.size(); ++i)
    WriteSlot(slot + static_cast<std::int64_t>(i) - 1, lines[i]);
  WriteSlot(next_line_ - 1, CancelledLine(operator_code));
  --next_line_;
  return lines.front();
}

void SaleDay::DeleteReceipt(std::string_view operator_code) {
  const SaleLineRecord cancelled = CancelledLine(operator_code);
  for (std::int64_t slot = first_line_; slot < next_line_; ++slot) WriteSlot(slot, cancelled);
  first_line_ = next_line_;
}

void SaleDay::WriteCounterFile(std::int32_t number) {
  retry_.Unit([&] { counter_->Replace(ReceiptCounterText(number)); }, RetryOn::kNotReadyOrFull);
  // The counter's replacement synced the folder the mark shares.
  printed_mark_->FolderSynced();
}

void SaleDay::WriteCounter() {
  WriteCounterFile(receipt_);
  last_closed_ = receipt_;
}

void SaleDay::MarkPrinted(std::int32_t receipt) {
  retry_.Unit([&] { printed_mark_->Replace(ReceiptCounterText(receipt)); }, RetryOn::kNotReadyOrFull);
  printed_ = receipt;
}

void SaleDay::Close() {
  file_.Close();
  counter_->Close();
  printed_mark_->Close();
}

// Backwards from the slot before the receipt in progress: the cancelled
// lines after the last receipt (a line deleted at its end, a receipt
// deleted with F10) skipped, then its lines, which stand together.
std::vector<SaleLineRecord> SaleDay::LastClosedLines() {
  if (last_closed_ <= 0) return {};
  return retry_.Unit([&] {
    const std::int64_t whole = static_cast<std::int64_t>(file_.Length() / kSaleLineSize);
    std::vector<SaleLineRecord> lines;  // last first
    bool ended = false;
    constexpr std::int64_t kWindow = 512;
    for (std::int64_t to = std::min(first_line_ - 1, whole); to >= 1 && !ended;) {
      const std::int64_t from = std::max<std::int64_t>(1, to - kWindow + 1);
      std::vector<SaleLineRecord> window;
      window.reserve(static_cast<std::size_t>(to - from + 1));
      file_.Scan(from, to, [&](std::int64_t, std::string_view bytes) { window.push_back(DecodeSaleLine(bytes)); });
      for (auto it = window.rbegin(); it != window.rend(); ++it) {
        if (it->receipt_no == last_closed_) {
          lines.push_back(*it);
        } else if (it->receipt_no != 0 || !lines.empty()) {
          ended = true;
          break;
        }
      }
      to = from - 1;
    }
    return std::vector<SaleLineRecord>(lines.rbegin(), lines.rend());
  });
}

void SaleDay::StartNextReceipt() {
  if (receipt_ == std::numeric_limits<std::int32_t>::max()) throw Failure(failure::kOverflow, "receipt number");
  first_line_ = next_line_;
  ++receipt_;
}

}  // namespace quilop
