// A screen test's folder joined to a fresh festival as the till "bar": the
// folder's catalogue and users loaded as the festival's and copied back,
// and a Festival for the desk (or one that cannot reach the store).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/central/pq.h"
#include "records/central/catalogue.h"
#include "records/central/festival.h"
#include "records/central/schema.h"
#include "records/central/settings.h"
#include "records/central/ship_watch.h"
#include "support/pg_server.h"

namespace quilop::testing {

struct OneTill {
  // In the current folder, once its ARTICLE.DAT and USERS.DAT are there.
  // False (with the reason) when there is no PostgreSQL.
  bool Join() {
    PgServer& pg = PgServer::Shared();
    if (!pg.ok()) return false;
    db = pg.NewDatabase();
    admin = pq::Connection::Open(pg.AdminConninfo(db));
    central::Migrate(admin);
    central::AddTill(admin, "bar", "secret-bar");
    central::Settings s;
    s.till = "bar";
    s.options = {{"host", pg.socket_dir()}, {"port", "5432"}, {"dbname", db}, {"user", "quilop_till_bar"}};
    central::WriteSettings("", s, "secret-bar");
    central::LoadProducts(admin, central::ReadLocalProducts());
    central::LoadUsers(admin, central::ReadLocalUsers());
    festival = std::make_unique<central::Festival>(central::LoadConnect()->options, &watch);
    festival->CopyNow();
    return true;
  }
  // A festival whose store is out of reach (nothing listens on the port).
  std::unique_ptr<central::Festival> Unreachable() {
    std::map<std::string, std::string> o = central::LoadConnect()->options;
    o["host"] = "127.0.0.1";
    o["port"] = "1";
    return std::make_unique<central::Festival>(o, &watch, std::chrono::seconds(3));
  }

  std::string db;
  pq::Connection admin;
  central::ShipWatch watch;
  std::unique_ptr<central::Festival> festival;
};

}  // namespace quilop::testing
