// What the parts of the sales screen share: the state of one visit to the
// screen and the routines that draw its table. Only the files of this
// folder include it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk/desk.h"
#include "platform/printer/printer.h"
#include "platform/storage/table_store.h"
#include "records/sale_day.h"
#include "records/sales_catalogue.h"
#include "records/sale_line_record.h"
#include "records/stations.h"
#include "records/ticket_form.h"

namespace quilop::sales {

// The table of the receipt: 13 lines a page, on rows 7 to 19.
inline constexpr int kFirstTableRow = 7;
inline constexpr int kLastTableRow = 19;
inline constexpr int kLinesPerPage = 13;
// The columns of the table's vertical separators.
inline constexpr std::array<int, 4> kColumnStops = {8, 35, 40, 53};

// A station of the visit: its printer opened at its first ticket and kept
// open (a file printer is replaced once per visit, as the receipts' is),
// with the trap that asks about it.
struct StationPrinter {
  Station station;
  std::unique_ptr<DeviceTrap> trap;
  std::unique_ptr<Printer> printer;
};

// The kitchen and the bar of one visit: the stations with their printers,
// each product's station and portions, what the day had sold of each
// product before the receipt in progress, and the till's name for the
// tickets.
struct Orders {
  std::vector<StationPrinter> stations;
  ProductStations products;
  std::map<std::string, std::int64_t> sold;
  std::string till;
};

// Reads REPARTI.TXT and PRODOTTI.TXT and counts what the day has sold.
// The till is the data folder's name. (A till of a festival's central
// store would take its till name from there, and count the portions over
// every till's shipped lines: the place to do it is here.)
void LoadOrders(Desk& desk, SaleDay& day, Orders& orders);

// One visit to the sales screen. The day holds FirstLine, NextLine and the
// receipt number; the rest is the screen's own.
struct Sale {
  Desk& desk;
  Console& con;
  SalesCatalogue& products;  // the products table, read into memory
  SaleDay& day;
  Printer& printer;
  const TicketForm& form;
  std::string date_line;  // weekday and date of the festival day
  Orders& orders;

  std::int16_t pending_qty = 1;   // the quantity of the next line
  std::int64_t receipt_total = 0; // never leaves 32 bits but through F7
  int table_row = kFirstTableRow; // below the last line shown, or the selected row
  std::int64_t page = 1;
  std::int64_t page_count = 1;
  bool edit_mode = false;  // a line is selected
  bool page_view = false;  // the page shown was reached with PgUp or PgDn
  int last_row = kFirstTableRow;  // the last line's row when the selection began
  bool leaving = false;    // End with no receipt in progress
  // The festival's catalogue copy the products table holds (ShipWatch's
  // generation when it was opened): a newer copy is opened only between
  // receipts.
  std::uint64_t catalogue_seen = 0;
};

// The operator code written on every line and printed on every receipt.
inline std::string_view OperatorCode(const Sale& s) { return s.desk.current_user.code.View(); }

// Tells the festival's shipper, when there is one, that the slots before
// the receipt in progress are final (a receipt closed or deleted).
inline void TellShipper(Sale& s) {
  if (s.desk.ship) s.desk.ship->Final(s.day.day_name(), s.day.first_line() - 1);
}

// The slot of the line shown on a row of the page shown.
std::int64_t SlotOfRow(const Sale& s, int row);

// One line of the table, on a row.
void ShowSaleLine(Console& con, int row, const SaleLineRecord& line);
// Blanks the cells of the table's rows; the separators stay.
void ClearTable(Console& con);
// The page shown drawn afresh; table_row is then the row below its last line.
void ShowPage(Sale& s);
// The marks of the selected row, and the separators put back.
void MarkRow(Sale& s);
void UnmarkRow(Sale& s);
// Ends any selection and paging and shows the last page.
void ReturnToLastPage(Sale& s);

// True when the picture "###,###" of the price column shows a price whole
// in the column's 12 cells (a wider number comes after a "%" and needs the
// room). ShowSaleLine shows any other price after the "%" without its
// separators, which always fits.
bool PriceShownWhole(std::int32_t price);

// The action of a key that ended the entry: PgUp, PgDn, Up, Down, F7, F3,
// End, F10; any other key does nothing.
void KeyAction(Sale& s, std::string_view key);

// The text of a number right-aligned in width, or whole when wider: no
// amount is ever cut to another number.
std::string RightAligned(std::string_view text, std::size_t width);

// The lines of a printed receipt, without their line ends.
struct ReceiptData {
  const TicketForm& form;
  std::string_view operator_code;
  std::int32_t receipt;
  std::string_view date_line;
  std::string_view time;  // hh:mm:ss
  const std::vector<SaleLineRecord>& lines;
  std::int64_t total;
  // The printer's own bytes for the double-width total.
  DoubleWidthCodes double_width = kDotMatrixDoubleWidth;
  bool copy = false;  // printed again: marked as a copy below the header
};
std::vector<std::string> ReceiptLines(const ReceiptData& r);

// Prints the receipt in progress on the printer channel, and writes down
// that it came out whole.
void PrintReceipt(Sale& s);

// Prints the last receipt closed that day again (F5, and the offer when the
// day is opened): as it was when it never came out whole, otherwise marked
// as a copy. A beep when no receipt with lines was closed.
void PrintLastClosedReceipt(Sale& s);

// When the day is opened: the last receipt closed, if it never came out of
// the printer whole, is named in a box that offers to print it (S/N).
void OfferUnprintedReceipt(Sale& s);

// The portions of a product code left for the day (its lines of closed
// receipts and of the receipt in progress taken off): nullopt when it has
// no limit.
std::optional<std::int64_t> PortionsLeft(Sale& s, std::string_view code);
// True when `more` more of the product may be sold; otherwise the box
// "Esaurito" (with how many are left, when some are) and false.
bool PortionsAllow(Sale& s, std::string_view code, std::int64_t more);
// After a receipt is closed: its lines counted as sold.
void CountSold(Sale& s, const std::vector<SaleLineRecord>& lines);

// A station's ticket: the festival, the station, the receipt's number in
// large type, the time, the till and the operator, then each line of that
// station, quantity and description, in large type; no prices. ESC/POS
// printers get ESC ! 0x30 (double height and width) for the number and ESC !
// 0x10 (double height) for the lines; other printers plain text.
struct StationTicketData {
  std::string_view festival;
  std::string_view station;
  std::int32_t receipt;
  std::string_view time;  // hh:mm:ss
  std::string_view till;
  std::string_view operator_code;
  const std::vector<SaleLineRecord>& lines;  // the station's own
  bool escpos = false;
  bool copy = false;
};
std::vector<std::string> StationTicketLines(const StationTicketData& t);

// Prints a ticket on each station that has lines of the receipt (free and
// cancelled lines go nowhere). A station printer that fails gets the retry
// box naming the station: R tries again (the rest of the ticket, or all of
// it when the printer has to be opened again), U leaves that ticket
// unprinted; the receipt stays closed either way.
void PrintStationTickets(Sale& s, const std::vector<SaleLineRecord>& lines, std::int32_t receipt,
                         std::string_view operator_code, bool copy);

}  // namespace quilop::sales
