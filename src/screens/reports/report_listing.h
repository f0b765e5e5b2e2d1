// How the day's figures are shown, the same for one till's day file and for
// the combined figures of all tills: the takings box, the sales by product
// on the screen and on paper. A combined figure adds its heading in front
// and, when it is incomplete, a note beside its total; with neither, what
// these draw and print is the single till's report exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desk/desk.h"
#include "platform/storage/table_store.h"

namespace quilop {

// "Totale incassi nel giorno " and the date, "L. " and the total, "Premere
// un tasto", on a cleared print window; waits for a key. A note goes on
// row 18, under the box.
void ShowTakings(Console& con, const std::string& date, std::int64_t total, std::string_view note = {});

// The rows of a work table (in its current index's order) on the screen,
// 22 a page, then the total line on row 25. A note goes with the total, on
// the right of row 25.
void ListSalesOnScreen(Console& con, Table& rows, std::string_view note = {});

// The same on the printer: the lead lines (each followed by a line end),
// then "Vendite del " and the date, an empty line, the heading, the rule,
// the products and the total; the note on a line of its own after it.
void PrintSales(Desk& desk, Table& rows, const std::string& date, const std::vector<std::string>& lead = {},
                std::string_view note = {});

// "I dati relativi al " date " non esistono!" / "premere un tasto", and a
// wait for a key.
void NoSalesBox(Console& con, const std::string& date);

}  // namespace quilop
