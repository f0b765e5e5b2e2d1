// A festival for one test: a fresh database on the test process's own
// PostgreSQL, migrated, with tills added, and a data folder for the till
// "bar" joined to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/central/pq.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "records/central/shipper.h"
#include "records/sale_day.h"
#include "records/sale_line_record.h"
#include "support/pg_server.h"
#include "support/test_support.h"

namespace quilop::testing {

struct ThrowingTrap : DeviceTrap {
  void DeviceNotReady(int number, Device) override { throw Failure(number, "not ready"); }
};

inline SaleLineRecord ProductLine(const char* code, const char* description, std::int32_t price, std::int16_t qty) {
  SaleLineRecord line;
  line.product.codice.Set(code);
  line.product.descrizione.Set(description);
  line.product.prezzo = price;
  line.quantity = qty;
  line.amount = price * qty;
  line.operator_code.Set("OP1");
  return line;
}

class CentralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
    central::Migrate(admin_);
    central::AddTill(admin_, "bar", "secret-bar");
    folder_ = std::make_unique<TempFolder>();
    central::Settings s;
    s.till = "bar";
    s.options = {{"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db_}, {"user", "quilop_till_bar"}};
    central::WriteSettings("", s, "secret-bar");
  }

  std::map<std::string, std::string> TillOptions() { return central::LoadConnect()->options; }

  // Sells whole receipts on a day: each receipt closed, as 999 does.
  void SellClosed(const std::string& day, const std::vector<std::vector<SaleLineRecord>>& receipts) {
    SaleDay d(day, trap_, FileEnv::Real());
    for (const auto& receipt : receipts) {
      for (const SaleLineRecord& line : receipt) d.Store(line);
      d.WriteCounter();
      d.StartNextReceipt();
    }
  }

  std::int64_t ServerCount(const std::string& where = "true") {
    return admin_.Exec("SELECT count(*) FROM quilop.sale_lines WHERE " + where).Int(0, 0);
  }

  // Rounds until one ends with nothing left (at most n).
  void ShipAll(central::Shipper& s, int n = 50) {
    for (int i = 0; i < n; ++i)
      if (!s.Round()) return;
  }

  std::string db_;
  pq::Connection admin_;
  std::unique_ptr<TempFolder> folder_;
  ThrowingTrap trap_;
  central::ShipWatch watch_;
};

}  // namespace quilop::testing
