// The boxes of a change that the festival's central store did not make
// (records/central/festival.h): out of reach, the product changed at
// another till meanwhile, or refused for another reason. What the screens
// say for the refusals they know (a code already present, a user already
// there) they say themselves, with their own texts.
#pragma once

#include "desk/desk.h"
#include "records/central/festival.h"
#include "toolkit/windows/saved_screen.h"

namespace quilop {

inline constexpr char kStoreUnreachable[] = "Server centrale non raggiungibile: nessuna modifica";
inline constexpr char kStoreRefused[] = "Il server centrale ha rifiutato la modifica";

inline constexpr char kAskingStore[] = "Server centrale: attendere...";

// Runs a change on the festival's store with a box saying so on the screen
// meanwhile (the store may take seconds to answer, or not answer at all
// within the limit), then puts the screen back.
void ShowAskingStore(Desk& desk);

template <typename Change>
central::ChangeResult AskStore(Desk& desk, Change&& change, ScreenCopy where = ScreenCopy::kPrivate) {
  SavedScreen saved(desk.con, where);
  ShowAskingStore(desk);
  central::ChangeResult r = change(*desk.festival);
  saved.Restore();
  return r;
}

// Shows the box for an outcome that is not kDone, black on light grey
// (a notice: "Premere un tasto", a key, the screen put back).
void FestivalRefusal(Desk& desk, const central::ChangeResult& result, ScreenCopy where = ScreenCopy::kPage1);

}  // namespace quilop
