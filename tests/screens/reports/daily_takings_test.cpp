/*
 * Checks the takings report from the sale lines on disk to the figure on the screen. A test writes
 * the day's sales file with WriteDay, runs DailyTakings on the fixture's desk with scripted keys,
 * and reads the result box while the report still waits at it. Lines with the code SOM, in
 * capitals or not, are mixed in and must stay out of the total. Other checks cover the files left
 * for a day without sales and the progress pages kept in keys.progress.
 */
#include "screens/reports/daily_takings.h"

#include <filesystem>

#include "platform/storage/files.h"
#include "screens/reports/reports_fixture.h"

namespace quilop {
namespace {

using testing::PageShows;
using testing::kToday;
using testing::Padded;
using testing::SaleLine;
using testing::WriteDay;

class DailyTakingsTest : public testing::ReportsTest {
 protected:
  // Confirms the proposed day and stops at the result box.
  void Run(std::string_view script = "{Enter}") {
    // The script holds no key for the result box, so the report is still waiting there when the
    // checks read the screen.
    RunUntilWaiting(script, [&] { DailyTakings(desk); });
  }
  // The figure the result box shows on its middle line.
  std::string Figure() const {
    std::string row = Row(12);
    const std::size_t at = row.find("L. ");
    if (at == std::string::npos) return "<no figure> " + row;
    // Searches from past the blank inside "L. ", which would otherwise end the figure at once; a
    // row showing L. 3,750 gives "L. 3,750".
    const std::size_t end = row.find(' ', at + 3);
    return row.substr(at, end - at);
  }
};

TEST_F(DailyTakingsTest, ResultBoxOnAClearedWindow) {
  // 1,500 + 2,000 + 250 = 3,750; the 1,000 under SOM is left out.
  WriteDay(kToday, {SaleLine("001", "Tortelli", 1500), SaleLine("002", "Vino", 2000),
                    SaleLine("SOM", "Offerta", 1000), SaleLine("003", "Pane", 250)});
  Run();
  std::vector<std::string> expected(kRows, Padded(""));
  expected[7] = Padded("                   ╔═══════════════════════════════════════╗");
  // Blanks the inside first, then the text rows overwrite theirs. The indexes count from 0, so
  // expected[11] is screen row 12, the one Figure reads.
  for (int r = 8; r <= 14; ++r) expected[static_cast<std::size_t>(r)] =
      Padded("                   ║                                       ║");
  expected[9] = Padded("                   ║ Totale incassi nel giorno 24-06-1995  ║");
  expected[11] = Padded("                   ║               L. 3,750                ║");
  expected[13] = Padded("                   ║           Premere un tasto            ║");
  expected[15] = Padded("                   ╚═══════════════════════════════════════╝");
  EXPECT_EQ(Rows(), expected);
  EXPECT_FALSE(keys.shown_cursor().visible);
  EXPECT_EQ(con.ScreenColor(12, 40), 0x70);  // black on light grey
  EXPECT_EQ(con.ScreenColor(1, 1), 0x0F);    // the window cleared white on black
}

TEST_F(DailyTakingsTest, TotalsOfTheDay) {
  const SaleLineRecord cancelled = CancelledLine("002");
  struct Case {
    const char* what;
    std::vector<SaleLineRecord> lines;
    const char* figure;
  } cases[] = {
      {"a deleted receipt changes nothing",
       {SaleLine("001", "Tortelli", 1500), cancelled, cancelled, SaleLine("001", "Tortelli", 1500)},
       "L. 3,000"},
      {"a changed quantity counts with its new amount", {SaleLine("001", "Tortelli", 1500, 4)}, "L. 6,000"},
      {"commas between groups of three", {SaleLine("001", "Cena", 1000000), SaleLine("002", "Vino", 234567)},
       "L. 1,234,567"},
      {"an empty day sales file", {}, "L. 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one day, so each file must replace the one before: the last case expects 0
    // right after 1,234,567.
    WriteDay(kToday, c.lines);
    Run();
    EXPECT_EQ(Figure(), c.figure);
  }
}

TEST_F(DailyTakingsTest, ADayWithoutFilesShowsZeroAndKeepsAnEmptySalesFile) {
  // 01-07-1995, typed over the proposed date.
  Run("01071995{Enter}");
  EXPECT_EQ(Figure(), "L. 0");
  EXPECT_TRUE(PageShows(con.page(0), "Totale incassi nel giorno 01-07-1995"));
  // ASSERT, because file_size throws when the file is missing.
  ASSERT_TRUE(FileNameExists("010795.DAT"));
  EXPECT_EQ(std::filesystem::file_size(ResolveName("010795.DAT")), 0u);
  EXPECT_FALSE(FileNameExists("010795.NUM"));
}

TEST_F(DailyTakingsTest, ProgressCountsEverySlotInTheBox) {
  // 12 slots, free and cancelled lines among them.
  std::vector<SaleLineRecord> lines;
  // Four rounds of three lines make the 12 slots the progress counts, but only the four Tortelli
  // lines add to the takings: 4 x 1,500 = 6,000.
  for (int i = 0; i < 4; ++i) {
    lines.push_back(SaleLine("001", "Tortelli", 1500));
    lines.push_back(SaleLine("som", "Offerta", 500));
    lines.push_back(CancelledLine("001"));
  }
  WriteDay(kToday, lines);
  Run();
  EXPECT_EQ(Figure(), "L. 6,000");
  // Drawn for the first slot and the last (and every few thousand between).
  std::vector<std::string> box;
  for (const Page& page : keys.progress)
    if (PageShows(page, "Record")) {
      const std::vector<std::string> rows = RowsOf(page, 9, 15);
      box.insert(box.end(), rows.begin(), rows.end());
    }
  // The box stands over what is left of the date prompt (the screen is not
  // cleared in between); "Record", then each number with its blank in front.
  auto with = [](const char* progress) {
    return std::vector<std::string>{
        Padded("                     ╔═══════════════════════════════════╗"),
        Padded("         ╔═══════════║                                   ║═══════════╗"),
        Padded("         ║           ║ Elaborazione in corso, Attendere  ║           ║"),
        Padded("         ║ Inserire o║                                   ║-06-1995>  ║"),
        Padded(std::string("         ║           ║") + progress + "║           ║"),
        Padded("         ╚═══════════║                                   ║═══════════╝"),
        Padded("                     ╚═══════════════════════════════════╝"),
    };
  };
  // Two drawings of seven rows each, for slots 1 and 12; a drawing in between would make box
  // longer and fail the comparison.
  std::vector<std::string> expected = with("         Record  1 su  12          ");
  for (const std::string& row : with("        Record  12 su  12          ")) expected.push_back(row);
  EXPECT_EQ(box, expected);
}

}  // namespace
}  // namespace quilop
