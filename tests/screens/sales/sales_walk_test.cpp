// The sales screen under long random walks through its keys: lines added,
// paged, selected, deleted, re-quantified, receipts deleted and closed.
// After every step each row of the table must show the line stored in the
// slot of that row of the page shown, the rows below the receipt's last
// line must be empty, and row 21 must show the receipt's stored total: what
// the cashier selects is what F7 and F3 act on.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "screens/sales/sales_fixture.h"

namespace quilop::testing {
namespace {

const std::string kEmptyRow = "║      ║                          ║    ║            ║                          ║";

std::string Step(std::mt19937& rng) {
  switch (rng() % 21) {
    case 0:
    case 1:
    case 2:
    case 3: return "A10{Enter}";
    case 4: return "C30{Enter}";
    case 5: return std::to_string(1 + rng() % 9) + "{Enter}B20{Enter}";
    case 6: return "som{Enter}Offerta{Enter}500{Enter}";
    case 7: return "{PgUp}";
    case 8: return "{PgDn}";
    case 9: return rng() % 2 ? "{Up}" : "{Down}";
    case 10: return "{Up}{Up}{F7}";
    case 11: return "{Down}{F7}";
    case 12: return "{Up}{F3}" + std::to_string(rng() % 5) + "{Enter}";
    case 13: return "{Enter}";
    case 14: return rng() % 8 == 0 ? "{F10}s" : "{F10}n";
    case 15: return rng() % 6 == 0 ? "999{Enter}{Enter}" : "{PgUp}{Up}{F7}";
    case 16: return "{Up}A10{F7}";
    case 17: return "3{PgUp}";
    case 18: return "{Up}{Up}{F3}{Esc}";
    case 19: return "B20{PgDn}";
    default: return "{Down}{Up}{Up}{F3}-2{Enter}";
  }
}

class SalesWalkTest : public SalesTest {
 protected:
  // The receipt in progress as the day file holds it: the run of slots with
  // its number at the end of the file, past the cancelled slots that
  // deletions leave after it.
  static std::vector<SaleLineRecord> ReceiptLines(const std::string& day, std::int32_t receipt) {
    std::vector<SaleLineRecord> slots;
    for (std::size_t at = 0; at + 45 <= day.size(); at += 45) slots.push_back(DecodeSaleLine(day.substr(at, 45)));
    while (!slots.empty() && slots.back().receipt_no == 0) slots.pop_back();
    std::size_t first = slots.size();
    while (first > 0 && slots[first - 1].receipt_no == receipt) --first;
    return {slots.begin() + static_cast<std::ptrdiff_t>(first), slots.end()};
  }

  void CheckMoment(std::size_t m) {
    const Moment& moment = moments.at(m);
    const std::string row3 = RowAt(m, 3);
    const std::int32_t receipt = std::stoi(row3.substr(10, 6));
    const std::string page_text = ShownPageAt(m);
    const int page = std::stoi(page_text.substr(0, page_text.find('/')));
    const std::vector<SaleLineRecord> lines = ReceiptLines(moment.day, receipt);
    std::int64_t total = 0;
    for (const SaleLineRecord& line : lines) total += line.amount;
    ASSERT_EQ(RowAt(m, 21).substr(0, 19), "Totale L. " + PadLeft(FormatThousands(total), 9)) << "moment " << m;
    for (int row = 7; row <= 19; ++row) {
      const std::size_t index = static_cast<std::size_t>((page - 1) * 13 + row - 7);
      std::string shown = RowAt(m, row);
      // A selected row has "+" for its separators.
      if (moment.page.at(row, 1).ch == '+') {
        ASSERT_LT(index, lines.size()) << "moment " << m << ": a row without a line is selected";
        continue;
      }
      if (index < lines.size())
        ASSERT_EQ(shown, TableRowFor(lines[index])) << "moment " << m << " row " << row;
      else
        ASSERT_EQ(shown, kEmptyRow) << "moment " << m << " row " << row;
    }
  }
};

TEST_F(SalesWalkTest, EveryRowShownIsTheLineOfItsSlotWhateverTheKeys) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::string script;
    for (int i = 0; i < 250; ++i) script += Step(rng) + "{None}";
    moments.clear();
    std::filesystem::remove(kDayFile);
    std::filesystem::remove(kCounterFile);
    Sell(script);
    ASSERT_EQ(moments.size(), 250u);
    for (std::size_t m = 0; m < moments.size(); ++m) {
      CheckMoment(m);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace quilop::testing
