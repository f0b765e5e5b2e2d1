// The keys that act on the receipt in progress while the cashier types in
// the entry field: paging, the selection of a line, deleting it or changing
// its quantity, deleting the whole receipt, leaving the screen.
//
// The three states: the last page (no selection, no paging); paging, after
// a PgUp or PgDn that changed the page; the selection (a row marked with
// "+"), reached with Up or Down on a page with lines. Enter or a new line
// brings back the last page. Keys with nothing to act on beep.
#include <algorithm>

#include "platform/cp437.h"
#include "platform/terminal/keys.h"
#include "screens/sales/sale.h"
#include "toolkit/editors/editors.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop::sales {
namespace {

constexpr int kF3 = key::kF1 + 2;
constexpr int kF5 = key::kF1 + 4;
constexpr int kF7 = key::kF1 + 6;
constexpr int kF10 = key::kF10;

constexpr char kReceiptInProgress[] = "E' in corso uno scontrino, impossibile uscire";
constexpr char kDeleteReceiptQuestion[] = "Elimino il presente scontrino? (S/N)";
constexpr int kQuantityRow = 21;
constexpr int kQuantityColumn = 22;
constexpr int kHighestQuantity = 99;

// The table cursor goes back below the last line shown, where Up and Down
// start the next selection from, also when the page stays as it is (PgUp
// on page 1, PgDn on the last page).
void EndSelection(Sale& s) {
  if (!s.edit_mode) return;
  UnmarkRow(s);
  s.edit_mode = false;
  const std::int64_t shown =
      std::clamp<std::int64_t>(s.day.next_line() - SlotOfRow(s, kFirstTableRow), 0, kLinesPerPage);
  s.table_row = kFirstTableRow + static_cast<int>(shown);
}

void PageUp(Sale& s) {
  EndSelection(s);
  if (s.page == 1) {
    Beep(s.con);
    return;
  }
  s.page_view = true;
  --s.page;
  ShowPage(s);
}

void PageDown(Sale& s) {
  EndSelection(s);
  if (s.page == s.page_count) {
    Beep(s.con);
    return;
  }
  s.page_view = true;
  ++s.page;
  ShowPage(s);
}

// Outside the selection Up selects the last line shown; inside it moves
// the selection up one row.
void Up(Sale& s) {
  if (s.edit_mode && s.table_row == kFirstTableRow) {
    Beep(s.con);
    return;
  }
  if (!s.edit_mode) s.last_row = s.table_row - 1;
  if (s.table_row == kFirstTableRow) {  // no line on the page shown
    Beep(s.con);
    return;
  }
  if (s.edit_mode) UnmarkRow(s);
  --s.table_row;
  s.edit_mode = true;
  MarkRow(s);
}

// Outside the selection Down also selects the last line shown, and beeps:
// there is nothing below it. Inside, it moves down and beeps at the last line.
void Down(Sale& s) {
  if (s.edit_mode && s.table_row == kLastTableRow) {
    Beep(s.con);
    return;
  }
  if (!s.edit_mode && s.table_row == kFirstTableRow) return;
  if (!s.edit_mode) {
    s.last_row = s.table_row - 1;
    --s.table_row;
  } else {
    UnmarkRow(s);
  }
  if (s.table_row == s.last_row)
    Beep(s.con);
  else
    ++s.table_row;
  s.edit_mode = true;
  MarkRow(s);
}

void DeleteSelectedLine(Sale& s) {
  if (!s.edit_mode) {
    Beep(s.con);
    return;
  }
  UnmarkRow(s);
  const SaleLineRecord deleted = s.day.DeleteLine(SlotOfRow(s, s.table_row), OperatorCode(s));
  s.receipt_total -= deleted.amount;
  // The page count stays: a last page emptied this way is still there.
  ClearTable(s.con);
  ShowPage(s);
  s.edit_mode = false;
}

void ChangeQuantity(Sale& s) {
  Console& con = s.con;
  if (!s.edit_mode) {
    Beep(con);
    return;
  }
  const std::int64_t slot = SlotOfRow(s, s.table_row);
  SaleLineRecord line = s.day.Line(slot);
  {
    SavedScreen saved(con);
    con.SetColors(colors::kScreen);
    for (int row : {21, 23, 22}) {
      con.MoveCursor(row, 1);
      con.PutText(std::string(kColumns, ' '));
    }
    con.MoveCursor(kQuantityRow, 1);
    con.PutLine("Inserire la quantità "_cp);
    con.SetColors(colors::kBox);
    con.MoveCursor(kQuantityRow, kQuantityColumn);
    con.PutText("  ");
    // Whatever key ends the entry, Esc included, the text is taken; an
    // empty one is 0. A quantity above 99 is asked again without a word,
    // and so, with a beep, is one whose amount (or the receipt's total
    // with it) would leave 32 bits.
    std::string text;
    std::int16_t quantity = 0;
    std::int32_t amount = 0;
    for (;;) {
      std::string exit_key;
      EditLine(con, s.desk.insert_mode, kQuantityColumn, kQuantityRow, 3, true, text, exit_key);
      const double value = NumberValue(text);
      if (value > kHighestQuantity) continue;
      quantity = ToInt16(value);
      const std::optional<std::int32_t> new_amount = LineAmount(quantity, line.product.prezzo);
      if (new_amount && FitsAmount(s.receipt_total - line.amount + *new_amount)) {
        amount = *new_amount;
        break;
      }
      Beep(con);
    }
    // More than the portions left: the box, and the line as it was.
    if (IsFreeLine(line) || PortionsAllow(s, line.product.codice.View(), std::int64_t{quantity} - line.quantity)) {
      // A free line too: its amount follows the quantity from now on.
      s.receipt_total += amount - std::int64_t{line.amount};
      line.quantity = quantity;
      line.amount = amount;
      s.day.Rewrite(slot, line);
    }
  }
  // The same line stays selected. The key that ended the entry is dropped.
  const int row = s.table_row;
  ShowPage(s);
  s.table_row = row;
  MarkRow(s);
}

void Leave(Sale& s) {
  if (s.day.ReceiptEmpty()) {
    s.leaving = true;
    return;
  }
  s.con.SetColors(colors::kBox);
  Notice(s.con, kReceiptInProgress);
}

// The receipt number and the pending quantity stay, and the counter file is
// not touched: the next receipt takes the number of the deleted one.
void DeleteReceipt(Sale& s) {
  Console& con = s.con;
  bool yes = false;
  {
    SavedScreen saved(con);
    con.SetColors(colors::kBox);
    MessageBox1(con, 12, kDeleteReceiptQuestion);
    yes = AskYesNo(con);
  }
  EndSelection(s);
  if (yes) {
    s.day.DeleteReceipt(OperatorCode(s));
    TellShipper(s);
    s.page_view = false;
    s.page = 1;
    s.page_count = 1;
    s.receipt_total = 0;
  }
  ClearTable(con);
  ShowPage(s);
}

}  // namespace

void KeyAction(Sale& s, std::string_view key) {
  switch (key::ScanCode(key)) {
    case key::kPgUp: PageUp(s); break;
    case key::kPgDn: PageDown(s); break;
    case key::kUp: Up(s); break;
    case key::kDown: Down(s); break;
    case kF7: DeleteSelectedLine(s); break;
    case kF3: ChangeQuantity(s); break;
    case key::kEnd: Leave(s); break;
    case kF10: DeleteReceipt(s); break;
    case kF5: PrintLastClosedReceipt(s); break;  // the last receipt closed, again
    default: break;  // Enter, Esc and the rest: nothing here
  }
}

}  // namespace quilop::sales
