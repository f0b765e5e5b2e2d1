// The receipt's table on the sales screen: its lines, its pages and the
// marks of a selected row.
#include <string>

#include "screens/sales/sale.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"

namespace quilop::sales {
namespace {

constexpr char kVertical = static_cast<char>(186);  // ║
constexpr char kMark[] = "+";
constexpr char kPriceMask[] = "###,###";
constexpr char kAmountMask[] = "   #,###,###";

// The cells of a table row that hold text: code, description, quantity,
// price, amount. The amount's cells run to column 78, so a number wider
// than its picture (shown after a "%") is blanked with the rest.
struct Cells {
  int first;
  int last;
};
constexpr Cells kTextCells[] = {{2, 7}, {9, 33}, {36, 39}, {41, 52}, {54, 78}};

void PutAt(Console& con, int row, int column, std::string_view text) {
  con.MoveCursor(row, column);
  con.PutText(text);
}

// Column 1, the four separators and column 80: where a selected row has
// its marks.
void PutMarks(Console& con, int row, std::string_view mark) {
  PutAt(con, row, 1, mark);
  for (int column : kColumnStops) PutAt(con, row, column, mark);
  PutAt(con, row, kColumns, mark);
}

}  // namespace

std::int64_t SlotOfRow(const Sale& s, int row) {
  return (s.page - 1) * kLinesPerPage + s.day.first_line() + row - kFirstTableRow;
}

bool PriceShownWhole(std::int32_t price) {
  // The price column has the 12 cells from 41 to 52: "%999,999,999" and
  // "%-99,999,999" are the widest numbers that fit.
  return price >= -99'999'999 && price <= 999'999'999;
}

std::string RightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

void ShowSaleLine(Console& con, int row, const SaleLineRecord& line) {
  con.SetColors(colors::kScreen);
  PutAt(con, row, 2, " " + line.product.codice.Str());
  PutAt(con, row, 9, line.product.descrizione.Str());
  con.MoveCursor(row, 36);
  con.PutNumber(static_cast<long long>(line.quantity));
  con.MoveCursor(row, 41);
  // Every price the catalogue holds is sold: one the picture would take past
  // the column's edge is shown whole after the same "%", its digits alone.
  if (PriceShownWhole(line.product.prezzo))
    con.PutNumber(kPriceMask, line.product.prezzo);
  else
    con.PutText("%" + Digits(line.product.prezzo));
  con.MoveCursor(row, 54);
  con.PutNumber(kAmountMask, line.amount);
}

void ClearTable(Console& con) {
  con.SetColors(colors::kScreen);
  for (int row = kFirstTableRow; row <= kLastTableRow; ++row)
    for (const Cells& c : kTextCells)
      PutAt(con, row, c.first, std::string(static_cast<std::size_t>(c.last - c.first + 1), ' '));
}

void ShowPage(Sale& s) {
  ClearTable(s.con);
  s.table_row = kFirstTableRow;
  const std::int64_t first = SlotOfRow(s, kFirstTableRow);
  for (const SaleLineRecord& line : s.day.Lines(first, first + kLinesPerPage - 1)) {
    ShowSaleLine(s.con, s.table_row, line);
    ++s.table_row;
  }
}

void MarkRow(Sale& s) {
  s.con.SetColors(colors::kBox);
  PutMarks(s.con, s.table_row, kMark);
  s.con.SetColors(colors::kScreen);
}

void UnmarkRow(Sale& s) {
  s.con.SetColors(colors::kScreen);
  PutMarks(s.con, s.table_row, std::string(1, kVertical));
}

void ReturnToLastPage(Sale& s) {
  if (s.edit_mode) {
    UnmarkRow(s);
    s.edit_mode = false;
  }
  s.page_view = false;
  s.page = s.page_count;
  ShowPage(s);
}

}  // namespace quilop::sales
