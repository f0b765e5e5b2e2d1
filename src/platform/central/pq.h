// The central store's client: plain libpq behind a small RAII wrapper.
//
// libpq is not linked into the programs: the first call that needs it (a
// conninfo parsed, a connection opened) opens kLibraryName with dlopen, so
// a lone till, which never reaches a store, never loads it nor the GSSAPI,
// Kerberos, LDAP and TLS libraries it pulls in. When it cannot be opened,
// that call throws LibraryMissing, an Error saying so (no SQLSTATE: shown
// wherever a store out of reach is), and the next call tries again.
//
// Every call is bounded in time and can be stopped from another thread:
// connecting uses libpq's non-blocking connect (PQconnectStartParams and
// PQconnectPoll) and every query is sent with PQsendQueryParams and read
// with PQconsumeInput, waiting on the socket with poll() against a deadline
// and a wake-up pipe. A network that stalls without closing (packets
// dropped, no reset) therefore never freezes the caller: the wait ends at
// the deadline, the connection is dropped, and Error says why. Keepalives
// and tcp_user_timeout are set on every connection unless the conninfo
// sets them itself, so the kernel also gives up on a dead peer.
//
// Statements always take their values as parameters ($1, $2...), never as
// text pasted into the SQL.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace quilop::pq {

// The client library the store's calls open, by its soname (Debian's libpq5).
inline constexpr char kLibraryName[] = "libpq.so.5";

// "" when the library of that name opens and has every function the
// client calls; otherwise the message Error carries when kLibraryName
// cannot be had. For the tests (a name that does not exist, a library
// that is not libpq).
std::string LibraryProblem(const char* soname);

// A failure of the central store: what the server or libpq said, with the
// SQLSTATE when the server gave one ("" otherwise: a network failure, a
// timeout, a refused connection).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, std::string sqlstate = {})
      : std::runtime_error(what), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }
  // True when the server refused the statement itself (a constraint, a
  // privilege): sending it again will not help.
  bool FromServer() const { return !sqlstate_.empty(); }

 private:
  std::string sqlstate_;
};

// The client library itself cannot be had (not installed, damaged, too
// old): said in the message, with the library's name and Debian package.
class LibraryMissing : public Error {
 public:
  using Error::Error;
};

// The values of a statement, in the order of its $1, $2... All are sent as
// text, except bytes, which go in binary, byte for byte.
class Params {
 public:
  Params& Text(std::string_view value);
  Params& Int(std::int64_t value);
  Params& Bytes(std::string_view value);
  Params& Null();
  // A PostgreSQL array of whole numbers ({1,2,3}), as text.
  Params& IntArray(const std::vector<std::int64_t>& values);
  // A PostgreSQL bytea array, as text ({"\\x00ff",...}).
  Params& BytesArray(const std::vector<std::string>& values);

  int size() const { return static_cast<int>(values_.size()); }

 private:
  friend class Connection;
  std::vector<std::optional<std::string>> values_;
  std::vector<int> formats_;
};

// The rows of one statement; owns its PGresult.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r) {}
  ~Result();
  Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Rows() const;
  int Columns() const;
  bool IsNull(int row, int column) const;
  // The value as text ("" for NULL).
  std::string Text(int row, int column) const;
  std::int64_t Int(int row, int column) const;
  // A bytea column read back from its text form (\x...).
  std::string Bytes(int row, int column) const;
  // The number of rows an INSERT, UPDATE or DELETE touched.
  std::int64_t Affected() const;

 private:
  PGresult* r_ = nullptr;
};

// What to wait for at most, and how to be woken early (a file descriptor
// that becomes readable when the caller wants the call to stop: the read
// end of a pipe; -1 for none).
struct Limits {
  std::chrono::milliseconds timeout{std::chrono::seconds(15)};
  int stop_fd = -1;
};

// The conninfo keywords set on every connection unless the conninfo names
// them: connect_timeout, keepalives and their timings, tcp_user_timeout,
// application_name.
std::map<std::string, std::string> DefaultOptions();

// Parses a conninfo (keyword=value pairs or a postgresql:// URI) into its
// keywords; Error with libpq's reason when it is malformed.
std::map<std::string, std::string> ParseConninfo(std::string_view conninfo);

// Whether a conninfo names a password (password=, or a URI's user:password@).
// A program's command line is there for every user of the computer to read
// (ps), so a conninfo given there must not hold one. A malformed conninfo
// gives false: the connection says what is wrong with it.
bool ConninfoHasPassword(std::string_view conninfo);

// A conninfo text of those keywords, each value quoted as libpq wants it.
std::string ConninfoText(const std::map<std::string, std::string>& options);

class Connection {
 public:
  // Connects without blocking past the limits; Error with the server's own
  // reason when it fails (a wrong password, an unknown database, a refused
  // connection). The options are the conninfo's keywords; DefaultOptions
  // fill in what they leave out.
  static Connection Open(const std::map<std::string, std::string>& options, const Limits& limits = {});
  static Connection Open(std::string_view conninfo, const Limits& limits = {});

  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept : c_(other.c_) { other.c_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool IsOpen() const { return c_ != nullptr; }
  // Runs one statement with its parameters and waits for its result within
  // the limits. Error on any failure; after a failure that is not the
  // server's refusal of the statement, the connection is closed (IsOpen()
  // is false), since what state it is in cannot be known.
  Result Exec(std::string_view sql, const Params& params = {}, const Limits& limits = {});
  // The same for statements without parameters that may hold several
  // commands (a migration's script); sent with the simple query protocol.
  void ExecScript(std::string_view sql, const Limits& limits = {});

  // The user the connection logged in as.
  std::string User() const;
  // The password's hashed form for a role, as the server wants it (SCRAM,
  // made here by libpq: the password itself never goes to the server).
  std::string EncryptPassword(std::string_view password, std::string_view role);
  void Close();

 private:
  explicit Connection(PGconn* c) : c_(c) {}
  friend std::string QuoteIdentifier(Connection& c, std::string_view name);
  friend std::string QuoteLiteral(Connection& c, std::string_view value);
  Result Wait(const Limits& limits);
  PGconn* c_ = nullptr;
};

// Quotes an identifier for the few statements that cannot take parameters
// (CREATE ROLE): libpq's own escaping, never hand-made.
std::string QuoteIdentifier(Connection& c, std::string_view name);
std::string QuoteLiteral(Connection& c, std::string_view value);

}  // namespace quilop::pq
