#include "platform/terminal/ansi_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/cp437.h"

namespace quilop {
namespace {

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A small terminal that understands what the writer sends (and flags
// anything else), so a frame can be checked by its effect: after it, the
// terminal must show the page exactly. Autowrap is off, as the front end
// sets it; erasing fills with the background in force.
class FakeTerminal {
 public:
  static constexpr int kDefault = -1;  // the terminal's own background
  struct TCell {
    std::string glyph = " ";
    int fg = 7;  // ANSI numbers, 8 to 15 the bright ones
    int bg = kDefault;
  };
  explicit FakeTerminal(bool linux_console = false, int columns = 80, int rows = 25)
      : linux_(linux_console), columns_(columns), rows_(rows), bottom_(rows),
        cells_(static_cast<std::size_t>(columns * rows)) {}

  void Write(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        col_ = 1;
        ++i;
      } else if (b == '\n') {
        LineFeed();
        ++i;
      } else if (b < 0x20 || b == 0x7f) {
        errors.push_back("control byte " + std::to_string(b));
        ++i;
      } else {
        std::size_t len = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : 4;
        TCell& c = at(row_, col_);
        c.glyph = std::string(bytes.substr(i, len));
        c.fg = Fg();
        c.bg = Bg();
        if (col_ < columns_) ++col_;
        i += len;
      }
    }
  }

  TCell& at(int row, int col) { return cells_[static_cast<std::size_t>((row - 1) * columns_ + col - 1)]; }

  // Differences between what the terminal shows and the page ("" when none).
  std::string Compare(const Page& page, bool check_fg = true) {
    std::string diff;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& want = page.at(r, c);
        std::string glyph;
        cp437::AppendUtf8(glyph, cp437::ToUnicode(want.ch));
        const int fg = want.attr & 15, bg = want.attr >> 4;
        const int ansi_fg = fg < 8 ? kAnsi[fg] : 8 + kAnsi[fg - 8];
        const int ansi_bg = bg < 8 ? kAnsi[bg] : 8 + kAnsi[bg - 8];
        const TCell& got = at(r, c);
        bool ok = got.glyph == glyph && got.bg == ansi_bg &&
                  (glyph == " " || !check_fg || got.fg == ansi_fg);
        if (!ok && diff.size() < 400)
          diff += "(" + std::to_string(r) + "," + std::to_string(c) + ") got '" + got.glyph +
                  "' " + std::to_string(got.fg) + "/" + std::to_string(got.bg) + " want '" +
                  glyph + "' " + std::to_string(ansi_fg) + "/" + std::to_string(ansi_bg) + "; ";
      }
    return diff;
  }

  int row() const { return row_; }
  int col() const { return col_; }
  // The cells outside the 80 x 25 screen that are not blank in the
  // terminal's own colours ("" when none).
  std::string PaintedOutside() {
    std::string where;
    for (int r = 1; r <= rows_; ++r)
      for (int c = 1; c <= columns_; ++c) {
        if (r <= kRows && c <= kColumns) continue;
        const TCell& cell = at(r, c);
        if ((cell.glyph != " " || cell.bg != kDefault) && where.size() < 200)
          where += "(" + std::to_string(r) + "," + std::to_string(c) + ") ";
      }
    return where;
  }
  bool cursor_visible = true;
  std::string cursor_shape;
  std::vector<std::string> errors;

 private:
  int Fg() const { return fg_ + (linux_ && bold_ ? 8 : 0); }
  int Bg() const { return bg_ == kDefault ? kDefault : bg_ + (linux_ && blink_ ? 8 : 0); }

  void LineFeed() {
    if (row_ == bottom_) {
      for (int r = top_; r < bottom_; ++r)
        for (int c = 1; c <= columns_; ++c) at(r, c) = at(r + 1, c);
      for (int c = 1; c <= columns_; ++c) at(bottom_, c) = TCell{" ", Fg(), Bg()};
    } else if (row_ < rows_) {
      ++row_;
    }
  }

  std::size_t Escape(std::string_view b, std::size_t i) {
    if (i + 1 >= b.size() || b[i + 1] != '[') {
      errors.push_back("not a CSI");
      return i + 2;
    }
    std::size_t j = i + 2;
    std::string priv, inter;
    if (j < b.size() && (b[j] == '?' || b[j] == '>')) priv = b[j++];
    std::vector<int> p;
    int value = -1;
    for (; j < b.size(); ++j) {
      char c = b[j];
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value) * 10 + (c - '0');
      } else if (c == ';') {
        p.push_back(value);
        value = -1;
      } else if (c == ' ') {
        inter += c;
      } else {
        break;
      }
    }
    p.push_back(value);
    const char f = j < b.size() ? b[j] : '\0';
    auto arg = [&](std::size_t k, int def) { return k < p.size() && p[k] >= 0 ? p[k] : def; };
    auto clamp = [this] {
      row_ = std::max(1, std::min(rows_, row_));
      col_ = std::max(1, std::min(columns_, col_));
    };
    std::string seq(b.substr(i, j + 1 - i));
    if (priv == "?") {
      if (f == 'h' || f == 'l') {
        if (arg(0, 0) == 25) cursor_visible = f == 'h';
      } else if (f == 'c') {
        cursor_shape = seq;
      } else {
        errors.push_back("unexpected " + seq.substr(1));
      }
      return j + 1;
    }
    if (inter == " " && f == 'q') {
      cursor_shape = seq;
      return j + 1;
    }
    switch (f) {
      case 'H': row_ = arg(0, 1); col_ = arg(1, 1); clamp(); break;
      case 'A': row_ -= arg(0, 1); clamp(); break;
      case 'B': row_ += arg(0, 1); clamp(); break;
      case 'C': col_ += arg(0, 1); clamp(); break;
      case 'D': col_ -= arg(0, 1); clamp(); break;
      case 'G': col_ = arg(0, 1); clamp(); break;
      case 'E': row_ += arg(0, 1); col_ = 1; clamp(); break;
      case 'J':
        if (arg(0, 0) != 2) errors.push_back("erase display " + seq.substr(1));
        for (TCell& c : cells_) c = TCell{" ", Fg(), Bg()};
        break;
      case 'K':
        for (int c = col_; c <= columns_; ++c) at(row_, c) = TCell{" ", Fg(), Bg()};
        break;
      case 'X':  // erases characters, the cursor stays
        for (int c = col_; c < col_ + arg(0, 1) && c <= columns_; ++c)
          at(row_, c) = TCell{" ", Fg(), Bg()};
        break;
      case 'r':
        top_ = arg(0, 1);
        bottom_ = arg(1, rows_);
        row_ = col_ = 1;
        break;
      case 'm':
        for (std::size_t k = 0; k < p.size(); ++k) Sgr(p[k] < 0 ? 0 : p[k]);
        break;
      default:
        errors.push_back("unexpected " + seq.substr(1));
    }
    return j + 1;
  }

  void Sgr(int code) {
    if (code == 0) {
      fg_ = 7;
      bg_ = kDefault;
      bold_ = blink_ = false;
    } else if (code == 49) {
      bg_ = kDefault;
    } else if (linux_ && code == 1) {
      bold_ = true;
    } else if (linux_ && code == 22) {
      bold_ = false;
    } else if (linux_ && code == 5) {
      blink_ = true;
    } else if (linux_ && code == 25) {
      blink_ = false;
    } else if (code >= 30 && code <= 37) {
      fg_ = code - 30;
    } else if (code >= 40 && code <= 47) {
      bg_ = code - 40;
    } else if (!linux_ && code >= 90 && code <= 97) {
      fg_ = code - 90 + 8;
    } else if (!linux_ && code >= 100 && code <= 107) {
      bg_ = code - 100 + 8;
    } else {
      errors.push_back("SGR " + std::to_string(code));
    }
  }

  bool linux_;
  int columns_, rows_;
  int top_ = 1, bottom_;
  int row_ = 1, col_ = 1;
  int fg_ = 7, bg_ = kDefault;
  bool bold_ = false, blink_ = false;
  std::vector<TCell> cells_;
};

// A console whose frames go through a writer into a fake terminal.
struct Rig : FrontEnd {
  explicit Rig(AnsiWriter::Flavour flavour = AnsiWriter::Flavour::kXterm, int columns = 80,
               int rows = 25)
      : writer(flavour), term(flavour == AnsiWriter::Flavour::kLinux, columns, rows) {
    writer.SetTerminalSize(columns, rows);
  }
  void Show(const Page& page, const CursorState& cursor) override {
    last = writer.Frame(page, cursor);
    term.Write(last);
  }
  std::string ReadKey(int) override { return ""; }
  void Tone(int, int) override {}
  // The bytes of the next frame, shown.
  std::string Next() {
    con.Show();
    return last;
  }

  AnsiWriter writer;
  FakeTerminal term;
  std::string last;
  Console con{*this};
};

// Draws at random for a few hundred frames (words in any colours, lines
// scrolling through a print window, clears, typed characters, the cursor,
// the bottom right cell) and checks after each frame that the terminal
// shows the page and the cursor, and nothing outside the screen.
void DrawAtRandom(Rig& rig) {
  std::mt19937 rng(12345);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int frame = 0; frame < 300; ++frame) {
    for (int step = pick(1, 6); step > 0; --step) {
      switch (pick(0, 5)) {
        case 0: {  // a word in some colours somewhere, any byte at all
          rig.con.SetColors(pick(0, 15), pick(0, 15));
          rig.con.MoveCursor(pick(1, 25), pick(1, 80));
          std::string text;
          for (int n = pick(1, 12); n > 0; --n) text += static_cast<char>(pick(0, 255));
          rig.con.PutText(text);
          break;
        }
        case 1: {  // lines printed into a print window, so it scrolls
          int top = pick(1, 20);
          rig.con.SetPrintWindow(top, pick(top, 25));
          rig.con.SetColors(pick(0, 15), pick(0, 7));
          for (int n = pick(1, 8); n > 0; --n) rig.con.PutLine("riga " + std::to_string(n));
          rig.con.ResetPrintWindow();
          break;
        }
        case 2:
          rig.con.SetColors(pick(0, 15), pick(0, 15));
          rig.con.ClearWindow();
          break;
        case 3:  // one typed character
          rig.con.PutText(std::string(1, static_cast<char>(pick('a', 'z'))));
          break;
        case 4:
          rig.con.MoveCursor(pick(1, 25), pick(1, 80), pick(0, 1) == 1, pick(0, 7), 7);
          break;
        default:
          rig.con.MoveCursor(25, 80);
          rig.con.PutText("\xdb");  // the bottom right cell
          break;
      }
    }
    if (frame % 100 == 99) rig.writer.Invalidate();  // a repaint now and then
    rig.Next();
    ASSERT_EQ(rig.term.Compare(rig.con.page(0)), "") << "frame " << frame;
    ASSERT_EQ(rig.term.PaintedOutside(), "") << "frame " << frame;
    ASSERT_TRUE(rig.term.errors.empty()) << rig.term.errors.front();
    if (rig.con.Cursor().visible) {
      ASSERT_EQ(rig.term.row(), rig.con.Cursor().row) << "frame " << frame;
      ASSERT_EQ(rig.term.col(), std::min(rig.con.Cursor().column, 80)) << "frame " << frame;
    }
    ASSERT_EQ(rig.term.cursor_visible, rig.con.Cursor().visible);
  }
}

TEST(AnsiWriter, RandomDrawingAlwaysEndsAsThePage) {
  for (auto flavour : {AnsiWriter::Flavour::kXterm, AnsiWriter::Flavour::kLinux}) {
    Rig rig(flavour);
    DrawAtRandom(rig);
  }
}

// The writer told only the rows the console says it changed (as the
// terminal front end tells it) sends the same bytes as one that compares
// every row, whatever the console does to page 0: text, lines scrolling a
// print window, clears, cells put straight, a page copied in, a snapshot
// put back.
TEST(AnsiWriter, TheRowsTheConsoleChangedAreAllItNeedsToCompare) {
  struct HintedRig : Rig {
    void Changed(const Page&, std::uint32_t rows) override { told |= rows; }
    void Show(const Page& page, const CursorState& cursor) override {
      last.clear();
      writer.AppendFrame(last, page, cursor, told);
      told = 0;
      term.Write(last);
      every_row = reference.Frame(page, cursor);
    }
    AnsiWriter reference;
    std::uint32_t told = 0;
    std::string every_row;
  };
  HintedRig rig;
  std::mt19937 rng(2027);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Page snapshot = rig.con.Snapshot();
  for (int frame = 0; frame < 400; ++frame) {
    for (int step = pick(1, 4); step > 0; --step) {
      rig.con.SetColors(pick(0, 15), pick(0, 7));
      switch (pick(0, 7)) {
        case 0:
          rig.con.MoveCursor(pick(1, 25), pick(1, 80));
          rig.con.PutText(std::string(static_cast<std::size_t>(pick(1, 12)), static_cast<char>(pick(32, 255))));
          break;
        case 1: {
          const int top = pick(1, 20);
          rig.con.SetPrintWindow(top, pick(top, 25));
          for (int n = pick(1, 6); n > 0; --n) rig.con.PutLine("riga " + std::to_string(n));
          rig.con.ResetPrintWindow();
          break;
        }
        case 2: {
          const int top = pick(1, 25);
          rig.con.SetPrintWindow(top, pick(top, 25));
          rig.con.ClearWindow();
          rig.con.ResetPrintWindow();
          break;
        }
        case 3:
          rig.con.PutCells(pick(1, 25), pick(1, 80), "Rete", static_cast<std::uint8_t>(pick(0, 255)));
          break;
        case 4:
          rig.con.CopyPage(0, 1);
          break;
        case 5:
          rig.con.CopyPage(1, 0);
          break;
        case 6:
          snapshot = rig.con.Snapshot();
          break;
        default:
          rig.con.Restore(snapshot);
          break;
      }
    }
    rig.Next();
    ASSERT_EQ(rig.last, rig.every_row) << "frame " << frame;
    ASSERT_EQ(rig.term.Compare(rig.con.page(0)), "") << "frame " << frame;
  }
}

// On a larger window the screen stands at the top left and the rest keeps
// the terminal's own colours: a blue menu must not run past column 80.
TEST(AnsiWriter, LargerTerminalIsPaintedOnlyWhereTheScreenIs) {
  struct Size {
    int columns, rows;
  };
  for (auto flavour : {AnsiWriter::Flavour::kXterm, AnsiWriter::Flavour::kLinux})
    for (Size size : {Size{81, 25}, Size{80, 26}, Size{132, 43}}) {
      SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
      Rig rig(flavour, size.columns, size.rows);
      DrawAtRandom(rig);
    }
}

TEST(AnsiWriter, SendsOnlyWhatChanged) {
  Rig rig;
  rig.con.SetColors(15, 0);
  rig.con.ClearWindow();
  rig.con.MoveCursor(10, 20);
  rig.con.PutText("Codice:");
  rig.Next();
  EXPECT_EQ(rig.Next(), "") << "nothing changed, nothing sent";

  rig.con.PutText("A");  // typed where the cursor stands: the glyph, nothing else
  EXPECT_EQ(rig.Next(), "A");

  rig.con.MoveCursor(10, 60);
  rig.con.PutText("x");
  EXPECT_EQ(rig.Next(), "\x1b[32Cx");

  rig.con.MoveCursor(3, 1);
  rig.con.SetColors(14, 1);
  rig.con.PutText("y");
  rig.con.MoveCursor(10, 28);
  EXPECT_EQ(rig.Next(), "\x1b[3H\x1b[93;44my\x1b[10;28H");

  // A blank whose foreground alone changed looks the same: not resent.
  rig.con.MoveCursor(20, 1);
  rig.con.SetColors(3, 0);
  rig.con.PutText("   ");
  rig.con.MoveCursor(10, 28);
  EXPECT_EQ(rig.Next(), "");
}

TEST(AnsiWriter, ColoursInTheTerminalsOrder) {
  struct ColourCase {
    int fg, bg;
    const char* xterm;
    const char* linux_console;
  };
  // The page starts white on black (the commonest attribute after the
  // clear below), so each case sends what differs from that.
  const ColourCase cases[] = {
      {1, 0, "\x1b[34m", "\x1b[34m"},           // blue
      {4, 0, "\x1b[31m", "\x1b[31m"},           // red
      {6, 0, "\x1b[33m", "\x1b[33m"},           // brown is yellow
      {3, 0, "\x1b[36m", "\x1b[36m"},           // cyan
      {9, 0, "\x1b[94m", "\x1b[1;34m"},         // light blue
      {14, 0, "\x1b[93m", "\x1b[1;33m"},        // yellow
      {7, 1, "\x1b[44m", "\x1b[44m"},           // on blue
      {7, 12, "\x1b[101m", "\x1b[5;41m"},       // on light red
      {0, 7, "\x1b[30;47m", "\x1b[30;47m"},     // black on grey
      {15, 9, "\x1b[97;104m", "\x1b[1;5;44m"},
  };
  for (const ColourCase& c : cases) {
    for (auto flavour : {AnsiWriter::Flavour::kXterm, AnsiWriter::Flavour::kLinux}) {
      Rig rig(flavour);
      rig.con.MoveCursor(1, 1, false);
      rig.Next();
      rig.con.MoveCursor(5, 5);
      rig.con.SetColors(c.fg, c.bg);
      rig.con.PutText("X");
      rig.con.MoveCursor(1, 1, false);
      const std::string want = std::string("\x1b[5;5H") +
                               (flavour == AnsiWriter::Flavour::kXterm ? c.xterm : c.linux_console) +
                               "X";
      EXPECT_EQ(rig.Next(), want) << c.fg << " on " << c.bg;
      EXPECT_EQ(rig.term.Compare(rig.con.page(0)), "");
    }
  }
}

TEST(AnsiWriter, ControlCodesShowAsGlyphs) {
  Rig rig;
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  rig.con.MoveCursor(1, 1);
  rig.con.PutText(all);
  const std::string sent = rig.Next();
  // No byte below 32 but the Esc of a sequence (and the CR and LF of
  // cursor moves, none of which an all-text page needs here).
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto b = static_cast<unsigned char>(sent[i]);
    if (b < 0x20) {
      ASSERT_EQ(b, 0x1b) << "raw control byte " << int(b) << " at " << i;
      ASSERT_EQ(sent[i + 1], '[');
    }
    ASSERT_NE(b, 0x7f);
  }
  EXPECT_EQ(rig.term.at(1, 2).glyph, "☺");
  EXPECT_EQ(rig.term.at(1, 14).glyph, "♪");
  EXPECT_EQ(rig.term.at(1, 17).glyph, "►");
  EXPECT_EQ(rig.term.at(1, 28).glyph, "←");
  EXPECT_EQ(rig.term.at(2, 48).glyph, "⌂");  // 127
  EXPECT_EQ(rig.term.at(2, 59).glyph, "è");  // 138
  EXPECT_EQ(rig.term.at(3, 17).glyph, "░");  // 176
  EXPECT_EQ(rig.term.Compare(rig.con.page(0)), "");
}

TEST(AnsiWriter, LastColumnNeverReliesOnWrapping) {
  // With autowrap off the cursor stays on column 80 after writing there, so
  // the next row's first cell needs a move of its own.
  Rig rig;
  rig.con.SetColors(15, 1);
  rig.con.ClearWindow();
  rig.Next();
  rig.con.MoveCursor(24, 79, false);
  rig.con.PutText("abc");  // runs on to the next row
  rig.con.MoveCursor(25, 79);
  rig.con.PutText("de");  // the last two cells of the screen
  EXPECT_EQ(rig.Next(), "\x1b[24;79Hab\x1b[Ec\x1b[77Cde\x1b[?25l");
  EXPECT_EQ(rig.term.Compare(rig.con.page(0)), "");
}

TEST(AnsiWriter, CursorShapeAndVisibility) {
  for (auto flavour : {AnsiWriter::Flavour::kXterm, AnsiWriter::Flavour::kLinux}) {
    const bool xt = flavour == AnsiWriter::Flavour::kXterm;
    Rig rig(flavour);
    rig.con.MoveCursor(1, 1, true, 6, 7);  // the usual thin line at the bottom of the cell
    rig.Next();
    EXPECT_EQ(rig.term.cursor_shape, xt ? "\x1b[3 q" : "\x1b[?2c");
    EXPECT_TRUE(rig.term.cursor_visible);
    rig.con.MoveCursor(1, 1, true, 0, 7);  // a block
    EXPECT_EQ(rig.Next(), xt ? "\x1b[1 q" : "\x1b[?6c");
    EXPECT_EQ(rig.Next(), "");
    rig.con.MoveCursor(1, 1, false);
    EXPECT_EQ(rig.Next(), "\x1b[?25l");
    EXPECT_FALSE(rig.term.cursor_visible);
    rig.con.MoveCursor(1, 1, true, 12, 13);  // the thin line of a 14-line cell
    EXPECT_EQ(rig.Next(), std::string(xt ? "\x1b[3 q" : "\x1b[?2c") + "\x1b[?25h");
  }
  EXPECT_FALSE(AnsiWriter::IsBlockCursor(6, 7));
  EXPECT_TRUE(AnsiWriter::IsBlockCursor(4, 7));
  EXPECT_TRUE(AnsiWriter::IsBlockCursor(0, 13));
}

TEST(AnsiWriter, ScrolledWindowScrollsOnTheTerminal) {
  Rig rig;
  rig.con.SetColors(15, 0);
  rig.con.ClearWindow();
  rig.con.PutText("Titolo");
  rig.con.SetPrintWindow(3, 25);
  for (int i = 1; i <= 30; ++i) rig.con.PutLine("Riga numero " + std::to_string(i));
  rig.Next();
  rig.con.PutLine("Riga numero 31");
  const std::string sent = rig.Next();
  EXPECT_NE(sent.find("\x1b[3;24r"), std::string::npos) << sent;
  EXPECT_LT(sent.size(), 60u) << sent;
  EXPECT_EQ(rig.term.Compare(rig.con.page(0)), "");
  EXPECT_EQ(rig.term.at(1, 1).glyph, "T");
}

// A blank (code 32 or code 0) shows only its background: rows that moved
// up are found though their blanks now have another code or foreground,
// and a glyph whose foreground changed is not taken for the same.
TEST(AnsiWriter, RowsThatMovedUpAreFoundByTheirLookNotTheirBytes) {
  struct Case {
    char blank;
    std::uint8_t blank_attr;
    std::uint8_t glyph_attr;
    bool scrolls;
  };
  for (const Case& c : {Case{' ', 0x1e, 0x17, true}, Case{'\0', 0x17, 0x17, true},
                        Case{'\0', 0x1c, 0x17, true}, Case{' ', 0x17, 0x1e, false}}) {
    Rig rig;
    auto text = [](int r) { return "Riga " + std::to_string(r) + "   fine"; };
    for (int r = 1; r <= kRows; ++r) rig.con.PutCells(r, 1, text(r), 0x17);
    rig.Next();
    for (int r = 1; r < kRows; ++r) {
      const std::string t = text(r + 1);
      for (std::size_t i = 0; i < t.size(); ++i) {
        const bool blank = t[i] == ' ';
        rig.con.PutCells(r, static_cast<int>(i) + 1, blank ? std::string(1, c.blank) : t.substr(i, 1),
                         blank ? c.blank_attr : c.glyph_attr);
      }
    }
    const std::string sent = rig.Next();
    EXPECT_EQ(sent.find("\x1b[1;25r") != std::string::npos, c.scrolls)
        << int{c.blank} << " " << int{c.blank_attr} << " " << int{c.glyph_attr} << ": " << sent;
    EXPECT_EQ(rig.term.Compare(rig.con.page(0)), "");
  }
}

TEST(AnsiWriter, RepaintAfterAResizeToALargerTerminal) {
  Rig rig;
  rig.con.SetColors(14, 1);  // a blue menu
  rig.con.ClearWindow();
  rig.con.PutText("Menu principale");
  rig.Next();
  FakeTerminal bigger(false, 120, 40);
  rig.writer.SetTerminalSize(120, 40);
  rig.writer.Invalidate();
  const std::string frame = rig.writer.Frame(rig.con.page(0), rig.con.Cursor());
  bigger.Write(frame);
  EXPECT_EQ(bigger.Compare(rig.con.page(0)), "");
  EXPECT_EQ(bigger.PaintedOutside(), "");
  // Cleared in the terminal's colours, then the 25 rows of 80 cells erased
  // in the menu's.
  EXPECT_EQ(frame.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[93;44m\x1b[80X\x1b[B\x1b[80X", 0), 0u) << frame;
}

TEST(PageTextForExit, RowsUpToTheLastWrittenTrimmed) {
  Page page;
  auto put = [&page](int row, int col, const std::string& utf8) {
    std::string cp = cp437::FromUtf8(utf8);
    for (std::size_t i = 0; i < cp.size(); ++i)
      page.at(row, col + static_cast<int>(i)).ch = static_cast<std::uint8_t>(cp[i]);
  };
  EXPECT_EQ(PageTextForExit(page), "");
  put(2, 3, "Errore non controllato 53.");
  put(4, 1, "╚═╝ è");
  put(5, 80, "\xc2\xa0");  // a non-breaking blank is blank
  EXPECT_EQ(PageTextForExit(page), "\n  Errore non controllato 53.\n\n╚═╝ è\n");
}

TEST(TooSmallMessage, TellsTheSizesAndFitsTheWidth) {
  const std::string wide = TooSmallMessage(70, 20);
  EXPECT_NE(wide.find("servono 80 colonne per 25 righe"), std::string::npos) << wide;
  EXPECT_NE(wide.find("70 colonne per 20 righe"), std::string::npos) << wide;
  FakeTerminal narrow(false, 20, 10);
  narrow.Write(TooSmallMessage(20, 10));
  EXPECT_TRUE(narrow.errors.empty());
  std::string first;
  for (int c = 1; c <= 20; ++c) first += narrow.at(1, c).glyph;
  EXPECT_EQ(first, "Lo schermo è troppo ");
}

}  // namespace
}  // namespace quilop
