#include "platform/cp437.h"

#include <set>

#include "support/test_support.h"

namespace quilop {
namespace {

TEST(Cp437, EveryCodeSurvivesTheRoundTripThroughUtf8) {
  for (int code = 1; code < 256; ++code) {
    std::string byte(1, static_cast<char>(code));
    std::string utf8 = cp437::ToUtf8(byte);
    EXPECT_TRUE(cp437::LooksLikeUtf8(utf8) || code < 128) << code;
    EXPECT_EQ(cp437::FromUtf8(utf8), byte) << code;
  }
  // Code 0 shows as a blank, as on the text screen, and comes back as one.
  EXPECT_EQ(cp437::ToUtf8(std::string(1, '\0')), " ");
}

TEST(Cp437, EveryCodeHasItsOwnGlyph) {
  std::set<char32_t> glyphs;
  for (int code = 1; code < 256; ++code) glyphs.insert(cp437::ToUnicode(static_cast<std::uint8_t>(code)));
  EXPECT_EQ(glyphs.size(), 255u);
}

TEST(Cp437, ControlCodesAndLettersShowAsTheirGlyphs) {
  struct Case {
    int code;
    const char* glyph;
  };
  const Case cases[] = {
      {1, "☺"}, {7, "•"}, {8, "◘"}, {9, "○"}, {10, "◙"}, {13, "♪"}, {26, "→"}, {27, "←"},
      {127, "⌂"}, {130, "é"}, {133, "à"}, {138, "è"}, {141, "ì"}, {149, "ò"}, {151, "ù"},
      {156, "£"}, {186, "║"}, {187, "╗"}, {188, "╝"}, {200, "╚"}, {201, "╔"}, {205, "═"},
      {219, "█"}, {225, "ß"}, {248, "°"}, {255, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437::ToUtf8(std::string(1, static_cast<char>(c.code))), c.glyph) << c.code;
}

TEST(Cp437, FromUtf8KeepsAsciiControlsAndMarksMissingCharacters) {
  EXPECT_EQ(cp437::FromUtf8("a\tb\r\n"), "a\tb\r\n");
  EXPECT_EQ(cp437::FromUtf8("Perché più"), "Perch\x82 pi\x97");
  EXPECT_EQ(cp437::FromUtf8("5 €"), "5 ?");
  EXPECT_EQ(cp437::FromUtf8("5 €", '*'), "5 *");
  EXPECT_EQ(cp437::FromUtf8("5 €", 0), "5 ");
  EXPECT_EQ(cp437::FromUtf8("β"), "\xE1");  // Greek beta shares the sharp s's cell
  // Bytes that are not UTF-8 are taken as code page 437 already.
  EXPECT_EQ(cp437::FromUtf8("Caff\x8a"), "Caff\x8a");
  EXPECT_EQ("Il codice 999 è Riservato"_cp, "Il codice 999 \x8a Riservato");
}

TEST(Cp437, LooksLikeUtf8) {
  struct Case {
    const char* bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"", false},
      {"plain ASCII", false},           // nothing beyond ASCII: no sign either way
      {"Caffè", true},
      {"Caff\x8a", false},              // a code page 437 file
      {"\xC3", false},                  // cut short
      {"\xC0\xAF", false},              // overlong form
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // past the last code point
      {"╔═╗ ok", true},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437::LooksLikeUtf8(c.bytes), c.utf8) << c.bytes;
}

// The one UTF-8 decoder, for text files and for keys: a key's character may
// arrive cut in two, and then waits for the rest.
TEST(Cp437, DecodeUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t length;
    char32_t code_point;
    bool cut_short;
  };
  const Case cases[] = {
      {"nothing", "", 0, 0, false},
      {"ASCII", "ab", 1, U'a', false},
      {"two bytes", "\xC3\xA8x", 2, U'è', false},
      {"three bytes", "€", 3, U'€', false},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600, false},
      {"first of two", "\xC3", 0, 0, true},
      {"two of three", "\xE2\x82", 0, 0, true},
      {"a continuation alone", "\xA8", 0, 0, false},
      {"no continuation", "\xC3x", 0, 0, false},
      {"a start no character has", "\xC0\x80", 0, 0, false},
      {"overlong three", "\xE0\x80\x80", 0, 0, false},
      {"surrogate", "\xED\xA0\x80", 0, 0, false},
      {"past Unicode", "\xF4\x90\x80\x80", 0, 0, false},
      {"past every start", "\xF5\x80", 0, 0, false},
  };
  for (const Case& c : cases) {
    const cp437::Utf8Char got = cp437::DecodeUtf8(c.bytes);
    EXPECT_EQ(got.length, c.length) << c.what;
    if (c.length > 0) {
      EXPECT_EQ(got.code_point, c.code_point) << c.what;
    }
    EXPECT_EQ(got.cut_short, c.cut_short) << c.what;
  }
}

}  // namespace
}  // namespace quilop
