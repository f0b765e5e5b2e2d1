// quilop-central: the central store of a festival, on the office PC.
//
//   quilop-central [--conninfo CONNINFO] migrate        creates or brings the schema up to date
//   quilop-central [--conninfo CONNINFO] add-till NAME  a till with its own login role
//   quilop-central [--conninfo CONNINFO] status         each till: last contact, lines waiting, conflicts
//   quilop-central [--conninfo CONNINFO] load [--replace] FOLDER
//                                                       the catalogue and users of a prepared data folder
//                                                       become the festival's
//
// It connects as the festival's administrator (the owner of the schema,
// allowed to create roles): CONNINFO, or libpq's environment (PGHOST,
// PGDATABASE, PGUSER...) where it is left out. Every statement takes its
// values as parameters. Exit codes: 0 done, 1 the store refused or could not
// be reached (its reason on one line), 2 a wrong command line.
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "install/tool_frame.h"
#include "platform/central/pq.h"
#include "platform/terminal/hidden_line.h"
#include "records/central/catalogue.h"
#include "records/central/schema.h"

namespace {

using namespace quilop;

// Runs one command against the festival's PostgreSQL store. ReadOptions turns the operands into an
// Options, or prints why not and returns nothing; Run then opens a single connection and passes it
// to the work of the chosen command. The commands other than migrate look at the schema version
// first, so a store not yet prepared gets a hint to migrate instead of a failed query. Store
// errors travel as pq::Error up to Run, except inside the transaction of Load, which must roll
// back and puts the refusal into plainer words.
constexpr char kHelp[] =
    "Uso: quilop-central [--conninfo CONNINFO] COMANDO\n"
    "\n"
    "Il magazzino centrale di una festa con più casse (docs/central.md), su PostgreSQL.\n"
    "  migrate         crea lo schema o lo porta all'ultima versione (due volte non cambia nulla)\n"
    "  add-till NOME   aggiunge una cassa, con un suo ruolo di accesso quilop_till_NOME;\n"
    "                  NOME: da 1 a 20 tra a-z, 0-9, - e _. La password della cassa viene\n"
    "                  chiesta due volte senza mostrarla; se lo standard input non è un\n"
    "                  terminale si usa la sua prima riga\n"
    "  status          per ogni cassa: ultimo contatto, righe in attesa, conflitti, righe\n"
    "  load [--replace] CARTELLA\n"
    "                  il listino (ARTICLE.DAT) e gli utenti (USERS.DAT) di una cartella dei\n"
    "                  dati preparata diventano quelli della festa, copiati poi su ogni cassa;\n"
    "                  le password restano nella forma cifrata. Se la festa ha già un listino\n"
    "                  serve --replace, che lo sostituisce tutto\n"
    "\n"
    "  --conninfo CONNINFO  come collegarsi, da amministratore della festa (es.\n"
    "                       \"host=localhost dbname=festa user=quilop\"); senza, valgono\n"
    "                       le variabili di libpq (PGHOST, PGDATABASE, PGUSER...)\n"
    "  --help               questo aiuto\n"
    "  --version            la versione del programma\n";

// One struct serves the four commands: till is filled only for add-till, folder and replace only
// for load, and they keep their defaults otherwise. An empty conninfo leaves the connection to
// libpq's environment.
struct Options {
  std::string conninfo;
  std::string command;
  std::string till;
  std::string folder;
  bool replace = false;
};

constexpr tool::OptionSpec kOptions[] = {{"conninfo", true}, {"replace"}};

std::optional<Options> ReadOptions(const tool::Parsed& line) {
  Options o;
  o.conninfo = line.Value("conninfo").value_or("");
  if (pq::ConninfoHasPassword(o.conninfo)) {
    std::cerr << "quilop-central: --conninfo: la password non va sulla riga di comando (la vede ogni utente "
                 "del PC): PGPASSWORD o un file di password (passfile=, ~/.pgpass)\n";
    return std::nullopt;
  }
  const std::vector<std::string>& operands = line.operands;
  // Counts the operands used so far. Each command takes what it needs and the check at the end
  // refuses the rest: "status x" uses one operand of two, so "x" is reported as too many.
  std::size_t next = 0;
  if (next >= operands.size()) {
    std::cerr << "quilop-central: manca il comando (migrate, add-till NOME, status, load CARTELLA)\n";
    return std::nullopt;
  }
  o.command = operands[next++];
  if (o.command == "add-till") {
    if (next >= operands.size()) {
      std::cerr << "quilop-central: add-till vuole il nome della cassa\n";
      return std::nullopt;
    }
    o.till = operands[next++];
    // Checked before any connection is made, because the name also becomes the ending of the
    // till's login role.
    if (!central::ValidTillName(o.till)) {
      std::cerr << "quilop-central: nome di cassa non accettato: \"" << o.till
                << "\" (da 1 a 20 tra a-z, 0-9, - e _, all'inizio una lettera o una cifra)\n";
      return std::nullopt;
    }
  } else if (o.command == "load") {
    o.replace = line.Has("replace");
    if (next >= operands.size()) {
      std::cerr << "quilop-central: load vuole la cartella dei dati da cui prendere listino e utenti\n";
      return std::nullopt;
    }
    o.folder = operands[next++];
  } else if (o.command != "migrate" && o.command != "status") {
    std::cerr << "quilop-central: comando sconosciuto " << o.command << "\n";
    return std::nullopt;
  }
  if (next < operands.size()) {
    std::cerr << "quilop-central: di troppo: " << operands[next] << "\n";
    return std::nullopt;
  }
  return o;
}

std::optional<std::string> TillPassword() {
  // Piped input gets one chance: a single line, no repetition and no second attempt, since nobody
  // is there to answer.
  if (!::isatty(STDIN_FILENO)) {
    std::optional<std::string> line = ReadInputLine();
    if (!line || line->empty()) {
      std::cerr << "quilop-central: la password della cassa non può essere vuota\n";
      return std::nullopt;
    }
    return line;
  }
  // An empty password and a mismatch each use up one of the three attempts. A prompt that returns
  // nothing ends the whole dialogue at once, whatever attempts remain.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::optional<std::string> first = AskHidden("Password della cassa: ");
    if (!first) return std::nullopt;
    if (first->empty()) {
      std::cerr << "quilop-central: la password della cassa non può essere vuota\n";
      continue;
    }
    std::optional<std::string> second = AskHidden("Ripetere la password: ");
    if (!second) return std::nullopt;
    if (*first == *second) return first;
    std::cerr << "quilop-central: le due password non coincidono\n";
  }
  return std::nullopt;
}

// Takes seconds since the epoch as decimal text, and gives "mai" for an empty one, a till with no
// contact yet. On a PC set to UTC, "86400" becomes "02-01-1970 00:00:00". Text that doesn't start
// with a number would make stoll throw, so the query must deliver an integer.
std::string LocalTime(const std::string& epoch_text) {
  if (epoch_text.empty()) return "mai";
  const std::time_t t = static_cast<std::time_t>(std::stoll(epoch_text));
  std::tm tm{};
  localtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%d-%m-%Y %H:%M:%S", &tm);
  return out;
}

int Status(pq::Connection& c) {
  if (central::CurrentVersion(c) == 0) {
    std::cerr << "quilop-central: lo schema non c'è ancora (quilop-central migrate)\n";
    return tool::kError;
  }
  // The cast to bigint gives LocalTime whole seconds. The columns are read below by position, 0 to
  // 4, so a change of their order here must be made there too.
  pq::Result r = c.Exec(
      "SELECT till, extract(epoch FROM last_contact)::bigint, lines_waiting, conflicts, lines_stored "
      "FROM quilop.till_overview ORDER BY till");
  if (r.Rows() == 0) {
    std::cout << "Nessuna cassa (quilop-central add-till NOME)\n";
    return tool::kDone;
  }
  // A till name has at most 20 characters and a time 19, so widths 22 and 21 keep two spaces after
  // each. setw lasts for one item only and is repeated; left and right stay in force until
  // changed.
  std::cout << std::left << std::setw(22) << "Cassa" << std::setw(21) << "Ultimo contatto" << std::right
            << std::setw(10) << "In attesa" << std::setw(10) << "Conflitti" << std::setw(10) << "Righe" << "\n";
  for (int i = 0; i < r.Rows(); ++i)
    std::cout << std::left << std::setw(22) << r.Text(i, 0) << std::setw(21) << LocalTime(r.Text(i, 1))
              << std::right << std::setw(10) << r.Int(i, 2) << std::setw(10) << r.Int(i, 3) << std::setw(10)
              << r.Int(i, 4) << "\n";
  // Counted over the whole table, apart from the figures of each till. Conflicts only add a
  // warning: the exit code is still kDone.
  const std::int64_t conflicts = c.Exec("SELECT count(*) FROM quilop.conflicts").Int(0, 0);
  if (conflicts > 0)
    std::cout << "Attenzione: " << conflicts
              << " righe in conflitto (la stessa chiave con un'altra riga: un nome di cassa usato due volte, "
                 "un file del giorno rimesso da una copia); sono nella tabella quilop.conflicts\n";
  return tool::kDone;
}

// The store's refusal of a catalogue, in the organiser's words.
std::string LoadRefusal(const pq::Error& e) {
  // The choice rests on the SQLSTATE, not on the message text. For QL002 and QL003 the store's
  // message is kept in brackets; a code not listed here is told in the store's own words.
  const std::string& s = e.sqlstate();
  if (s == "QL001") return "un prodotto ha il codice 999, riservato alla chiusura dello scontrino";
  if (s == "QL002") return std::string("un codice ha meno di 3 caratteri (") + e.what() + ")";
  if (s == "QL003") return std::string("un codice c'è due volte (") + e.what() + ")";
  if (s == "22023") return "un utente non ha la password nella forma cifrata";
  return e.what();
}

int Load(pq::Connection& c, const Options& o) {
  if (central::CurrentVersion(c) < 2) {
    std::cerr << "quilop-central: lo schema non ha ancora listino e utenti (quilop-central migrate)\n";
    return tool::kError;
  }
  // A version above 1 on either side counts as already loaded: products at 1 and users at 2 is
  // enough to require --replace.
  const central::CatalogueVersions v = central::ServerVersions(c);
  if ((v.products > 1 || v.users > 1) && !o.replace) {
    std::cerr << "quilop-central: la festa ha già listino e utenti; per sostituirli tutti: "
                 "quilop-central load --replace CARTELLA\n";
    return tool::kError;
  }
  std::vector<ProductRecord> products;
  std::vector<UserRecord> users;
  std::error_code ec;
  // The two readers take no path and work on the current directory, so the program moves into the
  // folder for them. Both are read in full before the transaction begins, so an unreadable folder
  // leaves the store untouched.
  const std::filesystem::path before = std::filesystem::current_path(ec);
  try {
    std::filesystem::current_path(o.folder);
    products = central::ReadLocalProducts();
    users = central::ReadLocalUsers();
    std::filesystem::current_path(before, ec);
  } catch (const std::exception& e) {
    std::cerr << "quilop-central: non leggo listino e utenti in " << o.folder << ": " << e.what() << "\n";
    return tool::kError;
  }
  if (users.empty()) {
    std::cerr << "quilop-central: " << o.folder << "/USERS.DAT non ha utenti: nessuno potrebbe entrare\n";
    return tool::kError;
  }
  // Products and users go in together: if LoadUsers is refused, the products just loaded are
  // undone as well.
  c.Exec("BEGIN");
  try {
    central::LoadProducts(c, products);
    central::LoadUsers(c, users);
    c.Exec("COMMIT");
  } catch (const pq::Error& e) {
    // On a lost connection there is nothing to send ROLLBACK through; the server drops an
    // uncommitted transaction by itself.
    if (c.IsOpen()) c.ExecScript("ROLLBACK");
    std::cerr << "quilop-central: listino e utenti non caricati: " << LoadRefusal(e) << "\n";
    return tool::kError;
  }
  std::cout << "Caricati " << products.size() << " prodotti e " << users.size()
            << " utenti: le casse collegate li copiano entro pochi secondi\n";
  return tool::kDone;
}

int Run(const Options& o) {
  try {
    pq::Connection c = pq::Connection::Open(o.conninfo, {std::chrono::seconds(30), -1});
    if (o.command == "migrate") {
      // Must be read before Migrate, which moves the version on; the message needs both the old
      // and the new one.
      const int before = central::CurrentVersion(c);
      const int applied = central::Migrate(c);
      if (applied == 0)
        std::cout << "Schema già alla versione " << before << ": nulla da fare\n";
      else
        std::cout << "Schema dalla versione " << before << " alla " << central::CurrentVersion(c) << "\n";
      return tool::kDone;
    }
    if (o.command == "status") return Status(c);
    if (o.command == "load") return Load(c, o);
    // Only add-till gets this far. The schema is checked before the password is asked, so nobody
    // types it twice for nothing.
    if (central::CurrentVersion(c) == 0) {
      std::cerr << "quilop-central: lo schema non c'è ancora (quilop-central migrate)\n";
      return tool::kError;
    }
    std::optional<std::string> password = TillPassword();
    if (!password) return tool::kError;
    central::AddTill(c, o.till, *password);
    // The database name is asked of the server because conninfo may not hold it, when libpq's
    // environment chose it.
    std::cout << "Cassa " << o.till << " aggiunta, con il ruolo " << central::kTillRolePrefix << o.till
              << ". Sulla cassa:\n  quilop-init --central \"host=... dbname=" << c.Exec("SELECT current_database()").Text(0, 0)
              << " user=" << central::kTillRolePrefix << o.till << "\" --till " << o.till << " CARTELLA\n";
    return tool::kDone;
  } catch (const pq::Error& e) {
    std::cerr << "quilop-central: " << e.what() << "\n";
    return tool::kError;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return quilop::tool::RunTool<Options>({"quilop-central", kHelp, kOptions}, argc, argv, ReadOptions, Run);
}
