#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/files.h"
#include "platform/fixed_text.h"

namespace quilop {
namespace {

constexpr int kBackoffMs = 20;

bool UnderDev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

// The failure a device error stands for. A few errors mean something else
// on a printer than on a disk: ENOSPC is the lp drivers' "out of paper",
// EPIPE a print queue that stopped reading the pipe.
int DeviceFailure(int err) {
  switch (err) {
    case ENOSPC:
    case EPIPE: return failure::kDeviceFault;
    default: return FailureFromErrno(err);
  }
}

// A descriptor of an unplugged device never works again: it has to be
// opened anew once the printer is back.
bool IsDeadDescriptor(int err) { return err == ENODEV || err == ENXIO || err == EBADF; }

// Writes without letting a vanished pipe reader's SIGPIPE end the program:
// the signal is held back during the write and taken if it came, so the
// write just fails with EPIPE.
ssize_t WriteHoldingSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  ssize_t n = ::write(fd, data, size);
  int err = errno;
  if (!was_pending) {
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = err;
  return n;
}

}  // namespace

Printer::Printer(std::string_view name, DeviceTrap& trap) : trap_(trap) {
  std::string trimmed = TrimRight(name);
  if (trimmed.empty()) throw Failure(failure::kBadFileName, "no printer name");
  path_ = ResolveName(trimmed);
  RetryWhileNotReady(trap_, [this] { Open(); });
}

Printer::~Printer() {
  if (fd_ < 0) return;
  // Best effort only: a destructor must not throw, and it may run while a
  // failure unwinds, when asking the user anything is out of place.
  if (!line_.empty()) {
    std::string bytes = line_ + "\r\n";
    (void)WriteHoldingSigpipe(fd_, bytes.data(), bytes.size());
  }
  ::close(fd_);
}

void Printer::Open() {
  // Never O_CREAT at first: a printer node missing under /dev means the
  // printer is unplugged, and must not be replaced by a regular file there.
  // O_NONBLOCK keeps the opening of a pipe without reader, or of a serial
  // line without carrier, from hanging; O_NOCTTY keeps a serial printer from
  // becoming the program's terminal.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path_.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (UnderDev(path_)) throw Failure(failure::kDeviceFault, "printer not connected: " + path_);
    fd = ::open(path_.c_str(), kFlags | O_CREAT, 0644);
  }
  if (fd < 0) {
    int err = errno;
    // Opening errors of a device are the device's (switched off, busy);
    // those of a file keep their file meaning (ENOSPC is a full disk).
    struct stat st;
    bool device = ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    throw Failure(device ? DeviceFailure(err) : FailureFromErrno(err), "printer " + path_);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw Failure(FailureFromErrno(err));
  }
  is_device_ = !S_ISREG(st.st_mode);
  if (!is_device_) {
    // A printer file holds one printout: the one that starts now. Writes to
    // a file simply block until done.
    if (::ftruncate(fd, 0) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      int err = errno;
      ::close(fd);
      throw Failure(FailureFromErrno(err));
    }
  }
  fd_ = fd;
}

void Printer::Print(std::string_view text) {
  if (closed_) throw Failure(failure::kBadFileNumber, "printer closed");
  line_ += text;
}

void Printer::TabTo(int column) {
  if (closed_) throw Failure(failure::kBadFileNumber, "printer closed");
  if (column < 1) throw Failure(failure::kIllegalCall, "tab column");
  auto target = static_cast<std::size_t>(column - 1);  // characters before column n
  if (line_.size() > target) PrintLine();
  line_.resize(target, ' ');
}

void Printer::PrintLine(std::string_view text) {
  if (closed_) throw Failure(failure::kBadFileNumber, "printer closed");
  std::string bytes = std::move(line_);
  line_.clear();
  bytes += text;
  bytes += "\r\n";
  WriteLine(bytes);
}

void Printer::Close() {
  if (closed_) return;
  if (!line_.empty()) PrintLine();
  closed_ = true;
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    // Too late to retry anything: the printout is gone either way.
    throw Failure(FailureFromErrno(errno), "printer close");
  }
}

void Printer::WriteLine(const std::string& bytes) {
  // What went out stays out: a retry sends only the rest of the line, so a
  // printer that failed halfway never prints the first half twice.
  std::size_t sent = 0;
  RetryWhileNotReady(trap_, [&] {
    if (fd_ < 0) Open();
    while (sent < bytes.size()) SendSome(bytes, sent);
  });
}

void Printer::SendSome(const std::string& bytes, std::size_t& sent) {
  if (!is_device_) {
    ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0) {
      if (errno == EINTR) return;
      throw Failure(FailureFromErrno(errno), "printer file " + path_);
    }
    sent += static_cast<std::size_t>(n);
    return;
  }
  // A device is written without blocking; when it takes nothing, wait for it
  // in poll up to the device timeout. Some drivers do not support poll (it
  // answers "ready" at once), so a refused write after "ready" backs off a
  // little instead of spinning.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  bool refused_after_ready = false;
  for (;;) {
    ssize_t n = WriteHoldingSigpipe(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      int err = errno;
      if (IsDeadDescriptor(err)) {
        ::close(fd_);
        fd_ = -1;
      }
      throw Failure(DeviceFailure(err), "printer " + path_);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw Failure(failure::kDeviceTimeout, "printer takes no data: " + path_);
    if (refused_after_ready) {
      ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, kBackoffMs)));
      refused_after_ready = false;
      continue;
    }
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) throw Failure(FailureFromErrno(errno), "printer poll");
    if (ready == 0) throw Failure(failure::kDeviceTimeout, "printer takes no data: " + path_);
    refused_after_ready = ready > 0;
  }
}

}  // namespace quilop
