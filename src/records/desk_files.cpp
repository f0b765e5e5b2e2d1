#include "records/desk_files.h"

#include <array>
#include <string>

#include "platform/fixed_text.h"
#include "records/central/settings.h"
#include "records/central/ship_files.h"
#include "records/central/ship_status.h"
#include "records/config_record.h"
#include "records/stations.h"
#include "records/ticket_form.h"

namespace quilop {
namespace {

// Compared in any letter case.
constexpr std::array<std::string_view, 12> kOwnNames = {
    kMainMenuFile,         kReportsMenuFile,       kSetupMenuFile,      kTicketFormFile,
    kConfigFile,           kAccessLogFile,         kStationsFile,       kProductStationsFile,
    central::kSettingsFile, central::kPasswordFile, central::kStatusFile, central::kDeletedDaysFile};
// Upper case, as the names are compared. .CEN and .SHP: a day file's
// identity and shipped record on a till of a festival.
constexpr std::array<std::string_view, 6> kOwnExtensions = {".DAT", ".NUM", ".TMP", ".STP", ".CEN", ".SHP"};
constexpr std::array<std::string_view, 6> kAddedEndings = {"-JOURNAL", "-WAL", "-SHM",
                                                           ".BAK",     ".NEW~", ".TMP~"};
// The random tag of a temporary file: a dot and six letters or digits.
constexpr std::size_t kTagLength = 7;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsOwnName(std::string_view upper) {
  for (std::string_view own : kOwnNames)
    if (upper == UpperAscii(own)) return true;
  for (std::string_view extension : kOwnExtensions)
    if (EndsWith(upper, extension)) return true;
  return false;
}

bool IsDeskUpper(std::string_view upper) {
  if (IsOwnName(upper)) return true;
  for (std::string_view added : kAddedEndings) {
    if (!EndsWith(upper, added)) continue;
    // USERS.DAT.BAK-JOURNAL loses -JOURNAL, then .BAK, and USERS.DAT passes by its extension. Each
    // call gets a shorter text, so the recursion ends.
    std::string_view rest = upper.substr(0, upper.size() - added.size());
    if (IsDeskUpper(rest)) return true;
    // In USERS.DAT.A1B2C3.TMP~ the tag goes too. Only its dot is tested, not the six characters
    // after it, and the strict > keeps at least one character in front.
    if (added == ".TMP~" && rest.size() > kTagLength && rest[rest.size() - kTagLength] == '.' &&
        IsDeskUpper(rest.substr(0, rest.size() - kTagLength)))
      return true;
  }
  return false;
}

}  // namespace

std::optional<FolderLock> LockDataFolder(std::string_view folder) { return FolderLock::TryTake(folder); }

bool IsDeskFileName(std::string_view name) { return IsDeskUpper(UpperAscii(name)); }

}  // namespace quilop
