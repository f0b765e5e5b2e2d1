// quilop-init: prepares a data folder for the cash desk (menus, ticket form,
// settings, catalogue, the first supervisor). Run it once per installation;
// without --force it never replaces a file that is already there, and with
// it each file it replaces stays beside the new one as NAME.bak.
//
// Exit codes: 0 done, 1 something could not be written or the password was
// refused, 2 wrong usage (a printer name that is one of the desk's own files
// included), 3 a desk or another quilop-init is using the folder (nothing
// written).
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "install/installer.h"
#include "install/tool_frame.h"
#include "platform/retry.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/storage/files.h"
#include "platform/storage/folder_lock.h"
#include "platform/storage/table_files.h"
#include "platform/storage/table_store.h"
#include "platform/terminal/hidden_line.h"
#include "platform/central/pq.h"
#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/config_record.h"
#include "records/desk_files.h"
#include "records/printer_name_rule.h"
#include "records/products_table.h"
#include "records/stations.h"
#include "records/users_table.h"

namespace {

using namespace quilop;
namespace fs = std::filesystem;

using tool::kDone;
using tool::kError;
using tool::kUsage;
constexpr int kInUse = 3;

// What a file replaced under --force stays as.
constexpr char kKeptEnding[] = ".bak";
// A table being built beside the one it replaces.
constexpr char kBuildingEnding[] = ".new~";

// The password editor of the login takes at most 15 characters, codes 32
// to 175: a longer or other password could never be typed there.
constexpr std::size_t kMaxPassword = 15;

constexpr char kHelp[] =
    "Uso: quilop-init [--demo] [--festival NOME] [--printer NOME] [--force]\n"
    "                 [--central CONNINFO --till NOME [--password-file FILE]]\n"
    "                 [CARTELLA]\n"
    "\n"
    "Prepara CARTELLA (senza, la cartella corrente) come cartella dei dati della\n"
    "cassa, e la crea se manca:\n"
    "  QUILOP.MNU, INTER.MNU, SETUP.MNU  i menu (principale, resoconti, impostazioni)\n"
    "  TIcKET.FRM                        intestazione e piede dello scontrino\n"
    "  QUILOP.CFG                        stampante e nome della festa\n"
    "  REPARTI.TXT                       i reparti (cucina, bar) e le loro stampanti: nessuno\n"
    "  ARTICLE.DAT                       il listino dei prodotti, vuoto\n"
    "  USERS.DAT                         gli utenti: il solo Supervisor\n"
    "\n"
    "  --demo            il listino con una ventina di prodotti di esempio\n"
    "  --festival NOME   il nome della festa (al massimo 50 caratteri)\n"
    "  --printer NOME    la stampante: un dispositivo (es. /dev/usb/lp0), un file,\n"
    "                    tcp:INDIRIZZO[:PORTA] o lp:CODA, con ,cut per tagliare la\n"
    "                    carta (al massimo 30 caratteri, docs/printers.md); senza,\n"
    "                    si stampa nel file STAMPA.TXT della cartella\n"
    "  --force           riscrive anche i file già presenti, listino e utenti compresi;\n"
    "                    di ognuno resta il precedente come NOME.bak\n"
    "  --central CONNINFO  la cassa entra nella festa con più casse (docs/central.md):\n"
    "                    CONNINFO dice come raggiungere il magazzino centrale, es.\n"
    "                    \"host=ufficio dbname=festa user=quilop_till_bar sslmode=require\";\n"
    "                    il collegamento è provato subito. La password della cassa\n"
    "                    va in CENTRAL.PWD (permessi 0600), mai in CENTRAL.CFG; mai\n"
    "                    nel CONNINFO (la vede ogni utente del PC): viene chiesta\n"
    "                    sul terminale, o si dà con PGPASSWORD o --password-file\n"
    "  --till NOME       il nome della cassa nella festa (quilop-central add-till NOME)\n"
    "  --password-file FILE  la password della cassa, dalla prima riga di FILE\n"
    "  --help            questo aiuto\n"
    "  --version         la versione del programma\n"
    "\n"
    "Senza --force i file già presenti restano come sono; in un QUILOP.CFG già\n"
    "presente --printer e --festival cambiano solo la stampante e il nome della festa.\n"
    "La password del Supervisor (da 1 a 15 caratteri) viene chiesta due volte sul\n"
    "terminale senza mostrarla (fino a tre tentativi); se lo standard input non è\n"
    "un terminale si usa la sua prima riga:  echo segreta | quilop-init --demo dati\n"
    "Poi, nella cartella, si entra nella cassa come Supervisor con quella password.\n";

struct Options {
  bool demo = false;
  bool force = false;
  std::string festival;  // code page 437
  std::string printer = kDefaultPrinter;
  std::string folder;
  // Given on the command line, so applied to settings that are kept.
  bool festival_given = false;
  bool printer_given = false;
  // The festival's central store, when the till joins one.
  std::string central;
  std::string till;
  // Where the till's password is read, for a set-up run by a script.
  std::string password_file;
};

constexpr tool::OptionSpec kOptions[] = {
    {"demo"}, {"force"}, {"festival", true}, {"printer", true}, {"central", true}, {"till", true},
    {"password-file", true}};

// nullopt after printing what is wrong.
std::optional<Options> ReadOptions(const tool::Parsed& line) {
  Options o;
  o.demo = line.Has("demo");
  o.force = line.Has("force");
  if (const std::optional<std::string> festival = line.Value("festival")) {
    o.festival = cp437::FromUtf8(*festival);
    o.festival_given = true;
  }
  if (const std::optional<std::string> printer = line.Value("printer")) {
    o.printer = cp437::FromUtf8(*printer);
    o.printer_given = true;
  }
  if (const std::optional<std::string> central = line.Value("central")) o.central = *central;
  if (const std::optional<std::string> till = line.Value("till")) o.till = *till;
  if (const std::optional<std::string> file = line.Value("password-file")) {
    o.password_file = *file;
    if (o.password_file.empty()) {
      std::cerr << "quilop-init: il nome del file della password è vuoto\n";
      return std::nullopt;
    }
  }
  if (!line.operands.empty()) {
    o.folder = line.operands[0];
    // An empty name (a script's variable left unset) must not mean the
    // current folder, which --force would then rewrite.
    if (o.folder.empty()) {
      std::cerr << "quilop-init: il nome della cartella è vuoto (per la cartella corrente: .)\n";
      return std::nullopt;
    }
  }
  if (line.operands.size() > 1) {
    std::cerr << "quilop-init: una sola cartella, per favore (" << line.operands[1] << ")\n";
    return std::nullopt;
  }
  if (o.folder.empty()) o.folder.push_back('.');  // the current folder
  if (o.central.empty() != o.till.empty()) {
    std::cerr << "quilop-init: --central e --till vanno dati insieme\n";
    return std::nullopt;
  }
  if (!o.password_file.empty() && o.central.empty()) {
    std::cerr << "quilop-init: --password-file è la password della cassa per --central\n";
    return std::nullopt;
  }
  // The command line of a running program is there for every user of the
  // computer to read (ps): a password in the conninfo would be shown to
  // all of them while the connection is tried. A conninfo that does not
  // parse is told by the connection's check, with the parser's reason.
  if (!o.central.empty()) {
    if (pq::ConninfoHasPassword(o.central)) {
      std::cerr << "quilop-init: --central: la password non va nel CONNINFO (sulla riga di comando la vede "
                   "ogni utente del PC): viene chiesta sul terminale, o si dà con PGPASSWORD o "
                   "--password-file FILE\n";
      return std::nullopt;
    }
  }
  if (!o.till.empty() && !central::ValidTillName(o.till)) {
    std::cerr << "quilop-init: nome di cassa non accettato: \"" << o.till
              << "\" (da 1 a 20 tra a-z, 0-9, - e _, all'inizio una lettera o una cifra)\n";
    return std::nullopt;
  }
  if (o.festival.size() > 50) {
    std::cerr << "quilop-init: il nome della festa ha " << o.festival.size()
              << " caratteri, al massimo 50\n";
    return std::nullopt;
  }
  if (TrimRight(o.printer).empty() || o.printer.size() > 30) {
    std::cerr << "quilop-init: il nome della stampante va da 1 a 30 caratteri\n";
    return std::nullopt;
  }
  // The printer file is replaced at every printout: it must not be one of
  // the files of the folder being prepared, and its folder must be there.
  const PrinterNameCheck printer = CheckPrinterNameToSet(o.printer, o.folder);
  if (!printer.ok()) {
    std::cerr << "quilop-init: nome della stampante non accettato: "
              << cp437::ToUtf8(PrinterNameRefusal(printer)) << "\n";
    return std::nullopt;
  }
  return o;
}

// --- The supervisor password, asked without echo (AskHidden) -------------

// The password in code page 437, or nullopt after saying why not.
std::optional<std::string> AcceptablePassword(const std::string& utf8) {
  std::string pw = TrimRight(cp437::FromUtf8(utf8, '\x01'));
  if (pw.empty()) {
    std::cerr << "quilop-init: la password del Supervisor non può essere vuota\n";
    return std::nullopt;
  }
  if (pw.size() > kMaxPassword) {
    std::cerr << "quilop-init: la password ha " << pw.size() << " caratteri, al massimo "
              << kMaxPassword << "\n";
    return std::nullopt;
  }
  for (unsigned char c : pw) {
    if (c < 32 || c > 175) {
      std::cerr << "quilop-init: la password contiene un carattere che la cassa non sa "
                   "scrivere\n";
      return std::nullopt;
    }
  }
  return pw;
}

// A mistyped password is asked again, up to three times in all; only then
// is nothing written.
constexpr int kPasswordAttempts = 3;

std::optional<std::string> SupervisorPassword() {
  if (!::isatty(STDIN_FILENO)) {
    std::optional<std::string> line = ReadInputLine();
    if (!line) line = std::string();
    return AcceptablePassword(*line);
  }
  for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
    std::optional<std::string> first = AskHidden("Password del Supervisor (da 1 a 15 caratteri): ");
    if (!first) return std::nullopt;  // end of input: nobody to ask again
    std::optional<std::string> pw = AcceptablePassword(*first);
    if (pw) {
      std::optional<std::string> second = AskHidden("Ripetere la password: ");
      if (!second) return std::nullopt;
      if (TrimRight(cp437::FromUtf8(*second, '\x01')) == *pw) return pw;
      std::cerr << "quilop-init: le due password non coincidono\n";
    }
    if (attempt < kPasswordAttempts) std::cerr << "Di nuovo, per favore.\n";
  }
  std::cerr << "quilop-init: nessuna password dopo " << kPasswordAttempts
            << " tentativi; nulla è stato scritto\n";
  return std::nullopt;
}

// --- The festival's central store ----------------------------------------

struct CentralJoin {
  central::Settings settings;
  std::string password;
};

// The till's password from the first line of the file (its line end
// left out), or nullopt after saying why not.
std::optional<std::string> PasswordFromFile(const std::string& file) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(file, 4096);
  } catch (const Failure& f) {
    std::cerr << "quilop-init: --password-file " << f.what() << "; nulla è stato scritto\n";
    return std::nullopt;
  }
  std::string line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    std::cerr << "quilop-init: --password-file " << file << ": la prima riga è vuota; nulla è stato scritto\n";
    return std::nullopt;
  }
  return line;
}

// Tries the conninfo at once, as the till will use it: the server's own
// reason when it fails, and the role must be the till's own. The password
// (never in the conninfo: ReadOptions refuses it there) comes from
// --password-file, from PGPASSWORD, or is asked on the terminal when the
// server wants one; it is kept apart from the settings.
std::optional<CentralJoin> CheckCentral(const Options& o) {
  CentralJoin join;
  join.settings.till = o.till;
  try {
    join.settings.options = pq::ParseConninfo(o.central);
  } catch (const pq::Error& e) {
    std::cerr << "quilop-init: --central: " << e.what() << "\n";
    return std::nullopt;
  }
  auto& options = join.settings.options;
  options.erase("password");  // refused already; never into CENTRAL.CFG in any case
  if (!o.password_file.empty()) {
    std::optional<std::string> from_file = PasswordFromFile(o.password_file);
    if (!from_file) return std::nullopt;
    join.password = *from_file;
  } else if (const char* env = std::getenv("PGPASSWORD"); env && *env) {
    join.password = env;
  }
  options.erase("passfile");  // the till's own password file replaces it
  const pq::Limits limits{std::chrono::seconds(20), -1};
  auto connect = [&] {
    std::map<std::string, std::string> with = options;
    if (!join.password.empty()) with["password"] = join.password;
    // Only what is given here: not the password file of the user running
    // this (a path that cannot exist, which libpq skips without a word).
    with.emplace("passfile", "/dev/null/none");
    return pq::Connection::Open(with, limits);
  };
  try {
    pq::Connection c;
    try {
      c = connect();
    } catch (const pq::Error& e) {
      const bool wants_password = std::string_view(e.what()).find("no password supplied") != std::string_view::npos;
      if (!wants_password || !join.password.empty() || !::isatty(STDIN_FILENO)) throw;
      std::optional<std::string> typed = AskHidden("Password della cassa " + o.till + ": ");
      if (!typed || typed->empty()) throw;
      join.password = *typed;
      c = connect();
    }
    if (central::CurrentVersion(c) == 0) {
      std::cerr << "quilop-init: il magazzino centrale non ha ancora lo schema (quilop-central migrate); "
                   "nulla è stato scritto\n";
      return std::nullopt;
    }
    const std::string till = c.Exec("SELECT quilop.current_till()").Text(0, 0);
    if (till != o.till) {
      std::cerr << "quilop-init: il ruolo " << c.User() << " è della cassa " << till << ", non di " << o.till
                << "; nulla è stato scritto\n";
      return std::nullopt;
    }
  } catch (const pq::Error& e) {
    std::cerr << "quilop-init: il magazzino centrale non risponde come deve: " << e.what()
              << "\nnulla è stato scritto\n";
    return std::nullopt;
  }
  return join;
}

// "X" as the user reads it, blanks and an empty name visible.
std::string Shown(std::string_view cp437_text) { return "\"" + cp437::ToUtf8(TrimRight(cp437_text)) + "\""; }

// The settings of a folder that has them already: --printer and --festival,
// where given, replace those two names, and every other byte of the file
// stays as it was. Says what changed.
void UpdateKeptSettings(const Options& o, const std::string& name) {
  const std::string bytes = ReadWholeFile(name);
  const ConfigRecord before = DecodeConfig(bytes);
  ConfigRecord after = before;
  if (o.printer_given) after.printer_name.Set(o.printer);
  if (o.festival_given) after.festival_name.Set(o.festival);

  std::vector<std::string> said;
  auto tell = [&said](const char* what, std::string_view was, std::string_view now) {
    if (TrimRight(was) == TrimRight(now))
      said.push_back(std::string(what) + " già " + Shown(now));
    else
      said.push_back(std::string(what) + " da " + Shown(was) + " a " + Shown(now));
  };
  if (o.printer_given) tell("stampante", before.printer_name.View(), after.printer_name.View());
  if (o.festival_given) tell("nome della festa", before.festival_name.View(), after.festival_name.View());

  if (!(after == before)) {
    std::string out = EncodeConfig(after);
    // Whatever a longer file holds past the record stays too.
    if (bytes.size() > out.size()) out += bytes.substr(out.size());
    WriteFileAtomic(name, out);
  }
  std::cout << name << " esiste già: ";
  for (std::size_t i = 0; i < said.size(); ++i) std::cout << (i ? ", " : "") << said[i];
  std::cout << "; il resto lasciato com'è\n";
}

// --- The files -----------------------------------------------------------

int Install(const Options& o) {
  std::error_code ec;
  if (fs::exists(o.folder, ec) && !fs::is_directory(o.folder, ec)) {
    std::cerr << "quilop-init: " << o.folder << " non è una cartella\n";
    return kError;
  }
  const std::string in_folder = o.folder + "/";

  // No desk may run on the folder while its files are replaced under it, and
  // two quilop-init must not build the same tables at once. Taken before the
  // password is asked when the folder is there already.
  std::optional<FolderLock> lock;
  auto take_lock = [&lock, &o] {
    lock = LockDataFolder(o.folder);
    if (!lock)
      std::cerr << "quilop-init: una cassa (o un altro quilop-init) sta usando la cartella " << o.folder
                << "; nulla è stato scritto\n";
    return lock.has_value();
  };
  if (fs::is_directory(o.folder, ec) && !take_lock()) return kInUse;

  // The central store is tried before anything is written or asked.
  std::optional<CentralJoin> join;
  if (!o.central.empty()) {
    join = CheckCentral(o);
    if (!join) return kError;
  }

  // Every file is made beside the one it replaces (text files by
  // WriteFileAtomic, tables under NAME.new~) and put in its place with one
  // rename, so a kill at any moment leaves the old file or the new one: never
  // a folder without a users table the login accepts. keep_as is where the
  // old file stays, "" when there was none.
  std::string password;
  using Writer = std::function<void(const std::string& name, const std::string& keep_as)>;
  auto text = [](std::string bytes) -> Writer {
    return [b = std::move(bytes)](const std::string& name, const std::string& keep_as) {
      WriteFileAtomic(name, b, 0644, keep_as);
    };
  };
  // A tool asks nobody when a device is not ready: the failure ends it
  // with its number.
  Retry no_trap;
  std::vector<std::pair<std::string, Writer>> files = {
      {kMainMenuFile, text(MainMenuText())},
      {kReportsMenuFile, text(ReportsMenuText())},
      {kSetupMenuFile, text(SetupMenuText())},
      {kTicketFormFile, text(TicketFormText(o.festival))},
      {kConfigFile, text(EncodeConfig(InitialConfig(o.printer, o.festival)))},
      {kStationsFile, text(StationsText({}))},
      {kProductsFile,
       [&o, &no_trap](const std::string& name, const std::string& keep_as) {
         const std::string fresh = name + kBuildingEnding;
         DeleteTableFile(fresh);  // left by a run that was stopped
         try {
           CreateProductsTable(no_trap, fresh);
           if (o.demo) {
             Table products(fresh, kProductsTable, ProductLayout());
             for (const ProductRecord& p : DemoCatalogue()) products.Insert(ProductToRow(p));
           }
         } catch (...) {
           // Half a table would only take up the space a full disk lacks.
           DiscardTableFile(fresh);
           throw;
         }
         ReplaceTableFile(no_trap, fresh, name, keep_as);
       }},
      {kUsersFile,
       [&password, &no_trap](const std::string&, const std::string& keep_as) {
         ReplaceUsersTable(no_trap, password, keep_as);
       }},
  };

  std::vector<bool> write(files.size());
  bool users_to_write = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    write[i] = o.force || !FileNameExists(in_folder + files[i].first);
    if (write[i] && files[i].first == kUsersFile) users_to_write = true;
  }
  // Asked before anything is written, so a refused password leaves the
  // folder as it was.
  if (users_to_write) {
    std::optional<std::string> pw = SupervisorPassword();
    if (!pw) return kError;
    password = *pw;
  }

  fs::create_directories(o.folder, ec);
  if (ec || !fs::is_directory(o.folder)) {
    std::cerr << "quilop-init: non posso creare la cartella " << o.folder << "\n";
    return kError;
  }
  if (!lock && !take_lock()) return kInUse;
  fs::current_path(o.folder, ec);
  if (ec) {
    std::cerr << "quilop-init: non posso entrare nella cartella " << o.folder << "\n";
    return kError;
  }

  bool written_catalogue = false;
  bool kept_unusable = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The name as it stands in the folder, when it is there in another case.
    const std::string name = ResolveName(files[i].first);
    if (!write[i]) {
      try {
        if (files[i].first == kConfigFile && (o.printer_given || o.festival_given)) {
          UpdateKeptSettings(o, name);
          continue;
        }
        if (files[i].first == kTicketFormFile && o.festival_given) {
          std::cout << name << " esiste già: lasciato com'è (il nome della festa sullo scontrino "
                               "si cambia in questo file)\n";
          continue;
        }
        if (files[i].first == kProductsFile) {
          // A catalogue that lost its indexes (the archive opened it while it
          // was missing) would stop the desk at every visit: give them back,
          // keeping every product.
          CreateProductsTable(no_trap);
          std::cout << name << " esiste già: lasciato com'è, indici controllati\n";
          continue;
        }
        std::cout << name << " esiste già: lasciato com'è\n";
        continue;
      } catch (const Failure& f) {
        // A damaged file that is kept must not stop the files still missing
        // (the users table after a lost password) from being written.
        std::cerr << "quilop-init: " << name << " esiste già ma non si usa: errore " << f.number() << " ("
                  << f.what() << "); lasciato com'è (--force lo riscrive)\n";
        kept_unusable = true;
        continue;
      }
    }
    const std::string keep_as = FileNameExists(name) ? name + kKeptEnding : std::string();
    try {
      files[i].second(name, keep_as);
    } catch (const Failure& f) {
      // The failure's own text seldom names the file (the table store's
      // never does): say which one was not written.
      std::cerr << "quilop-init: " << name << " non scritto: errore " << f.number() << " (" << f.what()
                << ")\n";
      return kError;
    }
    if (files[i].first == kProductsFile) written_catalogue = true;
    if (keep_as.empty())
      std::cout << name << ": scritto\n";
    else
      std::cout << name << ": scritto; il precedente è ora " << keep_as << "\n";
  }
  if (o.demo && written_catalogue) std::cout << "Listino di esempio: " << DemoCatalogue().size() << " prodotti\n";
  if (join) {
    try {
      central::WriteSettings("", join->settings, join->password);
    } catch (const Failure& f) {
      std::cerr << "quilop-init: " << central::kSettingsFile << " non scritto: errore " << f.number() << " ("
                << f.what() << ")\n";
      return kError;
    }
    std::cout << central::kSettingsFile << ": scritto (cassa " << o.till << ")";
    if (!join->password.empty()) std::cout << "; la password in " << central::kPasswordFile << ", permessi 0600";
    std::cout << "\n";
  }
  if (kept_unusable) return kError;
  std::cout << "Cartella dei dati pronta: " << o.folder << "\n";
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return quilop::tool::RunTool<Options>({"quilop-init", kHelp, kOptions}, argc, argv, ReadOptions, Install);
}
