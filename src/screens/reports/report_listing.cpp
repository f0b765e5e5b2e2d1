#include "screens/reports/report_listing.h"

#include <algorithm>

#include "platform/printer/printer.h"
#include "records/printer_name_rule.h"
#include "records/product_sales.h"
#include "screens/reports/report_lines.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kTotalOf[] = "Totale incassi nel giorno ";
constexpr char kLire[] = "L. ";
constexpr char kNoDataOf[] = "I dati relativi al ";
constexpr char kNoData[] = " non esistono!";
constexpr char kPressAKeySmall[] = "premere un tasto";
constexpr char kSalesOf[] = "Vendite del ";

// Products rows 3 to 24 of a screen page; row 25 holds the prompt.
constexpr int kFirstProductRow = 3;
constexpr int kLastProductRow = 24;
constexpr int kPromptRow = 25;
// Under the takings box (rows 8 to 16 around row 12).
constexpr int kTakingsNoteRow = 18;

void ScreenHeading(Console& con) {
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  con.PutLine(ReportHeading());
  con.PutLine(ReportRule());
}

void PromptAndWait(Console& con, const std::string& text) {
  con.MoveCursor(kPromptRow, 1);
  con.PutText(text);
  WaitKey(con);
}

}  // namespace

void ShowTakings(Console& con, const std::string& date, std::int64_t total, std::string_view note) {
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  if (!note.empty()) CenterText(con, kTakingsNoteRow, note);
  con.SetColors(colors::kBox);
  MessageBox3(con, 12, kTotalOf + date, kLire + FormatThousands(total), kPressAKey);
  con.MoveCursor(con.CursorRow(), con.CursorColumn(), false);
  WaitKey(con);
}

void ListSalesOnScreen(Console& con, Table& rows, std::string_view note) {
  con.ResetPrintWindow();
  ScreenHeading(con);
  std::int64_t total = 0;
  int row = kFirstProductRow;
  for (; !rows.Eof(); rows.MoveNext()) {
    const ProductSalesRecord product = ProductSalesFromRow(rows.Retrieve());
    total += product.incasso;
    con.MoveCursor(row, 1);
    con.PutLine(ReportProductLine(product));
    if (row < kLastProductRow) {
      ++row;
      continue;
    }
    PromptAndWait(con, kPressAKey);
    ScreenHeading(con);
    row = kFirstProductRow;
  }
  PromptAndWait(con, kPressAKey);
  // The total is longer than the prompt, so it covers it; the note, on the
  // right of the same row, stays beside it.
  if (!note.empty()) {
    // Ending in column 79, as a right-aligned text does; no line end, which
    // would scroll the last row.
    con.MoveCursor(kPromptRow, kColumns - static_cast<int>(std::min<std::size_t>(note.size(), kColumns - 1)));
    con.PutText(note.substr(0, kColumns - 1));
  }
  PromptAndWait(con, ReportTotalLine(total));
}

void PrintSales(Desk& desk, Table& rows, const std::string& date, const std::vector<std::string>& lead,
                std::string_view note) {
  Printer printer = OpenConfiguredPrinter(desk.config, desk.trap, *desk.printer_env);
  for (const std::string& line : lead) printer.PrintLine(line);
  printer.PrintLine(kSalesOf + date);
  printer.PrintLine();
  printer.PrintLine(ReportHeading());
  printer.PrintLine(ReportRule());
  std::int64_t total = 0;
  for (; !rows.Eof(); rows.MoveNext()) {
    const ProductSalesRecord product = ProductSalesFromRow(rows.Retrieve());
    total += product.incasso;
    printer.PrintLine(ReportProductLine(product));
  }
  // Continuous paper: no form feed after the total.
  printer.PrintLine(ReportTotalLine(total));
  if (!note.empty()) printer.PrintLine(note);
  printer.Close();
}

void NoSalesBox(Console& con, const std::string& date) {
  MessageBox2(con, 12, kNoDataOf + date + kNoData, kPressAKeySmall);
  WaitKey(con);
}

}  // namespace quilop
