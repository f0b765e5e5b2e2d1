// The data folder as the real programs keep it: one desk at a time, no
// printer that is one of its files, no file half-replaced by a killed
// quilop-init, no special file that hangs the desk.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "desk/error_trap.h"
#include "e2e/e2e_support.h"
#include "install/installer.h"
#include "platform/storage/table_store.h"
#include "records/config_record.h"
#include "records/password.h"
#include "records/products_table.h"
#include "records/users_table.h"
#include "screens/users/login.h"
#include "support/test_support.h"

extern char** environ;

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// Every entry of the folder with its content, to tell that nothing changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadAll(entry.path());
  return files;
}

class DataFolderEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { data = PrepareDataFolder(folder.path() / "dati"); }
  TempFolder folder;
  fs::path data;
};

TEST_F(DataFolderEndToEnd, ASecondDeskInTheSameFolderSaysSoAndWritesNothing) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  DeskSession first(data);
  ASSERT_TRUE(first.tmux().WaitFor("Inserire nome")) << first.tmux().CaptureText();
  const auto before = Snapshot(data);

  DeskSession second(data);
  EXPECT_EQ(second.ExitCode(), exit_code::kFolderInUse) << second.tmux().CaptureText();
  const std::vector<std::string> rows = second.tmux().Capture();
  EXPECT_EQ(rows[0], "quilop: un'altra cassa sta già usando questa cartella dei dati");
  EXPECT_EQ(rows[1], "EXIT=6");
  EXPECT_EQ(Snapshot(data), before);

  // quilop-init keeps out too, before it asks for a password.
  const Ran init = RunInit("--force " + Quoted(data.string()), std::nullopt);
  EXPECT_EQ(init.status, 3) << init.output;
  EXPECT_NE(init.output.find("una cassa (o un altro quilop-init) sta usando la cartella"), std::string::npos)
      << init.output;
  EXPECT_EQ(init.output.find("Password"), std::string::npos) << init.output;
  EXPECT_EQ(Snapshot(data), before);

  // The first desk goes on as if nothing happened, and once it has ended the
  // folder is free again.
  ASSERT_TRUE(first.Answer("Inserire nome", "Supervisor"));
  ASSERT_TRUE(first.Answer("tentativo #1", kTestPassword));
  ASSERT_TRUE(first.WaitForMainMenu());
  first.tmux().SendKeys({"Escape"});
  EXPECT_EQ(first.ExitCode(), exit_code::kNormal) << first.tmux().CaptureText();
  DeskSession third(data);
  EXPECT_TRUE(third.LogIn("Supervisor", kTestPassword));
}

TEST_F(DataFolderEndToEnd, AKilledDeskLeavesTheFolderFree) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  {
    DeskSession killed(data);
    ASSERT_TRUE(killed.LogIn("Supervisor", kTestPassword));
    // The pane's shell runs quilop as its child.
    const pid_t quilop = ChildOf(killed.tmux().PanePid());
    ASSERT_GT(quilop, 0);
    ASSERT_EQ(::kill(quilop, SIGKILL), 0);
    // Gone once the shell has reaped it (it left the terminal raw, so the
    // shell's EXIT line is no help).
    ASSERT_TRUE(killed.tmux().WaitUntil([&](const auto&) { return ::kill(quilop, 0) != 0; }));
  }
  DeskSession next(data);
  EXPECT_TRUE(next.LogIn("Supervisor", kTestPassword));
}

TEST_F(DataFolderEndToEnd, APrinterNamedAfterADeskFileIsRefusedByTheInstaller) {
  const auto before = Snapshot(data);
  for (const fs::path& target : {data, folder.path() / "nuova"}) {
    SCOPED_TRACE(target);
    // (An absolute name would be longer than the 30 characters a printer
    // name may have, in the test's folder.)
    for (const std::string& printer : {std::string("users.dat"), std::string("./Article.dat"),
                                       "../" + target.filename().string() + "/quilop.cfg"}) {
      SCOPED_TRACE(printer);
      const Ran r = RunInit("--printer " + Quoted(printer) + " " + Quoted(target.string()));
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find("nome della stampante non accettato: "), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(" è un file della cassa"), std::string::npos) << r.output;
    }
  }
  EXPECT_EQ(Snapshot(data), before);
  EXPECT_FALSE(fs::exists(folder.path() / "nuova"));
  EXPECT_EQ(RunInit("--printer /dev/usb/lp0 " + Quoted((folder.path() / "nuova").string())).status, 0);
}

TEST_F(DataFolderEndToEnd, APrinterInAFolderThatIsNotThereIsRefusedByTheInstaller) {
  const auto before = Snapshot(data);
  const Ran r = RunInit("--printer nodir/x.txt " + Quoted(data.string()));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("nome della stampante non accettato: la cartella nodir non esiste"), std::string::npos)
      << r.output;
  EXPECT_EQ(Snapshot(data), before);
  // The folder is the one inside the data folder.
  fs::create_directory(data / "stampe");
  const Ran fine = RunInit("--printer stampe/x.txt " + Quoted(data.string()));
  EXPECT_EQ(fine.status, 0) << fine.output;
}

TEST_F(DataFolderEndToEnd, ForceKeepsEveryFileItReplacesAndSaysSo) {
  const auto before = Snapshot(data);
  const Ran r = RunInit("--force --festival Nuova " + Quoted(data.string()), "Cambiata1");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const auto& [name, content] : before) {
    SCOPED_TRACE(name);
    EXPECT_NE(r.output.find(name + ": scritto; il precedente è ora " + name + ".bak"), std::string::npos)
        << r.output;
    EXPECT_EQ(ReadAll(data / (name + ".bak")), content);
  }
  InFolder(data, [] {
    Table old_users(std::string(kUsersFile) + ".bak", kUsersTable, UserLayout());
    old_users.SelectIndex(kNameIndex);
    EXPECT_TRUE(PasswordMatches(kTestPassword, UserFromRow(old_users.Retrieve()).passwd.View()));
    Table users = OpenUsersTable(testing::NoRetry());
    ASSERT_EQ(users.RecordCount(), 1);
    users.SelectIndex(kNameIndex);
    EXPECT_TRUE(PasswordMatches("Cambiata1", UserFromRow(users.Retrieve()).passwd.View()));
  });
  EXPECT_EQ(DecodeConfig(ReadAll(data / kConfigFile)).festival_name.Trimmed(), "Nuova");
}

// quilop-init --force killed at random moments: after each kill the folder
// has a users table the login accepts, with the old supervisor password or
// the new one, and every other file whole.
TEST_F(DataFolderEndToEnd, KilledAtAnyMomentForceLeavesAFolderOneCanLogInTo) {
  const std::string init = TmuxSession::Program("quilop-init").string();
  const std::string target = data.string();
  const char* const passwords[] = {kTestPassword, "Nuova1", "Nuova2"};

  // Starts quilop-init --force with the password on its standard input.
  auto start = [&](const char* password) {
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    const std::string line = std::string(password) + "\n";
    EXPECT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(in[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {init.c_str(), "--force", "--demo", target.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, init.c_str(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    return pid;
  };

  // How long a whole run takes here, so the kills spread over all of it.
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  const pid_t first = start(passwords[1]);
  ASSERT_GT(first, 0);
  ::waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, run.count());
  int killed_midway = 0;
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const pid_t pid = start(passwords[1 + i % 2]);
    // Never kill(-1): that is every process the tests' user may signal.
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killed_midway;

    InFolder(data, [&] {
      Table users = OpenUsersTable(testing::NoRetry());
      const std::optional<UserRecord> supervisor = FindUserByName(users, "Supervisor");
      ASSERT_TRUE(supervisor.has_value());
      // Each check costs a key derivation: the likeliest password first.
      bool accepted = false;
      for (const char* p : {passwords[1 + i % 2], passwords[2 - i % 2], passwords[0]})
        if ((accepted = PasswordMatches(p, supervisor->passwd.View()))) break;
      EXPECT_TRUE(accepted);
      EXPECT_EQ(users.RecordCount(), 1);
      EXPECT_EQ(ReadAll(kMainMenuFile), MainMenuText());
      EXPECT_EQ(ReadAll(kSetupMenuFile), SetupMenuText());
      EXPECT_EQ(ReadAll(kConfigFile).size(), kConfigRecordSize);
      Table products = OpenProductsTable(testing::NoRetry());
      products.SelectIndex(kCodeIndex);
      EXPECT_EQ(products.RecordCount(), static_cast<long>(DemoCatalogue().size()));
    });
  }
  // Most kills land in the middle of a run; the test means nothing if none did.
  EXPECT_GT(killed_midway, 0);
  RecordProperty("killed_midway", killed_midway);

  // What the kills left behind goes at the next whole run.
  ::waitpid(start(passwords[0]), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find('~'), std::string::npos) << name;
    EXPECT_EQ(name.find("-journal"), std::string::npos) << name;
  }
}

TEST_F(DataFolderEndToEnd, ANamedPipeInPlaceOfTheSettingsEndsWithANumberInsteadOfHanging) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  fs::remove(data / kConfigFile);
  ASSERT_EQ(::mkfifo((data / kConfigFile).c_str(), 0644), 0);
  DeskSession desk(data);
  EXPECT_EQ(desk.ExitCode(), exit_code::kFailure) << desk.tmux().CaptureText();
  EXPECT_EQ(desk.tmux().Capture()[0], "Errore non controllato N. 54") << desk.tmux().CaptureText();
}

}  // namespace
}  // namespace quilop::testing
