#include "platform/terminal/ansi_writer.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

namespace quilop {
namespace {

// The text-mode palette counts blue, green, cyan, red...; ANSI counts red,
// green, yellow, blue...
constexpr std::array<int, 8> kDosToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The UTF-8 of every glyph, and which codes show as a blank (the blank and
// 0): looked up for every cell of every frame.
const std::array<std::string, 256> kGlyphs = [] {
  std::array<std::string, 256> glyphs;
  for (int c = 0; c < 256; ++c)
    cp437::AppendUtf8(glyphs[static_cast<std::size_t>(c)],
                      cp437::ToUnicode(static_cast<std::uint8_t>(c)));
  return glyphs;
}();
const std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> blank{};
  for (int c = 0; c < 256; ++c)
    blank[static_cast<std::size_t>(c)] = cp437::ToUnicode(static_cast<std::uint8_t>(c)) == U' ';
  return blank;
}();

const std::string& Glyph(std::uint8_t ch) { return kGlyphs[ch]; }
bool IsSpace(std::uint8_t ch) { return kBlank[ch]; }
int Fg(const Cell& c) { return c.attr & 15; }
int Bg(const Cell& c) { return c.attr >> 4; }

// CSI n <final>, with n left out where it is 1.
std::string Csi(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final_byte;
  return s;
}

std::string CursorTo(int row, int col) {
  if (col == 1) return row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace

void AnsiWriter::SetTerminalSize(int columns, int rows) {
  wider_ = columns > kColumns;
  larger_ = wider_ || rows > kRows;
}

bool AnsiWriter::IsBlockCursor(int first_line, int last_line) {
  if (first_line > last_line) return true;
  return last_line - first_line + 1 > 3;
}

namespace {

// What a cell looks like: its background, and its glyph and foreground
// unless it is blank (only the background of a blank shows). Code page 437
// has one glyph for each code but 0, which shows as a blank.
std::uint32_t Look(const Cell& c) {
  const std::uint32_t bg = static_cast<std::uint32_t>(Bg(c)) << 12;
  if (IsSpace(c.ch)) return bg;
  return bg | static_cast<std::uint32_t>(Fg(c)) << 8 | c.ch;
}

std::uint64_t RowHash(const Page& page, int row) {
  std::uint64_t h = 1469598103934665603ull;
  for (int c = 1; c <= kColumns; ++c) h = (h ^ Look(page.at(row, c))) * 1099511628211ull;
  return h;
}

// True when row ra of a looks like row rb of b, cell by cell; rows with the
// same bytes are found at once.
bool RowsLookAlike(const Page& a, int ra, const Page& b, int rb) {
  const Cell* x = &a.at(ra, 1);
  const Cell* y = &b.at(rb, 1);
  if (std::memcmp(x, y, kColumns * sizeof(Cell)) == 0) return true;
  for (int c = 0; c < kColumns; ++c)
    if (Look(x[c]) != Look(y[c])) return false;
  return true;
}

}  // namespace

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

bool AnsiWriter::Matches(const Cell& shown, const Cell& wanted) const {
  return Look(shown) == Look(wanted);
}

bool AnsiWriter::RowMatches(int shown_row, const Page& page, int row) const {
  return RowsLookAlike(shown_, shown_row, page, row);
}

bool AnsiWriter::SpaceFits(const Cell& cell) const {
  // Writing the cell again in the colours in force shows it as it is.
  return Bg(cell) == bg_ && (IsSpace(cell.ch) || Fg(cell) == fg_);
}

void AnsiWriter::SetColours(std::string& out, const Cell& cell) {
  const bool blank = IsSpace(cell.ch) && fg_ >= 0;  // a blank cares for its background only
  const int fg = Fg(cell);
  const int bg = Bg(cell);
  std::string codes;
  auto add = [&codes](int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
  };
  if (flavour_ == Flavour::kXterm) {
    if (!blank && fg != fg_) add(fg < 8 ? 30 + kDosToAnsi[fg] : 90 + kDosToAnsi[fg - 8]);
    if (bg != bg_) add(bg < 8 ? 40 + kDosToAnsi[bg] : 100 + kDosToAnsi[bg - 8]);
  } else {
    if (!blank && fg != fg_) {
      if (fg_ < 0 || (fg_ >= 8) != (fg >= 8)) add(fg >= 8 ? 1 : 22);
      if (fg_ < 0 || (fg_ & 7) != (fg & 7)) add(30 + kDosToAnsi[fg & 7]);
    }
    if (bg != bg_) {
      if (bg_ < 0 || (bg_ >= 8) != (bg >= 8)) add(bg >= 8 ? 5 : 25);
      if (bg_ < 0 || (bg_ & 7) != (bg & 7)) add(40 + kDosToAnsi[bg & 7]);
    }
  }
  if (codes.empty()) return;
  out += "\x1b[";
  out += codes;
  out += 'm';
  if (!blank) fg_ = fg;
  bg_ = bg;
}

void AnsiWriter::MoveTo(std::string& out, int row, int col) {
  if (pos_.row == row && pos_.col == col) return;
  std::string best = CursorTo(row, col);
  if (pos_.row != 0) {
    std::string vertical;
    if (row > pos_.row) vertical = Csi(row - pos_.row, 'B');
    if (row < pos_.row) vertical = Csi(pos_.row - row, 'A');
    // At most four ways along the row, each a few bytes (no allocation).
    std::array<std::string, 4> horizontal;
    std::size_t ways = 0;
    if (col == 1) horizontal[ways++] = "\r";
    if (pos_.col != 0) {
      if (col == pos_.col) horizontal[ways++] = "";
      if (col > pos_.col) horizontal[ways++] = Csi(col - pos_.col, 'C');
      if (col < pos_.col) horizontal[ways++] = Csi(pos_.col - col, 'D');
    }
    horizontal[ways++] = Csi(col, 'G');
    if (row == pos_.row && pos_.col != 0 && col > pos_.col) {
      // Writing the cells in between again may be shorter than a move.
      std::string again;
      bool fits = true;
      for (int c = pos_.col; c < col && fits && again.size() < 8; ++c) {
        const Cell& cell = shown_.at(row, c);
        fits = SpaceFits(cell);
        again += Glyph(cell.ch);
      }
      if (fits && again.size() < 8) horizontal[ways++] = again;
    }
    for (std::size_t i = 0; i < ways; ++i)
      if (vertical.size() + horizontal[i].size() < best.size()) best = vertical + horizontal[i];
    if (row > pos_.row && col == 1) {
      std::string next_line = Csi(row - pos_.row, 'E');
      if (next_line.size() < best.size()) best = next_line;
    }
  }
  out += best;
  pos_ = {row, col};
}

void AnsiWriter::PutCell(std::string& out, int row, int col, const Cell& cell) {
  MoveTo(out, row, col);
  SetColours(out, cell);
  out += Glyph(cell.ch);
  shown_.at(row, col) = cell;
  // With autowrap off the cursor stays on the last column; taken as
  // unknown there, so no terminal's idea of it matters.
  pos_.col = col == kColumns ? 0 : col + 1;
}

void AnsiWriter::Repaint(std::string& out, const Page& page) {
  // Clear in the commonest colours, then only the other cells are sent.
  std::array<int, 256> count{};
  for (const Cell& c : page.cells) ++count[c.attr];
  int common = 0;
  for (int a = 1; a < 256; ++a)
    if (count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(common)]) common = a;
  const Cell blank{' ', static_cast<std::uint8_t>(common)};
  out += "\x1b[0m";
  fg_ = bg_ = -1;
  if (larger_) {
    // The terminal's own colours around the screen, the screen's rows
    // erased one by one in the commonest colours.
    out += "\x1b[H\x1b[2J";
    pos_ = {1, 1};
    SetColours(out, Cell{'x', blank.attr});
    for (int row = 1; row <= kRows; ++row) {
      MoveTo(out, row, 1);
      out += "\x1b[80X";
    }
  } else {
    SetColours(out, Cell{'x', blank.attr});
    out += "\x1b[H\x1b[2J";
    pos_ = {1, 1};
  }
  shown_.cells.fill(blank);
  visible_ = -1;
  block_ = -1;
  known_ = true;
}

void AnsiWriter::Scroll(std::string& out, const Page& page) {
  // The print window scrolled when rows of the page stand where the
  // terminal shows them some rows lower: find the run of such rows that
  // saves the most rows to resend. A scroll pays only when it saves two
  // rows, and a row is saved only where a changed row of the page looks
  // like one the terminal shows lower down: with fewer than two changed
  // rows, or two such rows (a key's frame, nearly always), there is nothing
  // to look for.
  int changed = 0;
  for (int r = 1; r <= kRows && changed < 2; ++r)
    if (!RowMatches(r, page, r)) ++changed;
  if (changed < 2) return;
  int movable = 0;
  for (int r = 1; r < kRows && movable < 2; ++r) {
    if (RowMatches(r, page, r)) continue;
    for (int lower = r + 1; lower <= kRows; ++lower) {
      if (RowMatches(lower, page, r)) {
        ++movable;
        break;
      }
    }
  }
  if (movable < 2) return;
  // Every row of the terminal (0 to 24) and of the page (25 to 49) gets the
  // number of the first of them that looks the same, so rows compare as
  // numbers.
  std::array<std::uint64_t, 2 * kRows> hash{};
  std::array<int, 2 * kRows> id{};
  auto row_of = [&](int i) -> std::pair<const Page*, int> {
    return i < kRows ? std::pair{&shown_, i + 1} : std::pair{&page, i - kRows + 1};
  };
  for (int i = 0; i < 2 * kRows; ++i) {
    const auto [pi, ri] = row_of(i);
    hash[static_cast<std::size_t>(i)] = RowHash(*pi, ri);
    id[static_cast<std::size_t>(i)] = i;
    for (int j = 0; j < i; ++j) {
      if (id[static_cast<std::size_t>(j)] != j ||
          hash[static_cast<std::size_t>(j)] != hash[static_cast<std::size_t>(i)])
        continue;
      const auto [pj, rj] = row_of(j);
      if (RowsLookAlike(*pj, rj, *pi, ri)) {
        id[static_cast<std::size_t>(i)] = j;
        break;
      }
    }
  }
  // Row r of the page as the terminal shows row s.
  auto same = [&id](int s, int r) {
    return id[static_cast<std::size_t>(s - 1)] == id[static_cast<std::size_t>(kRows + r - 1)];
  };
  int best = 0, top = 0, length = 0, shift = 0;
  for (int k = 1; k < kRows; ++k) {
    int r = 1;
    while (r + k <= kRows) {
      if (!same(r + k, r)) {
        ++r;
        continue;
      }
      int start = r, gain = 0;
      for (; r + k <= kRows && same(r + k, r); ++r)
        if (!same(r, r)) ++gain;
      if (gain > best) {
        best = gain;
        top = start;
        length = r - start;
        shift = k;
      }
    }
  }
  if (best < 2) return;
  const int bottom = top + length - 1 + shift;
  // The rows that come in at the bottom are blank in the colours in force:
  // choose those of the page there.
  SetColours(out, fg_ < 0 ? Cell{'x', page.at(bottom, 1).attr} : page.at(bottom, 1));
  out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
  pos_ = {1, 1};  // setting the margins homes the cursor
  MoveTo(out, bottom, 1);
  out.append(static_cast<std::size_t>(shift), '\n');
  out += "\x1b[r";
  pos_ = {1, 1};
  const Cell blank{' ', static_cast<std::uint8_t>(fg_ + 16 * bg_)};
  if (wider_) {
    // The rows that came in are in the page's colours across the whole
    // terminal: past the screen they go back to the terminal's own.
    out += "\x1b[49m";
    bg_ = -1;
    for (int r = bottom - shift + 1; r <= bottom; ++r) {
      out += CursorTo(r, kColumns + 1);
      out += "\x1b[K";
    }
    pos_ = {bottom, 0};
  }
  for (int r = top; r <= bottom - shift; ++r)
    for (int c = 1; c <= kColumns; ++c) shown_.at(r, c) = shown_.at(r + shift, c);
  for (int r = bottom - shift + 1; r <= bottom; ++r)
    for (int c = 1; c <= kColumns; ++c) shown_.at(r, c) = blank;
}

std::string AnsiWriter::Frame(const Page& page, const CursorState& cursor) {
  std::string out;
  out.reserve(256);  // a key's frame, in one allocation
  if (!known_) {
    Repaint(out, page);
  } else {
    Scroll(out, page);
  }
  for (int row = 1; row <= kRows; ++row) {
    if (std::memcmp(&shown_.at(row, 1), &page.at(row, 1), kColumns * sizeof(Cell)) == 0) continue;
    for (int col = 1; col <= kColumns; ++col) {
      const Cell& want = page.at(row, col);
      if (Matches(shown_.at(row, col), want)) continue;
      if (IsSpace(want.ch)) {
        // The rest of the row blank in one background: erase it at once.
        int differing = 0;
        bool blank_tail = true;
        for (int c = col; c <= kColumns && blank_tail; ++c) {
          const Cell& cell = page.at(row, c);
          blank_tail = IsSpace(cell.ch) && Bg(cell) == Bg(want);
          if (!Matches(shown_.at(row, c), cell)) ++differing;
        }
        if (blank_tail && differing >= 4) {
          MoveTo(out, row, col);
          SetColours(out, want);
          if (wider_) {
            out += "\x1b[" + std::to_string(kColumns + 1 - col) + "X";
          } else {
            out += "\x1b[K";
          }
          for (int c = col; c <= kColumns; ++c) shown_.at(row, c) = page.at(row, c);
          break;
        }
      }
      PutCell(out, row, col, want);
    }
  }
  if (cursor.visible) {
    MoveTo(out, cursor.row, cursor.column > kColumns ? kColumns : cursor.column);
    const int block = IsBlockCursor(cursor.first_line, cursor.last_line) ? 1 : 0;
    if (block != block_) {
      if (flavour_ == Flavour::kXterm) {
        out += block ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the text-mode cursor
      } else {
        out += block ? "\x1b[?6c" : "\x1b[?2c";
      }
      block_ = block;
    }
  }
  const int visible = cursor.visible ? 1 : 0;
  if (visible != visible_) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    visible_ = visible;
  }
  return out;
}

std::size_t WritePageTextForExit(const Page& page, char* out, std::size_t size) {
  // Only reads of tables made before main: no allocation, no lock.
  auto blank = [](std::uint8_t ch) {
    const char32_t g = cp437::ToUnicode(ch);
    return g == U' ' || g == U'\u00A0';
  };
  int last = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c)
      if (!blank(page.at(r, c).ch)) last = r;
  std::size_t n = 0;
  auto put = [&](const char* bytes, std::size_t count) {
    if (n + count > size) return false;
    std::memcpy(out + n, bytes, count);
    n += count;
    return true;
  };
  for (int r = 1; r <= last; ++r) {
    int end = kColumns;
    while (end >= 1 && blank(page.at(r, end).ch)) --end;
    for (int c = 1; c <= end; ++c) {
      const std::string& g = Glyph(page.at(r, c).ch);
      if (!put(g.data(), g.size())) return n;
    }
    if (!put("\n", 1)) return n;
  }
  return n;
}

std::string PageTextForExit(const Page& page) {
  // At most three bytes a character and a line end a row.
  std::string out(kRows * (3 * kColumns + 1), '\0');
  out.resize(WritePageTextForExit(page, out.data(), out.size()));
  return out;
}

std::string TooSmallMessage(int columns, int rows) {
  const std::string text = "Lo schermo \xc3\xa8 troppo piccolo: servono 80 colonne per 25 righe, "
                           "ora sono " + std::to_string(columns) + " colonne per " +
                           std::to_string(rows) + " righe. Allargare la finestra.";
  // Word wrap to the terminal's width (è is one character).
  auto width = [](const std::string& s) {
    int n = 0;
    for (char c : s)
      if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
  };
  const int limit = columns < 1 ? 1 : columns;
  std::vector<std::string> lines(1);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    std::string word = text.substr(i, j - i);
    i = j + 1;
    std::string& line = lines.back();
    if (line.empty()) {
      line = word;
    } else if (width(line) + 1 + width(word) <= limit) {
      line += " " + word;
    } else {
      lines.push_back(word);
    }
  }
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  for (int r = 0; r < static_cast<int>(lines.size()) && r < rows; ++r) {
    std::string line = lines[static_cast<std::size_t>(r)];
    while (width(line) > limit) line.pop_back();  // a word longer than the screen
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xc0) == 0xc0)
      line.pop_back();  // never half a character
    out += CursorTo(r + 1, 1) + line;
  }
  return out;
}

}  // namespace quilop
