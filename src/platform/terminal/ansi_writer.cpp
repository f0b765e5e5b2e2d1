#include "platform/terminal/ansi_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace quilop {
namespace {

// The text-mode palette counts blue, green, cyan, red...; ANSI counts red,
// green, yellow, blue...
constexpr std::array<int, 8> kDosToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The UTF-8 of every glyph (at most three bytes in code page 437), and
// which codes show as a blank (the blank and 0): looked up for every cell
// of every frame.
struct GlyphBytes {
  char bytes[4];
  std::uint8_t size;
  std::string_view view() const { return {bytes, size}; }
};
const std::array<GlyphBytes, 256> kGlyphs = [] {
  std::array<GlyphBytes, 256> glyphs{};
  for (int c = 0; c < 256; ++c) {
    std::string utf8;
    cp437::AppendUtf8(utf8, cp437::ToUnicode(static_cast<std::uint8_t>(c)));
    GlyphBytes& g = glyphs[static_cast<std::size_t>(c)];
    g.size = static_cast<std::uint8_t>(std::min<std::size_t>(utf8.size(), sizeof g.bytes));
    std::memcpy(g.bytes, utf8.data(), g.size);
  }
  return glyphs;
}();
const std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> blank{};
  for (int c = 0; c < 256; ++c)
    blank[static_cast<std::size_t>(c)] = cp437::ToUnicode(static_cast<std::uint8_t>(c)) == U' ';
  return blank;
}();

const GlyphBytes& Glyph(std::uint8_t ch) { return kGlyphs[ch]; }
bool IsSpace(std::uint8_t ch) { return kBlank[ch]; }
int Fg(const Cell& c) { return c.attr & 15; }
int Bg(const Cell& c) { return c.attr >> 4; }

// Numbers are written straight into the frame: no string of their own.
// A sequence is made in a little buffer and appended at once.
char* PutNumber(char* at, int n) { return std::to_chars(at, at + 12, n).ptr; }
void AppendNumber(std::string& out, int n) {
  char digits[12];
  out.append(digits, PutNumber(digits, n));
}
std::size_t NumberSize(int n) {
  if (n >= 0 && n < 1000) return n < 10 ? 1 : n < 100 ? 2 : 3;  // every place on a screen
  std::size_t size = n < 0 ? 2 : 1;
  for (n = n < 0 ? -(n / 10) : n / 10; n != 0; n /= 10) ++size;
  return size;
}

// CSI n <final>, with n left out where it is 1.
void AppendCsi(std::string& out, int n, char final_byte) {
  char seq[16] = {'\x1b', '['};
  char* end = n != 1 ? PutNumber(seq + 2, n) : seq + 2;
  *end++ = final_byte;
  out.append(seq, end);
}
std::size_t CsiSize(int n) { return 3 + (n != 1 ? NumberSize(n) : 0); }

void AppendCursorTo(std::string& out, int row, int col) {
  if (col == 1 && row == 1) {
    out += "\x1b[H";
    return;
  }
  char seq[32] = {'\x1b', '['};
  char* end = PutNumber(seq + 2, row);
  if (col != 1) {
    *end++ = ';';
    end = PutNumber(end, col);
  }
  *end++ = 'H';
  out.append(seq, end);
}
std::size_t CursorToSize(int row, int col) {
  if (col == 1) return row == 1 ? 3 : 3 + NumberSize(row);
  return 4 + NumberSize(row) + NumberSize(col);
}

std::string CursorTo(int row, int col) {
  std::string s;
  AppendCursorTo(s, row, col);
  return s;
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
// unless it is blank (only the background of a blank shows; code page 437
// has one glyph for each code but 0, which shows as a blank). The looks of
// four cells, a cell in each 16 bits: the cells' own two bytes (the glyph
// low, the colours high), the glyph and foreground cleared for a blank
// (codes 0 and 32), so the four are read as one word and the blanks found
// with no table.
std::uint64_t LooksOfWord(std::uint64_t w) {
  constexpr std::uint64_t kLow = 0x00ff00ff00ff00ffull;
  constexpr std::uint64_t kTop = 0x8000800080008000ull;
  constexpr std::uint64_t kCarry = 0x7fff7fff7fff7fffull;
  const std::uint64_t ch = w & kLow;
  // A lane of at most 255 is 0 when adding 0x7fff leaves its top bit clear.
  const std::uint64_t zero = ~(ch + kCarry) & kTop;
  const std::uint64_t space = ~((ch ^ 0x0020002000200020ull) + kCarry) & kTop;
  const std::uint64_t blank = (zero | space) >> 15;  // 1 in each blank's lane
  return w & ~(blank * 0x0fff);
}
std::uint64_t Looks4(const Cell* c) {
  std::uint64_t w;
  std::memcpy(&w, c, sizeof w);
  return LooksOfWord(w);
}

// What a word of four cells' looks weighs in the hash of a row, w the
// word's place in the row: a different odd number for each place.
std::uint64_t WordWeight(int w) { return (2 * static_cast<std::uint64_t>(w) + 1) * 0x9e3779b97f4a7c15ull; }

// The looks of a row, four cells a word: rows that look alike have the
// same hash. A weighted sum of the words, so the hash of a row that
// changed in a few words is the old one plus those words' changes, and two
// rows that differ in one word never share it.
std::uint64_t RowHash(const Page& page, int row) {
  const Cell* c = &page.at(row, 1);
  std::uint64_t h = 0;
  for (int w = 0; w < kColumns / 4; ++w) h += Looks4(c + 4 * w) * WordWeight(w);
  return h;
}

static_assert(std::endian::native == std::endian::little, "four cells are read as one word");

static_assert(kColumns % 4 == 0, "a row hashes four cells at a time");

// True when row ra of a looks like row rb of b, cell by cell; rows with the
// same bytes are found at once.
bool RowsLookAlike(const Page& a, int ra, const Page& b, int rb) {
  const Cell* x = &a.at(ra, 1);
  const Cell* y = &b.at(rb, 1);
  if (std::memcmp(x, y, kColumns * sizeof(Cell)) == 0) return true;
  for (int c = 0; c < kColumns; c += 4)
    if (Looks4(x + c) != Looks4(y + c)) return false;
  return true;
}

// A bit for each of the four 16-bit lanes of d that is not 0, the lowest
// lane the lowest bit.
std::uint64_t LanesSet(std::uint64_t d) {
  constexpr std::uint64_t kTop = 0x8000800080008000ull;
  constexpr std::uint64_t kRest = 0x7fff7fff7fff7fffull;
  const std::uint64_t top = (((d & kRest) + kRest) | d) & kTop;
  // The four top bits gathered into bits 48 to 51 by one product: the
  // other partial products fall below bit 48 or above bit 63, none on top
  // of another, so nothing carries into them.
  return ((top >> 15) * 0x0001000200040008ull) >> 48 & 0xf;
}

}  // namespace

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

AnsiWriter::RowDiff AnsiWriter::DiffRow(const Cell* shown, const Cell* page) {
  RowDiff diff;
  for (int w = 0; w < kColumns / 4; ++w) {
    std::uint64_t a, b;
    std::memcpy(&a, shown + 4 * w, sizeof a);
    std::memcpy(&b, page + 4 * w, sizeof b);
    if (a == b) continue;
    const std::uint64_t was = LooksOfWord(a), is = LooksOfWord(b);
    if (was == is) continue;
    diff.bits[w >> 4] |= LanesSet(was ^ is) << ((w & 15) * 4);
    diff.hash_change += (is - was) * WordWeight(w);
  }
  return diff;
}

namespace {

// The first cell from col on (from 1) that is in the set, 0 when none.
int NextFrom(const std::uint64_t (&bits)[2], int col) {
  if (col > kColumns) return 0;
  int i = col - 1;
  if (i < 64) {
    const std::uint64_t low = bits[0] >> i;
    if (low != 0) return col + std::countr_zero(low);
    i = 64;
  }
  const std::uint64_t high = bits[1] >> (i - 64);
  return high != 0 ? i + 1 + std::countr_zero(high) : 0;
}
// How many cells from col on are in the set one after another.
int RunFrom(const std::uint64_t (&bits)[2], int col) {
  if (col > kColumns) return 0;
  const int i = col - 1;
  if (i >= 64) return std::countr_one(bits[1] >> (i - 64));
  const int low = std::countr_one(bits[0] >> i);
  return low < 64 - i ? low : low + std::countr_one(bits[1]);
}
int CountFrom(const std::uint64_t (&bits)[2], int col) {
  const int i = col - 1;
  if (i >= 64) return std::popcount(bits[1] >> (i - 64));
  return std::popcount(bits[0] >> i) + std::popcount(bits[1]);
}

// Where the row's tail of blanks in the background of its last cell
// begins (kColumns + 1 when the last cell is not blank).
int TailOf(const Cell* row) {
  const std::uint64_t blank =
      (static_cast<std::uint64_t>(Bg(row[kColumns - 1])) << 12) * 0x0001000100010001ull;
  int tail = kColumns + 1;
  for (int w = kColumns / 4 - 1; w >= 0; --w) {
    std::uint64_t x;
    std::memcpy(&x, row + 4 * w, sizeof x);
    const std::uint64_t other = LooksOfWord(x) ^ blank;
    if (other == 0) {
      tail -= 4;
      continue;
    }
    for (int lane = 3; lane >= 0 && ((other >> (16 * lane)) & 0xffff) == 0; --lane) --tail;
    break;
  }
  return tail;
}

}  // namespace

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
  // CSI, at most four codes of up to three digits, each after a ';' but
  // the first, and the final 'm'.
  constexpr std::size_t kCsi = 2, kCodes = 16;
  char codes[kCsi + kCodes + 1] = {'\x1b', '['};
  std::size_t size = kCsi;
  auto add = [&codes, &size](int code) {
    if (size - kCsi + 4 > kCodes) return;
    if (size != kCsi) codes[size++] = ';';
    if (code >= 100) codes[size++] = static_cast<char>('0' + code / 100);
    if (code >= 10) codes[size++] = static_cast<char>('0' + code / 10 % 10);
    codes[size++] = static_cast<char>('0' + code % 10);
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
  if (size == kCsi) return;
  codes[size++] = 'm';
  out.append(codes, size);
  if (!blank) fg_ = fg;
  bg_ = bg;
}

// True when the cells of row from `from` up to before `to` show as they
// are when written again in the colours in force, in fewer than eight
// bytes (their size in bytes).
bool AnsiWriter::AgainFits(int row, int from, int to, std::size_t& bytes) const {
  bytes = 0;
  for (int c = from; c < to; ++c) {
    const Cell& cell = shown_.at(row, c);
    if (bytes >= 8 || !SpaceFits(cell)) return false;
    bytes += Glyph(cell.ch).size;
  }
  return bytes < 8;
}

void AnsiWriter::MoveTo(std::string& out, int row, int col) {
  if (pos_.row == row && pos_.col == col) return;
  // The shortest of the ways there, sized before one is written; among
  // ways of one size the first in this order: the absolute move, a row
  // move with each way along the row (carriage return, none, right, left,
  // to the column, the cells in between written again), the next line.
  enum class Along { kReturn, kNone, kRight, kLeft, kColumn, kAgain };
  enum class Way { kAbsolute, kRelative, kNextLine };
  Way way = Way::kAbsolute;
  Along along = Along::kNone;
  std::size_t best = CursorToSize(row, col);
  if (pos_.row != 0) {
    const std::size_t vertical = row > pos_.row   ? CsiSize(row - pos_.row)
                                 : row < pos_.row ? CsiSize(pos_.row - row)
                                                  : 0;
    auto consider = [&](Along a, std::size_t size) {
      if (vertical + size < best) {
        best = vertical + size;
        way = Way::kRelative;
        along = a;
      }
    };
    if (col == 1) consider(Along::kReturn, 1);
    if (pos_.col != 0) {
      if (col == pos_.col) consider(Along::kNone, 0);
      if (col > pos_.col) consider(Along::kRight, CsiSize(col - pos_.col));
      if (col < pos_.col) consider(Along::kLeft, CsiSize(pos_.col - col));
    }
    consider(Along::kColumn, CsiSize(col));
    // Writing the cells in between again may be shorter than a move.
    std::size_t again = 0;
    if (row == pos_.row && pos_.col != 0 && col > pos_.col && again < best &&
        AgainFits(row, pos_.col, col, again))
      consider(Along::kAgain, again);
    if (row > pos_.row && col == 1 && CsiSize(row - pos_.row) < best) way = Way::kNextLine;
  }
  switch (way) {
    case Way::kAbsolute:
      AppendCursorTo(out, row, col);
      break;
    case Way::kNextLine:
      AppendCsi(out, row - pos_.row, 'E');
      break;
    case Way::kRelative:
      if (row > pos_.row) AppendCsi(out, row - pos_.row, 'B');
      if (row < pos_.row) AppendCsi(out, pos_.row - row, 'A');
      switch (along) {
        case Along::kReturn:
          out += '\r';
          break;
        case Along::kNone:
          break;
        case Along::kRight:
          AppendCsi(out, col - pos_.col, 'C');
          break;
        case Along::kLeft:
          AppendCsi(out, pos_.col - col, 'D');
          break;
        case Along::kColumn:
          AppendCsi(out, col, 'G');
          break;
        case Along::kAgain:
          for (int c = pos_.col; c < col; ++c) out += Glyph(shown_.at(row, c).ch).view();
          break;
      }
      break;
  }
  pos_ = {row, col};
}

void AnsiWriter::PutCell(std::string& out, int row, int col, const Cell& cell) {
  // Most cells follow the last in its colours: neither a move nor a
  // colour is looked for.
  if (pos_.row != row || pos_.col != col) MoveTo(out, row, col);
  if (Bg(cell) != bg_ || (Fg(cell) != fg_ && !(IsSpace(cell.ch) && fg_ >= 0)))
    SetColours(out, cell);
  const GlyphBytes& glyph = Glyph(cell.ch);
  out.append(glyph.bytes, glyph.size);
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
  stale_ = ~0u;
  visible_ = -1;
  block_ = -1;
  known_ = true;
}

std::uint64_t AnsiWriter::ShownHash(int row) {
  const std::uint32_t bit = 1u << (row - 1);
  if (stale_ & bit) {
    shown_hash_[static_cast<std::size_t>(row - 1)] = RowHash(shown_, row);
    stale_ &= ~bit;
  }
  return shown_hash_[static_cast<std::size_t>(row - 1)];
}

bool AnsiWriter::Scroll(std::string& out, const Page& page, std::uint32_t changed,
                        const std::array<RowDiff, kRows>& diff) {
  // The print window scrolled when rows of the page stand where the
  // terminal shows them some rows lower: find the run of such rows that
  // saves the most rows to resend. A scroll pays only when it saves two
  // rows, and a row is saved only where a changed row of the page looks
  // like one the terminal shows lower down: with fewer than two changed
  // rows, or two such rows (a key's frame, nearly always), there is nothing
  // to look for. Rows are told apart by their hashes first (those of the
  // terminal's rows kept from frame to frame, those of the page's changed
  // rows made from them and the words that changed), so a key's frame
  // hashes no row and compares no row cell by cell.
  if ((changed & (changed - 1)) == 0) return false;  // fewer than two
  std::array<std::uint64_t, kRows>& page_hash = page_hash_;
  for (int r = 1; r <= kRows; ++r)
    if (changed & (1u << (r - 1)))
      page_hash[static_cast<std::size_t>(r - 1)] =
          ShownHash(r) + diff[static_cast<std::size_t>(r - 1)].hash_change;
  page_hashed_ = changed;
  for (std::uint32_t left = stale_ & ((1u << kRows) - 1); left != 0; left &= left - 1)
    ShownHash(std::countr_zero(left) + 1);
  int movable = 0;
  for (std::uint32_t left = changed & ~(1u << (kRows - 1)); left != 0 && movable < 2;
       left &= left - 1) {
    const int r = std::countr_zero(left) + 1;
    const std::uint64_t hash = page_hash[static_cast<std::size_t>(r - 1)];
    for (int lower = r + 1; lower <= kRows; ++lower) {
      if (shown_hash_[static_cast<std::size_t>(lower - 1)] == hash && RowMatches(lower, page, r)) {
        ++movable;
        break;
      }
    }
  }
  if (movable < 2) return false;
  for (int r = 1; r <= kRows; ++r)
    if (!(changed & (1u << (r - 1)))) page_hash[static_cast<std::size_t>(r - 1)] = ShownHash(r);
  page_hashed_ = ~0u;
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
    hash[static_cast<std::size_t>(i)] =
        i < kRows ? ShownHash(ri) : page_hash[static_cast<std::size_t>(ri - 1)];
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
  if (best < 2) return false;
  const int bottom = top + length - 1 + shift;
  // The rows that come in at the bottom are blank in the colours in force:
  // choose those of the page there.
  SetColours(out, fg_ < 0 ? Cell{'x', page.at(bottom, 1).attr} : page.at(bottom, 1));
  out += "\x1b[";
  AppendNumber(out, top);
  out += ';';
  AppendNumber(out, bottom);
  out += 'r';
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
      AppendCursorTo(out, r, kColumns + 1);
      out += "\x1b[K";
    }
    pos_ = {bottom, 0};
  }
  for (int r = top; r <= bottom - shift; ++r)
    for (int c = 1; c <= kColumns; ++c) shown_.at(r, c) = shown_.at(r + shift, c);
  for (int r = bottom - shift + 1; r <= bottom; ++r)
    for (int c = 1; c <= kColumns; ++c) shown_.at(r, c) = blank;
  stale_ = ~0u;
  return true;
}

std::string AnsiWriter::Frame(const Page& page, const CursorState& cursor) {
  std::string out;
  out.reserve(256);  // a key's frame, in one allocation
  AppendFrame(out, page, cursor);
  return out;
}

void AnsiWriter::AppendFrame(std::string& out, const Page& page, const CursorState& cursor,
                             std::uint32_t rows) {
  constexpr std::uint32_t kAll = (1u << kRows) - 1;
  page_hashed_ = 0;
  // The cells of each row that look different from the terminal's, for the
  // rows in changed.
  std::array<RowDiff, kRows> diff{};
  std::uint32_t changed = 0;
  auto compare = [&](std::uint32_t which) {
    changed = 0;
    for (std::uint32_t left = which & kAll; left != 0; left &= left - 1) {
      const int r = std::countr_zero(left);
      const Cell* shown_row = &shown_.at(r + 1, 1);
      const Cell* page_row = &page.at(r + 1, 1);
      if (std::memcmp(shown_row, page_row, kColumns * sizeof(Cell)) == 0) continue;
      diff[static_cast<std::size_t>(r)] = DiffRow(shown_row, page_row);
      if (diff[static_cast<std::size_t>(r)].Any()) changed |= 1u << r;
    }
  };
  if (!known_) {
    Repaint(out, page);
    compare(kAll);
  } else {
    compare(rows);
    // A scroll moves the terminal's rows: every row is compared again.
    if (Scroll(out, page, changed, diff)) compare(kAll);
  }
  for (std::uint32_t left = changed; left != 0; left &= left - 1) {
    const int row = std::countr_zero(left) + 1;
    // The row is written to: its hash is made again when next wanted.
    stale_ |= 1u << (row - 1);
    const RowDiff& differ = diff[static_cast<std::size_t>(row - 1)];
    const Cell* page_row = &page.at(row, 1);
    // Where the row's tail of blanks in one background begins: from there
    // on the rest of the row may be erased at once.
    const int tail = TailOf(page_row);
    for (int col = NextFrom(differ.bits, 1); col != 0;) {
      const Cell& want = page_row[col - 1];
      // The rest of the row blank in one background: erase it at once
      // when that saves writing four cells or more.
      if (col >= tail && CountFrom(differ.bits, col) >= 4) {
        MoveTo(out, row, col);
        SetColours(out, want);
        if (wider_) {
          out += "\x1b[";
          AppendNumber(out, kColumns + 1 - col);
          out += 'X';
        } else {
          out += "\x1b[K";
        }
        std::memcpy(&shown_.at(row, col), &want,
                    static_cast<std::size_t>(kColumns + 1 - col) * sizeof(Cell));
        break;
      }
      PutCell(out, row, col, want);
      // The cells that follow in the colours now in force, up to one that
      // looks as shown or the row's tail: their glyphs in one append. After
      // PutCell both colours are known; a blank needs only the background.
      char run[sizeof(GlyphBytes::bytes) * kColumns];
      std::size_t size = 0;
      int last = col;
      const int end = std::min(col + RunFrom(differ.bits, col + 1), std::min(kColumns, tail - 1));
      const auto attr = static_cast<std::uint8_t>(fg_ + 16 * bg_);
      while (last < end) {
        const Cell next = page_row[last];
        if (next.attr != attr && !(IsSpace(next.ch) && Bg(next) == bg_)) break;
        if (next.ch >= 0x20 && next.ch < 0x7f) {
          run[size++] = static_cast<char>(next.ch);  // its own glyph
        } else {
          const GlyphBytes& glyph = Glyph(next.ch);
          std::memcpy(run + size, glyph.bytes, sizeof glyph.bytes);
          size += glyph.size;
        }
        ++last;
      }
      if (last != col) {
        out.append(run, size);
        std::memcpy(&shown_.at(row, col + 1), page_row + col,
                    static_cast<std::size_t>(last - col) * sizeof(Cell));
        pos_.col = last == kColumns ? 0 : last + 1;
      }
      col = NextFrom(differ.bits, last + 1);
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
  // Every row of the terminal now looks like the page's: the page's hashes,
  // where made, are the terminal's.
  for (std::uint32_t left = page_hashed_ & kAll; left != 0; left &= left - 1) {
    const auto r = static_cast<std::size_t>(std::countr_zero(left));
    shown_hash_[r] = page_hash_[r];
  }
  stale_ &= ~page_hashed_;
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
      const GlyphBytes& g = Glyph(page.at(r, c).ch);
      if (!put(g.bytes, g.size)) return n;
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
