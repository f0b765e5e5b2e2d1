// Saving the screen around a pop-up, and putting it back on every way out.
//
// The rule for the console's pages, which every screen of the program keeps:
//  - page 0 is what the user sees;
//  - page 1 holds the screen under the pop-up that is open: a box, a prompt
//    window, or a form that stands over a screen (the product form keeps the
//    archive there while it is open);
//  - page 2 belongs to the error trap's printer box alone, so that a pop-up
//    that was open when a printer failed still finds its own copy in page 1
//    after R;
//  - a box that opens while page 1 already holds a copy someone will restore
//    (a box raised from inside the product form) keeps a private copy.
// A SavedScreen copies page 0 where it is told and puts it back when it goes
// out of scope, or earlier with Restore(). Ending the program is no problem:
// the screen the program ends on travels with the ProgramEnd that ends it.
#pragma once

#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"

namespace quilop {

enum class ScreenCopy {
  kPage1,    // a pop-up over a screen
  kPage2,    // the printer box of the error trap
  kPrivate,  // a box inside something that already saved to page 1
};

class SavedScreen {
 public:
  explicit SavedScreen(Console& con, ScreenCopy where = ScreenCopy::kPage1);
  ~SavedScreen();
  SavedScreen(const SavedScreen&) = delete;
  SavedScreen& operator=(const SavedScreen&) = delete;

  // Puts the saved screen back now; the end of scope then does nothing.
  void Restore();

 private:
  Console& con_;
  ScreenCopy where_;
  Page private_copy_;
  bool restored_ = false;
};

}  // namespace quilop
