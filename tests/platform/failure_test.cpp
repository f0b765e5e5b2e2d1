/*
 * Checks how failure numbers are told apart, derived from errno and used to decide on a retry. A
 * failure of the not-ready kind goes to the trap, and the work runs again when the trap returns; a
 * missing file instead leaves the retry unit as an exception after one attempt.
 */
#include "platform/failure.h"

#include <cerrno>

#include "support/test_support.h"

namespace quilop {
namespace {

TEST(Failures, OnlyTheFourDeviceNumbersAreNotReady) {
  for (int n = 0; n < 100; ++n) {
    bool not_ready = n == 24 || n == 25 || n == 57 || n == 71;
    EXPECT_EQ(IsDeviceNotReady(n), not_ready) << n;
  }
}

// The numbers users read out: they must not drift.
TEST(Failures, OperatingSystemErrors) {
  struct Case {
    int err;
    int number;
  };
  const Case cases[] = {
      {ENOENT, failure::kFileNotFound},   {ENOTDIR, failure::kPathNotFound},
      {EACCES, failure::kPermissionDenied}, {EROFS, failure::kPermissionDenied},
      {ENOSPC, failure::kDiskFull},       {EFBIG, failure::kDiskFull},
      {EISDIR, failure::kPathAccess},     {EMFILE, failure::kTooManyFiles},
      {ENXIO, failure::kDeviceFault},     {ENODEV, failure::kDeviceFault},
      {EIO, failure::kDeviceIo},          {EBUSY, failure::kDeviceTimeout},
      {ETIMEDOUT, failure::kDeviceTimeout}, {EXDEV, failure::kDeviceUnavailable},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureFromErrno(c.err), c.number) << c.err;
}

// Records every retry it is asked for and always answers "retry".
struct CountingTrap : DeviceTrap {
  // Filled in call order and not cleared, so the second half of the retry test still expects the
  // two entries of the first.
  std::vector<int> numbers;
  void DeviceNotReady(int number, Device) override { numbers.push_back(number); }
};

TEST(Failures, ARetryUnitRepeatsOnlyNotReadyFailures) {
  CountingTrap trap;
  int attempts = 0;
  // Attempt 1 fails with a timeout, attempt 2 with an input/output failure, and attempt 3 returns
  // 42, which Unit passes on.
  int result = Retry(trap, Device::kDisk).Unit([&] {
    if (++attempts < 3) throw Failure(attempts == 1 ? failure::kDeviceTimeout : failure::kDeviceIo);
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(trap.numbers, (std::vector<int>{failure::kDeviceTimeout, failure::kDeviceIo}));

  attempts = 0;
  try {
    Retry(trap, Device::kDisk).Unit([&] {
      ++attempts;
      throw Failure(failure::kFileNotFound);
    });
    FAIL() << "the failure should pass through";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kFileNotFound);
  }
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(trap.numbers.size(), 2u);
}

}  // namespace
}  // namespace quilop
