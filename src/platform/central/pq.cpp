/*
 * Talks to a PostgreSQL server through libpq, opened at run time: calls go through the table that
 * Api() returns, so the first one loads the library or throws. Connection::Open merges the options
 * and drives the connecting; Exec and ExecScript then queue a command, and Wait sends it and
 * collects its results, with WaitSocket doing the waiting on the socket. Results arrive in text
 * form, which Result turns into numbers or bytes. Failures are thrown, and one that leaves an
 * answer pending or the link broken also closes the connection, after which a new command fails
 * with "not connected".
 */
#include "platform/central/pq.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quilop::pq {
namespace {

using Clock = std::chrono::steady_clock;

// libpq is not linked: a lone till never talks to a store, and libpq brings
// GSSAPI, Kerberos, LDAP and TLS libraries along with it. It is opened by
// the first call that needs it, and every function of it called here goes
// through this table, each pointer typed from libpq-fe.h's own declaration.
#define QUILOP_LIBPQ_FUNCTIONS(F)                                                                         \
  F(PQclear) F(PQcmdTuples) F(PQconnectPoll) F(PQconnectStartParams) F(PQconninfoFree) F(PQconninfoParse) \
  F(PQconsumeInput) F(PQencryptPasswordConn) F(PQerrorMessage) F(PQescapeIdentifier) F(PQescapeLiteral)   \
  F(PQfinish) F(PQflush) F(PQfreemem) F(PQgetResult) F(PQgetisnull) F(PQgetlength) F(PQgetvalue)          \
  F(PQisBusy) F(PQnfields) F(PQntuples) F(PQresultErrorField) F(PQresultErrorMessage) F(PQresultStatus)   \
  F(PQsendQuery) F(PQsendQueryParams) F(PQsetNoticeProcessor) F(PQsetnonblocking) F(PQsocket) F(PQstatus) \
  F(PQunescapeBytea) F(PQuser)

// The list above is expanded twice, here to declare the pointers and in OpenLibpq to fill them, so
// a function added to the list gets both.
struct Libpq {
// decltype only looks at the declaration, so naming the function here makes no link-time reference
// to libpq.
#define QUILOP_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
  QUILOP_LIBPQ_FUNCTIONS(QUILOP_LIBPQ_POINTER)
#undef QUILOP_LIBPQ_POINTER
};

// The library under that name with every function of the table, or the
// reason it cannot be had (the handle then closed again).
bool OpenLibpq(const char* soname, Libpq& table, void** handle_out, std::string& why) {
  // RTLD_NOW makes unresolved symbols fail here, where the reason can be reported, rather than in
  // the middle of a later call. RTLD_LOCAL keeps the library's names from serving other libraries.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    why = error != nullptr ? error : std::string(soname) + " not found";
    return false;
  }
  const char* missing = nullptr;
// Once a name is missing the remaining lookups are skipped, so the message names the first one not
// found.
#define QUILOP_LIBPQ_FIND(name)                                                   \
  if (missing == nullptr) {                                                       \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(handle, #name)); \
    if (table.name == nullptr) missing = #name;                                   \
  }
  QUILOP_LIBPQ_FUNCTIONS(QUILOP_LIBPQ_FIND)
#undef QUILOP_LIBPQ_FIND
  if (missing != nullptr) {
    why = std::string(soname) + " has no " + missing + " (a libpq too old for this program?)";
    ::dlclose(handle);
    return false;
  }
  *handle_out = handle;
  return true;
}

std::string LoadMessage(const char* soname, const std::string& why) {
  return "cannot load " + std::string(soname) +
         ", the PostgreSQL client library (Debian package libpq5): " + why;
}

// The table once the library is open; filled under the mutex, then
// published, and kept (with the library) for the rest of the run. A library
// that cannot be opened is tried again by the next call: one installed
// meanwhile is found without a restart.
Libpq loaded_table;
std::atomic<bool> loaded{false};
std::mutex loading;

// The acquire load pairs with the release store below: a thread that sees the flag set also sees
// the whole table, without taking the mutex.
const Libpq& Api() {
  if (loaded.load(std::memory_order_acquire)) return loaded_table;
  std::lock_guard<std::mutex> lock(loading);
  // Looked at again under the mutex, since another thread may have finished loading while this one
  // waited for it.
  if (!loaded.load(std::memory_order_relaxed)) {
    // Filled as a local first, so a failed attempt leaves loaded_table untouched for the next one.
    Libpq table;
    void* handle = nullptr;
    std::string why;
    if (!OpenLibpq(kLibraryName, table, &handle, why)) throw LibraryMissing(LoadMessage(kLibraryName, why));
    loaded_table = table;
    loaded.store(true, std::memory_order_release);
  }
  return loaded_table;
}

// libpq ends its messages with a newline, which would break the sentences they are put into.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ConnectionMessage(PGconn* c, std::string_view fallback) {
  std::string text = c ? Trimmed(Api().PQerrorMessage(c)) : std::string();
  return text.empty() ? std::string(fallback) : text;
}

// Waits until the socket is ready for what is asked, the stop descriptor is
// readable, or the deadline passes. Returns false for the last two.
bool WaitSocket(int fd, bool for_write, Clock::time_point deadline, int stop_fd, const char** why) {
  for (;;) {
    // Worked out afresh at each turn, so neither an interrupted poll nor a short one extends the
    // deadline. The cast drops fractions: less than a millisecond left counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      *why = "no answer from the central store in time";
      return false;
    }
    pollfd fds[2] = {{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0}, {stop_fd, POLLIN, 0}};
    // One poll lasts at most a second, whatever is left: 2500 ms are waited as about 1000, 1000
    // and 500. Without a stop descriptor only the first entry is polled.
    const int n = poll(fds, stop_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = "poll failed";
      return false;
    }
    // Looked at before the server's socket, so a stop wins when both are ready.
    if (stop_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      *why = "stopped";
      return false;
    }
    // An error or hang-up counts as ready too: the libpq call that follows then meets it and gives
    // the reason.
    if (fds[0].revents) return true;
  }
}

// Inside a quoted array item a backslash or a quote needs a backslash before it, or the server
// would read it as syntax.
void AppendArrayItem(std::string& out, std::string_view item) {
  out += '"';
  for (char ch : item) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '"';
}

}  // namespace

// Goes through the same lookup as the real loading, so a library that lacks a function is reported
// as well. An empty text means it can be used; loaded_table is not changed.
std::string LibraryProblem(const char* soname) {
  Libpq table;
  void* handle = nullptr;
  std::string why;
  if (!OpenLibpq(soname, table, &handle, why)) return LoadMessage(soname, why);
  // Opened only to look: closed again, unless the store's connections
  // hold it too (dlopen counts the openings).
  ::dlclose(handle);
  return {};
}

// values_ and formats_ grow together, one entry each per parameter, because Exec passes them to
// libpq as parallel arrays. Format 0 is text, 1 is binary.
Params& Params::Text(std::string_view value) {
  values_.emplace_back(std::string(value));
  formats_.push_back(0);
  return *this;
}

Params& Params::Int(std::int64_t value) { return Text(std::to_string(value)); }

// Sent in binary with its length, so zero bytes inside the value survive and nothing needs
// escaping.
Params& Params::Bytes(std::string_view value) {
  values_.emplace_back(std::string(value));
  formats_.push_back(1);
  return *this;
}

// The format means nothing for a null, but the entry keeps later parameters aligned with theirs.
Params& Params::Null() {
  values_.emplace_back(std::nullopt);
  formats_.push_back(0);
  return *this;
}

// Written as the server's array text: 3 and 15 give {3,15}, and no values give {}, an empty array
// rather than a null.
Params& Params::IntArray(const std::vector<std::int64_t>& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  text += '}';
  return Text(text);
}

// Each item takes the hex form of bytea. The single byte 10 becomes \x0a, and AppendArrayItem
// doubles the backslash, giving {"\\x0a"}; the server's array reader takes one backslash away
// again before the bytea is read.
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

// A result held here came from libpq, so the table is already loaded and Api() cannot throw in
// this destructor.
Result::~Result() {
  if (r_) Api().PQclear(r_);
}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (r_) Api().PQclear(r_);
    r_ = other.r_;
    other.r_ = nullptr;
  }
  return *this;
}

int Result::Rows() const { return r_ ? Api().PQntuples(r_) : 0; }
int Result::Columns() const { return r_ ? Api().PQnfields(r_) : 0; }
bool Result::IsNull(int row, int column) const { return Api().PQgetisnull(r_, row, column) != 0; }

// The length comes from libpq, not from a search for the closing zero. A null field reads as an
// empty text; IsNull tells the two apart.
std::string Result::Text(int row, int column) const {
  if (row < 0 || row >= Rows() || column < 0 || column >= Columns()) throw Error("no such row or column");
  return std::string(Api().PQgetvalue(r_, row, column), static_cast<std::size_t>(Api().PQgetlength(r_, row, column)));
}

// A null gives 0, like a real 0; ask IsNull where the difference matters.
std::int64_t Result::Int(int row, int column) const {
  const std::string text = Text(row, column);
  if (text.empty()) return 0;
  return std::strtoll(text.c_str(), nullptr, 10);
}

// Undoes the text form in which the server sends a bytea. The length is returned apart because the
// decoded bytes may contain zeros; the buffer belongs to libpq and is given back once copied.
std::string Result::Bytes(int row, int column) const {
  const std::string text = Text(row, column);
  std::size_t length = 0;
  unsigned char* raw = Api().PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &length);
  if (!raw) throw Error("bad bytea value");
  std::string bytes(reinterpret_cast<char*>(raw), length);
  Api().PQfreemem(raw);
  return bytes;
}

// libpq gives an empty text for a command that has no row count, such as CREATE TABLE; that is 0
// here.
std::int64_t Result::Affected() const {
  const char* n = r_ ? Api().PQcmdTuples(r_) : "";
  return *n ? std::strtoll(n, nullptr, 10) : 0;
}

std::map<std::string, std::string> DefaultOptions() {
  return {
      {"connect_timeout", "10"},     {"keepalives", "1"},        {"keepalives_idle", "5"},
      {"keepalives_interval", "2"},  {"keepalives_count", "3"},  {"tcp_user_timeout", "10000"},
      {"application_name", "quilop"},
  };
}

// Only the options that have a value are kept, so the map does not override a default of
// DefaultOptions with an empty one unless the string says so.
std::map<std::string, std::string> ParseConninfo(std::string_view conninfo) {
  char* error = nullptr;
  const std::string text(conninfo);
  PQconninfoOption* options = Api().PQconninfoParse(text.c_str(), &error);
  if (!options) {
    std::string why = error ? Trimmed(error) : "out of memory";
    if (error) Api().PQfreemem(error);
    throw Error("the connection string is not valid: " + why);
  }
  std::map<std::string, std::string> out;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val) out[o->keyword] = o->val;
  Api().PQconninfoFree(options);
  return out;
}

// A string that cannot be parsed counts as having no password; the error itself comes out when
// Open parses it.
bool ConninfoHasPassword(std::string_view conninfo) {
  try {
    return ParseConninfo(conninfo).count("password") != 0;
  } catch (const Error&) {
    return false;
  }
}

// The reverse of ParseConninfo. Every value is quoted, so blanks and empty values survive; a value
// a'b is written 'a\'b'.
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
  // What the caller gives replaces the default of the same name.
  for (const auto& [key, value] : given) options[key] = value;
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : options) {
    // These pointers look into the strings of options, which must stay unchanged until libpq has
    // taken them below.
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  // libpq finds the end of both arrays by the null key.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* c = Api().PQconnectStartParams(keys.data(), values.data(), 0);
  if (!c) throw Error("out of memory");
  // From here conn owns the connection, so every throw below also finishes it.
  Connection conn(c);
  // The server's notices ("already exists, skipping") are not for the
  // screen: libpq would print them on standard error, over the desk.
  Api().PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  if (Api().PQstatus(c) == CONNECTION_BAD) throw Error(ConnectionMessage(c, "cannot connect"));
  const auto deadline = Clock::now() + limits.timeout;
  // libpq asks that the first round behave as if its poll had just asked to write, before
  // PQconnectPoll has been called at all.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  for (;;) {
    if (state == PGRES_POLLING_OK) break;
    if (state == PGRES_POLLING_FAILED) throw Error(ConnectionMessage(c, "cannot connect"));
    const char* why = "";
    // The socket is asked for at each round, because libpq may change it while connecting, for
    // instance when it tries another address.
    if (!WaitSocket(Api().PQsocket(c), state == PGRES_POLLING_WRITING, deadline, limits.stop_fd, &why))
      throw Error(std::string("cannot connect: ") + why);
    state = Api().PQconnectPoll(c);
  }
  // From now on a send may leave part of the command in libpq's buffer, which is why Wait flushes
  // first.
  if (Api().PQsetnonblocking(c, 1) != 0) throw Error(ConnectionMessage(c, "cannot set non-blocking mode"));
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

// Clearing the pointer makes a second call, or the destructor after it, do nothing, and lets Exec
// see that the connection is gone.
void Connection::Close() {
  if (c_) Api().PQfinish(c_);
  c_ = nullptr;
}

std::string Connection::User() const { return c_ ? Api().PQuser(c_) : ""; }

// The hash is made on this side, so the clear password need not travel in a statement. Naming the
// method spares libpq from asking the server which one it uses.
std::string Connection::EncryptPassword(std::string_view password, std::string_view role) {
  if (!c_) throw Error("not connected");
  const std::string pass(password);
  const std::string user(role);
  char* hashed = Api().PQencryptPasswordConn(c_, pass.c_str(), user.c_str(), "scram-sha-256");
  if (!hashed) throw Error(ConnectionMessage(c_, "cannot hash the password"));
  std::string out(hashed);
  Api().PQfreemem(hashed);
  return out;
}

// One deadline covers the sending and all the results together; it does not start again for each.
Result Connection::Wait(const Limits& limits) {
  const auto deadline = Clock::now() + limits.timeout;
  const char* why = "";
  // Everything queued must go out first.
  for (;;) {
    const int flushed = Api().PQflush(c_);
    if (flushed == 0) break;
    if (flushed < 0 || !WaitSocket(Api().PQsocket(c_), true, deadline, limits.stop_fd, &why)) {
      // The message is copied before Close, which frees the connection that holds it.
      const std::string message = flushed < 0 ? ConnectionMessage(c_, "send failed") : why;
      Close();
      throw Error(message);
    }
  }
  Result last;
  std::optional<Error> failed;
  for (;;) {
    while (Api().PQisBusy(c_)) {
      if (!WaitSocket(Api().PQsocket(c_), false, deadline, limits.stop_fd, &why)) {
        // The answer may still be on its way, and the next command would find it in its place, so
        // the connection is given up.
        Close();
        throw Error(why);
      }
      if (!Api().PQconsumeInput(c_)) {
        const std::string message = ConnectionMessage(c_, "connection lost");
        Close();
        throw Error(message);
      }
    }
    // Results are read until libpq returns null, after errors too: before that it accepts no
    // further command.
    PGresult* r = Api().PQgetResult(c_);
    if (!r) break;
    Result result(r);
    const ExecStatusType status = Api().PQresultStatus(r);
    if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE) {
      const char* state = Api().PQresultErrorField(r, PG_DIAG_SQLSTATE);
      // Only the first error is kept. Its texts belong to the result, which is freed at the end of
      // this turn, so they are copied now.
      if (!failed) failed.emplace(Trimmed(Api().PQresultErrorMessage(r)), state ? state : "");
      continue;
    }
    // Of several results the last good one remains; each earlier one is freed by the assignment.
    last = std::move(result);
  }
  if (failed) {
    // A refusal from the server leaves the connection usable; anything
    // else (the server went away) does not.
    if (!failed->FromServer() || Api().PQstatus(c_) != CONNECTION_OK) Close();
    throw *failed;
  }
  if (Api().PQstatus(c_) != CONNECTION_OK) {
    const std::string message = ConnectionMessage(c_, "connection lost");
    Close();
    throw Error(message);
  }
  return last;
}

// Values travel apart from the SQL text, so they need no quoting, and libpq allows a single
// statement here.
Result Connection::Exec(std::string_view sql, const Params& params, const Limits& limits) {
  if (!c_) throw Error("not connected");
  std::vector<const char*> values;
  std::vector<int> lengths;
  for (const auto& v : params.values_) {
    // A null pointer is how libpq is told of an SQL null; an empty text keeps a valid pointer and
    // stays empty.
    values.push_back(v ? v->data() : nullptr);
    lengths.push_back(v ? static_cast<int>(v->size()) : 0);
  }
  const std::string text(sql);
  // No parameter types are given, so the server infers them from the statement. The closing 0 asks
  // for results as text, which Result::Int and Result::Bytes rely on.
  if (!Api().PQsendQueryParams(c_, text.c_str(), params.size(), nullptr, values.data(), lengths.data(),
                         params.formats_.data(), 0)) {
    const std::string message = ConnectionMessage(c_, "send failed");
    Close();
    throw Error(message);
  }
  return Wait(limits);
}

// Takes several statements separated by semicolons, without parameters. Their results are dropped,
// but the first error is still thrown by Wait.
void Connection::ExecScript(std::string_view sql, const Limits& limits) {
  if (!c_) throw Error("not connected");
  const std::string text(sql);
  if (!Api().PQsendQuery(c_, text.c_str())) {
    const std::string message = ConnectionMessage(c_, "send failed");
    Close();
    throw Error(message);
  }
  Wait(limits);
}

// The returned text already includes the double quotes. The size is passed along, so the view need
// not end in a zero.
std::string QuoteIdentifier(Connection& c, std::string_view name) {
  char* q = Api().PQescapeIdentifier(c.c_, name.data(), name.size());
  if (!q) throw Error(ConnectionMessage(c.c_, "cannot quote"));
  std::string out(q);
  Api().PQfreemem(q);
  return out;
}

// For values in statements that take no parameters; the quotes around the value are part of the
// result.
std::string QuoteLiteral(Connection& c, std::string_view value) {
  char* q = Api().PQescapeLiteral(c.c_, value.data(), value.size());
  if (!q) throw Error(ConnectionMessage(c.c_, "cannot quote"));
  std::string out(q);
  Api().PQfreemem(q);
  return out;
}

}  // namespace quilop::pq
