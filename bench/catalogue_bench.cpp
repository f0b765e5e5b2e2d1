// The festival's catalogue copied to a till, each figure against a
// reference measured in the same run:
//  - CopyCatalogue: one copy of a 5,000-product catalogue applied at a till
//    (fetched in one statement, built beside ARTICLE.DAT, renamed into
//    place), wall time per copy; and NothingChanged: the round's look at
//    the versions when nothing changed, its cost on an idle festival.
//  - Keys/idle and Keys/copying: the wall time per line typed on the sales
//    screen (as sales_bench, syncs left out), on an idle till, and while a
//    thread beside it copies the 5,000-product catalogue again and again
//    (the store's version moved before each copy), the sales screen taking
//    each new catalogue at its next receipt. vs_idle is the second over the
//    first (wall time), cpu_vs_idle the same for the sales screen's own
//    processor time. Goal: within 10%. The copying thread runs at nice 10,
//    as the shipper's thread does.
//
// Starts its own throwaway PostgreSQL (tests/support/pg_server.h); without
// PostgreSQL every figure is skipped with the reason.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

// The tests' PostgreSQL: no layer of the program.
#include <support/pg_server.h>

#include "desk/desk.h"
#include "install/installer.h"
#include "platform/central/pq.h"
#include "platform/clock.h"
#include "platform/storage/files.h"
#include "platform/terminal/console.h"
#include "platform/terminal/scripted_front_end.h"
#include "records/central/catalogue.h"
#include "records/central/schema.h"
#include "records/central/ship_watch.h"
#include "records/day_files.h"
#include "records/password.h"
#include "records/products_table.h"
#include "records/ticket_form.h"
#include "records/users_table.h"
#include "screens/sales/sales_screen.h"

namespace quilop {
namespace {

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

class NoSyncEnv : public FileEnv {
 public:
  void ReplaceContents(std::string_view name, std::string_view bytes) override {
    const std::string temp = std::string(name) + ".tmp~";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::rename(temp, std::string(name));
  }
  std::unique_ptr<DiskFile> OpenReadWrite(std::string_view name) override {
    return std::make_unique<File>(FileEnv::Real().OpenReadWrite(name));
  }
  std::unique_ptr<DiskFile> OpenReadOnly(std::string_view name) override {
    return std::make_unique<File>(FileEnv::Real().OpenReadOnly(name));
  }

 private:
  struct File : DiskFile {
    explicit File(std::unique_ptr<DiskFile> real) : real_(std::move(real)) {}
    std::uint64_t Size() override { return real_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) override {
      return real_->ReadAt(offset, out, n);
    }
    void WriteAt(std::uint64_t offset, std::string_view bytes) override { real_->WriteAt(offset, bytes); }
    void Sync() override {}
    std::unique_ptr<DiskFile> real_;
  };
};

struct NoTrap : DeviceTrap {
  void DeviceNotReady(int, Device) override { std::abort(); }
};

// The till's folder and the festival with its 5,000 products, made once.
struct World {
  fs::path path;
  testing::PgServer& pg = testing::PgServer::Shared();
  std::string db;
  World() {
    const char* parent = std::getenv("QUILOP_BENCH_DIR");
    std::string templ = (fs::path(parent ? parent : ".") / "catalogue_bench.XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    path = fs::absolute(templ);
    fs::current_path(path);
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
  ~World() {
    std::error_code ec;
    fs::current_path(path.parent_path(), ec);
    fs::remove_all(path, ec);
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

double g_idle_per_line = 0;
double g_idle_cpu_per_line = 0;

// The processor time of the calling thread alone (the sales screen's).
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Keys(benchmark::State& state, bool copying) {
  World& w = TheWorld();
  if (!w.pg.ok()) {
    state.SkipWithError(w.pg.skip_reason().c_str());
    return;
  }
  static const std::string script = CashierScript();
  NoSyncEnv env;
  central::ShipWatch watch;
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  std::thread copier;
  if (copying) {
    copier = std::thread([&] {
      // As the shipper's thread, which does the copies at the desk.
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
      pq::Connection admin = w.Admin();
      pq::Connection till = w.Till();
      while (!stop) {
        MoveVersion(admin);
        if (central::CopyDown(till, central::CopyOptions{{}, &watch, {}}).products) ++copies;
      }
    });
  }
  double seconds = 0;
  double cpu_seconds = 0;
  std::int64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFileIfExists(DaySalesFileName(kDay));
    RemoveFileIfExists(ReceiptCounterFileName(kDay));
    auto keys = std::make_unique<ScriptedFrontEnd>(script);
    Console con(*keys);
    FixedClock clock;
    NoTrap trap;
    Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    desk.current_user.code.Set("001");
    desk.config.printer_name.Set("STAMPA.TXT");
    desk.ship = &watch;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = ThreadCpu();
    SalesScreen(desk, env);
    cpu_seconds += ThreadCpu() - cpu_start;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lines += kLines;
    state.PauseTiming();
    if (keys->KeysLeft() != 0 || fs::file_size(DaySalesFileName(kDay)) != 45u * kLines) std::abort();
    state.ResumeTiming();
  }
  stop = true;
  if (copier.joinable()) copier.join();
  const double per_line = seconds / static_cast<double>(lines);
  const double cpu_per_line = cpu_seconds / static_cast<double>(lines);
  state.counters["per_line_us"] = per_line * 1e6;
  state.counters["cpu_per_line_us"] = cpu_per_line * 1e6;
  if (!copying) {
    g_idle_per_line = per_line;
    g_idle_cpu_per_line = cpu_per_line;
  } else {
    state.counters["copies_during"] = copies.load();
    if (g_idle_per_line > 0) state.counters["vs_idle"] = per_line / g_idle_per_line;
    if (g_idle_cpu_per_line > 0) state.counters["cpu_vs_idle"] = cpu_per_line / g_idle_cpu_per_line;
  }
}

void BM_KeysIdle(benchmark::State& state) { Keys(state, false); }
void BM_KeysCopying(benchmark::State& state) { Keys(state, true); }

BENCHMARK(BM_CopyCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KeysIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_KeysCopying)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quilop

BENCHMARK_MAIN();
