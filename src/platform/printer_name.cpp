/*
 * Turns the text of a printer's name into a PrinterName, or throws a Failure whose message, in
 * Italian, tells the user what to correct. ParsePrinterName cuts the text at its commas, applies
 * the options, then lets the prefix of the first piece choose between ParseNetworkPrinter and
 * ParseQueue; a name with neither prefix is kept as it stands. The helpers share no state but the
 * PrinterName they fill in. PrinterNameProblem runs the same parse and hands back the message, so
 * the two can't disagree about a name.
 */
#include "platform/printer_name.h"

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

bool IsPlain(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A host name or an IPv4 address: letters, digits, dots, hyphens.
bool IsHostName(std::string_view host) {
  return !host.empty() && host.front() != '-' && host.front() != '.' &&
         std::all_of(host.begin(), host.end(), [](char c) { return IsPlain(c) || c == '.' || c == '-'; });
}

// Inside brackets: an IPv6 address (hex digits and colons, an IPv4 tail).
bool IsIpv6Address(std::string_view address) {
  // The colon is required, so an IPv4 address in brackets is refused. Only the characters are
  // checked, not how the groups are arranged.
  return address.find(':') != std::string_view::npos &&
         std::all_of(address.begin(), address.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
         });
}

// Text that is not one to five digits becomes 0 and fails the range check with the rest. The
// length limit also keeps std::stoi from overflowing. Going through int drops leading zeros:
// "09100" comes back as "9100".
std::string PortOf(std::string_view text) {
  bool digits = !text.empty() && text.size() <= 5 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  int port = digits ? std::stoi(std::string(text)) : 0;
  if (port < 1 || port > 65535)
    Refuse("porta \"" + std::string(text) + "\" non valida: un numero da 1 a 65535 (di solito 9100)");
  return std::to_string(port);
}

void ParseNetworkPrinter(std::string_view rest, PrinterName& name) {
  constexpr char kForm[] = " (tcp:INDIRIZZO o tcp:INDIRIZZO:PORTA, es. tcp:192.168.1.50:9100)";
  std::string_view host = rest;
  std::string_view port;
  // For "[fd00::7]:9100" the bracket closes at 8, so host is the 7 characters "fd00::7" and after
  // is ":9100".
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) Refuse("manca la parentesi ] dopo l'indirizzo IPv6" + std::string(kForm));
    host = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) Refuse("dopo ] viene solo :PORTA" + std::string(kForm));
    if (!after.empty()) port = after.substr(1);
    if (!IsIpv6Address(host)) Refuse("indirizzo IPv6 \"" + std::string(host) + "\" non valido" + kForm);
    if (!after.empty() && port.empty()) Refuse("manca la porta dopo i due punti" + std::string(kForm));
  } else {
    auto colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) Refuse("manca la porta dopo i due punti" + std::string(kForm));
      // Without brackets "fd00::7" splits into host "fd00" and port ":7"; the colon left in the
      // port gives it away.
      if (port.find(':') != std::string_view::npos)
        Refuse("un indirizzo IPv6 va tra parentesi quadre, es. tcp:[fd00::7]:9100");
    }
    if (host.empty()) Refuse("manca l'indirizzo della stampante di rete" + std::string(kForm));
    if (!IsHostName(host)) Refuse("indirizzo \"" + std::string(host) + "\" non valido" + kForm);
  }
  name.kind = PrinterName::Kind::kTcp;
  name.target = std::string(host);
  // An empty port here means none was written, as a colon with nothing behind it was refused
  // above.
  name.port = port.empty() ? kRawPrinterPort : PortOf(port);
}

// The queue name goes to lp as one argument, without a shell in between;
// it is still held to what a CUPS queue is called, so nothing that looks
// like an option, a path or a shell word ever reaches the command.
void ParseQueue(std::string_view queue, PrinterName& name) {
  if (queue.empty()) Refuse("manca il nome della coda di stampa (lp:CODA, es. lp:scontrini)");
  bool plain = IsPlain(queue.front()) &&
               std::all_of(queue.begin(), queue.end(), [](char c) { return IsPlain(c) || c == '_' || c == '-' || c == '.'; });
  if (!plain)
    Refuse("coda di stampa \"" + std::string(queue) +
           "\" non valida: solo lettere, cifre e - _ . (la prima una lettera o una cifra)");
  name.kind = PrinterName::Kind::kLp;
  name.target = std::string(queue);
}

// Case does not matter, and repeating an option changes nothing.
void ApplyOption(std::string_view option, PrinterName& name) {
  std::string upper = UpperAscii(option);
  if (upper == "CUT") {
    name.cut = true;
  } else if (upper == "NOSTATUS") {
    name.read_status = false;
  } else if (option.empty()) {
    Refuse("manca l'opzione dopo la virgola (le opzioni sono ,cut e ,nostatus)");
  } else {
    Refuse("opzione \"," + std::string(option) + "\" sconosciuta (le opzioni sono ,cut e ,nostatus)");
  }
}

}  // namespace

PrinterName ParsePrinterName(std::string_view text) {
  std::string whole = TrimRight(text);
  if (whole.empty()) Refuse("manca il nome della stampante");
  if (whole.size() > kPrinterNameWidth)
    Refuse("il nome della stampante ha " + std::to_string(whole.size()) + " caratteri, al massimo " +
           std::to_string(kPrinterNameWidth) + " (opzioni comprese)");

  PrinterName name;
  // A view into whole, which must stay alive and unchanged while the options are read.
  std::string_view rest = whole;
  auto comma = rest.find(',');
  // A blank before the comma belongs to no name.
  const std::string printer = TrimRight(rest.substr(0, comma));
  // With "lp:scontrini , cut,nostatus" the first pass applies "cut" and the second "nostatus",
  // where comma becomes npos and ends the loop. A trailing comma still gives one pass, with an
  // empty option that ApplyOption refuses.
  while (comma != std::string_view::npos) {
    rest = rest.substr(comma + 1);
    comma = rest.find(',');
    ApplyOption(Trim(rest.substr(0, comma)), name);
  }

  if (StartsWithNoCase(printer, "tcp:")) {
    ParseNetworkPrinter(std::string_view(printer).substr(4), name);
  } else if (StartsWithNoCase(printer, "lp:")) {
    ParseQueue(std::string_view(printer).substr(3), name);
  } else {
    // Reached by text such as ",cut"; a wrong option after the comma is reported before this.
    if (printer.empty()) Refuse("manca il nome della stampante prima della virgola");
    name.target = printer;
  }
  return name;
}

// An empty result means the name is accepted. Exceptions other than Failure pass through.
std::string PrinterNameProblem(std::string_view text) {
  try {
    ParsePrinterName(text);
    return {};
  } catch (const Failure& f) {
    return f.what();
  }
}

}  // namespace quilop
