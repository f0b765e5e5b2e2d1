// The combined sales by product of a festival on its central store: 10
// tills x 100,000 lines of one day (300 products, some codes typed in
// small letters, free lines, deleted lines) in quilop.sale_lines, on a
// throwaway PostgreSQL of the run's own (as the tests start it).
//
// Measured in the same run, alternately on one connection:
//   combined   the figures as the reports ask them (ReadCombinedSales: the
//              tills counted, whether the day exists, the sales by product
//              with the letter case folded and each code's first line)
//   plain      SELECT code, sum(quantity), sum(amount) FROM quilop.sale_lines
//              WHERE day = $1 GROUP BY code
// and the combined takings against a plain SUM over the day; and the
// festival's portions as a till's shipper fetches them every second
// (quilop.festival_sold for the till's 10 codes with portions, on the till's
// own role) against the same plain GROUP BY: below 1 (it reads the lines of
// its codes only, by the day's index). The goal: the
// combined sales by product within 1.5 times the plain GROUP BY (the ratio
// is printed at the end), the takings within 1.2 times their plain SUM.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_day.h"
#include "platform/central/pq.h"
#include "records/central/figures.h"
#include "records/central/schema.h"
#include "records/sale_line_record.h"
#include "support/pg_server.h"

namespace quilop {
namespace {

constexpr int kTills = 10;
constexpr int kLinesPerTill = 100000;
constexpr int kProducts = 300;
constexpr char kDay[] = "240695";

std::string Line(int i) { return bench::TillDayLine(i, i % kProducts); }

struct Store {
  testing::PgServer& pg = testing::PgServer::Shared();
  pq::Connection c;
  pq::Connection till;  // a till's own role, for what a till asks
  bool ok = false;
  Store() {
    if (!pg.ok()) return;
    const std::string db = pg.NewDatabase();
    c = pq::Connection::Open(pg.AdminConninfo(db));
    central::Migrate(c);
    // A pattern of lines, repeated over the slots of each till.
    std::vector<std::string> pattern;
    for (int i = 0; i < 3000; ++i) pattern.push_back(Line(i));
    const pq::Limits long_limits{std::chrono::minutes(10), -1};
    for (int t = 0; t < kTills; ++t) {
      const std::string till = "cassa" + std::to_string(t);
      c.Exec("INSERT INTO quilop.tills (name, role_name) VALUES ($1, $2)",
             pq::Params().Text(till).Text("quilop_till_" + till));
      c.Exec("INSERT INTO quilop.till_status (till, lines_waiting) VALUES ($1, 0)", pq::Params().Text(till));
      c.Exec(
          "INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) "
          "SELECT $1, $2, md5($1), s, ($3::bytea[])[1 + (s + $4) % cardinality($3::bytea[])] "
          "FROM generate_series(1, $5) AS s",
          pq::Params().Text(till).Text(kDay).BytesArray(pattern).Int(t * 13).Int(kLinesPerTill), long_limits);
    }
    // Another day beside it, as a festival of several days has.
    c.Exec("INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) "
           "SELECT 'cassa0', '250695', md5('x'), s, $1 FROM generate_series(1, 100000) AS s",
           pq::Params().Bytes(pattern[1]), long_limits);
    c.ExecScript("VACUUM ANALYZE quilop.sale_lines");
    central::AddTill(c, "banco", "pw-banco");
    till = pq::Connection::Open(pg.Conninfo(db, "quilop_till_banco") + " password=pw-banco");
    ok = true;
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

constexpr std::string_view kPlainGroupBy =
    "SELECT code, sum(quantity), sum(amount) FROM quilop.sale_lines WHERE day = $1 GROUP BY code";
constexpr std::string_view kPlainSum = "SELECT sum(amount) FROM quilop.sale_lines WHERE day = $1";

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double g_sales_ratio = 0;
double g_takings_ratio = 0;
double g_portions_ratio = 0;

// Both statements in turn, each iteration; the ratio of their total times.
template <typename Combined, typename Plain>
void Alternate(benchmark::State& state, Combined&& combined, Plain&& plain, double& ratio) {
  Store& s = TheStore();
  if (!s.ok) {
    state.SkipWithError(("no PostgreSQL: " + s.pg.skip_reason()).c_str());
    return;
  }
  std::chrono::steady_clock::duration a{}, b{};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    combined(s.c);
    auto t1 = std::chrono::steady_clock::now();
    plain(s.c);
    auto t2 = std::chrono::steady_clock::now();
    a += t1 - t0;
    b += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["combined_ms"] = Seconds(a) * 1000 / n;
  state.counters["plain_ms"] = Seconds(b) * 1000 / n;
  ratio = Seconds(a) / Seconds(b);
  state.counters["ratio"] = ratio;
}

void BM_CombinedSalesVsPlainGroupBy(benchmark::State& state) {
  Alternate(
      state,
      [](pq::Connection& c) {
        const CombinedSales sales = central::ReadCombinedSales(c, kDay);
        // Products whose every line is a free or a deleted one: 21 of the 300.
        if (sales.products.size() != kProducts - 21) {
          std::fprintf(stderr, "wrong figures: %zu products\n", sales.products.size());
          std::abort();
        }
        benchmark::DoNotOptimize(sales);
      },
      [](pq::Connection& c) { benchmark::DoNotOptimize(c.Exec(kPlainGroupBy, pq::Params().Text(kDay))); },
      g_sales_ratio);
}

void BM_CombinedTakingsVsPlainSum(benchmark::State& state) {
  Alternate(
      state, [](pq::Connection& c) { benchmark::DoNotOptimize(central::ReadCombinedTakings(c, kDay)); },
      [](pq::Connection& c) { benchmark::DoNotOptimize(c.Exec(kPlainSum, pq::Params().Text(kDay))); },
      g_takings_ratio);
}

// The festival's portions of 10 codes (one in 30 of the day's products),
// as the shipper fetches them.
void BM_FestivalSoldVsPlainGroupBy(benchmark::State& state) {
  std::vector<std::string> codes;
  for (int p = 0; p < kProducts; p += 30)
    codes.push_back({static_cast<char>('A' + p / 100), static_cast<char>('0' + p % 100 / 10),
                     static_cast<char>('0' + p % 10)});
  Alternate(
      state,
      [&](pq::Connection&) {
        pq::Result r = TheStore().till.Exec("SELECT code, sold FROM quilop.festival_sold($1, $2::bytea[])",
                                            pq::Params().Text(kDay).BytesArray(codes));
        if (r.Rows() != static_cast<int>(codes.size())) {
          std::fprintf(stderr, "wrong figures: %d codes\n", r.Rows());
          std::abort();
        }
        benchmark::DoNotOptimize(r);
      },
      [](pq::Connection& c) { benchmark::DoNotOptimize(c.Exec(kPlainGroupBy, pq::Params().Text(kDay))); },
      g_portions_ratio);
}

BENCHMARK(BM_CombinedSalesVsPlainGroupBy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CombinedTakingsVsPlainSum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FestivalSoldVsPlainGroupBy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace quilop

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("combined sales by product / plain GROUP BY: %.2f (goal: at most 1.5)\n", quilop::g_sales_ratio);
  std::printf("combined takings / plain SUM:              %.2f (goal: at most 1.2)\n", quilop::g_takings_ratio);
  std::printf("festival portions, 10 codes / plain GROUP BY: %.2f (goal: below 1)\n", quilop::g_portions_ratio);
  return 0;
}
