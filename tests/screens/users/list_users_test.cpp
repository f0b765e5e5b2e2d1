/*
 * Lists thirty users and compares each page ListUsers draws, row by row, with lines built here by
 * UserRow, Repeat and Padded. The script has one key for each page, so At(0) to At(2) are the
 * three pages in order.
 */
#include <cstdio>

#include "screens/users/user_admin.h"
#include "screens/users/user_admin_fixture.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::StoredUsers;

class ListUsersTest : public testing::UserAdminTest {};

std::string Code(int i) {
  // Room for three digits and the closing zero: 7 gives "007", while 1000 would be cut to "100".
  char text[4];
  std::snprintf(text, sizeof text, "%03d", i);
  return text;
}

// The frame characters take several bytes in UTF-8, so the std::string constructor that repeats
// one char cannot build these lines.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// One user's line in the frame, as the user sees the row.
std::string UserRow(int i) {
  // The inside must be 39 columns wide like the frame: 1 + 30 for the name + 1 + 3 for the code +
  // 2 + 1 for the level + 1.
  return Padded(std::string(22, ' ') + "║ " + PadRight("Utente " + Code(i), 30) + " " + Code(i) +
                "  " + std::to_string(i % 3) + " ║");
}

TEST_F(ListUsersTest, ThirtyUsersInCodeOrderArePagesOfFourteenFourteenAndTwo) {
  // Added in reverse order of their codes: the list follows the codes.
  std::vector<testing::TestUser> rows;
  for (int i = 30; i >= 1; --i) rows.push_back({"Utente " + Code(i), "", i % 3, Code(i)});
  Open(rows, "Utente 001");
  const auto before = StoredUsers();
  // Exactly three waits are expected: a fourth page would run out of keys, and a missing one would
  // leave a key unread.
  Step("abc");
  Run([&] { ListUsers(desk, *users); });

  const std::string title =
      Padded(std::string(12, ' ') + "Livelli di accesso: 0=Normale 1=ReadOnly 2=Supervisor");
  const std::string top = Padded(std::string(22, ' ') + "╔" + Repeat("═", 39) + "╗");
  const std::string bottom = Padded(std::string(22, ' ') + "╚" + Repeat("═", 39) + "╝");
  const std::string empty = Padded(std::string(22, ' ') + "║" + std::string(39, ' ') + "║");
  const int first_of_page[] = {1, 15, 29};
  const int on_page[] = {14, 14, 2};
  for (std::size_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page + 1);
    const Page& shown = At(page);
    EXPECT_EQ(PageRow(shown, 2), Padded(std::string(22, ' ') + testing::kMenuRow2));
    EXPECT_EQ(PageRow(shown, 5), title);
    EXPECT_EQ(PageRow(shown, 6), top);
    for (int row = 7; row <= 23; ++row) {
      const int n = row - 7;
      // On page 3 row 8 has n = 1, below 2, so it shows user 30, and from row 9 on the frame is
      // empty. Full pages end at row 20, which leaves rows 21 to 23 empty on them too.
      EXPECT_EQ(PageRow(shown, row), n < on_page[page] ? UserRow(first_of_page[page] + n) : empty)
          << "row " << row;
    }
    EXPECT_EQ(PageRow(shown, 24), bottom);
    EXPECT_EQ(PageRow(shown, 25), Padded("Premere un tasto"));
    EXPECT_EQ(shown.at(7, 25).attr, 0x70);
    EXPECT_EQ(shown.at(25, 1).attr, 0x0F);
    EXPECT_EQ(shown.at(5, 13).attr, 0x0F);
  }
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), kRows);
  EXPECT_EQ(StoredUsers(), before);
}

}  // namespace
}  // namespace quilop
