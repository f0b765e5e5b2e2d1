// The error trap: the one place where failures are handled. A device that
// is not ready gets the printer box ("Riprovare o Uscire? (R/U)"): R retries
// the failed operation, U ends the program. Every other failure ends the
// program with "Errore non controllato N." and its number.
#pragma once

#include "platform/console.h"
#include "platform/failure.h"

namespace quilop {

class ErrorTrap : public DeviceTrap {
 public:
  explicit ErrorTrap(Console& con) : con_(con) {}

  // The printer box, over a copy of the screen saved in page 2. Returns on R
  // (the screen restored, for the caller to retry); throws ProgramEnd on U.
  void DeviceNotReady(int number) override;

  // Shows "Errore non controllato N." with the number and throws ProgramEnd.
  [[noreturn]] void Unexpected(int number);

 private:
  Console& con_;
};

}  // namespace quilop
