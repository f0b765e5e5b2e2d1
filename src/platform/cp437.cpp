#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace quilop::cp437 {
namespace {

constexpr std::array<char32_t, 256> kGlyphs = {
#include "platform/cp437_table.inc"
};

const std::unordered_map<char32_t, std::uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* map = new std::unordered_map<char32_t, std::uint8_t>();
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

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 if invalid.
std::size_t DecodeOne(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not UTF-8.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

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
  for (char c : text) AppendUtf8(out, kGlyphs[static_cast<unsigned char>(c)]);
  return out;
}

std::string FromUtf8(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    std::size_t len = DecodeOne(utf8, i, cp);
    if (len == 0) {  // not UTF-8: keep the byte as it is
      out += utf8[i];
      ++i;
      continue;
    }
    i += len;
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
    char32_t cp;
    std::size_t len = DecodeOne(bytes, i, cp);
    if (len == 0) return false;
    if (len > 1) beyond_ascii = true;
    i += len;
  }
  return beyond_ascii;
}

}  // namespace quilop::cp437

namespace quilop {
std::string operator""_cp(const char* utf8, std::size_t size) {
  return cp437::FromUtf8(std::string_view(utf8, size));
}
}  // namespace quilop
