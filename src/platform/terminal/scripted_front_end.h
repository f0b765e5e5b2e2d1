// The scripted front end, for tests: keys come from a script, the screen is
// kept as the console last showed it, tones are recorded.
//
// A script is text with key names in braces: "3{Enter}A10{Enter}999{Enter}".
// Plain characters (UTF-8 in the script) are typed as their code page 437
// codes. Names: Enter, Esc, Backspace, Tab, CtrlEnter, CtrlO, Up, Down, Left,
// Right, Home, End, PgUp, PgDn, Ins, Del, CtrlIns, CtrlDel, F1 ... F10,
// AltO, AltP, AltEnter, AltS, AltH, AltM; "{{" is a brace; {Ext:N} is any
// extended key N and {Chr:N} any character code N; {None} is one poll that
// finds no key waiting (ReadKey answers ""). ReadKey never waits. When the
// script runs out, it throws ScriptExhausted, so a test can never hang.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/front_end.h"

namespace quilop {

struct ScriptExhausted : NoMoreKeys {
  ScriptExhausted() : NoMoreKeys("the key script ran out") {}
};

// The keys of a script, each one console key; throws std::invalid_argument
// for an unknown name.
std::vector<std::string> ParseKeyScript(std::string_view script);

class ScriptedFrontEnd : public FrontEnd {
 public:
  explicit ScriptedFrontEnd(std::string_view script = {});

  // Adds keys to the end of the script.
  void Type(std::string_view script);
  // Keys not yet read.
  std::size_t KeysLeft() const { return keys_.size() - next_; }

  void Show(const Page& page, const CursorState& cursor) override;
  std::string ReadKey(int timeout_ms) override;
  void Tone(int hertz, int ticks) override;

  // The page and cursor as last shown (at the last wait for a key).
  const Page& shown() const { return shown_; }
  const CursorState& shown_cursor() const { return shown_cursor_; }
  int frames() const { return frames_; }
  // Every tone played, as (hertz, ticks).
  const std::vector<std::pair<int, int>>& tones() const { return tones_; }

 private:
  std::vector<std::string> keys_;
  std::size_t next_ = 0;
  Page shown_;
  CursorState shown_cursor_;
  int frames_ = 0;
  std::vector<std::pair<int, int>> tones_;
};

// Page text as 25 rows of UTF-8, each exactly 80 characters.
std::vector<std::string> PageRows(const Page& page);
// One row (1-based) of a page as UTF-8.
std::string PageRow(const Page& page, int row);
// Colours of a page as two grids of 25 rows by 80 hex digits: one of the
// foregrounds, one of the backgrounds, so a test can compare either apart
// from the text.
std::vector<std::string> PageForegrounds(const Page& page);
std::vector<std::string> PageBackgrounds(const Page& page);

}  // namespace quilop
