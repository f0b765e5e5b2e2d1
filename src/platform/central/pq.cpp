#include "platform/central/pq.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quilop::pq {
namespace {

using Clock = std::chrono::steady_clock;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ConnectionMessage(PGconn* c, std::string_view fallback) {
  std::string text = c ? Trimmed(PQerrorMessage(c)) : std::string();
  return text.empty() ? std::string(fallback) : text;
}

// Waits until the socket is ready for what is asked, the stop descriptor is
// readable, or the deadline passes. Returns false for the last two.
bool WaitSocket(int fd, bool for_write, Clock::time_point deadline, int stop_fd, const char** why) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      *why = "no answer from the central store in time";
      return false;
    }
    pollfd fds[2] = {{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0}, {stop_fd, POLLIN, 0}};
    const int n = poll(fds, stop_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = "poll failed";
      return false;
    }
    if (stop_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      *why = "stopped";
      return false;
    }
    if (fds[0].revents) return true;
  }
}

void AppendArrayItem(std::string& out, std::string_view item) {
  out += '"';
  for (char ch : item) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '"';
}

}  // namespace

Params& Params::Text(std::string_view value) {
  values_.emplace_back(std::string(value));
  formats_.push_back(0);
  return *this;
}

Params& Params::Int(std::int64_t value) { return Text(std::to_string(value)); }

Params& Params::Bytes(std::string_view value) {
  values_.emplace_back(std::string(value));
  formats_.push_back(1);
  return *this;
}

Params& Params::Null() {
  values_.emplace_back(std::nullopt);
  formats_.push_back(0);
  return *this;
}

Params& Params::IntArray(const std::vector<std::int64_t>& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  text += '}';
  return Text(text);
}

Params& Params::BytesArray(const std::vector<std::string>& values) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    std::string item = "\\x";
    for (unsigned char ch : values[i]) {
      item += kHex[ch >> 4];
      item += kHex[ch & 15];
    }
    AppendArrayItem(text, item);
  }
  text += '}';
  return Text(text);
}

Result::~Result() {
  if (r_) PQclear(r_);
}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (r_) PQclear(r_);
    r_ = other.r_;
    other.r_ = nullptr;
  }
  return *this;
}

int Result::Rows() const { return r_ ? PQntuples(r_) : 0; }
int Result::Columns() const { return r_ ? PQnfields(r_) : 0; }
bool Result::IsNull(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }

std::string Result::Text(int row, int column) const {
  if (row < 0 || row >= Rows() || column < 0 || column >= Columns()) throw Error("no such row or column");
  return std::string(PQgetvalue(r_, row, column), static_cast<std::size_t>(PQgetlength(r_, row, column)));
}

std::int64_t Result::Int(int row, int column) const {
  const std::string text = Text(row, column);
  if (text.empty()) return 0;
  return std::strtoll(text.c_str(), nullptr, 10);
}

std::string Result::Bytes(int row, int column) const {
  const std::string text = Text(row, column);
  std::size_t length = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &length);
  if (!raw) throw Error("bad bytea value");
  std::string bytes(reinterpret_cast<char*>(raw), length);
  PQfreemem(raw);
  return bytes;
}

std::int64_t Result::Affected() const {
  const char* n = r_ ? PQcmdTuples(r_) : "";
  return *n ? std::strtoll(n, nullptr, 10) : 0;
}

std::map<std::string, std::string> DefaultOptions() {
  return {
      {"connect_timeout", "10"},     {"keepalives", "1"},        {"keepalives_idle", "5"},
      {"keepalives_interval", "2"},  {"keepalives_count", "3"},  {"tcp_user_timeout", "10000"},
      {"application_name", "quilop"},
  };
}

std::map<std::string, std::string> ParseConninfo(std::string_view conninfo) {
  char* error = nullptr;
  const std::string text(conninfo);
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (!options) {
    std::string why = error ? Trimmed(error) : "out of memory";
    if (error) PQfreemem(error);
    throw Error("the connection string is not valid: " + why);
  }
  std::map<std::string, std::string> out;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val) out[o->keyword] = o->val;
  PQconninfoFree(options);
  return out;
}

std::string ConninfoText(const std::map<std::string, std::string>& options) {
  std::string text;
  for (const auto& [key, value] : options) {
    if (!text.empty()) text += ' ';
    text += key + "='";
    for (char ch : value) {
      if (ch == '\'' || ch == '\\') text += '\\';
      text += ch;
    }
    text += '\'';
  }
  return text;
}

Connection Connection::Open(std::string_view conninfo, const Limits& limits) {
  return Open(ParseConninfo(conninfo), limits);
}

Connection Connection::Open(const std::map<std::string, std::string>& given, const Limits& limits) {
  std::map<std::string, std::string> options = DefaultOptions();
  for (const auto& [key, value] : given) options[key] = value;
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : options) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* c = PQconnectStartParams(keys.data(), values.data(), 0);
  if (!c) throw Error("out of memory");
  Connection conn(c);
  // The server's notices ("already exists, skipping") are not for the
  // screen: libpq would print them on standard error, over the desk.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  if (PQstatus(c) == CONNECTION_BAD) throw Error(ConnectionMessage(c, "cannot connect"));
  const auto deadline = Clock::now() + limits.timeout;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  for (;;) {
    if (state == PGRES_POLLING_OK) break;
    if (state == PGRES_POLLING_FAILED) throw Error(ConnectionMessage(c, "cannot connect"));
    const char* why = "";
    if (!WaitSocket(PQsocket(c), state == PGRES_POLLING_WRITING, deadline, limits.stop_fd, &why))
      throw Error(std::string("cannot connect: ") + why);
    state = PQconnectPoll(c);
  }
  if (PQsetnonblocking(c, 1) != 0) throw Error(ConnectionMessage(c, "cannot set non-blocking mode"));
  return conn;
}

Connection::~Connection() { Close(); }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    c_ = other.c_;
    other.c_ = nullptr;
  }
  return *this;
}

void Connection::Close() {
  if (c_) PQfinish(c_);
  c_ = nullptr;
}

std::string Connection::User() const { return c_ ? PQuser(c_) : ""; }

std::string Connection::EncryptPassword(std::string_view password, std::string_view role) {
  if (!c_) throw Error("not connected");
  const std::string pass(password);
  const std::string user(role);
  char* hashed = PQencryptPasswordConn(c_, pass.c_str(), user.c_str(), "scram-sha-256");
  if (!hashed) throw Error(ConnectionMessage(c_, "cannot hash the password"));
  std::string out(hashed);
  PQfreemem(hashed);
  return out;
}

Result Connection::Wait(const Limits& limits) {
  const auto deadline = Clock::now() + limits.timeout;
  const char* why = "";
  // Everything queued must go out first.
  for (;;) {
    const int flushed = PQflush(c_);
    if (flushed == 0) break;
    if (flushed < 0 || !WaitSocket(PQsocket(c_), true, deadline, limits.stop_fd, &why)) {
      const std::string message = flushed < 0 ? ConnectionMessage(c_, "send failed") : why;
      Close();
      throw Error(message);
    }
  }
  Result last;
  std::optional<Error> failed;
  for (;;) {
    while (PQisBusy(c_)) {
      if (!WaitSocket(PQsocket(c_), false, deadline, limits.stop_fd, &why)) {
        Close();
        throw Error(why);
      }
      if (!PQconsumeInput(c_)) {
        const std::string message = ConnectionMessage(c_, "connection lost");
        Close();
        throw Error(message);
      }
    }
    PGresult* r = PQgetResult(c_);
    if (!r) break;
    Result result(r);
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE) {
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      if (!failed) failed.emplace(Trimmed(PQresultErrorMessage(r)), state ? state : "");
      continue;
    }
    last = std::move(result);
  }
  if (failed) {
    // A refusal from the server leaves the connection usable; anything
    // else (the server went away) does not.
    if (!failed->FromServer() || PQstatus(c_) != CONNECTION_OK) Close();
    throw *failed;
  }
  if (PQstatus(c_) != CONNECTION_OK) {
    const std::string message = ConnectionMessage(c_, "connection lost");
    Close();
    throw Error(message);
  }
  return last;
}

Result Connection::Exec(std::string_view sql, const Params& params, const Limits& limits) {
  if (!c_) throw Error("not connected");
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const auto& v : params.values_) {
    values.push_back(v ? v->data() : nullptr);
    lengths.push_back(v ? static_cast<int>(v->size()) : 0);
  }
  const std::string text(sql);
  if (!PQsendQueryParams(c_, text.c_str(), params.size(), nullptr, values.data(), lengths.data(),
                         params.formats_.data(), 0)) {
    const std::string message = ConnectionMessage(c_, "send failed");
    Close();
    throw Error(message);
  }
  return Wait(limits);
}

void Connection::ExecScript(std::string_view sql, const Limits& limits) {
  if (!c_) throw Error("not connected");
  const std::string text(sql);
  if (!PQsendQuery(c_, text.c_str())) {
    const std::string message = ConnectionMessage(c_, "send failed");
    Close();
    throw Error(message);
  }
  Wait(limits);
}

std::string QuoteIdentifier(Connection& c, std::string_view name) {
  char* q = PQescapeIdentifier(c.c_, name.data(), name.size());
  if (!q) throw Error(ConnectionMessage(c.c_, "cannot quote"));
  std::string out(q);
  PQfreemem(q);
  return out;
}

std::string QuoteLiteral(Connection& c, std::string_view value) {
  char* q = PQescapeLiteral(c.c_, value.data(), value.size());
  if (!q) throw Error(ConnectionMessage(c.c_, "cannot quote"));
  std::string out(q);
  PQfreemem(q);
  return out;
}

}  // namespace quilop::pq
