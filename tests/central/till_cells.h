// What a festival till's cashier sees in the "Rete" cells: the real sales
// screen opened on the folder's day (Enter, as a cashier starts), with the
// desk's shipper figures, as it waits for the next key.
#pragma once

#include <filesystem>
#include <string>

#include "desk/network_status.h"
#include "records/central/ship_watch.h"
#include "screens/sales/sales_fixture.h"

namespace quilop::testing {

// Row 24, columns 60 to 79, as the sales screen shows it while it waits for
// a key. date: the clock's day, mm-dd-yyyy. The folder needs a ticket form
// and a catalogue: one of one copy and one of one product are written when
// it has none.
inline std::string SalesScreenStatusCells(central::ShipWatch& watch, const char* date) {
  if (!std::filesystem::exists(kTicketFormFile)) WriteFile(kTicketFormFile, TicketFormFile(1, {}, {}));
  if (!std::filesystem::exists(kProductsFile)) MakeCatalogue({Product("A10", "Birra media", 1500)});
  RecordingFrontEnd keys("{Enter}");
  Console con(keys);
  FixedClock clock{date, "18:30:02"};
  FakeDeviceTrap trap;
  Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
  desk.current_user.code.Set("007");
  desk.config.printer_name.Set(kPrinterFile);
  desk.ship = &watch;
  try {
    SalesScreen(desk);
    return "(the sales screen ended)";
  } catch (const ScriptExhausted&) {
  }
  return PageRow(keys.shown(), kNetworkStatusRow).substr(59, 20);
}

}  // namespace quilop::testing
