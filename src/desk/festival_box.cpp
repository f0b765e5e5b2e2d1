/*
 * Draws the waiting box that AskStore puts up around a change on the central store, and turns the
 * outcome of a refused change into a notice for the operator.
 */
#include "desk/festival_box.h"

#include "platform/cp437.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/windows.h"

namespace quilop {

void ShowAskingStore(Desk& desk) {
  desk.con.SetColors(colors::kBox);
  // The screen under the box is not saved here: AskStore saves it before this call and restores it
  // after the change.
  MessageBox1(desk.con, 12, kAskingStore);
  // Nothing reaches the terminal until the next wait for a key.
  desk.con.Show();
}

void FestivalRefusal(Desk& desk, const central::ChangeResult& result, ScreenCopy where) {
  using central::Outcome;
  desk.con.SetColors(colors::kBox);
  switch (result.outcome) {
    // A change that was made shows no box, but the box colours are already set by then.
    case Outcome::kDone: return;
    case Outcome::kUnreachable: Notice(desk.con, kStoreUnreachable, where); return;
    case Outcome::kChangedMeanwhile: Notice(desk.con, "Il prodotto è stato cambiato da un'altra cassa"_cp, where); return;
    case Outcome::kUserExists: Notice(desk.con, "Utente già presente"_cp, where); return;
    case Outcome::kUserCodeTaken: Notice(desk.con, "Codice già presente"_cp, where); return;
    case Outcome::kNoSuchUser: Notice(desk.con, "Utente non presente!", where); return;
    case Outcome::kNoSupervisor: Notice(desk.con, "L'utente Supervisor non è presente"_cp, where); return;
    default: Notice(desk.con, kStoreRefused, where); return;
  }
}

}  // namespace quilop
