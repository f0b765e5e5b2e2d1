// libpq is opened only where a central store is used (platform/central/
// pq.cpp, dlopen): no program links it, a lone till reaches its main menu
// without it, a festival's till loads it for its store, and where it cannot
// be had the store is out of reach with the reason said. None of these
// needs a PostgreSQL server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/central/pq.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// The libraries a running quilop has mapped, as /proc tells them.
std::string MapsOfTheDesk(DeskSession& desk) {
  const pid_t quilop = ChildOf(desk.tmux().PanePid());
  if (quilop <= 0) return {};
  return ReadAll(fs::path("/proc") / std::to_string(quilop) / "maps");
}

TEST(LibpqLoading, TheClientOpensTheLibraryAndFindsEveryFunctionOrSaysWhatIsWrong) {
  EXPECT_EQ(pq::LibraryProblem(pq::kLibraryName), "");
  const std::string absent = pq::LibraryProblem("libpq-not-installed.so.5");
  EXPECT_NE(absent.find("cannot load libpq-not-installed.so.5"), std::string::npos) << absent;
  EXPECT_NE(absent.find("libpq5"), std::string::npos) << absent;
  // A library that is there but is not libpq: the first function missing.
  const std::string other = pq::LibraryProblem("libc.so.6");
  EXPECT_NE(other.find("libc.so.6 has no PQclear"), std::string::npos) << other;
}

TEST(LibpqLoading, NoProgramLinksIt) {
  for (const char* program : {"quilop", "quilop-central", "quilop-init", "quilop-export", "quilop-import",
                              "quilop-office"}) {
    SCOPED_TRACE(program);
    const fs::path path = TmuxSession::Program(program);
    if (!fs::exists(path)) continue;
    const Ran r = Shell("readelf -d " + Quoted(path.string()) + " 2>&1");
    if (r.status != 0 && r.output.find("not found") != std::string::npos) GTEST_SKIP() << "no readelf";
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("(NEEDED)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("libpq"), std::string::npos) << r.output;
  }
}

class LibpqLoadingDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    data = PrepareDataFolder(folder.path() / "dati");
  }
  TempFolder folder;
  fs::path data;
};

TEST_F(LibpqLoadingDesk, ALoneTillReachesItsMainMenuWithoutIt) {
  DeskSession desk(data);
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  const std::string maps = MapsOfTheDesk(desk);
  ASSERT_NE(maps.find("libsqlite3"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libpq"), std::string::npos) << maps;
}

TEST_F(LibpqLoadingDesk, AFestivalTillLoadsItForItsStore) {
  // A store nobody answers for: the settings are read with libpq all the same.
  std::ofstream(data / "CENTRAL.CFG") << "till=bar\nconninfo=host=127.0.0.1 port=1 dbname=festa\n";
  DeskSession desk(data);
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  EXPECT_NE(MapsOfTheDesk(desk).find("libpq.so.5"), std::string::npos);
}

// Where libpq cannot be loaded (here: /dev/null mounted over it, in a mount
// namespace of the test's own), the store is out of reach and the reason
// names the library and its package.
TEST(LibpqLoading, WithoutItTheToolSaysWhy) {
  const Ran where = Shell("ldconfig -p | sed -n 's/.*libpq\\.so\\.5 .*=> //p' | head -n 1");
  std::string library = where.output.substr(0, where.output.find('\n'));
  if (library.empty()) GTEST_SKIP() << "libpq.so.5 is not in the loader's cache";
  library = fs::canonical(library).string();
  const Ran probe = Shell("unshare -m true 2>&1");
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe.output;
  const Ran r = Shell("unshare -m sh -c " +
                      Quoted("mount --bind /dev/null " + library + " && exec " +
                             TmuxSession::Program("quilop-central").string() +
                             " --conninfo \"host=127.0.0.1 port=1 dbname=festa\" status") +
                      " 2>&1");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("cannot load libpq.so.5, the PostgreSQL client library (Debian package libpq5)"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace quilop::testing
