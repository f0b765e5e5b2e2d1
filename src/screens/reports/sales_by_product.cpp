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
#include "screens/reports/report_listing.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kWorking[] = "Elaborazione in corso, Attendere... ";

}  // namespace

void SalesByProduct(Desk& desk, ReportTo to) {
  Console& con = desk.con;
  std::string date = SwapDayMonth(desk.clock.Date());
  const std::string day = AskDay(desk, date);

  con.SetColors(colors::kBox);
  if (!desk.retry.Unit([&] { return FileExists(DaySalesFileName(day)); })) {
    NoSalesBox(con, date);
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
    PrintSales(desk, work, date);
  else
    ListSalesOnScreen(con, work);
  // Closing deletes the file.
  work.Close();
}

}  // namespace quilop
