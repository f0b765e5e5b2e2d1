// The printer: opened by the name in the configuration (platform/printer/
// printer_name.h: a file, a device or a named pipe; tcp:HOST:PORT, a raw
// network printer; lp:QUEUE, a CUPS queue; options such as ,cut), written as
// code page 437 lines ended by CR LF, each line handed on whole. What a
// printout is (a receipt, a list) the caller says with EndPrintout: before
// its first line a printer device is asked for its status, after its last
// line comes the paper cut (with ,cut), a CUPS queue gets it as one job and a
// network printer has to take all of it. With ,escpos each printout starts
// with the ESC/POS reset, and a printer that can answer is asked for its
// status before it and after its last line (paper out, cover open, off line
// or in error are not-ready failures, so the box comes before a receipt
// starts, and a printer that went off line with a receipt is not taken as
// having printed it).
//
// An operating-system error becomes a failure number; the not-ready ones
// (24, 25, 57, 71) go through the device trap the printer is given, which
// retries the same operation (opening, the rest of the same line, the end of
// the printout: each a retry unit of the printer's own Retry,
// platform/retry.h) or ends the program, so no part of a printout is
// printed twice.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/printer/printer_channel.h"
#include "platform/printer/printer_name.h"

namespace quilop {

// ESC/POS "feed to the cutting position and cut, leaving a tab" (GS V 66 0),
// sent after each printout with the option ,cut.
inline constexpr char kPaperCut[] = "\x1d\x56\x42\x00";
inline constexpr std::string_view kPaperCutBytes{kPaperCut, 4};

// The start of every printout on an ESC/POS printer (,escpos): ESC @ resets
// the printer (size, style and the like back to the start), ESC t 0 selects
// its character table 0, code page 437.
inline constexpr std::string_view kEscPosStart{"\x1b\x40\x1bt\x00", 5};

// The bytes that start and end double width on a line. A dot-matrix printer
// and the desk's own files know SO and DC4; ESC/POS printers, ESC ! with the
// double-width bit (32) and ESC ! 0.
struct DoubleWidthCodes {
  std::string_view on;
  std::string_view off;
};
inline constexpr DoubleWidthCodes kDotMatrixDoubleWidth{"\x0e", "\x14"};
inline constexpr DoubleWidthCodes kEscPosDoubleWidth{{"\x1b!\x20", 3}, {"\x1b!\x00", 3}};

// The ESC/POS status request (,escpos on a network or device printer):
// DLE EOT 1 (printer), 2 (off-line cause), 4 (paper sensor), one byte back
// for each. Each answer byte has bits 1 and 4 set and bits 0 and 7 clear.
inline constexpr std::string_view kEscPosStatusRequest{"\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9};
namespace escpos_status {
inline constexpr int kFixedMask = 0x93;
inline constexpr int kFixedBits = 0x12;
inline constexpr int kOffLine = 0x08;     // in the printer byte
inline constexpr int kCoverOpen = 0x04;   // in the off-line cause byte
inline constexpr int kPaperStop = 0x20;   // printing stopped at the paper end
inline constexpr int kError = 0x40;       // an error, such as the cutter
inline constexpr int kPaperEnd = 0x60;    // in the paper sensor byte
}  // namespace escpos_status
// How long a printer has to answer it.
inline constexpr int kEscPosStatusAnswerMs = 2000;

class Printer {
 public:
  // Opens the printer; fails like a file open, not-ready numbers retried. A
  // name that is empty, all blank, too long or malformed fails with
  // kBadFileName (its text says what is wrong) and opens nothing.
  Printer(std::string_view name, DeviceTrap& trap, PrinterEnv& env);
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

  // The double-width bytes this printer takes (,escpos or not).
  DoubleWidthCodes DoubleWidth() const { return name_.escpos ? kEscPosDoubleWidth : kDotMatrixDoubleWidth; }

  // How long a device may take no data before it counts as not ready
  // (kDeviceTimeout). Files never time out.
  void SetDeviceTimeout(int milliseconds);
  static constexpr int kDefaultDeviceTimeoutMs = 20000;

 private:
  void Send(std::string_view bytes);
  void AskEscPosStatus();

  Retry retry_;  // asks the trap given
  PrinterName name_;
  std::string shown_name_;  // the name as given, for what a failure says
  std::unique_ptr<PrinterChannel> channel_;
  bool in_printout_ = false;
  bool closed_ = false;
  int status_answer_ms_ = kEscPosStatusAnswerMs;
  std::string line_;
};

}  // namespace quilop
