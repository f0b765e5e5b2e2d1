// What the terminal front end costs and sends on the program's real
// screens: the main menu, the line editor (the prompt box of a search) and
// the product archive.
//
//   Writer/<screen>   a held key: one frame per key. The pages the real
//                     screen shows after each key, recorded once, turned
//                     into bytes by the writer: CPU per frame and bytes per
//                     frame.
//   Flood/<screen>    the real terminal front end on a pseudo terminal,
//                     keys arriving faster than they are read (a paste, a
//                     held key on a slow link): CPU of the program's thread
//                     per key, and the bytes the terminal received per key.
//   Keys/<screen>     a key typed alone: keys sent one at a time through a
//                     pseudo terminal, each once the frame of the last has
//                     arrived and the program waits again. CPU of the
//                     program's thread per key and its system calls per
//                     key, beside a minimal raw-tty loop measured the same
//                     way in the same run (poll, read a key, write a reply
//                     of the same size as the program's frames): "ratio"
//                     is the program's CPU over the loop's, the goal 1.3
//                     at most, and "calls/key" at most 4. The calls are
//                     counted by the kernel's syscall tracepoint for the
//                     one thread (perf_event_open, no ptrace); where that
//                     is refused, only the reads and writes are counted
//                     (/proc/self/task/TID/io, "rw_calls/key").
//   Memory/MainMenu   quilop's peak memory (VmHWM) once it shows the main
//                     menu after a login on a lone till, beside the peak of
//                     library_floor, a program that has the libraries of a
//                     lone till (SQLite, libcrypto, the C++ library; no
//                     libpq) do what the desk has them do until then and
//                     nothing more: "ratio", the goal 1.1 at most.
//   StartUp/<kind>    quilop itself on a pseudo terminal: time from start
//                     to the login screen, with a terminal that answers the
//                     device-attributes query (tmux, xterm) and one that
//                     never answers anything.
//
// Run from the build folder (bench/terminal_bench); StartUp needs quilop and
// quilop-init built next to it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desk/desk.h"
#include "install/installer.h"
#include "program/program.h"
#include "toolkit/editors/editors.h"
#include "toolkit/menus/menu.h"
#include "platform/retry.h"
#include "platform/terminal/ansi_writer.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/terminal_front_end.h"
#include "screens/products/archive.h"
#include "records/product_record.h"
#include "records/products_table.h"

#ifndef QUILOP_BUILD_DIR
#define QUILOP_BUILD_DIR "."
#endif
#ifndef QUILOP_BENCH_BUILD_DIR
#define QUILOP_BENCH_BUILD_DIR "."
#endif

namespace quilop {
namespace {

// Tables and files opened as a tool opens them: nobody is asked when a
// device is not ready.
Retry& NoRetry() {
  static Retry none;
  return none;
}

namespace fs = std::filesystem;

// A key as the terminal sends it and as the console reports it.
struct Key {
  std::string bytes;
  std::string code;
};

const Key kDownKey{"\x1b[B", key::Extended(key::kDown)};
const Key kRightKey{"\x1b[C", key::Extended(key::kRight)};
const Key kLeftKey{"\x1b[D", key::Extended(key::kLeft)};
const Key kEnterKey{"\r", key::Char(key::kEnter)};
const Key kEscKey{"\x1b", key::Char(key::kEsc)};
const Key kBackspaceKey{"\x7f", key::Char(key::kBackspace)};
Key Letter(char c) { return {std::string(1, c), std::string(1, c)}; }

struct Screen {
  const char* name;
  std::function<void(Desk&)> run;
  // One cycle of keys that brings the screen back to the page it started
  // from; a flood repeats it, and the key that leaves the screen ends it.
  std::vector<Key> cycle;
  Key leave;
};

// The archive's demo catalogue has this many products.
int CatalogueSize() { return static_cast<int>(DemoCatalogue().size()); }

std::vector<Screen> Screens() {
  std::vector<Screen> screens;
  screens.push_back({"MainMenu", [](Desk& desk) { RunMenu(desk.con, desk.retry, kMainMenuFile); },
                     std::vector<Key>(4, kDownKey), kEnterKey});
  // The search box of the archive: a 30-cell field; a word typed, then
  // taken back with Backspace.
  std::vector<Key> typing;
  for (char c : std::string("Salamella")) typing.push_back(Letter(c));
  for (int i = 0; i < 9; ++i) typing.push_back(kBackspaceKey);
  screens.push_back(
      {"LineEditor",
       [](Desk& desk) { AskText(desk.con, desk.insert_mode, "Inserire la descrizione"); },
       typing, kEnterKey});
  // Through the catalogue and back, a product at a time.
  std::vector<Key> browse(static_cast<std::size_t>(CatalogueSize() - 1), kRightKey);
  browse.insert(browse.end(), static_cast<std::size_t>(CatalogueSize() - 1), kLeftKey);
  screens.push_back({"Archive", [](Desk& desk) { ProductArchive(desk); }, browse, kEscKey});
  return screens;
}

// A data folder for the whole run, made the way quilop-init makes one.
void PrepareDataFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/quilop-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  fs::current_path(pattern);
  std::ofstream(kMainMenuFile, std::ios::binary) << MainMenuText();
  CreateProductsTable(NoRetry());
  Table products = OpenProductsTable(NoRetry());
  for (const ProductRecord& p : DemoCatalogue()) products.Insert(ProductToRow(p));
}

struct NoPrinterTrap : DeviceTrap {
  void DeviceNotReady(int, Device) override { throw ProgramEnd{4}; }
};

// Plays a script of console keys and keeps every page shown.
struct RecordingFrontEnd : FrontEnd {
  void Show(const Page& page, const CursorState& cursor) override {
    pages.push_back(page);
    cursors.push_back(cursor);
  }
  std::string ReadKey(int) override {
    if (next == keys.size()) throw std::runtime_error("the screen wants more keys");
    return keys[next++];
  }
  void Tone(int, int) override {}
  std::vector<std::string> keys;
  std::size_t next = 0;
  std::vector<Page> pages;
  std::vector<CursorState> cursors;
};

std::int64_t ThreadCpuNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void BM_Writer(benchmark::State& state, const Screen& screen) {
  PrepareDataFolder();
  // The pages of one cycle: the page waiting for the cycle's first key,
  // then the page after each key.
  RecordingFrontEnd keys;
  for (int round = 0; round < 2; ++round)
    for (const Key& k : screen.cycle) keys.keys.push_back(k.code);
  keys.keys.push_back(screen.leave.code);
  {
    Console con(keys);
    FixedClock clock;
    NoPrinterTrap trap;
    Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    screen.run(desk);
  }
  const std::size_t n = screen.cycle.size();
  if (keys.pages.size() < 2 * n + 1 || !(keys.pages[n] == keys.pages[2 * n])) {
    state.SkipWithError("the cycle does not bring the screen back");
    return;
  }
  AnsiWriter writer;
  writer.Frame(keys.pages[n], keys.cursors[n]);
  std::size_t bytes = 0, i = 1;
  for (auto _ : state) {
    bytes += writer.Frame(keys.pages[n + i], keys.cursors[n + i]).size();
    i = i == n ? 1 : i + 1;
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_Repaint(benchmark::State& state) {
  PrepareDataFolder();
  RecordingFrontEnd keys;
  keys.keys = {kEnterKey.code};
  {
    Console con(keys);
    RunMenu(con, NoRetry(), kMainMenuFile);
  }
  AnsiWriter writer;
  std::size_t bytes = 0;
  for (auto _ : state) {
    writer.Invalidate();  // as after a resize
    bytes += writer.Frame(keys.pages.back(), keys.cursors.back()).size();
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// A pseudo terminal of 80 x 25: the bench holds the terminal's side.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      throw std::runtime_error("no pseudo terminal");
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo terminal");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ::ioctl(master, TIOCSWINSZ, &ws);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    ::close(master);
  }
  int master = -1;
  int slave = -1;
};

// Reads everything the program sends until it has seen the mark twice.
class Drain {
 public:
  static constexpr char kMark[] = "\x1b_quilop-bench\x1b\\";
  explicit Drain(int fd) : thread_([this, fd] { Run(fd); }) {}
  ~Drain() {
    if (thread_.joinable()) thread_.join();
  }
  // The number of bytes between the two marks.
  std::size_t Between() {
    if (thread_.joinable()) thread_.join();
    const std::size_t first = seen_.find(kMark);
    if (first == std::string::npos) return 0;
    const std::size_t second = seen_.find(kMark, first + 1);
    if (second == std::string::npos) return 0;
    return second - first - (sizeof kMark - 1);
  }

 private:
  void Run(int fd) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      seen_.append(buffer, static_cast<std::size_t>(n));
      const std::size_t first = seen_.find(kMark);
      if (first != std::string::npos && seen_.find(kMark, first + 1) != std::string::npos) return;
    }
  }
  std::string seen_;
  std::thread thread_;
};

void BM_Flood(benchmark::State& state, const Screen& screen) {
  PrepareDataFolder();
  const int rounds = static_cast<int>(state.range(0));
  std::string flood;
  for (int r = 0; r < rounds; ++r)
    for (const Key& k : screen.cycle) flood += k.bytes;
  flood += screen.leave.bytes;
  const double keys = static_cast<double>(rounds) * static_cast<double>(screen.cycle.size()) + 1;
  double cpu_ns = 0, bytes = 0;
  for (auto _ : state) {
    Pty pty;
    std::size_t between = 0;
    {
      Drain drain(pty.master);
      {
        TerminalFrontEnd::Options options;
        options.in_fd = options.out_fd = pty.slave;
        TerminalFrontEnd front_end(options);
        Console con(front_end);
        FixedClock clock;
        NoPrinterTrap trap;
        Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
        [[maybe_unused]] ssize_t w = ::write(pty.slave, Drain::kMark, sizeof Drain::kMark - 1);
        std::thread feeder([&] {
          std::size_t sent = 0;
          while (sent < flood.size()) {
            const ssize_t n = ::write(pty.master, flood.data() + sent, flood.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
        });
        const std::int64_t before = ThreadCpuNs();
        screen.run(desk);
        cpu_ns += static_cast<double>(ThreadCpuNs() - before);
        feeder.join();
        w = ::write(pty.slave, Drain::kMark, sizeof Drain::kMark - 1);
      }
      between = drain.Between();
    }
    bytes += static_cast<double>(between);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["keys"] = keys;
  state.counters["cpu_us/key"] = cpu_ns / runs / keys / 1000.0;
  state.counters["bytes/key"] = bytes / runs / keys;
  state.counters["bytes"] = bytes / runs;
}

// The system calls of one thread, counted by the kernel: the syscall
// tracepoint, read through perf_event_open. Valid() is false where the
// kernel refuses (no tracefs, perf events not allowed); Calls() then falls
// back to the reads and writes of /proc/self/task/TID/io.
class SyscallCounter {
 public:
  explicit SyscallCounter(pid_t tid) : tid_(tid) {
    for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
      std::ifstream in(path);
      long id = -1;
      if (!(in >> id)) continue;
      perf_event_attr attr{};
      attr.type = PERF_TYPE_TRACEPOINT;
      attr.size = sizeof attr;
      attr.config = static_cast<std::uint64_t>(id);
      fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
      if (fd_ >= 0) break;
    }
  }
  ~SyscallCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Valid() const { return fd_ >= 0; }
  std::uint64_t Calls() const {
    if (fd_ >= 0) {
      std::uint64_t n = 0;
      if (::read(fd_, &n, sizeof n) == sizeof n) return n;
      return 0;
    }
    std::ifstream in("/proc/self/task/" + std::to_string(tid_) + "/io");
    std::string key;
    std::uint64_t value = 0, total = 0;
    while (in >> key >> value)
      if (key == "syscr:" || key == "syscw:") total += value;
    return total;
  }

 private:
  pid_t tid_;
  int fd_ = -1;
};

// The context switches of one thread so far, voluntary (it waited) and
// not (the scheduler took the CPU from it).
std::pair<double, double> SwitchesOf(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string key;
  double voluntary = 0, forced = 0;
  while (in >> key) {
    if (key == "voluntary_ctxt_switches:") in >> voluntary;
    if (key == "nonvoluntary_ctxt_switches:") in >> forced;
  }
  return {voluntary, forced};
}

std::int64_t CpuNsOf(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The terminal's side: reads what the program sends until it has sent
// something and then nothing for a moment (it waits for a key again).
std::size_t ReadFrame(int master) {
  std::size_t got = 0;
  char buffer[65536];
  for (;;) {
    pollfd pfd{master, POLLIN, 0};
    // Up to a second for the frame to begin, then 2 ms of quiet ends it.
    if (::poll(&pfd, 1, got == 0 ? 1000 : 2) <= 0) return got;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return got;
    got += static_cast<std::size_t>(n);
  }
}

// The floor: a raw terminal loop that waits for a key, reads it and writes
// a reply of reply_bytes, until it reads the byte 'q'.
void RawLoop(int fd, std::size_t reply_bytes) {
  termios raw{};
  ::tcgetattr(fd, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  const std::string reply(std::max<std::size_t>(reply_bytes, 1), 'x');
  char buffer[512];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, -1) <= 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || buffer[n - 1] == 'q') return;
    if (::write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
  }
}

pid_t ThisTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// One reading thread as the typist sees it: its CPU clock, its tid.
struct Reader {
  clockid_t clock{};
  pid_t tid = 0;
  static Reader This() {
    Reader r;
    ::pthread_getcpuclockid(::pthread_self(), &r.clock);
    r.tid = ThisTid();
    return r;
  }
};

// What the keys cost the program and the loop, key by key.
struct KeyCosts {
  std::vector<double> desk_ns, raw_ns;  // each key's CPU
  std::pair<double, double> desk_switches, raw_switches;  // voluntary, forced
  double desk_calls = 0, raw_calls = 0;
  double desk_bytes = 0;
  bool counted = true;
};

// The screen on the front end in this thread, the raw loop in another, and
// a typist that gives each key in turn to the program and to the loop, so
// both meet the machine as it is at that moment (a shared machine changes
// by the second); each key waits for the frame of the last. With count,
// the system calls of both are counted instead of their CPU (the
// tracepoint costs a little CPU on each call).
KeyCosts TypeAlone(const Screen& screen, const std::vector<std::string>& keys, std::size_t reply, bool count) {
  Pty desk_tty, raw_tty;
  TerminalFrontEnd::Options options;
  options.in_fd = options.out_fd = desk_tty.slave;
  TerminalFrontEnd front_end(options);
  Console con(front_end);
  FixedClock clock;
  NoPrinterTrap trap;
  Desk desk(con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
  const Reader program = Reader::This();
  std::optional<Reader> loop;
  std::mutex m;
  std::condition_variable ready;
  std::thread raw([&] {
    {
      std::lock_guard<std::mutex> lock(m);
      loop = Reader::This();
    }
    ready.notify_one();
    RawLoop(raw_tty.slave, reply);
  });
  KeyCosts costs;
  std::thread typist([&] {
    {
      std::unique_lock<std::mutex> lock(m);
      ready.wait(lock, [&] { return loop.has_value(); });
    }
    ReadFrame(desk_tty.master);  // the first screen
    std::optional<SyscallCounter> desk_calls, raw_calls;
    if (count) {
      desk_calls.emplace(program.tid);
      raw_calls.emplace(loop->tid);
      costs.counted = desk_calls->Valid() && raw_calls->Valid();
    }
    const std::uint64_t desk_before = count ? desk_calls->Calls() : 0;
    const std::uint64_t raw_before = count ? raw_calls->Calls() : 0;
    const auto desk_switched = SwitchesOf(program.tid);
    const auto raw_switched = SwitchesOf(loop->tid);
    for (const std::string& k : keys) {
      std::int64_t before = CpuNsOf(program.clock);
      if (::write(desk_tty.master, k.data(), k.size()) != static_cast<ssize_t>(k.size())) break;
      costs.desk_bytes += static_cast<double>(ReadFrame(desk_tty.master));
      costs.desk_ns.push_back(static_cast<double>(CpuNsOf(program.clock) - before));
      before = CpuNsOf(loop->clock);
      if (::write(raw_tty.master, "k", 1) != 1) break;
      ReadFrame(raw_tty.master);
      costs.raw_ns.push_back(static_cast<double>(CpuNsOf(loop->clock) - before));
    }
    const auto desk_now = SwitchesOf(program.tid);
    const auto raw_now = SwitchesOf(loop->tid);
    costs.desk_switches = {desk_now.first - desk_switched.first, desk_now.second - desk_switched.second};
    costs.raw_switches = {raw_now.first - raw_switched.first, raw_now.second - raw_switched.second};
    if (count) {
      costs.desk_calls = static_cast<double>(desk_calls->Calls() - desk_before);
      costs.raw_calls = static_cast<double>(raw_calls->Calls() - raw_before);
    }
    [[maybe_unused]] ssize_t w = ::write(raw_tty.master, "q", 1);
    w = ::write(desk_tty.master, screen.leave.bytes.data(), screen.leave.bytes.size());
  });
  screen.run(desk);
  typist.join();
  raw.join();
  return costs;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}
double Sum(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum;
}

void BM_Keys(benchmark::State& state, const Screen& screen) {
  PrepareDataFolder();
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> keys;
  while (keys.size() < count)
    for (const Key& k : screen.cycle) keys.push_back(k.bytes);
  keys.resize(count - count % screen.cycle.size());
  const double n = static_cast<double>(keys.size());
  // The loop replies with as many bytes as the program's frames.
  const std::vector<std::string> one_cycle(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(screen.cycle.size()));
  const std::size_t reply = static_cast<std::size_t>(
      TypeAlone(screen, one_cycle, 1, false).desk_bytes / static_cast<double>(one_cycle.size()) + 0.5);
  std::vector<double> desk_ns, raw_ns;
  double desk_calls = 0, raw_calls = 0, bytes = 0;
  double switches[4] = {};
  bool counted = true;
  for (auto _ : state) {
    const KeyCosts cpu = TypeAlone(screen, keys, reply, false);
    desk_ns.insert(desk_ns.end(), cpu.desk_ns.begin(), cpu.desk_ns.end());
    raw_ns.insert(raw_ns.end(), cpu.raw_ns.begin(), cpu.raw_ns.end());
    bytes += cpu.desk_bytes;
    switches[0] += cpu.desk_switches.first;
    switches[1] += cpu.desk_switches.second;
    switches[2] += cpu.raw_switches.first;
    switches[3] += cpu.raw_switches.second;
    const KeyCosts calls = TypeAlone(screen, keys, reply, true);
    desk_calls += calls.desk_calls;
    raw_calls += calls.raw_calls;
    counted = counted && calls.counted;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["keys"] = n;
  state.counters["cpu_us/key"] = Sum(desk_ns) / static_cast<double>(desk_ns.size()) / 1000.0;
  state.counters["raw_cpu_us/key"] = Sum(raw_ns) / static_cast<double>(raw_ns.size()) / 1000.0;
  state.counters["ratio_mean"] = Sum(desk_ns) / Sum(raw_ns);
  // The median key of each: a key on which the machine happened to be busy
  // elsewhere weighs no more than any other.
  state.counters["median_us/key"] = Median(desk_ns) / 1000.0;
  state.counters["raw_median_us/key"] = Median(raw_ns) / 1000.0;
  state.counters["ratio"] = Median(desk_ns) / Median(raw_ns);
  // The median of each key's own ratio: the program's key over the loop's
  // key typed just after it, so a change of the machine's pace during the
  // run (a shared machine goes from busy to idle and back within seconds)
  // weighs on both sides of every ratio alike.
  std::vector<double> paired;
  for (std::size_t i = 0; i < desk_ns.size() && i < raw_ns.size(); ++i)
    if (raw_ns[i] > 0) paired.push_back(desk_ns[i] / raw_ns[i]);
  state.counters["ratio_paired"] = Median(paired);
  state.counters[counted ? "calls/key" : "rw_calls/key"] = desk_calls / runs / n;
  state.counters[counted ? "raw_calls/key" : "raw_rw_calls/key"] = raw_calls / runs / n;
  state.counters["bytes/key"] = bytes / runs / n;
  // Waits and preemptions a key: a wait is the floor's one.
  state.counters["waits/key"] = switches[0] / runs / n;
  state.counters["preempted/key"] = switches[1] / runs / n;
  state.counters["raw_waits/key"] = switches[2] / runs / n;
  state.counters["raw_preempted/key"] = switches[3] / runs / n;
}

// quilop in a folder of its own, prepared by quilop-init.
fs::path StartUpFolder() {
  static fs::path folder;
  if (!folder.empty()) return folder;
  char pattern[] = "/tmp/quilop-bench-start-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder = pattern;
  const std::string command = "cd '" + folder.string() + "' && echo Festa2024 | '" +
                              QUILOP_BUILD_DIR "/quilop-init' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) folder.clear();
  return folder;
}

// Milliseconds from the start of quilop to its login screen; answers the
// device-attributes query when told to.
double TimeToLogin(const fs::path& folder, bool answer) {
  Pty pty;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(pty.slave, TIOCSCTTY, 0);
    ::dup2(pty.slave, 0);
    ::dup2(pty.slave, 1);
    ::dup2(pty.slave, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(QUILOP_BUILD_DIR "/quilop", "quilop", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pty.slave);
  pty.slave = -1;
  std::string seen;
  double ms = -1;
  bool answered = false;
  char buffer[4096];
  for (;;) {
    pollfd pfd{pty.master, POLLIN, 0};
    if (::poll(&pfd, 1, 5000) <= 0) break;
    const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (answer && !answered && seen.find("\x1b[c") != std::string::npos) {
      [[maybe_unused]] ssize_t w = ::write(pty.master, "\x1b[?62;22c", 9);
      answered = true;
    }
    if (seen.find("Inserire nome") != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count();
      break;
    }
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ms;
}

// The peak resident memory of a process, in KiB (VmHWM).
double PeakKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      in >> kib;
      return kib;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return -1;
}

// quilop logged in as the supervisor, on its main menu: its peak memory.
double MainMenuPeakKib(const fs::path& folder) {
  Pty pty;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(pty.slave, TIOCSCTTY, 0);
    ::dup2(pty.slave, 0);
    ::dup2(pty.slave, 1);
    ::dup2(pty.slave, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(QUILOP_BUILD_DIR "/quilop", "quilop", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pty.slave);
  pty.slave = -1;
  std::string seen;
  double kib = -1;
  int step = 0;
  char buffer[4096];
  for (;;) {
    pollfd pfd{pty.master, POLLIN, 0};
    if (::poll(&pfd, 1, 5000) <= 0) break;
    const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (step == 0 && seen.find("\x1b[c") != std::string::npos) {
      [[maybe_unused]] ssize_t w = ::write(pty.master, "\x1b[?62;22c", 9);
      step = 1;
    }
    if (step == 1 && seen.find("Inserire nome") != std::string::npos) {
      seen.clear();
      [[maybe_unused]] ssize_t w = ::write(pty.master, "Supervisor\r", 11);
      step = 2;
    }
    if (step == 2 && seen.find("password") != std::string::npos) {
      seen.clear();
      [[maybe_unused]] ssize_t w = ::write(pty.master, "Festa2024\r", 10);
      step = 3;
    }
    if (step == 3 && seen.find("Menu principale") != std::string::npos) {
      // The menu drawn: a moment for the frame to be all out.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kib = PeakKib(pid);
      break;
    }
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return kib;
}

double LibraryFloorPeakKib() {
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::execl(QUILOP_BENCH_BUILD_DIR "/library_floor", "library_floor", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  char buffer[64];
  double kib = -1;
  if (::read(from_child[0], buffer, sizeof buffer) > 0) kib = PeakKib(pid);
  ::close(to_child[1]);
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return kib;
}

void BM_MainMenuMemory(benchmark::State& state) {
  const fs::path folder = StartUpFolder();
  if (folder.empty()) {
    state.SkipWithError("quilop-init could not prepare a folder");
    return;
  }
  double desk = 0, floor = 0;
  for (auto _ : state) {
    const double d = MainMenuPeakKib(folder);
    const double f = LibraryFloorPeakKib();
    if (d < 0 || f < 0) {
      state.SkipWithError("no main menu, or no library_floor beside the bench");
      return;
    }
    desk += d;
    floor += f;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["peak_kib"] = desk / runs;
  state.counters["floor_kib"] = floor / runs;
  state.counters["ratio"] = desk / floor;
}

void BM_StartUp(benchmark::State& state, bool answer) {
  const fs::path folder = StartUpFolder();
  if (folder.empty()) {
    state.SkipWithError("quilop-init could not prepare a folder");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const double ms = TimeToLogin(folder, answer);
    if (ms < 0) {
      state.SkipWithError("no login screen");
      return;
    }
    total += ms;
  }
  state.counters["ms_to_login"] = total / static_cast<double>(state.iterations());
}

int Register() {
  static const std::vector<Screen> screens = Screens();
  for (const Screen& s : screens)
    benchmark::RegisterBenchmark((std::string("Writer/") + s.name).c_str(), BM_Writer, s);
  benchmark::RegisterBenchmark("Writer/MainMenuRepaint", BM_Repaint);
  for (const Screen& s : screens) {
    // About two thousand keys a flood, the main menu ten thousand.
    const int rounds = static_cast<int>(
        (std::string(s.name) == "MainMenu" ? 10'000 : 2'000) / s.cycle.size());
    benchmark::RegisterBenchmark((std::string("Flood/") + s.name).c_str(), BM_Flood, s)
        ->Arg(rounds)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Screen& s : screens) {
    if (std::string(s.name) == "Archive") continue;  // a page of text a key: no key alone
    benchmark::RegisterBenchmark((std::string("Keys/") + s.name).c_str(), BM_Keys, s)
        ->Arg(400)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Memory/MainMenu", BM_MainMenuMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("StartUp/AnsweringTerminal", BM_StartUp, true)
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("StartUp/SilentTerminal", BM_StartUp, false)
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = Register();

}  // namespace
}  // namespace quilop

BENCHMARK_MAIN();
