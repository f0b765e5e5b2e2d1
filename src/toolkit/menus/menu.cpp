#include "toolkit/menus/menu.h"

#include <string>

#include "platform/failure.h"
#include "platform/fixed_text.h"
#include "platform/terminal/keys.h"
#include "platform/numbers.h"
#include "platform/storage/text_file.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

// The up and down arrows of code page 437, then the words.
const std::string kLegend = std::string("\x18\x19") + " selezione - Esc uscita - Enter esegui";

// What the screen can hold: the legend must stay above the help line on
// row 25, the frame inside columns 1 to 80, a centred text within 78.
constexpr int kMaxItems = 20;
constexpr int kMaxWidth = 75;
constexpr int kMaxCentred = 78;
constexpr int kHelpRow = 25;
constexpr int kHelpBlanks = 78;
const std::string kHelpBlankLine(kHelpBlanks, ' ');

int Length(std::string_view text) { return static_cast<int>(text.size()); }

[[noreturn]] void BadMenu(const char* why) { throw Failure(failure::kBadMenuFile, why); }

bool IsColour(int c) { return c >= 0 && c <= 15; }

// Everything a menu file could hold that the screen cannot show is refused
// before anything is painted, so a damaged file never leaves half a menu.
void CheckShowable(const MenuDefinition& m) {
  if (Length(TrimRight(m.title)) > kMaxCentred) BadMenu("title too long");
  if (m.title_row < 1 || m.title_row > kRows) BadMenu("title row off the screen");
  for (const std::string& help : m.helps)
    if (Length(help) > kMaxCentred) BadMenu("help text too long");
  for (int c : {m.screen_fg, m.screen_bg, m.frame_fg, m.frame_bg, m.highlight_fg,
                m.highlight_bg, m.help_fg})
    if (!IsColour(c)) BadMenu("colour out of range");
}

struct Layout {
  int left;  // first column of the items
  int top;   // the frame's top row; item i stands on row top + i
};

Layout LayoutOf(const MenuDefinition& m) {
  return {static_cast<int>(RoundHalfEven((78 - m.item_width) / 2.0)),
          static_cast<int>(RoundHalfEven((24 - m.item_count) / 2.0))};
}

std::string DisplayText(const MenuDefinition& m, int i) {
  std::string text;
  if (i <= Length(m.hot_keys)) text += m.hot_keys[static_cast<std::size_t>(i - 1)];
  const std::string& item = m.items[static_cast<std::size_t>(i - 1)];
  text += "  ";
  text += item;
  text.append(static_cast<std::size_t>(m.item_width - Length(item) - 3), ' ');
  return text;
}

class MenuScreen {
 public:
  MenuScreen(Console& con, const MenuDefinition& m) : con_(con), m_(m), at_(LayoutOf(m)) {
    for (int i = 1; i <= m.item_count; ++i) display_.push_back(DisplayText(m, i));
  }

  void Paint() {
    int n = m_.item_count;
    con_.SetColors(m_.screen_fg, m_.screen_bg);
    con_.ClearWindow();
    con_.SetColors(m_.frame_fg, m_.frame_bg);
    DrawFrame(con_, at_.top, at_.left - 1, at_.top + n + 1, at_.left + m_.item_width + 2);
    con_.SetColors(m_.screen_fg, m_.screen_bg);
    CenterText(con_, at_.top + n + 2, kLegend);
    CenterText(con_, m_.title_row, TrimRight(m_.title));
    con_.SetColors(m_.frame_fg, m_.frame_bg);
    for (int i = 1; i <= n; ++i) PutItem(i);
  }

  void Highlight(int s) {
    con_.SetColors(m_.highlight_fg, m_.highlight_bg);
    PutItem(s);
    con_.SetColors(m_.help_fg, m_.screen_bg);
    con_.MoveCursor(kHelpRow, 1);
    con_.PutText(kHelpBlankLine);
    CenterText(con_, kHelpRow, m_.helps[static_cast<std::size_t>(s - 1)]);
  }

  void Unhighlight(int s) {
    con_.SetColors(m_.frame_fg, m_.frame_bg);
    PutItem(s);
  }

 private:
  void PutItem(int i) {
    con_.MoveCursor(at_.top + i, at_.left + 1);
    con_.PutText(display_[static_cast<std::size_t>(i - 1)]);
  }

  Console& con_;
  const MenuDefinition& m_;
  Layout at_;
  std::vector<std::string> display_;
};

}  // namespace

MenuDefinition LoadMenu(std::string_view file_name) {
  TextFile file(file_name);
  MenuDefinition m;
  m.item_count = file.ReadNumber();
  m.item_width = file.ReadNumber();
  m.title = file.ReadLine();
  m.title_row = file.ReadNumber();
  // Checked before the arrays are made, so no count can size them wrongly.
  if (m.item_count < 1) BadMenu("no items");
  if (m.item_count > kMaxItems) BadMenu("too many items");
  if (m.item_width > kMaxWidth) BadMenu("items too wide");
  for (int i = 1; i <= m.item_count; ++i) {
    m.items.push_back(TrimRight(file.ReadLine()));
    m.helps.push_back(TrimRight(file.ReadLine()));
  }
  m.hot_keys = file.ReadField();
  m.screen_fg = file.ReadNumber();
  m.screen_bg = file.ReadNumber();
  m.frame_fg = file.ReadNumber();
  m.frame_bg = file.ReadNumber();
  m.highlight_fg = file.ReadNumber();
  m.highlight_bg = file.ReadNumber();
  m.help_fg = file.ReadNumber();
  // Also refuses every width below 3, where not even an empty item fits.
  for (const std::string& item : m.items)
    if (Length(item) > m.item_width - 3) BadMenu("item text wider than the menu");
  CheckShowable(m);
  return m;
}

int RunMenu(Console& con, Retry& retry, std::string_view file_name) {
  const MenuDefinition m = retry.Unit([&] { return LoadMenu(file_name); });
  MenuScreen screen(con, m);
  screen.Paint();
  int selected = 1;
  screen.Highlight(selected);
  for (;;) {
    std::string k = con.NextKey();
    if (key::IsExtended(k, key::kDown)) {
      screen.Unhighlight(selected);
      selected = selected == m.item_count ? 1 : selected + 1;
      screen.Highlight(selected);
    } else if (key::IsExtended(k, key::kUp)) {
      screen.Unhighlight(selected);
      selected = selected == 1 ? m.item_count : selected - 1;
      screen.Highlight(selected);
    } else if (!key::IsExtended(k)) {
      std::size_t hot = m.hot_keys.find(k[0]);
      if (hot != std::string::npos) return static_cast<int>(hot) + 1;
      if (key::Is(k, key::kEnter)) return selected;
      if (key::Is(k, key::kEsc)) return 0;
    }
  }
}

}  // namespace quilop
