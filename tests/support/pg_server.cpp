/*
 * Brings up a private PostgreSQL server as a child process and hands out connection strings and
 * numbered databases on it. Start finds the programs, makes a temporary folder, runs initdb to its
 * end, writes the login rules, launches the server and polls it until a query succeeds. Both
 * programs go through Spawn, which drops root where needed and sends their output to one log,
 * whose tail explains a failure. Stop relies on server_ and root_ to know what is left to end or
 * remove, so a second call does no harm.
 */
#include "support/pg_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/central/pq.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// The folder of PostgreSQL's server programs: Debian keeps them under
// /usr/lib/postgresql/VERSION/bin, the newest first.
std::string ServerBinDir() {
  const fs::path base = "/usr/lib/postgresql";
  std::error_code ec;
  std::string best;
  int best_version = -1;
  // With the error code overload a missing folder gives an empty loop, not an exception, and Start
  // then sees an empty result.
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    // Versions compare as numbers, so 16 beats 9, which a text comparison would get wrong.
    const int version = std::atoi(name.c_str());
    if (version > best_version && fs::exists(entry.path() / "bin" / "postgres") &&
        fs::exists(entry.path() / "bin" / "initdb")) {
      best_version = version;
      best = (entry.path() / "bin").string();
    }
  }
  return best;
}

struct RunAs {
  uid_t uid = getuid();
  gid_t gid = getgid();
  bool change = false;
};

// Leaves change false both for an ordinary user and for root without a "nobody"; Start tells the
// two apart by checking geteuid again.
RunAs ServerUser() {
  RunAs as;
  if (geteuid() != 0) return as;
  const passwd* pw = getpwnam("nobody");
  if (!pw) return as;
  as.uid = pw->pw_uid;
  as.gid = pw->pw_gid;
  as.change = true;
  return as;
}

// Forks and runs the program as the server's user, its output into log.
// The child dies with this process.
pid_t Spawn(const RunAs& as, const std::vector<std::string>& argv, const std::string& log) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Opened before the change of user, with the rights of the calling process.
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  // In a session of its own the server doesn't get a Ctrl-C typed at the tests' terminal.
  setsid();
  if (as.change) {
    // The groups go first: after setuid the process no longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(as.gid) != 0 || setuid(as.uid) != 0) _exit(126);
  }
  // After the change of user, which would clear it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal would come, so the child compares
  // its parent with the pid noted before the fork.
  if (getppid() != parent) _exit(125);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Gives the exit code, or -1 when a signal ended the child; Spawn's own 125 to 127 arrive here
// too.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Tail(const std::string& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 2000) text = text.substr(text.size() - 2000);
  return text;
}

}  // namespace

PgServer& PgServer::Shared() {
  static PgServer server;
  return server;
}

PgServer::PgServer() { Start(); }

PgServer::~PgServer() { Stop(); }

void PgServer::Start() {
  const std::string bin = ServerBinDir();
  if (bin.empty()) {
    skip_reason_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres; scripts/install-deps.sh installs it)";
    return;
  }
  // Set before the remaining steps, so that any later failure makes QUILOP_NEED_PG fail the test
  // instead of skipping it.
  installed_ = true;
  const RunAs as = ServerUser();
  if (geteuid() == 0 && !as.change) {
    skip_reason_ = "running as root and there is no user \"nobody\" to run PostgreSQL as";
    return;
  }
  char pattern[] = "/tmp/quilop-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    skip_reason_ = "cannot make a temporary folder";
    return;
  }
  root_ = pattern;
  socket_dir_ = root_;
  const std::string data = root_ + "/data";
  const std::string log = root_ + "/server.log";
  // mkdtemp makes the folder accessible to its owner alone, so the server's user must own it to
  // create data inside.
  if (as.change && chown(root_.c_str(), as.uid, as.gid) != 0) {
    skip_reason_ = "cannot hand the temporary folder to the server's user";
    return;
  }
  const int init = WaitFor(Spawn(as,
                                 {bin + "/initdb", "-D", data, "-U", "quilop_admin", "--auth-local=trust",
                                  "--auth-host=reject", "--no-sync", "-E", "UTF8", "--locale=C"},
                                 log));
  if (init != 0) {
    skip_reason_ = "initdb failed: " + Tail(log);
    return;
  }
  {
    // The administrator without a password; everyone else with theirs.
    std::ofstream hba(data + "/pg_hba.conf", std::ios::trunc);
    // PostgreSQL takes the first line that matches, so the administrator's must stand before the
    // general one.
    hba << "local all quilop_admin trust\nlocal all all scram-sha-256\n";
  }
  server_ = Spawn(as,
                  {bin + "/postgres", "-D", data, "-k", socket_dir_, "-p", "5432", "-c", "listen_addresses=",
                   "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                   "max_connections=60", "-c", "shared_buffers=16MB"},
                  log);
  const std::string info = AdminConninfo();
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(server_, &status, WNOHANG) == server_) {
      // The child is already reaped; forgetting its pid keeps Stop from signalling a process that
      // may have reused it.
      server_ = -1;
      skip_reason_ = "the PostgreSQL server stopped at once: " + Tail(log);
      return;
    }
    try {
      pq::Connection c = pq::Connection::Open(info, {std::chrono::seconds(2), -1});
      c.Exec("SELECT 1");
      ok_ = true;
      return;
    } catch (const pq::Error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The log is read before Stop, which deletes it with the folder.
  skip_reason_ = "the PostgreSQL server did not answer within 6 s: " + Tail(log);
  Stop();
}

void PgServer::Stop() {
  if (server_ > 0) {
    kill(server_, SIGINT);  // fast shutdown
    int status = 0;
    bool gone = false;
    // Up to 500 waits of 10 ms, about 5 s, before SIGKILL.
    for (int i = 0; i < 500 && !gone; ++i) {
      if (waitpid(server_, &status, WNOHANG) == server_) gone = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
      kill(server_, SIGKILL);
      waitpid(server_, &status, 0);
    }
    server_ = -1;
  }
  ok_ = false;
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }
}

std::string PgServer::AdminConninfo(const std::string& database) const { return Conninfo(database, "quilop_admin"); }

std::string PgServer::Conninfo(const std::string& database, const std::string& user) const {
  return pq::ConninfoText({{"host", socket_dir_}, {"port", "5432"}, {"dbname", database}, {"user", user}});
}

std::string PgServer::NewDatabase() {
  pq::Connection c = pq::Connection::Open(AdminConninfo());
  // Names aren't reused: with databases_ at 2, festival1 and festival2 are dropped and the next is
  // festival3. IF EXISTS covers those already gone, and FORCE ends sessions still connected.
  if (databases_ > 0) {
    // An earlier test of this process had a festival (several tests in one
    // process: a --gtest_repeat, a filter run by hand). Its databases go,
    // and the roles it made (cluster-wide), so each test starts afresh.
    for (int i = 1; i <= databases_; ++i)
      c.ExecScript("DROP DATABASE IF EXISTS festival" + std::to_string(i) + " WITH (FORCE)");
    // Runs after the databases are dropped, since PostgreSQL refuses to drop a role that still
    // owns objects or holds privileges in one.
    c.ExecScript(
        "DO $$ DECLARE r record; BEGIN "
        "FOR r IN SELECT rolname FROM pg_roles WHERE rolname NOT LIKE 'pg\\_%' "
        "AND rolname NOT IN ('quilop_admin', 'quilop_tills', 'quilop_office') LOOP "
        "EXECUTE format('DROP ROLE %I', r.rolname); END LOOP; END $$");
  }
  const std::string name = "festival" + std::to_string(++databases_);
  c.ExecScript("CREATE DATABASE " + name);
  return name;
}

}  // namespace quilop::testing
