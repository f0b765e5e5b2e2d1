// Three tills of one festival, each in a data folder of its own (bar,
// cucina, dolci), on a fresh database of the test process's PostgreSQL.
// The folder code works in the current directory: At(i) makes till i's
// folder current for a scope.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/central/pq.h"
#include "records/central/catalogue.h"
#include "records/central/festival.h"
#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "records/central/shipper.h"
#include "support/desk_fixture.h"
#include "support/pg_server.h"
#include "support/test_support.h"

namespace quilop::testing {

class FestivalTest : public ::testing::Test {
 protected:
  static constexpr std::array<const char*, 3> kTills = {"bar", "cucina", "dolci"};

  // The current directory for a scope.
  class At {
   public:
    explicit At(const std::filesystem::path& p) : previous_(std::filesystem::current_path()) {
      std::filesystem::current_path(p);
    }
    ~At() { std::filesystem::current_path(previous_); }

   private:
    std::filesystem::path previous_;
  };

  void SetUp() override {
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
    central::Migrate(admin_);
    for (std::size_t i = 0; i < kTills.size(); ++i) {
      const std::string till = kTills[i];
      central::AddTill(admin_, till, "secret-" + till);
      folders_[i] = root_.path() / till;
      std::filesystem::create_directory(folders_[i]);
      central::Settings s;
      s.till = till;
      s.options = {{"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db_}, {"user", "quilop_till_" + till}};
      central::WriteSettings(folders_[i].string(), s, "secret-" + till);
    }
  }

  std::map<std::string, std::string> Options(std::size_t till) {
    At here(folders_[till]);
    return central::LoadConnect()->options;
  }

  // The first till's files become the festival's, as quilop-central load
  // does it.
  void LoadFromFirstTill(const std::vector<ProductRecord>& products, const std::vector<TestUser>& users) {
    At here(folders_[0]);
    MakeCatalogue(products);
    MakeUsersTable(users);
    central::LoadProducts(admin_, central::ReadLocalProducts());
    central::LoadUsers(admin_, central::ReadLocalUsers());
  }

  // One round of till i's shipper (copying the catalogue and users down).
  void Round(std::size_t till) {
    At here(folders_[till]);
    central::Shipper s(Options(till), watches_[till], {});
    s.Round();
    ASSERT_EQ(s.status().state, "ok") << s.status().reason;
  }
  void RoundAll() {
    for (std::size_t i = 0; i < kTills.size(); ++i) Round(i);
  }

  std::vector<ProductRecord> ProductsAt(std::size_t till) {
    At here(folders_[till]);
    return StoredProducts();
  }
  std::vector<UserRecord> UsersAt(std::size_t till) {
    At here(folders_[till]);
    return StoredUsers();
  }
  // The store's catalogue, in the order of codes as the tills show it.
  std::vector<ProductRecord> ServerProducts() {
    std::vector<ProductRecord> out = central::FetchProducts(admin_).products;
    std::stable_sort(out.begin(), out.end(), [](const ProductRecord& a, const ProductRecord& b) {
      return UpperAscii(a.codice.Str()) < UpperAscii(b.codice.Str());
    });
    return out;
  }

  // A change made at till i, as its archive or setup menu makes it.
  template <typename Change>
  central::ChangeResult AtTill(std::size_t till, Change change) {
    At here(folders_[till]);
    central::Festival f(Options(till), &watches_[till]);
    return change(f);
  }

  std::string db_;
  pq::Connection admin_;
  TempFolder root_;
  std::array<std::filesystem::path, 3> folders_;
  std::array<central::ShipWatch, 3> watches_;
};

}  // namespace quilop::testing
