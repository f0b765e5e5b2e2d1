// Keys as the console reports them: one character for an ordinary key, or the
// character 0 followed by the scan code for an extended key.
#pragma once

#include <string>
#include <string_view>

namespace quilop::key {

// Scan codes of the extended keys the program uses.
inline constexpr int kUp = 72;
inline constexpr int kDown = 80;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kHome = 71;
inline constexpr int kEnd = 79;
inline constexpr int kPgUp = 73;
inline constexpr int kPgDn = 81;
inline constexpr int kIns = 82;
inline constexpr int kDel = 83;
inline constexpr int kCtrlIns = 146;
inline constexpr int kCtrlDel = 147;
inline constexpr int kF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr int kF10 = 68;
inline constexpr int kAltO = 24;
inline constexpr int kAltP = 25;
inline constexpr int kAltEnter = 28;
inline constexpr int kAltS = 31;
inline constexpr int kAltH = 35;
inline constexpr int kAltM = 50;

// Ordinary keys.
inline constexpr char kBackspace = 8;
inline constexpr char kCtrlEnter = 10;
inline constexpr char kEnter = 13;
inline constexpr char kCtrlO = 15;
inline constexpr char kEsc = 27;

// The key text of an extended key.
inline std::string Extended(int scan) {
  std::string k(1, '\0');
  k += static_cast<char>(scan);
  return k;
}
// The key text of an ordinary key.
inline std::string Char(char c) { return std::string(1, c); }

inline bool IsExtended(std::string_view k) { return k.size() == 2 && k[0] == '\0'; }
inline bool IsExtended(std::string_view k, int scan) {
  return IsExtended(k) && static_cast<unsigned char>(k[1]) == scan;
}
inline bool Is(std::string_view k, char c) { return k.size() == 1 && k[0] == c; }
inline int ScanCode(std::string_view k) {
  return IsExtended(k) ? static_cast<unsigned char>(k[1]) : -1;
}

}  // namespace quilop::key
