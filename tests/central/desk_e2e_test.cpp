// The real quilop in tmux on a till joined to a festival: what is sold
// reaches the store without anyone doing anything, the desk leaves at once,
// a damaged CENTRAL.CFG stops nothing (the till sells alone and the status
// file says why), and a copy of the till's folder selling under its name
// shows its conflicts in its own Rete cells.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <initializer_list>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/central/pq.h"
#include "records/central/schema.h"
#include "support/pg_server.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

class FestivalDesk : public ::testing::Test {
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
    std::ofstream(password_file) << "pw-bar\n";
    const Ran r = RunInit("--central " + Quoted(pg.Conninfo(db_, "quilop_till_bar")) + " --till bar --password-file " +
                              Quoted(password_file.string()) + " " + Quoted(data_.string()),
                          std::nullopt);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  std::int64_t Lines() { return admin_.Exec("SELECT count(*) FROM quilop.sale_lines").Int(0, 0); }

  TempFolder folder_;
  std::filesystem::path data_;
  std::string db_;
  pq::Connection admin_;
};

TEST_F(FestivalDesk, WhatIsSoldReachesTheStoreAndTheDeskLeavesAtOnce) {
  DeskSession desk(data_);
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  TmuxSession& t = desk.tmux();
  t.SendText("1");
  ASSERT_TRUE(t.WaitFor("confermare la data")) << t.CaptureText();
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Stampa Scontrini")) << t.CaptureText();
  for (const char* code : {"001", "002"}) {
    t.SendText(code);
    t.SendKeys({"Enter"});
  }
  t.SendText("999");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Pagato")) << t.CaptureText();
  t.SendKeys({"Enter"});
  bool arrived = false;
  for (int i = 0; i < 200 && !arrived; ++i) {
    arrived = Lines() == 2;
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(arrived) << Lines() << " lines; " << ReadAll(data_ / "CENTRAL.STA");
  t.SendKeys({"End"});
  ASSERT_TRUE(desk.WaitForMainMenu()) << t.CaptureText();
  t.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << t.CaptureText();
}

// One receipt of the given codes on the sales screen of a desk that has
// just logged in, then back to the main menu.
void SellReceipt(DeskSession& desk, std::initializer_list<const char*> codes) {
  TmuxSession& t = desk.tmux();
  t.SendText("1");
  ASSERT_TRUE(t.WaitFor("confermare la data")) << t.CaptureText();
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Stampa Scontrini")) << t.CaptureText();
  for (const char* code : codes) {
    t.SendText(code);
    t.SendKeys({"Enter"});
  }
  t.SendText("999");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Pagato")) << t.CaptureText();
  t.SendKeys({"Enter"});
}

TEST_F(FestivalDesk, ACopyOfTheFolderSellingUnderTheSameNameShowsItsConflictOnTheTill) {
  {
    DeskSession desk(data_);
    ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
    SellReceipt(desk, {"001"});
    for (int i = 0; i < 200 && Lines() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Lines(), 1) << ReadAll(data_ / "CENTRAL.STA");
    desk.tmux().SendKeys({"End"});
    ASSERT_TRUE(desk.WaitForMainMenu()) << desk.tmux().CaptureText();
    desk.tmux().SendKeys({"Escape"});
    ASSERT_EQ(desk.ExitCode(), 0) << desk.tmux().CaptureText();
  }
  // The folder copied to a second PC, settings and all.
  const std::filesystem::path copy = folder_.path() / "copia";
  std::filesystem::copy(data_, copy, std::filesystem::copy_options::recursive);
  {
    DeskSession desk(data_);
    ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
    SellReceipt(desk, {"001"});
    for (int i = 0; i < 200 && Lines() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Lines(), 2) << ReadAll(data_ / "CENTRAL.STA");
    // The original has nothing to say: all shipped, no conflict.
    EXPECT_EQ(desk.tmux().CaptureText().find("Conflitti"), std::string::npos) << desk.tmux().CaptureText();
    desk.tmux().SendKeys({"End"});
    ASSERT_TRUE(desk.WaitForMainMenu()) << desk.tmux().CaptureText();
    desk.tmux().SendKeys({"Escape"});
    ASSERT_EQ(desk.ExitCode(), 0) << desk.tmux().CaptureText();
  }
  // The copy sells another product in the same slot of the same day file.
  DeskSession desk(copy);
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  SellReceipt(desk, {"002"});
  TmuxSession& t = desk.tmux();
  ASSERT_TRUE(t.WaitFor("Conflitti 1")) << t.CaptureText() << ReadAll(copy / "CENTRAL.STA");
  // Row 24, ending in column 79 (tmux gives the row without its trailing blanks).
  EXPECT_TRUE(t.WaitUntil([](const std::vector<std::string>& rows) {
    if (rows.size() < 24) return false;
    std::string row = rows[23];
    row.erase(row.find_last_not_of(' ') + 1);
    return row == std::string(68, ' ') + "Conflitti 1";
  })) << t.CaptureText();
  // On the main menu too.
  t.SendKeys({"End"});
  ASSERT_TRUE(desk.WaitForMainMenu()) << t.CaptureText();
  EXPECT_TRUE(t.WaitFor("Conflitti 1")) << t.CaptureText();
  EXPECT_EQ(Lines(), 2);  // the store keeps the line it had first
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.conflicts WHERE till = 'bar' AND slot = 2").Int(0, 0), 1);
  t.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << t.CaptureText();
}

TEST_F(FestivalDesk, ADamagedCentralSettingsFileStopsNothing) {
  WriteFile((data_ / "CENTRAL.CFG").string(), "till=bar\r\n");  // no conninfo
  DeskSession desk(data_);
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  desk.tmux().SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << desk.tmux().CaptureText();
  const std::string status = ReadAll(data_ / "CENTRAL.STA");
  EXPECT_NE(status.find("state=local"), std::string::npos) << status;
  EXPECT_NE(status.find("CENTRAL.CFG"), std::string::npos) << status;
}

}  // namespace
}  // namespace quilop::testing
