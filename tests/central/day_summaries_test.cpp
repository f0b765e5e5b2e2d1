// The figures the store keeps of each till's day (migration 5): after every
// way lines come and go (shipped from several tills, sent again, sent
// different under a stored key, a day file deleted, changed by hand by the
// schema's owner, a store upgraded with lines in it) they equal a count
// made again from quilop.sale_lines, and the combined figures read from them
// equal those counted over the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/central/pq.h"
#include "records/central/figures.h"
#include "records/central/schema.h"
#include "records/sale_line_record.h"
#include "support/pg_server.h"

namespace quilop {
namespace {

using testing::PgServer;

constexpr char kDay[] = "050324";
constexpr char kOtherDay[] = "060324";

SaleLineRecord Line(std::int32_t receipt, const char* code, std::int32_t price, std::int16_t qty) {
  SaleLineRecord line;
  line.receipt_no = receipt;
  line.product.codice.Set(code);
  line.product.descrizione.Set(std::string("Prodotto ") + code);
  line.product.prezzo = price;
  line.quantity = qty;
  line.amount = price * qty;
  line.operator_code.Set("OP1");
  return line;
}

// Lines of every kind the figures tell apart: products, free lines in three
// letter cases, cancelled lines (receipt 0, blank code, 0 amounts), a line
// of receipt 0 that is no cancelled line, a returned product (quantity
// below 0), a receipt of free lines only, a receipt of cancelled lines only.
std::vector<std::string> Lines(std::int32_t first_receipt) {
  const std::int32_t r = first_receipt;
  std::vector<SaleLineRecord> l = {
      Line(r, "BIR", 3000, 2),     Line(r, "PAN", 500, 1),      Line(r, "SOM", 1000, 1),
      Line(r + 1, "som", 700, 1),  Line(r + 1, "Som", 900, 1),  CancelledLine("OP1"),
      Line(r + 2, "bir", 3000, 1), Line(r + 2, "BIR", 3000, -1), Line(0, "PAN", 500, 3),
      CancelledLine("OP1"),        Line(r + 3, "ACQ", 100, 0),   Line(r + 4, "PAN", 500, 4),
  };
  std::vector<std::string> bytes;
  for (const SaleLineRecord& x : l) bytes.push_back(EncodeSaleLine(x));
  return bytes;
}

std::string DayFile(char c) { return std::string(32, c); }

class DaySummaries : public ::testing::Test {
 protected:
  void SetUp() override {
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
  }

  void MakeStore(int version = central::LatestVersion()) {
    central::Migrate(admin_, version);
    for (const char* till : {"bar", "cucina", "dolci"}) central::AddTill(admin_, till, std::string("pw-") + till);
  }

  pq::Connection Till(const std::string& till) {
    return pq::Connection::Open(PgServer::Shared().Conninfo(db_, "quilop_till_" + till) + " password=pw-" + till);
  }

  // Ships lines of one day file under slots first, first + 1, ...; returns
  // the slots in conflict.
  static std::vector<std::int64_t> Ship(pq::Connection& c, const std::string& day, const std::string& day_file,
                                        std::int64_t first, const std::vector<std::string>& lines) {
    std::vector<std::int64_t> slots;
    for (std::size_t i = 0; i < lines.size(); ++i) slots.push_back(first + static_cast<std::int64_t>(i));
    const pq::Result r = c.Exec("SELECT * FROM quilop.ship_lines($1, $2, $3::bigint[], $4::bytea[], 0)",
                                pq::Params().Text(day).Text(day_file).IntArray(slots).BytesArray(lines));
    std::vector<std::int64_t> conflicts;
    for (int i = 0; i < r.Rows(); ++i) conflicts.push_back(r.Int(i, 0));
    return conflicts;
  }

  std::string Text(const std::string& sql) {
    const pq::Result r = admin_.Exec(sql);
    return r.IsNull(0, 0) ? "" : r.Text(0, 0);
  }

  // The summaries as stored, and as counted again over the lines, written
  // out row by row.
  std::string StoredTotals() {
    return Text(
        "SELECT string_agg(concat_ws(' ', day, till, lines_stored, lines, receipts, takings), E'\\n' "
        "ORDER BY day, till COLLATE \"C\") FROM quilop.day_till_totals");
  }
  std::string RecountedTotals() {
    return Text(
        "SELECT string_agg(concat_ws(' ', day, till, n, lines, receipts, takings), E'\\n' "
        "ORDER BY day, till COLLATE \"C\") FROM ("
        " SELECT day, till, count(*) AS n, count(*) FILTER (WHERE NOT c) AS lines,"
        "  count(DISTINCT receipt_no) FILTER (WHERE receipt_no > 0 AND NOT c) AS receipts,"
        "  coalesce(sum(amount) FILTER (WHERE NOT free_line), 0) AS takings"
        " FROM (SELECT *, code = '\\x202020'::bytea AND quantity = 0 AND amount = 0 AS c"
        "       FROM quilop.sale_lines) l GROUP BY day, till) t");
  }
  std::string StoredReceipts() {
    return Text(
        "SELECT string_agg(concat_ws(' ', day, till, receipt_no, lines), E'\\n' "
        "ORDER BY day, till COLLATE \"C\", receipt_no) FROM quilop.day_receipts");
  }
  std::string RecountedReceipts() {
    return Text(
        "SELECT string_agg(concat_ws(' ', day, till, receipt_no, n), E'\\n' "
        "ORDER BY day, till COLLATE \"C\", receipt_no) FROM ("
        " SELECT day, till, receipt_no, count(*) AS n FROM quilop.sale_lines"
        " WHERE receipt_no > 0 AND NOT (code = '\\x202020'::bytea AND quantity = 0 AND amount = 0)"
        " GROUP BY day, till, receipt_no) r");
  }

  void ExpectSummariesRecounted(const std::string& when) {
    EXPECT_EQ(StoredTotals(), RecountedTotals()) << when;
    EXPECT_EQ(StoredReceipts(), RecountedReceipts()) << when;
    // quilop-central status: each till's lines stored.
    EXPECT_EQ(Text("SELECT string_agg(till || ' ' || lines_stored, ',' ORDER BY till) FROM quilop.till_overview"),
              Text("SELECT string_agg(t.name || ' ' || (SELECT count(*) FROM quilop.sale_lines l WHERE l.till = t.name), "
                   "',' ORDER BY t.name) FROM quilop.tills t"))
        << when;
  }

  // The combined figures, written out: the list of days (sorted) and each
  // day's takings by till.
  std::string Figures() {
    std::string out;
    CombinedDays days = central::ReadCombinedDays(admin_);
    std::sort(days.days.begin(), days.days.end(),
              [](const CombinedDay& a, const CombinedDay& b) { return a.day_name < b.day_name; });
    for (const CombinedDay& d : days.days) {
      out += d.day_name + " receipts " + std::to_string(d.receipts) + " lines " + std::to_string(d.lines) +
             " takings " + std::to_string(d.takings) + ":";
      const CombinedTakings t = central::ReadCombinedTakings(admin_, d.day_name);
      for (const TillTakings& till : t.by_till) out += " " + till.till + "=" + std::to_string(till.takings);
      out += " total " + std::to_string(t.total) + "\n";
    }
    return out;
  }

  std::string db_;
  pq::Connection admin_;
};

TEST_F(DaySummaries, KeptAsLinesAreShippedSentAgainInConflictAndDeleted) {
  MakeStore();
  pq::Connection bar = Till("bar");
  pq::Connection cucina = Till("cucina");
  pq::Connection dolci = Till("dolci");
  ExpectSummariesRecounted("empty store");
  EXPECT_EQ(StoredTotals(), "");

  // Three tills, several batches; bar's receipt numbers 1 to 5 in two day
  // files of the same day (a day deleted and sold again), so a receipt
  // there holds lines of both; the same numbers at cucina are its own.
  const std::vector<std::string> a = Lines(1);
  ASSERT_TRUE(Ship(bar, kDay, DayFile('a'), 1, {a.begin(), a.begin() + 5}).empty());
  ASSERT_TRUE(Ship(bar, kDay, DayFile('a'), 6, {a.begin() + 5, a.end()}).empty());
  ASSERT_TRUE(Ship(bar, kDay, DayFile('b'), 1, Lines(1)).empty());
  ASSERT_TRUE(Ship(cucina, kDay, DayFile('c'), 1, Lines(1)).empty());
  ASSERT_TRUE(Ship(cucina, kOtherDay, DayFile('d'), 1, Lines(10)).empty());
  ASSERT_TRUE(Ship(dolci, kDay, DayFile('e'), 1, {EncodeSaleLine(CancelledLine("OP1"))}).empty());
  ExpectSummariesRecounted("shipped");
  // Per till and day: lines stored, lines, receipts (1, 2, 3, 4 and 5;
  // the free lines' receipt 2 too), takings (free lines left out).
  EXPECT_EQ(StoredTotals(),
            "050324 bar 24 20 5 20000\n"
            "050324 cucina 12 10 5 10000\n"
            "050324 dolci 1 0 0 0\n"
            "060324 cucina 12 10 5 10000");
  const std::string shipped = StoredTotals() + StoredReceipts();

  // Sent again, whole or in part, beside new lines: only the new count.
  ASSERT_TRUE(Ship(bar, kDay, DayFile('a'), 1, Lines(1)).empty());
  ASSERT_TRUE(Ship(cucina, kDay, DayFile('c'), 3, {a.begin() + 2, a.begin() + 4}).empty());
  EXPECT_EQ(StoredTotals() + StoredReceipts(), shipped);
  ASSERT_TRUE(Ship(bar, kDay, DayFile('a'), 10, {a[9], a[10], a[11], EncodeSaleLine(Line(6, "BIR", 3000, 1))}).empty());
  ExpectSummariesRecounted("sent again beside a new line");
  EXPECT_EQ(Text("SELECT lines || ' ' || receipts || ' ' || takings FROM quilop.day_till_totals "
                 "WHERE day = '050324' AND till = 'bar'"),
            "21 6 23000");

  // A different line under a stored key: a conflict, and the store keeps
  // (and counts) the line it had.
  const std::string before_conflict = StoredTotals() + StoredReceipts();
  EXPECT_EQ(Ship(cucina, kDay, DayFile('c'), 1, {EncodeSaleLine(Line(99, "BIR", 3000, 9))}),
            (std::vector<std::int64_t>{1}));
  EXPECT_EQ(Text("SELECT count(*) FROM quilop.conflicts"), "1");
  EXPECT_EQ(StoredTotals() + StoredReceipts(), before_conflict);

  // bar deletes its day file a: the receipts that also hold lines of day
  // file b stay, receipt 6 (of a alone) goes.
  EXPECT_EQ(bar.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(kDay).Text(DayFile('a'))).Int(0, 0),
            13);
  ExpectSummariesRecounted("day file a deleted");
  EXPECT_EQ(Text("SELECT lines || ' ' || receipts || ' ' || takings FROM quilop.day_till_totals "
                 "WHERE day = '050324' AND till = 'bar'"),
            "10 5 10000");
  // Deleted again, and a late line of it: nothing more changes.
  const std::string deleted = StoredTotals() + StoredReceipts();
  EXPECT_EQ(bar.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(kDay).Text(DayFile('a'))).Int(0, 0),
            0);
  EXPECT_EQ(Ship(bar, kDay, DayFile('a'), 13, {EncodeSaleLine(Line(7, "BIR", 3000, 1))}),
            (std::vector<std::int64_t>{13}));
  EXPECT_EQ(StoredTotals() + StoredReceipts(), deleted);

  // The last day file of bar's day and dolci's only one: their day is no
  // day of theirs any more, in the summaries and in the figures.
  bar.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(kDay).Text(DayFile('b')));
  dolci.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(kDay).Text(DayFile('e')));
  ExpectSummariesRecounted("every day file of bar's and dolci's day deleted");
  EXPECT_EQ(StoredTotals(),
            "050324 cucina 12 10 5 10000\n"
            "060324 cucina 12 10 5 10000");
  EXPECT_EQ(Figures(),
            "050324 receipts 5 lines 10 takings 10000: cucina=10000 total 10000\n"
            "060324 receipts 5 lines 10 takings 10000: cucina=10000 total 10000\n");
}

TEST_F(DaySummaries, AStoreUpgradedWithLinesInItKeepsItsFigures) {
  MakeStore(4);
  ASSERT_EQ(central::CurrentVersion(admin_), 4);
  {
    pq::Connection bar = Till("bar");
    pq::Connection cucina = Till("cucina");
    pq::Connection dolci = Till("dolci");
    ASSERT_TRUE(Ship(bar, kDay, DayFile('a'), 1, Lines(1)).empty());
    ASSERT_TRUE(Ship(bar, kDay, DayFile('b'), 1, Lines(3)).empty());
    ASSERT_TRUE(Ship(cucina, kDay, DayFile('c'), 1, Lines(1)).empty());
    ASSERT_TRUE(Ship(cucina, kOtherDay, DayFile('d'), 1, Lines(20)).empty());
    ASSERT_TRUE(Ship(dolci, kOtherDay, DayFile('e'), 1, {EncodeSaleLine(CancelledLine("OP1"))}).empty());
    bar.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(kDay).Text(DayFile('b')));
    ASSERT_TRUE(Ship(bar, kDay, DayFile('f'), 1, Lines(2)).empty());
  }
  // Version 4 counts over the lines; the same figures after the upgrade
  // come from the summaries, which equal a count made again.
  const std::string counted = Figures();
  EXPECT_EQ(counted,
            "050324 receipts 11 lines 30 takings 30000: bar=20000 cucina=10000 total 30000\n"
            "060324 receipts 5 lines 10 takings 10000: cucina=10000 dolci=0 total 10000\n");
  EXPECT_EQ(central::Migrate(admin_), 1);
  EXPECT_EQ(central::CurrentVersion(admin_), 5);
  ExpectSummariesRecounted("upgraded");
  EXPECT_EQ(Figures(), counted);

  // And kept from then on.
  pq::Connection bar = Till("bar");
  ASSERT_TRUE(Ship(bar, kOtherDay, DayFile('9'), 1, Lines(1)).empty());
  bar.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(kDay).Text(DayFile('a')));
  ExpectSummariesRecounted("shipped and deleted after the upgrade");
  EXPECT_EQ(Figures(),
            "050324 receipts 10 lines 20 takings 20000: bar=10000 cucina=10000 total 20000\n"
            "060324 receipts 10 lines 20 takings 20000: bar=10000 cucina=10000 dolci=0 total 20000\n");
}

TEST_F(DaySummaries, KeptWhateverTheOwnerDoesToTheLines) {
  MakeStore();
  pq::Connection bar = Till("bar");
  ASSERT_TRUE(Ship(bar, kDay, DayFile('a'), 1, Lines(1)).empty());
  ASSERT_TRUE(Ship(bar, kOtherDay, DayFile('b'), 1, Lines(1)).empty());
  const std::string cancelled = EncodeSaleLine(CancelledLine("OP1"));
  const std::string beer = EncodeSaleLine(Line(8, "BIR", 3000, 5));
  struct Case {
    std::string what;
    std::string sql;
    std::string line;  // $1, where the statement has it
  };
  for (const Case& k : {
           // A line cancelled, lines moved to another receipt.
           Case{"a line changed", "UPDATE quilop.sale_lines SET line = $1 WHERE day = '050324' AND slot = 1",
                cancelled},
           Case{"lines changed", "UPDATE quilop.sale_lines SET line = $1 WHERE slot IN (2, 12)", beer},
           Case{"a receipt's lines deleted", "DELETE FROM quilop.sale_lines WHERE receipt_no = 3", ""},
           Case{"lines added by hand",
                "INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) "
                "SELECT 'cucina', day, day_file, slot, line FROM quilop.sale_lines",
                ""},
           Case{"a day deleted", "DELETE FROM quilop.sale_lines WHERE day = '060324'", ""},
           Case{"everything", "TRUNCATE quilop.sale_lines", ""},
       }) {
    if (k.line.empty())
      admin_.Exec(k.sql);
    else
      admin_.Exec(k.sql, pq::Params().Bytes(k.line));
    ExpectSummariesRecounted(k.what);
    if (k.what == "lines added by hand") {
      EXPECT_EQ(Text("SELECT count(*) FROM quilop.day_till_totals WHERE till = 'cucina'"), "2");
    }
  }
  EXPECT_EQ(StoredTotals(), "");
  EXPECT_EQ(StoredReceipts(), "");
}

TEST_F(DaySummaries, OneTillShippingTwiceAndDeletingAtOnceIsCountedRight) {
  MakeStore();
  // Two connections of the same till (a folder copied, a shipper started
  // twice) send the same day file's lines, overlapping, at the same time.
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i)
    for (const std::string& l : Lines(1 + 5 * i)) lines.push_back(l);
  std::atomic<int> failures{0};
  const auto send = [&](std::size_t step) {
    try {
      pq::Connection c = Till("bar");
      for (std::size_t first = 0; first < lines.size(); first += step)
        Ship(c, kDay, DayFile('a'), static_cast<std::int64_t>(first) + 1,
             {lines.begin() + static_cast<std::ptrdiff_t>(first),
              lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), first + step))});
    } catch (const pq::Error& e) {
      std::fprintf(stderr, "shipping failed: %s\n", e.what());
      ++failures;
    }
  };
  // Meanwhile day files of the same day, with the same receipt numbers,
  // come and go.
  const auto come_and_go = [&] {
    try {
      pq::Connection c = Till("bar");
      for (char file : {'b', 'c', 'd', 'e'}) {
        for (std::size_t first = 0; first < lines.size(); first += 13)
          Ship(c, kDay, DayFile(file), static_cast<std::int64_t>(first) + 1,
               {lines.begin() + static_cast<std::ptrdiff_t>(first),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), first + 13))});
        c.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(kDay).Text(DayFile(file)));
      }
    } catch (const pq::Error& e) {
      std::fprintf(stderr, "shipping or deleting failed: %s\n", e.what());
      ++failures;
    }
  };
  std::thread one(send, 7);
  std::thread two(send, 11);
  std::thread three(come_and_go);
  one.join();
  two.join();
  three.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Text("SELECT count(*) FROM quilop.sale_lines"), std::to_string(lines.size()));
  ExpectSummariesRecounted("shipped twice at once");
  EXPECT_EQ(StoredTotals(), "050324 bar 480 400 200 400000");
}

TEST_F(DaySummaries, TheTillsAndTheOfficeReadThemAndWriteThemNever) {
  MakeStore();
  admin_.ExecScript("CREATE ROLE ufficio LOGIN PASSWORD 'pw-ufficio' IN ROLE quilop_office");
  pq::Connection bar = Till("bar");
  ASSERT_TRUE(Ship(bar, kDay, DayFile('a'), 1, Lines(1)).empty());
  pq::Connection office =
      pq::Connection::Open(PgServer::Shared().Conninfo(db_, "ufficio") + " password=pw-ufficio");
  for (pq::Connection* c : {&bar, &office}) {
    EXPECT_EQ(c->Exec("SELECT count(*) FROM quilop.day_till_totals").Int(0, 0), 1);
    EXPECT_EQ(c->Exec("SELECT count(*) FROM quilop.day_receipts").Int(0, 0), 5);
    EXPECT_EQ(central::ReadCombinedTakings(*c, kDay).total, 10000);
    for (const char* sql : {"UPDATE quilop.day_till_totals SET takings = 0",
                            "DELETE FROM quilop.day_receipts",
                            "INSERT INTO quilop.day_receipts VALUES ('050324', 'bar', 9, 1)",
                            "TRUNCATE quilop.day_till_totals"}) {
      try {
        c->Exec(sql);
        ADD_FAILURE() << sql << " passed";
      } catch (const pq::Error& e) {
        EXPECT_EQ(e.sqlstate(), "42501") << sql << ": " << e.what();
      }
    }
  }
  ExpectSummariesRecounted("after the refusals");
}

}  // namespace
}  // namespace quilop
