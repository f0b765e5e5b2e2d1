// The files of one festival day, named after its DayName ("ggmmaa"):
//   DayName.DAT  the day sales file, 45-byte sale-line slots (sale_line_record.h)
//   DayName.NUM  the receipt counter: one line, " N \r\n", the last receipt
//                closed that day (1 when the day was opened with no line)
//   DayName.TMP  the work table of the sales by product, while it runs
//   DayName.STP  the last receipt printed to the end: one line, " N \r\n" as
//                the counter (0 while none was), so that a receipt closed
//                but never printed is known when the day is opened again
// Names match in any letter case. Byte layouts: docs/file-formats/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/slot_file.h"

namespace quilop {

class Retry;

// The receipt counters, one per day with sales: what the list of sale days
// shows.
inline constexpr char kReceiptCounterPattern[] = "*.NUM";

std::string DaySalesFileName(std::string_view day_name);
std::string ReceiptCounterFileName(std::string_view day_name);
std::string WorkTableFileName(std::string_view day_name);
std::string PrintedReceiptFileName(std::string_view day_name);

// The day sales file with its 45-byte slots; kReadWrite creates it empty
// when missing.
// Each call of the file is a retry unit of `retry` (platform/retry.h).
SlotFile OpenDaySalesFile(Retry& retry, std::string_view day_name, SlotFile::Mode mode, FileEnv& env);

// The number the counter file holds: leading blanks and line ends skipped,
// the first whole number read. Nothing when the file is missing or holds no
// number (or one past 32 bits). Not a retry unit by itself: the caller
// wraps it (platform/retry.h).
std::optional<std::int32_t> ReadReceiptCounter(std::string_view day_name);

// Replaces the counter file atomically with " N \r\n". Not a retry unit by
// itself: the caller wraps it.
void WriteReceiptCounter(std::string_view day_name, std::int32_t number, FileEnv& env);

// The number of the last receipt printed to the end, read as the counter
// is; nothing when the file is missing or holds no number.
std::optional<std::int32_t> ReadPrintedReceipt(std::string_view day_name);

// Replaces that file atomically with " N \r\n" (WriteMarkAtomic: the folder
// flushed only when the file is new, so a power cut may leave the mark
// before, which offers a printed receipt once more and loses none).
void WritePrintedReceipt(std::string_view day_name, std::int32_t number, FileEnv& env = FileEnv::Real());

// The text of a counter file holding that number.
std::string ReceiptCounterText(std::int32_t number);

}  // namespace quilop
