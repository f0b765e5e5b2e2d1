/*
 * Adds up one day's sales file under a waiting box, then passes the sum to ShowTakings, which
 * draws it and waits for a key.
 */
#include "screens/reports/daily_takings.h"

#include <string>

#include "desk/ask_day.h"
#include "platform/calendar.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "screens/reports/progress_line.h"
#include "screens/reports/report_listing.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kWorking[] = "Elaborazione in corso, Attendere";

}  // namespace

void DailyTakings(Desk& desk) {
  Console& con = desk.con;
  // Today's date goes in as the proposal; AskDay leaves the chosen one in it, for the title.
  std::string date = SwapDayMonth(desk.clock.Date());
  const std::string day = AskDay(desk, date);

  con.SetColors(colors::kBox);
  MessageBox2(con, 12, kWorking, "");
  std::int64_t total = 0;
  {
    // The block ends this object's life before ShowTakings waits, so it isn't held while the total
    // is on screen.
    SlotFile sales = OpenDaySalesFile(desk.retry, day, SlotFile::Mode::kReadWrite, desk.files);
    total = DayTakings(sales, ProgressLine(con));
  }

  ShowTakings(con, date, total);
}

}  // namespace quilop
