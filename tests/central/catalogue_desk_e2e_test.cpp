// The real quilop in tmux on a festival till: a price changed on the store
// while a receipt is open reaches the till by itself and is taken by the
// next receipt only; a user added on the store logs in once the till has
// its copy, and a user deleted there no longer does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/central/pq.h"
#include "records/central/catalogue.h"
#include "records/central/schema.h"
#include "support/pg_server.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

// Runs the real till program in tmux against a fresh store database and checks that store changes
// reach it while it runs. SetUp migrates the database, registers the till "bar", joins a demo data
// folder to it and loads that folder's catalogue and users into the store, so both sides start
// from the same rows. The tests then change the store through admin_, wait for CopiedWithin10s
// before typing anything that depends on the change, and read the outcome from the screen or from
// the store's own tables.
class FestivalCatalogueDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
    central::Migrate(admin_);
    central::AddTill(admin_, "bar", "pw-bar");
    data_ = PrepareDataFolder(folder_.path() / "cassa", "--demo");
    const std::filesystem::path password_file = folder_.path() / "bar.pwd";
    // The temporary stream is destroyed at the end of this statement, so the password is flushed
    // and the file closed before RunInit reads it.
    std::ofstream(password_file) << "pw-bar\n";
    const Ran r = RunInit("--central " + Quoted(pg.Conninfo(db_, "quilop_till_bar")) + " --till bar --password-file " +
                              Quoted(password_file.string()) + " " + Quoted(data_.string()),
                          std::nullopt);
    ASSERT_EQ(r.status, 0) << r.output;
    // The till's own catalogue and users become the festival's.
    const Ran load = Shell(std::string(QUILOP_BINARY_DIR) + "/quilop-central --conninfo " +
                           Quoted(pg.AdminConninfo(db_)) + " load " + Quoted(data_.string()) + " 2>&1");
    ASSERT_EQ(load.status, 0) << load.output;
  }

  std::string Versions() { return ReadAll(data_ / "CENTRAL.VER"); }
  // Until the till's copy is at the store's versions (at most 10 s).
  bool CopiedWithin10s() {
    for (int i = 0; i < 200; ++i) {
      // Builds the text CENTRAL.VER must hold byte for byte: name=version pairs sorted by name,
      // each ended by CR LF. string_agg puts the separator only between pairs, hence the extra one
      // at the end: versions a=2 and b=1 give "a=2\r\nb=1\r\n".
      pq::Result r = admin_.Exec(
          "SELECT string_agg(name || '=' || version, E'\\r\\n' ORDER BY name) || E'\\r\\n' "
          "FROM quilop.catalogue_versions");
      if (Versions() == r.Text(0, 0)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::vector<std::int64_t> StorePrices(std::int64_t lines) {
    for (int i = 0; i < 200; ++i) {
      pq::Result r = admin_.Exec("SELECT price FROM quilop.sale_lines ORDER BY slot");
      // Sales reach the store some time after they are made, so the count must be exactly the
      // expected one before prices are read. After 200 waits of 50 ms the empty vector returned
      // makes the caller's comparison fail.
      if (r.Rows() == lines) {
        std::vector<std::int64_t> out;
        for (int row = 0; row < r.Rows(); ++row) out.push_back(r.Int(row, 0));
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  TempFolder folder_;
  std::filesystem::path data_;
  std::string db_;
  pq::Connection admin_;
};

TEST_F(FestivalCatalogueDesk, APriceChangedDuringAReceiptIsTakenByTheNextOne) {
  DeskSession desk(data_);
  ASSERT_TRUE(CopiedWithin10s()) << Versions();
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  TmuxSession& t = desk.tmux();
  t.SendText("1");
  ASSERT_TRUE(t.WaitFor("confermare la data")) << t.CaptureText();
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Stampa Scontrini")) << t.CaptureText();
  t.SendText("001");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("5,000")) << t.CaptureText();
  // Read before the update, so the expected prices follow from whatever the demo catalogue holds.
  const std::int64_t old_price =
      admin_.Exec("SELECT price FROM quilop.products WHERE code = '001'::bytea").Int(0, 0);
  admin_.Exec("UPDATE quilop.products SET price = price + 500 WHERE code = '001'::bytea");
  // The second line must be entered with the new price already on the till; otherwise an old price
  // on it would prove nothing.
  ASSERT_TRUE(CopiedWithin10s()) << Versions() << ReadAll(data_ / "CENTRAL.STA");
  t.SendText("001");
  t.SendKeys({"Enter"});
  t.SendText("999");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Pagato")) << t.CaptureText();
  t.SendKeys({"Enter"});
  t.SendText("001");
  t.SendKeys({"Enter"});
  t.SendText("999");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Pagato")) << t.CaptureText();
  t.SendKeys({"Enter"});
  // Slots 1 and 2 belong to the first receipt, slot 3 to the second: an old price of 5000 gives
  // 5000, 5000, 5500.
  EXPECT_EQ(StorePrices(3), (std::vector<std::int64_t>{old_price, old_price, old_price + 500}))
      << ReadAll(data_ / "CENTRAL.STA");
  t.SendKeys({"End"});
  ASSERT_TRUE(desk.WaitForMainMenu()) << t.CaptureText();
  t.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << t.CaptureText();
}

TEST_F(FestivalCatalogueDesk, AUserAddedOnTheStoreLogsInAndOneDeletedNoLongerDoes) {
  // The name is blank-padded to 30 bytes (4 + 26), and the 80 blanks stand for no password, which
  // is why the login below passes an empty one.
  admin_.Exec("INSERT INTO quilop.users (name, passwd, access_level, code) VALUES ($1, $2, 0, 'L01'::bytea)",
              pq::Params().Bytes("Luca" + std::string(26, ' ')).Bytes(std::string(80, ' ')));
  {
    // The inner scope ends this session before another is opened on the same data folder.
    DeskSession desk(data_);
    ASSERT_TRUE(CopiedWithin10s()) << Versions();
    ASSERT_TRUE(desk.LogIn("luca", ""));
    desk.tmux().SendKeys({"Escape"});
    EXPECT_EQ(desk.ExitCode(), 0);
  }
  admin_.Exec("DELETE FROM quilop.users WHERE code = 'L01'::bytea");
  DeskSession desk(data_);
  // Until this copy arrives the till's own users table still holds Luca, so the name is typed only
  // afterwards.
  ASSERT_TRUE(CopiedWithin10s()) << Versions();
  TmuxSession& t = desk.tmux();
  ASSERT_TRUE(t.WaitFor("Inserire nome")) << t.CaptureText();
  t.SendText("luca");
  t.SendKeys({"Enter"});
  EXPECT_TRUE(t.WaitFor("Utente non presente")) << t.CaptureText();
  // Both logins went to the store's access log too.
  bool logged = false;
  // Log lines also arrive with a delay, so this polls for up to 5 s (100 waits of 50 ms). position
  // counts from 1 and gives 0 when the bytes are absent; one matching line ends the loop.
  for (int i = 0; i < 100 && !logged; ++i) {
    logged = admin_.Exec("SELECT count(*) FROM quilop.access_log WHERE position('luca'::bytea IN line) > 0")
                 .Int(0, 0) >= 1;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace quilop::testing
