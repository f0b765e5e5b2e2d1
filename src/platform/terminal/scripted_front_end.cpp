/*
 * Turns a text script into a queue of console keys and plays it back in place of a terminal,
 * keeping what the program drew and sounded for later checks. Parsing is done in full when script
 * text is added; reading then only steps an index through the finished keys. Drawing replaces the
 * stored page and cursor, so only the latest frame survives, along with a count of frames. The
 * free functions at the end turn a page into rows of text or colour digits for comparison.
 */
#include "platform/terminal/scripted_front_end.h"

#include <map>

#include "platform/cp437.h"
#include "platform/terminal/keys.h"

namespace quilop {
namespace {

// The map is built on first use and never freed, so it stays usable during static destruction.
// std::less<> lets find() take a string_view without building a string.
const std::map<std::string, std::string, std::less<>>& KeyNames() {
  static const auto* names = [] {
    auto* m = new std::map<std::string, std::string, std::less<>>{
        {"Enter", key::Char(key::kEnter)},
        {"Esc", key::Char(key::kEsc)},
        {"Backspace", key::Char(key::kBackspace)},
        {"Tab", key::Char('\t')},
        {"CtrlEnter", key::Char(key::kCtrlEnter)},
        {"CtrlO", key::Char(key::kCtrlO)},
        {"Up", key::Extended(key::kUp)},
        {"Down", key::Extended(key::kDown)},
        {"Left", key::Extended(key::kLeft)},
        {"Right", key::Extended(key::kRight)},
        {"Home", key::Extended(key::kHome)},
        {"End", key::Extended(key::kEnd)},
        {"PgUp", key::Extended(key::kPgUp)},
        {"PgDn", key::Extended(key::kPgDn)},
        {"Ins", key::Extended(key::kIns)},
        {"Del", key::Extended(key::kDel)},
        {"CtrlIns", key::Extended(key::kCtrlIns)},
        {"CtrlDel", key::Extended(key::kCtrlDel)},
        {"AltO", key::Extended(key::kAltO)},
        {"AltP", key::Extended(key::kAltP)},
        {"AltEnter", key::Extended(key::kAltEnter)},
        {"AltS", key::Extended(key::kAltS)},
        {"AltH", key::Extended(key::kAltH)},
        {"AltM", key::Extended(key::kAltM)},
    };
    // Relies on the codes of F1 to F10 being consecutive: F3 is kF1 + 2.
    for (int f = 1; f <= 10; ++f) (*m)["F" + std::to_string(f)] = key::Extended(key::kF1 + f - 1);
    return m;
  }();
  return *names;
}

// The three-digit limit keeps value at 999 at most, so it cannot overflow before the range check.
// Leading zeros pass: "065" gives 65.
int ParseCode(std::string_view digits, std::string_view whole) {
  if (digits.empty() || digits.size() > 3) throw std::invalid_argument("bad key " + std::string(whole));
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw std::invalid_argument("bad key " + std::string(whole));
    value = value * 10 + (c - '0');
  }
  if (value > 255) throw std::invalid_argument("bad key " + std::string(whole));
  return value;
}

}  // namespace

std::vector<std::string> ParseKeyScript(std::string_view script) {
  std::vector<std::string> keys;
  std::string plain;  // a run of typed characters, still UTF-8
  // Converts the whole run at once because a UTF-8 character may span several bytes of the script.
  auto flush_plain = [&] {
    for (char c : cp437::FromUtf8(plain)) keys.push_back(std::string(1, c));
    plain.clear();
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{') {
      plain += script[i];
      continue;
    }
    // Must come before the name lookup, or "{{" would start a key name. The brace joins the
    // current run; a lone '}' outside a name is plain text too.
    if (i + 1 < script.size() && script[i + 1] == '{') {
      plain += '{';
      ++i;
      continue;
    }
    // Typed characters before the name must be queued first to keep the script's order.
    flush_plain();
    std::size_t close = script.find('}', i);
    if (close == std::string_view::npos) throw std::invalid_argument("unclosed key name");
    std::string_view name = script.substr(i + 1, close - i - 1);
    if (name == "None") {
      keys.emplace_back();
    } else if (name.substr(0, 4) == "Ext:") {
      keys.push_back(key::Extended(ParseCode(name.substr(4), name)));
    } else if (name.substr(0, 4) == "Chr:") {
      keys.push_back(std::string(1, static_cast<char>(ParseCode(name.substr(4), name))));
    } else {
      auto it = KeyNames().find(name);
      if (it == KeyNames().end()) throw std::invalid_argument("unknown key " + std::string(name));
      keys.push_back(it->second);
    }
    // Leaves i on the closing brace; the loop's ++i steps past it.
    i = close;
  }
  flush_plain();
  return keys;
}

ScriptedFrontEnd::ScriptedFrontEnd(std::string_view script) { Type(script); }

void ScriptedFrontEnd::Type(std::string_view script) {
  // The script is parsed completely before the first push, so one that throws adds no keys.
  for (std::string& k : ParseKeyScript(script)) keys_.push_back(std::move(k));
}

void ScriptedFrontEnd::Show(const Page& page, const CursorState& cursor) {
  shown_ = page;
  shown_cursor_ = cursor;
  ++frames_;
}

std::string ScriptedFrontEnd::ReadKey(int /*timeout_ms*/) {
  // Throwing leaves next_ alone, so reading can go on after another Type().
  if (next_ >= keys_.size()) throw ScriptExhausted();
  return keys_[next_++];
}

void ScriptedFrontEnd::Tone(int hertz, int ticks) { tones_.emplace_back(hertz, ticks); }

std::string PageRow(const Page& page, int row) {
  std::string out;
  for (int col = 1; col <= kColumns; ++col) cp437::AppendUtf8(out, cp437::ToUnicode(page.at(row, col).ch));
  return out;
}

std::vector<std::string> PageRows(const Page& page) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) rows.push_back(PageRow(page, row));
  return rows;
}

namespace {
std::vector<std::string> ColourGrid(const Page& page, bool background) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) {
    std::string line;
    for (int col = 1; col <= kColumns; ++col) {
      int attr = page.at(row, col).attr;
      // For attribute 0x1E the background digit is 1 and the foreground digit E.
      line += kHex[background ? (attr >> 4) & 15 : attr & 15];
    }
    rows.push_back(line);
  }
  return rows;
}
}  // namespace

std::vector<std::string> PageForegrounds(const Page& page) { return ColourGrid(page, false); }
std::vector<std::string> PageBackgrounds(const Page& page) { return ColourGrid(page, true); }

}  // namespace quilop
