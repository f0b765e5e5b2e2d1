/*
 * Forwards TCP connections from a loopback port to a Unix socket, and can refuse, stall or cut
 * them on demand. One background thread does all the forwarding in a poll loop. Set() leaves the
 * new mode in shared fields and writes to a pipe, which wakes the loop to pick it up. Bytes read
 * from one side of a pair wait in a buffer until the other side can take them.
 */
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quilop::testing {
namespace {

bool ioctl_available(int fd, int* n) { return ioctl(fd, FIONREAD, n) == 0; }

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Closed with a reset, as a cable pulled and a router that gives up do.
void CloseHard(int fd) {
  if (fd < 0) return;
  // Lingering for zero seconds makes close() on a TCP socket drop unsent data and send a reset
  // instead of an orderly end.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

}  // namespace

TcpProxy::TcpProxy(std::string unix_socket) : unix_socket_(std::move(unix_socket)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, so the kernel picks a free one; getsockname then reads it
  // back.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 16) != 0)
    throw std::runtime_error("proxy: cannot listen on 127.0.0.1");
  socklen_t len = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // A client can be gone between poll and accept, and a blocking accept would then hold up the
  // whole loop.
  NonBlocking(listen_fd_);
  if (pipe(wake_) != 0) throw std::runtime_error("proxy: pipe");
  // Started last, since Run() uses the listener and the pipe from its first pass.
  thread_ = std::thread([this] { Run(); });
}

TcpProxy::~TcpProxy() {
  // Set before the write, so that the woken thread finds it. The descriptors are closed only after
  // the join, as the thread polls them until then.
  stop_ = true;
  [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
  thread_.join();
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void TcpProxy::Set(Mode mode, std::int64_t cut_after) {
  cut_after_ = cut_after;
  mode_ = mode;
  ++mode_epoch_;
  [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);
}

void TcpProxy::Reset(Pair& p) {
  CloseHard(p.client);
  CloseHard(p.server);
  // The -1 marks the pair as dead. It stays in the vector until the end of the pass, because the
  // indices in owner still count on its place.
  p.client = p.server = -1;
  ++resets_;
}

void TcpProxy::Run() {
  std::vector<Pair> pairs;
  int epoch = mode_epoch_;
  char buffer[16384];
  // Bounded: the test's own timeout ends a run that hangs.
  while (!stop_) {
    const Mode mode = mode_;
    if (epoch != mode_epoch_) {
      epoch = mode_epoch_;
      // The allowance of kCut is counted from the latest Set(), even when the same mode is set
      // again.
      for (Pair& p : pairs) p.sent_in_mode = 0;
      if (mode == Mode::kRefuse)
        for (Pair& p : pairs) Reset(p);
    }
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    std::vector<std::pair<std::size_t, bool>> owner;  // pair index, true for its client side
    // While stalled, the pairs are not polled, so nothing is read or passed on; new connections
    // are still accepted.
    if (mode != Mode::kStall) {
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        Pair& p = pairs[i];
        if (p.client < 0) continue;
        // POLLOUT is asked for only with something to send, as an idle socket is nearly always
        // writable and poll would return at once each time.
        fds.push_back({p.client, static_cast<short>(POLLIN | (p.to_client.empty() ? 0 : POLLOUT)), 0});
        owner.push_back({i, true});
        fds.push_back({p.server, static_cast<short>(POLLIN | (p.to_server.empty() ? 0 : POLLOUT)), 0});
        owner.push_back({i, false});
      }
    }
    if (poll(fds.data(), fds.size(), 200) < 0) continue;
    if (fds[0].revents) {
      char drain[64];
      [[maybe_unused]] ssize_t n = read(wake_[0], drain, sizeof drain);
    }
    if (fds[1].revents & POLLIN) {
      const int c = accept(listen_fd_, nullptr, nullptr);
      if (c >= 0) {
        ++accepted_;
        // The kernel has already completed the handshake, so the client sees a connection that
        // opens and is then reset.
        if (mode == Mode::kRefuse) {
          CloseHard(c);
          ++resets_;
        } else {
          const int s = socket(AF_UNIX, SOCK_STREAM, 0);
          sockaddr_un u{};
          u.sun_family = AF_UNIX;
          std::strncpy(u.sun_path, unix_socket_.c_str(), sizeof u.sun_path - 1);
          if (connect(s, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) {
            close(s);
            CloseHard(c);
          } else {
            NonBlocking(c);
            NonBlocking(s);
            pairs.push_back({c, s, 0, {}, {}});
          }
        }
      }
    }
    // The first two entries are the pipe and the listener, so fds[k] belongs to owner[k - 2]. A
    // pair accepted in this pass has no entry yet and waits for the next one.
    for (std::size_t k = 2; k < fds.size(); ++k) {
      Pair& p = pairs[owner[k - 2].first];
      // Its client side may have been reset earlier in this same loop.
      if (p.client < 0) continue;
      const bool client_side = owner[k - 2].second;
      const int fd = client_side ? p.client : p.server;
      if (fd != fds[k].fd) continue;
      std::string& out = client_side ? p.to_client : p.to_server;
      if ((fds[k].revents & POLLOUT) && !out.empty()) {
        const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) out.erase(0, static_cast<std::size_t>(n));
      }
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          Reset(p);
          continue;
        }
        if (client_side) {
          std::size_t pass = static_cast<std::size_t>(n);
          if (mode == Mode::kCut) {
            // With cut_after_ 100 and 80 bytes already passed, a read of 50 leaves room for 20:
            // those 20 go on and the pair is reset. A read that just fills the room still passes
            // whole.
            const std::int64_t room = cut_after_ - p.sent_in_mode;
            if (room < n) {
              // Half of what was sent gets through, then the line goes.
              p.to_server.append(buffer, static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
              // Sent directly, because after the reset no later pass would empty the buffer.
              [[maybe_unused]] ssize_t w = send(p.server, p.to_server.data(), p.to_server.size(), MSG_NOSIGNAL);
              Reset(p);
              continue;
            }
          }
          p.sent_in_mode += n;
          p.to_server.append(buffer, pass);
        } else {
          p.to_client.append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    if (mode == Mode::kStall) {
      // What arrives is held in the kernel's buffers: count it.
      std::int64_t waiting = 0;
      for (Pair& p : pairs) {
        if (p.client < 0) continue;
        int avail = 0;
        if (ioctl_available(p.client, &avail)) waiting += avail;
        // And what was read just before the stall, not passed on yet.
        waiting += static_cast<std::int64_t>(p.to_server.size() + p.to_client.size());
      }
      held_ = waiting;
    } else {
      held_ = 0;
    }
    std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
  }
  for (Pair& p : pairs) {
    CloseHard(p.client);
    CloseHard(p.server);
  }
}

}  // namespace quilop::testing
