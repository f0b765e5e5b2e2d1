#include "screens/reports/report_lines.h"

#include <string_view>

#include "toolkit/format/format.h"

namespace quilop {
namespace {

constexpr int kCodeColumn = 1;
constexpr int kDescriptionColumn = 8;
constexpr int kQuantityHeadColumn = 34;
constexpr int kQuantityColumn = 38;
constexpr int kTakingsHeadColumn = 44;
constexpr int kTakingsColumn = 48;
constexpr int kTakingsWidth = 10;
constexpr int kRuleWidth = 80;

// Blanks up to the column. A text that already runs past it is followed by
// one blank instead: a line end there, as a tab stop on paper would give,
// would split a product over two lines.
void TabTo(std::string& line, int column) {
  const auto at = static_cast<std::size_t>(column - 1);
  if (line.size() < at)
    line.resize(at, ' ');
  else if (!line.empty())
    line += ' ';
}

}  // namespace

std::string ReportHeading() {
  std::string line;
  TabTo(line, kCodeColumn);
  line += "Codice";
  TabTo(line, kDescriptionColumn);
  line += "Descrizione";
  TabTo(line, kQuantityHeadColumn);
  line += "Quantit\x85";  // à in code page 437
  TabTo(line, kTakingsHeadColumn);
  line += "       Incasso";
  return line;
}

std::string ReportRule() { return std::string(kRuleWidth, '-'); }

std::string ReportProductLine(const ProductSalesRecord& row) {
  std::string line;
  TabTo(line, kCodeColumn);
  line += row.codice.View();
  TabTo(line, kDescriptionColumn);
  line += row.art.descrizione.View();
  TabTo(line, kQuantityColumn);
  line += FormatThousands(row.quantv);
  TabTo(line, kTakingsColumn);
  const std::string takings = FormatThousands(row.incasso);
  // Right-aligned in its ten columns, and whole when longer.
  line += takings.size() < kTakingsWidth ? PadLeft(takings, kTakingsWidth) : takings;
  return line;
}

std::string ReportTotalLine(std::int64_t total) { return "Totale Incassi: " + FormatThousands(total); }

}  // namespace quilop
