// A copy of the catalogue killed with SIGKILL at random moments, over many
// rounds (about a third of them right before the rename, one in five of
// them there for sure): the till is left with the old catalogue or the new
// one, whole, never a mixture, and a copy left alone then catches up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <algorithm>
#include <thread>

#include "festival_fixture.h"

namespace quilop {
namespace {

using testing::Product;
using testing::StoredProducts;

// SQLite's own check of the whole file, by its command-line shell (the
// table store's library is the storage room's alone).
std::string IntegrityCheck(const std::string& file) {
  std::string out = testing::Shell("sqlite3 -readonly " + file + " 'PRAGMA integrity_check' 2>&1").output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Catalogue number n: 300 products whose prices and count tell it apart.
std::vector<ProductRecord> CatalogueNumber(int n) {
  std::vector<ProductRecord> out;
  for (int i = 0; i < 300 + n % 5; ++i) {
    std::string code = std::to_string(i);
    code.insert(0, 3 - code.size(), '0');
    out.push_back(Product(code, "Prodotto " + std::to_string(i), 1000 + i + 100000 * n));
  }
  return out;
}

class CatalogueKilled : public testing::FestivalTest {};

TEST_F(CatalogueKilled, AtRandomMomentsTheOldOrTheNewCatalogueWholeThenItCatchesUp) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::map<std::string, std::string> options = Options(1);
  std::vector<std::vector<ProductRecord>> wholes;  // every catalogue the till may hold
  {
    testing::FestivalTest::At here(folders_[1]);
    testing::MakeCatalogue(CatalogueNumber(0));
    wholes.push_back(StoredProducts());
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int killed_before_replace = 0;
  constexpr int kRounds = 30;
  for (int round = 1; round <= kRounds; ++round) {
    // The store moves on to a new catalogue.
    central::LoadProducts(admin_, CatalogueNumber(round));
    wholes.push_back(CatalogueNumber(round));
    const unsigned child_seed = static_cast<unsigned>(rng());
    // One round in five is cut right before the rename for sure, so a slow
    // machine, whose copies outlast the random waits, still tries that moment.
    const bool at_the_rename = round % 5 == 0;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::mt19937 child_rng(child_seed);
      try {
        std::filesystem::current_path(folders_[1]);
        pq::Connection c = pq::Connection::Open(options);
        central::CopyOptions o;
        o.before_replace = [&] {
          if (at_the_rename || child_rng() % 3 == 0) {
            [[maybe_unused]] ssize_t n = write(pipe_fds[1], "k", 1);
            raise(SIGKILL);
          }
        };
        central::CopyDown(c, o);
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    if (at_the_rename) {
      // However slow the machine, this round's copy dies at the rename
      // itself; a copy that never gets there is ended after 20 s.
      for (int waited = 0; waited < 2000 && waitpid(pid, &status, WNOHANG) == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (kill(pid, SIGKILL) == 0) waitpid(pid, &status, 0);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 150000));
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }

    testing::FestivalTest::At here(folders_[1]);
    ASSERT_EQ(IntegrityCheck("ARTICLE.DAT"), "ok") << "round " << round;
    const std::vector<ProductRecord> now = StoredProducts();
    ASSERT_NE(std::find(wholes.begin(), wholes.end(), now), wholes.end()) << "round " << round << ": a catalogue no copy ever was, " << now.size()
                                   << " products";
  }
  close(pipe_fds[1]);
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) killed_before_replace += static_cast<int>(n);
  close(pipe_fds[0]);
  EXPECT_GT(killed_before_replace, 0) << "no kill fell between building a copy and putting it in place";

  // Left alone, the copy catches up with the store.
  Round(1);
  EXPECT_EQ(ProductsAt(1), CatalogueNumber(kRounds));
  testing::FestivalTest::At here(folders_[1]);
  EXPECT_EQ(central::ReadLocalVersions(), central::ServerVersions(admin_));
}

}  // namespace
}  // namespace quilop
