// quilop-office: the organisers' page, a small web server started in the
// data folder (the current directory). It reads the day files, the users
// and the catalogue while the desk sells, and never writes any of them.
//
// With --central CONNINFO the figures are the festival's, of all its tills,
// from the central store (read with the office's own read-only role); the
// folder still gives the users who may log in (a festival till's folder
// holds the festival's copy) and the catalogue.
//
// Exit codes: 0 stopped (Ctrl-C or a TERM signal), 1 it could not start (the
// address taken, a certificate that cannot be read, no data folder), 2
// wrong usage.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "install/tool_frame.h"
#include "office/central_watch.h"
#include "office/office_server.h"
#include "platform/central/pq.h"
#include "platform/storage/files.h"
#include "platform/terminal/hidden_line.h"
#include "records/central/figures.h"
#include "records/day_csv.h"
#include "records/user_record.h"

namespace {

using namespace quilop;
using tool::kDone;
using tool::kError;
using tool::kUsage;

constexpr char kHelp[] =
    "Uso: quilop-office [--listen INDIRIZZO:PORTA] [--cert FILE --key FILE]\n"
    "                   [--central CONNINFO]\n"
    "\n"
    "La pagina dell'ufficio: incassi, scontrini, ore e vendite per prodotto\n"
    "dei giorni della cartella corrente, in un browser, mentre la cassa vende.\n"
    "Entrano solo i supervisori (livello 2) della cassa, con la loro password.\n"
    "Legge soltanto: non cambia nessun file della cassa.\n"
    "\n"
    "  --listen INDIRIZZO:PORTA  dove ascoltare (127.0.0.1:8088 se non detto:\n"
    "                           solo da questo computer). Per un telefono sulla\n"
    "                           rete della festa: l'indirizzo del PC, o\n"
    "                           0.0.0.0:8088 (ogni rete del PC); [::]:8088 per IPv6\n"
    "  --cert FILE --key FILE   HTTPS col certificato e la chiave (PEM)\n"
    "  --central CONNINFO       le cifre di tutte le casse della festa, dall'archivio\n"
    "                           centrale, col ruolo di sola lettura dell'ufficio\n"
    "                           (es. \"host=localhost dbname=festa user=ufficio\").\n"
    "                           La password mai qui: PGPASSWORD, un file di password\n"
    "                           (passfile= o ~/.pgpass), o viene chiesta. Gli utenti\n"
    "                           che entrano sono quelli della cartella (la copia\n"
    "                           della festa, nella cartella di una sua cassa)\n"
    "  --help                   questo aiuto\n"
    "  --version                la versione\n"
    "\n"
    "Esempio:  cd /srv/festa && quilop-office --listen 0.0.0.0:8088\n"
    "e nel browser http://INDIRIZZO-DEL-PC:8088/ . Si ferma con Ctrl-C.\n";

constexpr tool::OptionSpec kOptions[] = {{"listen", true}, {"cert", true}, {"key", true}, {"central", true}};

struct Options {
  office::ServerOptions server;
  std::optional<std::string> central;
};

std::optional<Options> ReadOptions(const tool::Parsed& line) {
  Options options;
  options.central = line.Value("central");
  office::ServerOptions& o = options.server;
  if (const std::optional<std::string> listen = line.Value("listen")) {
    const std::size_t colon = listen->rfind(':');
    std::string host = colon == std::string::npos ? "" : listen->substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : listen->substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    bool digits = !port.empty() && port.size() <= 5;
    for (char d : port) digits = digits && d >= '0' && d <= '9';
    if (host.empty() || !digits || std::stoi(port) > 65535) {
      std::cerr << "quilop-office: --listen vuole INDIRIZZO:PORTA (es. 0.0.0.0:8088), non " << *listen << "\n";
      return std::nullopt;
    }
    o.host = host;
    o.port = std::stoi(port);
  }
  o.cert_file = line.Value("cert").value_or("");
  o.key_file = line.Value("key").value_or("");
  if (!line.operands.empty()) {
    std::cerr << "quilop-office: di troppo: " << line.operands.front() << "\n";
    return std::nullopt;
  }
  if (o.cert_file.empty() != o.key_file.empty()) {
    std::cerr << "quilop-office: --cert e --key vanno dati insieme\n";
    return std::nullopt;
  }
  return options;
}

int ServeWith(const office::ServerOptions& o);

int ThisYear() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

// Each reading of the store bounded to a few seconds, so a page is never
// older than that plus the interval when the store answers.
constexpr std::chrono::seconds kCentralTimeout{5};

// The watch over the central store, with the connection's keywords; the
// password from PGPASSWORD or a password file (libpq's own), or asked on
// the terminal when the server wants one and none was given. Never on the
// command line, where every user of the PC can read it. A store out of
// reach at the start is said and the page starts anyway (its figures say
// "non aggiornato" with the reason until the store answers).
std::optional<std::shared_ptr<office::CentralWatch>> CentralWatch(const std::string& conninfo) {
  central::Connect connect;
  try {
    connect.options = pq::ParseConninfo(conninfo);
  } catch (const pq::Error& e) {
    std::cerr << "quilop-office: --central: " << e.what() << "\n";
    return std::nullopt;
  }
  if (connect.options.count("password")) {
    std::cerr << "quilop-office: --central: la password non va sulla riga di comando (la vede ogni utente del PC):"
                 " PGPASSWORD, un file di password (passfile=) o viene chiesta\n";
    return std::nullopt;
  }
  pq::Limits limits;
  limits.timeout = kCentralTimeout;
  try {
    try {
      pq::Connection::Open(connect.options, limits).Exec("SELECT count(*) FROM quilop.tills", {}, limits);
    } catch (const pq::Error& e) {
      const bool wants_password = std::string_view(e.what()).find("no password supplied") != std::string_view::npos;
      if (!wants_password || !::isatty(STDIN_FILENO)) throw;
      const std::optional<std::string> typed = AskHidden("Password dell'archivio centrale: ");
      if (!typed || typed->empty()) throw;
      connect.options["password"] = *typed;  // in memory only
      pq::Connection::Open(connect.options, limits).Exec("SELECT count(*) FROM quilop.tills", {}, limits);
    }
  } catch (const pq::Error& e) {
    std::cerr << "quilop-office: archivio centrale non raggiungibile per ora: " << e.what() << "\n";
  }
  return std::make_shared<office::CentralWatch>(std::make_unique<central::StoreFigures>(connect, limits), ThisYear());
}

int Serve(const Options& options) {
  office::ServerOptions o = options.server;
  if (options.central) {
    std::optional<std::shared_ptr<office::CentralWatch>> watch = CentralWatch(*options.central);
    if (!watch) return kUsage;
    o.central = *watch;
  }
  return ServeWith(o);
}

int ServeWith(const office::ServerOptions& o) {
  if (!FileNameExists(kUsersFile)) {
    std::cerr << "quilop-office: qui non c'è " << kUsersFile
              << ": avviare quilop-office nella cartella dei dati della cassa\n";
    return kError;
  }
  // INT and TERM are taken by a thread of their own, which stops the server
  // (a handler could not do that safely); every thread started later
  // inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  office::OfficeServer server(o);
  const int port = server.Bind();
  const bool tls = !o.cert_file.empty();
  const std::string shown_host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  std::cout << "quilop-office: in ascolto su " << (tls ? "https" : "http") << "://" << shown_host << ":" << port
            << "/" << std::endl;
  std::atomic<bool> signalled{false};
  std::thread signals([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    signalled = true;
    server.Stop();
  });
  server.Run();
  // Stopped by a signal; or by itself, and then the signal thread is woken
  // so it can be joined.
  if (!signalled) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  std::cout << "quilop-office: fermato" << std::endl;
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return quilop::tool::RunTool<Options>({"quilop-office", kHelp, kOptions}, argc, argv, ReadOptions,
                                                      Serve);
}
