// The printer: opened by the name in the configuration (platform/printer/
// printer_name.h: a file, a device or a named pipe; tcp:HOST:PORT, a raw
// network printer; lp:QUEUE, a CUPS queue; options such as ,cut), written as
// code page 437 lines ended by CR LF, each line handed on whole. What a
// printout is (a receipt, a list) the caller says with EndPrintout: before
// its first line a printer device is asked for its status, after its last
// line comes the paper cut (with ,cut), a CUPS queue gets it as one job and a
// network printer has to take all of it.
//
// An operating-system error becomes a failure number; the not-ready ones
// (24, 25, 57, 71) go through the device trap, which retries the same
// operation (opening, the rest of the same line, the end of the printout)
// or ends the program, so no part of a printout is printed twice.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/printer/printer_channel.h"
#include "platform/printer/printer_name.h"

namespace quilop {

// ESC/POS "feed to the cutting position and cut, leaving a tab" (GS V 66 0),
// sent after each printout with the option ,cut.
inline constexpr char kPaperCut[] = "\x1d\x56\x42\x00";
inline constexpr std::string_view kPaperCutBytes{kPaperCut, 4};

class Printer {
 public:
  // Opens the printer; fails like a file open, not-ready numbers retried. A
  // name that is empty, all blank, too long or malformed fails with
  // kBadFileName (its text says what is wrong) and opens nothing.
  Printer(std::string_view name, DeviceTrap& trap, PrinterEnv& env = PrinterEnv::Real());
  // Sends any unfinished line without asking the trap, then closes; errors
  // are dropped here, so call Close to see them. A CUPS job not ended is
  // not handed over.
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Adds text to the line being built (nothing goes out yet).
  void Print(std::string_view text);
  // Blanks up to column n of the line; when already past it the line is sent
  // first and the blanks start a new line. A column below 1 fails with
  // kIllegalCall.
  void TabTo(int column);
  // Sends the line being built plus text and CR LF, in one write.
  void PrintLine(std::string_view text = {});
  // Ends the printout: sends any unfinished line and the paper cut, and
  // returns once the printer has it all. The next line starts a new one. Does
  // nothing when nothing was printed since the last end.
  void EndPrintout();
  // Ends the printout and closes the channel. Printing after Close fails
  // with kBadFileNumber.
  void Close();

  // How long a device may take no data before it counts as not ready
  // (kDeviceTimeout). Files never time out.
  void SetDeviceTimeout(int milliseconds);
  static constexpr int kDefaultDeviceTimeoutMs = 20000;

 private:
  void Send(std::string_view bytes);

  DeviceTrap& trap_;
  PrinterName name_;
  std::unique_ptr<PrinterChannel> channel_;
  bool in_printout_ = false;
  bool closed_ = false;
  std::string line_;
};

}  // namespace quilop
