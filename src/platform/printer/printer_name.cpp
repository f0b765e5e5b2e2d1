/*
 * Turns the text of the printer setting into a PrinterName, without opening anything or keeping
 * state between calls. ParsePrinterName checks the length, applies the options after the commas,
 * then lets the prefix of the part before them choose between a network address, a queue and a
 * plain path. Anything malformed ends in Refuse, whose exception abandons the half-filled result;
 * PrinterNameProblem catches it and hands back its text. PrinterPath shares the splitting and the
 * prefix tests but none of the checks.
 */
#include "platform/printer/printer_name.h"

#include <algorithm>
#include <cctype>

#include "platform/failure.h"
#include "platform/fixed_text.h"

namespace quilop {
namespace {

[[noreturn]] void Refuse(const std::string& why) { throw Failure(failure::kBadFileName, why); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && UpperAscii(text.substr(0, prefix.size())) == UpperAscii(prefix);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool IsPlain(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A host name or an IPv4 address: letters, digits, dots, hyphens.
bool IsHostName(std::string_view host) {
  return !host.empty() && host.front() != '-' && host.front() != '.' &&
         std::all_of(host.begin(), host.end(), [](char c) { return IsPlain(c) || c == '.' || c == '-'; });
}

// Inside brackets: an IPv6 address (hex digits and colons, an IPv4 tail).
bool IsIpv6Address(std::string_view address) {
  // The colon is required, so an empty address or a bare IPv4 one in brackets is refused here.
  return address.find(':') != std::string_view::npos &&
         std::all_of(address.begin(), address.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
         });
}

// Five digits at most keep stoi from overflowing. Text that is no number becomes 0 and fails the
// same range test, and the way back through an int drops leading zeros: "00080" gives "80".
std::string PortOf(std::string_view text) {
  bool digits = !text.empty() && text.size() <= 5 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  int port = digits ? std::stoi(std::string(text)) : 0;
  if (port < 1 || port > 65535)
    Refuse("porta non valida: un numero da 1 a 65535");
  return std::to_string(port);
}

void ParseNetworkPrinter(std::string_view rest, PrinterName& name) {
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) Refuse("manca la ] dopo l'indirizzo IPv6");
    // The brackets are not kept: "[fd00::7]:9100" has its ] at 8, so host is the 7 characters
    // "fd00::7" and after is ":9100".
    host = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) Refuse("dopo ] viene solo :PORTA");
    if (!after.empty()) port = after.substr(1);
    if (!IsIpv6Address(host)) Refuse("indirizzo IPv6 \"" + std::string(host) + "\" non valido");
    if (!after.empty() && port.empty()) Refuse("manca la porta dopo i due punti");
  } else {
    auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) Refuse("manca la porta dopo i due punti");
      // The split was at the first colon, so an IPv6 address without brackets shows up here:
      // "fd00::7" gives host "fd00" and port ":7".
      if (port.find(':') != std::string_view::npos)
        Refuse("un indirizzo IPv6 va tra parentesi quadre: tcp:[...]");
    }
    if (host.empty()) Refuse("manca l'indirizzo dopo tcp:");
    if (!IsHostName(host)) Refuse("indirizzo \"" + std::string(host) + "\" non valido");
  }
  name.kind = PrinterName::Kind::kTcp;
  name.target = std::string(host);
  // An empty port can only mean that no colon was written; a colon with nothing behind it was
  // refused above.
  name.port = port.empty() ? kRawPrinterPort : PortOf(port);
}

// The queue name goes to lp as one argument, without a shell in between;
// it is still held to what a CUPS queue is called, so nothing that looks
// like an option, a path or a shell word ever reaches the command.
void ParseQueue(std::string_view queue, PrinterName& name) {
  if (queue.empty()) Refuse("manca il nome della coda dopo lp:");
  bool plain = IsPlain(queue.front()) &&
               std::all_of(queue.begin(), queue.end(), [](char c) { return IsPlain(c) || c == '_' || c == '-' || c == '.'; });
  if (!plain)
    Refuse("coda non valida: solo lettere, cifre, - _ .");
  name.kind = PrinterName::Kind::kLp;
  name.target = std::string(queue);
}

void ApplyOption(std::string_view option, PrinterName& name) {
  std::string upper = UpperAscii(option);
  if (upper == "CUT") {
    name.cut = true;
  } else if (upper == "ESCPOS") {
    name.escpos = true;
  } else if (upper == "NOSTATUS") {
    name.read_status = false;
  } else if (option.empty()) {
    // Reached by a trailing comma as well as by two in a row, as in "lp:BAR,,cut".
    Refuse("dopo la virgola manca l'opzione (es. ,cut o ,escpos)");
  } else {
    Refuse("opzione \"," + std::string(option) + "\" sconosciuta");
  }
}

// The name before its options. A blank before the comma belongs to no name.
std::string PrinterPart(std::string_view text) { return TrimRight(text.substr(0, text.find(','))); }

bool IsNetworkPrinter(std::string_view printer) { return StartsWithNoCase(printer, "tcp:"); }
bool IsQueue(std::string_view printer) { return StartsWithNoCase(printer, "lp:"); }

}  // namespace

std::optional<std::string> PrinterPath(std::string_view text) {
  std::string printer = PrinterPart(text);
  if (IsNetworkPrinter(printer) || IsQueue(printer)) return std::nullopt;
  return printer;
}

PrinterName ParsePrinterName(std::string_view text) {
  std::string whole = TrimRight(text);
  if (whole.empty()) Refuse("manca il nome della stampante");
  if (whole.size() > kPrinterNameWidth)
    Refuse("nome di " + std::to_string(whole.size()) + " caratteri, al massimo " +
           std::to_string(kPrinterNameWidth) + " con le opzioni");

  PrinterName name;
  std::string_view rest = whole;
  auto comma = rest.find(',');
  const std::string printer = PrinterPart(whole);
  // comma is an offset into rest, so both move together. "lp:BAR, cut ,escpos" starts with comma
  // 6; rest becomes " cut ,escpos" with comma 5, giving "cut", then "escpos" with npos, which
  // takes the remainder and ends the loop.
  while (comma != std::string_view::npos) {
    rest = rest.substr(comma + 1);
    comma = rest.find(',');
    ApplyOption(Trim(rest.substr(0, comma)), name);
  }

  if (IsNetworkPrinter(printer)) {
    ParseNetworkPrinter(std::string_view(printer).substr(4), name);
  } else if (IsQueue(printer)) {
    ParseQueue(std::string_view(printer).substr(3), name);
  } else {
    // whole is not empty, so this is a name such as ",cut". A path keeps the default kind, kPath.
    if (printer.empty()) Refuse("manca il nome prima della virgola");
    name.target = printer;
  }
  return name;
}

std::string PrinterNameProblem(std::string_view text) {
  try {
    ParsePrinterName(text);
    return {};
  } catch (const Failure& f) {
    return f.what();
  }
}

}  // namespace quilop
