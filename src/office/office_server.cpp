#include "office/office_server.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "office/assets.h"
#include "office/day_watch.h"
#include "office/login_limiter.h"
#include "office/page_json.h"
#include "office/request_limits.h"
#include "office/sessions.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/csv.h"
#include "platform/storage/files.h"
#include "platform/storage/table_store.h"
#include "records/catalogue_csv.h"
#include "records/config_record.h"
#include "records/day_csv.h"
#include "records/day_files.h"
#include "records/password.h"
#include "records/product_record.h"
#include "records/user_record.h"
#include "records/users_table.h"

namespace quilop::office {
namespace {

using namespace std::chrono_literals;

constexpr char kCookie[] = "quilop_ufficio";
constexpr std::size_t kTokenBytes = 32;
// A session is checked against the users table this often: a user deleted,
// moved below level 2 or given a new password at the desk loses the page.
constexpr auto kRecheck = 30s;
// Password checks at once: each takes a good part of a second of one core
// (PBKDF2), and the page's figures must not wait behind a crowd of them.
constexpr int kPasswordChecks = 2;
// The longest name and password the desk's editors take, with room for
// letters that are more than one byte in UTF-8.
constexpr std::size_t kMaxNameBytes = 30 * 3;
constexpr std::size_t kMaxPasswordBytes = 15 * 3;

// A pool that gives every connection a thread, starting kBaseThreads and
// growing while all are busy, up to kMaxThreads; past that, connections
// wait their turn. cpp-httplib keeps a connection on its thread until it
// closes, so a fixed pool of a few threads is stopped by as many idle
// connections; the timeouts end idle ones, the bound keeps the threads
// within reason.
class GrowingPool : public httplib::TaskQueue {
 public:
  GrowingPool() {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kBaseThreads; ++i) Spawn();
  }
  ~GrowingPool() override = default;

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (idle_ < jobs_.size() && threads_.size() < kMaxThreads) Spawn();
    cond_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cond_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  // With mutex_ held.
  void Spawn() {
    threads_.emplace_back([this] { Work(); });
  }
  void Work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        cond_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, and nothing left
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string MimeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  if (name.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

// The session token of the request's cookie: 64 hex digits, or "".
std::string TokenOf(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  std::string_view rest = cookies;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view one = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    const std::string prefix = std::string(kCookie) + "=";
    if (!one.starts_with(prefix)) continue;
    std::string_view value = one.substr(prefix.size());
    if (value.size() != 2 * kTokenBytes) return {};
    for (char c : value)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    return std::string(value);
  }
  return {};
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d%02d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year % 100);
  return text;
}

// The user of that name as the users table holds them, read without
// changing the table (the desk may be using it).
std::optional<UserRecord> ReadUser(std::string_view name) {
  Table users(kUsersFile, kUsersTable, UserLayout(), TableOptions{.read_only = true});
  return FindUserByName(users, name);
}

}  // namespace

std::string RandomToken() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw Failure(failure::kIllegalCall, "no secure random source");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct OfficeServer::Impl {
  explicit Impl(const ServerOptions& o)
      : options(o),
        tls(!o.cert_file.empty()),
        sessions([] { return std::chrono::steady_clock::now(); }, RandomToken),
        limiter([] { return std::chrono::steady_clock::now(); }),
        watch([] { return std::chrono::steady_clock::now(); }, [] { return std::time(nullptr); }),
        checks(kPasswordChecks),
        // A stored form that no password matches, checked for a name that
        // is no user, so the answer takes as long as for a real one.
        decoy(PasswordForm(RandomToken().substr(0, 15))) {
    if (tls) {
      auto ssl = std::make_unique<LimitedSslServer>(o.cert_file.c_str(), o.key_file.c_str());
      if (!ssl->is_valid())
        throw Failure(failure::kFileNotFound,
                      "certificato o chiave non leggibili o non validi: " + o.cert_file + ", " + o.key_file);
      SSL_CTX_set_min_proto_version(ssl->ssl_context(), TLS1_2_VERSION);
      server = std::move(ssl);
    } else {
      server = std::make_unique<LimitedServer>();
    }
    Setup();
  }

  void Setup();
  // A central figure asked before the store answered for it: 503, try again.
  static void NotYetRead(httplib::Response& res, const std::string& reason) {
    res.status = 503;
    res.set_header("Retry-After", "3");
    res.set_content("Dati dell'archivio centrale non ancora letti: " + (reason.empty() ? "alla prossima lettura" : reason),
                    "text/plain; charset=utf-8");
  }
  // A central CSV while the store is out of reach: refused, as quilop-export
  // --central refuses it, so that a spreadsheet of the figures last read is
  // never taken for the evening's (the page itself shows them, marked).
  template <typename Figures>
  static bool RefusedStale(httplib::Response& res, const CentralView<Figures>& v) {
    if (!v.figures) {
      NotYetRead(res, v.reason);
      return true;
    }
    if (!v.stale) return false;
    res.status = 503;
    res.set_header("Retry-After", "3");
    res.set_content("Archivio centrale non raggiungibile: " + v.reason, "text/plain; charset=utf-8");
    return true;
  }
  void Login(const httplib::Request& req, httplib::Response& res);
  void Logout(const httplib::Request& req, httplib::Response& res);
  // The session of the request, checked against the users table when due;
  // nothing (the answer already set to 401) without one.
  std::optional<Session> Authorized(const httplib::Request& req, httplib::Response& res);
  void LoginPage(httplib::Response& res, int status, std::string_view message);
  void Csv(httplib::Response& res, const httplib::Request& req, std::string file_name,
           std::function<void(csv::Writer&)> write);

  ServerOptions options;
  bool tls;
  std::unique_ptr<httplib::Server> server;
  SessionStore sessions;
  LoginLimiter limiter;
  DayWatch watch;
  std::counting_semaphore<kPasswordChecks> checks;
  std::string decoy;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listened{false};  // Run's listening is over
  std::mutex stop_mutex;
  std::condition_variable stop_cond;
  std::thread watcher;
  std::thread central_reader;
};

void OfficeServer::Impl::LoginPage(httplib::Response& res, int status, std::string_view message) {
  std::string page(FindAsset("accesso.html"));
  const std::string marker = "<!--messaggio-->";
  const std::size_t at = page.find(marker);
  if (at != std::string::npos && !message.empty())
    page.replace(at, marker.size(), "<p class=\"errore\" role=\"alert\">" + HtmlEscaped(message) + "</p>");
  res.status = status;
  res.set_content(page, "text/html; charset=utf-8");
}

void OfficeServer::Impl::Login(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.has_param("nome") ? req.get_param_value("nome") : "";
  const std::string password = req.has_param("password") ? req.get_param_value("password") : "";
  if (name.size() > kMaxNameBytes || password.size() > kMaxPasswordBytes || name.find('\0') != std::string::npos ||
      password.find('\0') != std::string::npos)
    return LoginPage(res, 400, "Nome o password troppo lunghi.");
  const std::string client = req.remote_addr;
  const std::string desk_name = cp437::FromUtf8(name);
  const std::string desk_password = cp437::FromUtf8(password);
  if (const Seconds wait = limiter.WaitFor(client, desk_name); wait.count() > 0) {
    res.set_header("Retry-After", std::to_string(wait.count()));
    return LoginPage(res, 429,
                     "Troppi tentativi sbagliati: riprovare tra " + std::to_string(wait.count()) + " secondi.");
  }
  std::optional<UserRecord> user;
  bool matches = false;
  {
    checks.acquire();
    struct Release {
      std::counting_semaphore<kPasswordChecks>& s;
      ~Release() { s.release(); }
    } release{checks};
    try {
      user = ReadUser(desk_name);
    } catch (const Failure& f) {
      // The desk writing the users at this moment, or a table that cannot
      // be read: said, and nothing counted against the client.
      std::cerr << "quilop-office: " << kUsersFile << ": errore " << f.number() << " (" << f.what() << ")\n";
      return LoginPage(res, 503, "Gli utenti della cassa non si leggono in questo momento (errore " +
                                     std::to_string(f.number()) + "): riprovare tra poco.");
    }
    matches = PasswordMatches(desk_password, user ? user->passwd.View() : std::string_view(decoy));
  }
  if (!user || !matches || user->passwd.IsBlank()) {
    if (user && matches) {
      // A supervisor without a password opens the desk with no question,
      // but not the page, which anyone on the festival's network can reach.
      std::cerr << "quilop-office: accesso rifiutato a " << cp437::ToUtf8(user->name.Trimmed()) << " da " << client
                << ": nessuna password\n";
      return LoginPage(res, 403,
                       "Questo utente non ha una password: impostarne una alla cassa per usare la pagina.");
    }
    limiter.Failed(client, desk_name);
    std::cerr << "quilop-office: password sbagliata da " << client << "\n";
    return LoginPage(res, 401, "Nome o password errati.");
  }
  if (user->access_level != kLevelSupervisor) {
    std::cerr << "quilop-office: accesso negato a " << cp437::ToUtf8(user->name.Trimmed()) << " da " << client
              << ": livello " << user->access_level << "\n";
    return LoginPage(res, 403, "Accesso negato: la pagina dell'ufficio è solo per i supervisori (livello 2).");
  }
  limiter.Succeeded(client, desk_name);
  const std::string token = sessions.Create(user->name.Trimmed(), std::string(user->passwd.View()));
  std::cerr << "quilop-office: accesso di " << cp437::ToUtf8(user->name.Trimmed()) << " da " << client << "\n";
  res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                   std::to_string(SessionStore::CookieMaxAge()) + (tls ? "; Secure" : ""));
  res.set_redirect("/", 303);
}

void OfficeServer::Impl::Logout(const httplib::Request& req, httplib::Response& res) {
  const std::string token = TokenOf(req);
  if (!token.empty()) sessions.Remove(token);
  res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                   (tls ? "; Secure" : ""));
  res.set_redirect("/accesso", 303);
}

std::optional<Session> OfficeServer::Impl::Authorized(const httplib::Request& req, httplib::Response& res) {
  const std::string token = TokenOf(req);
  std::optional<Session> s = token.empty() ? std::nullopt : sessions.Find(token);
  if (s && std::chrono::steady_clock::now() - s->checked >= kRecheck) {
    try {
      const std::optional<UserRecord> user = ReadUser(s->user);
      if (!user || user->access_level != kLevelSupervisor || user->passwd.View() != s->stored_form) {
        sessions.Remove(token);
        s.reset();
      } else {
        sessions.MarkChecked(token);
      }
    } catch (const Failure&) {
      // The table busy or being replaced at the desk: asked again next time.
    }
  }
  if (!s) {
    res.status = 401;
    res.set_content("{\"errore\":\"accesso richiesto\"}", "application/json");
  }
  return s;
}

void OfficeServer::Impl::Csv(httplib::Response& res, const httplib::Request& req, std::string file_name,
                             std::function<void(csv::Writer&)> write) {
  // ?excel=1: semicolons and a byte order mark, as quilop-export --sep ';'
  // --bom writes for a spreadsheet set up in Italian.
  const bool excel = req.has_param("excel") && req.get_param_value("excel") == "1";
  res.set_header("Content-Disposition", "attachment; filename=\"" + file_name + "\"");
  res.set_chunked_content_provider("text/csv; charset=utf-8",
                                   [excel, write = std::move(write)](std::size_t, httplib::DataSink& sink) {
                                     bool ok = true;
                                     auto put = [&](std::string_view bytes) {
                                       if (ok && !bytes.empty()) ok = sink.write(bytes.data(), bytes.size());
                                     };
                                     if (excel) put("\xEF\xBB\xBF");
                                     try {
                                       csv::Writer out(excel ? ';' : ',', put);
                                       write(out);
                                       out.Flush();
                                     } catch (const Failure& f) {
                                       std::cerr << "quilop-office: CSV: errore " << f.number() << " (" << f.what()
                                                 << ")\n";
                                       return false;  // the download ends cut short, not as if whole
                                     }
                                     if (ok) sink.done();
                                     return ok;
                                   });
}

void OfficeServer::Impl::Setup() {
  httplib::Server& s = *server;
  s.new_task_queue = [] { return new GrowingPool(); };
  // The library's own choice, SO_REUSEPORT, lets a second server bind the
  // same port and take half the requests: a second quilop-office started by
  // mistake (perhaps in another data folder) would answer with its figures.
  // SO_REUSEADDR alone restarts at once over old connections and refuses a
  // port another server listens on.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Headers and body go out as two writes: without this the second waits
  // for the client's delayed acknowledgement, 40 ms a request.
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(100);
  s.set_keep_alive_timeout(5);
  s.set_read_timeout(5, 0);
  s.set_write_timeout(10, 0);
  s.set_payload_max_length(kMaxBody);
  s.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
       "form-action 'self'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      // same-origin rather than no-referrer: with no-referrer a browser sends
      // "Origin: null" even from the page itself, and the check above needs it.
      {"Referrer-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  });
  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "errore interno";
    try {
      std::rethrow_exception(ep);
    } catch (const Failure& f) {
      what = "errore " + std::to_string(f.number()) + " (" + f.what() + ")";
    } catch (const std::exception& e) {
      what = e.what();
    }
    std::cerr << "quilop-office: " << req.path << ": " << what << "\n";
    res.status = 500;
    res.set_content("{\"errore\":" + JsonString(what) + "}", "application/json");
  });
  // A POST from another site's page is refused by its Origin, besides the
  // cookie, which SameSite=Strict keeps from such a request anyway.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "POST" && req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      const std::size_t scheme = origin.find("://");
      const std::string host = scheme == std::string::npos ? origin : origin.substr(scheme + 3);
      if (host != req.get_header_value("Host")) {
        res.status = 403;
        res.set_content("richiesta da un'altra pagina", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The page's own files: public, they hold no figure.
  for (const Asset& asset : PageAssets()) {
    if (asset.name.ends_with(".html")) continue;
    const std::string path = "/" + std::string(asset.name);
    s.Get(path, [asset](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(asset.bytes), MimeOf(asset.name).c_str());
      res.set_header("Cache-Control", "no-cache");
    });
  }
  s.Get("/accesso", [this](const httplib::Request& req, httplib::Response& res) {
    if (!TokenOf(req).empty() && sessions.Find(TokenOf(req))) return res.set_redirect("/", 303);
    LoginPage(res, 200, "");
  });
  s.Post("/accesso", [this](const httplib::Request& req, httplib::Response& res) { Login(req, res); });
  s.Post("/uscita", [this](const httplib::Request& req, httplib::Response& res) { Logout(req, res); });
  s.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string token = TokenOf(req);
    if (token.empty() || !sessions.Find(token)) return res.set_redirect("/accesso", 303);
    res.set_content(std::string(FindAsset("index.html")), "text/html; charset=utf-8");
  });

  s.Get("/api/giorni", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req, res)) return;
    const std::string festival(ReadConfig().festival_name.View());
    if (options.central)
      return res.set_content(CentralDaysJson(options.central->Days(), Today(), festival), "application/json");
    res.set_content(DaysJson(*watch.Days(), Today(), festival), "application/json");
  });
  s.Get(R"(/api/giorno/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req, res)) return;
    const std::string day = req.matches[1];
    const std::optional<std::string> date = CheckedDayName(day);
    if (!date) {
      res.status = 400;
      return res.set_content("{\"errore\":\"giorno non valido: GGMMAA\"}", "application/json");
    }
    if (options.central)
      return res.set_content(CentralDayJson(day, *date, options.central->Day(day)), "application/json");
    res.set_content(DayJson(*watch.View(day)), "application/json");
  });

  s.Get("/csv/giorni.csv", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req, res)) return;
    if (options.central) {
      const CentralView<CentralDays> v = options.central->Days();
      if (RefusedStale(res, v)) return;
      return Csv(res, req, "giorni.csv", [v](csv::Writer& out) {
        WriteDaysCsv(v.figures->days, out);
        WriteIncompleteRows(v.figures->tills, out, 0, 4);
      });
    }
    Csv(res, req, "giorni.csv", [](csv::Writer& out) {
      Retry no_trap;
      WriteDaysCsv(out, no_trap, FileEnv::Real());
    });
  });
  s.Get("/csv/listino.csv", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req, res)) return;
    if (!FileExists(kProductsFile)) {
      res.status = 404;
      return res.set_content("manca " + std::string(kProductsFile), "text/plain; charset=utf-8");
    }
    Csv(res, req, "listino.csv", [](csv::Writer& out) {
      Table products(kProductsFile, kProductsTable, ProductLayout(), TableOptions{.read_only = true});
      WriteCatalogueCsv(products, out);
    });
  });
  s.Get(R"(/csv/([^/]*)/(righe|prodotti)\.csv)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req, res)) return;
    const std::string day = req.matches[1];
    const bool lines = req.matches[2] == "righe";
    if (!CheckedDayName(day)) {
      res.status = 400;
      return res.set_content("giorno non valido: GGMMAA", "text/plain; charset=utf-8");
    }
    if (options.central) {
      if (lines) {
        res.status = 404;
        return res.set_content("Le righe sono di ogni cassa: quilop-export day nella sua cartella",
                               "text/plain; charset=utf-8");
      }
      const CentralView<CentralDay> v = options.central->Day(day);
      if (RefusedStale(res, v)) return;
      if (!v.figures->sales.day_exists) {
        res.status = 404;
        return res.set_content("I dati relativi al giorno non esistono", "text/plain; charset=utf-8");
      }
      return Csv(res, req, "prodotti-" + day + ".csv", [v](csv::Writer& out) {
        WriteSalesByProductCsv(v.figures->sales.products, out);
        WriteIncompleteRows(v.figures->takings.tills, out, 1, 5);
      });
    }
    if (!FileExists(DaySalesFileName(day))) {
      res.status = 404;
      return res.set_content("I dati relativi al giorno non esistono", "text/plain; charset=utf-8");
    }
    Csv(res, req, (lines ? "righe-" : "prodotti-") + day + ".csv", [day, lines](csv::Writer& out) {
      Retry no_trap;
      SlotFile file = OpenDaySalesFile(no_trap, day, SlotFile::Mode::kReadOnly, FileEnv::Real());
      if (lines)
        WriteDayLinesCsv(file, out);
      else
        WriteSalesByProductCsv(file, out);
    });
  });
}

OfficeServer::OfficeServer(const ServerOptions& options) : impl_(std::make_unique<Impl>(options)) {}

OfficeServer::~OfficeServer() {
  Stop();
  if (impl_->watcher.joinable()) impl_->watcher.join();
  if (impl_->central_reader.joinable()) impl_->central_reader.join();
}

int OfficeServer::Bind() {
  Impl& i = *impl_;
  int port = i.options.port;
  if (port == 0) {
    port = i.server->bind_to_any_port(i.options.host);
    if (port <= 0) throw Failure(failure::kPermissionDenied, "non si ascolta su " + i.options.host);
  } else if (!i.server->bind_to_port(i.options.host, port)) {
    throw Failure(failure::kPermissionDenied,
                  "non si ascolta su " + i.options.host + ":" + std::to_string(port) + " (già in uso?)");
  }
  return port;
}

void OfficeServer::Run() {
  Impl& i = *impl_;
  i.watcher = std::thread([&i] {
    std::unique_lock lock(i.stop_mutex);
    while (!i.stopping) {
      lock.unlock();
      try {
        i.watch.Observe();
      } catch (const Failure& f) {
        std::cerr << "quilop-office: " << f.what() << "\n";
      }
      lock.lock();
      i.stop_cond.wait_for(lock, 1s, [&] { return i.stopping.load(); });
    }
    lock.unlock();
    // The library stops only a server already listening: a Stop that came
    // before it did (a TERM right after the start) is made again until the
    // listening ends.
    while (!i.listened) {
      i.server->stop();
      std::this_thread::sleep_for(10ms);
    }
  });
  // The central store is read on a thread of its own: a store slow to
  // answer holds up only the next reading, never a request or the watch.
  if (i.options.central)
    i.central_reader = std::thread([&i] {
      std::unique_lock lock(i.stop_mutex);
      while (!i.stopping) {
        lock.unlock();
        i.options.central->Refresh(Today(), std::time(nullptr));
        lock.lock();
        i.stop_cond.wait_for(lock, kCentralEvery, [&] { return i.stopping.load(); });
      }
    });
  i.server->listen_after_bind();
  i.listened = true;
}

void OfficeServer::Stop() {
  {
    std::lock_guard lock(impl_->stop_mutex);
    impl_->stopping = true;
  }
  impl_->stop_cond.notify_all();
  impl_->server->stop();
}

}  // namespace quilop::office
