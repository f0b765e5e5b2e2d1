/*
 * Runs the real programs for the end-to-end tests and reads back what they leave on screen and on
 * disk. One-shot commands go through a shell, with any password piped to standard input, while a
 * desk runs inside a tmux session whose working directory is its data folder. DeskSession types
 * only after the expected prompt has appeared, so a login is a chain of waits and answers. The
 * exit code travels as an EXIT= row printed in the same pane.
 */
#include "e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quilop::testing {

namespace fs = std::filesystem;

bool AnyRowHas(const std::vector<std::string>& rows, std::string_view text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

// The text must hold no single quote of its own, since that would end the quoting early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int ChildOf(int parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The fields after the command (which is in parentheses): state, parent.
    const std::string stat = ReadAll(entry.path() / "stat");
    // The command may itself contain parentheses, so the last one counts: "812 (a) b) S 640"
    // leaves " S 640", parent 640.
    const std::size_t close = stat.rfind(')');
    // A process that ended after the listing gives an empty stat and is passed over.
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      return std::stoi(name);
  }
  return -1;
}

void InFolder(const fs::path& folder, const std::function<void()>& f) {
  // The working directory belongs to the whole process, so it is put back even when f throws.
  fs::path back = fs::current_path();
  fs::current_path(folder);
  try {
    f();
  } catch (...) {
    fs::current_path(back);
    throw;
  }
  fs::current_path(back);
}

Ran RunInit(const std::string& args, std::optional<std::string> password) {
  const std::string init = Quoted(TmuxSession::Program("quilop-init").string());
  if (!password) return Shell(init + " " + args + " </dev/null");
  return Shell("printf '%s\\n' " + Quoted(*password) + " | " + init + " " + args);
}

fs::path PrepareDataFolder(const fs::path& folder, const std::string& options) {
  const Ran r = RunInit(options + " " + Quoted(folder.string()));
  EXPECT_EQ(r.status, 0) << r.output;
  return folder;
}

std::string ThenExitCode(const std::string& command) {
  // The sleep keeps the pane open, so its last screen can still be captured.
  return command + "; echo EXIT=$?; exec sleep 600";
}

int ExitCodeShown(const TmuxSession& tmux) {
  // Stays -1 if the wait ends with no EXIT= row.
  int code = -1;
  tmux.WaitUntil([&code](const std::vector<std::string>& rows) {
    for (const std::string& r : rows)
      if (r.rfind("EXIT=", 0) == 0) {
        code = std::stoi(r.substr(5));
        return true;
      }
    return false;
  });
  return code;
}

DeskSession::DeskSession(const fs::path& data_folder, TmuxSession::Options options)
    : folder_(data_folder) {
  options.working_dir = data_folder;
  tmux_ = std::make_unique<TmuxSession>(
      ThenExitCode(Quoted(TmuxSession::Program("quilop").string())), options);
}

bool DeskSession::Answer(std::string_view wait, std::string_view text, std::string_view enter) {
  if (!tmux_->WaitFor(wait)) {
    ADD_FAILURE() << "waiting for \"" << wait << "\":\n" << tmux_->CaptureText();
    return false;
  }
  if (!text.empty()) tmux_->SendText(text);
  tmux_->SendKeys({std::string(enter)});
  return true;
}

bool DeskSession::LogIn(std::string_view name, std::string_view password) {
  if (!Answer("Inserire nome", name)) return false;
  // An empty password means no second prompt is expected.
  if (!password.empty() && !Answer("tentativo #1", password)) return false;
  return WaitForMainMenu();
}

bool DeskSession::WaitForMainMenu() {
  const bool shown = tmux_->WaitUntil([](const std::vector<std::string>& rows) {
    bool title = false, box = false;
    for (const std::string& r : rows) {
      title |= r.find(kMainMenuTitle) != std::string::npos;
      box |= r.find("Accesso negato") != std::string::npos;
    }
    // The title alone is not enough, as it can share the screen with a refusal box.
    return title && !box;
  });
  if (!shown) ADD_FAILURE() << "no main menu:\n" << tmux_->CaptureText();
  return shown;
}

}  // namespace quilop::testing
