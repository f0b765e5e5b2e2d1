// The printed receipt: the ticket form's header, the operator, number, day
// and time, the lines, the total in double width, the form's footer. Each
// line goes to the printer whole, ended by CR LF; nothing else is sent but
// what the printer's options add (the ESC/POS start, the paper cut). The
// double width is the printer's: SO before the total and a line of DC4
// after it, or ESC ! 32 and ESC ! 0 in their places on an ESC/POS printer.
#include <string>

#include "toolkit/windows/prompts.h"
#include "platform/cp437.h"
#include "screens/sales/sale.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop::sales {
namespace {

constexpr char kHeading[] = "Descrizione         Qt  Prezzo";
constexpr std::size_t kDescriptionWidth = 19;
constexpr char kCopyMark[] = "*** COPIA ***";

void Print(Sale& s, const ReceiptData& data) {
  // The printer retries a line that did not go out from where it stopped,
  // so a printer switched off half-way prints every line once.
  for (const std::string& line : ReceiptLines(data)) s.printer.PrintLine(line);
  // One receipt is one printout: cut off (,cut), one job of a CUPS queue,
  // all of it taken by a network printer before the sale goes on.
  s.printer.EndPrintout();
}

}  // namespace

std::vector<std::string> ReceiptLines(const ReceiptData& r) {
  const std::string indent(r.form.margin > 1 ? static_cast<std::size_t>(r.form.margin - 1) : 0, ' ');
  const std::string rule(30, '-');
  std::vector<std::string> out;
  for (const std::string& line : r.form.header) out.push_back(indent + line);
  if (r.copy) out.push_back(indent + kCopyMark);
  out.push_back(indent + "Op. " + std::string(r.operator_code) + "  Scontr. N. " + NumberText(r.receipt));
  out.push_back(indent + std::string(r.date_line) + "   " + std::string(r.time.substr(0, 5)));
  out.push_back(indent + rule);
  out.push_back(indent + kHeading);
  out.push_back(indent + rule);
  for (const SaleLineRecord& line : r.lines) {
    // The body is 30 characters wide; a quantity or an amount too wide for
    // its column is printed whole and the line grows to the right.
    out.push_back(indent + line.product.descrizione.Str().substr(0, kDescriptionWidth) + " " +
                  RightAligned(Digits(line.quantity), 2) + " " +
                  RightAligned(FormatThousands(line.amount), 7));
  }
  out.push_back(indent + rule);
  out.push_back(indent + "  Totale   " + std::string(r.double_width.on) + FormatThousands(r.total));
  out.push_back(std::string(r.double_width.off));
  for (const std::string& line : r.form.footer) out.push_back(indent + line);
  return out;
}

void PrintReceipt(Sale& s) {
  const std::vector<SaleLineRecord> lines = s.day.Lines(s.day.first_line(), s.day.next_line() - 1);
  const std::string time = s.desk.clock.Time();
  const ReceiptData data{s.form,  OperatorCode(s), s.day.receipt(),        s.date_line, time,
                         lines,   s.receipt_total, s.printer.DoubleWidth()};
  Print(s, data);
  s.day.MarkPrinted(s.day.receipt());
}

void PrintLastClosedReceipt(Sale& s) {
  const std::vector<SaleLineRecord> lines = s.day.LastClosedLines();
  if (lines.empty()) {
    Beep(s.con);
    return;
  }
  std::int64_t total = 0;
  for (const SaleLineRecord& line : lines) total += line.amount;
  const bool copy = s.day.LastClosedPrinted();
  const std::string time = s.desk.clock.Time();
  // Under the operator who sold it, at the time it is printed.
  const std::string operator_code = lines.front().operator_code.Str();
  const ReceiptData data{s.form, operator_code, s.day.last_closed(), s.date_line, time,
                         lines,  total,         s.printer.DoubleWidth(), copy};
  Print(s, data);
  if (!copy) s.day.MarkPrinted(s.day.last_closed());
  // The kitchen and the bar get theirs again too: marked as copies when the
  // receipt had come out (theirs had then been printed after it).
  PrintStationTickets(s, lines, s.day.last_closed(), operator_code, copy);
}

void OfferUnprintedReceipt(Sale& s) {
  if (s.day.LastClosedPrinted() || s.day.LastClosedLines().empty()) return;
  Console& con = s.con;
  bool yes = false;
  {
    SavedScreen saved(con);
    con.SetColors(colors::kBox);
    MessageBox1(con, 12, "Lo scontrino N. " + Digits(s.day.last_closed()) +
                             " non è stato stampato: stamparlo ora? (S/N)"_cp);
    yes = AskYesNo(con);
  }
  con.SetColors(colors::kScreen);
  if (yes) PrintLastClosedReceipt(s);
}

}  // namespace quilop::sales
