/*
 * Turns a failure into either a retry or the end of the run. The printer box returns to its caller
 * on R, while U and unexpected failures leave by throwing ProgramEnd, whose code RunToEnd returns.
 */
#include "app/error_trap.h"

#include "format/format.h"
#include "platform/cp437.h"
#include "windows/windows.h"

namespace quilop {
namespace {
constexpr char kRetryOrQuit[] = "Riprovare o Uscire? (R/U)";
constexpr char kUnexpectedFailure[] = "Errore non controllato N.";
}  // namespace

void ErrorTrap::DeviceNotReady(int /*number*/) {
  con_.CopyPage(0, 2);
  MessageBox2(con_, 12, "La stampante non è pronta"_cp, kRetryOrQuit);
  for (;;) {
    std::string k = con_.NextKey();
    if (k.size() != 1) continue;  // extended keys never mean R or U
    char c = k[0];
    if (c == 'r' || c == 'R') {
      // Page 2 still holds the screen copied on entry, so this removes the box before the retry.
      con_.CopyPage(2, 0);
      return;
    }
    if (c == 'u' || c == 'U') {
      con_.SetColors(15, 0);
      con_.ClearWindow();
      throw ProgramEnd{exit_code::kPrinterAbandoned};
    }
  }
}

void ErrorTrap::Unexpected(int number) {
  con_.SetColors(15, 0);
  con_.ClearWindow();
  con_.PutLine(kUnexpectedFailure + NumberText(number));
  throw ProgramEnd{exit_code::kFailure};
}

}  // namespace quilop
