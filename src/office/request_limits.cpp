#include "office/request_limits.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

namespace quilop::office {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After a refusal, what the client is still sending is read and dropped
// for at most this long and this much (a lingering close), so that it gets
// to read the answer instead of a reset; then the connection is closed.
constexpr auto kDrainTime = 1s;
constexpr std::size_t kDrainBytes = 1024 * 1024;
// While waiting for the next request on a kept-alive connection, the
// server's stop is looked at this often.
constexpr auto kStopLook = 100ms;
// A request's line and headers come whole within this long of its first
// byte, or it is answered 408 and closed: a client that sends its headers a
// byte at a time, each within the read timeout, would otherwise hold a
// thread until its kMaxHead bytes were spent.
constexpr auto kHeadTime = 10s;

int Millis(time_t sec, time_t usec) {
  return static_cast<int>(std::min<long long>(static_cast<long long>(sec) * 1000 + usec / 1000, INT_MAX));
}

// Every read and write on the socket itself bounded too: a TLS record that
// stops half way would otherwise hold SSL_read past the poll before it.
void SetSocketTimeouts(socket_t sock, int read_ms, int write_ms) {
  for (auto [option, ms] : {std::pair{SO_RCVTIMEO, read_ms}, std::pair{SO_SNDTIMEO, write_ms}}) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv);
  }
}

void CloseSocket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// >0 ready (or in error, which the next call says), 0 the time ran out,
// <0 poll failed.
int WaitFor(socket_t sock, short events, int ms) {
  pollfd p{sock, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

struct ConnectionSettings {
  const std::atomic<socket_t>& listening;  // INVALID_SOCKET once the server stops
  std::size_t keep_alive_max_count;
  time_t keep_alive_sec;
  int read_ms;
  int write_ms;
};

using ProcessRequest = std::function<bool(httplib::Stream&, bool close_connection, bool& connection_closed)>;

// The connection as the library reads and writes it: the socket, or the
// TLS connection over it, with a buffer, the timeouts, and the count of
// what the current request has sent.
class CountedStream final : public httplib::Stream {
 public:
  CountedStream(socket_t sock, SSL* ssl, int read_ms, int write_ms)
      : sock_(sock), ssl_(ssl), read_ms_(read_ms), write_ms_(write_ms) {}

  bool is_readable() const override {
    return Buffered() || WaitFor(sock_, POLLIN, read_ms_) > 0;
  }
  bool is_writable() const override { return !refused_ && WaitFor(sock_, POLLOUT, write_ms_) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (refused_) return -1;
    if (size == 0) return 0;
    ssize_t n = 0;
    if (begin_ < end_) {
      n = static_cast<ssize_t>(std::min(size, end_ - begin_));
      std::memcpy(ptr, buffer_.data() + begin_, static_cast<size_t>(n));
      begin_ += static_cast<size_t>(n);
    } else if (size >= buffer_.size()) {
      n = Receive(ptr, size);
    } else {
      const ssize_t got = Receive(buffer_.data(), buffer_.size());
      if (got <= 0) return got;
      n = std::min(static_cast<ssize_t>(size), got);
      std::memcpy(ptr, buffer_.data(), static_cast<size_t>(n));
      begin_ = static_cast<size_t>(n);
      end_ = static_cast<size_t>(got);
    }
    if (n > 0 && !Count(ptr, static_cast<size_t>(n))) return -1;
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    // After a refusal the library's own answer (a 400 for headers it could
    // not finish) is not sent: ours went first.
    if (refused_) return -1;
    if (size == 0) return 0;
    if (WaitFor(sock_, POLLOUT, write_ms_) <= 0) return -1;
    return Send(ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { IpAndPort(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { IpAndPort(false, ip, port); }
  socket_t socket() const override { return sock_; }

  // The next request counted from nought.
  void StartRequest() {
    head_deadline_ = Clock::now() + kHeadTime;
    head_ = 0;
    body_ = 0;
    head_done_ = false;
    at_line_start_ = true;
    line_is_cr_ = false;
  }

  // Whether a request begins within the keep-alive time (false too when the
  // server stops meanwhile).
  bool WaitForRequest(const std::atomic<socket_t>& listening, time_t seconds) {
    if (refused_) return false;
    if (Buffered()) return true;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (listening != INVALID_SOCKET) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      const auto step = std::min<std::chrono::milliseconds>(left, kStopLook);
      const int r = WaitFor(sock_, POLLIN, static_cast<int>(step.count()));
      if (r != 0) return r > 0;
    }
    return false;
  }

  bool Refused() const { return refused_; }

  // After a refusal: the end of what we send, then what the client is still
  // sending read and dropped, within kDrainTime and kDrainBytes.
  void Drain() {
    if (ssl_) {
      SSL_shutdown(ssl_);  // our close_notify; the client's is not waited for
      ERR_clear_error();
    }
    ::shutdown(sock_, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + kDrainTime;
    std::size_t dropped = 0;
    while (dropped < kDrainBytes) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || WaitFor(sock_, POLLIN, static_cast<int>(left.count())) <= 0) return;
      const ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      dropped += static_cast<std::size_t>(n);
    }
  }

 private:
  bool Buffered() const { return begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0); }

  // From the socket or the TLS connection: bytes, 0 at its end, -1 on an
  // error or when the read timeout passes.
  ssize_t Receive(char* ptr, size_t size) {
    if (ssl_) {
      if (SSL_pending(ssl_) <= 0 && !WaitForBytes()) return -1;
      const int r = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (r > 0) return r;
      const int error = SSL_get_error(ssl_, r);
      ERR_clear_error();
      return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    if (!WaitForBytes()) return -1;
    for (;;) {
      const ssize_t r = ::recv(sock_, ptr, size, 0);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

  // Whether bytes came within the read timeout and, while the request's
  // head is being read, before its deadline (passed: answered 408).
  bool WaitForBytes() {
    int wait = read_ms_;
    if (!head_done_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(head_deadline_ - Clock::now()).count();
      if (left < wait) wait = static_cast<int>(std::max<long long>(left, 0));
    }
    if (WaitFor(sock_, POLLIN, wait) > 0 && (head_done_ || Clock::now() < head_deadline_)) return true;
    if (!head_done_ && Clock::now() >= head_deadline_)
      Refuse(408, "Request Timeout",
             "riga e intestazioni non finite entro " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kHeadTime).count()) + " s");
    return false;
  }

  ssize_t Send(const char* ptr, size_t size) {
    if (ssl_) {
      const int r = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (r > 0) return r;
      ERR_clear_error();
      return -1;
    }
    for (;;) {
      const ssize_t r = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (r < 0 && errno == EINTR) continue;
      return r;
    }
  }

  // The bytes just handed to the library: the request line and headers
  // until the empty line that ends them (a line of "\r\n" alone, as the
  // library reads it), then the body. False, after the answer, past a bound.
  bool Count(const char* bytes, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && !head_done_; ++i) {
      const char c = bytes[i];
      if (c == '\n') {
        head_done_ = line_is_cr_;
        at_line_start_ = true;
        line_is_cr_ = false;
      } else {
        line_is_cr_ = at_line_start_ && c == '\r';
        at_line_start_ = false;
      }
    }
    head_ += i;
    body_ += n - i;
    if (head_ > kMaxHead) {
      Refuse(431, "Request Header Fields Too Large",
             "riga e intestazioni oltre " + std::to_string(kMaxHead / 1024) + " KB");
      return false;
    }
    if (body_ > kMaxBodyOnWire) {
      Refuse(413, "Payload Too Large", "corpo oltre " + std::to_string(kMaxBody / 1024) + " KB");
      return false;
    }
    return true;
  }

  // The answer, written past the library; said on standard error too.
  void Refuse(int status, std::string_view reason, const std::string& why) {
    refused_ = true;
    std::string ip;
    int port = 0;
    IpAndPort(true, ip, port);
    std::cerr << "quilop-office: richiesta rifiutata da " << ip << ": " << why << " (" << status << ")\n";
    const std::string text = "Richiesta rifiutata: " + why + ".\n";
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                               std::to_string(text.size()) +
                               "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: "
                               "nosniff\r\n\r\n" +
                               text;
    std::size_t sent = 0;
    while (sent < answer.size()) {
      if (WaitFor(sock_, POLLOUT, write_ms_) <= 0) return;
      const ssize_t n = Send(answer.data() + sent, answer.size() - sent);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void IpAndPort(bool peer, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    sockaddr* a = reinterpret_cast<sockaddr*>(&addr);
    if ((peer ? ::getpeername(sock_, a, &length) : ::getsockname(sock_, a, &length)) != 0) return;
    if (addr.ss_family == AF_INET)
      port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    else if (addr.ss_family == AF_INET6)
      port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    else
      return;
    std::array<char, NI_MAXHOST> host{};
    if (::getnameinfo(a, length, host.data(), static_cast<socklen_t>(host.size()), nullptr, 0, NI_NUMERICHOST) == 0)
      ip = host.data();
  }

  socket_t sock_;
  SSL* ssl_;
  int read_ms_;
  int write_ms_;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  Clock::time_point head_deadline_ = Clock::time_point::max();
  std::size_t head_ = 0;
  std::size_t body_ = 0;
  bool head_done_ = false;
  bool at_line_start_ = true;
  bool line_is_cr_ = false;
  bool refused_ = false;
};

// The library's keep-alive loop, over a CountedStream: requests one after
// the other until the client closes, stays silent for the keep-alive time,
// reaches the most requests a connection may make, asks to close, or is
// refused. True when the last request went well.
bool ServeConnection(socket_t sock, SSL* ssl, const ConnectionSettings& s, const ProcessRequest& process) {
  CountedStream stream(sock, ssl, s.read_ms, s.write_ms);
  bool ok = false;
  for (std::size_t left = s.keep_alive_max_count; left > 0; --left) {
    if (!stream.WaitForRequest(s.listening, s.keep_alive_sec)) break;
    stream.StartRequest();
    bool closed = false;
    ok = process(stream, left == 1, closed);
    if (stream.Refused()) {
      stream.Drain();
      return false;
    }
    if (!ok || closed) break;
  }
  return ok;
}

}  // namespace

bool LimitedServer::process_and_close_socket(socket_t sock) {
  const ConnectionSettings settings{svr_sock_, keep_alive_max_count_, keep_alive_timeout_sec_,
                                    Millis(read_timeout_sec_, read_timeout_usec_),
                                    Millis(write_timeout_sec_, write_timeout_usec_)};
  SetSocketTimeouts(sock, settings.read_ms, settings.write_ms);
  const bool ok = ServeConnection(sock, nullptr, settings, [this](httplib::Stream& stream, bool close, bool& closed) {
    return process_request(stream, close, closed, nullptr);
  });
  CloseSocket(sock);
  return ok;
}

bool LimitedSslServer::process_and_close_socket(socket_t sock) {
  const ConnectionSettings settings{svr_sock_, keep_alive_max_count_, keep_alive_timeout_sec_,
                                    Millis(read_timeout_sec_, read_timeout_usec_),
                                    Millis(write_timeout_sec_, write_timeout_usec_)};
  SetSocketTimeouts(sock, settings.read_ms, settings.write_ms);
  bool ok = false;
  if (SSL* ssl = SSL_new(ssl_context())) {
    // The handshake on the blocking socket, each of its reads and writes
    // bounded by the socket's timeouts.
    if (SSL_set_fd(ssl, static_cast<int>(sock)) == 1 && SSL_accept(ssl) == 1) {
      ok = ServeConnection(sock, ssl, settings, [this, ssl](httplib::Stream& stream, bool close, bool& closed) {
        return process_request(stream, close, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
      });
      if (ok) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }
  ERR_clear_error();
  CloseSocket(sock);
  return ok;
}

}  // namespace quilop::office
