/*
 * Turns the shipper's status into text and back, and keeps it in the data folder. Writing folds
 * the reason onto one line, because the parser works line by line and would lose the rest. Reading
 * looks for the settings file first, which separates a till without a central store from one whose
 * status is not known.
 */
#include "records/central/ship_status.h"

#include <cstdlib>
#include <filesystem>

#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/central/settings.h"
#include "records/central/text_lines.h"

namespace quilop::central {
std::string ShipStatusText(const ShipStatus& s) {
  // One line: libpq's messages run over several, indented with tabs.
  std::string reason;
  for (char ch : s.reason) {
    const bool blank = ch == '\r' || ch == '\n' || ch == '\t' || ch == ' ';
    // Skips leading blanks and all but the first of a run, so "no answer\n\tretry" becomes "no
    // answer retry".
    if (blank && (reason.empty() || reason.back() == ' ')) continue;
    reason += blank ? ' ' : ch;
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return "waiting=" + std::to_string(s.waiting) + "\r\nlast-contact=" + std::to_string(s.last_contact) +
         "\r\nconflicts=" + std::to_string(s.conflicts) + "\r\nstate=" + s.state + "\r\nreason=" + reason + "\r\n";
}

// Starts from the defaults, so a missing key keeps its default and unknown keys are ignored. A
// number that does not parse reads as 0.
ShipStatus ParseShipStatus(std::string_view text) {
  ShipStatus s;
  for (const std::string& line : TextLines(text)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "waiting") s.waiting = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "last-contact") s.last_contact = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "conflicts") s.conflicts = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "state") s.state = value;
    else if (key == "reason") s.reason = value;
  }
  return s;
}

std::optional<ShipStatus> ReadShipStatus(std::string_view folder) {
  try {
    if (!FileExists(InFolder(folder, kSettingsFile))) return std::nullopt;
    const std::string name = InFolder(folder, kStatusFile);
    if (!FileExists(name)) return ShipStatus{};
    return ParseShipStatus(ReadWholeFile(name, 64 * 1024));
  } catch (const Failure&) {
    // A Failure from either check or from the read ends here, so callers get the default status
    // and need no handler for it.
    return ShipStatus{};
  }
}

void WriteShipStatus(const ShipStatus& status, std::string_view folder) {
  WriteFileAtomic(InFolder(folder, kStatusFile), ShipStatusText(status));
}

}  // namespace quilop::central
