// The error trap: the one place where failures are handled. A device that
// is not ready gets the box "La stampante non è pronta" (the printer) or
// "Il disco non è pronto" (a disk) / "Riprovare o Uscire? (R/U)": R repeats
// the failed operation, U ends the program. What "the failed operation" is,
// and who asks the box,
// is the rule of retry units in platform/retry.h: the desk's Retry
// (desk.retry) asks it. Every other failure ends the program with "Errore
// non controllato N." and its number.
#pragma once

#include <functional>
#include <string>

#include "platform/terminal/console.h"
#include "platform/failure.h"
#include "platform/retry.h"

namespace quilop {

// What the program returns to the shell, one code for each way it ends, so
// a script that starts the desk can tell them apart.
namespace exit_code {
inline constexpr int kNormal = 0;          // Esc on the main menu
inline constexpr int kNoTerminal = 1;      // the terminal could not be taken over
inline constexpr int kFailure = 2;         // "Errore non controllato N."
inline constexpr int kAccessRefused = 3;   // the login refused the user
inline constexpr int kPrinterAbandoned = 4;  // U in the retry box (a printer or a disk)
inline constexpr int kTerminalLost = 5;      // the terminal went away mid-run
inline constexpr int kFolderInUse = 6;       // another desk is using the data folder
inline constexpr int kWrongUsage = 7;        // an argument but --help or --version
}  // namespace exit_code

// Ends the program with that exit code, keeping the screen as it is now as
// the one left on the terminal.
[[noreturn]] void EndProgram(const Console& con, int code);

// How a run ended, for whoever started it: the exit code and, after
// "Errore non controllato N.", what the screen could not say.
struct RunEnd {
  int exit_code = exit_code::kNormal;
  int failure = 0;     // the number shown; 0 for the other ends
  std::string file;    // the file the failed operation was about, if any
  std::string detail;  // what the failure, or the internal error, said
  std::string printer = {};  // the printer it was about, if any (as the settings name it)
  bool printer_opening = false;  // and whether it failed to open
};

class ErrorTrap : public DeviceTrap {
 public:
  explicit ErrorTrap(Console& con) : con_(con) {}

  // The retry box naming the device, over a copy of the screen saved in
  // page 2 (page 1 may hold the screen of a pop-up that is open). Returns on
  // R with the screen restored, for the caller to retry; throws ProgramEnd
  // on U.
  void DeviceNotReady(int number, Device device) override;

  // Shows "Errore non controllato N." with the number at the top left of the
  // cleared print window and throws ProgramEnd.
  [[noreturn]] void Unexpected(int number);

 private:
  Console& con_;
};

// Runs body with the trap in charge of every way it can end. A Failure
// ends through Unexpected with its number, running out of memory with
// kOutOfMemory, any other exception (a fault of the program itself) with
// kInternalError; ProgramEnd gives its exit code, the screen it names put
// back. Only NoMoreKeys passes through: with the keyboard gone nobody can
// read a screen. By the time it returns the stack has unwound, so every
// file and table body opened is closed.
RunEnd RunTrapped(Console& con, ErrorTrap& trap, const std::function<void()>& body);

}  // namespace quilop
