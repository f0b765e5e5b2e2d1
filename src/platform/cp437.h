// Code page 437: the character set of every text inside the program.
// Texts are bytes in code page 437 everywhere; conversion to and from UTF-8
// happens only at the edges (the terminal, and text files that turn out to be
// UTF-8). The table maps all 256 codes, the control codes included, to the
// glyphs the screen shows for them (1 is a smiling face, 13 a note...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilop::cp437 {

// The Unicode code point shown for a code page 437 byte.
char32_t ToUnicode(std::uint8_t code);

// The code page 437 byte for a code point, or -1 when the code page has none.
// Besides the glyph table this also takes the ordinary ASCII control codes
// (tab, line feed, carriage return...) as themselves.
int FromUnicode(char32_t cp);

// A code page 437 text turned into UTF-8, every byte through the glyph table.
std::string ToUtf8(std::string_view text);

// A UTF-8 text turned into code page 437; a character the code page lacks
// becomes `missing` (or is dropped when missing is 0). Bytes that are not
// valid UTF-8 are taken as code page 437 bytes unchanged.
std::string FromUtf8(std::string_view utf8, char missing = '?');

// True when the text is valid UTF-8 and holds at least one character beyond
// ASCII: the mark of a text file written by a modern editor.
bool LooksLikeUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// The UTF-8 character at the start of bytes: its length (1 for ASCII) and
// code point. Length 0 when the bytes do not start a valid character (a
// byte that cannot start one, a byte that cannot continue one, an overlong
// form, a surrogate, a value past Unicode); cut_short when they start one
// that is valid so far but end before it does (more bytes may follow).
struct Utf8Char {
  std::size_t length = 0;
  char32_t code_point = 0;
  bool cut_short = false;
};
Utf8Char DecodeUtf8(std::string_view bytes);

}  // namespace quilop::cp437

namespace quilop {
// "Il codice 999 è Riservato"_cp: a text literal written in UTF-8 in the
// source, as the user reads it, turned into the code page 437 bytes the
// program works with.
std::string operator""_cp(const char* utf8, std::size_t size);
}  // namespace quilop
