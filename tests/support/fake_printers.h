// Printers for tests that a test can switch off and look into: a network
// printer (a TCP listener on 127.0.0.1), an ESC/POS printer that answers its
// status requests (on 127.0.0.1 or behind a pseudo terminal), a CUPS client
// (a fake lp on the PATH) and a printer device's status lines (a PrinterEnv).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/printer/printer_channel.h"
#include "support/test_support.h"

namespace quilop::testing {

// A raw network printer on 127.0.0.1, on a port of its own. It takes a
// connection without anyone accepting it (the system does that), so a test
// looks at what came whenever it likes: connections holds the bytes that
// arrived on each connection, in order.
class FakeNetworkPrinter {
 public:
  // receive_buffer: the printer's buffer, 0 for the system's usual one; a
  // small one makes a printer that fills up and stops taking data.
  explicit FakeNetworkPrinter(int receive_buffer = 0) : receive_buffer_(receive_buffer) {
    Listen(0);
  }
  ~FakeNetworkPrinter() {
    for (int fd : open_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  FakeNetworkPrinter(const FakeNetworkPrinter&) = delete;
  FakeNetworkPrinter& operator=(const FakeNetworkPrinter&) = delete;

  // The printer name that reaches it, with options such as ",cut".
  std::string Name(const std::string& options = {}) const {
    return "tcp:127.0.0.1:" + std::to_string(port_) + options;
  }

  // Takes every connection waiting and reads what has come on each.
  void Collect() {
    Accept();
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0) continue;
      char buffer[65536];
      ssize_t n;
      while ((n = ::recv(fds_[i], buffer, sizeof buffer, 0)) > 0)
        connections[i].append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Takes the connections waiting, reading nothing.
  void Accept() {
    if (listener_ >= 0) {
      for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        open_.push_back(fd);
        connections.emplace_back();
        fds_.push_back(fd);
      }
    }
  }

  // Collects until everything received adds up to text (or gives up after
  // a few seconds, for the test to fail on what it got).
  void WaitFor(const std::string& text) {
    for (int i = 0; i < 500 && Received().size() < text.size(); ++i) {
      Collect();
      if (Received().size() < text.size()) ::poll(nullptr, 0, 10);
    }
    EXPECT_EQ(Received(), text);
  }

  // Everything received, over all connections.
  std::string Received() const {
    std::string all;
    for (const std::string& c : connections) all += c;
    return all;
  }

  // Switched off: what came is read, the connections are closed and
  // nothing listens on the port any more.
  void SwitchOff() {
    Collect();
    for (int& fd : fds_) {
      if (fd >= 0) ::close(fd);
      std::erase(open_, fd);
      fd = -1;
    }
    ::close(listener_);
    listener_ = -1;
  }
  // Listens again on the same port.
  void SwitchOn() { Listen(port_); }

  // A printer that restarts while it holds part of a printout: what is in
  // its buffer (all of which it acknowledged) stays printed, the
  // connection is reset, and it listens on. The buffer is only looked at,
  // so the printer never makes room for more before the reset.
  void Restart() {
    Accept();
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0) continue;
      std::string waiting(1 << 20, '\0');
      ssize_t n = ::recv(fds_[i], waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) connections[i].append(waiting.data(), static_cast<std::size_t>(n));
      linger reset{1, 0};
      ::setsockopt(fds_[i], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fds_[i]);
      std::erase(open_, fds_[i]);
      fds_[i] = -1;
    }
  }

  std::vector<std::string> connections;

 private:
  void Listen(int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receive_buffer_ > 0)
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_, sizeof receive_buffer_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 4), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }

  int receive_buffer_;
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fds_;   // one per connection, -1 once closed
  std::vector<int> open_;  // the descriptors still to close
};

// The answers of an ESC/POS printer to DLE EOT 1 (printer), 2 (off-line
// cause) and 4 (paper sensor): each has bits 1 and 4 set.
struct EscPosStatus {
  unsigned char printer = 0x12;
  unsigned char offline_cause = 0x12;
  unsigned char paper = 0x12;
  static EscPosStatus Ready() { return {}; }
  static EscPosStatus PaperOut() { return {0x1a, 0x32, 0x72}; }
  static EscPosStatus CoverOpen() { return {0x1a, 0x16, 0x12}; }
  static EscPosStatus InError() { return {0x1a, 0x52, 0x12}; }
};

// Answers DLE EOT n with the status byte as an ESC/POS printer does, out of
// the bytes as they come, in a thread of its own (the desk waits for the
// answer). In a test: on a TCP port of 127.0.0.1 (EscPosNetworkPrinter), or
// behind the other end of a pseudo terminal standing in for a device.
class EscPosResponder {
 public:
  EscPosResponder() = default;
  ~EscPosResponder() { Stop(); }
  EscPosResponder(const EscPosResponder&) = delete;
  EscPosResponder& operator=(const EscPosResponder&) = delete;

  void Set(EscPosStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  // A printer that hears the request and says nothing (not ESC/POS, or hung).
  void Mute(bool mute) { mute_ = mute; }
  // A printer that answers with a byte no ESC/POS printer sends.
  void Garble(bool garble) { garble_ = garble; }

  // Everything received, status requests included.
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Waits (a few seconds at most) until size bytes have come.
  std::string WaitForSize(std::size_t size) {
    for (int i = 0; i < 500 && Received().size() < size; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Received();
  }

 protected:
  // Runs serve() over and over, each call waiting at most a few
  // milliseconds, until Stop.
  void Start(std::function<void()> serve) {
    thread_ = std::thread([this, serve] {
      while (!stop_) serve();
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Bytes that came on fd: kept, and each request answered on fd.
  void Took(int fd, const char* data, std::size_t size) {
    std::string answers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(data, size);
      for (; scanned_ + 2 < received_.size(); ++scanned_) {
        if (received_[scanned_] != '\x10' || received_[scanned_ + 1] != '\x04') continue;
        const char n = received_[scanned_ + 2];
        unsigned char byte = n == 1 ? status_.printer : n == 2 ? status_.offline_cause : status_.paper;
        if (garble_) byte = 0xff;
        if (!mute_) answers.push_back(static_cast<char>(byte));
        scanned_ += 2;
      }
    }
    if (answers.empty()) return;
    // A desk that hung up must not end the test with SIGPIPE.
    if (::send(fd, answers.data(), answers.size(), MSG_NOSIGNAL) < 0 && errno == ENOTSOCK)
      (void)::write(fd, answers.data(), answers.size());
  }

 private:
  std::mutex mutex_;
  EscPosStatus status_;
  std::string received_;
  std::size_t scanned_ = 0;
  std::atomic<bool> mute_{false};
  std::atomic<bool> garble_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class EscPosNetworkPrinter : public EscPosResponder {
 public:
  EscPosNetworkPrinter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    Start([this] { ServeOnce(); });
  }
  ~EscPosNetworkPrinter() {
    Stop();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
  }
  std::string Name(const std::string& options = {}) const {
    return "tcp:127.0.0.1:" + std::to_string(port_) + options;
  }

 private:
  void ServeOnce() {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 5) <= 0) return;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients_.push_back(fd);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) Took(fds[i].fd, buffer, static_cast<std::size_t>(n));
      if (n == 0) {
        ::close(fds[i].fd);
        std::erase(clients_, fds[i].fd);
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> clients_;  // the serving thread's alone
};

// A printer device that answers: the desk writes to and reads from a
// pseudo terminal (a character device, as /dev/usb/lp0 is), in raw mode so
// every byte passes as it is; the printer sits at the other end.
class EscPosDevice : public EscPosResponder {
 public:
  EscPosDevice() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    // Kept open, so the raw mode stays between the desk's openings.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    Start([this] { ServeOnce(); });
  }
  ~EscPosDevice() {
    Stop();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  // The device's path ("" when no pseudo terminal could be had).
  const std::string& Path() const { return path_; }

 private:
  void ServeOnce() {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) Took(master_, buffer, static_cast<std::size_t>(n));
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// lp as CUPS has it, as far as the desk uses it: a script first on the PATH
// that keeps each job it accepts (job.1, job.2...) with its arguments
// (args.1...). With refuse set it takes nothing and fails as lp does when
// the scheduler is not running.
class FakeLp {
 public:
  FakeLp() : dir_(std::filesystem::current_path() / "fake-lp") {
    std::filesystem::create_directory(dir_);
    WriteFile((dir_ / "lp").string(),
              "#!/bin/sh\n"
              "here=$(dirname \"$0\")\n"
              "if [ -e \"$here/refuse\" ]; then\n"
              "  cat >/dev/null\n"
              "  echo 'lp: Error - Scheduler Not Responding.' >&2\n"
              "  exit 1\n"
              "fi\n"
              "n=$(($(cat \"$here/count\" 2>/dev/null || echo 0) + 1))\n"
              "echo $n >\"$here/count\"\n"
              "printf '%s\\n' \"$@\" >\"$here/args.$n\"\n"
              "cat >\"$here/job.$n\"\n"
              "echo \"request id is $2-$n (0 file(s))\"\n");
    std::filesystem::permissions(dir_ / "lp", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  ~FakeLp() { ::setenv("PATH", saved_path_.c_str(), 1); }
  FakeLp(const FakeLp&) = delete;
  FakeLp& operator=(const FakeLp&) = delete;

  void Refuse(bool refuse) {
    if (refuse) WriteFile((dir_ / "refuse").string(), "");
    else std::filesystem::remove(dir_ / "refuse");
  }
  // The jobs accepted, in order.
  std::vector<std::string> Jobs() const {
    std::vector<std::string> jobs;
    for (int n = 1; std::filesystem::exists(dir_ / ("job." + std::to_string(n))); ++n)
      jobs.push_back(ReadFile((dir_ / ("job." + std::to_string(n))).string()));
    return jobs;
  }
  // The arguments of job n, one a line.
  std::string Arguments(int n) const { return ReadFile((dir_ / ("args." + std::to_string(n))).string()); }
  // Whether lp ran at all.
  bool Ran() const { return std::filesystem::exists(dir_ / "count"); }

 private:
  std::filesystem::path dir_;
  std::string saved_path_;
};

// The error trap's stand-in: records every not-ready number and runs what
// the test wants done before the retry (switch the printer on, empty its
// buffer, or end the program as "U" does by throwing ProgramEnd).
struct RecordingTrap : DeviceTrap {
  std::vector<int> numbers;
  std::function<void()> on_call;
  void DeviceNotReady(int number, Device) override {
    numbers.push_back(number);
    if (on_call) on_call();
  }
};

// A printer device whose status lines the test sets; it counts how often
// it was asked.
class FakePrinterStatus : public PrinterEnv {
 public:
  std::optional<int> DeviceStatus(int) override {
    ++reads;
    return status;
  }
  static constexpr int kReady = lp_status::kSelected | lp_status::kNoError;
  std::optional<int> status = kReady;
  int reads = 0;
};

}  // namespace quilop::testing
