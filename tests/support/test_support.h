// Helpers every test uses: a fresh data folder per test, a console driven by
// a key script, and the screen read back as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/terminal/scripted_front_end.h"

namespace quilop::testing {

// A Retry without a trap, for a test that opens tables and files the way a
// tool does: a device that is not ready fails at once with its number.
inline Retry& NoRetry() {
  static Retry none;
  return none;
}

// Makes a fresh temporary folder, makes it the current directory for the
// test's lifetime and removes it afterwards. Tests run one per process, so
// changing the current directory is safe.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The scripted front end that can also remember, for each key read, the
// page that was on the screen while the program waited for it, and every
// page offered as progress during long work (switch record_frames on).
// on_key runs as a key is handed over: a test uses it to switch a printer
// back on "while the box is shown".
class RecordingFrontEnd : public ScriptedFrontEnd {
 public:
  using ScriptedFrontEnd::ScriptedFrontEnd;
  std::string ReadKey(int timeout_ms) override;
  void Progress(const Page& page, const CursorState& cursor) override;

  bool record_frames = false;
  std::vector<std::pair<std::string, Page>> reads;
  // The pages offered during long work (Console::Progress), when recording.
  std::vector<Page> progress;
  std::function<void(const std::string&)> on_key;
};

// True when the page shows the text somewhere (UTF-8).
bool PageShows(const Page& page, std::string_view text);
// True when some frame the program waited on, or the last one, shows it.
bool AnyFrameShows(const RecordingFrontEnd& keys, std::string_view text);
// The page shown while the n-th key (from 0) was read.
const Page& FrameAtKey(const RecordingFrontEnd& keys, std::size_t n);

// A console on the scripted front end.
struct ScriptedConsole {
  explicit ScriptedConsole(std::string_view script = {}) : keys(script), con(keys) {}
  RecordingFrontEnd keys;
  Console con;

  // Page 0 as 25 rows of 80 UTF-8 characters.
  std::vector<std::string> Rows() const { return PageRows(con.page(0)); }
  // One row (1-based), or part of it: count characters from column.
  std::string Row(int row) const { return PageRow(con.page(0), row); }
  std::string Text(int row, int column, int count) const;
};

// A test fixture with both: every test in a fresh folder with its console.
class ScreenTest : public ::testing::Test {
 protected:
  TempFolder folder;
  ScriptedConsole screen;
  Console& con = screen.con;
  RecordingFrontEnd& keys = screen.keys;
};

// The number of the Failure that op throws, or -1 when it throws none.
template <typename Op>
int FailureNumber(Op&& op) {
  try {
    op();
  } catch (const Failure& f) {
    return f.number();
  }
  return -1;
}

// What a shell command line did.
struct Ran {
  int status = -1;     // the exit code; -1 when a signal ended it
  std::string output;  // standard output and standard error together
};
// Runs a shell command line (sh -c) in the current folder.
Ran Shell(const std::string& command);

// Writes a file in the current folder (bytes as given).
void WriteFile(const std::string& name, std::string_view bytes);
// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& name);

// A row written as the user sees it, padded with blanks to 80 characters
// (UTF-8 in, UTF-8 out), for comparing whole rows.
std::string Padded(std::string_view utf8_row);

}  // namespace quilop::testing
