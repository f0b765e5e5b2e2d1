// Three tills, each in its own data folder and its own process, selling
// scripted receipts on the real sales screen (F7, F3, F10, free lines) for
// half a minute (QUILOP_THREE_TILLS_SECONDS) while the network to the
// central store, through a proxy on 127.0.0.1, is cut, refused and stalled
// at random: afterwards the store's takings and sales by product equal, to
// the lira, the sum of the three tills' own figures, with no conflict. Then
// a fourth folder joined under a till name already in use shows as a
// conflict, on that till's sales screen too, never a silent drop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "central_fixture.h"
#include "records/central/ship_files.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "screens/sales/sales_fixture.h"
#include "tcp_proxy.h"
#include "till_cells.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// How long the tills sell, in seconds: 30 unless QUILOP_THREE_TILLS_SECONDS
// says otherwise (from 1 to 3600; longer runs by hand, with the test binary
// itself: ctest stops a test after 180 s).
int SellingSeconds() {
  const char* v = std::getenv("QUILOP_THREE_TILLS_SECONDS");
  if (v == nullptr || *v == '\0') return 30;
  const int n = std::atoi(v);
  return n < 1 ? 1 : n > 3600 ? 3600 : n;
}

// Receipts a till sells: eight a second of selling, at least 120.
int ReceiptsFor(int seconds) { return std::max(120, 8 * seconds); }

// A cashier who takes a moment a key, spreading the script over the selling
// time, so that the network's moods fall among the receipts.
class SlowCashier : public ScriptedFrontEnd {
 public:
  SlowCashier(std::string_view script, std::chrono::microseconds per_key)
      : ScriptedFrontEnd(script), per_key_(per_key) {}
  std::string ReadKey(int timeout_ms) override {
    std::this_thread::sleep_for(per_key_);
    return ScriptedFrontEnd::ReadKey(timeout_ms);
  }

 private:
  std::chrono::microseconds per_key_;
};

std::string CashierScript(unsigned seed, int receipts) {
  std::mt19937 rng(seed);
  std::string s = "{Enter}";
  const char* codes[] = {"A10", "B20", "C30"};
  for (int r = 0; r < receipts; ++r) {
    const int lines = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < lines; ++i) {
      if (rng() % 4 == 0) s += std::to_string(2 + rng() % 5) + "{Enter}";
      if (rng() % 6 == 0)
        s += "Som{Enter}Offerta{Enter}" + std::to_string(100 * (1 + rng() % 30)) + "{Enter}";
      else
        s += std::string(codes[rng() % 3]) + "{Enter}";
    }
    switch (rng() % 8) {
      case 0: s += "{Up}{F7}"; break;                              // the last line deleted
      case 1: s += "{Up}{F3}" + std::to_string(rng() % 10) + "{Enter}"; break;  // its quantity changed
      case 2: s += "{F10}S"; continue;                             // the receipt deleted
      default: break;
    }
    s += rng() % 2 ? "999{Enter}{Enter}" : "999{Enter}100000{Enter}{Enter}";
  }
  return s + "{End}";
}

// The till's life in its child process: sells the script with the shipper
// running, then waits (at most a minute) until all is shipped.
[[noreturn]] void RunTill(const fs::path& folder, unsigned seed, int go_fd) {
  try {
    char go = 0;
    if (read(go_fd, &go, 1) != 1) _exit(4);
    fs::current_path(folder);
    central::ShipWatch watch;
    central::Shipper::Options o;
    o.batch = 7;
    o.limits.timeout = std::chrono::seconds(3);
    o.idle = std::chrono::milliseconds(30);
    o.retry = std::chrono::milliseconds(40);
    central::ShipperThread shipper(central::LoadConnect()->options, watch, o);
    const int seconds = SellingSeconds();
    const std::string script = CashierScript(seed, ReceiptsFor(seconds));
    // The keys of the script: a character each, "{Enter}" and the like one.
    long long key_count = 0;
    for (std::size_t i = 0; i < script.size(); ++i, ++key_count)
      if (script[i] == '{') i = script.find('}', i);
    SlowCashier keys(script, std::chrono::microseconds(1'000'000LL * seconds / key_count));
    Console con(keys);
    FixedClock clock{"06-24-1995", "18:30:02"};
    FakeDeviceTrap trap;
    Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    desk.current_user.code.Set("007");
    desk.config.printer_name.Set(kPrinterFile);
    desk.ship = &watch;
    SalesScreen(desk);
    if (keys.KeysLeft() != 0) _exit(5);
    // Done when the record says every slot of the day is on the store (a
    // cancelled line that F7 left after the last receipt becomes final only
    // once the screen has let the day go, so "nothing waiting" while the
    // screen had it open is not yet the end).
    const std::int64_t slots = OpenDaySalesFile(testing::NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real()).SlotCount();
    for (int i = 0; i < 1200; ++i) {
      const std::optional<std::string> id = central::ReadIdentity(kDay);
      const central::ShipStatus s = watch.Snapshot();
      if (id && central::ReadShipped(kDay, *id) == slots && s.waiting == 0 && s.state == "ok") _exit(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    _exit(6);
  } catch (...) {
    _exit(7);
  }
}

void PrepareFolder(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  WriteFile(kTicketFormFile, TicketFormFile(1, {}, {}));
  MakeCatalogue({Product("A10", "Birra media", 1500), Product("B20", "Panino con salamella", 5000),
                 Product("C30", "Caffè"_cp, 1000)});
  fs::current_path(back);
}

TEST(ThreeTills, UnderRandomCutsTheStoreAddsUpToTheTillsOwnFigures) {
  PgServer& pg = PgServer::Shared();
  QUILOP_NEED_PG(pg);
  const std::string db = pg.NewDatabase();
  pq::Connection admin = pq::Connection::Open(pg.AdminConninfo(db));
  central::Migrate(admin);
  const std::vector<std::string> tills = {"bar", "cucina", "dolci"};
  for (const std::string& t : tills) central::AddTill(admin, t, "pw-" + t);

  TempFolder root;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::vector<pid_t> children;
  std::vector<int> go;
  for (std::size_t i = 0; i < tills.size(); ++i) {
    PrepareFolder(root.path() / tills[i]);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(p[1]);
      RunTill(root.path() / tills[i], seed + static_cast<unsigned>(i), p[0]);
    }
    close(p[0]);
    children.push_back(pid);
    go.push_back(p[1]);
  }
  // The network, made after the children (no thread of the parent is
  // copied into them).
  std::vector<std::unique_ptr<TcpProxy>> proxies;
  for (std::size_t i = 0; i < tills.size(); ++i) {
    proxies.push_back(std::make_unique<TcpProxy>(pg.socket_dir() + "/.s.PGSQL.5432"));
    central::Settings s;
    s.till = tills[i];
    s.options = {{"host", "127.0.0.1"}, {"port", std::to_string(proxies[i]->port())}, {"dbname", db},
                 {"user", "quilop_till_" + tills[i]}, {"sslmode", "disable"}};
    central::WriteSettings((root.path() / tills[i]).string(), s, "pw-" + tills[i]);
    ASSERT_EQ(write(go[i], "g", 1), 1);
    close(go[i]);
  }
  // Random moods while the tills sell (bounded in count and time), then a
  // good network.
  const int seconds = SellingSeconds();
  std::cout << "three tills selling " << ReceiptsFor(seconds) << " receipts each for about " << seconds
            << " s under random cuts (QUILOP_THREE_TILLS_SECONDS), seed " << seed << "\n";
  std::mt19937 rng(seed);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (int turn = 0; turn < 20 * seconds && std::chrono::steady_clock::now() < until; ++turn) {
    TcpProxy& p = *proxies[rng() % proxies.size()];
    switch (rng() % 5) {
      case 0: p.Set(TcpProxy::Mode::kRefuse); break;
      case 1: p.Set(TcpProxy::Mode::kCut, 200 + rng() % 3000); break;
      case 2: p.Set(TcpProxy::Mode::kStall); break;
      default: p.Set(TcpProxy::Mode::kForward); break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 150));
  }
  for (auto& p : proxies) p->Set(TcpProxy::Mode::kForward);
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = -1;
    for (int wait = 0; wait < 20 * (seconds + 90); ++wait) {
      if (waitpid(children[i], &status, WNOHANG) == children[i]) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      status = -1;
    }
    if (status == -1) {
      kill(children[i], SIGKILL);
      waitpid(children[i], &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tills[i] << " ended with " << status;
  }

  // Each till's own figures, as its reports give them, added up.
  std::int64_t takings = 0;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> products;
  std::int64_t lines = 0;
  for (const std::string& t : tills) {
    SlotFile day((root.path() / t / kDayFile).string(), kSaleLineSize, SlotFile::Mode::kReadOnly, FileEnv::Real());
    lines += day.SlotCount();
    takings += DayTakings(day);
    for (const ProductSalesRecord& r : SalesPerProduct(day)) {
      auto& [quantity, amount] = products[UpperAscii(std::string(r.codice.View()))];
      quantity += r.quantv;
      amount += r.incasso;
    }
  }
  ASSERT_GT(lines, 300);
  for (const std::string& t : tills) {
    SlotFile day((root.path() / t / kDayFile).string(), kSaleLineSize, SlotFile::Mode::kReadOnly, FileEnv::Real());
    pq::Result m = admin.Exec("SELECT count(*), max(slot) FROM quilop.sale_lines WHERE till = $1", pq::Params().Text(t));
    EXPECT_EQ(m.Int(0, 0), day.SlotCount())
        << t << ": max slot " << m.Text(0, 1) << ", record " << ReadFile((root.path() / t / (std::string(kDay) + ".SHP")).string())
        << ", status " << ReadFile((root.path() / t / "CENTRAL.STA").string());
  }
  EXPECT_EQ(admin.Exec("SELECT count(*) FROM quilop.sale_lines WHERE day = $1", pq::Params().Text(kDay)).Int(0, 0),
            lines);
  EXPECT_EQ(admin.Exec("SELECT coalesce(sum(amount), 0) FROM quilop.sale_lines WHERE NOT free_line").Int(0, 0),
            takings);
  pq::Result r = admin.Exec(
      "SELECT upper(encode(code, 'escape')), sum(quantity), sum(amount) FROM quilop.sale_lines "
      "WHERE NOT free_line AND quantity <> 0 GROUP BY 1 ORDER BY 1");
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> stored;
  for (int i = 0; i < r.Rows(); ++i) stored[r.Text(i, 0)] = {r.Int(i, 1), r.Int(i, 2)};
  EXPECT_EQ(stored, products);
  EXPECT_EQ(admin.Exec("SELECT count(*) FROM quilop.conflicts").Int(0, 0), 0);

  // A fourth folder joined as "bar" by mistake, selling on the same day.
  const fs::path twin = root.path() / "bar-twin";
  PrepareFolder(twin);
  fs::current_path(twin);
  central::Settings s;
  s.till = "bar";
  s.options = {{"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db}, {"user", "quilop_till_bar"}};
  central::WriteSettings("", s, "pw-bar");
  {
    FakeDeviceTrap trap;
    SaleDay day(kDay, trap, FileEnv::Real());
    day.Store(ProductLine("A10", "Birra media", 1500, 9));
    day.WriteCounter();
    day.StartNextReceipt();
  }
  // Its own identity, so the lines do not meet bar's: the twin's is put to
  // bar's, as a copied folder would have it.
  WriteFile(std::string(kDay) + ".CEN", ReadFile((root.path() / "bar" / (std::string(kDay) + ".CEN")).string()));
  central::ShipWatch watch;
  central::Shipper shipper(central::LoadConnect()->options, watch, {});
  shipper.Round();
  EXPECT_EQ(shipper.status().state, "ok") << shipper.status().reason;
  EXPECT_EQ(shipper.status().conflicts, 1);
  EXPECT_EQ(admin.Exec("SELECT count(*) FROM quilop.conflicts WHERE till = 'bar' AND slot = 1").Int(0, 0), 1);
  // On the twin's own sales screen, where its cashier sees it.
  EXPECT_EQ(SalesScreenStatusCells(watch, "06-24-1995"), "         Conflitti 1");
  fs::current_path(root.path());
}

}  // namespace
}  // namespace quilop::testing
