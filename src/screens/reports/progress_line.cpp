#include "screens/reports/progress_line.h"

#include <string>

#include "toolkit/format/format.h"
#include "toolkit/windows/windows.h"

namespace quilop {

DayProgress ProgressLine(Console& con) {
  return [&con](std::int64_t slot, std::int64_t count) {
    // The numbers only grow, so each text covers the one before it.
    CenterText(con, kProgressRow, "Record " + NumberText(slot) + " su " + NumberText(count));
    con.Progress();
  };
}

}  // namespace quilop
