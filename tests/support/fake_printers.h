// Printers for tests that a test can switch off and look into: a network
// printer (a TCP listener on 127.0.0.1), a CUPS client (a fake lp on the
// PATH) and a printer device's status lines (a PrinterEnv).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
