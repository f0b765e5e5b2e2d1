/*
 * Edits two lists held in memory, the stations and the entries that give a product its station and
 * portions. Both commands run the same loop: paint the list, ask which item, ask for its values,
 * check them, change the list and write it out again. AskField takes the typed values and Tell
 * shows a refusal, after which the pass starts over with the list unchanged. An empty or abandoned
 * first field ends the loop. A product entry refers to its station by name, so the station has to
 * be in the stations list before a product can be given it. File reads and writes run through
 * desk.retry.
 */
#include "screens/setup/stations.h"

#include <string>

#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "records/printer_name_rule.h"
#include "records/product_record.h"
#include "records/products_table.h"
#include "records/stations.h"
#include "toolkit/editors/editors.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr int kFieldColumn = 21;
constexpr int kFirstListRow = 6;
constexpr int kLastListRow = 22;

// A box on row 12 with the message and a field on row 13 holding text:
// true on Enter with the text typed, false on any other ending key (Esc).
bool AskField(Desk& desk, std::string_view message, int width, std::string& text) {
  Console& con = desk.con;
  SavedScreen saved(con);
  con.SetColors(colors::kBox);
  MessageBox2(con, 12, message, "");
  std::string exit_key;
  EditLine(con, desk.insert_mode, kFieldColumn, 13, width, true, text, exit_key);
  // Blanks go from both ends: "  bar " comes back as "bar", and a field of blanks alone as empty,
  // which the callers take as an answer of its own. text is overwritten on Esc too, so it may be
  // used only after a true result.
  text = TrimRight(text);
  text.erase(0, text.find_first_not_of(' '));
  return exit_key.empty();
}

void Tell(Desk& desk, std::string_view message) {
  desk.con.SetColors(colors::kBox);
  Notice(desk.con, message);
}

void PutAt(Console& con, int row, int column, std::string_view text) {
  con.MoveCursor(row, column);
  con.PutText(text);
}

void PaintStations(Desk& desk, const std::vector<Station>& stations) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  CenterText(con, 4, "Reparti: cucina, bar... e la loro stampante");
  if (stations.empty()) PutAt(con, kFirstListRow, 5, "Nessun reparto: i biglietti non si stampano");
  int row = kFirstListRow;
  for (const Station& s : stations) PutAt(con, row++, 5, PadRight(s.name, kStationNameWidth) + "  " + s.printer);
}

// The receipts' printer file is replaced at every opening of the sales
// screen: a station printing into the same file would be lost there.
bool SameFileAsReceipts(const Desk& desk, std::string_view printer) {
  return SamePrinterFile(printer, desk.config.printer_name.View());
}

void PaintProducts(Desk& desk, const ProductStations& products) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  CenterText(con, 4, "Reparto e porzioni dei prodotti");
  if (products.empty()) PutAt(con, kFirstListRow, 5, "Nessun prodotto ha un reparto o delle porzioni");
  int row = kFirstListRow;
  for (const auto& [code, p] : products) {
    // Rows 6 to 22 hold 17 products; later ones are not painted but can still be edited by typing
    // their code.
    if (row > kLastListRow) break;
    // No value means no limit and shows nothing, 0 shows "esaurito", and 12 shows "12 porzioni".
    const std::string portions = !p.portions ? "" : *p.portions == 0 ? "esaurito" : Digits(*p.portions) + " porzioni";
    PutAt(con, row++, 5, code + "  " + PadRight(p.station.empty() ? "-" : p.station, kStationNameWidth) + "  " + portions);
  }
}

}  // namespace

void EditStations(Desk& desk) {
  std::vector<Station> stations = desk.retry.Unit([] { return ReadStations(); }).stations;
  for (;;) {
    PaintStations(desk, stations);
    std::string name;
    if (!AskField(desk, "Reparto da aggiungere o cambiare (vuoto: fine)", static_cast<int>(kStationNameWidth),
                  name) ||
        name.empty())
      return;
    if (const std::string problem = StationNameProblem(name); !problem.empty()) {
      Tell(desk, problem);
      continue;
    }
    // Null for a new name. Otherwise it points into stations, so it must not be used once the
    // vector has changed in this pass.
    const Station* existing = FindStation(stations, name);
    // The limit stops new names alone: with a full list a station can still change its printer or
    // be taken away.
    if (existing == nullptr && stations.size() >= kMaxStations) {
      Tell(desk, "Non più di "_cp + Digits(kMaxStations) + " reparti");
      continue;
    }
    std::string printer = existing != nullptr ? existing->printer : std::string();
    const std::string shown_name = existing != nullptr ? existing->name : name;
    // The field starts with the present printer, so Enter alone keeps it, though it still goes
    // through the checks below.
    if (!AskField(desk, "Stampante del reparto " + shown_name + " (vuoto: lo toglie)",
                  static_cast<int>(kPrinterNameWidth), printer))
      continue;
    if (printer.empty()) {
      // A new name without a printer was never in the list, so there is nothing to take away or
      // write.
      if (existing == nullptr) continue;
      desk.con.SetColors(colors::kBox);
      bool yes = false;
      {
        SavedScreen saved(desk.con);
        MessageBox1(desk.con, 12, "Togliere il reparto " + existing->name + "? (S/N)");
        yes = AskYesNo(desk.con);
      }
      if (!yes) continue;
      // Compared by address, so just the entry that was found goes.
      std::erase_if(stations, [&](const Station& s) { return &s == existing; });
    } else {
      const PrinterNameCheck check = CheckPrinterNameToSet(printer);
      if (!check.ok()) {
        Tell(desk, "Nome non accettato: " + PrinterNameRefusal(check));
        continue;
      }
      if (SameFileAsReceipts(desk, printer)) {
        Tell(desk, "Nome non accettato: è il file degli scontrini"_cp);
        continue;
      }
      if (existing != nullptr)
        stations[static_cast<std::size_t>(existing - stations.data())].printer = printer;
      else
        stations.push_back({name, printer});
    }
    desk.retry.Unit([&] { WriteStations(stations); });
  }
}

void EditProductStations(Desk& desk) {
  const std::vector<Station> stations = desk.retry.Unit([] { return ReadStations(); }).stations;
  ProductStations products = desk.retry.Unit([] { return ReadProductStations(); });
  Table catalogue = OpenProductsTable(desk.retry);
  catalogue.SelectIndex(kCodeIndex);
  for (;;) {
    PaintProducts(desk, products);
    std::string code;
    // Leaves with break, not return, so that the catalogue is closed after the loop.
    if (!AskField(desk, "Codice del prodotto (vuoto: fine)", 3, code) || code.empty()) break;
    // Found as the sales screen finds it: the code exactly, letter case too.
    const std::string padded = PadRight(code, 3);
    // The padded code is also the key in products: "7" is sought and stored as "7" followed by two
    // blanks.
    catalogue.SeekEqual(padded);
    if (!catalogue.HasCurrent() || ProductFromRow(catalogue.Retrieve()).codice.View() != padded) {
      Tell(desk, "Il codice " + code + " non è nel listino"_cp);
      continue;
    }
    // p is a working copy that goes back into products only after both fields are accepted, so Esc
    // or a bad number at the portions drops the station just typed as well. The count comes first
    // because products[padded] by itself would add an entry for a product that may then be
    // abandoned.
    ProductStation p = products.count(padded) != 0 ? products[padded] : ProductStation{};
    std::string station = p.station;
    if (!AskField(desk, "Reparto di " + padded + " (vuoto: nessuno)", static_cast<int>(kStationNameWidth), station))
      continue;
    if (!station.empty()) {
      const Station* found = FindStation(stations, station);
      if (found == nullptr) {
        Tell(desk, "Il reparto " + station + " non c'è: aggiungerlo prima (Reparti)"_cp);
        continue;
      }
      // The spelling in the stations list is stored, not the one typed.
      station = found->name;
    }
    std::string portions = PortionsText(p.portions);
    std::optional<std::int32_t> value;
    if (!AskField(desk, "Porzioni del giorno (vuoto: senza limite, 0: esaurito)", 5, portions)) continue;
    if (!PortionsFromText(portions, value)) {
      Tell(desk, "Le porzioni sono un numero intero (vuoto: senza limite)");
      continue;
    }
    p.station = station;
    p.portions = value;
    // An entry with nothing left in it is removed, so it does not stay in the list as a blank
    // line.
    if (p.Empty())
      products.erase(padded);
    else
      products[padded] = p;
    desk.retry.Unit([&] { WriteProductStations(products); });
  }
  catalogue.Close();
}

}  // namespace quilop
