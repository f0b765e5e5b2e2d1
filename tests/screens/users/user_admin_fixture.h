// The setup menu's view of the users table for the user administration
// tests: USERS.DAT open as the menu holds it, someone logged in, the print
// window on rows 3 to 25 and the main menu's rows 1 and 2 above it. The key
// script is built in steps, so a test can name the frame shown while the
// first key of a step was read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/scripted_front_end.h"
#include "records/users_table.h"
#include "support/desk_fixture.h"

namespace quilop::testing {

inline constexpr char kMenuRow2[] = "CASSA DELLA FESTA - Menu principale";

class UserAdminTest : public DeskTest {
 protected:
  // USERS.DAT with these rows, open; the user of that name logged in.
  void Open(const std::vector<TestUser>& rows, std::string_view logged_in = "Supervisor") {
    MakeUsersTable(rows);
    users.emplace(OpenUsersTable(testing::NoRetry()));
    for (const UserRecord& u : StoredUsers())
      if (u.name.Trimmed() == logged_in) desk.current_user = u;
    con.SetColors(15, 1);
    con.ClearWindow();
    con.MoveCursor(2, 23);
    con.PutText(kMenuRow2);
    con.SetPrintWindow(3, 25);
  }

  // Adds a step to the script; returns the index of its first key.
  std::size_t Step(std::string_view keys_of_step) {
    const std::size_t at = ParseKeyScript(script_).size();
    script_ += keys_of_step;
    return at;
  }
  // Runs the command on the script built so far; every key must be used.
  template <typename Command>
  void Run(Command&& command) {
    RunToEnd(script_, command);
    script_.clear();
  }
  const Page& At(std::size_t key) const { return FrameAtKey(keys, key); }
  // How many of the frames waited on show the text.
  int FramesShowing(std::string_view text) const {
    int n = 0;
    for (const auto& read : keys.reads) n += PageShows(read.second, text) ? 1 : 0;
    return n;
  }
  // How many times a text prompt came up: the frames showing its title over
  // an answer field still empty.
  int PromptsShown(std::string_view title) const {
    int n = 0;
    for (const auto& read : keys.reads) {
      bool empty_field = true;
      for (int column = 25; column <= 54; ++column)
        empty_field &= read.second.at(12, column).ch == 176;
      n += empty_field && PageShows(read.second, title) ? 1 : 0;
    }
    return n;
  }
  // Rows first to last of a page, for comparing whole rows.
  static std::vector<std::string> RowsOf(const Page& page, int first, int last) {
    std::vector<std::string> rows = PageRows(page);
    return {rows.begin() + first - 1, rows.begin() + last};
  }
  static std::vector<std::string> Names(const std::vector<UserRecord>& rows) {
    std::vector<std::string> names;
    for (const UserRecord& u : rows) names.push_back(u.name.Trimmed());
    return names;
  }

  std::optional<Table> users;

 private:
  std::string script_;
};

}  // namespace quilop::testing
