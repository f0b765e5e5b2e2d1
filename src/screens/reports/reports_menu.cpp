#include "screens/reports/reports_menu.h"

#include "desk/list_sale_days.h"
#include "records/user_record.h"
#include "screens/reports/combined_reports.h"
#include "screens/reports/daily_takings.h"
#include "screens/reports/delete_day.h"
#include "screens/reports/sales_by_product.h"
#include "toolkit/menus/menu.h"
#include "toolkit/windows/prompts.h"
#include "records/desk_files.h"

namespace quilop {
namespace {

// Choices of INTER.MNU.
constexpr int kLeave = 0;
constexpr int kTakings = 1;
constexpr int kSalesOnScreen = 2;
constexpr int kSalesPrinted = 3;
constexpr int kDeleteDay = 4;
constexpr int kSaleDays = 5;
// The festival's figures, from the central store (a menu file written
// before them simply has no such items).
constexpr int kAllTakings = 6;
constexpr int kAllSalesOnScreen = 7;
constexpr int kAllSalesPrinted = 8;

// The menu keeps rows 1 and 2 of the screen under it.
constexpr int kWindowTop = 3;

// The day's figures are for supervisors; anyone else gets "Accesso negato".
bool SupervisorOnly(Desk& desk) {
  if (desk.current_user.access_level > kLevelReadOnly) return true;
  AccessDenied(desk.con);
  return false;
}

}  // namespace

void ReportsMenu(Desk& desk) {
  Console& con = desk.con;
  con.SetPrintWindow(kWindowTop, kRows);
  for (;;) {
    const int choice = RunMenu(con, desk.retry, kReportsMenuFile);
    if (choice == kLeave) break;
    switch (choice) {
      case kTakings:
        if (SupervisorOnly(desk)) DailyTakings(desk);
        break;
      case kSalesOnScreen:
        if (SupervisorOnly(desk)) SalesByProduct(desk, ReportTo::kScreen);
        break;
      case kSalesPrinted:
        if (SupervisorOnly(desk)) SalesByProduct(desk, ReportTo::kPrinter);
        break;
      case kDeleteDay:
        if (SupervisorOnly(desk)) DeleteDayData(desk);
        break;
      case kSaleDays:
        ListSaleDays(con);
        break;
      case kAllTakings:
        if (SupervisorOnly(desk)) AllTillsTakings(desk);
        break;
      case kAllSalesOnScreen:
        if (SupervisorOnly(desk)) AllTillsSalesByProduct(desk, ReportTo::kScreen);
        break;
      case kAllSalesPrinted:
        if (SupervisorOnly(desk)) AllTillsSalesByProduct(desk, ReportTo::kPrinter);
        break;
      default:
        break;  // a hot key past the last item: the menu again
    }
  }
  con.ResetPrintWindow();
}

}  // namespace quilop
