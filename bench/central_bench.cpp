// The central store's figures, each against a reference measured in the
// same run:
//  - SellLines/lone and SellLines/shipping_stalled: the CPU time of the
//    whole process per line typed on the sales screen (as sales_bench, syncs
//    left out), with no central store, and with the shipper running while
//    the network to the store stalls without closing (a proxy that holds
//    every byte). Goal: the second within 10% of the first.
//  - Ship/shipper and Ship/plain_insert: 100,000 closed lines into the
//    store in batches of 500, lines per second, through the till's role and
//    quilop.ship_lines (insert, hash compare, status), against the same
//    batches inserted by the administrator with a plain INSERT ... SELECT
//    unnest.
//
// Starts its own throwaway PostgreSQL (tests/support/pg_server.h); without
// PostgreSQL the figures that need it are skipped with the reason.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// Borrowed from the tests (not a layer of the program): the throwaway
// PostgreSQL and the proxy.
#include <central/tcp_proxy.h>
#include <support/pg_server.h>

#include "bench_folder.h"
#include "bench_files.h"
#include "desk/desk.h"
#include "install/installer.h"
#include "platform/central/pq.h"
#include "platform/clock.h"
#include "platform/retry.h"
#include "platform/storage/files.h"
#include "platform/storage/slot_file.h"
#include "platform/terminal/console.h"
#include "platform/terminal/scripted_front_end.h"
#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/central/ship_files.h"
#include "records/central/shipper.h"
#include "records/day_files.h"
#include "records/products_table.h"
#include "records/sale_line_record.h"
#include "records/ticket_form.h"
#include "screens/sales/sales_screen.h"

namespace quilop {
namespace {

using bench::NoSyncEnv;
using bench::NoTrap;

namespace fs = std::filesystem;

constexpr int kLines = 10000;
constexpr int kLinesPerReceipt = 20;
constexpr char kDay[] = "240695";

// Tables and files opened as a tool opens them: nobody is asked when a
// device is not ready.
Retry& NoRetry() {
  static Retry none;
  return none;
}

// The data folder and the festival, made once.
struct World {
  bench::ScratchFolder scratch{"central_bench"};
  testing::PgServer& pg = testing::PgServer::Shared();
  std::string db;
  std::unique_ptr<testing::TcpProxy> proxy;
  World() {
    CreateProductsTable(NoRetry());
    Table products = OpenProductsTable(NoRetry());
    for (const ProductRecord& p : DemoCatalogue()) products.Insert(ProductToRow(p));
    products.Close();
    WriteFileAtomic(kTicketFormFile, TicketFormText("Sagra del Tortello"));
    if (!pg.ok()) return;
    db = pg.NewDatabase();
    pq::Connection admin = pq::Connection::Open(pg.AdminConninfo(db));
    central::Migrate(admin);
    central::AddTill(admin, "bar", "bench");
    proxy = std::make_unique<testing::TcpProxy>(pg.socket_dir() + "/.s.PGSQL.5432");
  }
  std::map<std::string, std::string> Direct() const {
    return {{"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db}, {"user", "quilop_till_bar"},
            {"password", "bench"}};
  }
  std::map<std::string, std::string> ThroughProxy() const {
    return {{"host", "127.0.0.1"}, {"port", std::to_string(proxy->port())}, {"dbname", db},
            {"user", "quilop_till_bar"}, {"password", "bench"}, {"sslmode", "disable"}};
  }
};

World& TheWorld() {
  static World world;
  return world;
}

std::string CashierScript() {
  std::string s = "{Enter}";
  for (int i = 0; i < kLines; ++i) {
    if (i % 3 == 0) s += "2{Enter}";
    const int code = 1 + i % 21;
    s += (code < 10 ? "00" : "0") + std::to_string(code) + "{Enter}";
    if ((i + 1) % kLinesPerReceipt == 0) s += "999{Enter}{Enter}";
  }
  return s + "{End}";
}

void SellLines(benchmark::State& state, bool shipping) {
  World& w = TheWorld();
  if (shipping && !w.pg.ok()) {
    state.SkipWithError(w.pg.skip_reason().c_str());
    return;
  }
  static const std::string script = CashierScript();
  NoSyncEnv env;
  std::unique_ptr<central::ShipWatch> watch;
  std::unique_ptr<central::ShipperThread> shipper;
  if (shipping) {
    // Stalled before the shipper's first word: its connection hangs in the
    // proxy for the whole run, as behind a dead Wi-Fi access point.
    w.proxy->Set(testing::TcpProxy::Mode::kStall);
    watch = std::make_unique<central::ShipWatch>();
    central::Shipper::Options o;
    o.limits.timeout = std::chrono::seconds(600);
    shipper = std::make_unique<central::ShipperThread>(w.ThroughProxy(), *watch, o);
  }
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
    desk.ship = watch.get();
    state.ResumeTiming();
    SalesScreen(desk, env);
    state.PauseTiming();
    if (keys->KeysLeft() != 0 || fs::file_size(DaySalesFileName(kDay)) != 45u * kLines) std::abort();
    state.ResumeTiming();
  }
  if (watch) state.counters["waiting_at_end"] = static_cast<double>(watch->Snapshot().waiting);
  shipper.reset();
  if (shipping) w.proxy->Set(testing::TcpProxy::Mode::kForward);
  state.counters["per_line"] =
      benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SellLonely(benchmark::State& state) { SellLines(state, false); }
void BM_SellShippingStalled(benchmark::State& state) { SellLines(state, true); }

constexpr int kShipLines = 100000;
constexpr std::size_t kBatch = 500;

// A day of 100,000 closed lines for the shipper, made once.
void MakeShipDay() {
  static bool made = false;
  if (made) return;
  made = true;
  SlotFile f = OpenDaySalesFile(NoRetry(), "010124", SlotFile::Mode::kReadWrite, FileEnv::Real());
  std::string bytes;
  for (int i = 0; i < kShipLines; ++i) {
    SaleLineRecord line;
    line.receipt_no = 1 + i / 10;
    line.product.codice.Set("0" + std::to_string(10 + i % 21));
    line.product.descrizione.Set("Prodotto");
    line.product.prezzo = 1000 + i % 21;
    line.quantity = 1;
    line.amount = line.product.prezzo;
    line.operator_code.Set("001");
    bytes += EncodeSaleLine(line);
  }
  FileEnv::Real().ReplaceContents("010124.DAT", bytes);
  WriteReceiptCounter("010124", 1 + (kShipLines - 1) / 10, FileEnv::Real());
}

void EmptyTheStore(const World& w) {
  pq::Connection admin = pq::Connection::Open(w.pg.AdminConninfo(w.db));
  admin.ExecScript("TRUNCATE quilop.sale_lines, quilop.conflicts");
}

void BM_ShipShipper(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.pg.ok()) {
    state.SkipWithError(w.pg.skip_reason().c_str());
    return;
  }
  MakeShipDay();
  for (const char* name : {"240695.DAT", "240695.NUM", "240695.CEN", "240695.SHP"}) RemoveFileIfExists(name);
  const std::string id = central::IdentityOf("010124");
  for (auto _ : state) {
    state.PauseTiming();
    EmptyTheStore(w);
    central::ShipWatch watch;
    central::Shipper::Options o;
    o.batch = kBatch;
    central::Shipper s(w.Direct(), watch, o);
    central::WriteShipped("010124", id, kShipLines);
    s.Round();  // connected, with nothing to send
    central::WriteShipped("010124", id, 0);
    state.ResumeTiming();
    while (s.Round()) {
    }
    state.PauseTiming();
    if (s.lines_sent() != kShipLines || s.status().state != "ok") std::abort();
    state.ResumeTiming();
  }
  state.counters["lines_per_s"] = benchmark::Counter(kShipLines, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ShipPlainInsert(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.pg.ok()) {
    state.SkipWithError(w.pg.skip_reason().c_str());
    return;
  }
  MakeShipDay();
  SlotFile f = OpenDaySalesFile(NoRetry(), "010124", SlotFile::Mode::kReadOnly, FileEnv::Real());
  const std::string id = std::string(32, 'a');
  for (auto _ : state) {
    state.PauseTiming();
    EmptyTheStore(w);
    pq::Connection admin = pq::Connection::Open(w.pg.AdminConninfo(w.db));
    state.ResumeTiming();
    for (std::int64_t first = 1; first <= kShipLines; first += kBatch) {
      std::vector<std::int64_t> slots;
      std::vector<std::string> lines;
      f.Scan(first, std::min<std::int64_t>(kShipLines, first + kBatch - 1), [&](std::int64_t slot, std::string_view b) {
        slots.push_back(slot);
        lines.emplace_back(b);
      });
      admin.Exec(
          "INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) "
          "SELECT 'bar', '010124', $1, u.s, u.l FROM unnest($2::bigint[], $3::bytea[]) AS u (s, l)",
          pq::Params().Text(id).IntArray(slots).BytesArray(lines));
    }
  }
  state.counters["lines_per_s"] = benchmark::Counter(kShipLines, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SellLonely)->Name("SellLines/lone")->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_SellShippingStalled)
    ->Name("SellLines/shipping_stalled")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ShipShipper)->Name("Ship/shipper")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ShipPlainInsert)->Name("Ship/plain_insert")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace quilop

BENCHMARK_MAIN();
