/*
 * Keeps the shipper's records for each day file: its identity, how many slots are stored under
 * that identity, and the list of deleted days. The identity ties them together, since a shipped
 * count is believed only when it carries the identity asked for, and a deleted day is listed by
 * name and identity. Damaged identities and counts read as absent instead of failing.
 */
#include "records/central/ship_files.h"

#include <algorithm>
#include <cstdlib>

#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/password.h"
#include "records/central/text_lines.h"

namespace quilop::central {
namespace {

// Upper case digits are refused: identities are compared as plain text, so one spelling has to be
// enough.
bool IsHexIdentity(std::string_view text) {
  if (text.size() != 32) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

// Checks only for six digits, not for a real date: 999999 passes.
bool IsDayName(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Without a line feed, find gives npos and substr takes the whole text, so a file lacking its line
// end still reads.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string IdentityFileName(std::string_view day_name) { return std::string(day_name) + ".CEN"; }
std::string ShippedFileName(std::string_view day_name) { return std::string(day_name) + ".SHP"; }

std::string NewIdentity() { return RandomHex(16); }

std::optional<std::string> ReadIdentity(std::string_view day_name) {
  const std::string name = IdentityFileName(day_name);
  if (!FileExists(name)) return std::nullopt;
  const std::string id = FirstLine(ReadWholeFile(name, 4096));
  if (!IsHexIdentity(id)) return std::nullopt;
  return id;
}

std::string IdentityOf(std::string_view day_name) {
  if (std::optional<std::string> id = ReadIdentity(day_name)) return *id;
  const std::string id = NewIdentity();
  // Written before it is returned, so a caller never works with an identity that a restart would
  // lose. A damaged identity file is replaced here too.
  WriteFileAtomic(IdentityFileName(day_name), id + "\r\n");
  return id;
}

std::optional<std::int64_t> ReadShipped(std::string_view day_name, std::string_view identity) {
  const std::string name = ShippedFileName(day_name);
  if (!FileExists(name)) return std::nullopt;
  const std::string line = FirstLine(ReadWholeFile(name, 4096));
  const std::size_t blank = line.find(' ');
  // A count left under another identity says nothing about this day file, so it is treated as no
  // record.
  if (blank == std::string::npos || line.substr(0, blank) != identity) return std::nullopt;
  const std::string digits = line.substr(blank + 1);
  // Eighteen digits always fit in 64 bits (the limit is 9223372036854775807, nineteen digits), so
  // strtoll cannot overflow. A sign or a blank is refused as well.
  if (digits.empty() || digits.size() > 18 ||
      !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  return std::strtoll(digits.c_str(), nullptr, 10);
}

void WriteShipped(std::string_view day_name, std::string_view identity, std::int64_t slots) {
  WriteFileAtomic(ShippedFileName(day_name), std::string(identity) + " " + std::to_string(slots) + "\r\n");
}

std::vector<DeletedDay> ReadDeletedDays() {
  std::vector<DeletedDay> days;
  if (!FileExists(kDeletedDaysFile)) return days;
  const std::string text = ReadWholeFile(kDeletedDaysFile);
  for (const std::string& line : TextLines(text)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    DeletedDay d{line.substr(0, blank), line.substr(blank + 1)};
    // Lines that fail the checks are skipped, and so vanish from the file the next time the list
    // is written.
    if (IsDayName(d.day_name) && IsHexIdentity(d.identity)) days.push_back(d);
  }
  return days;
}

void WriteDeletedDays(const std::vector<DeletedDay>& days) {
  if (days.empty()) {
    RemoveFileIfExists(kDeletedDaysFile);
    return;
  }
  std::string text;
  for (const DeletedDay& d : days) text += d.day_name + " " + d.identity + "\r\n";
  WriteFileAtomic(kDeletedDaysFile, text);
}

void NoteDayDeleted(std::string_view day_name, bool tell_server) {
  if (tell_server) {
    if (std::optional<std::string> id = ReadIdentity(day_name)) {
      std::vector<DeletedDay> days = ReadDeletedDays();
      const DeletedDay d{std::string(day_name), *id};
      // Name and identity are compared together: the same day deleted, made again and deleted
      // again gives two entries, while repeating an interrupted deletion adds none.
      if (std::find(days.begin(), days.end(), d) == days.end()) days.push_back(d);
      WriteDeletedDays(days);
    }
  }
  // Removed only after the list is written: the identity exists nowhere else in the folder, and
  // losing it first would leave nothing to tell the server.
  RemoveFileIfExists(IdentityFileName(day_name));
  RemoveFileIfExists(ShippedFileName(day_name));
}

std::vector<std::string> DaysWithSalesFiles() {
  std::vector<std::string> days;
  for (const std::string& name : ListMatching("??????.DAT")) {
    const std::string day = name.substr(0, 6);
    if (IsDayName(day)) days.push_back(day);
  }
  // ggmmaa: by year, month, day.
  std::sort(days.begin(), days.end(), [](const std::string& a, const std::string& b) {
    // Rearranges ggmmaa to aammgg so that text order is date order: 311224 becomes 241231 and
    // sorts before 010125, which becomes 250101.
    return a.substr(4, 2) + a.substr(2, 2) + a.substr(0, 2) < b.substr(4, 2) + b.substr(2, 2) + b.substr(0, 2);
  });
  // unique drops only equal neighbours, so it relies on the sort above.
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

}  // namespace quilop::central
