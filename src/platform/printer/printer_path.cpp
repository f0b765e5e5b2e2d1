// The printer named by a path: a device (/dev/usb/lp0), a named pipe (a
// print queue reading it) or a file, relative to the data folder or
// absolute. A regular file is replaced at each opening and holds what was
// printed since. Each line is written whole in one write where the device
// takes it; a retry sends only the rest of a line that stopped half-way. A
// file takes a whole printout in one write at its end (nobody reads it line
// by line, and a receipt is one write instead of thirty), the rest of it
// written again on a retry when a full disk stopped it half-way.
//
// A device counts as not ready when it is switched off or unplugged (its
// /dev node missing, ENXIO, ENODEV), out of paper (ENOSPC from the lp
// drivers), failing (EIO), busy (EBUSY, EAGAIN), or when it takes no data
// for the device timeout; a named pipe with no queue reading it is a printer
// switched off. A parallel or USB printer is also asked for its status lines
// before each printout, so one out of paper or off line is seen before the
// first line, not half-way.
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/printer/printer_channel.h"

namespace quilop {
namespace {

constexpr int kBackoffMs = 20;
// The character devices of printers with status lines: the parallel port
// printers (/dev/lp*) and the USB printer class (/dev/usb/lp0 to lp15).
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;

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

class PathChannel : public PrinterChannel {
 public:
  PathChannel(std::string path, bool read_status, PrinterEnv& env, int timeout_ms, bool two_way)
      : PrinterChannel(timeout_ms), path_(std::move(path)), read_status_(read_status), two_way_(two_way), env_(env) {
    Open();
  }
  ~PathChannel() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void BeginPrintout() override {
    if (fd_ < 0) Open();
    if (read_status_) CheckStatus();
  }

  void Send(std::string_view bytes, std::size_t& sent) override {
    if (fd_ < 0) Open();
    if (!is_device_) {
      pending_.append(bytes.substr(sent));
      sent = bytes.size();
      return;
    }
    while (sent < bytes.size()) SendSome(bytes, sent);
  }

  // A printer that is a file in the data folder is put on the disk with
  // each printout. Beside the printout itself, that keeps the file system
  // whole: on FAT (a USB stick) the clusters a file lets go of are free for
  // the next file as soon as any file is synced, while the file's own entry,
  // which still names them, is written only with the file; a power cut
  // would leave two files on the same clusters, and the check empties one
  // of them (a receipt counter, as the power-cut tests found).
  void EndPrintout() override {
    if (fd_ < 0 || is_device_) return;
    WritePending();
    SyncFile();
  }

  std::optional<std::string> Ask(std::string_view request, std::size_t answer_size, int timeout_ms) override {
    if (fd_ < 0) Open();
    if (!readable_) return std::nullopt;
    std::size_t sent = 0;
    while (sent < request.size()) SendSome(request, sent);
    std::string answer;
    if (!ReadAnswer(fd_, answer_size, timeout_ms, answer) || answer.size() < answer_size)
      throw Failure(failure::kDeviceTimeout, "no answer to the status request: " + path_);
    return answer;
  }

  void Close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
      // Too late to retry anything: the printout is gone either way.
      throw Failure(FailureFromErrno(errno), "chiusura della stampante");
    }
  }

  void Abandon(std::string_view last) noexcept override {
    if (fd_ < 0) return;
    if (!is_device_) {
      // A file never waits: what the printout had goes with the last line.
      pending_.append(last);
      std::size_t done = 0;
      while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      pending_.clear();
      last = {};
    }
    if (!last.empty()) (void)WriteWithoutSigpipe(fd_, last.data(), last.size());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  void Open();
  void WritePending();
  void SyncFile();
  void CheckStatus();
  void SendSome(std::string_view bytes, std::size_t& sent);

  std::string path_;
  bool read_status_;
  bool two_way_;  // a character device is opened for reading its answers too
  PrinterEnv& env_;
  int fd_ = -1;
  bool is_device_ = false;  // anything but a regular file
  bool readable_ = false;   // open for reading: Ask hears the printer
  std::string pending_;     // a file's printout, written at its end
};

void PathChannel::Open() {
  // Never O_CREAT at first: a printer node missing under /dev means the
  // printer is unplugged, and must not be replaced by a regular file there.
  // O_NONBLOCK keeps the opening of a pipe without reader, or of a serial
  // line without carrier, from hanging; O_NOCTTY keeps a serial printer from
  // becoming the program's terminal.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  // Only a character device is opened for reading as well: a pipe opened so
  // would never miss its reader, a file has nothing to say.
  struct stat before;
  readable_ = two_way_ && ::stat(path_.c_str(), &before) == 0 && S_ISCHR(before.st_mode);
  int fd = -1;
  if (readable_) {
    fd = ::open(path_.c_str(), (kFlags & ~O_WRONLY) | O_RDWR);
    if (fd < 0 && errno == EACCES) readable_ = false;  // may write, not read: no answers
  }
  if (!readable_) fd = ::open(path_.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (UnderDev(path_)) throw Failure(failure::kDeviceFault, "stampante non collegata: " + path_);
    fd = ::open(path_.c_str(), kFlags | O_CREAT, 0644);
  }
  if (fd < 0) {
    int err = errno;
    // Opening errors of a device are the device's (switched off, busy);
    // those of a file keep their file meaning (ENOSPC is a full disk).
    struct stat st;
    bool device = ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    throw Failure(device ? DeviceFailure(err) : FailureFromErrno(err), "stampante " + path_);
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
  // The emptied file on the disk at once, for the reason EndPrintout gives.
  if (!is_device_) SyncFile();
}

// What a full disk stopped half-way is written from where it stopped.
void PathChannel::WritePending() {
  while (!pending_.empty()) {
    const ssize_t n = ::write(fd_, pending_.data(), pending_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure(FailureFromErrno(errno), "file della stampante " + path_);
    }
    pending_.erase(0, static_cast<std::size_t>(n));
  }
}

void PathChannel::SyncFile() {
  while (env_.SyncFile(fd_) != 0) {
    if (errno == EINTR) continue;
    // EINVAL: a file system that keeps nothing to sync.
    if (errno == EINVAL) return;
    throw Failure(FailureFromErrno(errno), "printer " + path_);
  }
}

void PathChannel::CheckStatus() {
  std::optional<int> status = env_.DeviceStatus(fd_);
  if (!status) return;
  if (*status & lp_status::kPaperOut) throw Failure(failure::kDeviceFault, "stampante senza carta: " + path_);
  if (!(*status & lp_status::kSelected)) throw Failure(failure::kDeviceFault, "stampante fuori linea: " + path_);
  if (!(*status & lp_status::kNoError)) throw Failure(failure::kDeviceIo, "la stampante segnala un errore: " + path_);
}

// Only for devices and pipes: a file's bytes wait for the printout's end.
void PathChannel::SendSome(std::string_view bytes, std::size_t& sent) {
  // A device is written without blocking; when it takes nothing, wait for it
  // in poll up to the device timeout. Some drivers do not support poll (it
  // answers "ready" at once), so a refused write after "ready" backs off a
  // little instead of spinning.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  bool refused_after_ready = false;
  for (;;) {
    ssize_t n = WriteWithoutSigpipe(fd_, bytes.data() + sent, bytes.size() - sent);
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
      throw Failure(DeviceFailure(err), "stampante " + path_);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw Failure(failure::kDeviceTimeout, "la stampante non prende dati: " + path_);
    if (refused_after_ready) {
      ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, kBackoffMs)));
      refused_after_ready = false;
      continue;
    }
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) throw Failure(FailureFromErrno(errno), "attesa della stampante");
    if (ready == 0) throw Failure(failure::kDeviceTimeout, "la stampante non prende dati: " + path_);
    refused_after_ready = ready > 0;
  }
}

}  // namespace

std::optional<int> PrinterEnv::DeviceStatus(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  unsigned major_number = major(st.st_rdev);
  bool printer = major_number == kParallelPrinterMajor ||
                 (major_number == kUsbMajor && minor(st.st_rdev) < kUsbPrinterMinors);
  if (!printer) return std::nullopt;
  int status = 0;
  // A printer that cannot answer is left to the writes to find out about.
  if (::ioctl(fd, LPGETSTATUS, &status) != 0) return std::nullopt;
  return status;
}

int PrinterEnv::SyncFile(int fd) { return ::fsync(fd); }

PrinterEnv& PrinterEnv::Real() {
  // Holds nothing: one object for every caller, chosen by main for the desk.
  static PrinterEnv env;
  return env;
}

std::unique_ptr<PrinterChannel> OpenPathChannel(const std::string& path, bool read_status,
                                                PrinterEnv& env, int timeout_ms, bool two_way) {
  return std::make_unique<PathChannel>(path, read_status, env, timeout_ms, two_way);
}

bool ReadAnswer(int fd, std::size_t size, int timeout_ms, std::string& answer) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (answer.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw Failure(FailureFromErrno(errno), "printer poll");
    }
    if (ready == 0) return true;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - answer.size()));
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw Failure(DeviceFailure(errno), "printer read");
    // Ready, yet nothing to read (a driver without poll): not a spin.
    ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, kBackoffMs)));
  }
  return true;
}

// The signal is held back during the write and taken if it came, so the
// write just fails with EPIPE and a pending SIGPIPE of someone else stays.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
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

}  // namespace quilop
