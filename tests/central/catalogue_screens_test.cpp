// The archive and the setup menu's user commands on a festival till: the
// change made on the central store first, refused with a box (and nothing
// changed) when the store is out of reach.
#include <gtest/gtest.h>

#include "one_till.h"
#include "screens/products/archive_fixture.h"
#include "screens/users/user_admin.h"
#include "screens/users/user_admin_fixture.h"

namespace quilop::testing {
namespace {

// Table calls of the tests ask nobody when a disk is not ready.
Retry no_trap_;

bool ScreenShows(const ScriptedConsole& screen, std::string_view text) {
  for (const std::string& row : screen.Rows())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

class FestivalArchive : public ProductsTest {
 protected:
  void SetUp() override {
    Catalogue({Product("BIR", "Birra media", 3000), Product("PAN", "Panino", 5000)});
    MakeUsersTable({{"Supervisor", "", 2, "000"}});
    if (!till.Join()) GTEST_SKIP() << PgServer::Shared().skip_reason();
    desk.festival = till.festival.get();
    desk.ship = &till.watch;
  }
  std::vector<ProductRecord> Server() { return central::FetchProducts(till.admin).products; }
  OneTill till;
};

TEST_F(FestivalArchive, ANewProductGoesToTheStoreAndIsShownFromTheCopy) {
  RunUntilWaiting("{CtrlIns}A10{Enter}ACQUA{Enter}1500{CtrlEnter}");
  EXPECT_NE(screen.Row(10).find("Codice     : A10"), std::string::npos) << screen.Row(10);
  EXPECT_EQ(Server().back(), Product("A10", "ACQUA", 1500));
  EXPECT_EQ(Stored()[0], Product("A10", "ACQUA", 1500));
}

TEST_F(FestivalArchive, ACodeAnotherTillAddedMeanwhileIsRefusedWithTheUsualBox) {
  // Added at another till: on the store, not yet in this till's copy.
  till.admin.Exec("INSERT INTO quilop.products (code, description, price) VALUES ('a10'::bytea, $1, 1)",
                  pq::Params().Bytes(std::string("Acqua") + std::string(20, ' ')));
  RunUntilWaiting("{CtrlIns}A10{Enter}ACQUA{Enter}1500{CtrlEnter}");
  EXPECT_TRUE(ScreenShows(screen, "Il codice A10 è già presente")) << screen.Row(12);
  EXPECT_EQ(Server().size(), 3u);
}

TEST_F(FestivalArchive, OutOfReachEveryChangeIsRefusedAndNothingChanges) {
  std::unique_ptr<central::Festival> away = till.Unreachable();
  desk.festival = away.get();
  const std::vector<ProductRecord> before = Stored();
  for (const char* script : {"{CtrlIns}A10{Enter}ACQUA{Enter}1500{CtrlEnter}", "{AltM}{Enter}{Enter}9{CtrlEnter}",
                             "{CtrlDel}S"}) {
    SCOPED_TRACE(script);
    RunUntilWaiting(script);
    EXPECT_TRUE(ScreenShows(screen, "Server centrale non raggiungibile: nessuna modifica"));
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Server().size(), 2u);
  }
}

TEST_F(FestivalArchive, AProductChangedAtAnotherTillIsToldAndShownAsItIsNow) {
  till.admin.Exec("UPDATE quilop.products SET price = 3500 WHERE code = 'BIR'::bytea");
  RunUntilWaiting("{AltM}{Enter}{Enter}4000{CtrlEnter}{Enter}");
  EXPECT_TRUE(AnyFrameShows(keys, "Il prodotto è stato cambiato da un'altra cassa"));
  // The box gone, the archive shows the beer as the store has it, and the
  // store still has the first change.
  EXPECT_NE(screen.Row(14).find("Prezzo     :   3,500"), std::string::npos) << screen.Row(14);
  EXPECT_EQ(Server()[0], Product("BIR", "Birra media", 3500));
}

TEST_F(FestivalArchive, ACopyArrivingWhileTheArchiveIsOpenIsWhatTheNextKeyShows) {
  keys.on_key = [&](const std::string& k) {
    if (!k.empty()) return;
    // Another till raised the beer's price; the shipper copies it here.
    till.admin.Exec("UPDATE quilop.products SET price = 3500 WHERE code = 'BIR'::bytea");
    ASSERT_TRUE(till.festival->CopyNow());
  };
  RunUntilWaiting("{None}{Home}");
  EXPECT_NE(screen.Row(14).find("Prezzo     :   3,500"), std::string::npos) << screen.Row(14);
}

class FestivalUsers : public UserAdminTest {
 protected:
  void SetUp() override {
    MakeCatalogue({Product("BIR", "Birra media", 3000)});
    Open({{"Supervisor", "", 2, "000"}, {"Mario", "", 0, "ABC"}});
    users->Close();
    if (!till.Join()) GTEST_SKIP() << PgServer::Shared().skip_reason();
    users.emplace(OpenUsersTable(no_trap_));
    desk.festival = till.festival.get();
  }
  std::int64_t ServerUsers() { return till.admin.Exec("SELECT count(*) FROM quilop.users").Int(0, 0); }
  OneTill till;
};

TEST_F(FestivalUsers, AUserAddedGoesToTheStoreAndIntoTheCopy) {
  Step("Luca{Enter}L01{Enter}{Enter}{Enter}0{Enter}S");
  Run([&] { AddUser(desk, *users); });
  EXPECT_EQ(ServerUsers(), 3);
  users->Close();
  EXPECT_EQ(Names(StoredUsers()), (std::vector<std::string>{"Supervisor", "Mario", "Luca"}));
}

TEST_F(FestivalUsers, OutOfReachAddingOrDeletingEveryUserIsRefusedAndNothingChanges) {
  std::unique_ptr<central::Festival> away = till.Unreachable();
  desk.festival = away.get();
  Step("Luca{Enter}L01{Enter}{Enter}{Enter}0{Enter}S");
  const std::size_t box = Step("{Enter}");
  Run([&] { AddUser(desk, *users); });
  EXPECT_TRUE(PageShows(At(box), "Server centrale non raggiungibile: nessuna modifica"));
  Step("S1{Enter}{Enter}{Enter}");
  const UserRecord before = desk.current_user;
  Run([&] { DeleteAllUsers(desk, *users); });
  EXPECT_EQ(FramesShowing("Server centrale non raggiungibile: nessuna modifica"), 2);
  EXPECT_EQ(desk.current_user, before);
  EXPECT_EQ(ServerUsers(), 2);
  users->Close();
  EXPECT_EQ(StoredUsers().size(), 2u);
}

}  // namespace
}  // namespace quilop::testing
