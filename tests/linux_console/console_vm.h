// A small virtual machine whose tty1 is a real Linux console, for the
// linux-console tests: Debian's kernel in QEMU, an initramfs made at the
// start of each test from the built programs and the libraries they use,
// and busybox's shell as init, which starts quilop on tty1 in /data.
//
//   if (auto why = ConsoleVm::Unavailable(); !why.empty()) GTEST_SKIP() << why;
//   ConsoleVm vm(options);               // boots; the desk starts on tty1
//   vm.Type("Supervisor"); vm.Press("ret");
//   vm.Press("ctrl-insert");             // QEMU key names, "-" joins a chord
//   VmScreen screen = vm.Screen();       // /dev/vcsa1, read in the guest
//
// Keys go in through QEMU's monitor (send-key, the monitor's sendkey) to the
// emulated PS/2 keyboard, so they pass through the kernel's keyboard driver
// and keymap as a real keyboard's do. The screen comes back from the
// console's own memory through a helper in the guest (guest_agent.cpp) on
// the second serial port; the first one carries the kernel's messages and
// init's, kept in vm/serial.log for failure messages. The PC speaker is
// recorded into vm/speaker.wav, the parallel port into vm/printer.out.
//
// KVM is used when /dev/kvm boots this kernel (tried once per build folder,
// remembered in linux-console-accel there); otherwise QEMU emulates the
// processor, which boots in a few seconds too. QUILOP_VM_ACCEL=kvm or tcg
// forces either.
//
// Every wait is bounded: a guest that never answers fails the test with
// the serial log instead of hanging. The destructor stops QEMU.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/screen.h"

namespace quilop::testing {

// tty1 as the console holds it: characters (the console font's positions,
// code page 437 for the VGA font) and VGA attributes, which count colours as
// the screen model does (foreground + 16 x background; bit 7 blink, which
// the console uses for bright backgrounds); the cursor as the VGA card
// shows it.
struct VmScreen {
  Page page;
  int cursor_row = 1;  // from 1, as on the screen
  int cursor_column = 1;
  bool cursor_shown = true;
  bool cursor_block = false;  // a block rather than the underline

  // The rows as text (UTF-8), each exactly 80 characters.
  std::vector<std::string> Rows() const;
  std::string Text() const;  // the rows joined with line ends
  bool Shows(std::string_view text) const;
};

// What two screens differ in, one line a difference ("" when equal): the
// differing rows side by side, then the colours and the cursor. Blanks
// that differ only in their foreground count as equal: the console erases
// with a foreground of its own (docs/keys.md, Linux console).
std::string ScreenDifferences(const VmScreen& want, const VmScreen& got);

// How long a wait for the guest's screen or files may take. Generous: the
// machine is emulated, and under a full parallel test run (the sanitizers'
// above all) a login's key derivation alone can take tens of seconds. A wait
// that succeeds returns as soon as it can.
inline constexpr std::chrono::milliseconds kScreenTimeout = std::chrono::seconds(120);

class ConsoleVm {
 public:
  struct Options {
    // Copied to /data, the desk's data folder (its current directory).
    std::filesystem::path data_dir;
    // Shell run by init as root before the desk starts (/etc/vmtest/setup.sh).
    std::string setup_script;
    // When set, run by init on tty1's session instead of the desk
    // (/etc/vmtest/tty1.sh): another way in, such as a getty.
    std::string tty1_script;
    // More host programs for /bin, with their libraries (loadkeys, agetty...).
    std::vector<std::filesystem::path> programs;
    // More files in the guest: absolute path, contents.
    std::vector<std::pair<std::string, std::string>> files;
    // When set, a raw disk image (ext4 or vfat) the machine gets as its
    // virtual disk, mounted on /data with the default options before the
    // desk starts there (data_dir is then hidden under it). QEMU writes it
    // through (cache=writethrough): a write the guest sent is in the image
    // file, and what the guest still held in its page cache is not, so
    // PowerCut loses exactly what a power cut would.
    std::filesystem::path disk_image;
    // Writes and reads per second the disk serves, 0 for no limit: a slow
    // disk, on which a cut lands inside a write more often.
    int disk_iops = 0;
  };

  // "" when a machine can be started here; otherwise what is missing, for
  // the test to say as it skips.
  static std::string Unavailable();
  // The same for a machine with a virtual disk: also the kernel's modules
  // of the disk, ext4 and vfat (fetched with the kernel since they were
  // needed; an older fetch lacks them).
  static std::string DiskUnavailable();
  // The folder of the built programs (QUILOP_BUILD_DIR).
  static std::filesystem::path BuildDir();
  // The source tree (QUILOP_SOURCE_DIR), for the documents the tests try.
  static std::filesystem::path SourceDir();

  // Boots the machine in the folder vm/ of the current directory and waits
  // for the guest's helper; throws std::runtime_error (with the serial log)
  // when it does not come up.
  explicit ConsoleVm(const Options& options);
  ~ConsoleVm();
  ConsoleVm(const ConsoleVm&) = delete;
  ConsoleVm& operator=(const ConsoleVm&) = delete;

  // "kvm" or "tcg".
  const std::string& accel() const { return accel_; }

  // One key or chord by QEMU's names: "ret", "esc", "kp_enter", "f1",
  // "ctrl-insert", "alt-m"... pressed and released on the PS/2 keyboard.
  // Modifiers are held for hold_ms, long enough for the desk to ask the
  // console for them while they are down.
  void Press(std::string_view chord, int hold_ms = 300);
  // Text of letters, digits, blanks and common punctuation, typed key by
  // key on the US layout (Shift where needed).
  void Type(std::string_view text);

  VmScreen Screen();
  // Polls the screen until ready(screen) holds; false after timeout.
  bool WaitUntil(const std::function<bool(const VmScreen&)>& ready,
                 std::chrono::milliseconds timeout = kScreenTimeout);
  bool WaitFor(std::string_view text,
               std::chrono::milliseconds timeout = kScreenTimeout);
  // The console's settings as the guest helper reports them ("name=value"
  // lines: kbmode, meta, mode, kbled, iflag, oflag, cflag, lflag,
  // cursor_start, cursor_end).
  std::string State();
  // A file of the guest; nothing when it cannot be read.
  std::optional<std::string> ReadGuestFile(const std::string& path);
  // Runs a shell command in the guest as root: exit status and output.
  std::pair<int, std::string> Run(const std::string& command);
  // Polls until the guest file exists; its contents, or nothing after timeout.
  std::optional<std::string> WaitForGuestFile(
      const std::string& path, std::chrono::milliseconds timeout = kScreenTimeout);

  // Stops the machine (the speaker's recording is complete afterwards).
  void Stop();
  // Pulls the plug: QEMU is killed (SIGKILL) at once, with whatever the
  // guest had not yet written to its disk.
  void PowerCut();
  // The writes and flushes the virtual disk has served since the boot
  // (QEMU's block statistics): a test sees the guest start writing.
  long long DiskWrites();
  // Boots the machine again, from the same initramfs and disk image, after
  // Stop or PowerCut; waits for the guest's helper as the constructor does.
  void PowerOn();
  // The kernel's and init's messages so far.
  std::string SerialLog() const;
  std::filesystem::path folder() const { return folder_; }

 private:
  void Boot(const std::string& accel, const std::filesystem::path& initrd);
  std::string Request(const std::string& request, bool* ok = nullptr);
  std::string Qmp(const std::string& json);
  void SendKeyEvents(const std::vector<std::string>& qcodes, int hold_ms);

  std::filesystem::path folder_;
  std::filesystem::path disk_image_;
  int disk_iops_ = 0;
  std::string accel_;
  int pid_ = -1;
  int agent_fd_ = -1;
  int qmp_fd_ = -1;
  std::string agent_buffer_;
  std::string qmp_buffer_;
};

// A PC speaker recording: the tones it holds, in order, as (hertz, ms),
// pitches measured from the wave, silences between them left out.
std::vector<std::pair<int, int>> SpeakerTones(const std::filesystem::path& wav);

}  // namespace quilop::testing
