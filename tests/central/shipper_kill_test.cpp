// The shipping side killed with SIGKILL at random moments, over many rounds,
// among them right between the server's COMMIT and the local record of it:
// no closed line is lost and none is stored twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "central_fixture.h"
#include "platform/storage/slot_file.h"
#include "records/day_files.h"

namespace quilop {
namespace {

using testing::ProductLine;

class ShipperKilled : public testing::CentralTest {};

TEST_F(ShipperKilled, AtRandomMomentsNoLineIsLostNoneDoubled) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const std::map<std::string, std::string> options = TillOptions();
  int killed_after_commit = 0;
  int killed_from_outside = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    // The cashier closes a receipt or three, on one of two days.
    const std::string day = round % 7 == 3 ? "060324" : "050324";
    std::vector<std::vector<SaleLineRecord>> receipts(1 + rng() % 3);
    for (auto& r : receipts)
      for (unsigned i = 0; i < 1 + rng() % 5; ++i)
        r.push_back(ProductLine("BIR", "Birra", 3000 + static_cast<std::int32_t>(rng() % 100), 1));
    SellClosed(day, receipts);

    const unsigned child_seed = static_cast<unsigned>(rng());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::mt19937 child_rng(child_seed);
      central::ShipWatch watch;
      central::Shipper::Options o;
      o.batch = 2;
      o.after_commit = [&] {
        if (child_rng() % 3 == 0) {
          [[maybe_unused]] ssize_t n = write(pipe_fds[1], "k", 1);
          raise(SIGKILL);
        }
      };
      try {
        central::Shipper s(options, watch, o);
        for (int i = 0; i < 100 && s.Round(); ++i) {
        }
      } catch (...) {
      }
      _exit(0);
    }
    // Every other round it is also killed from outside, whatever it is
    // doing; otherwise it runs until it kills itself after a COMMIT or is
    // done.
    if (round % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
      if (kill(pid, SIGKILL) == 0) ++killed_from_outside;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(pipe_fds[1]);
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) killed_after_commit += static_cast<int>(n);
  close(pipe_fds[0]);
  EXPECT_GT(killed_after_commit, 0) << "no kill fell between a COMMIT and its record";

  // A shipper that is left alone finishes the work.
  central::Shipper s(options, watch_, {});
  ShipAll(s);
  ASSERT_EQ(s.status().state, "ok") << s.status().reason;
  std::int64_t total = 0;
  for (const char* day : {"050324", "060324"}) {
    SlotFile file = OpenDaySalesFile(testing::NoRetry(), day, SlotFile::Mode::kReadOnly, FileEnv::Real());
    const std::int64_t slots = file.SlotCount();
    total += slots;
    pq::Result r = admin_.Exec("SELECT slot, line FROM quilop.sale_lines WHERE day = $1 ORDER BY slot",
                               pq::Params().Text(day));
    ASSERT_EQ(r.Rows(), slots) << day;
    for (int i = 0; i < r.Rows(); ++i) {
      EXPECT_EQ(r.Int(i, 0), i + 1);
      EXPECT_EQ(r.Bytes(i, 1), file.Read(i + 1)) << day << " slot " << i + 1;
    }
  }
  EXPECT_EQ(ServerCount(), total);
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.conflicts").Int(0, 0), 0);
  RecordProperty("killed_after_commit", killed_after_commit);
  RecordProperty("killed_from_outside", killed_from_outside);
}

}  // namespace
}  // namespace quilop
