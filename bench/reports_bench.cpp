// The reports over a festival day of a million lines and 200 products:
// sales by product (on the screen and on paper) and the day's takings, each
// against a minimal program measured in the same run. The references read
// the file in large chunks; one adds quantities and amounts per code in a
// hash map, the other sums the amounts. At the end the ratios are printed:
// sales by product should stay within 1.5 times its reference, the takings
// within 1.2 times theirs.
//
// The spreadsheet exports of the same day (quilop-export day and
// by-product) are measured against the scan that adds up the sales per
// code: the CSV of every line (about 55 MB for the 45 MB day) written into a
// new file of the folder, as --out does before its final flush to the disk,
// and into nothing, which leaves the reading and the formatting alone.
// Exporting a day should take about the time of reading it: the formatting
// within 1.5 times the scan, the file (with the system's copying of 55 MB)
// within 2 times, the sales by product within 1.5 times. What the sales
// screen counts of the day when it opens, for the portions left, is read
// the same way and should stay within 1.5 times the scan.
//
// Runs in a fresh folder under the current one (on the disk a data folder
// would be on); QUILOP_BENCH_DIR picks another parent. The day file is made
// once and read from the page cache, as on a desk that just wrote it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_day.h"
#include "bench_folder.h"
#include "bench_files.h"
#include "desk/desk.h"
#include "platform/retry.h"
#include "platform/clock.h"
#include "platform/storage/files.h"
#include "platform/terminal/scripted_front_end.h"
#include "platform/storage/csv.h"
#include "records/day_csv.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "records/sale_day.h"
#include "records/sale_line_record.h"
#include "screens/reports/daily_takings.h"
#include "screens/reports/sales_by_product.h"

namespace quilop {
namespace {

using bench::NoTrap;

// Tables and files opened as a tool opens them: nobody is asked when a
// device is not ready.
Retry& NoRetry() {
  static Retry none;
  return none;
}

namespace fs = std::filesystem;

constexpr int kSlots = 1000000;
constexpr int kProducts = 200;
constexpr char kDay[] = "240695";  // the day the clock below proposes
constexpr char kPrinterFile[] = "STAMPA.TXT";

// The day every case reads (bench_day.h).
void MakeDay() {
  WriteFileAtomic(DaySalesFileName(kDay), bench::BusyDayBytes(kSlots, kProducts));
}

// Reads the whole file in chunks of whole slots, as plainly as it gets.
template <typename Visit>
void ReadPlainly(Visit&& visit) {
  const int fd = ::open(DaySalesFileName(kDay).c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::vector<unsigned char> buffer((1 << 20) / kSaleLineSize * kSaleLineSize);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    for (std::size_t at = 0; at + kSaleLineSize <= static_cast<std::size_t>(got); at += kSaleLineSize)
      visit(buffer.data() + at);
  }
  ::close(fd);
}

std::int32_t Amount(const unsigned char* slot) {
  return static_cast<std::int32_t>(slot[38] | slot[39] << 8 | slot[40] << 16 |
                                   static_cast<std::uint32_t>(slot[41]) << 24);
}
bool IsSom(const unsigned char* slot) {
  return (slot[4] & 0xDF) == 'S' && (slot[5] & 0xDF) == 'O' && (slot[6] & 0xDF) == 'M';
}

void BM_SalesReference(benchmark::State& state) {
  struct Sums {
    std::int64_t quantity = 0;
    std::int64_t amount = 0;
  };
  for (auto _ : state) {
    std::unordered_map<std::uint32_t, Sums> sums;
    ReadPlainly([&](const unsigned char* slot) {
      const auto quantity = static_cast<std::int16_t>(slot[36] | slot[37] << 8);
      if (quantity == 0 || IsSom(slot)) return;
      Sums& s = sums[slot[4] | slot[5] << 8 | slot[6] << 16];
      s.quantity += quantity;
      s.amount += Amount(slot);
    });
    benchmark::DoNotOptimize(sums);
  }
}

void BM_TakingsReference(benchmark::State& state) {
  for (auto _ : state) {
    std::int64_t total = 0;
    ReadPlainly([&](const unsigned char* slot) {
      if (!IsSom(slot)) total += Amount(slot);
    });
    benchmark::DoNotOptimize(total);
  }
}

// The real screens on a scripted console: Enter confirms the day, every
// other key goes past a page or the result.
template <typename Screen>
void RunScreen(benchmark::State& state, const std::string& keys, Screen&& screen) {
  ScriptedFrontEnd front_end;
  Console con(front_end);
  FixedClock clock("06-24-1995", "23:59:00");
  NoTrap trap;
  Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
  desk.config.printer_name.Set(kPrinterFile);
  for (auto _ : state) {
    front_end.Type(keys);
    screen(desk);
    if (front_end.KeysLeft() != 0) state.SkipWithError("the screen did not take every key");
  }
}

// 200 products: ten pages of 22 and the total.
const std::string kListingKeys = "{Enter}" + std::string(kProducts / 22 + 2, 'x');

void BM_SalesByProductOnScreen(benchmark::State& state) {
  RunScreen(state, kListingKeys, [](Desk& d) { SalesByProduct(d, ReportTo::kScreen); });
}

void BM_SalesByProductPrinted(benchmark::State& state) {
  RunScreen(state, "{Enter}", [](Desk& d) { SalesByProduct(d, ReportTo::kPrinter); });
}

void BM_DailyTakings(benchmark::State& state) {
  RunScreen(state, "{Enter}x", [](Desk& d) { DailyTakings(d); });
}

// Keeps the median of every benchmark, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.5);
}

// What the sales screen counts when it opens a day, for the portions left:
// the quantities of every product line before the receipt in progress, by
// code (SaleDay::SoldBeforeReceipt), against the same reference.
void BM_PortionsSoldAtOpening(benchmark::State& state) {
  NoTrap trap;
  // Every line closed: the receipt in progress starts after them.
  WriteFileAtomic(ReceiptCounterFileName(kDay), " " + std::to_string(kSlots / 4 + 1) + " \r\n");
  SaleDay day(kDay, trap, FileEnv::Real());
  for (auto _ : state) {
    std::map<std::string, std::int64_t> sold = day.SoldBeforeReceipt();
    benchmark::DoNotOptimize(sold);
  }
  day.Close();
}

BENCHMARK(BM_SalesReference)->Apply(Configure);
BENCHMARK(BM_PortionsSoldAtOpening)->Apply(Configure);
BENCHMARK(BM_SalesByProductOnScreen)->Apply(Configure);
BENCHMARK(BM_SalesByProductPrinted)->Apply(Configure);
BENCHMARK(BM_TakingsReference)->Apply(Configure);
BENCHMARK(BM_DailyTakings)->Apply(Configure);

// The figures alone, without screen or work table: where the time goes.
void BM_DayTakingsFigures(benchmark::State& state) {
  for (auto _ : state) {
    SlotFile day = OpenDaySalesFile(NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
    benchmark::DoNotOptimize(DayTakings(day));
  }
}
void BM_SalesPerProductFigures(benchmark::State& state) {
  for (auto _ : state) {
    SlotFile day = OpenDaySalesFile(NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
    benchmark::DoNotOptimize(SalesPerProduct(day));
  }
}
BENCHMARK(BM_DayTakingsFigures)->Apply(Configure);
BENCHMARK(BM_SalesPerProductFigures)->Apply(Configure);

// The exports, as quilop-export makes them: the day file read, every line
// written as CSV through the writer into a file (or into nothing).
template <typename Write>
void Export(benchmark::State& state, bool to_file, Write&& write) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // A new file each time, as the first export of the day makes: putting
    // it over an old one of 60 MB would weigh the file system's freeing of
    // the old one's blocks.
    state.PauseTiming();
    RemoveFileIfExists("export.csv");
    state.ResumeTiming();
    std::optional<FileReplacement> file;
    if (to_file) file.emplace("export.csv");
    csv::Writer out(',', [&](std::string_view chunk) {
      bytes += static_cast<std::int64_t>(chunk.size());
      if (file) file->Write(chunk);
    });
    SlotFile day = OpenDaySalesFile(NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
    write(day, out);
    out.Flush();
    if (file) file->Commit(false);
  }
  state.SetBytesProcessed(bytes);
}

void BM_ExportDayToFile(benchmark::State& state) { Export(state, true, WriteDayLinesCsv); }
void BM_ExportDayFormattingOnly(benchmark::State& state) { Export(state, false, WriteDayLinesCsv); }
void BM_ExportByProduct(benchmark::State& state) {
  Export(state, true, [](SlotFile& day, csv::Writer& out) { WriteSalesByProductCsv(day, out); });
}
BENCHMARK(BM_ExportDayToFile)->Apply(Configure);
BENCHMARK(BM_ExportDayFormattingOnly)->Apply(Configure);
BENCHMARK(BM_ExportByProduct)->Apply(Configure);

}  // namespace
}  // namespace quilop

int main(int argc, char** argv) {
  // The real runs and their references take turns, so a machine that gets
  // busier during the run weighs on both alike; a flag given here wins.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  quilop::bench::ScratchFolder folder("reports_bench");
  quilop::MakeDay();
  quilop::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* real, const char* reference, double limit) {
    const auto r = reporter.medians.find(real);
    const auto ref = reporter.medians.find(reference);
    if (r == reporter.medians.end() || ref == reporter.medians.end()) return;
    std::printf("%-28s %.2fx %s (at most %.1fx)\n", real, r->second / ref->second, reference, limit);
  };
  std::printf("\nMedian times, same run:\n");
  ratio("BM_SalesByProductOnScreen", "BM_SalesReference", 1.5);
  ratio("BM_SalesByProductPrinted", "BM_SalesReference", 1.5);
  ratio("BM_DailyTakings", "BM_TakingsReference", 1.2);
  ratio("BM_PortionsSoldAtOpening", "BM_SalesReference", 1.5);
  ratio("BM_ExportDayFormattingOnly", "BM_SalesReference", 1.5);
  ratio("BM_ExportDayToFile", "BM_SalesReference", 2.0);
  ratio("BM_ExportByProduct", "BM_SalesReference", 1.5);
  benchmark::Shutdown();
  return 0;
}
