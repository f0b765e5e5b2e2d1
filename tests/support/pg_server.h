// A throwaway PostgreSQL server for the tests of the central store.
//
// initdb into a fresh temporary folder, then the server started on a Unix
// socket of its own in that folder (listen_addresses='', so no TCP port is
// ever opened), with fsync off. The server runs as an unprivileged user:
// the current one, or "nobody" when the tests run as root (CI), since
// PostgreSQL refuses to run as root. It is started on first use, once per
// test process, and stopped (fast shutdown, then the folder removed) when
// the process ends; should the test process die, the kernel kills the
// server with it (PR_SET_PDEATHSIG).
//
// Logins: the administrator role quilop_admin (a superuser) enters without
// a password over the socket; every other role must give its password
// (scram-sha-256), as a till's role does at a festival.
//
// Use:
//   PgServer& pg = PgServer::Shared();
//   if (!pg.ok()) GTEST_SKIP() << pg.skip_reason();
//   std::string db = pg.NewDatabase();            // a fresh database
//   pq::Connection c = pq::Connection::Open(pg.AdminConninfo(db));
// The macro QUILOP_NEED_PG(pg) does the first two lines (in a GoogleTest
// test; this header itself needs no GoogleTest, so a benchmark can use it).
#pragma once

#include <string>
#include <sys/types.h>

namespace quilop::testing {

class PgServer {
 public:
  // The server of this test process, started on first call.
  static PgServer& Shared();

  // False when PostgreSQL is not installed or would not start; the
  // reason says which.
  bool ok() const { return ok_; }
  const std::string& skip_reason() const { return skip_reason_; }
  // A failure to start on a machine that has PostgreSQL is a test
  // failure, not a skip: true then.
  bool installed() const { return installed_; }

  // The folder of the server's socket (host= for libpq) and its port.
  const std::string& socket_dir() const { return socket_dir_; }
  int port() const { return 5432; }

  // A conninfo for the administrator on that database.
  std::string AdminConninfo(const std::string& database = "postgres") const;
  // A conninfo for another role (its password given separately).
  std::string Conninfo(const std::string& database, const std::string& user) const;
  // Creates a database of a new name and returns the name. The databases
  // and roles of an earlier call (an earlier test in the same process) are
  // dropped first.
  std::string NewDatabase();

  // Stops the server now (the tests of a server going away).
  void Stop();
  ~PgServer();

 private:
  PgServer();
  void Start();
  bool ok_ = false;
  bool installed_ = false;
  std::string skip_reason_;
  std::string root_;  // the temporary folder: data/ and the socket
  std::string socket_dir_;
  pid_t server_ = -1;
  int databases_ = 0;
};

}  // namespace quilop::testing

// Skips the test, saying why, where PostgreSQL is not installed; fails it
// where it is installed but would not start.
#define QUILOP_NEED_PG(pg)                                        \
  do {                                                            \
    if (!(pg).ok()) {                                             \
      if ((pg).installed()) FAIL() << (pg).skip_reason();         \
      GTEST_SKIP() << (pg).skip_reason();                         \
    }                                                             \
  } while (0)
