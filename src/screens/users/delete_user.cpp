#include <optional>
#include <string>

#include "desk/festival_box.h"
#include "records/users_table.h"
#include "screens/users/user_admin.h"
#include "toolkit/editors/editors.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kAskName[] = "Inserire il nome dell'utente da eliminare ";
constexpr char kConfirm[] = "Confermi l'eliminazione di ";
constexpr char kNotFound[] = "Utente non presente!";

}  // namespace

void DeleteUser(Desk& desk, Table& users) {
  Console& con = desk.con;
  con.SetColors(colors::kPlain);
  con.ClearWindow();

  const std::string name = AskText(con, desk.insert_mode, kAskName);
  // The logged-in user keeps working as they are, even when it is their own
  // row that goes.
  if (std::optional<UserRecord> found = FindUserByName(users, name)) {
    desk.user_buffer = *found;
    MessageBox2(con, 12, kConfirm, name + "? (S/N)");
    // The row found is the current one, and nothing moves it before the
    // answer.
    if (AskYesNo(con)) {
      if (desk.festival)
        FestivalRefusal(desk, AskStore(desk, [&](central::Festival& f) { return f.DeleteUser(name); }));
      else
        users.Delete();
    }
  } else {
    Notice(con, kNotFound);
  }
}

}  // namespace quilop
