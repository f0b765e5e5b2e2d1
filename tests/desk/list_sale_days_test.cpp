#include "desk/list_sale_days.h"

#include "support/test_support.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::WriteFile;

class ListSaleDaysTest : public testing::ScreenTest {};

TEST_F(ListSaleDaysTest, ListSaleDaysShowsTheCountersInsideTheReportsWindow) {
  // Rows 1 and 2 belong to the reports menu, which keeps the window 3 to 25.
  con.SetColors(0, 7);
  con.MoveCursor(1, 1);
  con.PutText("Menu");
  con.SetPrintWindow(3, 25);
  con.MoveCursor(3, 1);
  con.PutText("vecchio");
  for (const char* name : {"240695.NUM", "230695.num", "240695.DAT", "QUILOP.CFG"}) WriteFile(name, "");
  keys.Type("{F1}");
  ListSaleDays(con);

  const Page& shown = keys.shown();
  EXPECT_EQ(PageRow(shown, 1), Padded("Menu"));
  EXPECT_EQ(PageRow(shown, 3), Padded("230695.num      240695.NUM"));
  EXPECT_EQ(PageRow(shown, 4), Padded("Premere un tasto"));
  EXPECT_EQ(PageRow(shown, 5), Padded(""));
  EXPECT_EQ(shown.at(1, 1).attr, 0x70);  // outside the window: untouched
  EXPECT_EQ(shown.at(3, 1).attr, 0x0F);
  EXPECT_EQ(shown.at(25, 80).attr, 0x0F);
  EXPECT_EQ(keys.KeysLeft(), 0u);  // any key ends it, an extended one too
}

}  // namespace
}  // namespace quilop
