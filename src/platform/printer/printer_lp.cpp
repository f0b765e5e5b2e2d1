// A CUPS queue (lp:QUEUE): each printout is collected and handed over as one
// raw job, `lp -d QUEUE -o raw` with the printout on its standard input. lp
// is started directly with its arguments, never through a shell, in a
// session of its own: it can neither reach the desk's terminal (to ask for
// a password, say) nor get the keyboard's signals, and what it says is
// collected instead of landing on the screen. A job lp does not accept (no
// scheduler, no such queue, no lp at all) is "not ready"; the retry hands
// the whole printout over again, which CUPS had not taken.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/failure.h"
#include "platform/printer/printer_channel.h"

extern char** environ;

namespace quilop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessageLimit = 4096;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

class LpChannel : public PrinterChannel {
 public:
  LpChannel(std::string queue, int timeout_ms) : PrinterChannel(timeout_ms), queue_(std::move(queue)) {}

  void BeginPrintout() override {}
  void Send(std::string_view bytes, std::size_t& sent) override {
    job_.append(bytes.substr(sent));
    sent = bytes.size();
  }
  void EndPrintout() override {
    if (job_.empty()) return;
    SubmitJob();
    job_.clear();
  }
  void Close() override { job_.clear(); }
  // A printout cut short by a failure is not handed to the queue.
  void Abandon(std::string_view) noexcept override { job_.clear(); }

 private:
  void SubmitJob();
  [[noreturn]] void NotReady(int number, const std::string& why) {
    throw Failure(number, "lp -d " + queue_ + ": " + why);
  }

  std::string queue_;
  std::string job_;
};

void LpChannel::SubmitJob() {
  int to_lp[2], from_lp[2];
  if (::pipe2(to_lp, O_CLOEXEC) != 0) throw Failure(FailureFromErrno(errno), "tubo per lp");
  Fd job_in(to_lp[0]), job_out(to_lp[1]);
  if (::pipe2(from_lp, O_CLOEXEC) != 0) throw Failure(FailureFromErrno(errno), "tubo per lp");
  Fd said_in(from_lp[0]), said_out(from_lp[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, job_in.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, said_out.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, said_out.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = "lp", d = "-d", o = "-o", raw = "raw", queue = queue_;
  char* argv[] = {program.data(), d.data(), queue.data(), o.data(), raw.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "lp", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) NotReady(failure::kDeviceFault, "lp non si avvia: " + SystemErrorText(rc));
  job_in.Reset();
  said_out.Reset();
  ::fcntl(job_out.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(said_in.get(), F_SETFL, O_NONBLOCK);

  // The job goes in while what lp says comes out, so neither side waits on
  // a full pipe; lp stops when its output ends.
  std::string said;
  std::size_t written = 0;
  bool refused = false;  // lp quit before it read the whole job
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  for (;;) {
    if (job_out.get() >= 0 && written == job_.size()) job_out.Reset();
    if (said_in.get() < 0 && job_out.get() < 0) break;
    // poll passes over the one already closed (a negative descriptor).
    pollfd p[2] = {{said_in.get(), POLLIN, 0}, {job_out.get(), POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    int ready = left > 0 ? ::poll(p, 2, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // lp leads a session of its own (POSIX_SPAWN_SETSID), so its process
      // group holds it and whatever it started: a child left behind would
      // hang on, holding the job, for the rest of the run.
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      NotReady(failure::kDeviceTimeout, "lp non risponde");
    }
    if (p[1].revents != 0) {
      ssize_t n = WriteWithoutSigpipe(job_out.get(), job_.data() + written, job_.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        until = Clock::now() + std::chrono::milliseconds(timeout_ms_);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        refused = true;
        job_out.Reset();
      }
    }
    if (p[0].revents != 0) {
      char buffer[512];
      ssize_t n = ::read(said_in.get(), buffer, sizeof buffer);
      if (n > 0) {
        if (said.size() < kMessageLimit) said.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        said_in.Reset();
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool accepted = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !refused && written == job_.size();
  if (!accepted) {
    std::string how = WIFEXITED(status) ? "lp ha rifiutato la stampa (uscita " + std::to_string(WEXITSTATUS(status)) + ")"
                                        : "lp fermato dal segnale " + std::to_string(WTERMSIG(status));
    said = Trimmed(said);
    NotReady(failure::kDeviceFault, said.empty() ? how : how + ": " + said);
  }
}

}  // namespace

std::unique_ptr<PrinterChannel> OpenLpChannel(const std::string& queue, int timeout_ms) {
  return std::make_unique<LpChannel>(queue, timeout_ms);
}

}  // namespace quilop
