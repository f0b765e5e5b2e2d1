#include "records/central/figures.h"

#include <chrono>

namespace quilop::central {
namespace {

// The tills of the festival, each with its last word, in name order. A
// till that never reported has no status row: NULLs.
constexpr std::string_view kTillsSql = R"sql(
SELECT t.name,
       extract(epoch FROM s.last_contact)::bigint,
       s.lines_waiting,
       (SELECT count(*) FROM quilop.conflicts c WHERE c.till = t.name)
FROM quilop.tills t LEFT JOIN quilop.till_status s ON s.till = t.name
ORDER BY t.name COLLATE "C"
)sql";

// Per till, in name order: free lines (code SOM in any letter case) are
// left out; cancelled lines add their 0. sum(int) is a bigint: no
// overflow. The day's total is these added (one reading of the day, not two).
// A till with lines that day is in, even when they add up to nothing. The
// store's own figures of each till's day (migration 5) give it in one row a
// till; a store not migrated to them yet is counted over its lines.
constexpr std::string_view kTakingsByTillSql = R"sql(
SELECT till, takings FROM quilop.day_till_totals
WHERE day = $1 AND lines_stored > 0
ORDER BY till COLLATE "C"
)sql";

constexpr std::string_view kTakingsByTillFromLinesSql = R"sql(
SELECT till, coalesce(sum(amount) FILTER (WHERE NOT free_line), 0)::bigint
FROM quilop.sale_lines WHERE day = $1
GROUP BY till ORDER BY till COLLATE "C"
)sql";

// The sales by product, as one till's report counts them: free lines and
// lines of quantity 0 left out, codes that differ only in letter case one
// product, described by the code's first line of the day: the lowest till
// name that sold it, then that till's lowest slot (then its day file), so
// for one till the order of its day file.
//
// The one pass over the day's lines is a plain GROUP BY on the code's
// bytes, which also keeps the first till of each code. Everything after
// works on those few hundred groups: each code's first line at its first
// till is one probe of the index sale_lines_day (day, code, till, slot);
// the letter case is folded (upper() in the "C" collation folds a to z and
// nothing else, and the escape form of the bytes is ASCII, so only a to z
// fold, as at the till); the groups are added per folded code; and the
// first line's description and price are read by its key.
constexpr std::string_view kSalesSql = R"sql(
WITH per_code AS (
  SELECT code, sum(quantity) AS quantity, sum(amount) AS amount, min(till COLLATE "C") AS first_till
  FROM quilop.sale_lines
  WHERE day = $1 AND NOT free_line AND quantity <> 0
  GROUP BY code
), firsts AS (
  SELECT upper(encode(p.code, 'escape') COLLATE "C") AS product, p.*, f.slot, f.day_file
  FROM per_code p
  CROSS JOIN LATERAL (
    SELECT l.slot, l.day_file FROM quilop.sale_lines l
    WHERE l.day = $1 AND l.code = p.code AND l.till = (p.first_till COLLATE "default") AND l.quantity <> 0
    ORDER BY l.slot, l.day_file LIMIT 1) f
), totals AS (
  SELECT product, sum(quantity)::bigint AS quantity, sum(amount)::bigint AS amount FROM firsts GROUP BY product
), chosen AS (
  SELECT DISTINCT ON (product) product, first_till, day_file, slot FROM firsts
  ORDER BY product, first_till, slot, day_file
)
SELECT l.code, l.description, l.price, t.quantity, t.amount
FROM totals t
JOIN chosen c USING (product)
JOIN quilop.sale_lines l ON l.till = (c.first_till COLLATE "default") AND l.day = $1 AND l.day_file = c.day_file
                        AND l.slot = c.slot
)sql";

constexpr std::string_view kDayExistsSql = R"sql(
SELECT EXISTS (SELECT 1 FROM quilop.sale_lines WHERE day = $1)
)sql";

// One row per day with lines, as one till's list of days counts them:
// cancelled lines (blank code, quantity and amount 0) are no line; a
// receipt is a till and its number (each till numbers its own), counted
// when a line is left in it. The store keeps these per till and day as the
// lines come and go (migration 5): the days add up a row a till.
constexpr std::string_view kDaysSql = R"sql(
SELECT day, sum(receipts)::bigint, sum(lines)::bigint, sum(takings)::bigint
FROM quilop.day_till_totals WHERE lines_stored > 0
GROUP BY day
)sql";

// The same over every line, for a store not migrated to them yet. The
// receipts are grouped first and the days then count them: a
// count(DISTINCT (till, receipt_no)) sorted every line by a composite key,
// 3 s for a store of a million lines; grouped, a tenth of that.
constexpr std::string_view kDaysFromLinesSql = R"sql(
SELECT day,
       count(*) FILTER (WHERE has_line AND receipt_no > 0),
       coalesce(sum(lines), 0)::bigint,
       coalesce(sum(takings), 0)::bigint
FROM (SELECT day, till, receipt_no,
             count(*) FILTER (WHERE NOT cancelled) AS lines,
             bool_or(NOT cancelled) AS has_line,
             coalesce(sum(amount) FILTER (WHERE NOT free_line), 0) AS takings
      FROM (SELECT day, till, receipt_no, amount, free_line,
                   code = '\x202020'::bytea AND quantity = 0 AND amount = 0 AS cancelled
            FROM quilop.sale_lines) l
      GROUP BY day, till, receipt_no) r
GROUP BY day
)sql";

// Whether the store keeps its figures of each till's day (migration 5).
bool KeepsDayFigures(pq::Connection& c) {
  return c.Exec("SELECT to_regclass('quilop.day_till_totals') IS NOT NULL").Text(0, 0) == "t";
}

ProductSalesRecord ProductOf(const pq::Result& r, int row) {
  ProductSalesRecord p;
  p.art.codice.Set(r.Bytes(row, 0));
  p.codice = p.art.codice;
  p.art.descrizione.Set(r.Bytes(row, 1));
  p.art.prezzo = static_cast<std::int32_t>(r.Int(row, 2));
  p.quantv = r.Int(row, 3);
  p.incasso = r.Int(row, 4);
  return p;
}

}  // namespace

std::string_view CombinedSalesSql() { return kSalesSql; }

TillsCounted ReadTillsCounted(pq::Connection& c) {
  const pq::Result r = c.Exec(kTillsSql);
  TillsCounted counted;
  for (int i = 0; i < r.Rows(); ++i) {
    TillState t;
    t.name = r.Text(i, 0);
    if (!r.IsNull(i, 1)) t.last_contact = r.Int(i, 1);
    if (!r.IsNull(i, 2)) t.lines_waiting = r.Int(i, 2);
    t.conflicts = r.Int(i, 3);
    counted.tills.push_back(std::move(t));
  }
  return counted;
}

CombinedTakings ReadCombinedTakings(pq::Connection& c, std::string_view day_name) {
  CombinedTakings t;
  t.tills = ReadTillsCounted(c);
  const pq::Result r =
      c.Exec(KeepsDayFigures(c) ? kTakingsByTillSql : kTakingsByTillFromLinesSql, pq::Params().Text(day_name));
  for (int i = 0; i < r.Rows(); ++i) {
    t.by_till.push_back({r.Text(i, 0), r.Int(i, 1)});
    t.total += t.by_till.back().takings;
  }
  return t;
}

CombinedSales ReadCombinedSales(pq::Connection& c, std::string_view day_name) {
  CombinedSales s;
  s.tills = ReadTillsCounted(c);
  s.day_exists = c.Exec(kDayExistsSql, pq::Params().Text(day_name)).Text(0, 0) == "t";
  const pq::Result r = c.Exec(kSalesSql, pq::Params().Text(day_name));
  s.products.reserve(static_cast<std::size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) s.products.push_back(ProductOf(r, i));
  return s;
}

CombinedDays ReadCombinedDays(pq::Connection& c) {
  CombinedDays d;
  d.tills = ReadTillsCounted(c);
  const pq::Result r = c.Exec(KeepsDayFigures(c) ? kDaysSql : kDaysFromLinesSql);
  for (int i = 0; i < r.Rows(); ++i)
    d.days.push_back({r.Text(i, 0), r.Int(i, 1), r.Int(i, 2), r.Int(i, 3)});
  return d;
}

pq::Limits StoreFigures::DefaultLimits() {
  pq::Limits limits;
  limits.timeout = std::chrono::seconds(20);
  return limits;
}

StoreFigures::StoreFigures(Connect connect, pq::Limits limits)
    : connect_(std::move(connect)), limits_(limits) {}

template <typename Read>
auto StoreFigures::InTransaction(Read&& read) {
  try {
    pq::Connection c = pq::Connection::Open(connect_.options, limits_);
    c.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, limits_);
    auto figures = read(c);
    c.Exec("COMMIT", {}, limits_);
    return figures;
  } catch (const pq::Error& e) {
    throw CentralUnavailable(e.what());
  }
}

CombinedTakings StoreFigures::Takings(std::string_view day_name) {
  return InTransaction([&](pq::Connection& c) { return ReadCombinedTakings(c, day_name); });
}

CombinedSales StoreFigures::SalesByProduct(std::string_view day_name) {
  return InTransaction([&](pq::Connection& c) { return ReadCombinedSales(c, day_name); });
}

CombinedDays StoreFigures::Days() {
  return InTransaction([&](pq::Connection& c) { return ReadCombinedDays(c); });
}

}  // namespace quilop::central
