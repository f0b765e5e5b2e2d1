/*
 * Copies page 0 aside on construction and back at most once, through Restore() or the destructor,
 * whichever comes first.
 */
#include "toolkit/windows/saved_screen.h"

namespace quilop {

SavedScreen::SavedScreen(Console& con, ScreenCopy where) : con_(con), where_(where) {
  switch (where_) {
    case ScreenCopy::kPage1: con_.CopyPage(0, 1); break;
    case ScreenCopy::kPage2: con_.CopyPage(0, 2); break;
    case ScreenCopy::kPrivate: private_copy_ = con_.Snapshot(); break;
  }
}

SavedScreen::~SavedScreen() { Restore(); }

void SavedScreen::Restore() {
  // A second copy-back would overwrite whatever was painted after an early restore.
  if (restored_) return;
  restored_ = true;
  switch (where_) {
    case ScreenCopy::kPage1: con_.CopyPage(1, 0); break;
    case ScreenCopy::kPage2: con_.CopyPage(2, 0); break;
    case ScreenCopy::kPrivate: con_.Restore(private_copy_); break;
  }
}

}  // namespace quilop
