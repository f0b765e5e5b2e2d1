#include "desk/error_trap.h"

#include <exception>
#include <new>

#include "desk/retry_box.h"
#include "platform/cp437.h"
#include "platform/terminal/front_end.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"

namespace quilop {
namespace {
constexpr char kUnexpectedFailure[] = "Errore non controllato N.";
}  // namespace

void EndProgram(const Console& con, int code) { throw ProgramEnd{code, con.Snapshot()}; }

void ErrorTrap::DeviceNotReady(int /*number*/, Device device) {
  static const std::string kPrinterNotReady = "La stampante non è pronta"_cp;
  static const std::string kDiskNotReady = "Il disco non è pronto"_cp;
  const std::string& what = device == Device::kPrinter ? kPrinterNotReady : kDiskNotReady;
  AskRetryOrQuit(con_, RetryBox{what, ScreenCopy::kPage2}, [this] {
    con_.SetColors(colors::kScreen);
    con_.ClearWindow();
    EndProgram(con_, exit_code::kPrinterAbandoned);
  });
}

void ErrorTrap::Unexpected(int number) {
  con_.SetColors(colors::kScreen);
  con_.ClearWindow();
  con_.PutLine(kUnexpectedFailure + NumberText(number));
  EndProgram(con_, exit_code::kFailure);
}

RunEnd RunTrapped(Console& con, ErrorTrap& trap, const std::function<void()>& body) {
  RunEnd end;
  try {
    try {
      body();
      return end;
    } catch (const ProgramEnd&) {
      throw;
    } catch (const NoMoreKeys&) {
      throw;
    } catch (const Failure& f) {
      end.failure = f.number();
      end.file = f.file();
      end.printer = f.printer();
      end.printer_opening = f.printer_opening();
      end.detail = f.what();
    } catch (const std::bad_alloc&) {
      end.failure = failure::kOutOfMemory;
    } catch (const std::exception& e) {
      end.failure = failure::kInternalError;
      end.detail = e.what();
    } catch (...) {
      end.failure = failure::kInternalError;
      end.detail = "an exception of an unknown kind";
    }
    // The failed operation's stack has unwound by now, which closed its
    // files and put back the screens saved under its boxes.
    trap.Unexpected(end.failure);
  } catch (const ProgramEnd& program_end) {
    // Unwinding has put back the screens saved under pop-ups; the screen to
    // leave behind is the one the program ended on.
    if (program_end.last_screen) con.Restore(*program_end.last_screen);
    end.exit_code = program_end.exit_code;
  }
  return end;
}

}  // namespace quilop
