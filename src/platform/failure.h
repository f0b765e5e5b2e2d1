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

// True for the four numbers of a device that is not ready (what is then
// done again: platform/retry.h).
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

// Maps an operating-system error number (errno) to a failure number.
// What a system error means, in Italian (code page 437 needs nothing
// beyond ASCII here), for the messages a person reads: the common errors of
// printers, networks and files by name, any other one by its number and
// the system's own words.
std::string SystemErrorText(int err);

int FailureFromErrno(int err);

}  // namespace quilop
