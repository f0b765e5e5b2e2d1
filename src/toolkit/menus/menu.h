// The menu driver: reads a menu file, paints a full-screen menu with a framed
// list of items, lets the user move the highlight or press an item's hot key,
// and returns the chosen number (0 for Esc). Nothing is kept between calls:
// callers loop, so the file is read and the screen painted afresh each time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/retry.h"
#include "platform/terminal/console.h"

namespace quilop {

struct MenuDefinition {
  int item_count = 0;
  int item_width = 0;
  std::string title;
  int title_row = 0;
  std::vector<std::string> items;  // trailing blanks removed
  std::vector<std::string> helps;  // trailing blanks removed
  std::string hot_keys;
  int screen_fg = 0, screen_bg = 0;
  int frame_fg = 0, frame_bg = 0;
  int highlight_fg = 0, highlight_bg = 0;
  int help_fg = 0;
};

// Reads a menu file (code page 437, or UTF-8 from a modern editor; the
// format is in docs/file-formats/menus.md). Fails with kFileNotFound when
// missing, kInputPastEnd when it ends before its last colour, kOverflow for
// a number beyond 16 bits, and kBadMenuFile for what the screen cannot
// show: an item count below 1 or above 20, a width above 75, an item text
// longer than the width less 3, a title or help text longer than 78, a
// title row off the screen or a colour outside 0 to 15.
MenuDefinition LoadMenu(std::string_view file_name);

// Runs the menu of the file; returns the chosen item's number (a hot key
// may give a number beyond the items) or 0 for Esc. A bad file fails as
// LoadMenu does, before anything is painted; reading the file is a retry
// unit of `retry`.
int RunMenu(Console& con, Retry& retry, std::string_view file_name);

}  // namespace quilop
