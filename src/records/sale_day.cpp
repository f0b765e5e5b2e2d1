#include "records/sale_day.h"

#include <algorithm>
#include <limits>

#include "records/day_files.h"

namespace quilop {

SaleDay::SaleDay(std::string_view day_name, DeviceTrap& trap, FileEnv& env)
    : day_name_(day_name),
      trap_(trap),
      env_(env),
      file_(RetryWhileNotReady(trap, [&] { return OpenDaySalesFile(day_name, SlotFile::Mode::kReadWrite, env); })) {
  const std::int64_t slots = RetryWhileNotReady(trap_, [&] { return file_.SlotCount(); });
  first_line_ = next_line_ = slots + 1;
  std::int64_t last_closed = 0;
  if (slots == 0) {
    // A day without lines starts (or starts again) at receipt 1.
    RetryWrite(trap_, [&] { WriteReceiptCounter(day_name_, 1, env_); });
    last_closed = 0;
  } else {
    std::optional<std::int32_t> counted =
        RetryWhileNotReady(trap_, [&] { return ReadReceiptCounter(day_name_); });
    if (!counted || *counted < 0) {
      // The counter is gone or damaged but the lines are there: they carry
      // their receipt numbers, so the last one is known again.
      counted = HighestReceiptNo();
      RetryWrite(trap_, [&] { WriteReceiptCounter(day_name_, *counted, env_); });
    }
    last_closed = *counted;
  }
  if (last_closed >= std::numeric_limits<std::int32_t>::max())
    throw Failure(failure::kOverflow, "receipt number");
  receipt_ = static_cast<std::int32_t>(last_closed + 1);
}

std::int32_t SaleDay::HighestReceiptNo() {
  return RetryWhileNotReady(trap_, [&] {
    std::int32_t highest = 0;
    const std::int64_t slots = file_.SlotCount();
    file_.Scan(1, slots, [&](std::int64_t, std::string_view bytes) {
      highest = std::max(highest, DecodeSaleLine(bytes).receipt_no);
    });
    return highest;
  });
}

void SaleDay::CheckInReceipt(std::int64_t slot) const {
  if (slot < first_line_ || slot >= next_line_)
    throw Failure(failure::kIllegalCall, "slot " + std::to_string(slot) + " is not in the receipt");
}

std::vector<SaleLineRecord> SaleDay::Lines(std::int64_t from, std::int64_t to) {
  from = std::max(from, first_line_);
  to = std::min(to, next_line_ - 1);
  return RetryWhileNotReady(trap_, [&] {
    std::vector<SaleLineRecord> lines;
    if (from > to) return lines;
    lines.reserve(static_cast<std::size_t>(to - from + 1));
    file_.Scan(from, to, [&](std::int64_t, std::string_view bytes) { lines.push_back(DecodeSaleLine(bytes)); });
    return lines;
  });
}

SaleLineRecord SaleDay::Line(std::int64_t slot) {
  CheckInReceipt(slot);
  return RetryWhileNotReady(trap_, [&] { return DecodeSaleLine(file_.Read(slot)); });
}

std::int64_t SaleDay::StoredTotal() {
  std::int64_t sum = 0;
  for (const SaleLineRecord& line : Lines(first_line_, next_line_ - 1)) sum += line.amount;
  return sum;
}

void SaleDay::WriteSlot(std::int64_t slot, const SaleLineRecord& line) {
  const std::string bytes = EncodeSaleLine(line);
  RetryWrite(trap_, [&] { file_.Write(slot, bytes); });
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

void SaleDay::WriteCounter() {
  RetryWrite(trap_, [&] { WriteReceiptCounter(day_name_, receipt_, env_); });
}

void SaleDay::StartNextReceipt() {
  if (receipt_ == std::numeric_limits<std::int32_t>::max()) throw Failure(failure::kOverflow, "receipt number");
  first_line_ = next_line_;
  ++receipt_;
}

}  // namespace quilop
