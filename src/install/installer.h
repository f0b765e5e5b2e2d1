// The files of a new data folder, as quilop-init writes them: the three menu
// files, the ticket form, the settings and the demo catalogue. Kept here
// rather than in the tool so the tests can load exactly what gets installed.
// The files' names are the records' (desk_files.h and beside each record).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/config_record.h"
#include "records/desk_files.h"
#include "records/product_record.h"
#include "records/ticket_form.h"

namespace quilop {

// The printer name of a new installation: a file in the data folder, so
// printing works before a real printer is set up.
inline constexpr char kDefaultPrinter[] = "STAMPA.TXT";

// The menu files (code page 437, lines ended by CR LF).
std::string MainMenuText();
std::string ReportsMenuText();
std::string SetupMenuText();

// The ticket form: margin, header lines naming the festival (code page 437;
// none when blank), the footer.
std::string TicketFormText(std::string_view festival_name);

// The settings of a new installation.
ConfigRecord InitialConfig(std::string_view printer_name, std::string_view festival_name);

// About twenty festival items, codes "001" on, prices in lire.
std::vector<ProductRecord> DemoCatalogue();

}  // namespace quilop
