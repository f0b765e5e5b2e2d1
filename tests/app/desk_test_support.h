// A desk on a scripted console that keeps every frame the program waited
// on, for the start-up, login and configuration tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/desk.h"
#include "app/error_trap.h"
#include "app/installer.h"
#include "app/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/scripted_front_end.h"
#include "support/test_support.h"
#include "users/password.h"
#include "users/user_record.h"
#include "users/users.h"

namespace quilop::testing {

// The scripted front end, remembering for each key read the page that was
// on the screen while the program waited for it. on_key runs as a key is
// handed over: a test uses it to switch a printer back on "while the box
// is shown".
class RecordingFrontEnd : public ScriptedFrontEnd {
 public:
  using ScriptedFrontEnd::ScriptedFrontEnd;
  std::string ReadKey(int timeout_ms) override {
    std::string k = ScriptedFrontEnd::ReadKey(timeout_ms);
    reads.emplace_back(k, shown());
    if (on_key) on_key(k);
    return k;
  }
  std::vector<std::pair<std::string, Page>> reads;
  std::function<void(const std::string&)> on_key;
};

// True when the page shows the text somewhere (UTF-8).
inline bool PageShows(const Page& page, std::string_view text) {
  for (const std::string& row : PageRows(page))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// True when some frame the program waited on shows the text.
inline bool AnyFrameShows(const RecordingFrontEnd& keys, std::string_view text) {
  for (const auto& read : keys.reads)
    if (PageShows(read.second, text)) return true;
  return PageShows(keys.shown(), text);
}

// The page shown while the n-th key (from 0) was read.
inline const Page& FrameAtKey(const RecordingFrontEnd& keys, std::size_t n) {
  return keys.reads.at(n).second;
}

struct TestUser {
  std::string name;
  std::string password;  // "" for none; each other one costs a key derivation
  int level = 0;
  std::string code;
};

// Writes USERS.DAT with its two indexes and these rows.
inline void MakeUsersTable(const std::vector<TestUser>& users) {
  Table table = OpenUsersTable();
  table.CreateIndex("Name", false, "NAME");
  table.CreateIndex("Code", false, "CODE");
  for (const TestUser& u : users) {
    UserRecord r;
    r.name.Set(u.name);
    r.passwd.Set(PasswordForm(u.password));
    r.access_level = static_cast<std::int16_t>(u.level);
    r.code.Set(u.code);
    table.Insert(UserToRow(r));
  }
}

// Writes the menu files and the ticket form as the installer does.
inline void InstallMenus() {
  WriteFile(kMainMenuFile, MainMenuText());
  WriteFile(kReportsMenuFile, ReportsMenuText());
  WriteFile(kSetupMenuFile, SetupMenuText());
  WriteFile(kTicketFormFile, TicketFormText("Festa di prova"));
}

class DeskTest : public ::testing::Test {
 protected:
  TempFolder folder;
  RecordingFrontEnd keys;
  Console con{keys};
  FixedClock clock{"06-24-1995", "18:30:02"};
  ErrorTrap trap{con};
  Desk desk{con, clock, trap};

  // Page 0 as the user sees it.
  std::vector<std::string> Rows() const { return PageRows(con.page(0)); }
  std::string Row(int row) const { return PageRow(con.page(0), row); }
};

}  // namespace quilop::testing
