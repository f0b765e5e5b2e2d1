// The kitchen and the bar: a ticket for each station that has lines of a
// closed receipt, and the portions a product has left for the day.
#include <filesystem>
#include <string>
#include <system_error>

#include "desk/retry_box.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "records/printer_name_rule.h"
#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "screens/sales/sale.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"

namespace quilop::sales {
namespace {

constexpr char kSoldOut[] = "Esaurito";
const std::string kSkipQuestion = "Riprovare o Uscire senza stampare il biglietto? (R/U)";
constexpr char kCopyMark[] = "*** COPIA ***";
constexpr std::size_t kTicketWidth = 30;
constexpr std::string_view kEscPosNormal{"\x1b!\x00", 3};
constexpr std::string_view kEscPosTall{"\x1b!\x10", 3};
constexpr std::string_view kEscPosBig{"\x1b!\x30", 3};
// Blank lines after the ticket carry it past the tear-off edge.
constexpr int kFeedLines = 3;

// U in a station's box: that ticket is left.
struct TicketSkipped {};

std::string StationMessage(std::string_view station) {
  return "La stampante del reparto "_cp + std::string(station) + " non è pronta"_cp;
}

// Asks about a station's printer: R returns (the printer tries again), U
// leaves the ticket. A private copy of the screen: the box may come up
// while another box holds page 1 (the reprint offered when the day opens).
class StationTrap : public DeviceTrap {
 public:
  StationTrap(Console& con, std::string station) : con_(con), station_(std::move(station)) {}
  void DeviceNotReady(int, Device) override {
    const std::string message = StationMessage(station_);
    AskRetryOrQuit(con_, RetryBox{message, ScreenCopy::kPrivate, colors::kBox, kSkipQuestion},
                   [] { throw TicketSkipped{}; });
  }

 private:
  Console& con_;
  std::string station_;
};

bool GoesToAStation(const SaleLineRecord& line) {
  return line.receipt_no != 0 && !IsFreeLine(line) && line.quantity != 0 &&
         !(line.product.codice.View() == "   " && line.amount == 0);
}

void PrintTicket(Sale& s, StationPrinter& sp, const std::vector<std::string>& lines) {
  for (;;) {
    try {
      if (!sp.printer) {
        // A name written into REPARTI.TXT by hand passes the rule of the
        // receipts' printer too: never one of the desk's own files, nor the
        // receipts' file, which a station's printout would overwrite.
        const PrinterNameCheck check = CheckPrinterName(sp.station.printer);
        if (!check.ok() || SamePrinterFile(sp.station.printer, s.desk.config.printer_name.View()))
          throw Failure(failure::kBadFileName, "station printer refused: " + sp.station.printer);
        sp.printer = std::make_unique<Printer>(sp.station.printer, *sp.trap, *s.desk.printer_env);
      }
      for (const std::string& line : lines) sp.printer->PrintLine(line);
      sp.printer->EndPrintout();
      return;
    } catch (const TicketSkipped&) {
      sp.printer.reset();
      return;
    } catch (const Failure&) {
      // Any other failure of a station's printer (a name it cannot open, a
      // device that went away): the receipt is closed and printed, so the
      // sale is not ended for it. The same box; R opens it again and prints
      // the ticket from its start.
      sp.printer.reset();
    }
    try {
      sp.trap->DeviceNotReady(failure::kDeviceFault, Device::kPrinter);
    } catch (const TicketSkipped&) {
      return;
    }
  }
}

}  // namespace

void LoadOrders(Desk& desk, SaleDay& day, Orders& orders) {
  const StationsFile stations = desk.retry.Unit([] { return ReadStations(); });
  for (const Station& station : stations.stations) {
    StationPrinter sp;
    sp.station = station;
    sp.trap = std::make_unique<StationTrap>(desk.con, station.name);
    orders.stations.push_back(std::move(sp));
  }
  orders.products = desk.retry.Unit([] { return ReadProductStations(); });
  orders.sold = day.SoldBeforeReceipt();
  if (desk.ship) {
    // The shipper asks the store for these codes only.
    std::vector<std::string> codes;
    for (const auto& [code, product] : orders.products)
      if (product.portions) codes.push_back(code);
    desk.ship->PortionCodes(std::move(codes));
    desk.ship->Wake();
  }
  // A till of a festival is named as the central store knows it (its
  // CENTRAL.CFG: letters, digits, "-" and "_" only); settings that cannot be
  // read stop nothing here (the shipper's status says why), the folder's
  // name stands in.
  if (desk.ship) {
    try {
      if (const std::optional<central::Settings> settings = central::ReadSettings()) {
        orders.till = settings->till;
        return;
      }
    } catch (const Failure&) {
    }
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  // Printed in the printer's code page 437, as the folder's name in UTF-8 is not.
  const std::string name = ec ? std::string() : folder.filename().string();
  orders.till = cp437::LooksLikeUtf8(name) ? cp437::FromUtf8(name) : name;
}

std::optional<std::int64_t> PortionsLeft(Sale& s, std::string_view code) {
  const auto found = s.orders.products.find(std::string(code));
  if (found == s.orders.products.end() || !found->second.portions) return std::nullopt;
  std::int64_t left = *found->second.portions;
  if (const auto sold = s.orders.sold.find(std::string(code)); sold != s.orders.sold.end()) left -= sold->second;
  // On a festival till the portions are the festival's: the other tills'
  // lines as the shipper last fetched them (a round old at most while the
  // store answers, the last figure while it does not), besides this till's
  // own day, shipped or not.
  if (s.desk.ship) left -= s.desk.ship->OthersSold(s.day.day_name(), code);
  if (!s.day.ReceiptEmpty())
    for (const SaleLineRecord& line : s.day.Lines(s.day.first_line(), s.day.next_line() - 1))
      if (line.product.codice.View() == code && !IsFreeLine(line)) left -= line.quantity;
  return left;
}

bool PortionsAllow(Sale& s, std::string_view code, std::int64_t more) {
  if (more <= 0) return true;
  const std::optional<std::int64_t> left = PortionsLeft(s, code);
  if (!left || more <= *left) return true;
  s.con.SetColors(colors::kBox);
  const std::string message =
      *left > 0 ? std::string(kSoldOut) + ": ne rest" + (*left == 1 ? "a " : "ano ") + Digits(*left) : kSoldOut;
  // A copy of its own: the quantity prompt of F3 holds page 1.
  Notice(s.con, message, ScreenCopy::kPrivate);
  s.con.SetColors(colors::kScreen);
  return false;
}

void CountSold(Sale& s, const std::vector<SaleLineRecord>& lines) {
  for (const SaleLineRecord& line : lines)
    if (line.receipt_no != 0 && !IsFreeLine(line)) s.orders.sold[line.product.codice.Str()] += line.quantity;
}

std::vector<std::string> StationTicketLines(const StationTicketData& t) {
  const std::string normal = t.escpos ? std::string(kEscPosNormal) : std::string();
  const std::string tall = t.escpos ? std::string(kEscPosTall) : std::string();
  const std::string big = t.escpos ? std::string(kEscPosBig) : std::string();
  const std::string rule(kTicketWidth, '-');
  std::vector<std::string> out;
  const std::string festival = TrimRight(t.festival);
  if (!festival.empty()) out.push_back(festival);
  out.push_back("Reparto " + std::string(t.station));
  if (t.copy) out.push_back(kCopyMark);
  out.push_back(big + "Scontrino N. " + Digits(t.receipt) + normal);
  out.push_back("Ore " + std::string(t.time.substr(0, 5)) + "  Cassa " + std::string(t.till) + "  Op. " +
                std::string(t.operator_code));
  out.push_back(rule);
  for (const SaleLineRecord& line : t.lines)
    out.push_back(tall + RightAligned(Digits(line.quantity), 2) + " x " + line.product.descrizione.Trimmed() +
                  normal);
  out.push_back(rule);
  for (int i = 0; i < kFeedLines; ++i) out.emplace_back();
  return out;
}

void PrintStationTickets(Sale& s, const std::vector<SaleLineRecord>& lines, std::int32_t receipt,
                         std::string_view operator_code, bool copy) {
  if (s.orders.stations.empty()) return;
  const std::string time = s.desk.clock.Time();
  const std::string festival = s.desk.config.festival_name.Trimmed();
  for (StationPrinter& sp : s.orders.stations) {
    std::vector<SaleLineRecord> own;
    for (const SaleLineRecord& line : lines) {
      if (!GoesToAStation(line)) continue;
      const auto p = s.orders.products.find(line.product.codice.Str());
      if (p == s.orders.products.end() || UpperAscii(p->second.station) != UpperAscii(sp.station.name)) continue;
      own.push_back(line);
    }
    if (own.empty()) continue;
    const bool escpos = [&] {
      try {
        return ParsePrinterName(sp.station.printer).escpos;
      } catch (const Failure&) {
        return false;  // the opening says what is wrong with it
      }
    }();
    const StationTicketData data{festival, sp.station.name, receipt, time, s.orders.till, operator_code,
                                 own,      escpos,          copy};
    PrintTicket(s, sp, StationTicketLines(data));
  }
  s.con.SetColors(colors::kScreen);
}

}  // namespace quilop::sales
