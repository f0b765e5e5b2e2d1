// The error trap: the one place where failures are handled. A device that
// is not ready gets the printer box ("Riprovare o Uscire? (R/U)"): R retries
// the failed operation, U ends the program. Every other failure ends the
// program with "Errore non controllato N." and its number.
#pragma once

#include "platform/console.h"
#include "platform/failure.h"

namespace quilop {

// What the program returns to the shell, one code for each way it ends, so
// a script that starts the desk can tell them apart.
namespace exit_code {
inline constexpr int kNormal = 0;          // Esc on the main menu
inline constexpr int kNoTerminal = 1;      // the terminal could not be taken over
inline constexpr int kFailure = 2;         // "Errore non controllato N."
inline constexpr int kAccessRefused = 3;   // the login refused the user
inline constexpr int kPrinterAbandoned = 4;  // U in the printer box
inline constexpr int kTerminalLost = 5;      // the terminal went away mid-run
inline constexpr int kFolderInUse = 6;       // another desk is using the data folder
}  // namespace exit_code

// Ends the program with that exit code, keeping the screen as it is now as
// the one left on the terminal.
[[noreturn]] void EndProgram(const Console& con, int code);

class ErrorTrap : public DeviceTrap {
 public:
  explicit ErrorTrap(Console& con) : con_(con) {}

  // The printer box, over a copy of the screen saved in page 2 (page 1 may
  // hold the screen of a pop-up that is open). Returns on R with the screen
  // restored, for the caller to retry; throws ProgramEnd on U.
  void DeviceNotReady(int number) override;

  // Shows "Errore non controllato N." with the number at the top left of the
  // cleared print window and throws ProgramEnd.
  [[noreturn]] void Unexpected(int number);

 private:
  Console& con_;
};

}  // namespace quilop
