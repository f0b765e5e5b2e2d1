// The combined figures (records/central_figures.h) from the central store:
// the aggregation is the server's, and only a row per product (per till,
// per day) comes over the network. The sales by product are one SUM ...
// GROUP BY over the day's sale lines; the takings by till and the list of
// days add up the store's own sums of each till's day (quilop.day_till_totals,
// kept as the lines come and go), or count over the lines on a store not
// migrated to them yet.
//
// Every figure and the tills counted are read in one read-only transaction
// of repeatable read, so the heading and the figures under it are of the
// same moment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/central/pq.h"
#include "records/central/settings.h"
#include "records/central_figures.h"

namespace quilop::central {

// The statements, on a connection the caller holds (any role that may read
// the schema: a till's, the office's). pq::Error on failure.
TillsCounted ReadTillsCounted(pq::Connection& c);
CombinedTakings ReadCombinedTakings(pq::Connection& c, std::string_view day_name);
CombinedSales ReadCombinedSales(pq::Connection& c, std::string_view day_name);
CombinedDays ReadCombinedDays(pq::Connection& c);

// The SQL of the sales by product, for the benchmark.
std::string_view CombinedSalesSql();

// The figures of the till's festival: a connection per call, with the
// till's own settings, bounded by the limits; every failure comes back as
// CentralUnavailable with the server's or libpq's reason.
class StoreFigures : public CentralFigures {
 public:
  explicit StoreFigures(Connect connect, pq::Limits limits = DefaultLimits());
  CombinedTakings Takings(std::string_view day_name) override;
  CombinedSales SalesByProduct(std::string_view day_name) override;
  CombinedDays Days() override;
  std::string OwnTill() const override { return connect_.settings.till; }

  static pq::Limits DefaultLimits();

 private:
  template <typename Read>
  auto InTransaction(Read&& read);
  Connect connect_;
  pq::Limits limits_;
};

}  // namespace quilop::central
