#include "screens/sales/sales_screen.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "desk/ask_day.h"
#include "desk/network_status.h"
#include "desk/retry_box.h"
#include "platform/calendar.h"
#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "platform/terminal/keys.h"
#include "records/price.h"
#include "records/printer_name_rule.h"
#include "screens/sales/sale.h"
#include "toolkit/editors/editors.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

using namespace sales;

constexpr char kTitle[] = "Stampa Scontrini";
constexpr char kStatusLine[] = "Tasto Fine-Uscita dalla vendita  F10-Elimina Scontrino";
constexpr char kPrintHint[] = "999 per la stampa";
const std::string kEditHint = " F7 Elimina    F3 Modifica Quantità"_cp;
const std::string kEntryPrompt = "Inserire codice o quantità "_cp;
constexpr char kCloseCode[] = "999";
constexpr char kAskDescription[] = "Inserire descrizione ";
constexpr char kAskPrice[] = "Inserire prezzo ";
constexpr char kTotalCheckFailed[] = "Controllo del totale fallito, annullare lo scontrino";
constexpr char kReceiptTakenUp[] = "Ripreso lo scontrino interrotto";
const std::string kDiskFullMessage = "Disco pieno: la vendita non è registrata"_cp;
constexpr char kTotalMask[] = "Totale L. #,###,###";
constexpr char kCloseTotalMask[] = "Totale #,###,###";
constexpr char kChangeMask[] = "Resto  #,###,###      (invio continua)";

constexpr int kEntryRow = 22;
constexpr int kEntryColumn = 30;
constexpr int kPaidColumn = 20;
constexpr std::size_t kDescriptionLength = 25;

// The day's files are asked about the failures a cashier can wait out: a
// device that is not ready goes to the program's retry box; a full disk
// gets a box of its own, since nothing is wrong with any device. R makes
// the same write again; U ends the program as any other failure would,
// showing its number (61).
class DayFileTrap : public DeviceTrap {
 public:
  explicit DayFileTrap(Desk& desk) : desk_(desk) {}

  void DeviceNotReady(int number, Device device) override {
    if (number != failure::kDiskFull) {
      desk_.trap.DeviceNotReady(number, device);
      return;
    }
    // A copy of its own: the box may come up in the middle of the quantity
    // prompt, which holds page 1.
    AskRetryOrQuit(desk_.con, RetryBox{kDiskFullMessage, ScreenCopy::kPrivate, colors::kBox},
                   [] { throw Failure(failure::kDiskFull, "the disk is full"); });
  }

 private:
  Desk& desk_;
};

void PutAt(Console& con, int row, int column, std::string_view text) {
  con.MoveCursor(row, column);
  con.PutText(text);
}

void BlankRow(Console& con, int row) { PutAt(con, row, 1, std::string(kColumns, ' ')); }

void DrawScreen(Sale& s) {
  Console& con = s.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  CenterText(con, 1, kTitle);
  CenterText(con, 2, s.desk.config.festival_name.Trimmed());
  RightText(con, 3, s.date_line);
  DrawFrame(con, 4, 1, 6, kColumns);
  DrawFrame(con, 6, 1, 20, kColumns);
  PutAt(con, 6, 1, std::string(1, static_cast<char>(204)));         // ╠
  PutAt(con, 6, kColumns, std::string(1, static_cast<char>(185)));  // ╣
  for (int column : kColumnStops) {
    for (int row = 4; row <= 20; ++row) {
      char c = static_cast<char>(186);          // ║
      if (row == 4) c = static_cast<char>(203);  // ╦
      if (row == 6) c = static_cast<char>(206);  // ╬
      if (row == 20) c = static_cast<char>(202); // ╩
      PutAt(con, row, column, std::string(1, c));
    }
  }
  PutAt(con, 5, 2, "Codice");
  PutAt(con, 5, 9, "Descrizione");
  PutAt(con, 5, 36, "Q.tà"_cp);
  PutAt(con, 5, 41, "Prezzo");
  PutAt(con, 5, 54, "Importo Operazione");
  con.SetColors(colors::kBox);
  PutAt(con, 25, 1, std::string(kColumns, ' '));
  PutAt(con, 25, 1, kStatusLine);
}

// Rows 21 to 23 and the left of row 3, before each entry. Row 21 is blanked
// first: a total or a page number that grew shorter must leave nothing of
// the longer one behind.
void DrawStatusRows(Sale& s) {
  Console& con = s.con;
  con.SetColors(colors::kScreen);
  BlankRow(con, 21);
  con.MoveCursor(21, 1);
  con.PutNumber(kTotalMask, static_cast<double>(s.receipt_total));
  RightText(con, 21, "  Quantità: "_cp + Digits(s.pending_qty) + "    Pagina " + Digits(s.page) + "/" +
                         Digits(s.page_count));
  RightText(con, kEntryRow, kPrintHint);
  PutAt(con, 3, 1, "Scontrino " + NumberText(s.day.receipt()) + "   Op. " + std::string(OperatorCode(s)));
  RightText(con, 23, s.edit_mode ? kEditHint : std::string(35, ' '));
}

void NewPage(Sale& s) {
  s.table_row = kFirstTableRow;
  ++s.page;
  s.page_count = std::max(s.page_count, s.page);
  ClearTable(s.con);
}

// The line just stored shows on the row of its slot, the row a selection
// takes for it. Deletions can empty the last page while it stays counted;
// a new line then belongs on an earlier page, and that page is shown.
void ShowStoredLine(Sale& s, const SaleLineRecord& line) {
  const std::int64_t slot = s.day.next_line() - 1;
  if (s.table_row > kLastTableRow) NewPage(s);
  if (SlotOfRow(s, s.table_row) == slot) {
    ShowSaleLine(s.con, s.table_row, line);
    ++s.table_row;
    return;
  }
  s.page = (slot - s.day.first_line()) / kLinesPerPage + 1;
  ShowPage(s);
}

// The line goes to the disk first and is shown after: a line on the screen
// is always a line in the day sales file, even when the write needed the
// retry box and the cashier gave up.
void AddLine(Sale& s, SaleLineRecord line) {
  if (!FitsAmount(s.receipt_total + line.amount)) {
    Beep(s.con);  // the receipt's total would leave 32 bits
    return;
  }
  line.operator_code = s.desk.current_user.code;
  line.receipt_no = s.day.receipt();
  s.day.Store(line);
  s.receipt_total += line.amount;
  s.pending_qty = 1;
  ShowStoredLine(s, line);
}

// A festival till whose catalogue copy was replaced since the table was
// opened takes the new one, but only for a new receipt: the lines of a
// receipt in progress all have the prices it started with.
void TakeNewCatalogue(Sale& s) {
  if (!s.desk.ship || s.day.first_line() != s.day.next_line()) return;
  const std::uint64_t now = s.desk.ship->catalogue_generation();
  if (now == s.catalogue_seen) return;
  s.catalogue_seen = now;
  // Opened, checked and read by the copy on its own thread, when it could:
  // only a swap on this key.
  if (std::unique_ptr<SalesCatalogueReading> read = s.desk.ship->TakeReadCatalogue(now)) {
    s.products.Take(std::move(*read));
    return;
  }
  std::unique_ptr<Table> opened = s.desk.ship->TakeOpenedProducts(now);
  if (opened) {
    s.products.Reload(std::move(*opened));
    return;
  }
  s.products.Reload();
}

void ProductLine(Sale& s, const std::string& code) {
  TakeNewCatalogue(s);
  // As a seek on "Codice" finds it, with no system call.
  const ProductRecord* found = s.products.Find(code);
  if (found == nullptr) {
    Beep(s.con);
    return;
  }
  SaleLineRecord line;
  line.product = *found;
  // Found by the index, which folds letter case: the code must still be
  // exactly the one typed.
  if (line.product.codice.View() != code) {
    Beep(s.con);
    return;
  }
  const std::optional<std::int32_t> amount = LineAmount(s.pending_qty, line.product.prezzo);
  if (!amount) {
    Beep(s.con);
    return;
  }
  // A product sold out, or with fewer portions left than the quantity:
  // the box says so, and nothing is stored.
  if (!PortionsAllow(s, code, s.pending_qty)) return;
  line.quantity = s.pending_qty;
  line.amount = *amount;
  AddLine(s, line);
}

// A free line: description and price typed. A price that is not a whole
// number of lire ("1.500", "2,50"), that the price column's picture cannot
// show whole (a typed price of a billion lire is zeros typed twice far more
// often than a sale; the catalogue sells such a product), or that would take
// the receipt's total past 32 bits is refused with a beep and asked again;
// Esc gives an empty text, a price of 0.
void FreeLine(Sale& s, const std::string& code) {
  Console& con = s.con;
  std::string description = AskText(con, s.desk.insert_mode, kAskDescription);
  if (description.size() > kDescriptionLength) description.resize(kDescriptionLength);
  std::int32_t price = 0;
  for (;;) {
    const std::optional<std::int32_t> typed = PriceFromText(AskText(con, s.desk.insert_mode, kAskPrice));
    if (typed && PriceShownWhole(*typed) && FitsAmount(s.receipt_total + *typed)) {
      price = *typed;
      break;
    }
    Beep(con);
  }
  con.SetColors(colors::kScreen);
  SaleLineRecord line;
  line.product.codice.Set(code);  // as typed, in its letter case
  line.product.descrizione.Set(description);
  line.product.prezzo = price;
  line.amount = price;  // whatever the quantity, until F3 changes it
  line.quantity = s.pending_qty;
  AddLine(s, line);
}

bool CheckReceiptTotal(Sale& s) {
  if (s.day.StoredTotal() == s.receipt_total) return true;
  Console& con = s.con;
  SavedScreen saved(con);
  con.SetColors(colors::kBox);
  MessageBox2(con, 12, kTotalCheckFailed, kPressAKey);
  Beep(con);
  WaitKey(con);
  return false;
}

// The amount paid: a whole number of lire, like every amount typed; "20.000"
// would otherwise be 20 lire and show a wrong change, so it is refused with
// a beep and asked again.
std::int32_t AskPaid(Sale& s) {
  for (;;) {
    std::string text;
    std::string exit_key;
    EditLine(s.con, s.desk.insert_mode, kPaidColumn, kEntryRow, 6, false, text, exit_key);
    if (const std::optional<std::int32_t> paid = PriceFromText(text)) return *paid;
    Beep(s.con);
  }
}

void CloseReceipt(Sale& s) {
  Console& con = s.con;
  con.SetColors(colors::kScreen);
  // A failed check leaves the receipt open, for the cashier to delete it.
  if (!CheckReceiptTotal(s)) return;
  if (s.edit_mode) {
    UnmarkRow(s);
    s.edit_mode = false;
  }
  for (int row : {21, 22, 23}) BlankRow(con, row);
  con.MoveCursor(21, 10);
  con.PutNumber(kCloseTotalMask, static_cast<double>(s.receipt_total));
  PutAt(con, kEntryRow, 10, "Pagato");
  const std::int32_t paid = AskPaid(s);
  if (paid != 0) {
    // Less than the total shows a negative change: nothing stops the sale.
    con.MoveCursor(23, 10);
    con.PutNumber(kChangeMask, static_cast<double>(paid) - static_cast<double>(s.receipt_total));
    WaitKey(con);
  }
  s.day.WriteCounter();
  PrintReceipt(s);
  // Then the kitchen and the bar, each its own lines.
  const std::vector<SaleLineRecord> lines = s.day.Lines(s.day.first_line(), s.day.next_line() - 1);
  PrintStationTickets(s, lines, s.day.receipt(), OperatorCode(s), false);
  CountSold(s, lines);
  con.SetColors(colors::kScreen);
  BlankRow(con, 21);
  BlankRow(con, 23);
  ClearTable(con);
  const std::int64_t kept_total = s.receipt_total;
  s.pending_qty = 1;
  s.page = 1;
  s.table_row = kFirstTableRow;
  s.day.StartNextReceipt();
  TellShipper(s);
  s.receipt_total = 0;
  s.page_count = 1;
  s.page_view = false;
  // Between receipts: a catalogue put in the file's place since, by
  // whatever means, is the one the next receipt sells from (the festival's
  // copies are told by their generation, and one already told, or being
  // put in place now, is taken, read, at a next receipt's first line:
  // TakeNewCatalogue).
  if (!s.desk.ship) {
    s.products.ReloadIfChanged();
  } else if (s.desk.ship->catalogue_generation() == s.catalogue_seen) {
    // Never waits: a copy holding the lock moves the generation on before
    // it lets go (and one that fails leaves the change to the next look).
    std::unique_lock copying(s.desk.ship->catalogue(), std::try_to_lock);
    if (copying.owns_lock()) {
      copying.unlock();
      s.products.ReloadIfChanged();
    }
  }
  con.SetColors(colors::kScreen);
  // Until the next receipt is closed: the total to ask the next customer
  // about, whole however large.
  CenterText(con, 3, "    " + RightAligned(FormatThousands(kept_total), 9) + "    ");
}

void Interpret(Sale& s, const std::string& text) {
  switch (text.size()) {
    case 1:
      s.pending_qty = ToInt16(NumberValue(text));
      break;
    case 2: {
      // Two characters worth 0 ("00", two letters) leave the quantity alone.
      const double value = NumberValue(text);
      if (value != 0) s.pending_qty = ToInt16(value);
      break;
    }
    case 3:
      if (text == kCloseCode) {
        CloseReceipt(s);
        break;
      }
      // A line always goes below the last line of the receipt.
      if (s.edit_mode || s.page_view) ReturnToLastPage(s);
      if (IsFreeLineCode(text))
        FreeLine(s, text);
      else
        ProductLine(s, text);
      break;
    default:
      break;  // nothing typed
  }
}

// A receipt the desk stopped in the middle of, taken up again by the day:
// its total from its stored lines (so the check at 999 holds), its last
// page on the table, as the cashier last saw it.
void ShowTakenUpReceipt(Sale& s) {
  s.receipt_total = s.day.StoredTotal();
  const std::int64_t lines = s.day.next_line() - s.day.first_line();
  s.page_count = std::max<std::int64_t>(1, (lines + kLinesPerPage - 1) / kLinesPerPage);
  s.page = s.page_count;
  ShowPage(s);
}

void EntryLoop(Sale& s) {
  Console& con = s.con;
  // Said once, over the whole screen as it stands.
  bool tell_taken_up = s.day.TookUpReceipt();
  for (;;) {
    DrawStatusRows(s);
    PutAt(con, kEntryRow, 1, kEntryPrompt);
    con.SetColors(colors::kBox);
    PutAt(con, kEntryRow, kEntryColumn, "   ");
    if (tell_taken_up) {
      Notice(con, kReceiptTakenUp);
      tell_taken_up = false;
    }
    std::string text;
    std::string key;
    EditLine(con, s.desk.insert_mode, kEntryColumn, kEntryRow, 3, true, text, key);
    KeyAction(s, key);
    if (s.leaving) return;
    text = TrimRight(text);
    con.SetColors(colors::kScreen);
    if (key.empty() && (s.edit_mode || s.page_view)) ReturnToLastPage(s);
    Interpret(s, text);
  }
}

}  // namespace

void SalesScreen(Desk& desk) { SalesScreen(desk, desk.files); }

void SalesScreen(Desk& desk, FileEnv& files) {
  std::string date = SwapDayMonth(desk.clock.Date());
  const TicketForm form = desk.retry.Unit([] { return ReadTicketForm(); });
  const std::string day_name = AskDay(desk, date);
  const std::string date_line = WeekdayName(SwapDayMonth(date)) + " " + date;

  // Read before the table is opened: a copy replaced in between is taken
  // again, never missed.
  const std::uint64_t catalogue_seen = desk.ship ? desk.ship->catalogue_generation() : 0;
  SalesCatalogue products(desk.retry);
  if (products.Empty()) return;  // an empty catalogue: back to the menu, no word

  // The printer first: a cashier who gives up on a printer that is off
  // leaves no empty day behind in the list of days with sales.
  Printer printer = OpenConfiguredPrinter(desk.config, desk.trap, *desk.printer_env);
  DayFileTrap day_trap(desk);
  // The festival's shipper leaves the day alone while it opens, sends its
  // closed receipts while it is open, and goes by its files again once the
  // screen has let it go, however it is left.
  struct ShipperTold {
    central::ShipWatch* watch;
    const std::string& day;
    ~ShipperTold() {
      if (watch) watch->Left(day);
    }
  } told{desk.ship, day_name};
  if (desk.ship) desk.ship->Opening(day_name);
  SaleDay day(day_name, day_trap, files);
  if (desk.ship) desk.ship->Final(day_name, day.first_line() - 1);
  Orders orders;
  LoadOrders(desk, day, orders);
  Sale s{desk, desk.con, products, day, printer, form, date_line, orders};
  s.catalogue_seen = catalogue_seen;
  DrawScreen(s);
  // Row 24 while the screen is up: how the till stands with the network.
  NetworkStatusCells network(desk.con, desk.shipping, desk.ship);
  if (day.TookUpReceipt()) ShowTakenUpReceipt(s);
  OfferUnprintedReceipt(s);
  EntryLoop(s);
  printer.Close();
  // Every ticket has been handed over whole (EndPrintout): nothing is left
  // for a station printer to say at its closing.
  for (StationPrinter& station : orders.stations) station.printer.reset();
  day.Close();
  products.Close();
}

}  // namespace quilop
