// The figures of one festival day, read from its day sales file: the day's
// takings and the sales of each product. They return data and draw
// nothing; the reports show them, and an export can take the same figures.
//
// Both read every slot of the file, by the slot count of slot_file.h (a last
// slot cut short reads as its bytes followed by zeros), and add in 64 bits,
// so a day past 2,147,483,647 lire comes out whole. Lines are told apart as
// sale_line_record.h says: free lines carry the code SOM in any letter case;
// cancelled lines have quantity and amount 0.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/storage/slot_file.h"
#include "records/product_sales.h"

namespace quilop {

// How far a reading has come: slot n of count. It is called for the first
// slot, for every kProgressStep-th slot and for the last one, so a progress
// line follows every slot without being drawn a million times.
using DayProgress = std::function<void(std::int64_t slot, std::int64_t count)>;
inline constexpr std::int64_t kProgressStep = 4096;

// The day's takings: the amount of every line but the free lines, whatever
// its quantity (a cancelled line adds its 0).
std::int64_t DayTakings(SlotFile& day, const DayProgress& progress = {});

// The day's sales per product, one record per code in the order of the
// code's first line: every line but the free lines and those of quantity 0
// is added to its code's quantity and takings. Codes that differ only in
// letter case are one product, as in the catalogue; the record keeps the
// code, description and price of the code's first line of the day.
std::vector<ProductSalesRecord> SalesPerProduct(SlotFile& day, const DayProgress& progress = {});

// Every figure of a day in one reading of its file, for the page the
// organisers watch while the desk sells (and the list of days):
struct DayFigures {
  std::int64_t slots = 0;    // the slot count the reading found
  std::int64_t takings = 0;  // as DayTakings
  // The receipt numbers (above 0) that hold a line that is not cancelled,
  // and those lines (product and free lines): a cancelled line has a blank
  // code, quantity 0 and amount 0.
  std::int64_t receipts = 0;
  std::int64_t lines = 0;
  std::vector<ProductSalesRecord> products;  // as SalesPerProduct
  // The takings of each part of the day, part i being the slots from
  // part_starts[i] to the one before part_starts[i + 1] (the last part to
  // the end). part_starts ascends and the first part takes every slot from
  // 1, whatever its start says. Empty when no part is asked.
  std::vector<std::int64_t> part_takings;
};
DayFigures ReadDayFigures(SlotFile& day, const std::vector<std::int64_t>& part_starts = {});

}  // namespace quilop
