// quilop-office: the organisers' page, a small web server started in the
// data folder (the current directory). It reads the day files, the users
// and the catalogue while the desk sells, and never writes any of them.
//
// Exit codes: 0 stopped (Ctrl-C or a TERM signal), 1 it could not start (the
// address taken, a certificate that cannot be read, no data folder), 2
// wrong usage.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "install/tool_frame.h"
#include "office/office_server.h"
#include "platform/storage/files.h"
#include "records/user_record.h"

namespace {

using namespace quilop;
using tool::kDone;
using tool::kError;
using tool::kUsage;

constexpr char kHelp[] =
    "Uso: quilop-office [--listen INDIRIZZO:PORTA] [--cert FILE --key FILE]\n"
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
    "  --help                   questo aiuto\n"
    "  --version                la versione\n"
    "\n"
    "Esempio:  cd /srv/festa && quilop-office --listen 0.0.0.0:8088\n"
    "e nel browser http://INDIRIZZO-DEL-PC:8088/ . Si ferma con Ctrl-C.\n";

constexpr tool::OptionSpec kOptions[] = {{"listen", true}, {"cert", true}, {"key", true}};

std::optional<office::ServerOptions> ReadOptions(const tool::Parsed& line) {
  office::ServerOptions o;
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
  return o;
}

int Serve(const office::ServerOptions& o) {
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
  return quilop::tool::RunTool<office::ServerOptions>({"quilop-office", kHelp, kOptions}, argc, argv, ReadOptions,
                                                      Serve);
}
