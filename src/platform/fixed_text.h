// Fixed-width text fields, as records store them: exactly N code page 437
// bytes, padded with blanks on the right, no terminator.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quilop {

// Removes the trailing blanks of a text (only blanks, as the program's
// "trailing blanks are removed" rule means).
inline std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

// The text padded with blanks, or cut, to exactly width characters.
inline std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// The text with a to z turned into A to Z and every other byte unchanged
// (code page 437 letters with accents stay as they are).
inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

template <std::size_t N>
struct FixedText {
  std::array<char, N> bytes;

  FixedText() { bytes.fill(' '); }
  FixedText(std::string_view text) { Set(text); }  // NOLINT: texts convert freely

  static constexpr std::size_t size() { return N; }

  // Stores the text blank-padded, or cut to N characters.
  void Set(std::string_view text) {
    bytes.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), bytes.begin());
  }
  void Clear() { bytes.fill(' '); }
  // All N characters, trailing blanks included.
  std::string Str() const { return std::string(bytes.begin(), bytes.end()); }
  // The text without its trailing blanks.
  std::string Trimmed() const { return TrimRight(std::string_view(bytes.data(), N)); }
  bool IsBlank() const {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
  }
  std::string_view View() const { return std::string_view(bytes.data(), N); }

  bool operator==(const FixedText&) const = default;
};

}  // namespace quilop
