#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilop {
namespace {

using Codes = std::vector<std::string>;

Codes TakeAll(KeyDecoder& d) {
  Codes out;
  while (d.HasKey()) out.push_back(KeyCodesText(d.TakeKey()));
  return out;
}

// All the bytes in one read, then silence.
Codes AtOnce(std::string_view bytes, KeyDecoder d = {}) {
  d.Feed(bytes, 0);
  d.Advance(1000);
  return TakeAll(d);
}

// One byte a millisecond, as a slow link or a split read delivers them.
Codes ByteByByte(std::string_view bytes, KeyDecoder d = {}) {
  std::int64_t t = 0;
  for (char c : bytes) d.Feed(std::string_view(&c, 1), t++);
  d.Advance(t + 1000);
  return TakeAll(d);
}

struct Case {
  const char* what;
  std::string bytes;
  Codes keys;
};

// Every key the program uses, in the forms the common terminals send.
const std::vector<Case>& Table() {
  static const std::vector<Case> cases = {
      // Ctrl+Ins / Ctrl+Del: xterm, VTE, konsole, tmux, kitty; rxvt; Alt
      // in their place; Alt sent as an Esc prefix (PuTTY, rxvt).
      {"Ctrl+Ins xterm", "\x1b[2;5~", {"0 146"}},
      {"Ctrl+Ins rxvt", "\x1b[2^", {"0 146"}},
      {"Alt+Ins xterm", "\x1b[2;3~", {"0 146"}},
      {"Alt+Ins Esc prefix", "\x1b\x1b[2~", {"0 146"}},
      {"Ctrl+Shift+Ins rxvt", "\x1b[2@", {"0 146"}},
      {"Ctrl+Del xterm", "\x1b[3;5~", {"0 147"}},
      {"Ctrl+Del rxvt", "\x1b[3^", {"0 147"}},
      {"Alt+Del xterm", "\x1b[3;3~", {"0 147"}},
      {"Alt+Del Esc prefix", "\x1b\x1b[3~", {"0 147"}},
      {"Ins", "\x1b[2~", {"0 82"}},
      {"Shift+Ins", "\x1b[2;2~", {"0 82"}},
      {"Shift+Ins rxvt", "\x1b[2$", {"0 82"}},
      {"Del", "\x1b[3~", {"0 83"}},
      // Home and End in all their forms.
      {"Home xterm", "\x1b[H", {"0 71"}},
      {"Home xterm application", "\x1bOH", {"0 71"}},
      {"Home PuTTY tmux Linux", "\x1b[1~", {"0 71"}},
      {"Home rxvt", "\x1b[7~", {"0 71"}},
      {"Home kitty", "\x1b[1H", {"0 71"}},
      {"Shift+Home", "\x1b[1;2H", {"0 71"}},
      {"Ctrl+Home", "\x1b[1;5H", {"0 119"}},
      {"Ctrl+Home rxvt", "\x1b[7^", {"0 119"}},
      {"End xterm", "\x1b[F", {"0 79"}},
      {"End xterm application", "\x1bOF", {"0 79"}},
      {"End PuTTY tmux Linux", "\x1b[4~", {"0 79"}},
      {"End rxvt", "\x1b[8~", {"0 79"}},
      {"Ctrl+End", "\x1b[1;5F", {"0 117"}},
      {"PgUp", "\x1b[5~", {"0 73"}},
      {"PgDn", "\x1b[6~", {"0 81"}},
      {"Ctrl+PgUp", "\x1b[5;5~", {"0 132"}},
      {"Ctrl+PgDn rxvt", "\x1b[6^", {"0 118"}},
      // Arrows: normal and application mode, with modifiers, rxvt's forms.
      {"Up", "\x1b[A", {"0 72"}},
      {"Down", "\x1b[B", {"0 80"}},
      {"Right", "\x1b[C", {"0 77"}},
      {"Left", "\x1b[D", {"0 75"}},
      {"Up application", "\x1bOA", {"0 72"}},
      {"Down application", "\x1bOB", {"0 80"}},
      {"Right application", "\x1bOC", {"0 77"}},
      {"Left application", "\x1bOD", {"0 75"}},
      {"Shift+Up", "\x1b[1;2A", {"0 72"}},
      {"Ctrl+Left", "\x1b[1;5D", {"0 115"}},
      {"Alt+Right", "\x1b[1;3C", {"0 157"}},
      {"Shift+Down rxvt", "\x1b[b", {"0 80"}},
      {"Ctrl+Right rxvt", "\x1bOc", {"0 116"}},
      // F1 to F4: xterm/VTE/tmux (SS3), rxvt/PuTTY/vt220 (CSI n~), the
      // Linux console (CSI [ A..E), kitty (CSI P).
      {"F1 xterm", "\x1bOP", {"0 59"}},
      {"F1 rxvt PuTTY", "\x1b[11~", {"0 59"}},
      {"F1 Linux", "\x1b[[A", {"0 59"}},
      {"F1 kitty", "\x1b[P", {"0 59"}},
      {"F2 xterm", "\x1bOQ", {"0 60"}},
      {"F2 rxvt PuTTY", "\x1b[12~", {"0 60"}},
      {"F2 Linux", "\x1b[[B", {"0 60"}},
      {"F3 xterm", "\x1bOR", {"0 61"}},
      {"F3 rxvt PuTTY kitty", "\x1b[13~", {"0 61"}},
      {"F3 Linux", "\x1b[[C", {"0 61"}},
      {"F4 xterm", "\x1bOS", {"0 62"}},
      {"F4 rxvt PuTTY", "\x1b[14~", {"0 62"}},
      {"F4 Linux", "\x1b[[D", {"0 62"}},
      {"F5", "\x1b[15~", {"0 63"}},
      {"F5 Linux", "\x1b[[E", {"0 63"}},
      {"F6", "\x1b[17~", {"0 64"}},
      {"F7", "\x1b[18~", {"0 65"}},
      {"F8", "\x1b[19~", {"0 66"}},
      {"F9", "\x1b[20~", {"0 67"}},
      {"F10", "\x1b[21~", {"0 68"}},
      {"F11", "\x1b[23~", {"0 133"}},
      {"F12", "\x1b[24~", {"0 134"}},
      {"Shift+F1 xterm", "\x1b[1;2P", {"0 84"}},
      {"Shift+F1 old xterm", "\x1bO2P", {"0 84"}},
      {"Ctrl+F1 rxvt", "\x1b[11^", {"0 94"}},
      {"Alt+F4", "\x1b[1;3S", {"0 107"}},
      {"Ctrl+F5", "\x1b[15;5~", {"0 98"}},
      {"Shift+F3 Linux rxvt", "\x1b[25~", {"0 86"}},
      {"Shift+F10 Linux rxvt", "\x1b[34~", {"0 93"}},
      // Enter, Ctrl+Enter (Ctrl+J), Alt+Enter.
      {"Enter", "\r", {"13"}},
      {"Enter keypad", "\x1bOM", {"13"}},
      {"Enter kitty keypad", "\x1b[57414u", {"13"}},
      {"Ctrl+J", "\n", {"10"}},
      {"Ctrl+Enter modifyOtherKeys", "\x1b[27;5;13~", {"10"}},
      // Parameters past the few a key reads are counted, not kept.
      {"Ctrl+Enter with a dozen parameters", "\x1b[27;5;13;1;1;1;1;1;1;1;1;1~", {"10"}},
      {"Ctrl+F5 with a dozen parameters", "\x1b[15;5;1;1;1;1;1;1;1;1;1;1~", {"0 98"}},
      {"Ctrl+Enter kitty tmux", "\x1b[13;5u", {"10"}},
      {"Ctrl+J kitty", "\x1b[106;5u", {"10"}},
      {"Ctrl+J modifyOtherKeys", "\x1b[27;5;106~", {"10"}},
      {"Alt+Enter", "\x1b\r", {"0 28"}},
      {"Alt+Enter modifyOtherKeys", "\x1b[27;3;13~", {"0 28"}},
      {"Alt+Enter kitty", "\x1b[13;3u", {"0 28"}},
      // Ctrl+O, Backspace, Tab, Esc.
      {"Ctrl+O", "\x0f", {"15"}},
      {"Ctrl+O kitty", "\x1b[111;5u", {"15"}},
      {"Ctrl+O modifyOtherKeys", "\x1b[27;5;111~", {"15"}},
      {"Backspace DEL", "\x7f", {"8"}},
      {"Backspace BS", "\x08", {"8"}},
      {"Backspace kitty", "\x1b[127u", {"8"}},
      {"Alt+Backspace", "\x1b\x7f", {"0 14"}},
      {"Tab", "\t", {"9"}},
      {"Shift+Tab", "\x1b[Z", {"0 15"}},
      {"Esc", "\x1b", {"27"}},
      {"Esc kitty", "\x1b[27u", {"27"}},
      {"Esc Esc", "\x1b\x1b", {"27", "27"}},
      {"Esc then Alt+O", "\x1b\x1bo", {"27", "0 24"}},
      {"Esc then Alt+[", "\x1b\x1b[", {"27", "0 26"}},
      // Alt+letters: Esc prefix, kitty, modifyOtherKeys; upper case too.
      {"Alt+O", "\x1bo", {"0 24"}},
      {"Alt+Shift+O", "\x1bO", {"0 24"}},
      {"Alt+P", "\x1bp", {"0 25"}},
      {"Alt+Shift+P", "\x1bP", {"0 25"}},
      {"Alt+S", "\x1bs", {"0 31"}},
      {"Alt+H", "\x1bh", {"0 35"}},
      {"Alt+M", "\x1bm", {"0 50"}},
      {"Alt+Q", "\x1bq", {"0 16"}},
      {"Alt+A", "\x1b" "a", {"0 30"}},
      {"Alt+Z", "\x1bz", {"0 44"}},
      {"Alt+L", "\x1bl", {"0 38"}},
      {"Alt+1", "\x1b" "1", {"0 120"}},
      {"Alt+0", "\x1b" "0", {"0 129"}},
      {"Alt+O kitty", "\x1b[111;3u", {"0 24"}},
      {"Alt+O modifyOtherKeys", "\x1b[27;3;111~", {"0 24"}},
      {"Alt+M kitty with sub-parameters", "\x1b[109:77;3:1u", {"0 50"}},
      // Text: ASCII, UTF-8 into code page 437, characters it lacks dropped.
      {"letters", "aZ", {"97", "90"}},
      {"e grave", "è", {"138"}},
      {"a grave", "à", {"133"}},
      {"u grave", "ù", {"151"}},
      {"i grave", "ì", {"141"}},
      {"o grave", "ò", {"149"}},
      {"e acute", "é", {"130"}},
      {"euro is not in the code page", "a€b", {"97", "98"}},
      // A digit of another script would vanish from a number and change it
      // ("１２３" would be an empty price, 0 lire): it comes as "?", which
      // no number takes.
      {"full-width digits", "１２３", {"63", "63", "63"}},
      {"full-width digit in a number", "1０", {"49", "63"}},
      {"Arabic-Indic digit", "٣", {"63"}},
      {"Devanagari digit", "७", {"63"}},
      {"mathematical bold digit", "𝟗", {"63"}},
      {"full-width letters are dropped like other symbols", "Ａ", {}},
      {"Latin-1 terminal", "\xe8", {"138"}},
      {"Alt with a letter beyond ASCII", "\x1b" "è", {"138"}},
      {"kitty text beyond ASCII", "\x1b[232u", {"138"}},
      {"Ctrl+Space", std::string("\0", 1), {"0 3"}},
      // Several keys in one read, a broken sequence, replies and unknowns.
      {"keys in a row", "\x1b[A\x1b[B" "x\x1b[2;5~", {"0 72", "0 80", "120", "0 146"}},
      {"sequence broken by Enter", "\x1b[2\r", {"13"}},
      {"Esc [ then Enter", "\x1b[\r", {"0 26", "13"}},
      {"kitty flags reply", "\x1b[?1u", {}},
      {"device attributes reply", "\x1b[?62;22c", {}},
      {"focus report", "\x1b[I", {}},
      {"unknown tilde key", "\x1b[99~", {}},
      {"keypad five", "\x1b[E", {}},
  };
  return cases;
}

TEST(KeyDecoder, TableAtOnceAndByteByByte) {
  for (const Case& c : Table()) {
    EXPECT_EQ(AtOnce(c.bytes), c.keys) << c.what;
    EXPECT_EQ(ByteByByte(c.bytes), c.keys) << c.what << " (byte by byte)";
  }
}

TEST(KeyDecoder, EscAloneWaitsForTheTimeout) {
  for (int wait : {KeyDecoder::kDefaultEscTimeoutMs, 0, 250}) {
    KeyDecoder d(wait);
    d.Feed("\x1b", 1000);
    ASSERT_EQ(d.Deadline(), 1000 + wait) << wait;
    if (wait > 0) {
      d.Advance(1000 + wait - 1);
      EXPECT_FALSE(d.HasKey()) << wait;
    }
    d.Advance(1000 + wait);
    EXPECT_EQ(TakeAll(d), Codes{"27"}) << wait;
    EXPECT_EQ(d.Deadline(), std::nullopt) << wait;
  }
}

TEST(KeyDecoder, LetterAfterTheTimeoutIsEscThenTheLetter) {
  const int wait = KeyDecoder::kDefaultEscTimeoutMs;
  KeyDecoder late;  // nothing came for the whole wait, then a letter
  late.Feed("\x1b", 0);
  late.Advance(wait);
  late.Feed("o", wait + 1);
  EXPECT_EQ(TakeAll(late), (Codes{"27", "111"}));

  KeyDecoder soon;  // within the timeout it is Alt+O
  soon.Feed("\x1b", 0);
  soon.Advance(wait - 20);
  soon.Feed("o", wait - 10);
  EXPECT_EQ(TakeAll(soon), Codes{"0 24"});

  KeyDecoder ss3;  // Esc O alone is Alt+Shift+O once the time is up
  ss3.Feed("\x1bO", 0);
  ss3.Advance(wait);
  ss3.Feed("P", wait + 1);
  EXPECT_EQ(TakeAll(ss3), (Codes{"0 24", "80"}));
}

// A program busy for a while (a frame to a slow terminal, a held arrow key)
// reads the second half of a sequence long after the first: the bytes were
// waiting all along, so they still make the key. An arrow taken as Esc
// leaves the menu, and then the program.
TEST(KeyDecoder, BytesReadLateStillContinueTheSequence) {
  const std::vector<Case> split = {
      {"Down", "\x1b[B", {"0 80"}},
      {"Ctrl+Ins", "\x1b[2;5~", {"0 146"}},
      {"Alt+O", "\x1bo", {"0 24"}},
      {"keypad Enter", "\x1bOM", {"13"}},
      {"e grave", "è", {"138"}},
  };
  for (const Case& c : split) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d;
      d.Feed(std::string_view(c.bytes).substr(0, cut), 0);
      d.Feed(std::string_view(c.bytes).substr(cut), 5000);
      EXPECT_EQ(TakeAll(d), c.keys) << c.what << " cut after " << cut;
    }
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinItsTime) {
  KeyDecoder d;
  d.Feed("\x1b[2", 0);
  d.Feed(";5", 100);
  EXPECT_FALSE(d.HasKey());
  d.Feed("~", 200);
  EXPECT_EQ(TakeAll(d), Codes{"0 146"});

  KeyDecoder utf8;
  utf8.Feed("\xc3", 0);
  utf8.Feed("\xa8", 5);
  EXPECT_EQ(TakeAll(utf8), Codes{"138"});
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedAndReadingGoesOn) {
  KeyDecoder d;
  d.Feed("\x1b[2;5", 0);
  d.Advance(KeyDecoder::kSequenceTimeoutMs);
  EXPECT_FALSE(d.HasKey());
  d.Feed("a", KeyDecoder::kSequenceTimeoutMs + 1);
  EXPECT_EQ(TakeAll(d), Codes{"97"});
}

TEST(KeyDecoder, NotesTheTerminalsReplies) {
  KeyDecoder d;
  d.Feed("x\x1b[?15u\x1b[?62;1;4c", 0);
  EXPECT_TRUE(d.SawKittyReply());
  EXPECT_TRUE(d.SawDeviceAttributes());
  EXPECT_EQ(TakeAll(d), Codes{"120"});

  KeyDecoder plain;
  plain.Feed("\x1b[?62c", 0);
  EXPECT_FALSE(plain.SawKittyReply());
  EXPECT_TRUE(plain.SawDeviceAttributes());
}

// The Linux console sends the same bytes with and without Ctrl; the probe
// tells them apart, and only for Ins, Del and Enter.
TEST(KeyDecoder, LinuxConsoleModifierProbe) {
  struct ProbeCase {
    int held;
    std::string bytes;
    Codes keys;
  };
  const std::vector<ProbeCase> cases = {
      {0, "\x1b[2~\x1b[3~\r", {"0 82", "0 83", "13"}},
      {kModCtrl, "\x1b[2~\x1b[3~\r", {"0 146", "0 147", "10"}},
      {kModAlt, "\x1b[2~\x1b[3~\r", {"0 146", "0 147", "0 28"}},
      {kModShift, "\x1b[2~\x1b[3~\r", {"0 82", "0 83", "13"}},
      {kModCtrl, "\x1b[A\x1b[[A" "a", {"0 72", "0 59", "97"}},
      // A modifier the terminal itself reports is not asked again.
      {kModCtrl, "\x1b[2;2~", {"0 82"}},
  };
  for (const ProbeCase& c : cases) {
    KeyDecoder d;
    d.SetModifierProbe([held = c.held] { return held; });
    EXPECT_EQ(AtOnce(c.bytes, d), c.keys) << KeyCodesText(c.bytes) << " held " << c.held;
  }
}

}  // namespace
}  // namespace quilop
