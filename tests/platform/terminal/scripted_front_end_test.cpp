#include "platform/terminal/scripted_front_end.h"

#include "platform/terminal/console.h"
#include "platform/terminal/keys.h"
#include "support/test_support.h"

namespace quilop {
namespace {

TEST(KeyScript, EveryNameGivesItsKey) {
  struct Case {
    const char* name;
    // A std::string because {Chr:0} expects one byte of value 0, which a C string would turn into
    // the empty key of {None}.
    std::string key;
  };
  const Case cases[] = {
      {"Enter", "\r"},
      {"Esc", "\x1b"},
      {"Backspace", "\b"},
      {"Tab", "\t"},
      {"CtrlEnter", "\n"},
      {"CtrlO", "\x0f"},
      {"Up", key::Extended(72)},
      {"Down", key::Extended(80)},
      {"Left", key::Extended(75)},
      {"Right", key::Extended(77)},
      {"Home", key::Extended(71)},
      {"End", key::Extended(79)},
      {"PgUp", key::Extended(73)},
      {"PgDn", key::Extended(81)},
      {"Ins", key::Extended(82)},
      {"Del", key::Extended(83)},
      {"CtrlIns", key::Extended(146)},
      {"CtrlDel", key::Extended(147)},
      {"F1", key::Extended(59)},
      {"F2", key::Extended(60)},
      {"F3", key::Extended(61)},
      {"F4", key::Extended(62)},
      {"F5", key::Extended(63)},
      {"F6", key::Extended(64)},
      {"F7", key::Extended(65)},
      {"F8", key::Extended(66)},
      {"F9", key::Extended(67)},
      {"F10", key::Extended(68)},
      {"AltO", key::Extended(24)},
      {"AltP", key::Extended(25)},
      {"AltEnter", key::Extended(28)},
      {"AltS", key::Extended(31)},
      {"AltH", key::Extended(35)},
      {"AltM", key::Extended(50)},
      {"Ext:0", key::Extended(0)},
      {"Ext:200", key::Extended(200)},
      {"Chr:0", std::string(1, '\0')},
      {"Chr:138", "\x8a"},
      {"None", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseKeyScript("{" + std::string(c.name) + "}"), std::vector<std::string>{c.key}) << c.name;
}

TEST(KeyScript, PlainCharactersBracesAndCodePage437) {
  EXPECT_EQ(ParseKeyScript("3{Enter}A1"), (std::vector<std::string>{"3", "\r", "A", "1"}));
  // A doubled opening brace gives one brace, and a closing brace outside a name is an ordinary
  // character, so x is a plain key here.
  EXPECT_EQ(ParseKeyScript("{{x}"), (std::vector<std::string>{"{", "x", "}"}));
  // The letter's two UTF-8 bytes become the single byte 0x8a, the same key as {Chr:138}.
  EXPECT_EQ(ParseKeyScript("è"), std::vector<std::string>{"\x8a"});
  EXPECT_TRUE(ParseKeyScript("").empty());
}

TEST(KeyScript, BadNamesAreRejected) {
  // Names are case-sensitive, need their closing brace, and take a number that fits one byte, so
  // 256 is refused.
  for (const char* script : {"{Enterr}", "{enter}", "{}", "{Enter", "{Ext:}", "{Ext:256}", "{Ext:x}", "{Chr:1000}"})
    EXPECT_THROW(ParseKeyScript(script), std::invalid_argument) << script;
}

TEST(ScriptedFrontEnd, AnswersAtOnceAndThrowsWhenTheScriptRunsOut) {
  ScriptedFrontEnd keys("a{None}{F1}");
  Console con(keys);
  EXPECT_EQ(keys.KeysLeft(), 3u);
  EXPECT_EQ(con.PollKey(), "a");
  EXPECT_EQ(con.PollKey(), "");  // a poll that finds no key
  EXPECT_EQ(con.PollKey(), key::Extended(key::kF1));
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_THROW(con.PollKey(), ScriptExhausted);
  EXPECT_THROW(con.NextKey(), ScriptExhausted);
  keys.Type("z");
  EXPECT_EQ(con.NextKey(), "z");
  // Four polls and two NextKey calls make six; the two that threw count too.
  EXPECT_EQ(keys.frames(), 6);  // every wait showed the screen first
}

TEST(ScriptedFrontEnd, RecordsTonesInOrder) {
  ScriptedFrontEnd keys;
  Console con(keys);
  con.PlayTone(440, 3);
  con.PlayTone(880, 1);
  EXPECT_EQ(keys.tones(), (std::vector<std::pair<int, int>>{{440, 3}, {880, 1}}));
}

TEST(ScriptedFrontEnd, PageReadBackAsTextAndColourGrids) {
  ScriptedFrontEnd keys;
  Console con(keys);
  con.SetColors(14, 1);
  con.MoveCursor(2, 1);
  con.PutText("\xC9\xCD\xBB");
  con.Show();
  EXPECT_EQ(PageRow(keys.shown(), 2), testing::Padded("╔═╗"));
  EXPECT_EQ(PageRows(keys.shown()).size(), 25u);
  // Index 1 is screen row 2, which PageRow above counts from 1. Colour 14 reads as the hex digit
  // E, and the fourth cell, past the three characters written, still has 7 on 0.
  EXPECT_EQ(PageForegrounds(keys.shown())[1].substr(0, 4), "EEE7");
  EXPECT_EQ(PageBackgrounds(keys.shown())[1].substr(0, 4), "1110");
}

}  // namespace
}  // namespace quilop
