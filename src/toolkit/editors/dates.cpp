/*
 * Edits a ten-character date directly on the screen: typed digits go into the cells and are kept
 * nowhere else, so the screen is the buffer. EditDate draws the template, moves the cursor and, on
 * Enter or an ending key, has ReadBack test the cells and fill date or blank them. Enter leaves
 * only with a valid date, an ending key leaves either way.
 */
#include "toolkit/editors/dates.h"

#include "platform/calendar.h"
#include "platform/terminal/keys.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

const std::string kTemplate = "<  -  -    >";
const std::string kEmptyDate = "  -  -    ";

// The date cells as shown; blanked when they do not hold a real date.
void ReadBack(Console& con, int column, int row, std::string& date) {
  std::string shown = ScreenText(con, row, column + 1, 10);
  if (IsValidDate(shown)) {
    date = shown;
  } else {
    con.MoveCursor(row, column + 1);
    con.PutLine(kEmptyDate);
    date.clear();
  }
}

bool EndsDateEntry(std::string_view k) {
  if (key::Is(k, key::kEsc)) return true;
  int scan = key::ScanCode(k);
  return scan == key::kUp || scan == key::kDown || scan == key::kEnd || scan == key::kF1 + 1;
}

}  // namespace

void EditDate(Console& con, int column, int row, std::string& date, std::string& exit_key) {
  con.MoveCursor(row, column, true);
  con.PutLine(kTemplate);
  int cur = column + 1;
  exit_key.clear();
  if (date.empty()) date = kEmptyDate;
  if (IsValidDate(date)) {
    con.MoveCursor(row, column);
    con.PutLine("<" + date + ">");
  } else {
    date.clear();
  }

  for (;;) {
    con.MoveCursor(row, cur);
    std::string k = con.NextKey();
    if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') {
      con.PutLine(k);
      ++cur;
      // The dashes stand at column + 3 and column + 6, so after the second digit of the day the
      // cursor goes from column + 2 to column + 4.
      if (cur == column + 3 || cur == column + 6) ++cur;
      if (cur == column + 11) cur = column + 10;
    } else if (key::Is(k, key::kEnter)) {
      ReadBack(con, column, row, date);
      cur = column + 1;
      if (!date.empty()) return;
    } else if (key::IsExtended(k, key::kLeft) || key::Is(k, key::kBackspace)) {
      // Backspace only moves, as Left does; from the first digit both wrap to the last.
      --cur;
      if (cur == column) cur = column + 10;
      if (cur == column + 3 || cur == column + 6) --cur;
    } else if (key::IsExtended(k, key::kRight)) {
      ++cur;
      if (cur == column + 11) cur = column + 1;
      if (cur == column + 3 || cur == column + 6) ++cur;
    } else if (EndsDateEntry(k)) {
      exit_key = k;
      ReadBack(con, column, row, date);
      return;
    }
  }
}

}  // namespace quilop
