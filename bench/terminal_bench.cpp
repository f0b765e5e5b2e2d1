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
//   StartUp/<kind>    quilop itself on a pseudo terminal: time from start
//                     to the login screen, with a terminal that answers the
//                     device-attributes query (tmux, xterm) and one that
//                     never answers anything.
//
// Run from the build folder (bench/terminal_bench); StartUp needs quilop and
// quilop-init built next to it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
