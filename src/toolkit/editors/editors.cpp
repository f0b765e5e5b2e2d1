/*
 * Edits typed text in a field on the console, holding it in a string beside the screen. EditLine
 * takes one key at a time, changes the string, redraws the field from it and then places the
 * cursor again, since printing moves it. EditPassword runs a simpler loop that adds and removes at
 * the end alone. AskText and AskPassword wrap these two in a box over a SavedScreen, which puts
 * the screen back before they return.
 */
#include "toolkit/editors/editors.h"

#include <algorithm>

#include "platform/fixed_text.h"
#include "platform/terminal/keys.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kLightShade = static_cast<char>(176);
constexpr int kCursorFirstLine = 7;
constexpr int kCursorLastLine = 9;

int Length(std::string_view text) { return static_cast<int>(text.size()); }

// Unsigned, because a plain char can be negative above 127 and would fail the range test. k must
// not be empty.
int Code(std::string_view k) { return static_cast<unsigned char>(k[0]); }

// The blank and the period go into every field, so a numeric field takes
// amounts written as "1.500" and codes padded with blanks.
bool Accepted(std::string_view k, bool alphanumeric, int highest) {
  if (key::IsExtended(k) || k.size() != 1) return false;
  int c = Code(k);
  if (c == ' ' || c == '.') return true;
  if (alphanumeric) return c >= 32 && c <= highest;
  return c >= '0' && c <= '9';
}

// Enter is missing here because EditLine takes it first and leaves exit_key empty; these keys are
// handed back as pressed.
bool IsExitKey(std::string_view k) {
  if (key::Is(k, key::kEsc) || key::Is(k, key::kCtrlEnter) || key::Is(k, key::kCtrlO)) return true;
  switch (key::ScanCode(k)) {
    case key::kUp:
    case key::kDown:
    case key::kEnd:
    case key::kPgUp:
    case key::kPgDn:
    case key::kAltH:
    case key::kAltEnter:
      return true;
    default:
      return key::ScanCode(k) >= key::kF1 && key::ScanCode(k) <= 70;
  }
}

// A cursor standing just after a field that ends in column 80 is shown on
// the field's last cell: the screen has no column 81.
void PlaceCursor(Console& con, int row, int cur) { con.MoveCursor(row, std::min(cur, kColumns)); }

void PrintAt(Console& con, int row, int column, std::string_view text) {
  con.MoveCursor(row, column);
  con.PutLine(text);
}

std::string Blanks(int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), ' '); }

std::string PaddedTo(std::string text, int length) {
  if (Length(text) < length) text += Blanks(length - Length(text));
  return text;
}

}  // namespace

void EditLine(Console& con, bool& insert_mode, int column, int row, int length,
              bool alphanumeric, std::string& text, std::string& exit_key) {
  // A text from an earlier edit comes padded; trimming lets the cursor start after its last
  // visible character.
  text = TrimRight(text);
  exit_key.clear();
  int cur = column;
  // Set by Backspace, Left, Right and Home; until then typed characters are appended in either
  // mode while there is room.
  bool cursor_moved = false;
  con.MoveCursor(row, column, true, kCursorFirstLine, kCursorLastLine);
  // The field takes the colours of the cell it is drawn on, so one editor
  // serves every form and box without being told their colours.
  int attr = con.ScreenColor(row, column);
  con.SetColors(attr % 16, attr / 16);
  const std::string fill(static_cast<std::size_t>(std::max(length, 0)), kLightShade);
  PrintAt(con, row, column, fill);
  if (!text.empty()) PrintAt(con, row, column, text);
  if (!text.empty() && Length(text) <= length) cur = column + Length(text);
  PlaceCursor(con, row, cur);

  for (;;) {
    std::string k = con.NextKey();
    if (Accepted(k, alphanumeric, 178)) {
      char ch = k[0];
      // cur moves first, so p is the 1-based place of the new character: X typed after Home on
      // "ABC" gives p = 1, hence "XBC" when overwriting and "XABC" when inserting.
      cur = std::min(cur + 1, column + length);
      int p = cur - column;
      if (insert_mode) {
        if (Length(text) >= length) {
          if (cur - 1 >= column) --cur;
        } else if (cursor_moved) {
          text = InsertChars(text, k, p);
        } else {
          text += ch;
        }
      } else if (cursor_moved && p >= 1 && Length(text) >= p) {
        text[static_cast<std::size_t>(p - 1)] = ch;
      } else if (Length(text) < length) {
        text += ch;
      }
      PrintAt(con, row, column, text);
    } else if (key::Is(k, key::kBackspace)) {
      cursor_moved = true;
      if (cur != column) {
        text = DeleteChars(text, cur - column, 1);
        --cur;
      }
      // The shade is drawn first, or the shortened text would leave its old last character on the
      // screen.
      PrintAt(con, row, column, fill);
      PrintAt(con, row, column, text);
    } else if (key::IsExtended(k, key::kDel)) {
      if (Length(text) > cur - column) {
        text = DeleteChars(text, cur - column + 1, 1);
        PrintAt(con, row, column, fill);
        PrintAt(con, row, column, text);
      }
    } else if (key::IsExtended(k, key::kRight)) {
      // Right stops just after the last character, so typing cannot leave a gap in text.
      if (Length(text) >= cur - column + 1) {
        cur = std::min(cur + 1, column + length);
        cursor_moved = true;
      }
    } else if (key::IsExtended(k, key::kLeft)) {
      cursor_moved = true;
      cur = std::max(cur - 1, column);
    } else if (key::IsExtended(k, key::kHome)) {
      cursor_moved = true;
      cur = column;
    } else if (key::IsExtended(k, key::kIns)) {
      insert_mode = !insert_mode;
    } else if (key::Is(k, key::kEnter)) {
      break;
    } else if (IsExitKey(k)) {
      exit_key = k;
      break;
    }
    PlaceCursor(con, row, cur);
  }

  // The padding also covers the shade in the unused cells. Esc comes through here too, with the
  // edits still in text: the caller decides by exit_key.
  text = PaddedTo(std::move(text), length);
  con.MoveCursor(row, column, false);
  con.PutLine(text);
}

void EditPassword(Console& con, int column, int row, int length, bool alphanumeric,
                  std::string& text) {
  text.clear();
  con.MoveCursor(row, column, true);
  for (int c = column; c <= column + length - 1; ++c) PrintAt(con, row, c, "-");
  con.MoveCursor(row, column, true, kCursorFirstLine, kCursorLastLine);
  int cur = column;
  for (;;) {
    std::string k = con.NextKey();
    if (Accepted(k, alphanumeric, 175)) {
      // text holds cur - column characters throughout, so a full field ignores the key and
      // Backspace can cut text to the new cursor place.
      if (cur != column + length) {
        con.PutLine("*");
        text += k[0];
        ++cur;
      }
    } else if (key::Is(k, key::kBackspace)) {
      cur = std::max(cur - 1, column);
      PrintAt(con, row, cur, "-");
      text.resize(static_cast<std::size_t>(cur - column));
    } else if (key::Is(k, key::kEsc) || key::Is(k, key::kEnter)) {
      break;
    }
    PlaceCursor(con, row, cur);
  }
  text = PaddedTo(std::move(text), length);
  con.MoveCursor(row, std::min(cur, kColumns), false);
}

std::string AskText(Console& con, bool& insert_mode, std::string_view message) {
  std::string answer;
  std::string exit_key;
  {
    SavedScreen saved(con);
    con.SetColors(colors::kBox);
    // The blanks only set the box's width: a message of 60 characters gives 62, room for its blank
    // on each side.
    MessageBox1(con, 12, Blanks(Length(message) < 50 ? 50 : Length(message) + 2));
    CenterText(con, 10, " " + std::string(message) + " ");
    EditLine(con, insert_mode, 25, 12, 30, true, answer, exit_key);
  }
  // Esc alone discards the answer; another exit key, such as F1 or Up, returns what was typed.
  if (key::Is(exit_key, key::kEsc)) return "";
  return TrimRight(answer);
}

std::string AskPassword(Console& con, std::string_view message) {
  std::string answer;
  {
    SavedScreen saved(con);
    con.SetColors(colors::kBox);
    MessageBox1(con, 12, Blanks(50));
    CenterText(con, 10, " " + std::string(message) + " ");
    EditPassword(con, 32, 12, 15, true, answer);
  }
  if (TrimRight(answer).empty()) return "";
  return answer;
}

std::string DeleteChars(std::string_view text, int position, int count) {
  int size = Length(text);
  // Clamping keeps substr within the text: DeleteChars("ABCD", 2, 2) has begin 1 and end 3, giving
  // "AD", and a position past the end removes nothing.
  int begin = std::clamp(position - 1, 0, size);
  int end = std::clamp(position - 1 + std::max(count, 0), begin, size);
  std::string out(text.substr(0, static_cast<std::size_t>(begin)));
  out += text.substr(static_cast<std::size_t>(end));
  return out;
}

std::string InsertChars(std::string_view text, std::string_view inserted, int position) {
  // A position past the end appends: for "ABC", position 2 inserts after the A, position 9 after
  // the C.
  auto at = static_cast<std::size_t>(std::clamp(position - 1, 0, Length(text)));
  std::string out(text.substr(0, at));
  out += inserted;
  out += text.substr(at);
  return out;
}

}  // namespace quilop
