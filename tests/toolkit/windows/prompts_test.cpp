#include "toolkit/windows/prompts.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/failure.h"
#include "platform/terminal/keys.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::FailureNumber;

using testing::Padded;
using testing::WriteFile;

class PromptsTest : public testing::ScreenTest {};

TEST_F(PromptsTest, BeepIsTwoTonesInOrder) {
  Beep(con);
  EXPECT_EQ(keys.tones(), (std::vector<std::pair<int, int>>{{230, 2}, {180, 5}}));
}

TEST_F(PromptsTest, WaitKeyTakesOneKeyOfAnyKind) {
  keys.Type("{None}{F1}x");
  WaitKey(con);  // through the empty poll, then the extended key
  EXPECT_EQ(keys.KeysLeft(), 1u);
  WaitKey(con);
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

TEST(AskYesNo, OnlySAndNInEitherCaseAnswer) {
  struct Case {
    const char* script;
    bool answer;
    std::size_t keys_left;
  };
  const Case cases[] = {
      {"s", true, 0},
      {"S", true, 0},
      {"n", false, 0},
      {"N", false, 0},
      {"Sn", true, 1},
      {"x1 {Enter}{Esc}{None}{F1}{AltS}n", false, 0},
      // Extended keys whose scan codes are the codes of S and N are not S and N.
      {"{Ext:83}{Ext:115}{Ext:78}{Ext:110}s", true, 0},
      {"{Chr:0}{Chr:138}N", false, 0},
  };
  for (const Case& c : cases) {
    testing::ScriptedConsole s(c.script);
    EXPECT_EQ(AskYesNo(s.con), c.answer) << c.script;
    EXPECT_EQ(s.keys.KeysLeft(), c.keys_left) << c.script;
  }
  testing::ScriptedConsole none("ok{Enter}x");
  EXPECT_THROW(AskYesNo(none.con), ScriptExhausted);  // it never gives up by itself
}

TEST_F(PromptsTest, AccessDeniedShowsItsBoxThenRestoresTheScreen) {
  con.SetColors(15, 0);
  con.ClearWindow();
  for (int row = 1; row <= kRows; ++row) {
    con.MoveCursor(row, 1);
    con.PutText(std::string(80, '#'));
  }
  con.MoveCursor(3, 7);
  const Page before = con.page(0);
  keys.Type("{Esc}");
  AccessDenied(con);

  // What the user saw while the program waited for the key.
  const Page& shown = keys.shown();
  const std::string hashes(29, '#'), tail(30, '#');
  std::vector<std::string> rows;
  for (int row = 8; row <= 16; ++row) rows.push_back(PageRow(shown, row));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      std::string(80, '#'),
                      hashes + "╔═══════════════════╗" + tail,
                      hashes + "║                   ║" + tail,
                      hashes + "║  Accesso negato   ║" + tail,
                      hashes + "║                   ║" + tail,
                      hashes + "║ Premere un tasto  ║" + tail,
                      hashes + "║                   ║" + tail,
                      hashes + "╚═══════════════════╝" + tail,
                      std::string(80, '#'),
                  }));
  EXPECT_EQ(PageBackgrounds(shown)[10], std::string(29, '0') + std::string(21, '7') + std::string(30, '0'));
  EXPECT_EQ(PageForegrounds(shown)[10], std::string(29, 'F') + std::string(21, '0') + std::string(30, 'F'));

  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(con.page(0), before);
  EXPECT_EQ(con.page(1), before);  // the saved copy
  EXPECT_EQ(con.page(2), Page{});  // page 2 belongs to the printer box
  EXPECT_EQ(con.Foreground(), 0);  // the colours stay black on light grey
  EXPECT_EQ(con.Background(), 7);
}

}  // namespace
}  // namespace quilop
