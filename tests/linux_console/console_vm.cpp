/*
 * Boots a small Linux guest in QEMU and lets a test type on its console, read its screen and fetch
 * its files. The constructor packs an initramfs, settles on KVM or emulation and calls Boot, which
 * starts QEMU and opens two sockets. Keys and disk counters go through the monitor socket (Qmp),
 * while screens, files and commands go through the guest's helper (Request). Both are strictly
 * question and answer, with unread bytes kept in a buffer for each socket. Stop and PowerCut end
 * the machine and PowerOn boots it again. SpeakerTones works apart from this, on a sound
 * recording.
 */
#include "linux_console/console_vm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/cp437.h"

// Handed to posix_spawnp, so started programs inherit the test's environment.
extern char** environ;

namespace quilop::testing {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The guest may be slow to boot when the processor is emulated and the
// machine is busy with other tests; a guest that does not come up in this
// time is broken.
constexpr auto kBootTimeout = std::chrono::seconds(90);
// Covers one whole answer of the monitor or the guest, not each read of it.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);
// How long a KVM guest may take to reach its init before KVM is taken as
// unusable here (a nested KVM that hangs in the kernel's decompressor).
constexpr auto kKvmProbeTimeout = std::chrono::seconds(20);

// A file that cannot be opened gives an empty string, not an error. The constructor relies on this
// when no accelerator has been recorded yet, and so do failure messages built before a log exists.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWhole(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The sbin folders are added because a user's PATH often lacks them. Empty PATH entries are
// skipped, not taken as the current folder.
std::optional<fs::path> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/sbin";
  std::stringstream s(dirs);
  std::string dir;
  while (std::getline(s, dir, ':')) {
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

fs::path KernelDir() {
  const char* dir = std::getenv("QUILOP_VM_KERNEL_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return ConsoleVm::SourceDir() / ".cache" / "linux-console";
}

// The status stays -1 when a signal ended the program, so testing for 0 also catches that case.
struct SpawnResult {
  int status = -1;
  std::string output;
};

// Runs a program without a shell, its output to a file (or collected).
pid_t Spawn(const std::vector<std::string>& args, const fs::path& output,
            const fs::path& cwd = {}) {
  // The pointers borrow the strings in args, which must stay alive and unchanged until
  // posix_spawnp returns. The null at the end marks the end of the list.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they are added. The output is opened before the change of
  // folder, so a relative output path still refers to the caller's folder, and standard error is
  // copied from descriptor 1 only once that points at the file.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  // The error comes back as the return value, not in errno. On success the caller owns the child
  // and has to collect it with waitpid.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(rc));
  return pid;
}

SpawnResult RunToEnd(const std::vector<std::string>& args, const fs::path& output) {
  const pid_t pid = Spawn(args, output);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  SpawnResult r;
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.output = ReadWhole(output);
  return r;
}

// Returns -1 on failure instead of throwing, since Boot calls it repeatedly while QEMU is still
// creating its sockets. The caller owns the returned descriptor.
int ConnectUnix(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Both are sockets: a machine that ended (killed, or QEMU gave up)
    // makes this fail with EPIPE, said in the test, instead of a SIGPIPE
    // that ends the whole test program without a word.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("write to the machine failed: ") + std::strerror(errno));
    }
    // send may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads more bytes into buffer; false when the deadline passed first.
bool ReadMore(int fd, std::string& buffer, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd pfd{fd, POLLIN, 0};
  const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
  // An interrupted poll returns true with nothing added, so true does not promise new bytes.
  // Callers therefore test the buffer again in a loop, and the deadline still holds.
  if (r <= 0) return r < 0 && errno == EINTR;
  char chunk[8192];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) throw std::runtime_error("the machine closed its connection");
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// A true answer also collects the child, and its pid may then be used again by the system. The
// caller must forget the pid at once and not wait for it or signal it.
bool ProcessEnded(int pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// The test machine's initramfs: init, busybox, the programs and their
// libraries, the modules, and the test's own files in extra/.
void MakeInitramfs(const fs::path& folder, const fs::path& extra,
                   const std::vector<fs::path>& programs) {
  std::vector<std::string> args = {
      (ConsoleVm::SourceDir() / "tests" / "linux_console" / "make-initramfs.sh").string(),
      (folder / "initrd.cpio").string(), (folder / "stage").string(),
      (KernelDir() / "modules").string()};
  for (const fs::path& p : programs) args.push_back(p.string());
  // The list of programs has no fixed length; this marks its end for the script, with the extra
  // folder after it.
  args.push_back("--");
  args.push_back(extra.string());
  const SpawnResult r = RunToEnd(args, folder / "initramfs.out");
  if (r.status != 0) throw std::runtime_error("make-initramfs.sh failed:\n" + r.output);
  // Reached only on success, so after a failed build the stage folder is still there to look at.
  fs::remove_all(folder / "stage");
}

// Escapes quotes and backslashes only, which is enough for key names; control characters would
// need more.
std::string JsonString(std::string_view text) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

// QEMU's key name for a character typed on the US layout, with whether it
// needs Shift.
std::pair<std::string, bool> KeyForChar(char c) {
  // The name is that of the key, not of the character: 'Q' gives "q" with Shift, and ':' and ';'
  // both give "semicolon". Type compares these names to notice the same key coming twice.
  if (c >= 'a' && c <= 'z') return {std::string(1, c), false};
  if (c >= 'A' && c <= 'Z') return {std::string(1, static_cast<char>(c - 'A' + 'a')), true};
  if (c >= '0' && c <= '9') return {std::string(1, c), false};
  switch (c) {
    case ' ': return {"spc", false};
    case '-': return {"minus", false};
    case '_': return {"minus", true};
    case '=': return {"equal", false};
    case '+': return {"equal", true};
    case '.': return {"dot", false};
    case ',': return {"comma", false};
    case '/': return {"slash", false};
    case ':': return {"semicolon", true};
    case ';': return {"semicolon", false};
    case '\'': return {"apostrophe", false};
    case '*': return {"8", true};
    default: throw std::invalid_argument(std::string("no key for '") + c + "'");
  }
}

}  // namespace

// Gives UTF-8, so a row can hold more bytes than kColumns; a byte offset in it is not a column.
// Cells are addressed from 1.
std::vector<std::string> VmScreen::Rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= kRows; ++r) {
    std::string row;
    for (int c = 1; c <= kColumns; ++c)
      cp437::AppendUtf8(row, cp437::ToUnicode(page.at(r, c).ch));
    rows.push_back(row);
  }
  return rows;
}

std::string VmScreen::Text() const {
  std::string text;
  for (const std::string& row : Rows()) text += row + "\n";
  return text;
}

// Looks at one row at a time: text that wraps onto the next row is not found.
bool VmScreen::Shows(std::string_view text) const {
  for (const std::string& row : Rows())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// An empty result means the screens match. Text is compared by rows and colours by cells, so a
// cell with both wrong appears in both parts.
std::string ScreenDifferences(const VmScreen& want, const VmScreen& got) {
  std::string out;
  const std::vector<std::string> w = want.Rows();
  const std::vector<std::string> g = got.Rows();
  for (int r = 0; r < kRows; ++r) {
    if (w[r] != g[r]) {
      out += "row " + std::to_string(r + 1) + " want |" + w[r] + "|\n";
      out += "row " + std::to_string(r + 1) + " got  |" + g[r] + "|\n";
    }
  }
  int colour_cells = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& a = want.page.at(r, c);
      const Cell& b = got.page.at(r, c);
      if (a.attr == b.attr) continue;
      // The console erases cells with a foreground of its own (the normal
      // intensity of the current one, or none at all); on a blank the
      // foreground shows only as the colour of a cursor standing there.
      if (((a.attr ^ b.attr) & 0xf0) == 0 && a.ch == ' ' && b.ch == ' ') continue;
      // Details are given for the first eight cells only, but counting goes on so that the total
      // can be added below.
      if (++colour_cells <= 8) {
        char line[96];
        std::snprintf(line, sizeof line, "colour at row %d column %d: want %02x, got %02x\n", r, c,
                      a.attr, b.attr);
        out += line;
      }
    }
  }
  if (colour_cells > 8) out += std::to_string(colour_cells) + " cells of other colours\n";
  // Position and shape are compared only when both cursors are shown; those of a hidden cursor do
  // not count as a difference.
  if (want.cursor_shown != got.cursor_shown) {
    out += std::string("cursor: want ") + (want.cursor_shown ? "shown" : "hidden") + ", got " +
           (got.cursor_shown ? "shown" : "hidden") + "\n";
  } else if (want.cursor_shown) {
    if (want.cursor_row != got.cursor_row || want.cursor_column != got.cursor_column)
      out += "cursor: want row " + std::to_string(want.cursor_row) + " column " +
             std::to_string(want.cursor_column) + ", got row " + std::to_string(got.cursor_row) +
             " column " + std::to_string(got.cursor_column) + "\n";
    if (want.cursor_block != got.cursor_block)
      out += std::string("cursor: want ") + (want.cursor_block ? "block" : "underline") +
             ", got " + (got.cursor_block ? "block" : "underline") + "\n";
  }
  return out;
}

fs::path ConsoleVm::BuildDir() {
  const char* dir = std::getenv("QUILOP_BUILD_DIR");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("QUILOP_BUILD_DIR is not set");
  return dir;
}

// The environment wins over the path compiled in, so a moved source tree can still be used.
fs::path ConsoleVm::SourceDir() {
  const char* dir = std::getenv("QUILOP_SOURCE_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return QUILOP_SOURCE_DIR;
}

// Collects everything that is missing before it answers, so one message names it all; an empty
// string means the machine can run. BuildDir still throws from here when QUILOP_BUILD_DIR is not
// set.
std::string ConsoleVm::Unavailable() {
  std::string missing;
  if (!FindOnPath("qemu-system-x86_64")) missing += " qemu-system-x86_64 (qemu-system-x86)";
  if (!fs::exists("/bin/busybox")) missing += " /bin/busybox (busybox-static)";
  if (!FindOnPath("cpio")) missing += " cpio";
  if (!FindOnPath("ldd")) missing += " ldd";
  // The tools the keymap and kiosk recipes use, taken into the machine.
  for (const char* tool : {"/usr/bin/loadkeys", "/usr/bin/setleds", "/sbin/agetty"})
    if (::access(tool, X_OK) != 0) missing += std::string(" ") + tool;
  if (!fs::exists(KernelDir() / "vmlinuz"))
    missing += " the kernel in " + KernelDir().string() +
               " (tests/linux_console/fetch-kernel.sh fetches it)";
  if (!fs::exists(BuildDir() / "guest-agent")) missing += " the built guest-agent";
  if (missing.empty()) return "";
  return "no Linux console machine here, missing:" + missing +
         "; scripts/install-deps.sh installs what it needs";
}

std::string ConsoleVm::DiskUnavailable() {
  if (std::string why = Unavailable(); !why.empty()) return why;
  std::string missing;
  for (const char* module : {"virtio_blk.ko", "virtio_pci.ko", "ext4.ko", "jbd2.ko", "vfat.ko", "fat.ko"})
    if (!fs::exists(KernelDir() / "modules" / module)) missing += std::string(" ") + module;
  if (missing.empty()) return "";
  return "the test kernel in " + KernelDir().string() + " lacks the modules" + missing +
         "; tests/linux_console/fetch-kernel.sh (run by scripts/install-deps.sh) fetches them";
}

// The working folder is "vm" under the current directory, with fixed file names in it, so machines
// that exist at the same time need different current directories.
ConsoleVm::ConsoleVm(const Options& options) {
  folder_ = fs::current_path() / "vm";
  fs::create_directories(folder_);
  const fs::path extra = folder_ / "extra";
  fs::create_directories(extra);
  if (!options.data_dir.empty()) fs::copy(options.data_dir, extra / "data", fs::copy_options::recursive);
  // Without a data_dir this still leaves an empty data folder in the image.
  fs::create_directories(extra / "data");
  if (!options.setup_script.empty()) WriteWhole(extra / "etc/vmtest/setup.sh", options.setup_script);
  if (!options.tty1_script.empty()) WriteWhole(extra / "etc/vmtest/tty1.sh", options.tty1_script);
  // relative_path drops the leading slash: "/etc/motd" becomes extra/etc/motd. Joining an absolute
  // path would discard extra and write to the host's own file.
  for (const auto& [path, contents] : options.files)
    WriteWhole(extra / fs::path(path).relative_path(), contents);
  // Made absolute because QEMU is started inside folder_, where a relative path would mean another
  // file.
  disk_image_ = options.disk_image.empty() ? fs::path() : fs::absolute(options.disk_image);
  disk_iops_ = options.disk_iops;
  // Tells the guest's scripts that a disk is attached; the first virtio disk appears there as
  // /dev/vda.
  if (!disk_image_.empty()) WriteWhole(extra / "etc/vmtest/disk", "/dev/vda\n");
  std::vector<fs::path> programs = {BuildDir() / "quilop", BuildDir() / "guest-agent"};
  programs.insert(programs.end(), options.programs.begin(), options.programs.end());
  MakeInitramfs(folder_, extra, programs);

  // Whether KVM boots this kernel is tried once per build folder: a nested
  // KVM may have /dev/kvm and yet hang in the guest's first instructions.
  const char* forced = std::getenv("QUILOP_VM_ACCEL");
  if (forced != nullptr && *forced != '\0') {
    accel_ = forced;
  } else if (::access("/dev/kvm", R_OK | W_OK) != 0) {
    accel_ = "tcg";
  } else {
    const fs::path cache = BuildDir() / "linux-console-accel";
    // Tests may run as parallel processes. The first to get the lock does the probe, and the
    // others wait here and then read its result.
    const int lock = ::open((cache.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    accel_ = ReadWhole(cache);
    while (!accel_.empty() && std::isspace(static_cast<unsigned char>(accel_.back())))
      accel_.pop_back();
    // Anything but the two known words counts as not yet tried, including the empty text of a
    // missing file. "tcg" is set first and replaced only once the boot under KVM has succeeded.
    if (accel_ != "kvm" && accel_ != "tcg") {
      accel_ = "tcg";
      try {
        Boot("kvm", folder_ / "initrd.cpio");
        accel_ = "kvm";
      } catch (const std::exception&) {
      }
      // Needed after both outcomes: a failed Boot can leave QEMU running with its sockets open,
      // and a successful one is only the trial.
      Stop();
      WriteWhole(cache, accel_ + "\n");
    }
    // Closing the descriptor releases the lock, and the result has been written by then.
    if (lock >= 0) ::close(lock);
  }
  Boot(accel_, folder_ / "initrd.cpio");
}

void ConsoleVm::Boot(const std::string& accel, const fs::path& initrd) {
  // Ends any machine still running, then clears away its sockets and log. A leftover socket file
  // or an old log could otherwise be taken for the new machine's.
  Stop();
  fs::remove(folder_ / "agent.sock");
  fs::remove(folder_ / "qmp.sock");
  fs::remove(folder_ / "serial.log");
  // Memory enough for the sanitizers' builds of the desk as well.
  std::vector<std::string> args = {
      "qemu-system-x86_64", "-accel", accel, "-m", "1024", "-nodefaults", "-no-user-config",
      "-vga", "std", "-display", "none", "-no-reboot",
      "-kernel", (KernelDir() / "vmlinuz").string(), "-initrd", initrd.string(),
      // Kernel messages to the first serial port only: tty1 is the desk's.
      "-append", "console=ttyS0 consoleblank=0 panic=-1 loglevel=4",
      "-chardev", "file,id=log,path=serial.log", "-serial", "chardev:log",
      // QEMU waits for the test to connect here before it starts the guest,
      // so nothing the helper says is lost.
      "-chardev", "socket,id=agent,path=agent.sock,server=on,wait=on", "-serial", "chardev:agent",
      "-chardev", "socket,id=qmp,path=qmp.sock,server=on,wait=off", "-mon", "chardev=qmp,mode=control",
      "-audiodev", "wav,id=speaker,path=speaker.wav", "-machine", "pc,pcspk-audiodev=speaker",
      "-parallel", "file:printer.out"};
  // Position 3 is just after the program name, "-accel" and its value. The host's processor model
  // can be used only with KVM.
  if (accel == "kvm") args.insert(args.begin() + 3, {"-cpu", "host"});
  if (!disk_image_.empty()) {
    // With writethrough, QEMU reports a write as done only after it has gone through to the image
    // file. An iops limit of 0 means no throttling.
    std::string drive = "file=" + disk_image_.string() + ",if=virtio,format=raw,cache=writethrough";
    if (disk_iops_ > 0) drive += ",throttling.iops-total=" + std::to_string(disk_iops_);
    args.insert(args.end(), {"-drive", drive});
  }
  // Started in folder_, which is what the relative names in the arguments (serial.log, agent.sock,
  // printer.out) refer to.
  pid_ = Spawn(args, folder_ / "qemu.out", folder_);

  // One deadline covers every step from here to READY. Each KVM boot gets the shorter limit, not
  // just the trial one.
  const auto deadline = Clock::now() + (accel == "kvm" ? kKvmProbeTimeout : kBootTimeout);
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(what + " (" + accel + ")\nqemu: " + ReadWhole(folder_ / "qemu.out") +
                             "\nserial log:\n" + SerialLog());
  };
  // The helper's socket comes first: QEMU waits for this connection before it goes on, so waiting
  // for the monitor first could block until the deadline.
  while ((agent_fd_ = ConnectUnix(folder_ / "agent.sock")) < 0) {
    if (ProcessEnded(pid_)) {
      // ProcessEnded has already collected the child; with the pid kept, Stop would wait for and
      // signal a process that is no longer ours.
      pid_ = -1;
      fail("QEMU ended at once");
    }
    if (Clock::now() > deadline) fail("QEMU did not open its sockets");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  while ((qmp_fd_ = ConnectUnix(folder_ / "qmp.sock")) < 0) {
    if (Clock::now() > deadline) fail("QEMU did not open its monitor");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The monitor's greeting, then its command mode.
  while (qmp_buffer_.find('\n') == std::string::npos)
    if (!ReadMore(qmp_fd_, qmp_buffer_, deadline)) fail("the monitor did not greet");
  qmp_buffer_.erase(0, qmp_buffer_.find('\n') + 1);
  // The monitor accepts other commands only after this one.
  Qmp(R"({"execute":"qmp_capabilities"})");
  while (agent_buffer_.find("READY\n") == std::string::npos)
    if (!ReadMore(agent_fd_, agent_buffer_, deadline)) fail("the guest did not come up");
  // Six is the length of "READY" and its line end. Boot noise before it goes too, so the buffer
  // starts at the first answer's header, as Request expects.
  agent_buffer_.erase(0, agent_buffer_.find("READY\n") + 6);
}

// An exception that left a destructor would end the whole test program.
ConsoleVm::~ConsoleVm() {
  try {
    Stop();
  } catch (...) {
  }
}

// May be called at any time, also twice or after a Boot that failed halfway: each part checks
// whether there is something to end or close.
void ConsoleVm::Stop() {
  if (pid_ > 0) {
    if (qmp_fd_ >= 0) {
      // Quitting, not killing, lets QEMU finish the speaker's recording.
      const std::string quit = "{\"execute\":\"quit\"}\n";
      // The result does not matter, as a QEMU that never gets the command is killed after the wait
      // below.
      [[maybe_unused]] ssize_t w = ::send(qmp_fd_, quit.data(), quit.size(), MSG_NOSIGNAL);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!(ended = ProcessEnded(pid_)) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (agent_fd_ >= 0) ::close(agent_fd_);
  if (qmp_fd_ >= 0) ::close(qmp_fd_);
  agent_fd_ = qmp_fd_ = -1;
  // Bytes left from this machine would otherwise be read as the next one's greeting or answers.
  agent_buffer_.clear();
  qmp_buffer_.clear();
}

void ConsoleVm::PowerCut() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // With the pid gone, Stop skips the orderly quit and only closes the sockets and clears the
    // buffers. The kill gives the guest no chance to sync or unmount.
    pid_ = -1;
  }
  Stop();
}

// Adds write and flush counts over every place they occur in the answer: 12 writes and 3 flushes
// on one device give 15. The quote at the start of each field name keeps longer names with the
// same ending from matching.
long long ConsoleVm::DiskWrites() {
  const std::string answer = Qmp(R"({"execute":"query-blockstats"})");
  long long total = 0;
  for (const char* field : {"\"wr_operations\":", "\"flush_operations\":"}) {
    for (std::size_t at = answer.find(field); at != std::string::npos; at = answer.find(field, at + 1)) {
      std::size_t digits = at + std::strlen(field);
      while (digits < answer.size() && answer[digits] == ' ') ++digits;
      total += std::atoll(answer.c_str() + digits);
    }
  }
  return total;
}

// Uses the initramfs and disk image from the constructor again: what the guest wrote to the disk
// is still there, what it wrote to its memory file system is not.
void ConsoleVm::PowerOn() { Boot(accel_, folder_ / "initrd.cpio"); }

std::string ConsoleVm::SerialLog() const { return ReadWhole(folder_ / "serial.log"); }

// Sends one command and returns its answer line. Answers are not matched by an id, so the next
// line that is not an event is taken as the answer; a second command must wait for the first one's
// answer.
std::string ConsoleVm::Qmp(const std::string& json) {
  if (qmp_fd_ < 0) throw std::runtime_error("the machine is not running");
  WriteAll(qmp_fd_, json + "\n");
  const auto deadline = Clock::now() + kAnswerTimeout;
  for (;;) {
    std::size_t end;
    while ((end = qmp_buffer_.find('\n')) == std::string::npos)
      if (!ReadMore(qmp_fd_, qmp_buffer_, deadline))
        throw std::runtime_error("the monitor did not answer " + json);
    std::string line = qmp_buffer_.substr(0, end);
    qmp_buffer_.erase(0, end + 1);
    // The monitor sends events whenever they happen, also between a command and its answer.
    if (line.find("\"event\"") != std::string::npos) continue;
    if (line.find("\"error\"") != std::string::npos)
      throw std::runtime_error("the monitor refused " + json + ": " + line);
    return line;
  }
}

// Keys in one call are pressed together as a chord, not one after another.
void ConsoleVm::SendKeyEvents(const std::vector<std::string>& qcodes, int hold_ms) {
  std::string keys;
  for (const std::string& k : qcodes) {
    if (!keys.empty()) keys += ",";
    keys += "{\"type\":\"qcode\",\"data\":" + JsonString(k) + "}";
  }
  Qmp("{\"execute\":\"send-key\",\"arguments\":{\"keys\":[" + keys +
      "],\"hold-time\":" + std::to_string(hold_ms) + "}}");
  // A chord is let go before the next key goes in: with QEMU 7.2, chords
  // sent while one was still held now and then left Ctrl down in the guest.
  if (qcodes.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms + 40));
}

// Splits at dashes: "ctrl-alt-f2" gives "ctrl", "alt" and "f2". The dash key itself goes by its
// name, "minus".
void ConsoleVm::Press(std::string_view chord, int hold_ms) {
  std::vector<std::string> qcodes;
  std::string part;
  for (char c : chord) {
    if (c == '-' && !part.empty()) {
      qcodes.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) qcodes.push_back(part);
  // hold_ms counts for chords only; a single key is held 50 ms whatever the caller asked.
  SendKeyEvents(qcodes, qcodes.size() > 1 ? hold_ms : 50);
}

void ConsoleVm::Type(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto [key, shift] = KeyForChar(text[i]);
    if (shift) {
      SendKeyEvents({"shift", key}, 50);
    } else {
      SendKeyEvents({key}, 50);
    }
    // The monitor returns before it lets go of the key: the same key again
    // while it is still held would be no new press, and "999" would arrive
    // as "99".
    if (i + 1 < text.size() && KeyForChar(text[i + 1]).first == key)
      std::this_thread::sleep_for(std::chrono::milliseconds(90));
  }
}

// An answer is a header line with a status and a byte count, then that many bytes: "OK 5", a line
// end, "hello". The count, not a line end, marks where the body stops, so files may hold any
// bytes. On "ERR" the body is the message; callers that pass no ok get it as if it were the
// answer.
std::string ConsoleVm::Request(const std::string& request, bool* ok) {
  if (agent_fd_ < 0) throw std::runtime_error("the machine is not running");
  WriteAll(agent_fd_, request + "\n");
  const auto deadline = Clock::now() + kAnswerTimeout;
  std::size_t end;
  while ((end = agent_buffer_.find('\n')) == std::string::npos)
    if (!ReadMore(agent_fd_, agent_buffer_, deadline))
      throw std::runtime_error("the guest did not answer " + request + "\n" + SerialLog());
  const std::string header = agent_buffer_.substr(0, end);
  const bool good = header.rfind("OK ", 0) == 0;
  if (!good && header.rfind("ERR ", 0) != 0)
    throw std::runtime_error("the guest answered " + request + " with " + header);
  const std::size_t size = std::stoul(header.substr(header.find(' ') + 1));
  while (agent_buffer_.size() < end + 1 + size)
    if (!ReadMore(agent_fd_, agent_buffer_, deadline))
      throw std::runtime_error("the guest's answer to " + request + " was cut short");
  std::string body = agent_buffer_.substr(end + 1, size);
  // Removes exactly this answer: for the "OK 5" example, 4 + 1 + 5 = 10 bytes.
  agent_buffer_.erase(0, end + 1 + size);
  if (ok != nullptr) *ok = good;
  return body;
}

VmScreen ConsoleVm::Screen() {
  bool ok = false;
  const std::string bytes = Request("screen", &ok);
  if (!ok) throw std::runtime_error("the guest cannot read /dev/vcsa1: " + bytes);
  // The bytes are rows, columns, cursor column and cursor row, then two for each cell, then two
  // cursor registers: 4 + 4000 + 2 = 4006 for 80 x 25. Every index below relies on this length.
  if (bytes.size() != 4 + 2 * kRows * kColumns + 2 || bytes[0] != kRows || bytes[1] != kColumns)
    throw std::runtime_error("tty1 is not an 80 x 25 console (" + std::to_string(bytes.size()) +
                             " bytes)");
  VmScreen s;
  // The device counts the cursor from 0, VmScreen from 1.
  s.cursor_column = static_cast<unsigned char>(bytes[2]) + 1;
  s.cursor_row = static_cast<unsigned char>(bytes[3]) + 1;
  // Cells run row by row, character before attribute: row 2 column 1 is i = 80, in bytes 164 and
  // 165.
  for (int i = 0; i < kRows * kColumns; ++i) {
    s.page.cells[i].ch = static_cast<std::uint8_t>(bytes[4 + 2 * i]);
    s.page.cells[i].attr = static_cast<std::uint8_t>(bytes[5 + 2 * i]);
  }
  // The VGA cursor registers: bit 5 of the start line switches the cursor
  // off; the console also hides it as a start line below the end line.
  const int start = static_cast<unsigned char>(bytes[4 + 2 * kRows * kColumns]);
  const int end = static_cast<unsigned char>(bytes[5 + 2 * kRows * kColumns]);
  s.cursor_shown = (start & 0x20) == 0 && (start & 0x1f) <= (end & 0x1f);
  s.cursor_block = s.cursor_shown && (end & 0x1f) - (start & 0x1f) >= 4;
  return s;
}

// Looks at the screen at least once, even with a timeout of 0. An exception from Screen passes
// through, so a machine that died is not reported as a mere timeout.
bool ConsoleVm::WaitUntil(const std::function<bool(const VmScreen&)>& ready,
                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (ready(Screen())) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

bool ConsoleVm::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil([&](const VmScreen& s) { return s.Shows(text); }, timeout);
}

std::string ConsoleVm::State() { return Request("state"); }

// An empty file gives an empty string; nothing comes back only when the guest answers with an
// error.
std::optional<std::string> ConsoleVm::ReadGuestFile(const std::string& path) {
  bool ok = false;
  std::string bytes = Request("read " + path, &ok);
  if (!ok) return std::nullopt;
  return bytes;
}

// Waits until the file can be read, not until it is complete: a program still writing it may be
// caught halfway.
std::optional<std::string> ConsoleVm::WaitForGuestFile(const std::string& path,
                                                       std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto bytes = ReadGuestFile(path)) return bytes;
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::pair<int, std::string> ConsoleVm::Run(const std::string& command) {
  const std::string answer = Request("run " + command);
  const std::size_t end = answer.find('\n');
  // The first line is the command's exit status as a number, the rest its output.
  return {std::stoi(answer.substr(0, end)), answer.substr(end + 1)};
}

// Returns the tones in order, each as hertz and milliseconds; silence gives an empty list.
std::vector<std::pair<int, int>> SpeakerTones(const fs::path& wav) {
  const std::string bytes = ReadWhole(wav);
  // WAV numbers are little-endian. The casts to unsigned char keep bytes from 0x80 up from turning
  // negative.
  auto u16 = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                            (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::size_t>(u16(at)) | (static_cast<std::size_t>(u16(at + 2)) << 16);
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error("not a WAV file: " + wav.string());
  int channels = 1, rate = 0, bits = 0;
  std::size_t data = 0, data_size = 0;
  // Chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte size. Unknown
  // ones are skipped by their size, and the offsets below count from the chunk's name.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = u32(at + 4);
    if (id == "fmt ") {
      channels = u16(at + 10);
      rate = static_cast<int>(u32(at + 12));
      bits = u16(at + 22);
    } else if (id == "data") {
      data = at + 8;
      // A recording still open has no size yet: all the rest is sound.
      data_size = std::min(size == 0 ? bytes.size() : size, bytes.size() - data);
      break;
    }
    at += 8 + size;
  }
  if (rate <= 0 || (bits != 16 && bits != 8) || data == 0)
    throw std::runtime_error("unexpected WAV format in " + wav.string());
  // A frame holds one sample of every channel, 4 bytes for 16-bit stereo. Stepping by frames means
  // only the first channel is read.
  const std::size_t frame = static_cast<std::size_t>(channels * bits / 8);
  std::vector<int> samples;
  for (std::size_t at = data; at + frame <= data + data_size; at += frame)
    samples.push_back(bits == 16 ? static_cast<std::int16_t>(u16(at))
                                 : static_cast<int>(static_cast<unsigned char>(bytes[at])) - 128);
  if (samples.empty()) return {};
  // The speaker is a square wave between two levels; silence is one level
  // held. Each rising edge through the middle starts a period, and runs of
  // periods of about the same length are one tone.
  const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
  // Too small a swing counts as silence; without this, faint noise around the middle would give
  // false edges.
  if (*hi - *lo < (bits == 16 ? 2000 : 8)) return {};
  const int middle = (*hi + *lo) / 2;
  std::vector<std::size_t> rises;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < middle && samples[i] >= middle) rises.push_back(i);
  std::vector<std::pair<int, int>> tones;
  const std::size_t longest = static_cast<std::size_t>(rate / 40);  // below 40 Hz: a gap
  std::size_t run_start = 0;
  double run_period = 0;
  int run_count = 0;
  // Fewer than four periods are dropped as a click or a change between tones. At 44100 samples a
  // second, 441 periods of 50 samples are 22050 samples, reported as 882 Hz for 500 ms.
  auto close_run = [&](std::size_t end) {
    if (run_count >= 4) {
      const int hertz = static_cast<int>(std::lround(rate / run_period));
      const int ms = static_cast<int>((end - run_start) * 1000 / static_cast<std::size_t>(rate));
      tones.emplace_back(hertz, ms);
    }
    run_count = 0;
  };
  for (std::size_t i = 1; i < rises.size(); ++i) {
    const double period = static_cast<double>(rises[i] - rises[i - 1]);
    if (period > static_cast<double>(longest)) {
      // The tone ends at the last edge before the gap, so the silence is not added to its length.
      close_run(rises[i - 1]);
      continue;
    }
    // More than a tenth away from the mean starts a new run, and this same period becomes its
    // first.
    if (run_count > 0 && std::abs(period - run_period) > run_period * 0.1) close_run(rises[i - 1]);
    if (run_count == 0) {
      run_start = rises[i - 1];
      run_period = period;
    } else {
      // Running mean: after three periods of 100, one of 104 gives 101. This evens out edges that
      // fall between samples.
      run_period = (run_period * run_count + period) / (run_count + 1);
    }
    ++run_count;
  }
  // No later edge closes the last run, so a tone that lasts to the end is added here.
  if (!rises.empty()) close_run(rises.back());
  return tones;
}

}  // namespace quilop::testing
