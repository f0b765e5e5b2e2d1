// What the end-to-end tests share: running a shell command line, preparing
// a data folder with the real quilop-init, and the real quilop in tmux in
// that folder, started under a shell that tells how it ended.
//
//   TempFolder folder;
//   const fs::path data = PrepareDataFolder(folder.path() / "dati", "--demo");
//   DeskSession desk(data);
//   desk.LogIn("Supervisor", kTestPassword);
//   desk.tmux().SendText("2");
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/test_support.h"  // Ran, Shell

namespace quilop::testing {

// The supervisor password every prepared data folder gets.
inline constexpr char kTestPassword[] = "Segreta1";
// The main menu's title, as the installer writes it.
inline constexpr char kMainMenuTitle[] = "CASSA DELLA FESTA - Menu principale";

// The text in single quotes for the shell (it must hold none itself).
std::string Quoted(const std::string& text);
// True when some row of a captured screen holds the text.
bool AnyRowHas(const std::vector<std::string>& rows, std::string_view text);
// The whole content of a file ("" when missing).
std::string ReadAll(const std::filesystem::path& path);
// The first process whose parent is `parent` (a tmux pane's shell), or -1.
int ChildOf(int parent);
// Runs f with the current directory in folder, as the program would.
void InFolder(const std::filesystem::path& folder, const std::function<void()>& f);

// The one way the tests run the installer: quilop-init with the arguments
// (a shell fragment), from the current folder, with the password as the
// first line of its standard input, or with an empty standard input when
// there is none.
Ran RunInit(const std::string& args, std::optional<std::string> password = kTestPassword);

// A data folder ready for the desk: quilop-init run on it with the options
// and kTestPassword; the test fails at once when the installer does.
std::filesystem::path PrepareDataFolder(const std::filesystem::path& folder,
                                        const std::string& options = "");

// A shell line that runs the command, then says how it ended ("EXIT=N") and
// stays: the pane then looks as a terminal does when the prompt comes back.
std::string ThenExitCode(const std::string& command);
// Waits for the line of ThenExitCode; the exit code, -1 when it never came.
int ExitCodeShown(const TmuxSession& tmux);

// The real quilop in tmux at 80 x 25, in a data folder.
class DeskSession {
 public:
  explicit DeskSession(const std::filesystem::path& data_folder,
                       TmuxSession::Options options = {});

  TmuxSession& tmux() { return *tmux_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Waits for the screen to show `wait`, then types the text (if any) and
  // Enter; false when the text never showed.
  bool Answer(std::string_view wait, std::string_view text, std::string_view enter = "Enter");
  // Logs in (no password prompt is expected when password is empty) and
  // waits for the main menu; false, with the screen in the test's log, when
  // it did not come.
  bool LogIn(std::string_view name, std::string_view password);
  // Waits for the main menu with no box over it.
  bool WaitForMainMenu();
  // The exit code of quilop, once it has ended.
  int ExitCode() { return ExitCodeShown(*tmux_); }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TmuxSession> tmux_;
};

}  // namespace quilop::testing
