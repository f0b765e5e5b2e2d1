/*
 * Converts text between code page 437 bytes and UTF-8. One glyph table serves the way out, and a
 * map built from it on first use serves the way back. UTF-8 input goes through a strict decoder
 * one character at a time, and both the conversion and the UTF-8 check advance by the length it
 * reports. Length 0 means refusal, so a loop must deal with it before advancing or it would stand
 * still.
 */
#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace quilop::cp437 {
namespace {

constexpr std::array<char32_t, 256> kGlyphs = {
#include "platform/cp437_table.inc"
};

// The map is never freed, so a lookup made while static objects are being destroyed still finds
// it.
const std::unordered_map<char32_t, std::uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* map = new std::unordered_map<char32_t, std::uint8_t>();
    // Counting down lets the lowest code win if two codes share a glyph. Code 0 is left out here
    // and gets its entry from the controls below.
    for (int i = 255; i >= 1; --i) (*map)[kGlyphs[i]] = static_cast<std::uint8_t>(i);
    // Plain ASCII controls stand for themselves in text files and keys.
    for (char32_t c : {U'\t', U'\n', U'\r', U'\f', U'\x1b', U'\b', U'\0'})
      (*map)[c] = static_cast<std::uint8_t>(c);
    (*map)[U'\u00DF'] = 225;  // German sharp s shares the beta's cell
    (*map)[U'\u03B2'] = 225;
    (*map)[U'\u2205'] = 237;  // empty set drawn like phi
    (*map)[U'\u00B5'] = 230;
    (*map)[U'\u2126'] = 234;
    (*map)[U'\u2208'] = 238;
    return map;
  }();
  return *table;
}

}  // namespace

// The lead byte gives the length and the top bits, and each following byte adds six more: E2 82 AC
// builds up as 0x2, 0x82, 0x20AC. The length stays 0 until every check has passed.
Utf8Char DecodeUtf8(std::string_view bytes) {
  Utf8Char c;
  if (bytes.empty()) return c;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  char32_t cp;
  if (b0 < 0x80) {
    c.length = 1;
    c.code_point = b0;
    return c;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return c;  // a continuation byte, or a start no valid character has
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) {
      c.cut_short = true;
      return c;
    }
    const auto b = static_cast<unsigned char>(bytes[k]);
    if ((b & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not UTF-8.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below the 0x800 that a three-byte form must reach, and is refused.
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return c;
  c.length = length;
  c.code_point = cp;
  return c;
}

char32_t ToUnicode(std::uint8_t code) { return kGlyphs[code]; }

int FromUnicode(char32_t cp) {
  const auto& table = ReverseTable();
  auto it = table.find(cp);
  return it == table.end() ? -1 : it->second;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // Without the cast, codes from 128 up would index below the table where char is signed.
  for (char c : text) AppendUtf8(out, kGlyphs[static_cast<unsigned char>(c)]);
  return out;
}

std::string FromUtf8(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8.substr(i));
    if (c.length == 0) {  // not UTF-8: keep the byte as it is
      out += utf8[i];
      ++i;
      continue;
    }
    i += c.length;
    const char32_t cp = c.code_point;
    // ASCII skips the map and keeps its value. Code 0 is a real result, so only a negative one
    // counts as missing.
    int code = cp < 0x80 ? static_cast<int>(cp) : FromUnicode(cp);
    if (code >= 0) {
      out += static_cast<char>(code);
    } else if (missing != 0) {
      out += missing;
    }
  }
  return out;
}

bool LooksLikeUtf8(std::string_view bytes) {
  bool beyond_ascii = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = DecodeUtf8(bytes.substr(i)).length;
    if (length == 0) return false;
    if (length > 1) beyond_ascii = true;
    i += length;
  }
  return beyond_ascii;
}

}  // namespace quilop::cp437

namespace quilop {
std::string operator""_cp(const char* utf8, std::size_t size) {
  return cp437::FromUtf8(std::string_view(utf8, size));
}
}  // namespace quilop
