// Helpers every test uses: a fresh data folder per test, a console driven by
// a key script, and the screen read back as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/scripted_front_end.h"

namespace quilop::testing {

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

// A console on the scripted front end.
struct ScriptedConsole {
  explicit ScriptedConsole(std::string_view script = {}) : keys(script), con(keys) {}
  ScriptedFrontEnd keys;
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
  ScriptedFrontEnd& keys = screen.keys;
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

// Writes a file in the current folder (bytes as given).
void WriteFile(const std::string& name, std::string_view bytes);
// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& name);

// A row written as the user sees it, padded with blanks to 80 characters
// (UTF-8 in, UTF-8 out), for comparing whole rows.
std::string Padded(std::string_view utf8_row);

}  // namespace quilop::testing
