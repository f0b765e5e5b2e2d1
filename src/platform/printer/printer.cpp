#include "platform/printer/printer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/fixed_text.h"
#include "platform/storage/files.h"

namespace quilop {

std::optional<std::string> PrinterChannel::Ask(std::string_view, std::size_t, int) { return std::nullopt; }

std::unique_ptr<PrinterChannel> OpenPrinterChannel(const PrinterName& name, PrinterEnv& env,
                                                   int timeout_ms) {
  switch (name.kind) {
    case PrinterName::Kind::kTcp: return OpenTcpChannel(name.target, name.port, timeout_ms);
    case PrinterName::Kind::kLp: return OpenLpChannel(name.target, timeout_ms);
    case PrinterName::Kind::kPath: break;
  }
  // Resolved at each opening: the file may have appeared in another
  // spelling since the last one.
  return OpenPathChannel(ResolveName(name.target), name.read_status, env, timeout_ms,
                         name.escpos && name.read_status);
}

Printer::Printer(std::string_view name, DeviceTrap& trap, PrinterEnv& env)
    : retry_(trap, Device::kPrinter), name_(ParsePrinterName(name)), shown_name_(TrimRight(name)) {
  try {
    retry_.Unit([&] { channel_ = OpenPrinterChannel(name_, env, kDefaultDeviceTimeoutMs); });
  } catch (Failure& f) {
    // What the screen cannot say: which printer it was.
    f.SetPrinter(shown_name_, true);
    throw;
  }
}

Printer::~Printer() {
  if (!channel_ || closed_) return;
  // Best effort only: a destructor must not throw, and it may run while a
  // failure unwinds, when asking the user anything is out of place.
  channel_->Abandon(line_.empty() ? std::string() : line_ + "\r\n");
}

void Printer::SetDeviceTimeout(int milliseconds) {
  channel_->SetTimeout(milliseconds);
  status_answer_ms_ = std::min(milliseconds, kEscPosStatusAnswerMs);
}

void Printer::Print(std::string_view text) {
  if (closed_) throw Failure(failure::kBadFileNumber, "stampante già chiusa");
  line_ += text;
}

void Printer::TabTo(int column) {
  if (closed_) throw Failure(failure::kBadFileNumber, "stampante già chiusa");
  if (column < 1) throw Failure(failure::kIllegalCall, "tab column");
  auto target = static_cast<std::size_t>(column - 1);  // characters before column n
  if (line_.size() > target) PrintLine();
  line_.resize(target, ' ');
}

void Printer::PrintLine(std::string_view text) {
  if (closed_) throw Failure(failure::kBadFileNumber, "stampante già chiusa");
  std::string bytes = std::move(line_);
  line_.clear();
  bytes += text;
  bytes += "\r\n";
  Send(bytes);
}

void Printer::AskEscPosStatus() {
  if (!name_.escpos || !name_.read_status) return;
  const std::optional<std::string> answer =
      channel_->Ask(kEscPosStatusRequest, 3, status_answer_ms_);
  if (!answer) return;  // a printer that cannot answer is simply written to
  using namespace escpos_status;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*answer)[i]); };
  for (std::size_t i = 0; i < 3; ++i)
    if ((byte(i) & kFixedMask) != kFixedBits)
      throw Failure(failure::kDeviceIo, "printer status not understood (is it ESC/POS?)");
  if ((byte(2) & kPaperEnd) != 0 || (byte(1) & kPaperStop) != 0)
    throw Failure(failure::kDeviceFault, "printer out of paper");
  if ((byte(1) & kCoverOpen) != 0) throw Failure(failure::kDeviceFault, "printer cover open");
  if ((byte(1) & kError) != 0) throw Failure(failure::kDeviceIo, "printer reports an error");
  if ((byte(0) & kOffLine) != 0) throw Failure(failure::kDeviceFault, "printer off line");
}

void Printer::Send(std::string_view bytes) {
  if (!in_printout_) {
    // Before the first byte: a printer out of paper stops the printout
    // here, not half-way.
    retry_.Unit([&] {
      channel_->BeginPrintout();
      AskEscPosStatus();
    });
    in_printout_ = true;
    if (name_.escpos) Send(kEscPosStart);
  }
  // What went out stays out: a retry sends only the rest of the line, so a
  // printer that failed halfway never prints the first half twice. A
  // channel may take the whole line at once and fail delivering it, so a
  // retry asks it again even when nothing of the line is left.
  std::size_t sent = 0;
  try {
    retry_.Unit([&] {
      do channel_->Send(bytes, sent);
      while (sent < bytes.size());
    });
  } catch (Failure& f) {
    f.SetPrinter(shown_name_, false);
    throw;
  }
}

void Printer::EndPrintout() {
  if (closed_) throw Failure(failure::kBadFileNumber, "stampante già chiusa");
  if (!line_.empty()) PrintLine();
  if (!in_printout_) return;
  if (name_.cut) Send(kPaperCutBytes);
  // Taken all and still well afterwards: only then is it printed.
  retry_.Unit([&] {
    channel_->EndPrintout();
    AskEscPosStatus();
  });
  in_printout_ = false;
}

void Printer::Close() {
  if (closed_) return;
  EndPrintout();
  closed_ = true;
  channel_->Close();
}

}  // namespace quilop
