// The office page's central mode over a festival day of a million lines on
// the central store: 4 tills x 250,000 lines of one day (200 products, some
// codes typed in small letters, free lines, deleted lines), and a second day
// of 100,000 beside it, on a throwaway PostgreSQL of the run's own (as the
// tests start it), reached over its socket by a login role of the office's
// own (a member of quilop_office) with its password, as quilop-office
// --central reaches it.
//
// 1. The day's figures as the page's reading thread gets them (one round of
//    CentralWatch::Refresh for the day: the list of days with its receipts
//    and lines, the takings with each till's, the sales by product in the
//    report's order; then the JSON a request is answered with) against
//    quilop-export --central by-product on the same day (StoreFigures'
//    sales by product, its CSV with the INCOMPLETO rows, into nothing as on
//    a pipe), alternately. Goal: within 1.5 times.
//    Beside it, each of the three readings alone (the list of days, the
//    takings, the sales by product), to show where the time goes.
// 2. Requests per second on the page's figures (GET /api/giorno/DAY with a
//    session, keep-alive) from 50 clients on 127.0.0.1, the server's reading
//    thread reading the store every 3 seconds meanwhile, against the same
//    library serving the same bytes from a handler that does nothing else,
//    measured in the same run.
//
// Runs in a fresh folder under the current one (QUILOP_BENCH_DIR picks
// another parent): the office's USERS.DAT.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_day.h"
#include "bench_folder.h"
#include "bench_http.h"
#include "office/central_watch.h"
#include "office/office_server.h"
#include "office/page_json.h"
#include "platform/central/pq.h"
#include "platform/retry.h"
#include "platform/storage/csv.h"
#include "records/central/figures.h"
#include "records/central/schema.h"
#include "records/day_csv.h"
#include "records/sale_line_record.h"
#include "records/users_table.h"
#include "support/pg_server.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;

constexpr int kTills = 4;
constexpr int kLinesPerTill = 250000;
constexpr int kProducts = 200;
constexpr char kDay[] = "240695";
constexpr char kDate[] = "24-06-1995";

// The i-th line of a till's day: four lines a receipt, as a cashier sells.
std::string Line(int i) { return bench::TillDayLine(i, i * 7 % kProducts); }

// A till's lines of a day as its shipper leaves them, 10,000 a statement.
void StoreDay(pq::Connection& c, const std::string& till, const std::string& day, int lines) {
  const pq::Limits long_limits{std::chrono::minutes(10), -1};
  constexpr int kBatch = 10000;
  for (int first = 0; first < lines; first += kBatch) {
    std::vector<std::string> batch;
    for (int i = first; i < std::min(lines, first + kBatch); ++i) batch.push_back(Line(i));
    c.Exec("INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) "
           "SELECT $1, $2, md5($1 || $2), $3 + n, l FROM unnest($4::bytea[]) WITH ORDINALITY AS u(l, n)",
           pq::Params().Text(till).Text(day).Int(first).BytesArray(batch), long_limits);
  }
}

struct Store {
  testing::PgServer& pg = testing::PgServer::Shared();
  central::Connect office;  // the office's login, as quilop-office --central has it
  bool ok = false;
  Store() {
    if (!pg.ok()) return;
    const std::string db = pg.NewDatabase();
    pq::Connection c = pq::Connection::Open(pg.AdminConninfo(db));
    central::Migrate(c);
    c.Exec("CREATE ROLE ufficio_bench LOGIN PASSWORD 'ufficio-bench' IN ROLE quilop_office");
    for (int t = 0; t < kTills; ++t) {
      const std::string till = "cassa" + std::to_string(t);
      c.Exec("INSERT INTO quilop.tills (name, role_name) VALUES ($1, $2)",
             pq::Params().Text(till).Text("quilop_till_" + till));
      c.Exec("INSERT INTO quilop.till_status (till, last_contact, lines_waiting) VALUES ($1, now(), 0)",
             pq::Params().Text(till));
      StoreDay(c, till, kDay, kLinesPerTill);
    }
    // Another day beside it, as a festival of several days has.
    StoreDay(c, "cassa0", "250695", 100000);
    // A till added and never heard from: the figures are INCOMPLETO.
    c.Exec("INSERT INTO quilop.tills (name, role_name) VALUES ('dolci', 'quilop_till_dolci')");
    c.ExecScript("VACUUM ANALYZE quilop.sale_lines");
    office.options = {{"host", pg.socket_dir()}, {"port", std::to_string(pg.port())}, {"dbname", db},
                      {"user", "ufficio_bench"}, {"password", "ufficio-bench"}};
    ok = true;
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

pq::Limits ReadingLimits() {
  pq::Limits limits;
  limits.timeout = std::chrono::seconds(60);
  return limits;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double g_figures_ratio = 0;
double g_figures_ms = 0;
double g_export_ms = 0;

// quilop-export --central by-product: its reading and its file.
std::size_t ExportByProduct(const central::Connect& connect) {
  central::StoreFigures store(connect, ReadingLimits());
  CombinedSales sales = store.SalesByProduct(kDay);
  std::size_t bytes = 0;
  csv::Writer out(',', [&](std::string_view chunk) { bytes += chunk.size(); });
  const TillsCounted tills = sales.tills;
  WriteSalesByProductCsv(std::move(sales.products), out);
  WriteIncompleteRows(tills, out, 1, 5);
  out.Flush();
  return bytes;
}

// The page's reading of the day, and the answer to a request for it.
std::string OfficeDayFigures(office::CentralWatch& watch) {
  watch.Refresh(kDay, std::time(nullptr));
  return office::CentralDayJson(kDay, kDate, watch.Day(kDay));
}

void BM_CentralDayFiguresVsExportByProduct(benchmark::State& state) {
  Store& s = TheStore();
  if (!s.ok) {
    state.SkipWithError(("no PostgreSQL: " + s.pg.skip_reason()).c_str());
    return;
  }
  office::CentralWatch watch(std::make_unique<central::StoreFigures>(s.office, ReadingLimits()), 1995);
  std::chrono::steady_clock::duration a{}, b{};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const std::string json = OfficeDayFigures(watch);
    auto t1 = std::chrono::steady_clock::now();
    const std::size_t bytes = ExportByProduct(s.office);
    auto t2 = std::chrono::steady_clock::now();
    if (json.find("\"non_aggiornato\":false") == std::string::npos || bytes < 1000) {
      std::fprintf(stderr, "wrong figures: %.300s\n", json.c_str());
      std::abort();
    }
    a += t1 - t0;
    b += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  g_figures_ms = Seconds(a) * 1000 / n;
  g_export_ms = Seconds(b) * 1000 / n;
  g_figures_ratio = Seconds(a) / Seconds(b);
  state.counters["office_ms"] = g_figures_ms;
  state.counters["export_ms"] = g_export_ms;
  state.counters["ratio"] = g_figures_ratio;
}

// Where the page's reading goes: each of its three readings of the store
// alone (a transaction and a connection each, as the watch makes them).
void BM_CentralReadings(benchmark::State& state) {
  Store& s = TheStore();
  if (!s.ok) {
    state.SkipWithError(("no PostgreSQL: " + s.pg.skip_reason()).c_str());
    return;
  }
  central::StoreFigures store(s.office, ReadingLimits());
  std::chrono::steady_clock::duration days{}, takings{}, sales{};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store.Days());
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store.Takings(kDay));
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store.SalesByProduct(kDay));
    auto t3 = std::chrono::steady_clock::now();
    days += t1 - t0;
    takings += t2 - t1;
    sales += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["days_ms"] = Seconds(days) * 1000 / n;
  state.counters["takings_ms"] = Seconds(takings) * 1000 / n;
  state.counters["sales_ms"] = Seconds(sales) * 1000 / n;
}

struct RunningOffice {
  std::shared_ptr<office::CentralWatch> watch = std::make_shared<office::CentralWatch>(
      std::make_unique<central::StoreFigures>(TheStore().office, ReadingLimits()), 1995);
  office::OfficeServer server{office::ServerOptions{"127.0.0.1", 0, "", "", watch}};
  int port = server.Bind();
  std::thread thread{[this] { server.Run(); }};
  std::string cookie;
  RunningOffice() {
    // The day asked and read once, as after the page's first request.
    watch->Day(kDay);
    watch->Refresh(kDay, std::time(nullptr));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/accesso", "nome=Supervisor&password=segreto", "application/x-www-form-urlencoded");
    if (!res || res->status != 303) std::abort();
    cookie = res->get_header_value("Set-Cookie").substr(0, res->get_header_value("Set-Cookie").find(';'));
  }
  ~RunningOffice() {
    server.Stop();
    thread.join();
  }
};

void BM_CentralOfficeRequests(benchmark::State& state) {
  if (!TheStore().ok) {
    state.SkipWithError(("no PostgreSQL: " + TheStore().pg.skip_reason()).c_str());
    return;
  }
  static RunningOffice office;
  const std::string path = std::string("/api/giorno/") + kDay;
  for (auto _ : state) state.counters["requests_per_s"] = bench::Hammer(office.port, path, office.cookie);
}

// The same library and the same bytes, from a handler that does nothing.
void BM_PlainServerRequests(benchmark::State& state) {
  if (!TheStore().ok) {
    state.SkipWithError(("no PostgreSQL: " + TheStore().pg.skip_reason()).c_str());
    return;
  }
  const std::string path = std::string("/api/giorno/") + kDay;
  office::CentralWatch watch(std::make_unique<central::StoreFigures>(TheStore().office, ReadingLimits()), 1995);
  const int port = bench::PlainServer(path, OfficeDayFigures(watch));
  for (auto _ : state) state.counters["requests_per_s"] = bench::Hammer(port, path, "x=y");
}

BENCHMARK(BM_CentralDayFiguresVsExportByProduct)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_CentralReadings)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CentralOfficeRequests)->Apply(bench::ConfigureRequests);
BENCHMARK(BM_PlainServerRequests)->Apply(bench::ConfigureRequests);

}  // namespace
}  // namespace quilop

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  std::signal(SIGPIPE, SIG_IGN);
  quilop::bench::ScratchFolder folder("office_central_bench");
  {
    quilop::Retry no_trap;
    quilop::ResetUsersTable(no_trap, "segreto");
  }
  quilop::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSame run:\n");
  if (quilop::g_export_ms > 0)
    std::printf("office central day figures %.1f ms, %.2fx quilop-export --central by-product (%.1f ms; goal at most 1.5x)\n",
                quilop::g_figures_ms, quilop::g_figures_ratio, quilop::g_export_ms);
  const auto& r = reporter.rates;
  if (r.count("BM_CentralOfficeRequests") && r.count("BM_PlainServerRequests"))
    std::printf("office central requests/s with %d clients: %.0f, %.2f of the library serving fixed bytes (%.0f)\n",
                quilop::bench::kClients, r.at("BM_CentralOfficeRequests"),
                r.at("BM_CentralOfficeRequests") / r.at("BM_PlainServerRequests"), r.at("BM_PlainServerRequests"));
  benchmark::Shutdown();
  return 0;
}
