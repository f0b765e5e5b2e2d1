#include <string>

#include "desk/festival_box.h"
#include "toolkit/windows/prompts.h"
#include "records/users_table.h"
#include "screens/users/password_twice.h"
#include "screens/users/user_admin.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kAreYouSure[] = "Stai eliminando tutti gli utenti, sei Sicuro? (S/N)";
constexpr char kConfirm[] = "Confermi l'eliminazione di tutti gli utenti? (1=si 0=no)";
constexpr char kAskNew[] = "Inserire la nuova password";
constexpr char kAskNewAgain[] = "Re-Inserire la nuova password";
constexpr char kDone[] = "Tutti gli utenti sono stati eliminati, rimane solo il supervisor";
constexpr char kPressAKeyLower[] = "premere un tasto";

// The second confirmation takes 1 or 0 and ignores every other key.
bool AskOneOrZero(Console& con) {
  for (;;) {
    const std::string k = con.NextKey();
    if (k == "1") return true;
    if (k == "0") return false;
  }
}

bool Confirmed(Console& con) {
  MessageBox1(con, 12, kAreYouSure);
  if (!AskYesNo(con)) return false;
  MessageBox1(con, 12, kConfirm);
  return AskOneOrZero(con);
}

}  // namespace

void DeleteAllUsers(Desk& desk, Table& users) {
  Console& con = desk.con;
  con.SetColors(colors::kPlain);
  con.SetPrintWindow(5, 25);
  con.ClearWindow();
  con.SetColors(colors::kBox);

  if (Confirmed(con)) {
    const std::string password = AskPasswordTwice(con, kAskNew, kAskNewAgain);
    if (desk.festival) {
      // Every till's users go, on the central store; this till's copy
      // follows at once, the others within seconds.
      const UserRecord supervisor = NewSupervisor(password);
      const central::ChangeResult r =
          AskStore(desk, [&](central::Festival& f) { return f.DeleteAllUsers(supervisor.passwd.View()); });
      if (!r.done()) {
        FestivalRefusal(desk, r);
        con.ResetPrintWindow();
        return;
      }
      desk.current_user = supervisor;
      users.Close();
      users = OpenUsersTable(desk.retry);
      MessageBox2(con, 12, kDone, kPressAKeyLower);
      WaitKey(con);
      con.ResetPrintWindow();
      return;
    }
    // The new table is built beside the old one and renamed over it: a crash
    // at any moment leaves the old users or the new supervisor, so the desk
    // can always be logged in to.
    users.Close();
    desk.current_user = ReplaceUsersTable(desk.retry, password);
    users = OpenUsersTable(desk.retry);
    MessageBox2(con, 12, kDone, kPressAKeyLower);
    WaitKey(con);
  }
  con.ResetPrintWindow();
}

}  // namespace quilop
