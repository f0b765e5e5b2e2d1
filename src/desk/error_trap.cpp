#include "desk/error_trap.h"

#include "platform/cp437.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {
constexpr char kRetryOrQuit[] = "Riprovare o Uscire? (R/U)";
constexpr char kUnexpectedFailure[] = "Errore non controllato N.";
}  // namespace

void EndProgram(const Console& con, int code) { throw ProgramEnd{code, con.Snapshot()}; }

void ErrorTrap::DeviceNotReady(int /*number*/) {
  SavedScreen saved(con_, ScreenCopy::kPage2);
  MessageBox2(con_, 12, "La stampante non è pronta"_cp, kRetryOrQuit);
  for (;;) {
    std::string k = con_.NextKey();
    if (k.size() != 1) continue;  // extended keys never mean R or U
    char c = k[0];
    if (c == 'r' || c == 'R') return;
    if (c == 'u' || c == 'U') {
      con_.SetColors(colors::kScreen);
      con_.ClearWindow();
      EndProgram(con_, exit_code::kPrinterAbandoned);
    }
  }
}

void ErrorTrap::Unexpected(int number) {
  con_.SetColors(colors::kScreen);
  con_.ClearWindow();
  con_.PutLine(kUnexpectedFailure + NumberText(number));
  EndProgram(con_, exit_code::kFailure);
}

}  // namespace quilop
