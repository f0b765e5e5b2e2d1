// The festival's catalogue copied to a till, each figure against a
// reference measured in the same run:
//  - CopyCatalogue: one copy of a 5,000-product catalogue applied at a till
//    (fetched in one statement, built beside ARTICLE.DAT, renamed into
//    place), wall time per copy; and NothingChanged: the round's look at
//    the versions when nothing changed, its cost on an idle festival.
//  - KeysDuringCopy: the cashier's keys on the real sales screen, each
//    timed (wall, and the processor time of the screen's thread), in pairs
//    of runs of the same script: one on an idle till, one during which a
//    thread beside it applies one copy of the 5,000-product catalogue
//    (started a fixed number of keys in), the screen taking the new
//    catalogue at its next receipt. The keys compared are the same ones in
//    both runs: from the copy's start to two receipts after its end (so the
//    catalogue's hand-over is counted). The pairs are interleaved (idle
//    first, then copy first) so that the machine's own ups and downs fall
//    on both; each figure is the median over the pairs. vs_idle is the
//    wall time of those keys during the copy over the same keys idle,
//    cpu_vs_idle the same for the screen thread's processor time, copy_ms
//    the copy's own wall time. Goal: within 10%.
//    /0 copies as before this was tuned (the shipper at nice 10 only, the
//    screen opening the new file itself on the key); /1 as the shipper does
//    now (YieldProcessorToTheDesk, the catalogue opened and read on its
//    thread, the screen only swapping it in); /2
//    the machine's share alone: the same thread, tuned, only computing for
//    60 ms (what any busy thread beside the screen costs here).
//
// Starts its own throwaway PostgreSQL (tests/support/pg_server.h); without
// PostgreSQL every figure is skipped with the reason.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The tests' PostgreSQL: no layer of the program.
#include <support/pg_server.h>

#include "bench_folder.h"
#include "bench_files.h"
#include "desk/desk.h"
#include "install/installer.h"
#include "platform/central/pq.h"
#include "platform/clock.h"
#include "platform/storage/files.h"
#include "platform/terminal/console.h"
#include "platform/terminal/front_end.h"
#include "platform/terminal/scripted_front_end.h"
#include "records/central/catalogue.h"
#include "records/central/schema.h"
#include "records/central/ship_watch.h"
#include "records/central/shipper.h"
#include "records/day_files.h"
#include "records/password.h"
#include "records/products_table.h"
#include "records/ticket_form.h"
#include "records/users_table.h"
#include "screens/sales/sales_screen.h"

namespace quilop {
namespace {

using bench::NoSyncEnv;
using bench::NoTrap;

namespace fs = std::filesystem;

constexpr int kProducts = 5000;
constexpr int kLines = 3000;
constexpr int kLinesPerReceipt = 20;
constexpr char kDay[] = "240695";

// Three characters of 0-9 and A-Z for product i, never 999 or SOM.
std::string CodeOf(int i) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string code = {kDigits[(i / 1296) % 36], kDigits[(i / 36) % 36], kDigits[i % 36]};
  if (code == "999" || code == "SOM") code = "ZZZ";
  return code;
}

// The till's folder and the festival with its 5,000 products, made once.
struct World {
  bench::ScratchFolder scratch{"catalogue_bench"};
  testing::PgServer& pg = testing::PgServer::Shared();
  std::string db;
  World() {
    WriteFileAtomic(kTicketFormFile, TicketFormText("Sagra del Tortello"));
    if (!pg.ok()) return;
    db = pg.NewDatabase();
    pq::Connection admin = Admin();
    central::Migrate(admin);
    central::AddTill(admin, "bar", "bench");
    std::vector<ProductRecord> products;
    for (int i = 0; i < kProducts; ++i) {
      ProductRecord p;
      p.codice.Set(CodeOf(i));
      p.descrizione.Set("Prodotto numero " + std::to_string(i));
      p.prezzo = 1000 + i;
      products.push_back(p);
    }
    central::LoadProducts(admin, products);
    central::LoadUsers(admin, {NewSupervisor("")});
    pq::Connection till = Till();
    central::CopyDown(till, {});
  }
  pq::Connection Admin() const { return pq::Connection::Open(pg.AdminConninfo(db)); }
  pq::Connection Till() const {
    return pq::Connection::Open(std::map<std::string, std::string>{
        {"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db}, {"user", "quilop_till_bar"}, {"password", "bench"}});
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// A change somewhere in the catalogue: the version moves on.
void MoveVersion(pq::Connection& admin) {
  admin.Exec("UPDATE quilop.products SET price = price + 1 WHERE id = (SELECT min(id) FROM quilop.products)");
}

void BM_CopyCatalogue(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.pg.ok()) {
    state.SkipWithError(w.pg.skip_reason().c_str());
    return;
  }
  pq::Connection admin = w.Admin();
  pq::Connection till = w.Till();
  for (auto _ : state) {
    state.PauseTiming();
    MoveVersion(admin);
    state.ResumeTiming();
    if (!central::CopyDown(till, {}).products) std::abort();
  }
  state.counters["products"] = kProducts;
}

void BM_NothingChanged(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.pg.ok()) {
    state.SkipWithError(w.pg.skip_reason().c_str());
    return;
  }
  pq::Connection till = w.Till();
  central::CopyDown(till, {});
  for (auto _ : state)
    if (central::CopyDown(till, {}).any()) std::abort();
}

std::string CashierScript() {
  std::string s = "{Enter}";
  for (int i = 0; i < kLines; ++i) {
    s += CodeOf(1 + i % 21) + "{Enter}";
    if ((i + 1) % kLinesPerReceipt == 0) s += "999{Enter}{Enter}";
  }
  return s + "{End}";
}

// The processor time of the calling thread alone (the sales screen's).
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The script's keys, each one stamped (wall and thread time) as the screen
// asks for it: key i took from its stamp to the next one's.
class TimedKeys : public FrontEnd {
 public:
  explicit TimedKeys(const std::string& script) : keys_(script) {
    wall_.reserve(keys_.KeysLeft() + 1);
    cpu_.reserve(keys_.KeysLeft() + 1);
  }
  void Show(const Page& page, const CursorState& cursor) override { keys_.Show(page, cursor); }
  std::string ReadKey(int timeout_ms) override {
    wall_.push_back(Now());
    cpu_.push_back(ThreadCpu());
    read_.store(wall_.size(), std::memory_order_release);
    return keys_.ReadKey(timeout_ms);
  }
  void Tone(int hertz, int ticks) override { keys_.Tone(hertz, ticks); }
  std::size_t KeysLeft() const { return keys_.KeysLeft(); }
  std::size_t read() const { return read_.load(std::memory_order_acquire); }
  const std::vector<double>& wall() const { return wall_; }
  const std::vector<double>& cpu() const { return cpu_; }

 private:
  ScriptedFrontEnd keys_;
  std::vector<double> wall_;
  std::vector<double> cpu_;
  std::atomic<std::size_t> read_{0};
};

struct Run {
  std::vector<double> wall;
  std::vector<double> cpu;
  double copy_start = 0;
  double copy_end = 0;
};

constexpr std::size_t kKeysBeforeCopy = 400;
constexpr std::size_t kKeysPerReceipt = 4 * kLinesPerReceipt + 5;

// One run of the cashier's script; with a copy, one copy applied beside it,
// as the shipper applies it (tuned) or as it did before (not tuned).
Run TypeScript(World& w, bool copy, bool tuned, double spin_ms = 0) {
  static const std::string script = CashierScript();
  RemoveFileIfExists(DaySalesFileName(kDay));
  RemoveFileIfExists(ReceiptCounterFileName(kDay));
  NoSyncEnv env;
  central::ShipWatch watch;
  TimedKeys keys(script);
  Run run;
  std::thread copier;
  std::atomic<bool> go{false};
  if (copy) {
    copier = std::thread([&] {
      if (tuned) {
        central::YieldProcessorToTheDesk();
      } else {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
      }
      pq::Connection till = w.Till();
      while (!go.load() && keys.read() < kKeysBeforeCopy) std::this_thread::sleep_for(std::chrono::microseconds(200));
      run.copy_start = Now();
      if (spin_ms > 0) {
        // No copy at all: the thread only computes, as long as a copy takes.
        volatile std::uint64_t x = 0;
        while (Now() - run.copy_start < spin_ms * 1e-3) x = x + 1;
      } else if (tuned) {
        if (!central::CopyDown(till, central::CopyOptions{{}, &watch, {}}).products) std::abort();
      } else {
        // As before: the screen is told, and opens the new file itself.
        if (!central::CopyDown(till, {}).products) std::abort();
        watch.CatalogueReplaced();
      }
      run.copy_end = Now();
    });
  }
  {
    Console con(keys);
    FixedClock clock;
    NoTrap trap;
    Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    desk.current_user.code.Set("001");
    desk.config.printer_name.Set("STAMPA.TXT");
    desk.ship = &watch;
    SalesScreen(desk, env);
  }
  go = true;
  if (copier.joinable()) copier.join();
  if (keys.KeysLeft() != 0 || fs::file_size(DaySalesFileName(kDay)) != 45u * kLines) std::abort();
  run.wall = keys.wall();
  run.cpu = keys.cpu();
  return run;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}
double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }

void BM_KeysDuringCopy(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.pg.ok()) {
    state.SkipWithError(w.pg.skip_reason().c_str());
    return;
  }
  const bool tuned = state.range(0) != 0;
  const double spin_ms = state.range(0) == 2 ? 60 : 0;
  pq::Connection admin = w.Admin();
  std::vector<double> wall_ratio, cpu_ratio, idle_us, copy_us, copy_ms, keys_in_copy, worst_copy_us,
      worst_idle_us, median_ratio, p90_ratio;
  int pair = 0;
  int uncompared = 0;
  for (auto _ : state) {
    MoveVersion(admin);
    Run idle, copied;
    if (pair++ % 2 == 0) {
      idle = TypeScript(w, false, tuned);
      copied = TypeScript(w, true, tuned, spin_ms);
    } else {
      copied = TypeScript(w, true, tuned, spin_ms);
      idle = TypeScript(w, false, tuned);
    }
    // The keys from the copy's start to two receipts after its end.
    const auto& t = copied.wall;
    std::size_t from = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), copied.copy_start) - t.begin());
    std::size_t to = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), copied.copy_end) - t.begin());
    // A copy that did not start and end (with its two receipts) within the
    // script (a machine so loaded that the lowered thread waited through it)
    // is no pair to compare: counted apart.
    if (from == 0 || to + 2 * kKeysPerReceipt >= t.size()) {
      ++uncompared;
      continue;
    }
    to += 2 * kKeysPerReceipt;
    const double n = static_cast<double>(to - from);
    const double copy_wall = copied.wall[to] - copied.wall[from];
    const double idle_wall = idle.wall[to] - idle.wall[from];
    wall_ratio.push_back(copy_wall / idle_wall);
    cpu_ratio.push_back((copied.cpu[to] - copied.cpu[from]) / (idle.cpu[to] - idle.cpu[from]));
    idle_us.push_back(idle_wall / n * 1e6);
    copy_us.push_back(copy_wall / n * 1e6);
    copy_ms.push_back((copied.copy_end - copied.copy_start) * 1e3);
    keys_in_copy.push_back(n);
    double worst_copy = 0, worst_idle = 0;
    for (std::size_t i = from; i < to; ++i) {
      worst_copy = std::max(worst_copy, copied.cpu[i + 1] - copied.cpu[i]);
      worst_idle = std::max(worst_idle, idle.cpu[i + 1] - idle.cpu[i]);
    }
    // Key by key: the typical key (median) and the slow ones (90th
    // percentile), which a preemption by another program touches less than
    // the sum.
    std::vector<double> keys_copy, keys_idle;
    for (std::size_t i = from; i < to; ++i) {
      keys_copy.push_back(copied.wall[i + 1] - copied.wall[i]);
      keys_idle.push_back(idle.wall[i + 1] - idle.wall[i]);
    }
    median_ratio.push_back(Median(keys_copy) / Median(keys_idle));
    p90_ratio.push_back(Quantile(keys_copy, 0.9) / Quantile(keys_idle, 0.9));
    worst_copy_us.push_back(worst_copy * 1e6);
    worst_idle_us.push_back(worst_idle * 1e6);
  }
  state.counters["vs_idle"] = Median(wall_ratio);
  state.counters["vs_idle_q1"] = Quantile(wall_ratio, 0.25);
  state.counters["vs_idle_q3"] = Quantile(wall_ratio, 0.75);
  state.counters["key_median_vs_idle"] = Median(median_ratio);
  state.counters["key_p90_vs_idle"] = Median(p90_ratio);
  state.counters["cpu_vs_idle"] = Median(cpu_ratio);
  state.counters["cpu_vs_idle_q1"] = Quantile(cpu_ratio, 0.25);
  state.counters["cpu_vs_idle_q3"] = Quantile(cpu_ratio, 0.75);
  state.counters["idle_key_us"] = Median(idle_us);
  state.counters["copy_key_us"] = Median(copy_us);
  state.counters["copy_ms"] = Median(copy_ms);
  state.counters["keys"] = Median(keys_in_copy);
  state.counters["uncompared"] = uncompared;
  // The slowest key's processor time, idle and during the copy (the
  // hand-over of the new catalogue falls in the window).
  state.counters["worst_idle_cpu_us"] = Median(worst_idle_us);
  state.counters["worst_copy_cpu_us"] = Median(worst_copy_us);
}

BENCHMARK(BM_CopyCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KeysDuringCopy)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
}  // namespace quilop

BENCHMARK_MAIN();
