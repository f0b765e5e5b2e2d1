// The sales screen sells on while the network between the till and the
// central store refuses, cuts connections in the middle of a batch and
// stalls without closing: every key is handled while the shipper is stuck,
// and once the network is back every closed line is on the server exactly
// once, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "central_fixture.h"
#include "platform/storage/slot_file.h"
#include "records/central/ship_files.h"
#include "screens/sales/sales_fixture.h"
#include "central_fixture.h"
#include "tcp_proxy.h"

namespace quilop::testing {
namespace {

class NetworkFaults : public SalesTest {
 protected:
  void SetUp() override {
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
    central::Migrate(admin_);
    central::AddTill(admin_, "bar", "secret-bar");
    proxy_ = std::make_unique<TcpProxy>(pg.socket_dir() + "/.s.PGSQL.5432");
    central::Settings s;
    s.till = "bar";
    s.options = {{"host", "127.0.0.1"}, {"port", std::to_string(proxy_->port())}, {"dbname", db_},
                 {"user", "quilop_till_bar"}, {"sslmode", "disable"}};
    central::WriteSettings("", s, "secret-bar");
  }

  std::int64_t ServerLines() { return admin_.Exec("SELECT count(*) FROM quilop.sale_lines").Int(0, 0); }

  // Waits for the condition, at most 20 s (the test fails then).
  template <typename Condition>
  bool Within(Condition&& ok) {
    for (int i = 0; i < 400; ++i) {
      if (ok()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string db_;
  pq::Connection admin_;
  std::unique_ptr<TcpProxy> proxy_;
  central::ShipWatch watch_;
};

// Receipts of every kind: plain, with a line deleted (F7), with a quantity
// changed (F3), a free line, and a receipt deleted whole (F10).
std::string Receipts(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    switch (i % 5) {
      case 0: s += "A10{Enter}B20{Enter}999{Enter}{Enter}"; break;
      case 1: s += "A10{Enter}C30{Enter}B20{Enter}{Up}{F7}999{Enter}{Enter}"; break;
      case 2: s += "3{Enter}C30{Enter}{Up}{F3}2{Enter}999{Enter}5000{Enter}{Enter}"; break;
      case 3: s += "som{Enter}Offerta{Enter}700{Enter}A10{Enter}999{Enter}{Enter}"; break;
      default: s += "B20{Enter}A10{Enter}{F10}S"; break;
    }
  }
  return s;
}

TEST_F(NetworkFaults, TheTillSellsThroughRefusalsCutsAndStallsAndEveryClosedLineArrivesOnce) {
  central::Shipper::Options o;
  o.batch = 4;  // several batches a receipt or two: a cut falls inside one
  o.limits.timeout = std::chrono::seconds(120);  // a stall outlasts the selling
  o.idle = std::chrono::milliseconds(50);
  o.retry = std::chrono::milliseconds(50);
  auto shipper = std::make_unique<central::ShipperThread>(central::LoadConnect()->options, watch_, o);
  desk.ship = &watch_;

  std::int64_t lines_at_stall = -1;
  int mark = 0;
  int resets_before = 0;
  keys.on_key = [&](const std::string& k) {
    if (!k.empty()) return;
    switch (++mark) {
      case 1:  // some receipts are on the server: now refuse
        EXPECT_TRUE(Within([&] { return ServerLines() > 0; }));
        resets_before = proxy_->resets();
        proxy_->Set(TcpProxy::Mode::kRefuse);
        break;
      case 2:  // refused at least once: now cut every connection after 700 bytes
        EXPECT_TRUE(Within([&] { return proxy_->resets() > resets_before; }));
        resets_before = proxy_->resets();
        proxy_->Set(TcpProxy::Mode::kCut, 700);
        break;
      case 3:  // cut at least once: now stall
        EXPECT_TRUE(Within([&] { return proxy_->resets() > resets_before; }));
        proxy_->Set(TcpProxy::Mode::kForward);
        EXPECT_TRUE(Within([&] { return watch_.Snapshot().state == "ok"; }));
        proxy_->Set(TcpProxy::Mode::kStall);
        break;
      case 4:  // the shipper is stuck in the middle of a batch
        EXPECT_TRUE(Within([&] { return proxy_->held() > 0; }));
        lines_at_stall = ServerLines();
        break;
    }
  };
  const std::string script = "{Enter}" + Receipts(10) + "{None}" + Receipts(10) + "{None}" + Receipts(10) +
                             "{None}" + Receipts(5) + "{None}" + Receipts(15) + "{End}";
  RunToEnd(script, [this] { SalesScreen(desk, files); });
  ASSERT_EQ(mark, 4);
  // Every key was handled, and all the while the shipper was held by the
  // stall: nothing more reached the server, and the till's data is waiting
  // in the proxy still.
  EXPECT_EQ(ServerLines(), lines_at_stall);
  EXPECT_GT(proxy_->held(), 0);
  EXPECT_GT(watch_.Snapshot().waiting, 0);

  proxy_->Set(TcpProxy::Mode::kForward);
  SlotFile day = OpenDaySalesFile(testing::NoRetry(), kDay, SlotFile::Mode::kReadOnly, FileEnv::Real());
  const std::int64_t slots = day.SlotCount();
  EXPECT_TRUE(Within([&] { return ServerLines() == slots && watch_.Snapshot().waiting == 0; }))
      << ServerLines() << " of " << slots << ", waiting " << watch_.Snapshot().waiting;
  shipper.reset();
  desk.ship = nullptr;

  pq::Result r = admin_.Exec("SELECT slot, line FROM quilop.sale_lines ORDER BY slot");
  ASSERT_EQ(r.Rows(), slots);
  for (int i = 0; i < r.Rows(); ++i) {
    EXPECT_EQ(r.Int(i, 0), i + 1);
    EXPECT_EQ(r.Bytes(i, 1), day.Read(i + 1)) << "slot " << i + 1;
  }
  EXPECT_EQ(admin_.Exec("SELECT count(*) FROM quilop.conflicts").Int(0, 0), 0);
  // The server's takings are the till's own: 50 receipts, 10 deleted whole.
  std::int64_t local = 0;
  day.Scan(1, slots, [&](std::int64_t, std::string_view bytes) {
    const SaleLineRecord line = DecodeSaleLine(bytes);
    if (!IsFreeLine(line)) local += line.amount;
  });
  EXPECT_EQ(local, 10 * (6500 + 2500 + 2000 + 1500));
  EXPECT_EQ(admin_.Exec("SELECT sum(amount) FROM quilop.sale_lines WHERE NOT free_line").Int(0, 0), local);
}

}  // namespace
}  // namespace quilop::testing

namespace quilop::testing {
namespace {

// The desk leaving while the shipper waits on a stalled network (connecting,
// or in the middle of a batch) is not held up: the shipper is stopped at
// once, whatever its own time limit (an hour here: a shipper that waited it
// out would fail the test by its timeout).
TEST_F(NetworkFaults, StoppingTheShipperCutsAStalledWaitShort) {
  for (const bool connected_first : {false, true}) {
    SCOPED_TRACE(connected_first ? "in the middle of a batch" : "while connecting");
    proxy_->Set(connected_first ? TcpProxy::Mode::kForward : TcpProxy::Mode::kStall);
    central::Shipper::Options o;
    o.limits.timeout = std::chrono::hours(1);
    o.idle = std::chrono::milliseconds(20);
    auto shipper = std::make_unique<central::ShipperThread>(central::LoadConnect()->options, watch_, o);
    if (connected_first) {
      ASSERT_TRUE(Within([&] { return watch_.Snapshot().state == "ok"; }));
      proxy_->Set(TcpProxy::Mode::kStall);
      SaleDay day(kDay, fake_trap, FileEnv::Real());
      day.Store(ProductLine("A10", "Birra", 1500, 1));
      day.WriteCounter();
      day.StartNextReceipt();
      watch_.Final(kDay, day.first_line() - 1);
    }
    ASSERT_TRUE(Within([&] { return proxy_->held() > 0; }));
    shipper.reset();  // returns: the test would time out otherwise
  }
}

}  // namespace
}  // namespace quilop::testing
