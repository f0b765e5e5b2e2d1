// The desk's own files in its data folder, as one rule: the names nothing
// else may take (a printer named after one of them would overwrite it at
// every printout), and the lock that keeps the folder to one desk at a time.
#pragma once

#include <optional>
#include <string_view>

#include "platform/storage/folder_lock.h"

namespace quilop {

// The menus (the main menu, the reports, the setup) and the access log;
// the other files have their names beside their records (config_record.h,
// ticket_form.h, product_record.h, user_record.h, day_files.h).
inline constexpr char kMainMenuFile[] = "QUILOP.MNU";
inline constexpr char kReportsMenuFile[] = "INTER.MNU";
inline constexpr char kSetupMenuFile[] = "SETUP.MNU";
inline constexpr char kAccessLogFile[] = "History.LOG";

// Takes the lock of the data folder (the current directory, or `folder`):
// nothing when another desk or tool is using the folder. A desk holds it for
// its whole run; quilop-init, and any tool that writes a data folder, holds
// it while it writes. Failures are those of FolderLock::TryTake.
std::optional<FolderLock> LockDataFolder(std::string_view folder = {});

// True when a file name (without a folder part; any letter case) is one of
// the desk's own files:
//   QUILOP.MNU, INTER.MNU, SETUP.MNU  the menus
//   TICKET.FRM                        the ticket form
//   QUILOP.CFG                        the settings
//   History.LOG                       the access log
//   REPARTI.TXT, PRODOTTI.TXT         the stations and the products' (stations.h)
//   *.DAT  the catalogue ARTICLE.DAT, the users USERS.DAT, the day sales files
//   *.NUM  the receipt counters
//   *.TMP  the work tables of the sales by product
//   CENTRAL.CFG, CENTRAL.PWD, CENTRAL.STA, CENTRAL.DEL, *.CEN, *.SHP
//          a festival till's central files (records/central/)
// and any of these followed by what the desk and its table store add to a
// name: -journal, -wal, -shm (a table's side files), .bak (a file kept when
// it was replaced), .new~ (a table being built), .tmp~ or .XXXXXX.tmp~ (the
// temporary file of a replacement).
bool IsDeskFileName(std::string_view name);

}  // namespace quilop
