// The printer channel: opened by the name in the configuration, a device
// (/dev/usb/lp0), a named pipe (a print queue reading it) or a file, relative
// to the data folder or absolute. A regular file is replaced at each opening.
// Text goes out as code page 437 lines ended by CR LF, each line written
// whole in one write where the device takes it. An operating-system error
// becomes a failure number; the not-ready ones (24, 25, 57, 71) go through
// the device trap, which retries the same opening or the rest of the same
// line (so no part of a line is printed twice), or ends the program.
//
// A device counts as not ready when it is switched off or unplugged (its
// /dev node missing, ENXIO, ENODEV), out of paper (ENOSPC from the lp
// drivers), failing (EIO), busy (EBUSY, EAGAIN), or when it takes no data
// for the device timeout; a named pipe with no queue reading it is a printer
// switched off.
#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace quilop {

class Printer {
 public:
  // Opens the printer; fails like a file open, not-ready numbers retried.
  // An empty (or all-blank) name fails with kBadFileName.
  Printer(std::string_view name, DeviceTrap& trap);
  // Sends any unfinished line without asking the trap, then closes; errors
  // are dropped here, so call Close to see them.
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
  // Sends any unfinished line (ended by CR LF, so a line printer prints it)
  // and closes the channel. Printing after Close fails with kBadFileNumber.
  void Close();

  // How long a device may take no data before it counts as not ready
  // (kDeviceTimeout). Files never time out.
  void SetDeviceTimeout(int milliseconds) { timeout_ms_ = milliseconds; }
  static constexpr int kDefaultDeviceTimeoutMs = 20000;

 private:
  void Open();
  void WriteLine(const std::string& bytes);
  void SendSome(const std::string& bytes, std::size_t& sent);

  DeviceTrap& trap_;
  std::string path_;
  int fd_ = -1;
  bool is_device_ = false;  // anything but a regular file
  bool closed_ = false;
  int timeout_ms_ = kDefaultDeviceTimeoutMs;
  std::string line_;
};

}  // namespace quilop
