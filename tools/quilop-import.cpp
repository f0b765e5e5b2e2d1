// quilop-import: the catalogue from a CSV file written by a spreadsheet,
// into the data folder (the current directory). The whole file is checked
// first; one bad row and nothing changes, every bad row being told with its
// line and why (the rules: records/catalogue_csv.h). A good file goes into
// ARTICLE.DAT in one transaction, the catalogue as it was kept beside it as
// ARTICLE.DAT.bak.
//
// With --central CONNINFO the file goes into the festival's catalogue on
// the central store instead (docs/central.md), with the same checks and the
// same all-or-nothing rule: the store's catalogue is read, the import is
// made on a copy of it, and the result replaces it in one transaction, only
// if no till changed the catalogue meanwhile. The tills copy it down within
// seconds. CONNINFO is the festival administrator's, as for quilop-central.
//
// Exit codes: 0 done (or nothing to change), 1 the file was refused or
// something could not be read or written (the catalogue unchanged), 2 wrong
// usage, 3 a desk or another program is using the folder (nothing done).
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "install/tool_frame.h"
#include "platform/central/pq.h"
#include "platform/retry.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "platform/storage/folder_lock.h"
#include "platform/storage/table_store.h"
#include "records/catalogue_csv.h"
#include "records/central/catalogue.h"
#include "records/central/schema.h"
#include "records/desk_files.h"
#include "records/product_record.h"
#include "records/products_table.h"
#include "records/stations.h"

namespace {

using namespace quilop;

using tool::kDone;
using tool::kError;
using tool::kUsage;
constexpr int kInUse = 3;

// Set once the new catalogue is on the disk: a failure after it (while
// telling what was done) no longer means an unchanged catalogue.
bool g_committed = false;

// Where the catalogue as it was stays.
constexpr char kKeptEnding[] = ".bak";

constexpr char kHelp[] =
    "Uso: quilop-import [--replace] catalogue FILE.csv\n"
    "\n"
    "Legge il listino da un file CSV scritto da un foglio di calcolo e lo porta\n"
    "nel listino ARTICLE.DAT della cartella corrente (la cartella dei dati):\n"
    "i prodotti con un codice nuovo si aggiungono, quelli già presenti cambiano\n"
    "descrizione e prezzo, gli altri restano come sono.\n"
    "\n"
    "Il file: una riga di intestazione con le colonne CODICE, DESCRIZIONE e\n"
    "PREZZO (in qualunque ordine; le altre colonne non contano), poi un prodotto\n"
    "per riga; separato da virgole o da punti e virgola, in UTF-8 o nel code\n"
    "page 437. Il codice ha 3 caratteri e non è 999 né SOM; la descrizione al\n"
    "massimo 25 caratteri (una più lunga è rifiutata, non tagliata); il prezzo\n"
    "è in lire intere (1500, non 1.500).\n"
    "Le colonne REPARTO e PORZIONI, se ci sono, danno a ogni prodotto il suo\n"
    "reparto (uno di REPARTI.TXT, vuoto per nessuno) e le porzioni del giorno\n"
    "(vuoto: senza limite; 0: esaurito), tenuti in PRODOTTI.TXT.\n"
    "\n"
    "Se anche una sola riga è sbagliata il listino non cambia, e ogni riga\n"
    "sbagliata è elencata col suo numero e il perché.\n"
    "\n"
    "  --replace   svuota prima il listino: restano solo i prodotti del file\n"
    "  --central CONNINFO\n"
    "              porta il file nel listino della festa sul magazzino centrale\n"
    "              (collegandosi da amministratore, come quilop-central); le casse\n"
    "              lo copiano entro pochi secondi. Non serve la cartella dei dati\n"
    "  --help      questo aiuto\n"
    "  --version   la versione del programma\n"
    "\n"
    "Il listino di prima resta in ARTICLE.DAT.bak. Con una cassa aperta sulla\n"
    "cartella l'importazione è rifiutata: chiudere prima la cassa.\n"
    "Esempio:  quilop-export catalogue --out listino.csv   (modificarlo, poi)\n"
    "          quilop-import catalogue listino.csv\n";

struct Options {
  bool replace = false;
  std::string file;
  std::optional<std::string> central;  // the administrator's conninfo
};

constexpr tool::OptionSpec kOptions[] = {{"replace"}, {"central", true}};

std::optional<Options> ReadOptions(const tool::Parsed& line) {
  Options o;
  o.replace = line.Has("replace");
  o.central = line.Value("central");
  if (o.central && pq::ConninfoHasPassword(*o.central)) {
    std::cerr << "quilop-import: --central: la password non va sulla riga di comando (la vede ogni utente "
                 "del PC): PGPASSWORD o un file di password (passfile=, ~/.pgpass)\n";
    return std::nullopt;
  }
  const std::vector<std::string>& operands = line.operands;
  if (operands.empty() || operands[0] != "catalogue") {
    std::cerr << "quilop-import: si importa il listino: quilop-import catalogue FILE.csv\n";
    return std::nullopt;
  }
  if (operands.size() < 2) {
    std::cerr << "quilop-import: manca il FILE.csv da leggere\n";
    return std::nullopt;
  }
  o.file = operands[1];
  if (operands.size() > 2) {
    std::cerr << "quilop-import: un solo file, per favore (" << operands[2] << ")\n";
    return std::nullopt;
  }
  return o;
}

std::string Products(long n) { return std::to_string(n) + (n == 1 ? " prodotto" : " prodotti"); }

std::optional<CatalogueFile> ReadChecked(const Options& o, const std::vector<Station>& stations) {
  if (!FileExists(o.file)) {
    std::cerr << "quilop-import: " << o.file << " non c'è\n";
    return std::nullopt;
  }
  std::string bytes;
  try {
    bytes = ReadWholeFile(o.file, kCatalogueCsvLimit);
  } catch (const Failure& f) {
    if (f.number() != failure::kFileTooLarge) throw;
    std::cerr << "quilop-import: " << o.file << " è troppo grande per un listino (oltre "
              << (kCatalogueCsvLimit >> 20) << " MB)\n";
    return std::nullopt;
  }
  CatalogueFile file = ReadCatalogueCsv(bytes, stations);
  if (!file.problems.empty()) {
    for (const RowProblem& p : file.problems) std::cerr << o.file << ", riga " << p.line << ": " << p.why << "\n";
    const std::size_t n = file.problems.size();
    std::cerr << "quilop-import: " << n << (n == 1 ? " riga da correggere" : " righe da correggere")
              << "; il listino non è cambiato\n";
    return std::nullopt;
  }
  return file;
}

// The festival's catalogue: the same import, made on a work copy of the
// store's rows, which then replaces them in one transaction.
int ImportCentral(const Options& o) {
  // Stations and portions are each till's own (REPARTI.TXT, PRODOTTI.TXT):
  // the festival's catalogue takes none, so a REPARTO is refused here.
  const std::optional<CatalogueFile> file = ReadChecked(o, {});
  if (!file) return kError;
  try {
    pq::Connection c = pq::Connection::Open(*o.central, {std::chrono::seconds(30), -1});
    if (central::CurrentVersion(c) < 2) {
      std::cerr << "quilop-import: il magazzino centrale non ha ancora il listino (quilop-central migrate)\n";
      return kError;
    }
    const central::StoreCatalogue store = central::FetchProducts(c);
    const std::string work =
        (std::filesystem::temp_directory_path() / ("quilop-import-" + std::to_string(::getpid()) + ".tmp")).string();
    TableOptions scratch;
    scratch.scratch = true;
    scratch.mode = 0600;
    Table products(work, kProductsTable, ProductLayout(), scratch);
    products.CreateIndex(kCodeIndex, false, "CODICE");
    products.CreateIndex(kDescriptionIndex, false, "DESCRIZIONE");
    for (const ProductRecord& p : store.products) products.Insert(ProductToRow(p));
    const ImportCount plan = PlanImport(products, file->products, o.replace);
    if (!plan.Changes()) {
      std::cout << "Il listino della festa è già come il file: nulla da cambiare ("
                << Products(products.RecordCount()) << ")\n";
      return kDone;
    }
    const ImportCount done = ImportCatalogue(products, file->products, o.replace);
    std::vector<ProductRecord> rows;
    products.SelectIndex(kCodeIndex);
    for (; products.HasCurrent(); products.MoveNext()) rows.push_back(ProductFromRow(products.Retrieve()));
    try {
      central::LoadProducts(c, rows, store.version);
    } catch (const pq::Error& e) {
      if (e.sqlstate() == "QL004") {
        std::cerr << "quilop-import: il listino della festa è cambiato da una cassa mentre lo leggevo; "
                     "il listino non è cambiato: ripetere l'importazione\n";
        return kError;
      }
      throw;
    }
    g_committed = true;
    std::cout << "Listino della festa aggiornato: " << done.added << " nuovi, " << done.changed << " cambiati, "
              << done.unchanged << " già così";
    if (o.replace) std::cout << ", " << done.removed << " tolti";
    std::cout << "; ora ha " << Products(static_cast<long>(rows.size()))
              << ". Le casse collegate lo copiano entro pochi secondi\n";
    return kDone;
  } catch (const pq::Error& e) {
    std::cerr << "quilop-import: magazzino centrale: " << e.what() << "; il listino non è cambiato\n";
    return kError;
  }
}

int Import(const Options& o) {
  if (o.central) return ImportCentral(o);
  if (!FileExists(kProductsFile)) {
    std::cerr << "quilop-import: qui non c'è " << kProductsFile
              << ": eseguire quilop-import nella cartella dei dati (preparata da quilop-init)\n";
    return kError;
  }
  // No desk may sell from the catalogue while it changes under it.
  const std::optional<FolderLock> lock = LockDataFolder();
  if (!lock) {
    std::cerr << "quilop-import: una cassa (o un altro programma) sta usando questa cartella; "
                 "il listino non è cambiato\n";
    return kInUse;
  }

  // A REPARTO column names the stations of REPARTI.TXT.
  const StationsFile stations = ReadStations();
  const std::optional<CatalogueFile> checked = ReadChecked(o, stations.stations);
  if (!checked) return kError;
  const CatalogueFile& file = *checked;

  // A tool asks nobody when a device is not ready: the failure ends it
  // with its number.
  Retry no_trap;
  Table products = OpenProductsTable(no_trap);
  const ImportCount plan = PlanImport(products, file.products, o.replace);
  const ProductStations old_stations = ReadProductStations();
  const ProductStations new_stations = MergeProductStations(old_stations, file, o.replace);
  const bool stations_change = new_stations != old_stations;
  if (!plan.Changes()) {
    if (stations_change) {
      WriteProductStations(new_stations);
      g_committed = true;
      std::cout << "Il listino è già come il file; reparti e porzioni aggiornati in " << kProductStationsFile
                << " (" << Products(products.RecordCount()) << ")\n";
      return kDone;
    }
    std::cout << "Il listino è già come il file: nulla da cambiare (" << Products(products.RecordCount()) << ")\n";
    return kDone;
  }
  // The catalogue as it was, whole: the table is open with no change
  // pending, so its file is complete.
  const std::string name = ResolveName(kProductsFile);
  const std::string kept = name + kKeptEnding;
  WriteFileAtomic(kept, ReadWholeFile(name, std::size_t{1} << 30));

  const ImportCount done = ImportCatalogue(products, file.products, o.replace);
  g_committed = true;
  // Beside the catalogue, after it: a failure here leaves the catalogue
  // new and the stations and portions as they were, and says so.
  if (stations_change) WriteProductStations(new_stations);
  if (o.replace)
    std::cout << "Listino sostituito: " << Products(done.added) << " (prima " << Products(done.removed) << ")\n";
  else
    std::cout << "Listino aggiornato: " << done.added << " nuovi, " << done.changed << " cambiati, "
              << done.unchanged << " già così\n";
  if (done.twins_removed > 0)
    std::cout << "Tolti " << Products(done.twins_removed)
              << " con un codice che il listino aveva due volte (resta quello del file)\n";
  std::cout << "Il listino di prima è in " << kept << "; ora ha " << Products(products.RecordCount()) << "\n";
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return quilop::tool::RunTool<Options>({"quilop-import", kHelp, kOptions}, argc, argv, ReadOptions, Import,
      [] { return std::string(g_committed ? "" : "; il listino non è cambiato"); });
}
