// Deleting all users killed with SIGKILL at random moments: whatever moment
// the kill comes, the folder holds a users table that the login accepts,
// with either every old user or the new supervisor alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "desk/error_trap.h"
#include "platform/clock.h"
#include "screens/users/login.h"
#include "screens/users/user_admin.h"
#include "support/desk_fixture.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;
using testing::MakeUsersTable;
using testing::StoredUsers;

// A desk in a child process running "delete all users" to its end, then
// leaving at once (no test code runs in the child). The new supervisor gets
// no password: hashing one would take most of the command's time, and the
// kills are meant for the file work.
pid_t StartDeleteAll() {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 0;
  try {
    testing::ScriptedConsole screen("s1{Enter}{Enter}x");
    FixedClock clock;
    ErrorTrap trap(screen.con);
    Desk desk(screen.con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
    Table users = OpenUsersTable(testing::NoRetry());
    DeleteAllUsers(desk, users);
  } catch (...) {
    code = 1;
  }
  ::_exit(code);
}

// Lets the login in the current folder run on the name alone; true when it
// granted access.
bool LoginAccepts(std::string_view name) {
  // The key after the name is for the box of a name not found.
  testing::ScriptedConsole screen(std::string(name) + "{Enter}x");
  FixedClock clock;
  ErrorTrap trap(screen.con);
  Desk desk(screen.con, clock, trap, FileEnv::Real(), PrinterEnv::Real());
  try {
    Login(desk);
  } catch (const ProgramEnd&) {
    return false;
  } catch (const Failure& f) {
    ADD_FAILURE() << "the login failed with " << f.number() << ": " << f.what();
    return false;
  }
  return desk.current_user.name.Trimmed() == name;
}

// The users the folder's table holds, or a failure of the test when it
// cannot be read as a users table.
std::vector<UserRecord> UsersLeft() {
  try {
    return StoredUsers();
  } catch (const Failure& f) {
    ADD_FAILURE() << "no users table: failure " << f.number() << ": " << f.what();
    return {};
  }
}

TEST(DeleteAllUsersKill, AKillAtAnyMomentLeavesTheOldUsersOrTheNewSupervisor) {
  testing::TempFolder folder;
  MakeUsersTable({{"Supervisor", "", 2, "000"}, {"Mario", "", 0, "001"}, {"Anna", "", 1, "002"}});
  const std::vector<UserRecord> old_users = StoredUsers();
  const std::string old_table = testing::ReadFile(kUsersFile);

  // Each run in a folder of its own holding the old table.
  int run = 0;
  auto next_folder = [&] {
    const fs::path dir = folder.path() / ("run" + std::to_string(++run));
    fs::create_directory(dir);
    fs::current_path(dir);
    testing::WriteFile(kUsersFile, old_table);
  };

  // One run to its end: how long the command takes here, and what it leaves.
  next_folder();
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(StartDeleteAll(), &status, 0);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<UserRecord> new_users = StoredUsers();
  ASSERT_EQ(new_users.size(), 1u);
  ASSERT_TRUE(LoginAccepts("Supervisor"));

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took) * 6 / 5;
  std::uniform_int_distribution<long> moment(0, span.count());
  int kept_old = 0, got_new = 0;
  for (int trial = 0; trial < 80; ++trial) {
    next_folder();
    const pid_t child = StartDeleteAll();
    // Never kill(-1): that is every process the tests' user may signal.
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);

    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(fs::exists(kUsersFile));
    const std::vector<UserRecord> left = UsersLeft();
    if (left == old_users) {
      ++kept_old;
      ASSERT_TRUE(LoginAccepts("Mario"));
    } else {
      ASSERT_EQ(left, new_users);
      ++got_new;
      ASSERT_TRUE(LoginAccepts("Supervisor"));
      ASSERT_FALSE(LoginAccepts("Mario"));
    }
  }
  fs::current_path(folder.path());
  RecordProperty("old_users_kept", kept_old);
  RecordProperty("new_supervisor", got_new);
  std::cout << "kills: " << kept_old << " left the old users, " << got_new
            << " the new supervisor (command " << span.count() * 5 / 6 << " us)\n";
}

}  // namespace
}  // namespace quilop
