// The menu driver: reads a menu file, paints a full-screen menu with a framed
// list of items, lets the user move the highlight or press an item's hot key,
// and returns the chosen number (0 for Esc). Nothing is kept between calls:
// callers loop, so the file is read and the screen painted afresh each time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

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

// Reads a menu file (code page 437, or UTF-8 from a modern editor).
// Fails with kFileNotFound when missing, kInputPastEnd when it ends before
// its last colour, kBadMenuFile for an item count below 1 or an item text
// wider than the width allows.
MenuDefinition LoadMenu(std::string_view file_name);

// Runs the menu of the file; returns the chosen item's number or 0.
int RunMenu(Console& con, std::string_view file_name);

}  // namespace quilop
