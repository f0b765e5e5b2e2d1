/*
 * Shows the receipt counter files that match one name pattern, leaving the list up until a key is
 * pressed.
 */
#include "desk/list_sale_days.h"

#include "records/day_files.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/file_list.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"

namespace quilop {

void ListSaleDays(Console& con) {
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  ListFiles(con, kReceiptCounterPattern);
  con.PutLine(kPressAKey);
  WaitKey(con);
}

}  // namespace quilop
