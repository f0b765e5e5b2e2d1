// The festival's catalogue and users: loaded from the first till's files,
// copied to every till, changed at any till through the central store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "central_fixture.h"
#include "festival_fixture.h"
#include "records/sale_day.h"
#include "platform/storage/files.h"
#include "records/password.h"
#include "records/products_table.h"
#include "records/sales_catalogue.h"
#include "records/users_table.h"

namespace quilop {
namespace {

// Table calls of the tests ask nobody when a disk is not ready.
Retry no_trap_;

using central::Outcome;
using testing::Product;
using testing::StoredProducts;
using testing::ReadFile;
using testing::TestUser;
using testing::WriteFile;

class Catalogue : public testing::FestivalTest {
 protected:
  void SetUp() override {
    FestivalTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    LoadFromFirstTill({Product("BIR", "Birra media", 3000), Product("PAN", "Panino", 5000),
                       Product("caf", "Caffè", 1000)},
                      {{"Supervisor", "capo", 2, "000"}, {"Mario", "", 0, "M01"}});
    RoundAll();
  }

  ino_t Inode(std::size_t till, const char* file) {
    struct stat st {};
    stat((folders_[till] / file).c_str(), &st);
    return st.st_ino;
  }
};

TEST_F(Catalogue, TheFirstTillsFilesBecomeEveryTills) {
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(kTills[i]);
    EXPECT_EQ(ProductsAt(i), ProductsAt(0));
    EXPECT_EQ(UsersAt(i), UsersAt(0));
    EXPECT_EQ(ProductsAt(i), ServerProducts());
  }
  // The stored password forms travel as they are: the supervisor's
  // password works at every till, and nothing on the store is a password
  // in the clear.
  const std::vector<UserRecord> at_dolci = UsersAt(2);
  ASSERT_EQ(at_dolci.size(), 2u);
  EXPECT_TRUE(PasswordMatches("capo", at_dolci[0].passwd.Str()));
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.users WHERE position('capo'::bytea IN passwd) > 0").Int(0, 0), 0);
}

TEST_F(Catalogue, NothingChangedCopiesNothing) {
  const ino_t before = Inode(1, "ARTICLE.DAT");
  const std::uint64_t generation = watches_[1].catalogue_generation();
  Round(1);
  EXPECT_EQ(Inode(1, "ARTICLE.DAT"), before);
  EXPECT_EQ(watches_[1].catalogue_generation(), generation);
}

TEST_F(Catalogue, AProductAddedChangedAndDeletedAtOneTillReachesTheOthers) {
  ASSERT_TRUE(AtTill(0, [](central::Festival& f) { return f.AddProduct(Product("TIR", "Tiramisù", 4000)); }).done());
  // The till that made the change has it at once.
  EXPECT_EQ(ProductsAt(0).size(), 4u);
  const std::uint64_t generation = watches_[1].catalogue_generation();
  RoundAll();
  EXPECT_GT(watches_[1].catalogue_generation(), generation) << "the sales screen would not take the new catalogue";
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ProductsAt(i), ServerProducts()) << kTills[i];
  EXPECT_EQ(ProductsAt(2).back(), Product("TIR", "Tiramisù", 4000));

  ASSERT_TRUE(AtTill(1, [](central::Festival& f) {
                return f.ChangeProduct(Product("TIR", "Tiramisù", 4000), Product("TIR", "Tiramisù", 4500));
              }).done());
  RoundAll();
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ProductsAt(i).back(), Product("TIR", "Tiramisù", 4500)) << kTills[i];

  ASSERT_TRUE(AtTill(2, [](central::Festival& f) { return f.DeleteProduct(Product("TIR", "Tiramisù", 4500)); }).done());
  RoundAll();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ProductsAt(i).size(), 3u) << kTills[i];
    EXPECT_EQ(ProductsAt(i), ServerProducts()) << kTills[i];
  }
}

TEST_F(Catalogue, TheNewCatalogueIsHandedToTheSalesScreenOpenedOnce) {
  ASSERT_TRUE(AtTill(0, [](central::Festival& f) { return f.ChangeProduct(Product("BIR", "Birra media", 3000),
                                                                          Product("BIR", "Birra media", 3500)); })
                  .done());
  const std::uint64_t stale = watches_[1].catalogue_generation();
  Round(1);
  const std::uint64_t now = watches_[1].catalogue_generation();
  ASSERT_GT(now, stale);
  EXPECT_EQ(watches_[1].TakeOpenedProducts(stale), nullptr) << "a catalogue of another copy";
  std::unique_ptr<Table> opened = watches_[1].TakeOpenedProducts(now);
  ASSERT_NE(opened, nullptr);
  opened->AskThrough(&no_trap_);
  // Opened on the new file, its code index selected, as the screen wants it.
  opened->SeekEqual("BIR");
  ASSERT_TRUE(opened->HasCurrent());
  EXPECT_EQ(ProductFromRow(opened->Retrieve()), Product("BIR", "Birra media", 3500));
  EXPECT_EQ(watches_[1].TakeOpenedProducts(now), nullptr) << "taken twice";

  // A copy of the users alone moves the generation on with no catalogue:
  // the screen opens its own file as before.
  UserRecord luca;
  luca.name.Set("Luca");
  luca.passwd.Set(PasswordForm("segreto"));
  luca.access_level = kLevelNormal;
  luca.code.Set("L01");
  ASSERT_TRUE(AtTill(0, [&](central::Festival& f) { return f.AddUser(luca); }).done());
  Round(1);
  EXPECT_GT(watches_[1].catalogue_generation(), now);
  EXPECT_EQ(watches_[1].TakeOpenedProducts(watches_[1].catalogue_generation()), nullptr);
}

TEST_F(Catalogue, TheNewCatalogueIsHandedToTheSalesScreenReadOnce) {
  ASSERT_TRUE(AtTill(0, [](central::Festival& f) { return f.ChangeProduct(Product("BIR", "Birra media", 3000),
                                                                          Product("BIR", "Birra media", 3600)); })
                  .done());
  const std::uint64_t stale = watches_[1].catalogue_generation();
  Round(1);
  const std::uint64_t now = watches_[1].catalogue_generation();
  ASSERT_GT(now, stale);
  EXPECT_EQ(watches_[1].TakeReadCatalogue(stale), nullptr) << "a catalogue of another copy";
  std::unique_ptr<SalesCatalogueReading> read = watches_[1].TakeReadCatalogue(now);
  ASSERT_NE(read, nullptr);
  // The screen's catalogue, given the reading, finds as a seek on "Codice"
  // of the new file would: letter case folded, a shorter code padded, a
  // longer one nowhere.
  SalesCatalogue screen(no_trap_);
  screen.Take(std::move(*read));
  for (const char* code : {"BIR", "bir"}) {
    ASSERT_NE(screen.Find(code), nullptr) << code;
    EXPECT_EQ(*screen.Find(code), Product("BIR", "Birra media", 3600)) << code;
  }
  for (const char* code : {"BI", "BIRR", "XYZ"}) EXPECT_EQ(screen.Find(code), nullptr) << code;
  EXPECT_EQ(watches_[1].TakeReadCatalogue(now), nullptr) << "taken twice";
  EXPECT_EQ(watches_[1].TakeOpenedProducts(now), nullptr) << "its table went with it";
  screen.Close();
}

TEST_F(Catalogue, TheCodeRulesHoldAgainstTheFestivalsRows) {
  // A product added at the store by another till, not yet copied here: the
  // duplicate is still found (letter case aside).
  ASSERT_TRUE(AtTill(0, [](central::Festival& f) { return f.AddProduct(Product("VIN", "Vino", 2000)); }).done());
  struct Case {
    ProductRecord product;
    Outcome outcome;
  } cases[] = {
      {Product("999", "Chiusura", 1), Outcome::kReserved},
      {Product("AB ", "Corto", 1), Outcome::kShortCode},
      {Product("vin", "Vino rosso", 2500), Outcome::kCodeExists},
      {Product("bir", "Birra", 3000), Outcome::kCodeExists},
      {Product(" AB", "Spazio davanti", 1), Outcome::kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product.codice.Str());
    EXPECT_EQ(AtTill(1, [&](central::Festival& f) { return f.AddProduct(c.product); }).outcome, c.outcome);
  }
  // A change may not take another product's code either, but keeps its own.
  EXPECT_EQ(AtTill(1, [](central::Festival& f) {
              return f.ChangeProduct(Product("PAN", "Panino", 5000), Product("Bir", "Panino", 5000));
            }).outcome,
            Outcome::kCodeExists);
  EXPECT_TRUE(AtTill(1, [](central::Festival& f) {
                return f.ChangeProduct(Product("PAN", "Panino", 5000), Product("pan", "Panino", 5500));
              }).done());
}

TEST_F(Catalogue, TwoSupervisorsOnOneProductTheSecondIsToldAndSeesTheNewRow) {
  // Both tills show Birra at 3000; the bar changes it first.
  ASSERT_TRUE(AtTill(0, [](central::Festival& f) {
                return f.ChangeProduct(Product("BIR", "Birra media", 3000), Product("BIR", "Birra media", 3500));
              }).done());
  // The kitchen, its copy not yet brought up to date, changes the old row.
  const central::ChangeResult second = AtTill(1, [](central::Festival& f) {
    return f.ChangeProduct(Product("BIR", "Birra media", 3000), Product("BIR", "Birra grande", 6000));
  });
  EXPECT_EQ(second.outcome, Outcome::kChangedMeanwhile);
  // Never a silent overwrite: the store keeps the first change, and the
  // second till now shows it.
  std::vector<ProductRecord> server = ServerProducts();
  EXPECT_EQ(server[0], Product("BIR", "Birra media", 3500));
  EXPECT_EQ(ProductsAt(1)[0], Product("BIR", "Birra media", 3500));
  // Deleting a row that changed meanwhile is told the same way.
  EXPECT_EQ(AtTill(2, [](central::Festival& f) { return f.DeleteProduct(Product("BIR", "Birra media", 3000)); }).outcome,
            Outcome::kChangedMeanwhile);
  EXPECT_EQ(ServerProducts().size(), 3u);
}

TEST_F(Catalogue, AChangeWhileTheStoreIsOutOfReachIsRefusedAndChangesNothing) {
  std::map<std::string, std::string> unreachable = Options(0);
  unreachable["host"] = "127.0.0.1";
  unreachable["port"] = "1";  // nothing listens there: refused at once
  const std::vector<ProductRecord> before = ServerProducts();
  const std::vector<UserRecord> users_before = UsersAt(0);
  {
    At here(folders_[0]);
    central::Festival f(unreachable, &watches_[0], std::chrono::seconds(3));
    EXPECT_EQ(f.AddProduct(Product("TIR", "Tiramisù", 4000)).outcome, Outcome::kUnreachable);
    EXPECT_EQ(f.ChangeProduct(Product("BIR", "Birra media", 3000), Product("BIR", "Birra", 1)).outcome,
              Outcome::kUnreachable);
    EXPECT_EQ(f.DeleteProduct(Product("PAN", "Panino", 5000)).outcome, Outcome::kUnreachable);
    UserRecord u;
    u.name.Set("Luca");
    u.code.Set("L01");
    EXPECT_EQ(f.AddUser(u).outcome, Outcome::kUnreachable);
    EXPECT_EQ(f.DeleteAllUsers(PasswordForm("x")).outcome, Outcome::kUnreachable);
  }
  RoundAll();
  EXPECT_EQ(ServerProducts(), before);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ProductsAt(i), before) << kTills[i];
    EXPECT_EQ(UsersAt(i), users_before) << kTills[i];
  }
}

TEST_F(Catalogue, AUserAddedAtOneTillLogsInAtAnother) {
  UserRecord luca;
  luca.name.Set("Luca");
  luca.passwd.Set(PasswordForm("segreto"));
  luca.access_level = kLevelNormal;
  luca.code.Set("L01");
  ASSERT_TRUE(AtTill(0, [&](central::Festival& f) { return f.AddUser(luca); }).done());
  // A name or a code another till's users already have is refused.
  UserRecord twin = luca;
  twin.name.Set("LUCA  ");
  twin.code.Set("L02");
  EXPECT_EQ(AtTill(1, [&](central::Festival& f) { return f.AddUser(twin); }).outcome, Outcome::kUserExists);
  twin.name.Set("Lucia");
  twin.code.Set("m01");
  EXPECT_EQ(AtTill(1, [&](central::Festival& f) { return f.AddUser(twin); }).outcome, Outcome::kUserCodeTaken);

  RoundAll();
  {
    At here(folders_[2]);
    Table users = OpenUsersTable(no_trap_);
    std::optional<UserRecord> found = FindUserByName(users, "luca");
    ASSERT_TRUE(found);
    EXPECT_TRUE(PasswordMatches("SEGRETO", found->passwd.Str()));
    EXPECT_EQ(found->code.Str(), "L01");
  }
  // Deleted at the kitchen: gone from every copy, so no till lets it in.
  ASSERT_TRUE(AtTill(1, [](central::Festival& f) { return f.DeleteUser("LUCA"); }).done());
  EXPECT_EQ(AtTill(1, [](central::Festival& f) { return f.DeleteUser("luca"); }).outcome, Outcome::kNoSuchUser);
  RoundAll();
  for (std::size_t i = 0; i < 3; ++i) {
    At here(folders_[i]);
    Table users = OpenUsersTable(no_trap_);
    EXPECT_FALSE(FindUserByName(users, "Luca")) << kTills[i];
  }
}

TEST_F(Catalogue, TheSupervisorPasswordAndDeletingEveryUserReachEveryTill) {
  ASSERT_TRUE(AtTill(0, [](central::Festival& f) { return f.SetSupervisorPassword(PasswordForm("nuova")); }).done());
  RoundAll();
  EXPECT_TRUE(PasswordMatches("nuova", UsersAt(2)[0].passwd.Str()));

  ASSERT_TRUE(AtTill(1, [](central::Festival& f) { return f.DeleteAllUsers(PasswordForm("ultima")); }).done());
  RoundAll();
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<UserRecord> users = UsersAt(i);
    ASSERT_EQ(users.size(), 1u) << kTills[i];
    EXPECT_EQ(users[0].name.Trimmed(), "Supervisor");
    EXPECT_EQ(users[0].code.Str(), "000");
    EXPECT_EQ(users[0].access_level, kLevelSupervisor);
    EXPECT_TRUE(PasswordMatches("ultima", users[0].passwd.Str()));
  }
  // A clear password is not a stored form: the store refuses it.
  EXPECT_EQ(AtTill(0, [](central::Festival& f) { return f.SetSupervisorPassword("ultima"); }).outcome,
            Outcome::kRefused);
}

TEST_F(Catalogue, ATillJoiningLateGetsTheFestivalsCatalogueInPlaceOfItsOwn) {
  ASSERT_TRUE(AtTill(0, [](central::Festival& f) { return f.AddProduct(Product("TIR", "Tiramisù", 4000)); }).done());
  {
    At here(folders_[2]);
    // Its own old files (the copy had been made; it was away since).
    ASSERT_EQ(StoredProducts().size(), 3u);
  }
  Round(2);
  EXPECT_EQ(ProductsAt(2), ServerProducts());
}

TEST_F(Catalogue, AStoreNeverLoadedLeavesTheTillsOwnFiles) {
  pq::Connection fresh_admin;
  // A second festival on a fresh database, nothing loaded: a till joined to
  // it keeps its catalogue and users.
  testing::PgServer& pg = testing::PgServer::Shared();
  const std::string db = pg.NewDatabase();
  fresh_admin = pq::Connection::Open(pg.AdminConninfo(db));
  central::Migrate(fresh_admin);
  At here(folders_[1]);
  const std::vector<ProductRecord> mine = StoredProducts();
  central::CopyDone done = central::CopyDown(fresh_admin, {});
  EXPECT_FALSE(done.any());
  EXPECT_EQ(StoredProducts(), mine);
}

TEST_F(Catalogue, TheAccessLogGoesToTheStoreLineByLineCompleteLinesOnly) {
  At here(folders_[1]);
  WriteFile("History.LOG",
            "24-06-1995 18:30:02 Mario ha avuto accesso al sistema\r\n"
            "24-06-1995 18:31:00 Tentato Accesso con Pippo\r\n"
            "24-06-1995 18:32");
  Round(1);
  pq::Result r = admin_.Exec("SELECT line FROM quilop.access_log WHERE till = 'cucina' ORDER BY file_offset");
  ASSERT_EQ(r.Rows(), 2);
  EXPECT_EQ(r.Bytes(0, 0), "24-06-1995 18:30:02 Mario ha avuto accesso al sistema");
  EXPECT_EQ(r.Bytes(1, 0), "24-06-1995 18:31:00 Tentato Accesso con Pippo");
  // The line finished later goes next, once.
  AppendDurable(no_trap_, "History.LOG", ":00 Luca ha avuto accesso al sistema\r\n");
  Round(1);
  Round(1);
  r = admin_.Exec("SELECT line FROM quilop.access_log WHERE till = 'cucina' ORDER BY file_offset");
  ASSERT_EQ(r.Rows(), 3);
  EXPECT_EQ(r.Bytes(2, 0), "24-06-1995 18:32:00 Luca ha avuto accesso al sistema");
}

TEST_F(Catalogue, ATillMayNotWriteTheCatalogueButThroughTheFunctions) {
  testing::PgServer& pg = testing::PgServer::Shared();
  pq::Connection till = pq::Connection::Open(pg.Conninfo(db_, "quilop_till_bar") + " password=secret-bar");
  for (const char* sql : {"UPDATE quilop.products SET price = 1", "DELETE FROM quilop.users",
                          "UPDATE quilop.catalogue_versions SET version = 99",
                          "SELECT quilop.load_products('{}'::bytea[], '{}'::bytea[], '{}'::int[], NULL)"}) {
    SCOPED_TRACE(sql);
    try {
      till.Exec(sql);
      ADD_FAILURE() << "allowed";
    } catch (const pq::Error& e) {
      EXPECT_EQ(e.sqlstate(), "42501") << e.what();
    }
  }
  // The office reads the catalogue but not the password forms.
  EXPECT_EQ(ServerProducts().size(), 3u);
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

TEST_F(Catalogue, AStoreThatRefusesTheCopyStillTakesTheSales) {
  // A role without the right to read the versions (or a store not yet
  // migrated): the copy is refused, the sales go all the same.
  admin_.Exec("REVOKE SELECT ON quilop.catalogue_versions FROM quilop_tills");
  At here(folders_[1]);
  {
    testing::ThrowingTrap trap;
    SaleDay day("050324", trap, FileEnv::Real());
    SaleLineRecord line;
    line.product = testing::Product("BIR", "Birra media", 3000);
    line.quantity = 1;
    line.amount = 3000;
    line.operator_code.Set("M01");
    day.Store(line);
    day.WriteCounter();
    day.StartNextReceipt();
  }
  central::Shipper s(Options(1), watches_[1], {});
  s.Round();
  EXPECT_EQ(s.status().state, "ok") << s.status().reason;
  EXPECT_EQ(s.status().reason.rfind("catalogue: ", 0), 0u) << s.status().reason;
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.sale_lines WHERE till = 'cucina'").Int(0, 0), 1);
}

}  // namespace
}  // namespace quilop
