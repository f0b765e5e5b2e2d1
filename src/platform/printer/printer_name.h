// The printer name of the settings, read as a printer: which kind of channel
// it opens and with what options. Three kinds:
//   a path           a file, a device (/dev/usb/lp0) or a named pipe, relative
//                    to the data folder or absolute
//   tcp:HOST[:PORT]  a raw network printer (port 9100 when none is given);
//                    an IPv6 address goes in brackets: tcp:[fd00::7]:9100
//   lp:QUEUE         a CUPS queue, each printout one raw job
// followed by options, each after a comma, in any letter case:
//   ,cut       feed and cut the paper after each printout (ESC/POS GS V 66 0)
//   ,escpos    an ESC/POS receipt printer: each printout starts with ESC @ and
//              ESC t 0 (code page 437), double width is ESC ! 32 ... ESC ! 0,
//              and a network or device printer is asked for its status with
//              DLE EOT before each printout and after its last line
//   ,nostatus  print without asking a printer for its status first
// All of it fits the 30 characters of the setting. The prefixes and options
// ignore letter case; a file name cannot hold a comma.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quilop {

inline constexpr std::size_t kPrinterNameWidth = 30;
inline constexpr char kRawPrinterPort[] = "9100";

struct PrinterName {
  enum class Kind { kPath, kTcp, kLp };
  Kind kind = Kind::kPath;
  std::string target;  // the path as written, the host, or the queue
  std::string port;    // tcp only
  bool cut = false;
  bool escpos = false;
  bool read_status = true;
};

// The name (trailing blanks are dropped, leading ones kept) taken apart. A
// name that is empty, too long or malformed fails with kBadFileName; the
// failure's text says what is wrong, in a sentence for the user (plain
// ASCII), never longer than kPrinterProblemWidth, so that a box on the
// screen holds it after a short lead-in ("Nome non accettato: ").
PrinterName ParsePrinterName(std::string_view text);
inline constexpr std::size_t kPrinterProblemWidth = 52;

// The path a printer name prints to (a file, a device, a pipe): the name
// before its options, without its trailing blanks; nullopt for a network
// printer or a CUPS queue, which are no file. Nothing else of the name is
// looked at: a path may come back from a name ParsePrinterName refuses.
std::optional<std::string> PrinterPath(std::string_view text);

// The same test without the failure: "" for a usable name, otherwise the
// sentence saying what is wrong with it.
std::string PrinterNameProblem(std::string_view text);

}  // namespace quilop
