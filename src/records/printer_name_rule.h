// The rule for a printer name. A printer that is a regular file is
// replaced at every opening, so a printer named after one of the desk's own
// files (desk_files.h) would overwrite the users, the catalogue, the settings
// or a day's sales with a printout. Such a name is refused wherever a printer
// name is taken (quilop-init --printer, the setup command, the settings read
// at start) and never opened. The name counts as written and as it resolves:
// in any letter case, with or without "./" or a folder part that leads into
// the data folder (through links as well), or as a link in another folder
// that leads to a desk file.
//
// The rule looks at names that are paths (a file, a device, a pipe), at the
// path before the options (USERS.DAT,cut is USERS.DAT); a network printer
// (tcp:) or a CUPS queue (lp:) is no file and passes it. The same check
// refuses a name the printer could not use at all (platform/printer/printer_name.h:
// an unknown option, a bad address or queue, more than 30 characters), so
// the places that take a name ask one question and show one sentence.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/printer/printer.h"
#include "records/config_record.h"

namespace quilop {

enum class PrinterNameFault {
  kNone,
  kNulByte,   // a NUL byte in the name: the system would take the name as ending there
  kDeskFile,  // the name leads to one of the desk's own files
  kMalformed, // no printer can be opened by that name
  kNoFolder,  // a file in a folder that is not there (or is no folder)
  kBlank,     // no name at all, where one is being set
};

struct PrinterNameCheck {
  PrinterNameFault fault = PrinterNameFault::kNone;
  std::string desk_file;  // for kDeskFile: the file's name, as the printer name spells it
  std::string problem;    // for kMalformed and kNoFolder: what is wrong with it (code page 437)
  bool ok() const { return fault == PrinterNameFault::kNone; }
};

// How a printer name (trailing blanks ignored; a relative name is taken
// inside data_folder, as the desk opens it) fares under the rule. A blank
// name passes: it names no printer yet, and printing fails until one is set.
PrinterNameCheck CheckPrinterName(std::string_view name,
                                  const std::filesystem::path& data_folder = ".");

// A name about to be set (the setup command, quilop-init --printer,
// quilop-print-test): what CheckPrinterName refuses, and also a blank name
// and a file whose folder is not there, which no printout could ever open
// (a festival without a printer names a file). A device under
// /dev is not looked at this way (its folder comes with the printer).
PrinterNameCheck CheckPrinterNameToSet(std::string_view name,
                                       const std::filesystem::path& data_folder = ".");

// Why the rule refused a name, as a clause for the user's message (code
// page 437): "USERS.DAT è un file della cassa"; "" for a name it passes.
std::string PrinterNameRefusal(const PrinterNameCheck& check);

// True when both names print into the same file (a path, letter case
// aside, as the desk opens it): a station printing into the receipts' file
// would be overwritten by the next opening of the sales screen.
bool SamePrinterFile(std::string_view a, std::string_view b);

// Opens the printer the settings name. A name the rule refuses fails with
// kBadFileName and opens nothing; otherwise as the Printer constructor.
Printer OpenConfiguredPrinter(const ConfigRecord& config, DeviceTrap& trap, PrinterEnv& env);

}  // namespace quilop
