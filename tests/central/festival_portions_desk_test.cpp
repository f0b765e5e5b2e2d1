// The real quilop in tmux on till "bar" of a festival whose other till,
// "cucina", has already sold two of a dish's three portions: the cashier at
// the bar sells the last one and is refused the next with "Esaurito", and
// the kitchen ticket names the till as the festival knows it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/central/pq.h"
#include "records/central/schema.h"
#include "screens/sales/sales_fixture.h"
#include "support/pg_server.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

// The day the desk proposes: the system's date, as the day files name it.
std::string TodaysDayName() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char name[16];
  std::strftime(name, sizeof name, "%d%m%y", &tm);
  return name;
}

TEST(FestivalPortionsDesk, TheLastPortionOfTheFestivalSellsAtTheBarAndTheNextIsRefused) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  PgServer& pg = PgServer::Shared();
  QUILOP_NEED_PG(pg);
  const std::string db = pg.NewDatabase();
  pq::Connection admin = pq::Connection::Open(pg.AdminConninfo(db));
  central::Migrate(admin);
  central::AddTill(admin, "bar", "pw-bar");
  central::AddTill(admin, "cucina", "pw-cucina");
  TempFolder folder;
  const std::filesystem::path data = PrepareDataFolder(folder.path() / "cassa", "--demo");
  const std::filesystem::path password_file = folder.path() / "bar.pwd";
  std::ofstream(password_file) << "pw-bar\n";
  const Ran r = RunInit("--central " + Quoted(pg.Conninfo(db, "quilop_till_bar")) + " --till bar --password-file " +
                            Quoted(password_file.string()) + " " + Quoted(data.string()),
                        std::nullopt);
  ASSERT_EQ(r.status, 0) << r.output;
  // 001 goes to the kitchen, three portions a day.
  std::ofstream(data / "REPARTI.TXT", std::ios::binary) << "CUCINA;CUCINA.TXT\r\n";
  std::ofstream(data / "PRODOTTI.TXT", std::ios::binary) << "001;CUCINA;3\r\n";
  // The kitchen's till sold two of them today (as its shipper sent them).
  pq::Connection cucina = pq::Connection::Open(pg.Conninfo(db, "quilop_till_cucina") + " password=pw-cucina");
  const std::string line = SlotBytes(1, "001", "Piatto", 500, 2, 1000);
  cucina.Exec("SELECT * FROM quilop.ship_lines($1, $2, $3::bigint[], $4::bytea[], 0)",
              pq::Params().Text(TodaysDayName()).Text("0123456789abcdef0123456789abcdef").IntArray({1}).BytesArray({line}));

  DeskSession desk(data);
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  TmuxSession& t = desk.tmux();
  t.SendText("1");
  ASSERT_TRUE(t.WaitFor("confermare la data")) << t.CaptureText();
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Stampa Scontrini")) << t.CaptureText();
  // Nine asked, which is never sold: the box says how many are left, and
  // until the shipper's first fetch of the day arrives that is the till's
  // own three (a bounded wait, nothing stored meanwhile).
  bool fetched = false;
  for (int i = 0; i < 100 && !fetched; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.SendText("9");
    t.SendKeys({"Enter"});
    t.SendText("001");
    t.SendKeys({"Enter"});
    ASSERT_TRUE(t.WaitFor("Esaurito: ne rest")) << t.CaptureText();
    fetched = t.CaptureText().find("Esaurito: ne resta 1") != std::string::npos;
    t.SendKeys({"Enter"});
    ASSERT_TRUE(t.WaitUntil([](const std::vector<std::string>& rows) {
      for (const std::string& row : rows)
        if (row.find("Esaurito") != std::string::npos) return false;
      return true;
    })) << t.CaptureText();
  }
  ASSERT_TRUE(fetched) << t.CaptureText();
  t.SendText("1");
  t.SendKeys({"Enter"});
  t.SendText("001");
  t.SendKeys({"Enter"});
  t.SendText("999");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Pagato")) << t.CaptureText();
  t.SendKeys({"Enter"});
  t.SendText("001");
  t.SendKeys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Esaurito")) << t.CaptureText();
  EXPECT_EQ(t.CaptureText().find("ne rest"), std::string::npos) << t.CaptureText();
  t.SendKeys({"Enter"});
  EXPECT_NE(ReadAll(data / "CUCINA.TXT").find("  Cassa bar  Op. "), std::string::npos) << ReadAll(data / "CUCINA.TXT");
  t.SendKeys({"End"});
  ASSERT_TRUE(desk.WaitForMainMenu()) << t.CaptureText();
  t.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << t.CaptureText();
}

}  // namespace
}  // namespace quilop::testing
