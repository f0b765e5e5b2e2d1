#include "screens/reports/sales_by_product.h"

#include <string>
#include <vector>

#include "desk/ask_day.h"
#include "platform/calendar.h"
#include "platform/fixed_text.h"
#include "platform/printer/printer.h"
#include "platform/storage/files.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "records/printer_name_rule.h"
#include "records/product_sales.h"
#include "screens/reports/progress_line.h"
#include "screens/reports/report_lines.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kNoDataOf[] = "I dati relativi al ";
constexpr char kNoData[] = " non esistono!";
constexpr char kPressAKeySmall[] = "premere un tasto";
constexpr char kWorking[] = "Elaborazione in corso, Attendere... ";
constexpr char kSalesOf[] = "Vendite del ";

// Products rows 3 to 24 of a screen page; row 25 holds the prompt.
constexpr int kFirstProductRow = 3;
constexpr int kLastProductRow = 24;
constexpr int kPromptRow = 25;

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

void ListOnScreen(Console& con, Table& rows) {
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
  // Longer than the prompt, so it covers it.
  PromptAndWait(con, ReportTotalLine(total));
}

void Print(Desk& desk, Table& rows, const std::string& date) {
  Printer printer = OpenConfiguredPrinter(desk.config, desk.trap, *desk.printer_env);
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
  printer.Close();
}

}  // namespace

void SalesByProduct(Desk& desk, ReportTo to) {
  Console& con = desk.con;
  std::string date = SwapDayMonth(desk.clock.Date());
  const std::string day = AskDay(desk, date);

  con.SetColors(colors::kBox);
  if (!desk.retry.Unit([&] { return FileExists(DaySalesFileName(day)); })) {
    MessageBox2(con, 12, kNoDataOf + date + kNoData, kPressAKeySmall);
    WaitKey(con);
    return;
  }
  MessageBox2(con, 12, kWorking, "");

  // Gathered in memory in one pass, then written to the work table in one
  // transaction: a table change per line would cost a million of them.
  std::vector<ProductSalesRecord> figures;
  {
    SlotFile sales = OpenDaySalesFile(desk.retry, day, SlotFile::Mode::kReadOnly, desk.files);
    figures = SalesPerProduct(sales, ProgressLine(con));
  }
  Table work = MakeWorkTable(desk.retry, day, figures);
  if (to == ReportTo::kPrinter)
    Print(desk, work, date);
  else
    ListOnScreen(con, work);
  // Closing deletes the file.
  work.Close();
}

}  // namespace quilop
