/*
 * Checks the central schema against a real PostgreSQL, and the rule for till names without one.
 * The two database tests each take a new database from the shared server and migrate it
 * themselves, so they share no tables and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/central/pq.h"
#include "records/central/schema.h"
#include "support/pg_server.h"

namespace quilop {
namespace {

using testing::PgServer;

TEST(CentralSchema, MigratingTwiceChangesNothing) {
  PgServer& pg = PgServer::Shared();
  QUILOP_NEED_PG(pg);
  const std::string db = pg.NewDatabase();
  pq::Connection c = pq::Connection::Open(pg.AdminConninfo(db));
  EXPECT_EQ(central::CurrentVersion(c), 0);
  // Migrate returns how many steps it applied: all of them on an empty database, and 0 on the
  // second call below.
  EXPECT_EQ(central::Migrate(c), static_cast<int>(central::Migrations().size()));
  EXPECT_EQ(central::CurrentVersion(c), central::LatestVersion());
  // All columns of the schema in a fixed order as one string, so a column added, dropped or
  // renamed by the second run shows up. Column types are not part of it.
  const std::string before =
      c.Exec("SELECT string_agg(table_name || '.' || column_name, ',' ORDER BY table_name, ordinal_position) "
             "FROM information_schema.columns WHERE table_schema = 'quilop'")
          .Text(0, 0);
  EXPECT_EQ(central::Migrate(c), 0);
  EXPECT_EQ(central::CurrentVersion(c), central::LatestVersion());
  EXPECT_EQ(c.Exec("SELECT count(*) FROM quilop.schema_version").Int(0, 0),
            static_cast<std::int64_t>(central::Migrations().size()));
  EXPECT_EQ(c.Exec("SELECT string_agg(table_name || '.' || column_name, ',' ORDER BY table_name, ordinal_position) "
                   "FROM information_schema.columns WHERE table_schema = 'quilop'")
                .Text(0, 0),
            before);
}

TEST(CentralSchema, TheLineFieldsComeFromItsBytes) {
  PgServer& pg = PgServer::Shared();
  QUILOP_NEED_PG(pg);
  const std::string db = pg.NewDatabase();
  pq::Connection c = pq::Connection::Open(pg.AdminConninfo(db));
  central::Migrate(c);
  // Receipt -2, price 1500, quantity -3, amount -4500: the signs survive.
  std::string line(45, ' ');
  // Writes the lowest byte first, whatever the machine's own order: -2 becomes fe ff ff ff. The
  // cast to unsigned keeps the shifts well defined for negative values.
  const auto put32 = [&](int at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) line[static_cast<std::size_t>(at + i)] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
  };
  put32(0, -2);
  line.replace(4, 3, "sOm");
  put32(32, 1500);
  // The 16-bit quantity, low byte first: fd ff is 0xfffd, which is -3 when read as signed.
  line[36] = static_cast<char>(0xfd);
  line[37] = static_cast<char>(0xff);
  put32(38, -4500);
  pq::Result r = c.Exec("SELECT quilop.int32_at($1::bytea, 0), quilop.int32_at($1::bytea, 32), "
                        "quilop.int16_at($1::bytea, 36), quilop.int32_at($1::bytea, 38)",
                        pq::Params().Bytes(line));
  EXPECT_EQ(r.Int(0, 0), -2);
  EXPECT_EQ(r.Int(0, 1), 1500);
  EXPECT_EQ(r.Int(0, 2), -3);
  EXPECT_EQ(r.Int(0, 3), -4500);
}

TEST(CentralSchema, TillNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The last two names mark the length limit: 21 letters are refused, 20 pass.
  for (const Case& k : {Case{"bar", true}, Case{"cassa-2", true}, Case{"a_b", true}, Case{"", false},
                        Case{"Bar", false}, Case{"-bar", false}, Case{"bar;drop", false},
                        Case{"abcdefghijklmnopqrstu", false}, Case{"abcdefghijklmnopqrst", true}})
    EXPECT_EQ(central::ValidTillName(k.name), k.valid) << k.name;
}

}  // namespace
}  // namespace quilop
