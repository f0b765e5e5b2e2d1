#include "desk/ask_day.h"

#include "support/desk_fixture.h"

namespace quilop {
namespace {

using testing::PageShows;

class AskDayTest : public testing::DeskTest {};

TEST_F(AskDayTest, AskDayReturnsTheDayNameOnlyAfterEnter) {
  std::string date = "24-06-1995";
  // Esc and Up start the editor again on the date as it stands.
  keys.Type("{Esc}251219{Up}{Enter}");
  EXPECT_EQ(AskDay(desk, date), "251295");
  EXPECT_EQ(date, "25-12-1995");
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_TRUE(PageShows(keys.reads.at(0).second, "Inserire o confermare la data (gg-mm-aaaa)"));
}

TEST_F(AskDayTest, AskDayNamesADayTypedWithABlankAsTheSameDay) {
  // The date editor takes a day typed "1 "; the day's files must not know.
  std::string date = "1 -1 -2000";
  keys.Type("{Enter}");
  EXPECT_EQ(AskDay(desk, date), "010100");
  EXPECT_EQ(date, "01-01-2000");
}

}  // namespace
}  // namespace quilop
