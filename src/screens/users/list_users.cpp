/*
 * Lists the users in code order, 14 to a page, with a wait for a key between pages and after the
 * last one. The table's current row drives the loop, while n counts the users on the page and so
 * gives the row to print on. Each user passes through desk.user_buffer, which is left holding the
 * last one listed.
 */
#include <string>

#include "toolkit/windows/prompts.h"
#include "records/users_table.h"
#include "screens/users/user_admin.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kTitle[] = "Livelli di accesso: 0=Normale 1=ReadOnly 2=Supervisor";

constexpr int kTitleRow = 5;
constexpr int kFirstRow = 7;     // the first user of a page
constexpr int kPageSize = 14;    // users on rows 7 to 20
constexpr int kLineColumn = 25;

void ShowTitle(Console& con) {
  con.SetColors(colors::kScreen);
  CenterText(con, kTitleRow, kTitle);
}

// The frame of a page, which also blanks the users of the page before.
void ShowFrame(Console& con) {
  con.SetColors(colors::kBox);
  DrawFrame(con, 6, 23, 24, 63);
}

void WaitOnLastRow(Console& con) {
  con.SetColors(colors::kScreen);
  con.MoveCursor(25, 1);
  con.PutText(kPressAKey);
  WaitKey(con);
}

}  // namespace

void ListUsers(Desk& desk, Table& users) {
  Console& con = desk.con;
  con.SetPrintWindow(kTitleRow, 25);
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  CenterText(con, kTitleRow, kTitle);
  ShowFrame(con);

  users.SelectIndex(kUserCodeIndex);
  users.MoveFirst();
  int n = 0;
  for (; !users.Eof(); users.MoveNext()) {
    ++n;
    desk.user_buffer = UserFromRow(users.Retrieve());
    // The wait comes only when a fifteenth user exists, so exactly 14 make one page and one wait.
    // That user has n = 15, is held back until the key, then becomes n = 1 on row 7.
    if (n > kPageSize) {
      ShowTitle(con);
      WaitOnLastRow(con);
      // Also brings back the box colours, which the wait had changed, for the users printed next.
      ShowFrame(con);
      n = 1;
    }
    const UserRecord& user = desk.user_buffer;
    con.MoveCursor(kFirstRow + n - 1, kLineColumn);
    con.PutLine(user.name.Str() + " " + user.code.Str() + " " + NumberText(user.access_level));
  }
  WaitOnLastRow(con);
  con.ResetPrintWindow();
}

}  // namespace quilop
