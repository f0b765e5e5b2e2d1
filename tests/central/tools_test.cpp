// quilop-central and quilop-init --central, run as the organiser runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "central_fixture.h"
#include "platform/central/pq.h"
#include "records/central/settings.h"

namespace quilop {
namespace {

using testing::PgServer;
using testing::Ran;
using testing::ReadFile;
using testing::Shell;

bool Exists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

std::string Bin(const std::string& program) { return std::string(QUILOP_BINARY_DIR) + "/" + program; }

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  return out + "'";
}

class CentralTools : public ::testing::Test {
 protected:
  void SetUp() override {
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = Quoted(pg.AdminConninfo(db_));
  }
  std::string TillConninfo(const std::string& till, const std::string& extra = "") {
    PgServer& pg = PgServer::Shared();
    return Quoted(pg.Conninfo(db_, "quilop_till_" + till) + extra);
  }
  Ran Central(const std::string& args, const std::string& input = "") {
    return Shell((input.empty() ? std::string() : "printf '%s\\n' " + Quoted(input) + " | ") + Bin("quilop-central") +
                 " --conninfo " + admin_ + " " + args + " 2>&1");
  }
  std::string db_;
  std::string admin_;
  testing::TempFolder folder_;
};

TEST_F(CentralTools, MigrateAddTillAndStatus) {
  Ran r = Central("status");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("quilop-central migrate"), std::string::npos) << r.output;
  r = Central("migrate");
  EXPECT_EQ(r.status, 0) << r.output;
  r = Central("migrate");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("nulla da fare"), std::string::npos) << r.output;
  r = Central("add-till bar", "pw-of-bar");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("pw-of-bar"), std::string::npos) << "the password is never shown";
  r = Central("add-till bar", "again");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("exists"), std::string::npos) << r.output;
  r = Central("add-till 'Bar; DROP TABLE x'", "pw");
  EXPECT_EQ(r.status, 2) << r.output;
  r = Central("status");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("bar"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("mai"), std::string::npos) << r.output;  // never in contact yet
  EXPECT_EQ(Central("frobnicate").status, 2);
}

TEST_F(CentralTools, InitJoinsAFestivalWithThePasswordOnlyInItsOwnFile) {
  ASSERT_EQ(Central("migrate").status, 0);
  ASSERT_EQ(Central("add-till bar", "pw:of\\bar").status, 0);
  // From a file, as a script gives it: never on the command line.
  testing::WriteFile("cassa.pwd", "pw:of\\bar\n");
  Ran r = Shell("echo super | " + Bin("quilop-init") + " --central " + TillConninfo("bar") +
                " --till bar --password-file cassa.pwd dati 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string cfg = ReadFile("dati/CENTRAL.CFG");
  EXPECT_NE(cfg.find("till=bar"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("pw:of"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("password="), std::string::npos) << cfg;
  struct stat st {};
  ASSERT_EQ(stat("dati/CENTRAL.PWD", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile("dati/CENTRAL.PWD"), "*:*:*:*:pw\\:of\\\\bar\n");
  // The till connects with what the folder holds.
  std::optional<central::Connect> c = central::LoadConnect("dati");
  ASSERT_TRUE(c);
  pq::Connection conn = pq::Connection::Open(c->options);
  EXPECT_EQ(conn.Exec("SELECT quilop.current_till()").Text(0, 0), "bar");
  EXPECT_TRUE(Exists("dati/USERS.DAT"));
}

TEST_F(CentralTools, ABadConninfoIsSaidAtOnceWithTheServersReasonAndNothingIsWritten) {
  ASSERT_EQ(Central("migrate").status, 0);
  ASSERT_EQ(Central("add-till bar", "right").status, 0);
  struct Case {
    std::string conninfo;
    std::string password;  // PGPASSWORD
    std::string said;
  };
  PgServer& pg = PgServer::Shared();
  const std::vector<Case> cases = {
      {TillConninfo("bar"), "wrong", "password authentication failed"},
      {Quoted(pg.Conninfo("nodb", "quilop_till_bar")), "right", "nodb"},
      {Quoted("host=/nonexistent-folder dbname=x user=quilop_till_bar"), "right", "No such file"},
      {Quoted("host=127.0.0.1 port=1 dbname=x user=y"), "z", "refused"},
      {Quoted("this is not = a conninfo'"), "", "not valid"},
  };
  for (const Case& k : cases) {
    Ran r = Shell("echo super | PGPASSWORD=" + Quoted(k.password) + " " + Bin("quilop-init") + " --central " +
                  k.conninfo + " --till bar nuova 2>&1 </dev/null");
    EXPECT_EQ(r.status, 1) << k.conninfo << ": " << r.output;
    EXPECT_NE(r.output.find(k.said), std::string::npos) << k.conninfo << ": " << r.output;
    EXPECT_FALSE(Exists("nuova/CENTRAL.CFG"));
    EXPECT_FALSE(Exists("nuova/USERS.DAT"));
  }
  // Another till's role for this till's name.
  ASSERT_EQ(Central("add-till cucina", "pw2").status, 0);
  Ran r = Shell("PGPASSWORD=pw2 " + Bin("quilop-init") + " --central " + TillConninfo("cucina") +
                " --till bar nuova 2>&1 </dev/null");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("cucina"), std::string::npos) << r.output;
}

// The command line is there for every user of the computer to read (ps):
// a password in the conninfo is refused before anything is tried or
// written, and so is a password file that cannot be read or holds none.
TEST_F(CentralTools, InitTakesTheTillsPasswordNeverFromTheCommandLine) {
  ASSERT_EQ(Central("migrate").status, 0);
  ASSERT_EQ(Central("add-till bar", "right").status, 0);
  testing::WriteFile("vuota.pwd", "\n");
  struct Case {
    std::string args;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"--central " + TillConninfo("bar", " password=right") + " --till bar", 2, "la password non va nel CONNINFO"},
      {"--central " + Quoted("postgresql://quilop_till_bar:right@127.0.0.1:1/" + db_) + " --till bar", 2,
       "la password non va nel CONNINFO"},
      {"--password-file vuota.pwd", 2, "--password-file è la password della cassa per --central"},
      {"--central " + TillConninfo("bar") + " --till bar --password-file nessuno.pwd", 1, "nessuno.pwd"},
      {"--central " + TillConninfo("bar") + " --till bar --password-file vuota.pwd", 1, "la prima riga è vuota"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    Ran r = Shell("echo super | " + Bin("quilop-init") + " " + k.args + " nuova 2>&1");
    EXPECT_EQ(r.status, k.status) << r.output;
    EXPECT_NE(r.output.find(k.said), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("right"), std::string::npos) << "the password is never shown: " << r.output;
    EXPECT_FALSE(Exists("nuova"));
  }
}

// The administrator's tools refuse a password on their command line too,
// before connecting: the store is left as it was.
TEST_F(CentralTools, AdministratorsToolsTakeNoPasswordFromTheCommandLine) {
  PgServer& pg = PgServer::Shared();
  testing::WriteFile("listino.csv", "Codice;Descrizione;Prezzo\r\nBIR;Birra;3000\r\n");
  const std::string with_password = Quoted(pg.AdminConninfo(db_) + " password=segreta");
  const std::string tools[] = {
      Bin("quilop-central") + " --conninfo " + with_password + " migrate",
      Bin("quilop-import") + " --central " + with_password + " catalogue listino.csv",
  };
  for (const std::string& tool : tools) {
    SCOPED_TRACE(tool);
    Ran r = Shell(tool + " 2>&1 </dev/null");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("la password non va sulla riga di comando"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("segreta"), std::string::npos) << "the password is never shown: " << r.output;
  }
  Ran status = Central("status");
  EXPECT_NE(status.status, 0) << "the refused migrate made no schema: " << status.output;
}

TEST_F(CentralTools, APreparedFolderJoinsKeepingItsFiles) {
  ASSERT_EQ(Central("migrate").status, 0);
  ASSERT_EQ(Central("add-till bar", "pw").status, 0);
  ASSERT_EQ(Shell("echo super | " + Bin("quilop-init") + " --demo dati >/dev/null 2>&1").status, 0);
  const std::string users = ReadFile("dati/USERS.DAT");
  Ran r = Shell("PGPASSWORD=pw " + Bin("quilop-init") + " --central " + TillConninfo("bar", " sslmode=disable") +
                " --till bar dati 2>&1 </dev/null");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile("dati/USERS.DAT"), users);
  EXPECT_NE(ReadFile("dati/CENTRAL.CFG").find("sslmode='disable'"), std::string::npos);
  EXPECT_EQ(ReadFile("dati/CENTRAL.PWD"), "*:*:*:*:pw\n");
}

}  // namespace
}  // namespace quilop
