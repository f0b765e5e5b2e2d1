// quilop-export: the catalogue and a day's figures as CSV files for a
// spreadsheet, read from the data folder (the current directory). It only
// reads the folder, so it runs while the desk is selling.
//
// With --central the sales by product and the list of days are those of
// all the festival's tills, from the central store (the folder's
// CENTRAL.CFG), in the same CSV layout; the tills counted go to standard
// error, and a figure with a till behind ends with rows saying INCOMPLETO.
//
// Exit codes: 0 done, 1 nothing to export or something could not be read or
// written (no file is left half-written; the central store out of reach),
// 2 wrong usage.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/tool_frame.h"
#include "platform/retry.h"
#include "platform/cp437.h"
#include "platform/storage/csv.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/catalogue_csv.h"
#include "records/central/figures.h"
#include "records/central/settings.h"
#include "records/central/ship_status.h"
#include "records/central_figures.h"
#include "records/day_csv.h"
#include "records/day_files.h"
#include "records/desk_files.h"
#include "records/product_record.h"
#include "records/products_table.h"
#include "records/stations.h"

namespace {

using namespace quilop;
namespace fs = std::filesystem;

using tool::kDone;
using tool::kError;
using tool::kUsage;

constexpr char kHelp[] =
    "Uso: quilop-export [--sep ';'] [--bom] [--out FILE] [--central] COSA\n"
    "\n"
    "Scrive in CSV (UTF-8, una riga di intestazione, importi in lire intere),\n"
    "sullo standard output o nel FILE, i dati della cartella corrente:\n"
    "  catalogue           il listino: CODICE, DESCRIZIONE, PREZZO\n"
    "  day GGMMAA          ogni riga del giorno: RIGA, SCONTRINO, CODICE,\n"
    "                      DESCRIZIONE, PREZZO, QUANTITA, IMPORTO, OPERATORE,\n"
    "                      TIPO (prodotto, libera, annullata)\n"
    "  by-product GGMMAA   le vendite per prodotto del giorno, col totale:\n"
    "                      CODICE, DESCRIZIONE, PREZZO, QUANTV, INCASSO\n"
    "  days                un rigo per giorno con vendite: DATA, SCONTRINI,\n"
    "                      RIGHE, INCASSI\n"
    "\n"
    "  --sep ';'    separa i campi col punto e virgola, per i fogli di calcolo\n"
    "               in italiano (dove la virgola è il separatore decimale)\n"
    "  --bom        mette in testa il segno BOM, perché Excel riconosca l'UTF-8\n"
    "  --out FILE   scrive nel FILE (sostituito per intero solo alla fine)\n"
    "  --central    by-product e days di tutte le casse della festa, dall'archivio\n"
    "               centrale (CENTRAL.CFG della cartella): le casse contate sullo\n"
    "               standard error; se una cassa è indietro, righe INCOMPLETO in fondo\n"
    "  --help       questo aiuto\n"
    "  --version    la versione del programma\n"
    "\n"
    "Esempi:  quilop-export catalogue --out listino.csv\n"
    "         quilop-export --sep ';' --bom by-product 240695 --out vendite.csv\n"
    "Il listino si rilegge con quilop-import catalogue FILE.csv.\n";

enum class What { kCatalogue, kDay, kByProduct, kDays };

struct Options {
  What what = What::kCatalogue;
  std::string day;  // GGMMAA
  char separator = ',';
  bool bom = false;
  std::string out;  // "" for standard output
  bool central = false;
};

int ThisYear() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm_year counts from 1900, so 1995 is held as 95. The year is that of the local time zone.
  return parts.tm_year + 1900;
}

constexpr tool::OptionSpec kOptions[] = {{"sep", true}, {"bom"}, {"out", true}, {"central"}};

std::optional<Options> ReadOptions(const tool::Parsed& line) {
  Options o;
  if (const std::optional<std::string> sep = line.Value("sep")) {
    if (*sep != "," && *sep != ";") {
      std::cerr << "quilop-export: --sep vuole ',' o ';'\n";
      return std::nullopt;
    }
    o.separator = (*sep)[0];
  }
  o.bom = line.Has("bom");
  o.out = line.Value("out").value_or("");
  o.central = line.Has("central");
  const std::vector<std::string>& operands = line.operands;
  std::size_t next = 0;
  if (next >= operands.size()) {
    std::cerr << "quilop-export: che cosa? catalogue, day GGMMAA, by-product GGMMAA o days\n";
    return std::nullopt;
  }
  const std::string what = operands[next++];
  if (what == "catalogue") {
    o.what = What::kCatalogue;
  } else if (what == "day" || what == "by-product") {
    o.what = what == "day" ? What::kDay : What::kByProduct;
    if (next >= operands.size()) {
      std::cerr << "quilop-export: " << what << " vuole il giorno, GGMMAA (24 giugno 1995: 240695)\n";
      return std::nullopt;
    }
    o.day = operands[next++];
    if (!DayNameDate(o.day, ThisYear())) {
      std::cerr << "quilop-export: " << o.day << " non è un giorno GGMMAA (24 giugno 1995: 240695)\n";
      return std::nullopt;
    }
  } else if (what == "days") {
    o.what = What::kDays;
  } else {
    std::cerr << "quilop-export: " << what << " non si esporta: catalogue, day, by-product o days\n";
    return std::nullopt;
  }
  if (next < operands.size()) {
    std::cerr << "quilop-export: di troppo: " << operands[next] << "\n";
    return std::nullopt;
  }
  if (o.central && o.what != What::kByProduct && o.what != What::kDays) {
    std::cerr << "quilop-export: --central vale per by-product e days (il listino e le righe sono di ogni cassa)\n";
    return std::nullopt;
  }
  return o;
}

// Where the CSV goes: standard output, or a new file that takes the place
// of FILE only once it is whole and on the disk (a USB stick may be pulled
// out as soon as the program ends).
class Output {
 public:
  // An empty name leaves file_ unset, and the other methods take that to mean standard output. The
  // name is checked before the replacement is started.
  explicit Output(const std::string& name) {
    if (name.empty()) return;
    RequireRegularFile(name);
    file_.emplace(name);
  }
  void Write(std::string_view bytes) {
    if (file_) {
      file_->Write(bytes);
      return;
    }
    // A pipe may take fewer bytes than offered: if 4096 of 5000 are written, the loop goes on with
    // the other 904. A call interrupted by a signal is simply repeated.
    while (!bytes.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("standard output");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Must be called last, after all the bytes are written: until then FILE keeps its old content,
  // also when an exception ends the export early.
  void Finish() {
    if (file_) file_->Commit();
  }

 private:
  std::optional<FileReplacement> file_;
};

// True, after saying so, when FILE would overwrite one of the desk's own
// files in the data folder.
bool OutIsDeskFile(const std::string& out) {
  const fs::path path(out);
  std::error_code ec;
  // A bare name such as listino.csv has no parent path and means the current folder. The
  // comparison is between real folders, so another way of writing the same path is recognised too.
  // A folder that cannot be examined counts as different.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::equivalent(folder, ".", ec) || !IsDeskFileName(path.filename().string())) return false;
  std::cerr << "quilop-export: " << out << " è un file della cassa: scegliere un altro nome (es. "
            << path.stem().string() << ".csv)\n";
  return true;
}

std::string DayDate(const std::string& day) {
  // Falls back to the day as typed when it cannot be read as a date, so the message still says
  // which one was meant.
  return DayNameDate(day, ThisYear()).value_or(day);
}

// The tills counted, on standard error; and, when a till is behind, rows
// saying so after the figures, in the column given, so that a spreadsheet
// never shows an incomplete total as final.
void TellTills(const TillsCounted& tills, csv::Writer& out, std::size_t column, std::size_t columns) {
  for (const std::string& line : TillsHeading(tills)) std::cerr << "quilop-export: " << cp437::ToUtf8(line) << "\n";
  WriteIncompleteRows(tills, out, column, columns);
}

int ExportCentral(const Options& o) {
  if (!o.out.empty() && OutIsDeskFile(o.out)) return kUsage;
  const std::optional<central::Connect> connect = central::LoadConnect();
  if (!connect) {
    std::cerr << "quilop-export: questa cartella non ha un archivio centrale (manca " << central::kSettingsFile
              << "; quilop-init --central la unisce a una festa)\n";
    return kError;
  }
  central::StoreFigures store(*connect);
  // Everything asked of the store before any output is made.
  CombinedSales sales;
  TillsCounted tills;
  std::vector<DaySummary> days;
  try {
    if (o.what == What::kByProduct) {
      sales = store.SalesByProduct(o.day);
      tills = sales.tills;
    } else {
      CombinedDays all = store.Days();
      days = CombinedDaySummaries(all.days, ThisYear());
      tills = std::move(all.tills);
    }
  } catch (const CentralUnavailable& e) {
    std::cerr << "quilop-export: archivio centrale non raggiungibile: " << e.what() << "\n";
    return kError;
  }
  // This till's own count, from its shipper's status file: fresher than
  // what it last told the store.
  if (const std::optional<central::ShipStatus> own = central::ReadShipStatus())
    WithOwnState(tills, store.OwnTill(), own->waiting);
  if (o.what == What::kByProduct && !sales.day_exists) {
    std::cerr << "quilop-export: " << cp437::ToUtf8("I dati relativi al "_cp) << DayDate(o.day)
              << " non esistono! (nessuna cassa ha spedito righe di quel giorno)\n";
    for (const std::string& line : TillsHeading(tills)) std::cerr << "quilop-export: " << cp437::ToUtf8(line) << "\n";
    return kError;
  }
  Output output(o.out);
  csv::Writer out(o.separator, [&output](std::string_view bytes) { output.Write(bytes); });
  if (o.bom) output.Write("\xEF\xBB\xBF");
  if (o.what == What::kByProduct) {
    WriteSalesByProductCsv(std::move(sales.products), out);
    TellTills(tills, out, 1, 5);
  } else {
    WriteDaysCsv(days, out);
    TellTills(tills, out, 0, 4);
  }
  out.Flush();
  output.Finish();
  if (!o.out.empty()) std::cerr << "quilop-export: scritto " << o.out << "\n";
  return kDone;
}

int Export(const Options& o) {
  if (o.central) return ExportCentral(o);
  if (!o.out.empty() && OutIsDeskFile(o.out)) return kUsage;

  // What must be there, told before any output is made.
  if (o.what == What::kCatalogue && !FileExists(kProductsFile)) {
    std::cerr << "quilop-export: qui non c'è " << kProductsFile
              << ": eseguire quilop-export nella cartella dei dati\n";
    return kError;
  }
  if ((o.what == What::kDay || o.what == What::kByProduct) && !FileExists(DaySalesFileName(o.day))) {
    std::cerr << "quilop-export: " << cp437::ToUtf8("I dati relativi al "_cp) << DayDate(o.day)
              << " non esistono! (manca " << DaySalesFileName(o.day) << ")\n";
    return kError;
  }

  // A tool asks nobody when a device is not ready: the failure ends it
  // with its number.
  Retry no_trap;
  FileEnv& disk = FileEnv::Real();
  Output output(o.out);
  csv::Writer out(o.separator, [&output](std::string_view bytes) { output.Write(bytes); });
  if (o.bom) output.Write("\xEF\xBB\xBF");
  switch (o.what) {
    case What::kCatalogue: {
      // Read only, as the office page reads it: the export never changes
      // the desk's catalogue (no index made, no older layout converted, no
      // write lock taken while a desk may be selling from it).
      RequireRegularFile(kProductsFile);
      Table products(no_trap, kProductsFile, kProductsTable, ProductLayout(), TableOptions{.read_only = true});
      WriteCatalogueCsv(products, out, ReadProductStations());
      break;
    }
    case What::kDay: {
      SlotFile day = OpenDaySalesFile(no_trap, o.day, SlotFile::Mode::kReadOnly, disk);
      WriteDayLinesCsv(day, out);
      break;
    }
    case What::kByProduct: {
      SlotFile day = OpenDaySalesFile(no_trap, o.day, SlotFile::Mode::kReadOnly, disk);
      WriteSalesByProductCsv(day, out);
      break;
    }
    case What::kDays: WriteDaysCsv(out, no_trap, disk); break;
  }
  out.Flush();
  output.Finish();
  if (!o.out.empty()) std::cerr << "quilop-export: scritto " << o.out << "\n";
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return quilop::tool::RunTool<Options>({"quilop-export", kHelp, kOptions}, argc, argv, ReadOptions, Export);
}
