// The printer channel: opened by the name in the configuration, a device
// (/dev/usb/lp0) or a file, relative to the data folder or absolute. A
// regular file is replaced at each opening. Text goes out as code page 437
// lines ended by CR LF, each line written whole in one write. An
// operating-system error becomes a failure number; the not-ready ones (24,
// 25, 57, 71) go through the device trap, which retries the same opening or
// the same whole line, or ends the program.
#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace quilop {

class Printer {
 public:
  // Opens the printer; fails like a file open, not-ready numbers retried.
  Printer(std::string_view name, DeviceTrap& trap);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Adds text to the line being built (nothing goes out yet).
  void Print(std::string_view text);
  // Blanks up to column n of the line; when already past it the line is sent
  // first and the blanks start a new line.
  void TabTo(int column);
  // Sends the line being built plus text and CR LF, in one write.
  void PrintLine(std::string_view text = {});
  // Sends any unfinished line and closes the channel.
  void Close();

 private:
  void WriteLine(const std::string& bytes);

  DeviceTrap& trap_;
  int fd_ = -1;
  std::string line_;
};

}  // namespace quilop
