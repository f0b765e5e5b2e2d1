// Failures: how every routine of the program reports that something went
// wrong. No routine handles a failure itself; each one travels as an exception
// to the single error trap at the top of the program (desk/error_trap.h), which
// either lets the user retry a device that is not ready or ends the program
// showing the failure's number. The numbers below are stable: cashiers read
// them out over the phone, so never renumber one.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/terminal/screen.h"

namespace quilop {

namespace failure {
// Console and arithmetic.
inline constexpr int kIllegalCall = 5;     // a position off the screen, a bad argument
inline constexpr int kOverflow = 6;        // a number too large for its whole-number type
inline constexpr int kOutOfMemory = 7;
// A fault of the program itself, not of the data or a device: an exception
// that is not a Failure (a library's logic error, say) reached the error
// trap. The screen shows the number; what it said goes to standard error
// once the terminal is back.
inline constexpr int kInternalError = 51;
// Devices that are not ready: the error trap offers to retry these four.
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskNotReady = 71;
// Files.
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;      // a pipe, a device or a folder where a file must be
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;   // a file ends before what it must hold
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathAccess = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kFileTooLarge = 77;     // a text file past the size the program reads (files.h)
// Indexed table store.
inline constexpr int kTableNotFound = 81;  // the file holds no table of that name
inline constexpr int kIndexNotFound = 82;  // no index of that name, or none selected
inline constexpr int kNoCurrentRecord = 83;
inline constexpr int kNotATableFile = 84;  // the file is not a table file at all
inline constexpr int kBadColumn = 85;      // unknown column, or a record of the wrong shape
inline constexpr int kTableStore = 86;     // any other error of the store underneath
inline constexpr int kDuplicateKey = 87;
// Text files read by the program.
inline constexpr int kBadMenuFile = 90;    // item count below 1, item text wider than the menu
inline constexpr int kBadTicketForm = 91;  // a count of lines above the limit
}  // namespace failure

// True for the four numbers of a device that is not ready.
bool IsDeviceNotReady(int number);

// What a failing operation throws. file names the file the operation was
// about, where it was about one, so that the program can say after it has
// ended which file was missing (the screen shows only the number).
class Failure : public std::runtime_error {
 public:
  explicit Failure(int number, const std::string& what = {}, std::string file = {});
  int number() const { return number_; }
  const std::string& file() const { return file_; }
  // The printer the failure was about, as it was named ("" for none), and
  // whether it failed while being opened: the printer marks its failures
  // so that the end of the program can say which printer it was.
  const std::string& printer() const { return printer_; }
  bool printer_opening() const { return printer_opening_; }
  void SetPrinter(std::string name, bool opening) {
    printer_ = std::move(name);
    printer_opening_ = opening;
  }

 private:
  int number_;
  std::string file_;
  std::string printer_;
  bool printer_opening_ = false;
};

// Thrown to end the program in one of its regular ways; caught only at the
// top, so unwinding closes every open file and table and restores the
// terminal. It carries the screen the program ended on ("Accesso negato",
// the cleared screen after U): unwinding puts back the screens saved under
// pop-ups, and the top shows this one again before the terminal is let go.
struct ProgramEnd {
  int exit_code = 0;
  std::optional<Page> last_screen = std::nullopt;
};

// --- Devices that are not ready --------------------------------------
//
// A disk or a printer that fails with 24, 25, 57 or 71 may come back (a
// cable, a full spooler, a disk that answers late), so the user is asked
// whether to try again ("Riprovare o Uscire? (R/U)") instead of losing the
// run. What is tried again is a retry unit: the smallest piece of work that
// can be done again from its start without doing anything twice and
// without leaving half a change behind. The rule:
//
//  1. Each platform call that reaches a disk is a retry unit and repeats
//     itself: every call of a Table (the open, each move, seek, read and
//     change: SQLite undoes a change that failed), every routine of
//     files.h that fails (AppendDurable writes its bytes at the same place
//     again, never a second time), TextFile, and each call of a SlotFile (a
//     slot write is the write and its sync together: after a failed sync
//     the system may have dropped the data, so a sync alone is never
//     repeated; Scan repeats the chunk it was reading). The printer asks
//     the trap it is given for its opening, the start of a printout (the
//     status of the printer), the rest of a line and the end of a
//     printout (a network printer that has not taken it all, a CUPS job).
//     Code above the platform does nothing for these.
//  2. Work wrapped in RetryWhileNotReady is one unit: the calls inside it
//     are not repeated on their own, the whole of it is. Wrap what must be
//     done again together:
//       RetryWhileNotReady(desk.trap, [&] { ... });
//     A table batch is such a piece of work (a failure undoes all of it):
//     a table call inside a batch is never repeated on its own, so wrap
//     the batch, from its start to its Commit. Wrapping a single call adds
//     nothing, and does no harm.
//  3. The platform's calls ask the trap installed with DeviceTrapScope:
//     the program installs the error trap for the whole run (RunTrapped).
//     With none installed (quilop-init, a test of the platform) a
//     not-ready failure travels on like any other, and one that reaches
//     the error trap ends the program with its number.

// Asked when a device is not ready whether to try again. The program has
// one (the error trap's box). Returning means "retry the same operation";
// ending the program throws ProgramEnd.
class DeviceTrap {
 public:
  virtual ~DeviceTrap() = default;
  virtual void DeviceNotReady(int number) = 0;
};

namespace retry_unit {
// True while a retry unit runs (rule 2).
bool Inside();
// Marks a retry unit for as long as it lives.
class Mark {
 public:
  Mark();
  ~Mark();
  Mark(const Mark&) = delete;
  Mark& operator=(const Mark&) = delete;
};
// The trap installed now (rule 3), or nullptr.
DeviceTrap* Installed();
}  // namespace retry_unit

// Runs op as one retry unit, asking the trap whether to run it again for as
// long as it fails with a device-not-ready number. Every other failure
// passes through unchanged.
template <typename Op>
auto RetryWhileNotReady(DeviceTrap& trap, Op&& op) -> decltype(op()) {
  retry_unit::Mark unit;
  for (;;) {
    try {
      return op();
    } catch (const Failure& f) {
      if (!IsDeviceNotReady(f.number())) throw;
      trap.DeviceNotReady(f.number());
    }
  }
}

// Installs the trap the platform's own calls ask (rule 3) for as long as it
// lives, and puts back the one installed before.
class DeviceTrapScope {
 public:
  explicit DeviceTrapScope(DeviceTrap& trap);
  ~DeviceTrapScope();
  DeviceTrapScope(const DeviceTrapScope&) = delete;
  DeviceTrapScope& operator=(const DeviceTrapScope&) = delete;

 private:
  DeviceTrap* previous_;
};

// For the platform's own calls (rule 1): runs op as one retry unit, asking
// the installed trap and running op again from its start while it fails
// with a not-ready number. Inside another unit, or with repeatable false,
// or with no trap installed, op simply runs once. A call makes itself a
// unit with one line at its start:
//   if (!retry_unit::Inside()) return AsRetryUnit([&] { return ThisCall(args); });
template <typename Op>
auto AsRetryUnit(Op&& op, bool repeatable = true) -> decltype(op()) {
  DeviceTrap* trap = retry_unit::Installed();
  if (retry_unit::Inside() || !repeatable || trap == nullptr) {
    retry_unit::Mark unit;
    return op();
  }
  return RetryWhileNotReady(*trap, op);
}

// Maps an operating-system error number (errno) to a failure number.
// What a system error means, in Italian (code page 437 needs nothing
// beyond ASCII here), for the messages a person reads: the common errors of
// printers, networks and files by name, any other one by its number and
// the system's own words.
std::string SystemErrorText(int err);

int FailureFromErrno(int err);

}  // namespace quilop
