/*
 * Feeds exact day-file bytes to the functions that total a day and checks the sums against figures
 * worked out by hand. The first fixture writes the bytes to one day file, opens it read-only and
 * hands it to DayTakings or SalesPerProduct. The later tests compare ReadDayFigures, which gives
 * all the figures in one call, with those two over long pseudo-random days, so a rule changed in
 * one of them shows up as a mismatch.
 */
#include "records/day_figures.h"

#include <limits>
#include <utility>

#include "records/day_files.h"
#include "support/sale_days.h"

namespace quilop {
namespace {

using testing::DayBytes;
using testing::SaleLine;
using testing::WriteFile;

constexpr char kDay[] = "240695";

class DayFiguresTest : public ::testing::Test {
 protected:
  // The day file holding exactly these bytes, opened as the reports do.
  SlotFile Day(const std::string& bytes) {
    // Each call writes over the same file, so finish with the SlotFile of an earlier call first.
    WriteFile(DaySalesFileName(kDay), bytes);
    return OpenDaySalesFile(testing::NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
  }
  std::int64_t Takings(const std::string& bytes) {
    SlotFile day = Day(bytes);
    return DayTakings(day);
  }
  std::vector<ProductSalesRecord> PerProduct(const std::string& bytes) {
    SlotFile day = Day(bytes);
    return SalesPerProduct(day);
  }
  testing::TempFolder folder;
};

ProductSalesRecord Sold(std::string_view code, std::string_view description, std::int32_t price,
                        std::int64_t quantity, std::int64_t takings) {
  ProductSalesRecord r;
  r.codice.Set(code);
  r.art.codice.Set(code);
  r.art.descrizione.Set(description);
  r.art.prezzo = price;
  r.quantv = quantity;
  r.incasso = takings;
  return r;
}

TEST_F(DayFiguresTest, TakingsLeaveOutFreeLinesOnly) {
  const SaleLineRecord cancelled = CancelledLine("002");
  // Where a line below gives no amount, SaleLine fills in price times quantity, as in 1500 * 3 =
  // 4500.
  struct Case {
    const char* what;
    std::vector<SaleLineRecord> lines;
    std::int64_t takings;
  } cases[] = {
      {"no line", {}, 0},
      {"three lines and a free one",
       {SaleLine("001", "Tortelli", 1500), SaleLine("002", "Vino", 2000), SaleLine("SOM", "Offerta", 1000),
        SaleLine("003", "Pane", 250)},
       3750},
      {"free lines in every letter case",
       {SaleLine("som", "a", 100), SaleLine("Som", "b", 200), SaleLine("sOM", "c", 300), SaleLine("001", "d", 7)},
       7},
      {"a deleted receipt", {SaleLine("001", "Tortelli", 1500), cancelled, cancelled, cancelled}, 1500},
      {"a changed quantity counts with its new amount", {SaleLine("001", "Tortelli", 1500, 3)}, 4500},
      // Whatever the quantity: a line of quantity 0 that still has an amount
      // counts in the takings (and not in the sales per product).
      {"quantity 0 with an amount", {SaleLine("001", "Tortelli", 1500, 0, 1500)}, 1500},
      {"negative amounts", {SaleLine("001", "Reso", -500, 1), SaleLine("002", "Vino", 2000)}, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Takings(DayBytes(c.lines)), c.takings);
  }
}

TEST_F(DayFiguresTest, SumsPastThirtyTwoBitsComeOutWhole) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::vector<SaleLineRecord> lines(3, SaleLine("001", "Gran premio", kMax, 1, kMax));
  EXPECT_EQ(Takings(DayBytes(lines)), 3LL * kMax);
  const auto per_product = PerProduct(DayBytes(lines));
  ASSERT_EQ(per_product.size(), 1u);
  EXPECT_EQ(per_product[0].incasso, 3LL * kMax);
  // Quantities too: 32767 a line, added past 32 bits.
  const std::vector<SaleLineRecord> many(70000, SaleLine("002", "Bicchiere", 1, 32767, 32767));
  // 32767 is the largest signed 16-bit quantity. After 65538 lines the sum is 2147483646, one
  // below the signed 32-bit limit, so 70000 lines, 2293690000 in all, go past it.
  const auto big = PerProduct(DayBytes(many));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].quantv, 70000LL * 32767);
  EXPECT_EQ(big[0].incasso, 70000LL * 32767);
}

TEST_F(DayFiguresTest, SalesPerProductAddEachCodeInTheOrderOfItsFirstLine) {
  // Code 001 comes in three times: quantity 2 + 1 + 3 = 6, takings 3000 + 1500 + 4500 = 9000, and
  // the price stays the first line's 1500. 002 stays ahead of 001 because the rows are not sorted
  // by code.
  const auto rows = PerProduct(DayBytes({
      SaleLine("002", "Vino rosso", 2000, 1),
      SaleLine("001", "Tortelli", 1500, 2, 3000),
      SaleLine("SOM", "Offerta", 1000),
      CancelledLine("001"),
      SaleLine("001", "Tortelli", 1500, 1, 1500),
      // The description changed in the catalogue during the day: the row
      // keeps the first line's.
      SaleLine("001", "Tortelli di zucca", 1600, 3, 4500),
      SaleLine("som", "Offerta", 500),
  }));
  EXPECT_EQ(rows, (std::vector<ProductSalesRecord>{Sold("002", "Vino rosso", 2000, 1, 2000),
                                                   Sold("001", "Tortelli", 1500, 6, 9000)}));
}

TEST_F(DayFiguresTest, CodesThatDifferOnlyInLetterCaseAreOneProduct) {
  // The row keeps the spelling met first, ab1, and adds 1 + 2 + 1 = 4. "\x8A" "b1" is in two
  // pieces because b is a hex digit and would be taken into the escape.
  const auto rows = PerProduct(DayBytes({SaleLine("ab1", "Birra", 3000), SaleLine("AB1", "BIRRA", 3000, 2),
                                         SaleLine("Ab1", "Birra", 3000), SaleLine("\x8A" "b1", "Caff\x8A", 1000)}));
  // Only a to z fold: the code page 437 è stays its own code.
  EXPECT_EQ(rows, (std::vector<ProductSalesRecord>{Sold("ab1", "Birra", 3000, 4, 12000),
                                                   Sold("\x8A" "b1", "Caff\x8A", 1000, 1, 1000)}));
}

TEST_F(DayFiguresTest, ManyCodesAreKeptApart) {
  // More codes than the first size of the code index, so it has to grow.
  std::vector<SaleLineRecord> lines;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 5000; ++i) {
      // Writes i as two base 26 letters and a digit, so all 5000 codes differ: 4999 gives HK7.
      // With a digit in the last place no code can be SOM and count as free.
      char code[4] = {static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26),
                      static_cast<char>('0' + i / 676), 0};
      lines.push_back(SaleLine(code, "x", i, 1, i));
    }
  const auto rows = PerProduct(DayBytes(lines));
  ASSERT_EQ(rows.size(), 5000u);
  // The first round meets the codes in order, so row i belongs to i. Row 0 has takings of 0 but is
  // there because its quantity is not 0.
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].quantv, 3);
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].incasso, 3 * i);
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].art.prezzo, i);
  }
}

TEST_F(DayFiguresTest, DamagedFileIsReadByTheSlotRule) {
  const std::string good = DayBytes({SaleLine("001", "Tortelli", 1500), SaleLine("002", "Vino", 2000)});
  // A slot of garbage: whatever its bytes say is what it adds.
  std::string garbage(kSaleLineSize, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(0x9D * (i + 7));
  const SaleLineRecord decoded = DecodeSaleLine(garbage);
  // With a quantity of 0 the slot would add no product row, and the count of 3 below would fail
  // for that reason alone.
  ASSERT_NE(decoded.quantity, 0);
  {
    SCOPED_TRACE("a slot of garbage");
    EXPECT_EQ(Takings(good + garbage), 3500 + std::int64_t{decoded.amount});
    const auto rows = PerProduct(good + garbage);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].art, decoded.product);
    EXPECT_EQ(rows[2].quantv, decoded.quantity);
  }
  // A last slot cut short: more than half of it counts as a slot whose
  // missing bytes read as zeros, less than half not at all.
  const std::string line = EncodeSaleLine(SaleLine("003", "Pane", 250));
  struct Cut {
    std::size_t bytes;
    std::int64_t slots;
    std::int64_t takings;
    std::size_t products;
  } cuts[] = {
      {1, 2, 3500, 2},
      {22, 2, 3500, 2},
      {23, 3, 3500, 2},  // quantity and amount lost: nothing to add
      {38, 3, 3500, 3},  // the quantity is there, the amount not
      {44, 3, 3750, 3},  // only the operator's code is missing
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.bytes);
    SlotFile day = Day(good + line.substr(0, cut.bytes));
    EXPECT_EQ(day.SlotCount(), cut.slots);
    EXPECT_EQ(DayTakings(day), cut.takings);
    EXPECT_EQ(SalesPerProduct(day).size(), cut.products);
  }
}

TEST_F(DayFiguresTest, ProgressComesForTheFirstSlotEveryStepAndTheLast) {
  // Checks that both functions report the same progress over a day of that many slots, and returns
  // it. All the lines are free ones, so the reports count slots read, not lines added.
  auto reports = [&](std::size_t slots) {
    const std::vector<SaleLineRecord> lines(slots, SaleLine("SOM", "x", 1));
    SlotFile day = Day(DayBytes(lines));
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    DayTakings(day, [&](std::int64_t n, std::int64_t count) { seen.emplace_back(n, count); });
    std::vector<std::pair<std::int64_t, std::int64_t>> again;
    SalesPerProduct(day, [&](std::int64_t n, std::int64_t count) { again.emplace_back(n, count); });
    EXPECT_EQ(seen, again);
    return seen;
  };
  using Seen = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(reports(0), Seen{});
  // When the last slot is also the first, or falls on a step, it is still reported once.
  EXPECT_EQ(reports(1), (Seen{{1, 1}}));
  // Holds only while kProgressStep is at least 12; a smaller step would add reports in between.
  EXPECT_EQ(reports(12), (Seen{{1, 12}, {12, 12}}));
  EXPECT_EQ(reports(2 * kProgressStep),
            (Seen{{1, 2 * kProgressStep}, {kProgressStep, 2 * kProgressStep}, {2 * kProgressStep, 2 * kProgressStep}}));
  EXPECT_EQ(reports(2 * kProgressStep + 5), (Seen{{1, 2 * kProgressStep + 5},
                                                  {kProgressStep, 2 * kProgressStep + 5},
                                                  {2 * kProgressStep, 2 * kProgressStep + 5},
                                                  {2 * kProgressStep + 5, 2 * kProgressStep + 5}}));
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

// A day of every kind of line, in random order, with a last slot cut short.
std::string MixedDay(unsigned seed, int count) {
  std::uint32_t state = seed;
  // The comma runs the assignment first and returns the second expression, 0 to 999. The state
  // wraps at 32 bits, so a seed gives the same day on each run; the low 8 bits are dropped because
  // they repeat soonest in such a generator.
  auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 8) % 1000; };
  std::vector<SaleLineRecord> lines;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t r = next();
    const std::int32_t receipt = i / 3 + 1;
    // Small and capital letters are mixed so that the codes have to fold together: a03 and A03 are
    // one product.
    const std::string code = r < 50 ? "som" : r < 100 ? "SOM" : r < 150 ? "a0" + std::to_string(r % 10) : "A0" + std::to_string(r % 10);
    if (r < 30) {
      lines.push_back(CancelledLine("001"));
    } else if (r < 60) {
      lines.push_back(testing::SaleLine(code, "Quantita zero", 500, 0, static_cast<std::int32_t>(r), receipt));
    } else {
      // r = 100 gives code a00, price 200, quantity 100 % 7 - 2 = 0 and amount -400, a line that
      // counts in the takings but not in the sales per product. r is unsigned, so 300 - 700 wraps,
      // and the cast to a signed type gives back the negative value.
      lines.push_back(testing::SaleLine(code, "Piatto " + std::to_string(r % 10), 100 + static_cast<std::int32_t>(r),
                                        static_cast<std::int16_t>(r % 7 - 2), static_cast<std::int32_t>(r * 3 - 700),
                                        receipt));
    }
  }
  std::string bytes = testing::DayBytes(lines);
  // count must be at least 1: with no bytes the subtraction would wrap to a huge size.
  bytes.resize(bytes.size() - 10);  // the last slot cut short, still counted
  return bytes;
}

class DayFiguresOnePassTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(DayFiguresOnePassTest, AgreesWithTheTakingsAndTheSalesPerProduct) {
  for (unsigned seed : {1u, 7u, 99u}) {
    SCOPED_TRACE(seed);
    testing::WriteFile(DaySalesFileName("240695"), MixedDay(seed, 20000));
    Retry no_trap;
    SlotFile day = OpenDaySalesFile(no_trap, "240695", SlotFile::Mode::kReadOnly, FileEnv::Real());
    // The numbers are the first slots of four parts, counted from 1: 1 to 4999, 5000 alone, 5001
    // to 12344, and 12345 to the last slot, 20000.
    const DayFigures f = ReadDayFigures(day, {1, 5000, 5001, 12345});
    EXPECT_EQ(f.slots, day.SlotCount());
    EXPECT_EQ(f.takings, DayTakings(day));
    EXPECT_EQ(f.products, SalesPerProduct(day));
    ASSERT_EQ(f.part_takings.size(), 4u);
    // The parts are the takings of their slots, and add up to the day's.
    std::int64_t sum = 0;
    for (std::int64_t t : f.part_takings) sum += t;
    EXPECT_EQ(sum, f.takings);
    std::int64_t one = 0;
    // Both bounds of Scan are included, so this reads slot 5000 only, which is the whole second
    // part, and checks where the parts begin and end.
    day.Scan(5000, 5000, [&](std::int64_t, std::string_view bytes) {
      const SaleLineRecord line = DecodeSaleLine(bytes);
      if (!IsFreeLine(line.product)) one += line.amount;
    });
    EXPECT_EQ(f.part_takings[1], one);
  }
}

TEST_F(DayFiguresOnePassTest, CountsReceiptsWithALineLeftAndTheLinesSold) {
  using testing::SaleLine;
  // Receipt 70000 does not fit in 16 bits; cut to that width it would read as 4464.
  testing::WriteFile(DaySalesFileName("240695"),
                     testing::DayBytes({SaleLine("001", "Tortelli", 1500, 1, 1500, 1),
                                        SaleLine("SOM", "Offerta", 1000, 1, 1000, 1),
                                        CancelledLine("001"), CancelledLine("001"),  // receipt 2, deleted
                                        SaleLine("002", "Vino", 2000, 0, 0, 3),       // quantity made 0
                                        SaleLine("003", "Pane", 250, 2, 500, 70000)}));
  Retry no_trap;
  SlotFile day = OpenDaySalesFile(no_trap, "240695", SlotFile::Mode::kReadOnly, FileEnv::Real());
  const DayFigures f = ReadDayFigures(day);
  EXPECT_EQ(f.slots, 6);
  // Six slots less the two cancelled; the line with quantity 0 is still a line, and its receipt 3
  // counts below.
  EXPECT_EQ(f.lines, 4);
  EXPECT_EQ(f.receipts, 3);  // 1, 3 and 70000
  EXPECT_EQ(f.takings, 2000);  // the free line left out
  EXPECT_TRUE(f.part_takings.empty());
  ASSERT_EQ(f.products.size(), 2u);
  EXPECT_EQ(f.products[0].incasso, 1500);
  // Vino, with quantity 0, gets no row, so Pane is the second product.
  EXPECT_EQ(f.products[1].quantv, 2);
}

}  // namespace
}  // namespace quilop
