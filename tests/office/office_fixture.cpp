// A data folder for the office page's tests, made with the desk's own code:
//   office_fixture make FOLDER        menus, settings, a catalogue and the
//                                     users below (no day)
//   office_fixture lines FOLDER DAY N SEED
//                                     N more lines of closed receipts, every
//                                     kind of line among them (free lines in
//                                     any letter case, cancelled ones,
//                                     quantities changed to 0 or below)
//   office_fixture receipt FOLDER DAY CODE QUANTITY
//                                     one receipt sold and closed the way the
//                                     sales screen does it (SaleDay), with a
//                                     line deleted and a quantity changed
//   office_fixture figures FOLDER DAY the till's own figures of the day as
//                                     JSON: the takings (what Incasso del
//                                     giorno shows), the receipts that hold a
//                                     line and the sales by product in the
//                                     report's order
//   office_fixture ship FOLDER        a festival till's shipper (the desk's
//                                     own, as it runs beside the sales
//                                     screen) until every closed line is on
//                                     the central store; fails unless it
//                                     ends "ok"
// Users: Supervisor / segreto (level 2), Capo / capo12 (level 2), Lettore /
// legge1 (level 1), Cassiere / cassa1 (level 0), Senza (level 2, no
// password).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "install/installer.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/files.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "records/central/shipper.h"
#include "records/config_record.h"
#include "records/day_csv.h"
#include "records/desk_files.h"
#include "records/ticket_form.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "records/password.h"
#include "records/product_record.h"
#include "records/products_table.h"
#include "records/sale_day.h"
#include "records/sale_line_record.h"
#include "records/user_record.h"
#include "records/users_table.h"

namespace {

using namespace quilop;

class NoTrap : public DeviceTrap {
 public:
  void DeviceNotReady(int number, Device) override { throw Failure(number, "device not ready"); }
};

void AddUser(Table& users, const char* name, const char* password, std::int16_t level, const char* code) {
  UserRecord u;
  u.name.Set(name);
  u.passwd.Set(PasswordForm(password));
  u.access_level = level;
  u.code.Set(code);
  users.Insert(UserToRow(u));
}

void Make() {
  WriteConfig(InitialConfig(kDefaultPrinter, "Festa della Quercia"_cp));
  // The menus and the ticket form, so the desk itself can sell in the folder.
  WriteFileAtomic(kMainMenuFile, MainMenuText());
  WriteFileAtomic(kReportsMenuFile, ReportsMenuText());
  WriteFileAtomic(kSetupMenuFile, SetupMenuText());
  WriteFileAtomic(kTicketFormFile, TicketFormText("Festa della Quercia"_cp));
  {
    Retry no_trap;
    CreateProductsTable(no_trap);
    Table products = OpenProductsTable(no_trap);
    for (const ProductRecord& p : DemoCatalogue()) products.Insert(ProductToRow(p));
  }
  Retry no_trap;
  ResetUsersTable(no_trap, "segreto");
  Table users = OpenUsersTable(no_trap);
  AddUser(users, "Capo", "capo12", kLevelSupervisor, "004");
  AddUser(users, "Lettore", "legge1", kLevelReadOnly, "002");
  AddUser(users, "Cassiere", "cassa1", kLevelNormal, "001");
  AddUser(users, "Senza", "", kLevelSupervisor, "003");
}

SaleLineRecord Line(const ProductRecord& p, std::int16_t quantity, std::int32_t receipt) {
  SaleLineRecord line;
  line.receipt_no = receipt;
  line.product = p;
  line.quantity = quantity;
  line.amount = p.prezzo * quantity;
  line.operator_code.Set("001");
  return line;
}

void Lines(const std::string& day, long count, unsigned seed) {
  const std::vector<ProductRecord> catalogue = DemoCatalogue();
  const std::int32_t last = ReadReceiptCounter(day).value_or(0);
  std::int32_t receipt = last;
  std::string bytes;
  std::uint32_t state = seed;
  auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 8) % 1000; };
  for (long i = 0; i < count; ++i) {
    if (i % 3 == 0) ++receipt;
    const std::uint32_t r = next();
    SaleLineRecord line;
    if (r < 20) {
      line = CancelledLine("001");
    } else if (r < 50) {
      ProductRecord free_line;
      free_line.codice.Set(r < 35 ? "som" : "SOM");
      free_line.descrizione.Set("Offerta libera");
      free_line.prezzo = static_cast<std::int32_t>(r * 100);
      line = Line(free_line, 1, receipt);
    } else {
      ProductRecord p = catalogue[r % catalogue.size()];
      // A code in two letter cases is one product.
      if (r % 17 == 0 || r % 19 == 0) {
        p.codice.Set(r % 17 == 0 ? "bir" : "BIR");
        p.descrizione.Set("Birra piccola");
        p.prezzo = 2500;
      }
      const std::int16_t quantity = static_cast<std::int16_t>(r % 11 == 0 ? 0 : r % 13 == 0 ? -1 : 1 + r % 4);
      line = Line(p, quantity, receipt);
    }
    bytes += EncodeSaleLine(line);
  }
  Retry no_trap;
  AppendDurable(no_trap, DaySalesFileName(day), bytes);
  WriteReceiptCounter(day, receipt, FileEnv::Real());
}

void Receipt(const std::string& day, const std::string& code, int quantity) {
  NoTrap trap;
  SaleDay sale(day, trap, FileEnv::Real());
  const std::vector<ProductRecord> catalogue = DemoCatalogue();
  ProductRecord p = catalogue.front();
  for (const ProductRecord& c : catalogue)
    if (c.codice.Trimmed() == code) p = c;
  SaleLineRecord line = Line(p, static_cast<std::int16_t>(quantity), 0);
  sale.Store(line);
  sale.Store(Line(catalogue[1], 2, 0));  // deleted again below (F7)
  sale.Store(Line(catalogue[2], 1, 0));  // its quantity changed to 3 (F3)
  sale.DeleteLine(sale.first_line() + 1, "000");
  SaleLineRecord changed = sale.Line(sale.first_line() + 1);
  changed.quantity = 3;
  changed.amount = changed.product.prezzo * 3;
  sale.Rewrite(sale.first_line() + 1, changed);
  sale.WriteCounter();
  sale.StartNextReceipt();
}

std::string Json(std::string_view cp437_text) {
  std::string out = "\"";
  for (char c : cp437::ToUtf8(TrimRight(cp437_text))) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void Figures(const std::string& day) {
  Retry no_trap;
  SlotFile file = OpenDaySalesFile(no_trap, day, SlotFile::Mode::kReadOnly, FileEnv::Real());
  std::cout << "{\"takings\":" << DayTakings(file) << ",\"receipts\":" << ReadDayFigures(file).receipts
            << ",\"products\":[";
  bool first = true;
  for (const ProductSalesRecord& r : InReportOrder(SalesPerProduct(file))) {
    std::cout << (first ? "" : ",") << "[" << Json(r.codice.View()) << "," << Json(r.art.descrizione.View()) << ","
              << r.quantv << "," << r.incasso << "]";
    first = false;
  }
  std::cout << "]}\n";
}

// Rounds until one ends with nothing left that can be sent at once.
int Ship() {
  const std::optional<central::Connect> connect = central::LoadConnect();
  if (!connect) {
    std::cerr << "office_fixture: no CENTRAL.CFG here\n";
    return 1;
  }
  central::ShipWatch watch;
  central::Shipper shipper(connect->options, watch, {});
  for (int i = 0; i < 100 && shipper.Round(); ++i) {
  }
  const central::ShipStatus& s = shipper.status();
  std::cout << "state=" << s.state << " waiting=" << s.waiting << " sent=" << shipper.lines_sent() << "\n";
  if (s.state != "ok" || s.waiting != 0) {
    std::cerr << "office_fixture: the shipper ended " << s.state << ": " << s.reason << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: office_fixture make|lines|receipt|figures|ship FOLDER ...\n";
    return 2;
  }
  const std::string what = argv[1];
  if (::chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  try {
    if (what == "make") {
      Make();
    } else if (what == "lines" && argc == 6) {
      Lines(argv[3], std::atol(argv[4]), static_cast<unsigned>(std::atol(argv[5])));
    } else if (what == "receipt" && argc == 6) {
      Receipt(argv[3], argv[4], std::atoi(argv[5]));
    } else if (what == "figures" && argc == 4) {
      Figures(argv[3]);
    } else if (what == "ship" && argc == 3) {
      return Ship();
    } else {
      std::cerr << "office_fixture: wrong arguments\n";
      return 2;
    }
  } catch (const Failure& f) {
    std::cerr << "office_fixture: " << f.number() << " " << f.what() << "\n";
    return 1;
  }
  return 0;
}
