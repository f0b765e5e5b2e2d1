// How the bytes of the Printer reach a printer: one channel per kind of
// printer name (platform/printer/printer_name.h). The Printer builds the
// lines and asks the device trap; a channel opens, sends, ends a printout
// and closes, and reports trouble as a Failure, the not-ready ones (24,
// 25, 57, 71) for a printer that is off, out of paper, unplugged or
// unreachable. Every
// operation may be called again after a not-ready failure and then goes on
// from where it stopped, so no byte reaches the printer twice.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printer/printer_name.h"

namespace quilop {

// The status lines of a parallel or USB printer (the bits LPGETSTATUS
// reads). The lines are active as named: a printer is ready when it is
// selected, has paper and signals no error.
namespace lp_status {
inline constexpr int kPaperOut = 0x20;
inline constexpr int kSelected = 0x10;
inline constexpr int kNoError = 0x08;
}  // namespace lp_status

// What of the system the channels ask besides reading and writing: the
// status of a printer device. A test puts in a printer out of paper here.
class PrinterEnv {
 public:
  virtual ~PrinterEnv() = default;
  // The status lines of the printer device open on fd, or nullopt when it
  // has none to read (a file, a pipe, a serial line) or cannot tell.
  virtual std::optional<int> DeviceStatus(int fd);
  // Puts what was written to a printer that is a file on the disk, as
  // fsync does (0, or -1 with errno); a benchmark may leave it out.
  virtual int SyncFile(int fd);
  static PrinterEnv& Real();
};

class PrinterChannel {
 public:
  virtual ~PrinterChannel() = default;
  // A printout (a receipt, a list) is about to start: make sure the printer
  // can take it (its status, a connection it dropped while idle).
  virtual void BeginPrintout() = 0;
  // Hands bytes from sent on to the printer, moving sent past what it took.
  virtual void Send(std::string_view bytes, std::size_t& sent) = 0;
  // The printout is complete: returns once the printer has it all.
  virtual void EndPrintout() = 0;
  // Closes the channel; a printout not ended is dropped.
  virtual void Close() = 0;
  // Sends request straight to the printer, past whatever is still on its
  // way (that goes out first), and returns the answer_size bytes it sends
  // back, waiting up to timeout_ms. nullopt when the channel cannot hear the
  // printer (a file, a pipe, a CUPS queue, a device open for writing only).
  // No answer in time is a printer not ready (kDeviceTimeout).
  virtual std::optional<std::string> Ask(std::string_view request, std::size_t answer_size,
                                         int timeout_ms);
  // For a destructor: sends last if it can without waiting, never asks
  // anything, never throws, and closes.
  virtual void Abandon(std::string_view last) noexcept = 0;

  // How long the printer may take no data before it counts as not ready.
  void SetTimeout(int milliseconds) { timeout_ms_ = milliseconds; }

 protected:
  explicit PrinterChannel(int timeout_ms) : timeout_ms_(timeout_ms) {}
  int timeout_ms_;
};

// Opens the channel the name stands for; fails like the opening of the
// printer (not-ready failures for the caller to retry).
std::unique_ptr<PrinterChannel> OpenPrinterChannel(const PrinterName& name, PrinterEnv& env,
                                                   int timeout_ms);

// One per kind (printer_path.cpp, printer_tcp.cpp, printer_lp.cpp).
// two_way: a character device is opened for reading too, so Ask hears it.
std::unique_ptr<PrinterChannel> OpenPathChannel(const std::string& path, bool read_status,
                                                PrinterEnv& env, int timeout_ms, bool two_way);
std::unique_ptr<PrinterChannel> OpenTcpChannel(const std::string& host, const std::string& port,
                                               int timeout_ms);
std::unique_ptr<PrinterChannel> OpenLpChannel(const std::string& queue, int timeout_ms);

// Reads from fd what the printer sends until answer holds size bytes or
// timeout_ms have passed; false when the other end has closed.
bool ReadAnswer(int fd, std::size_t size, int timeout_ms, std::string& answer);

// write() that turns a vanished reader's SIGPIPE into the EPIPE error.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size);

}  // namespace quilop
