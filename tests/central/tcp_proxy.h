// A TCP proxy on 127.0.0.1 between a till and the test's PostgreSQL (which
// listens on a Unix socket only), that can refuse, cut connections in the
// middle of what the till sends, or stall without closing anything: the
// faults of a festival's cable and Wi-Fi. One thread of its own; every wait
// bounded.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quilop::testing {

class TcpProxy {
 public:
  enum class Mode {
    kForward,  // everything passes
    kRefuse,   // connections reset at once, and the open ones too
    kCut,      // a connection is reset after cut_after bytes from the till
    kStall,    // nothing passes either way; nothing is closed
  };

  // Listens on 127.0.0.1 (a free port) and forwards to the Unix socket.
  explicit TcpProxy(std::string unix_socket);
  ~TcpProxy();

  int port() const { return port_; }
  void Set(Mode mode, std::int64_t cut_after = 0);
  // Connections reset by kRefuse or kCut so far.
  int resets() const { return resets_; }
  // Bytes held back by a stall, not yet passed on (mostly the till's).
  std::int64_t held() const { return held_; }
  // Connections accepted so far.
  int accepted() const { return accepted_; }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    std::int64_t sent_in_mode = 0;
    std::string to_server;
    std::string to_client;
  };
  void Run();
  void Reset(Pair& p);

  std::string unix_socket_;
  int listen_fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<Mode> mode_{Mode::kForward};
  std::atomic<std::int64_t> cut_after_{0};
  std::atomic<int> mode_epoch_{0};
  std::atomic<int> resets_{0};
  std::atomic<std::int64_t> held_{0};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace quilop::testing
