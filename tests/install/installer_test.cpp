/*
 * Puts the texts and records the installer generates through checks of their form: menus are
 * written to disk and read back with LoadMenu, the ticket form is followed by the line counts it
 * carries, the configuration is cut at byte offsets, and the demo products are held to limits on
 * code and price. CrLfLines does the splitting for the menu and ticket tests. The tests share no
 * state; those that write files declare a TempFolder first.
 */
#include "install/installer.h"

#include <set>

#include "program/program.h"
#include "toolkit/menus/menu.h"
#include "platform/cp437.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Cuts at each CR LF and drops the pair: "a\r\nb\r\n" gives "a" and "b". A tail without CR LF
// fails the calling test and is left out, which also ends the loop. Empty text gives no lines and
// no failure.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct MenuCase {
  const char* file;
  std::string (*text)();
  int items;
  const char* hot_keys;
};

TEST(InstalledMenus, LoadWithOneItemAndHotKeyPerChoice) {
  TempFolder folder;
  for (const MenuCase& c : {MenuCase{kMainMenuFile, MainMenuText, 4, "1234"},
                            MenuCase{kReportsMenuFile, ReportsMenuText, 8, "12345678"},
                            MenuCase{kSetupMenuFile, SetupMenuText, 10, "1234567890"}}) {
    SCOPED_TRACE(c.file);
    const std::string bytes = c.text();
    EXPECT_FALSE(CrLfLines(bytes).empty());
    EXPECT_FALSE(cp437::LooksLikeUtf8(bytes));  // code page 437 on disk
    WriteFile(c.file, bytes);
    MenuDefinition menu = LoadMenu(c.file);
    EXPECT_EQ(menu.item_count, c.items);
    EXPECT_EQ(menu.hot_keys, c.hot_keys);
    EXPECT_LE(menu.item_width, 75);
    EXPECT_LE(menu.title.size(), 78u);
    for (int i = 0; i < menu.item_count; ++i) {
      // An item must stay three short of item_width: at the widest allowed, 75, that leaves 72.
      EXPECT_LE(static_cast<int>(menu.items[i].size()), menu.item_width - 3) << menu.items[i];
      EXPECT_LE(menu.helps[i].size(), 78u) << menu.helps[i];
    }
    // Readable: no colour drawn on itself.
    EXPECT_NE(menu.screen_fg, menu.screen_bg);
    EXPECT_NE(menu.frame_fg, menu.frame_bg);
    EXPECT_NE(menu.highlight_fg, menu.highlight_bg);
    // The help text is held against the screen's background, as the check knows no background of
    // its own for it.
    EXPECT_NE(menu.help_fg, menu.screen_bg);
  }
}

TEST(InstalledMenus, SubMenuTitlesStayBelowTheRowsTheyKeepFromTheMainMenu) {
  TempFolder folder;
  WriteFile(kReportsMenuFile, ReportsMenuText());
  WriteFile(kSetupMenuFile, SetupMenuText());
  EXPECT_GE(LoadMenu(kReportsMenuFile).title_row, 3);
  EXPECT_GE(LoadMenu(kSetupMenuFile).title_row, 3);
}

TEST(InstalledTicketForm, MarginHeaderWithTheFestivalAndFooter) {
  std::vector<std::string> lines = CrLfLines(TicketFormText("Sagra del Tortello"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "3");
  // The counts give the positions: with a header of 4 lines, the footer count stands in lines[6]
  // and the whole form has 7 lines plus the footer. The assertions come before the indexing that
  // relies on them.
  std::size_t header = std::stoul(lines[1]);
  ASSERT_LE(header, 10u);
  ASSERT_GT(lines.size(), 2 + header);
  std::vector<std::string> head(lines.begin() + 2, lines.begin() + 2 + header);
  EXPECT_NE(std::find(head.begin(), head.end(), "      Sagra del Tortello"), head.end());
  std::size_t footer = std::stoul(lines[2 + header]);
  ASSERT_LE(footer, 10u);
  EXPECT_EQ(lines.size(), 3 + header + footer);
  std::vector<std::string> foot(lines.end() - static_cast<long>(footer), lines.end());
  EXPECT_NE(std::find(foot.begin(), foot.end(), "    Grazie e arrivederci!"), foot.end());
}

TEST(InstalledTicketForm, NoFestivalNoEmptyHeaderLine) {
  std::vector<std::string> lines = CrLfLines(TicketFormText("   "));
  std::size_t header = std::stoul(lines[1]);
  // Trimmed first, so that a line of blanks left by the blank festival name fails too.
  for (std::size_t i = 2; i < 2 + header; ++i) EXPECT_NE(TrimRight(lines[i]), "") << i;
}

TEST(InstalledConfig, PrinterAndFestivalInTheirFields) {
  std::string bytes = EncodeConfig(InitialConfig(kDefaultPrinter, "Festa"));
  EXPECT_EQ(bytes.substr(0, 30), PadRight("STAMPA.TXT", 30));
  EXPECT_EQ(bytes.substr(30, 53), std::string(53, ' '));
  // 83 is 30 + 53. The cut runs to the end, so this also fixes the whole length at 133 bytes.
  EXPECT_EQ(bytes.substr(83), PadRight("Festa", 50));
}

TEST(DemoCatalogue, AboutTwentyItemsThatTheArchiveWouldAccept) {
  std::vector<ProductRecord> items = DemoCatalogue();
  EXPECT_GE(items.size(), 18u);
  EXPECT_LE(items.size(), 25u);
  std::set<std::string> codes;
  for (const ProductRecord& p : items) {
    SCOPED_TRACE(p.codice.Str());
    EXPECT_EQ(p.codice.Trimmed().size(), 3u);
    EXPECT_NE(p.codice.Str(), "999");
    // Upper-cased before the insert, so codes that differ only in case count as duplicates.
    EXPECT_TRUE(codes.insert(UpperAscii(p.codice.Str())).second) << "duplicate code";
    EXPECT_FALSE(p.descrizione.IsBlank());
    EXPECT_GT(p.prezzo, 0);
    EXPECT_LE(p.prezzo, 99999);  // five digits in the product form
  }
  // Descriptions are code page 437 like every text of the desk.
  bool coffee = false;
  for (const ProductRecord& p : items) coffee |= p.descrizione.Trimmed() == "Caffè"_cp;
  EXPECT_TRUE(coffee);
}

}  // namespace
}  // namespace quilop
