#include <optional>
#include <string>

#include "desk/festival_box.h"
#include "platform/cp437.h"
#include "platform/numbers.h"
#include "records/password.h"
#include "records/users_table.h"
#include "screens/users/password_twice.h"
#include "screens/users/user_admin.h"
#include "toolkit/editors/editors.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"

namespace quilop {
namespace {

constexpr char kAskName[] = "Inserire il nome del nuovo utente";
constexpr char kAskCode[] = "Inserire il codice dell'utente (3 caratteri)";
constexpr char kAskPassword[] = "Inserire la password";
constexpr char kAskPasswordAgain[] = "Re-Inserire la password";
constexpr char kAskLevel[] = "Inserire il livello di accesso 2=Supervisor 1=ReadOnly 0=Normale";
constexpr char kConfirm[] = "Confermi l'inserimento? (S/N)";

constexpr std::size_t kCodeLength = 3;

// A code of exactly three characters that no user has. The existence test
// comes first, so a taken code of any length gets its box.
std::string AskCode(Desk& desk, Table& users) {
  for (;;) {
    std::string code = AskText(desk.con, desk.insert_mode, kAskCode);
    const bool taken = UserCodeExists(users, code);
    if (taken) Notice(desk.con, "Codice già presente"_cp);
    if (!taken && code.size() == kCodeLength) return code;
  }
}

// 0, 1 or 2 by the number value of the answer: an empty answer or one with
// no number in front is 0; anything else is asked again.
std::int16_t AskLevel(Desk& desk) {
  for (;;) {
    const double value = NumberValue(AskText(desk.con, desk.insert_mode, kAskLevel));
    for (std::int16_t level : {kLevelNormal, kLevelReadOnly, kLevelSupervisor})
      if (value == level) return level;
  }
}

// The new user as it will be stored; the password only as a row of stars.
void ShowSummary(Console& con, const UserRecord& user, const std::string& password) {
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  con.PutLine("Nome              : " + user.name.Str());
  con.PutLine("Password          : " + std::string(TrimRight(password).size(), '*'));
  con.PutLine("Codice            : " + user.code.Str());
  con.PutLine("Livello di accesso: " + NumberText(user.access_level));
  con.PutLine();
  con.PutLine(kConfirm);
}

}  // namespace

void AddUser(Desk& desk, Table& users) {
  Console& con = desk.con;
  con.SetColors(colors::kPlain);
  con.ClearWindow();

  // A user without a name would let in anyone who presses Esc at the
  // login: an empty answer (Esc included) is asked again.
  std::string name;
  do name = AskText(con, desk.insert_mode, kAskName);
  while (name.empty());
  // The lookup only answers whether the name is taken: the logged-in user
  // stays who they are.
  if (std::optional<UserRecord> found = FindUserByName(users, name)) {
    desk.user_buffer = *found;
    Notice(con, "Utente già presente"_cp);
    return;
  }

  UserRecord& user = desk.user_buffer;
  user = UserRecord{};
  user.name.Set(name);
  user.code.Set(AskCode(desk, users));
  const std::string password = AskPasswordTwice(con, kAskPassword, kAskPasswordAgain);
  user.passwd.Set(PasswordForm(password));
  user.access_level = AskLevel(desk);

  ShowSummary(con, user, password);
  if (!AskYesNo(con)) return;
  if (!desk.festival) {
    users.Insert(UserToRow(user));
    return;
  }
  // A festival's user: on the central store first, where the name and the
  // code are checked again against every till's users; then copied down.
  const central::ChangeResult r = AskStore(desk, [&](central::Festival& f) { return f.AddUser(user); });
  con.SetColors(colors::kBox);
  FestivalRefusal(desk, r);
}

}  // namespace quilop
