// A raw network printer (tcp:HOST:PORT, port 9100 by custom): a TCP
// connection made when the channel opens, each line sent as it comes.
//
// A write to a socket only hands the bytes to the system, which may still be
// trying to deliver them when the printer is long gone. So the channel keeps
// every byte until the printer's side has acknowledged it, and a printout
// ends only once the printer has acknowledged all of it. When the printer
// refuses the connection, cannot be reached, drops the connection during a
// printout or takes nothing for the device timeout, the channel is not ready;
// on the retry it connects again and sends first what the printer never
// acknowledged, so a receipt goes on from the line that failed and nothing
// reaches the printer twice. A connection the printer closed between two
// printouts (many close idle ones) is made again without asking anybody.
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/printer/printer_channel.h"

namespace quilop {
namespace {

using Clock = std::chrono::steady_clock;

// How often the end of a printout looks whether the printer has
// acknowledged the rest: short enough not to keep the cashier waiting.
constexpr int kAckPollMs = 5;

// Errors that mean the printer or the way to it is not there (now).
bool IsUnreachable(int err) {
  switch (err) {
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
    case EADDRNOTAVAIL:
    case ETIMEDOUT: return true;
    default: return false;
  }
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

class TcpChannel : public PrinterChannel {
 public:
  TcpChannel(std::string host, std::string port, int timeout_ms)
      : PrinterChannel(timeout_ms), host_(std::move(host)), port_(std::move(port)) {
    Connect();
  }
  ~TcpChannel() override { Disconnect(); }

  void BeginPrintout() override {
    if (fd_ >= 0 && !IsAlive()) Drop();
    if (fd_ < 0) Connect();
  }

  void Send(std::string_view bytes, std::size_t& sent) override {
    // The bytes are the channel's from now on, kept until acknowledged.
    pending_.append(bytes.substr(sent));
    sent = bytes.size();
    Flush();
  }

  void EndPrintout() override {
    Flush();
    WaitForAcknowledgement();
  }

  void Close() override { Disconnect(); }

  std::optional<std::string> Ask(std::string_view request, std::size_t answer_size, int timeout_ms) override;

  void Abandon(std::string_view last) noexcept override {
    if (fd_ >= 0) {
      std::string rest = pending_.substr(on_wire_);
      rest.append(last);
      (void)::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    Disconnect();
  }

 private:
  std::string Where() const { return host_ + " porta " + port_; }
  [[noreturn]] void NotReady(int number, const std::string& why) {
    throw Failure(number, "stampante di rete " + Where() + ": " + why);
  }

  void Connect();
  bool TryAddress(const addrinfo& address, int& err);
  bool IsAlive();
  void Drop();
  void Flush();
  void ForgetAcknowledged();
  void WaitForAcknowledgement();
  void Disconnect() noexcept;

  std::string host_;
  std::string port_;
  int fd_ = -1;
  // Bytes not yet acknowledged by the printer; the first on_wire_ of them
  // have been handed to the current connection.
  std::string pending_;
  std::size_t on_wire_ = 0;
};

void TcpChannel::Connect() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found);
  if (rc != 0) {
    // An unknown name may be a name server that is not up yet: retry it.
    NotReady(failure::kDeviceFault,
             rc == EAI_SYSTEM ? "indirizzo non trovato (" + SystemErrorText(errno) + ")"
             : rc == EAI_AGAIN ? std::string("indirizzo non trovato (il server dei nomi non risponde)")
                               : std::string("indirizzo non trovato"));
  }
  int err = ECONNREFUSED;
  bool connected = false;
  for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) connected = TryAddress(*a, err);
  ::freeaddrinfo(found);
  if (!connected) {
    if (err == ETIMEDOUT) NotReady(failure::kDeviceTimeout, "nessuna risposta alla connessione");
    if (IsUnreachable(err)) NotReady(failure::kDeviceFault, SystemErrorText(err));
    throw Failure(FailureFromErrno(err), "stampante di rete " + Where() + ": " + SystemErrorText(err));
  }
  // A new connection carries everything not acknowledged on the old one.
  on_wire_ = 0;
}

bool TcpChannel::TryAddress(const addrinfo& address, int& err) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    err = errno;
    return false;
  }
  auto fail = [&](int e) {
    err = e;
    ::close(fd);
    return false;
  };
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return fail(errno);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
    for (;;) {
      pollfd p{fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
      if (ready > 0) break;
      if (ready == 0) return fail(ETIMEDOUT);
      if (errno != EINTR) return fail(errno);
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return fail(errno);
    if (so_error != 0) return fail(so_error);
  }
  // Each line leaves at once as it is sent, not when the next one comes.
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  return true;
}

// Whether the printer still holds the connection; what it sent us (status
// bytes some printers send unasked) is read and dropped.
bool TcpChannel::IsAlive() {
  char buffer[256];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return false;  // the printer closed its side
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// The connection is lost: what the printer acknowledged on it is done, the
// rest goes out again on the next connection.
void TcpChannel::Drop() {
  ForgetAcknowledged();
  Disconnect();
  on_wire_ = 0;
}

// Bytes the printer acknowledged are off our hands. The system counts the
// bytes given to a connection that its other end has not acknowledged, and
// still tells after the connection was reset.
void TcpChannel::ForgetAcknowledged() {
  int unacknowledged = 0;
  if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0) return;
  auto waiting = std::min<std::size_t>(static_cast<std::size_t>(std::max(unacknowledged, 0)), on_wire_);
  std::size_t done = on_wire_ - waiting;
  pending_.erase(0, done);
  on_wire_ -= done;
}

void TcpChannel::Flush() {
  if (fd_ < 0) Connect();
  if (on_wire_ == pending_.size()) return;
  // A printer that closed the connection would throw away what comes now,
  // while the system still takes it without a word.
  if (!IsAlive()) {
    Drop();
    NotReady(failure::kDeviceFault, "la stampante ha chiuso la connessione");
  }
  const auto deadline = [&] { return Clock::now() + std::chrono::milliseconds(timeout_ms_); };
  auto until = deadline();
  while (on_wire_ < pending_.size()) {
    ssize_t n = ::send(fd_, pending_.data() + on_wire_, pending_.size() - on_wire_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      on_wire_ += static_cast<std::size_t>(n);
      until = deadline();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      int err = errno;
      Drop();
      if (IsUnreachable(err)) NotReady(failure::kDeviceFault, SystemErrorText(err));
      throw Failure(FailureFromErrno(err), "stampante di rete " + Where() + ": " + SystemErrorText(err));
    }
    // The printer's buffer and ours are full: a printer out of paper, or
    // one that went away without a word.
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, MillisecondsLeft(until));
    if (ready == 0) NotReady(failure::kDeviceTimeout, "la stampante non prende dati");
    if (ready < 0 && errno != EINTR) throw Failure(FailureFromErrno(errno), "attesa della stampante");
  }
  ForgetAcknowledged();
}

void TcpChannel::WaitForAcknowledgement() {
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  std::size_t left = pending_.size();
  bool closed_by_printer = false;
  for (;;) {
    ForgetAcknowledged();
    if (pending_.empty()) return;
    if (pending_.size() < left) {
      // Still taking data, only slowly (a long list): the timeout counts
      // from the last progress.
      left = pending_.size();
      until = Clock::now() + std::chrono::milliseconds(timeout_ms_);
    }
    int wait = std::min(MillisecondsLeft(until), kAckPollMs);
    if (wait == 0) NotReady(failure::kDeviceTimeout, "la stampante non prende la stampa");
    // Sleeps in poll, woken early by anything the printer sends, its end of
    // the connection included.
    pollfd p{fd_, static_cast<short>(closed_by_printer ? 0 : POLLIN), 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) throw Failure(FailureFromErrno(errno), "attesa della stampante");
    if (ready <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) {
      int so_error = 0;
      socklen_t len = sizeof so_error;
      (void)::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
      Drop();
      NotReady(failure::kDeviceFault, so_error != 0 ? SystemErrorText(so_error) : "connessione persa");
    }
    // A printer that closed its side may still acknowledge what it has
    // taken; it resets the connection if it takes no more.
    if ((p.revents & POLLIN) && !IsAlive()) closed_by_printer = true;
  }
}

std::optional<std::string> TcpChannel::Ask(std::string_view request, std::size_t answer_size, int timeout_ms) {
  // What is on its way goes first, all of it taken, so the answer is about
  // the printer after it; what the printer sent unasked is dropped.
  if (!pending_.empty()) {
    Flush();
    WaitForAcknowledgement();
  }
  if (fd_ < 0) Connect();
  if (!IsAlive()) {
    Drop();
    NotReady(failure::kDeviceFault, "the printer closed the connection");
  }
  std::size_t sent = 0;
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (sent < request.size()) {
    ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int err = errno;
      Drop();
      NotReady(failure::kDeviceFault, std::strerror(err));
    }
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, MillisecondsLeft(until)) == 0) NotReady(failure::kDeviceTimeout, "the printer takes no data");
  }
  std::string answer;
  if (!ReadAnswer(fd_, answer_size, MillisecondsLeft(until), answer)) {
    Drop();
    NotReady(failure::kDeviceFault, "the printer closed the connection");
  }
  if (answer.size() < answer_size) NotReady(failure::kDeviceTimeout, "no answer to the status request");
  return answer;
}

void TcpChannel::Disconnect() noexcept {
  if (fd_ < 0) return;
  // What the printer sent is read first: closing over unread bytes would
  // reset the connection, and a printer may then throw away the end of the
  // printout still in its buffer. Our end is shut so it can finish.
  char buffer[256];
  while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
  ::shutdown(fd_, SHUT_WR);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace

std::unique_ptr<PrinterChannel> OpenTcpChannel(const std::string& host, const std::string& port,
                                               int timeout_ms) {
  return std::make_unique<TcpChannel>(host, port, timeout_ms);
}

}  // namespace quilop
