#include "records/day_files.h"

#include <limits>

#include "platform/storage/files.h"
#include "platform/numbers.h"
#include "records/sale_line_record.h"

namespace quilop {

std::string DaySalesFileName(std::string_view day_name) { return std::string(day_name) + ".DAT"; }
std::string ReceiptCounterFileName(std::string_view day_name) { return std::string(day_name) + ".NUM"; }
std::string WorkTableFileName(std::string_view day_name) { return std::string(day_name) + ".TMP"; }
std::string PrintedReceiptFileName(std::string_view day_name) { return std::string(day_name) + ".STP"; }

SlotFile OpenDaySalesFile(Retry& retry, std::string_view day_name, SlotFile::Mode mode, FileEnv& env) {
  return SlotFile(retry, DaySalesFileName(day_name), kSaleLineSize, mode, env);
}

namespace {

// Leading blanks and line ends skipped, the first whole number read.
std::optional<std::int32_t> ReadNumberFile(const std::string& name) {
  if (!FileExists(name)) return std::nullopt;
  const std::string text = ReadWholeFile(name);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    any = true;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  if (!any) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<std::int32_t> ReadReceiptCounter(std::string_view day_name) {
  return ReadNumberFile(ReceiptCounterFileName(day_name));
}

std::optional<std::int32_t> ReadPrintedReceipt(std::string_view day_name) {
  return ReadNumberFile(PrintedReceiptFileName(day_name));
}

void WritePrintedReceipt(std::string_view day_name, std::int32_t number, FileEnv& env) {
  // An older mark lost in a power cut offers a printed receipt once more,
  // never loses one: its folder is flushed only when the file is new.
  env.ReplaceMark(PrintedReceiptFileName(day_name), ReceiptCounterText(number));
}

std::string ReceiptCounterText(std::int32_t number) {
  // A blank where a minus sign would stand, the digits, a blank.
  return (number < 0 ? "" : " ") + DigitText(number, false) + " \r\n";
}

void WriteReceiptCounter(std::string_view day_name, std::int32_t number, FileEnv& env) {
  env.ReplaceContents(ReceiptCounterFileName(day_name), ReceiptCounterText(number));
}

}  // namespace quilop
