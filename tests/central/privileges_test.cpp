// What a till's role may and may not do on the central store.
#include <gtest/gtest.h>

#include "central_fixture.h"

namespace quilop {
namespace {

using testing::PgServer;

// Adds a second till, "cucina", beside the base fixture's "bar", with one connection per till
// role. Every test starts with two rows in sale_lines, one per till, and admin_ is there to look
// at what the tills really changed.
class TillRole : public testing::CentralTest {
 protected:
  void SetUp() override {
    CentralTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // asked about here before admin_ and db_ are used.
    if (IsSkipped() || HasFatalFailure()) return;
    central::AddTill(admin_, "cucina", "secret-cucina");
    PgServer& pg = PgServer::Shared();
    bar_ = pq::Connection::Open(pg.Conninfo(db_, "quilop_till_bar") + " password=secret-bar");
    cucina_ = pq::Connection::Open(pg.Conninfo(db_, "quilop_till_cucina") + " password=secret-cucina");
    // Each till ships one line of its own.
    const std::string line = EncodeSaleLine(testing::ProductLine("BIR", "Birra", 3000, 1));
    // Both lines are slot 1 of day 050324. They stay apart by till and by day file: 32 times 'b'
    // for bar, 32 times 'c' for cucina.
    for (pq::Connection* c : {&bar_, &cucina_})
      c->Exec("SELECT * FROM quilop.ship_lines('050324', $1, '{1}', $2::bytea[], 0)",
              pq::Params().Text(std::string(32, c == &bar_ ? 'b' : 'c')).BytesArray({line}));
  }
  // The SQLSTATE a statement of the till "bar" fails with ("" when it passes).
  std::string Refusal(const std::string& sql) {
    try {
      bar_.Exec(sql);
      return "";
    } catch (const pq::Error& e) {
      // An error that also closed the connection would make the next statement fail for that
      // reason and not for its own, so a new one is opened.
      if (!bar_.IsOpen()) bar_ = pq::Connection::Open(PgServer::Shared().Conninfo(db_, "quilop_till_bar") + " password=secret-bar");
      return e.sqlstate();
    }
  }
  pq::Connection bar_;
  pq::Connection cucina_;
};

TEST_F(TillRole, WritesOnlyThroughItsFunctionsAndOnlyItsOwnRows) {
  // PostgreSQL's SQLSTATE for insufficient privilege. Comparing the code keeps a syntax or
  // constraint error from passing as a refusal.
  const std::string kDenied = "42501";
  // A bytea literal in hex: 90 digits make 45 bytes, the length the schema test also uses for a
  // line.
  const std::string line = "'\\x" + std::string(90, '0') + "'";
  for (const std::string& sql : {
           "INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) VALUES ('cucina', '050324', '" +
               std::string(32, 'c') + "', 2, " + line + ")",
           "INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) VALUES ('bar', '050324', '" +
               std::string(32, 'b') + "', 2, " + line + ")",
           std::string("UPDATE quilop.sale_lines SET line = line"),
           std::string("DELETE FROM quilop.sale_lines"),
           std::string("DELETE FROM quilop.conflicts"),
           std::string("UPDATE quilop.till_status SET lines_waiting = 0"),
           std::string("INSERT INTO quilop.tills (name, role_name) VALUES ('x', 'y')"),
           std::string("SELECT quilop.touch_status('cucina', 99)"),
           std::string("CREATE TABLE quilop.mine (a int)"),
           std::string("TRUNCATE quilop.sale_lines"),
       })
    EXPECT_EQ(Refusal(sql), kDenied) << sql;
  // Deleting the other till's day file through the function touches only
  // the caller's own rows: none here.
  EXPECT_EQ(Refusal("SELECT quilop.delete_day_file('050324', '" + std::string(32, 'c') + "')"), "");
  // The empty SQLSTATE above only says that the call passed. These counts show that cucina's row
  // is still there and no deletion was recorded under its name.
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.sale_lines WHERE till = 'cucina'").Int(0, 0), 1);
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.deleted_day_files WHERE till = 'cucina'").Int(0, 0), 0);
  // Its own status only.
  bar_.Exec("SELECT quilop.report_status(7)");
  // Sorted by till, row 0 is bar and row 1 is cucina: 7 reached the caller's row, and cucina still
  // has 0.
  EXPECT_EQ(admin_.Exec("SELECT till, lines_waiting FROM quilop.till_status ORDER BY till").Int(0, 1), 7);
  EXPECT_EQ(admin_.Exec("SELECT till, lines_waiting FROM quilop.till_status ORDER BY till").Int(1, 1), 0);
  // It reads everything: the combined reports.
  EXPECT_EQ(bar_.Exec("SELECT count(*) FROM quilop.sale_lines").Int(0, 0), 2);
}

TEST_F(TillRole, ARoleThatIsNoTillGetsNothing) {
  admin_.ExecScript("CREATE ROLE passerby LOGIN PASSWORD 'pw'");
  pq::Connection other = pq::Connection::Open(PgServer::Shared().Conninfo(db_, "passerby") + " password=pw");
  for (const char* sql : {"SELECT count(*) FROM quilop.sale_lines", "SELECT quilop.report_status(1)",
                          "SELECT * FROM quilop.ship_lines('050324', 'x', '{}', '{}', 0)"}) {
    try {
      other.Exec(sql);
      ADD_FAILURE() << sql << " passed";
    } catch (const pq::Error& e) {
      EXPECT_EQ(e.sqlstate(), "42501") << sql << ": " << e.what();
    }
    // Same reopening as in Refusal(), so that each of the three statements is judged by its own
    // error.
    if (!other.IsOpen()) other = pq::Connection::Open(PgServer::Shared().Conninfo(db_, "passerby") + " password=pw");
  }
}

TEST_F(TillRole, TheRolesPasswordIsStoredHashed) {
  // pg_authid is closed to ordinary roles, hence the admin connection.
  const std::string stored =
      admin_.Exec("SELECT rolpassword FROM pg_authid WHERE rolname = 'quilop_till_bar'").Text(0, 0);
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(stored.rfind("SCRAM-SHA-256$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("secret-bar"), std::string::npos);
}

}  // namespace
}  // namespace quilop
