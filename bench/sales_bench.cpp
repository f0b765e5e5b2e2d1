// The cashier's path at full speed: 10,000 lines typed on the sales screen
// through the scripted front end into a real day sales file, in receipts
// of 20 lines each closed with 999 and printed to a file (to a device in
// synced_device).
//  - SellLines/no_sync: the CPU time of a line ("per_line": editor,
//    catalogue lookup, drawing, the slot write, a twentieth of a receipt's
//    closing and printing) with every sync left out: the fdatasync of each
//    slot, those of the counter's and the printed mark's replacements, and
//    the printer file's at the end of each receipt; the goal is under 12
//    microseconds;
//  - SellLines/synced: the wall time of a line as the desk runs, each slot
//    on the disk before the next key is read ("per_line"), beside the floor
//    the disk sets, measured in the same run, alternating with the desk:
//    a minimal program that writes the 45 bytes of each line with pwrite
//    and flushes them with fdatasync ("floor"), and the same that also
//    replaces the counter file atomically once a receipt, the usual way
//    ("floor_counter": a new temporary file written and flushed, renamed
//    over the counter, the folder flushed) and the cheapest way
//    ("floor_swap": the counter's spare written in place and flushed,
//    swapped with the counter by renameat2 RENAME_EXCHANGE, the folder
//    flushed; the desk's own way since it found it). "ratio" is per_line /
//    floor_counter, the goal 1.10 at most; "ratio_swap" per_line /
//    floor_swap, the stricter figure; "ratio_no_counter" per_line / floor;
//    "ratio_median" and "ratio_swap_median" the medians of the same ratios
//    taken round by round (below);
//  - SellLines/synced_device: the same with the receipts printed to a
//    device (/dev/null), as a till's receipt printer is one: its printout
//    written, with no sync of a printer file at the end of each receipt.
//
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_folder.h"
#include "bench_files.h"
#include "desk/desk.h"
#include "desk/error_trap.h"
#include "install/installer.h"
#include "platform/retry.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/storage/files.h"
#include "platform/terminal/scripted_front_end.h"
#include "platform/storage/slot_file.h"
#include "records/day_files.h"
#include "records/products_table.h"
#include "records/ticket_form.h"
#include "screens/sales/sales_screen.h"

namespace quilop {
namespace {

using bench::NoSyncEnv;
using bench::NoSyncPrinterEnv;
using bench::NoTrap;

// Tables and files opened as a tool opens them: nobody is asked when a
// device is not ready.
Retry& NoRetry() {
  static Retry none;
  return none;
}

namespace fs = std::filesystem;

constexpr int kLines = 10000;
constexpr int kLinesPerReceipt = 20;
constexpr char kDay[] = "240695";  // the fixed clock's day

// The data folder, made once: the demo catalogue, the ticket form.
struct Folder {
  bench::ScratchFolder scratch{"sales_bench"};
  Folder() {
    CreateProductsTable(NoRetry());
    Table products = OpenProductsTable(NoRetry());
    for (const ProductRecord& p : DemoCatalogue()) products.Insert(ProductToRow(p));
    products.Close();
    WriteFileAtomic(kTicketFormFile, TicketFormText("Sagra del Tortello"));
  }
};

// The day, then 10,000 lines: the 21 products of the demo catalogue in
// turn, a quantity typed before every third, a receipt closed every 20
// lines with the payment left empty, then End.
std::string CashierScript(int lines = kLines) {
  std::string s = "{Enter}";
  for (int i = 0; i < lines; ++i) {
    if (i % 3 == 0) s += "2{Enter}";
    const int code = 1 + i % 21;
    s += (code < 10 ? "00" : "0") + std::to_string(code) + "{Enter}";
    if ((i + 1) % kLinesPerReceipt == 0) s += "999{Enter}{Enter}";
  }
  return s + "{End}";
}

void SellLines(benchmark::State& state, FileEnv& env, PrinterEnv& printers) {
  static Folder folder;
  static const std::string script = CashierScript();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFileIfExists(DaySalesFileName(kDay));
    RemoveFileIfExists(ReceiptCounterFileName(kDay));
    auto keys = std::make_unique<ScriptedFrontEnd>(script);
    Console con(*keys);
    FixedClock clock;
    NoTrap trap;
    Desk desk(con, clock, trap, FileEnv::Real(), printers);
    desk.current_user.code.Set("001");
    desk.config.printer_name.Set("STAMPA.TXT");
    state.ResumeTiming();
    SalesScreen(desk, env);
    state.PauseTiming();
    if (keys->KeysLeft() != 0 || fs::file_size(DaySalesFileName(kDay)) != 45u * kLines) std::abort();
    state.ResumeTiming();
  }
  state.counters["per_line"] =
      benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: each line's 45 bytes written at the next slot and flushed,
// nothing else; with a counter, the counter file is also replaced
// atomically after every 20th line: kRename as such a program is usually
// written (a new temporary file written and flushed, renamed over the
// counter, the folder flushed), kSwap the cheapest atomic way there is on
// this disk (the counter's spare, the file it replaced the last time,
// written in place and flushed, swapped with the counter in one step by
// renameat2 with RENAME_EXCHANGE, the folder flushed), which is the way
// the desk takes. Microseconds a line, wall.
enum class FloorCounter { kNone, kRename, kSwap };
double FloorUs(FloorCounter counter, int lines) {
  const int fd = ::open("FLOOR.DAT", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || dir < 0) std::abort();
  if (counter == FloorCounter::kSwap) {
    // The two files the swaps take in turn, there before the run.
    for (const char* name : {"FLOOR.NUM", "FLOOR.NUM.spare"}) {
      const int t = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (t < 0 || ::write(t, " 0 \r\n", 5) != 5 || ::fdatasync(t) != 0 || ::close(t) != 0) std::abort();
    }
    if (::fsync(dir) != 0) std::abort();
  }
  char line[45];
  std::memset(line, 'x', sizeof line);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < lines; ++i) {
    if (::pwrite(fd, line, sizeof line, static_cast<off_t>(i) * 45) != 45 || ::fdatasync(fd) != 0) std::abort();
    if (counter == FloorCounter::kNone || (i + 1) % kLinesPerReceipt != 0) continue;
    const std::string text = " " + std::to_string((i + 1) / kLinesPerReceipt) + " \r\n";
    const auto size = static_cast<ssize_t>(text.size());
    if (counter == FloorCounter::kRename) {
      const int t = ::open("FLOOR.NUM.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (t < 0 || ::write(t, text.data(), text.size()) != size || ::fdatasync(t) != 0 || ::close(t) != 0 ||
          ::rename("FLOOR.NUM.tmp", "FLOOR.NUM") != 0 || ::fsync(dir) != 0)
        std::abort();
    } else {
      const int t = ::open("FLOOR.NUM.spare", O_WRONLY | O_CLOEXEC);
      if (t < 0 || ::pwrite(t, text.data(), text.size(), 0) != size || ::ftruncate(t, size) != 0 ||
          ::fdatasync(t) != 0 || ::close(t) != 0 ||
          ::renameat2(AT_FDCWD, "FLOOR.NUM.spare", AT_FDCWD, "FLOOR.NUM", RENAME_EXCHANGE) != 0 ||
          ::fsync(dir) != 0)
        std::abort();
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  ::close(dir);
  ::unlink("FLOOR.DAT");
  ::unlink("FLOOR.NUM");
  ::unlink("FLOOR.NUM.spare");
  return us;
}

// The desk selling that many lines (a new day each time), wall,
// microseconds.
double DeskUs(FileEnv& env, int lines, const char* printer) {
  const std::string script = CashierScript(lines);
  RemoveFileIfExists(DaySalesFileName(kDay));
  RemoveFileIfExists(ReceiptCounterFileName(kDay));
  auto keys = std::make_unique<ScriptedFrontEnd>(script);
  Console con(*keys);
  FixedClock clock;
  NoTrap trap;
  Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
  desk.current_user.code.Set("001");
  desk.config.printer_name.Set(printer);
  const auto start = std::chrono::steady_clock::now();
  SalesScreen(desk, env);
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  if (keys->KeysLeft() != 0 || fs::file_size(DaySalesFileName(kDay)) != 45u * static_cast<unsigned>(lines))
    std::abort();
  return us;
}

void BM_SellLines_NoSync(benchmark::State& state) {
  NoSyncEnv env;
  NoSyncPrinterEnv printers;
  SellLines(state, env, printers);
}
// The median of the ratios of the turns, each of the desk against the
// floor of the same round.
double MedianRatio(const std::vector<double>& desk, const std::vector<double>& floor) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < desk.size(); ++i) ratios.push_back(desk[i] / floor[i]);
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  return n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

// A shared disk grows slower and faster by the second: the four run in
// rounds of one turn of 1,000 lines each, each first, second, third and
// fourth as often, 12,000 lines each in all. The ratios of the sums are
// given, and the medians of the rounds' ratios ("_median"), which a burst
// of someone else's writing during one round does not move (a burst that
// falls on the floors' turns and not the desk's, or the other way round,
// moves a ratio of sums by half and more on a shared machine).
void SellLinesSynced(benchmark::State& state, const char* printer) {
  static Folder folder;
  constexpr int kTurn = 1000;
  constexpr int kTurns = 12;
  std::vector<double> desk, floor, floor_counter, floor_swap;
  for (auto _ : state) {
    for (int turn = 0; turn < kTurns; ++turn) {
      for (int k = 0; k < 4; ++k) {
        switch ((turn + k) % 4) {
          case 0: floor.push_back(FloorUs(FloorCounter::kNone, kTurn)); break;
          case 1: floor_counter.push_back(FloorUs(FloorCounter::kRename, kTurn)); break;
          case 2: floor_swap.push_back(FloorUs(FloorCounter::kSwap, kTurn)); break;
          default: desk.push_back(DeskUs(FileEnv::Real(), kTurn, printer)); break;
        }
      }
    }
  }
  const auto sum = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
  const double lines = static_cast<double>(kTurn) * kTurns * static_cast<double>(state.iterations());
  state.counters["per_line_us"] = sum(desk) / lines;
  state.counters["floor_us"] = sum(floor) / lines;
  state.counters["floor_counter_us"] = sum(floor_counter) / lines;
  state.counters["floor_swap_us"] = sum(floor_swap) / lines;
  state.counters["ratio"] = sum(desk) / sum(floor_counter);
  state.counters["ratio_swap"] = sum(desk) / sum(floor_swap);
  state.counters["ratio_no_counter"] = sum(desk) / sum(floor);
  state.counters["ratio_median"] = MedianRatio(desk, floor_counter);
  state.counters["ratio_swap_median"] = MedianRatio(desk, floor_swap);
}

void BM_SellLines_Synced(benchmark::State& state) { SellLinesSynced(state, "STAMPA.TXT"); }
void BM_SellLines_SyncedDevice(benchmark::State& state) { SellLinesSynced(state, "/dev/null"); }

BENCHMARK(BM_SellLines_NoSync)->Name("SellLines/no_sync")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SellLines_Synced)->Name("SellLines/synced")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SellLines_SyncedDevice)
    ->Name("SellLines/synced_device")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace quilop

BENCHMARK_MAIN();
