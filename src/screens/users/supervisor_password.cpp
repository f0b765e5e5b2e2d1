#include <string>

#include "desk/festival_box.h"
#include "toolkit/windows/prompts.h"
#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "records/password.h"
#include "records/users_table.h"
#include "screens/users/login.h"
#include "screens/users/password_twice.h"
#include "screens/users/user_admin.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kSupervisorName[] = "Supervisor";
constexpr char kNotTheSupervisor[] = "Tu non sei il supervisor!";
constexpr char kAskNew[] = "Inserire la nuova password";
constexpr char kAskNewAgain[] = "Re-Inserire la nuova password";
constexpr char kChanged[] = "Password Cambiata!";
constexpr char kPressAKeyLower[] = "premere un tasto";

bool IsSupervisor(const UserRecord& user) { return UpperAscii(user.name.Trimmed()) == "SUPERVISOR"; }

// Makes the row named Supervisor current; false when there is none (it can
// have been deleted like any other user).
bool SeekSupervisorRow(Table& users) {
  users.SelectIndex(kNameIndex);
  users.SeekEqual(std::string(kSupervisorName));
  return users.HasCurrent();
}

void SupervisorMissing(Console& con) {
  con.SetColors(colors::kBox);
  Notice(con, "L'utente Supervisor non è presente"_cp);
}

}  // namespace

void ChangeSupervisorPassword(Desk& desk, Table& users) {
  Console& con = desk.con;
  if (!IsSupervisor(desk.current_user)) {
    con.SetColors(colors::kBox);
    Notice(con, kNotTheSupervisor);
    return;
  }
  // Without its row there is nothing to change: said before any password is
  // asked.
  if (!SeekSupervisorRow(users)) {
    SupervisorMissing(con);
    return;
  }
  if (!CheckPassword(desk)) return;

  const std::string password = AskPasswordTwice(con, kAskNew, kAskNewAgain);
  // Only the password changes: the row keeps its own name, code and level.
  if (!SeekSupervisorRow(users)) {
    SupervisorMissing(con);
    return;
  }
  desk.user_buffer = UserFromRow(users.Retrieve());
  desk.user_buffer.passwd.Set(PasswordForm(password));
  if (desk.festival) {
    const central::ChangeResult r = AskStore(
        desk, [&](central::Festival& f) { return f.SetSupervisorPassword(desk.user_buffer.passwd.View()); });
    if (!r.done()) {
      con.SetColors(colors::kBox);
      FestivalRefusal(desk, r);
      return;
    }
  } else {
    users.Update(UserToRow(desk.user_buffer));
  }
  // The password just set is the one a later change asks for.
  desk.current_user.passwd = desk.user_buffer.passwd;

  con.SetColors(colors::kBox);
  MessageBox2(con, 12, kChanged, kPressAKeyLower);
  WaitKey(con);
}

}  // namespace quilop
