// The festival's combined figures, as the central store gives them: the
// takings of all tills for a day and their sales by product, with the tills
// counted and how far each one is behind. The figures are counted by the
// rules of day_figures.h (free lines "SOM" in any letter case left out of
// the takings; cancelled lines add 0 and are no product), over every line
// the tills have shipped.
//
// A till is behind when its last word to the central store said lines were
// still waiting, or when it never said anything: its lines may be missing
// from the figures, which are then incomplete (never to be read as final).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/product_sales.h"

namespace quilop::csv {
class Writer;
}

namespace quilop {

struct TillState {
  std::string name;
  // Lines of closed receipts the till had not shipped at its last contact;
  // nothing when it never told.
  std::optional<std::int64_t> lines_waiting;
  // Its last contact, seconds since 1970; nothing when it never had one.
  std::optional<std::int64_t> last_contact;
  // Lines it sent that differ from a line already stored under the same key.
  std::int64_t conflicts = 0;

  bool Behind() const { return !last_contact || !lines_waiting || *lines_waiting > 0; }
  bool operator==(const TillState&) const = default;
};

// The tills a combined figure counts, in name order.
struct TillsCounted {
  std::vector<TillState> tills;
  std::size_t Behind() const;
  bool Incomplete() const { return Behind() > 0; }
  bool operator==(const TillsCounted&) const = default;
};

// A till's share of a day's takings.
struct TillTakings {
  std::string till;
  std::int64_t takings = 0;
  bool operator==(const TillTakings&) const = default;
};

struct CombinedTakings {
  TillsCounted tills;
  std::int64_t total = 0;
  // The takings of each till that shipped a line of the day, in name order
  // (they add up to total).
  std::vector<TillTakings> by_till;
};

struct CombinedSales {
  TillsCounted tills;
  // The day has at least one line (of any kind) on the central store.
  bool day_exists = false;
  // One record per product code, codes that differ only in letter case
  // together; each keeps the code, description and price of the code's
  // first line of the day (the lowest till name, then the lowest slot). In
  // no particular order: the reports sort them as the single till does.
  std::vector<ProductSalesRecord> products;
};

// One row per day with lines on the central store, for the export's list
// of days: the same columns as a single till's.
struct CombinedDay {
  std::string day_name;  // ggmmaa
  std::int64_t receipts = 0;  // (till, receipt) pairs that hold a line
  std::int64_t lines = 0;     // product and free lines
  std::int64_t takings = 0;
};

struct CombinedDays {
  TillsCounted tills;
  std::vector<CombinedDay> days;  // in no particular order
};

// The till that asks knows better than the store how far it is behind:
// its own lines waiting, counted on its own disk a moment ago, replace what
// it last told the store when they are more (a shipper waiting to try
// again has not told the store of the receipts closed since).
void WithOwnState(TillsCounted& tills, std::string_view own_till, std::int64_t own_lines_waiting);

// The heading of every combined figure, on the screen, on paper and beside
// an export: the tills counted, one line each with how it stands and its
// last contact, then whether the figure is complete:
//   Casse contate: 3
//     BAR      tutto spedito        ultimo contatto 24-06-1995 18:29
//     DOLCI    12 righe in attesa   ultimo contatto 24-06-1995 18:20
//     ENTRATA  mai collegata
//   INCOMPLETO: 2 casse su 3 non hanno spedito tutto
// Times are the till's local time. Code page 437.
std::vector<std::string> TillsHeading(const TillsCounted& tills);

// The short word that stays beside an incomplete total: "INCOMPLETO: 1
// cassa indietro", "INCOMPLETO: 2 casse indietro"; "" when complete.
std::string IncompleteNote(const TillsCounted& tills);

// When a till is behind, the heading's lines as rows of a CSV file after
// the figures, each in the column given of a row of `columns` cells, so a
// spreadsheet never shows an incomplete total as final; nothing when the
// figure is complete.
void WriteIncompleteRows(const TillsCounted& tills, csv::Writer& out, std::size_t column, std::size_t columns);

// gg-mm-aaaa hh:mm in local time.
std::string ContactTime(std::int64_t seconds);

// The central store could not be asked: out of reach, refused the till,
// or gave no answer in time. what() is the reason, to be shown as it is.
struct CentralUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the combined figures come from: the central store, or a test's.
// Each call may take a while (the network) and throws CentralUnavailable.
class CentralFigures {
 public:
  virtual ~CentralFigures() = default;
  virtual CombinedTakings Takings(std::string_view day_name) = 0;
  virtual CombinedSales SalesByProduct(std::string_view day_name) = 0;
  virtual CombinedDays Days() { return {}; }
  // The name of the till that asks ("" when it is none of the festival's).
  virtual std::string OwnTill() const { return {}; }
};

}  // namespace quilop
