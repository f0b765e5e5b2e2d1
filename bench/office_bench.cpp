// The office page over a festival day of a million lines and 200 products.
//
// 1. The day's figures as the page gets them (one reading of the file for
//    takings, receipts, lines, sales by product and 20,000 parts for the
//    hours; the report's order; the JSON) against quilop-export by-product
//    on the same day (the sales by product and its CSV, into nothing as on
//    a pipe). Goal: within 1.5 times.
// 2. Requests per second on the page's figures (GET /api/giorno/DAY with a
//    session, keep-alive) from 50 clients on 127.0.0.1, against the same
//    library serving the same bytes from a handler that does nothing else,
//    measured in the same run.
//
// Runs in a fresh folder under the current one (QUILOP_BENCH_DIR picks
// another parent); the day file is read from the page cache.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
#include "office/day_watch.h"
#include "office/office_server.h"
#include "office/page_json.h"
#include "platform/retry.h"
#include "platform/storage/csv.h"
#include "platform/storage/files.h"
#include "records/day_csv.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "records/sale_line_record.h"
#include "records/users_table.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSlots = 1000000;
constexpr int kProducts = 200;
constexpr char kDay[] = "240695";
constexpr int kParts = 20000;  // an evening watched second by second

void MakeDay() {
  WriteFileAtomic(DaySalesFileName(kDay), bench::BusyDayBytes(kSlots, kProducts));
  WriteReceiptCounter(kDay, kSlots / 4, FileEnv::Real());
  Retry no_trap;
  ResetUsersTable(no_trap, "segreto");
}

void BM_ExportByProduct(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    csv::Writer out(',', [&](std::string_view chunk) { bytes += chunk.size(); });
    Retry no_trap;
    SlotFile day = OpenDaySalesFile(no_trap, kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
    WriteSalesByProductCsv(day, out);
    out.Flush();
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_OfficeDayFigures(benchmark::State& state) {
  std::vector<std::int64_t> starts;
  for (int i = 0; i < kParts; ++i) starts.push_back(1 + static_cast<std::int64_t>(i) * (kSlots / kParts));
  for (auto _ : state) {
    Retry no_trap;
    SlotFile day = OpenDaySalesFile(no_trap, kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
    office::DayView view;
    view.day_name = kDay;
    view.date = "24-06-1995";
    view.exists = true;
    view.figures = ReadDayFigures(day, starts);
    view.figures.products = InReportOrder(std::move(view.figures.products));
    benchmark::DoNotOptimize(office::DayJson(view));
  }
}

struct RunningOffice {
  office::OfficeServer server{office::ServerOptions{"127.0.0.1", 0, "", "", nullptr}};
  int port = server.Bind();
  std::thread thread{[this] { server.Run(); }};
  std::string cookie;
  RunningOffice() {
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

void BM_OfficeRequests(benchmark::State& state) {
  static RunningOffice office;
  const std::string path = std::string("/api/giorno/") + kDay;
  for (auto _ : state) state.counters["requests_per_s"] = bench::Hammer(office.port, path, office.cookie);
}

// The same library and the same bytes, from a handler that does nothing.
void BM_PlainServerRequests(benchmark::State& state) {
  const std::string path = std::string("/api/giorno/") + kDay;
  office::DayWatch watch([] { return std::chrono::steady_clock::now(); }, [] { return std::time(nullptr); });
  const int port = bench::PlainServer(path, office::DayJson(*watch.View(kDay)));
  for (auto _ : state) state.counters["requests_per_s"] = bench::Hammer(port, path, "x=y");
}

void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.5);
}

BENCHMARK(BM_ExportByProduct)->Apply(Configure);
BENCHMARK(BM_OfficeDayFigures)->Apply(Configure);
BENCHMARK(BM_OfficeRequests)->Apply(bench::ConfigureRequests);
BENCHMARK(BM_PlainServerRequests)->Apply(bench::ConfigureRequests);

}  // namespace
}  // namespace quilop

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  ::signal(SIGPIPE, SIG_IGN);
  quilop::bench::ScratchFolder folder("office_bench");
  quilop::MakeDay();
  quilop::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMedians, same run:\n");
  const auto& m = reporter.medians;
  if (m.count("BM_OfficeDayFigures") && m.count("BM_ExportByProduct"))
    std::printf("office day figures  %.2fx quilop-export by-product (goal at most 1.5x)\n",
                m.at("BM_OfficeDayFigures") / m.at("BM_ExportByProduct"));
  const auto& r = reporter.rates;
  if (r.count("BM_OfficeRequests") && r.count("BM_PlainServerRequests"))
    std::printf("office requests/s with %d clients: %.0f, %.2f of the library serving fixed bytes (%.0f)\n",
                quilop::bench::kClients, r.at("BM_OfficeRequests"), r.at("BM_OfficeRequests") / r.at("BM_PlainServerRequests"),
                r.at("BM_PlainServerRequests"));
  benchmark::Shutdown();
  return 0;
}
