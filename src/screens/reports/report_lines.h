// The lines of the sales by product, the same on the screen and on paper.
// Columns are tab stops counted from 1: code at 1, description at 8,
// quantity at 38, takings right-aligned in 48 to 57 under the word Incasso.
// A figure is never cut: one too long for its column makes the line longer.
#pragma once

#include <cstdint>
#include <string>

#include "records/product_sales.h"

namespace quilop {

std::string ReportHeading();
std::string ReportRule();
std::string ReportProductLine(const ProductSalesRecord& row);
std::string ReportTotalLine(std::int64_t total);

}  // namespace quilop
