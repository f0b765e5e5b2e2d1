// The office page's central mode against a real central store (labels
// central and office): two tills' lines on the store give the page's JSON
// the combined takings and sales by product to the lira, each till's share
// and state; a till behind is "incompleto"; a store that stalls never holds
// up a request, which gets the figures last read marked "non aggiornato".
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "office/central_watch.h"
#include "office/page_json.h"
#include "platform/central/pq.h"
#include "records/central/figures.h"
#include "records/central/schema.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "support/pg_server.h"
#include "support/sale_days.h"
#include "support/test_support.h"
#include "tcp_proxy.h"

namespace quilop {
namespace {

using testing::PgServer;
using testing::SaleLine;
using testing::TcpProxy;

constexpr char kDay[] = "240695";

class OfficeCentralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    PgServer& pg = PgServer::Shared();
    QUILOP_NEED_PG(pg);
    db_ = pg.NewDatabase();
    admin_ = pq::Connection::Open(pg.AdminConninfo(db_));
    central::Migrate(admin_);
    // The office's own login, a member of the read-only role.
    admin_.Exec("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'ufficio_test') THEN "
                "CREATE ROLE ufficio_test LOGIN PASSWORD 'segreto' IN ROLE quilop_office; END IF; END $$");
    proxy_ = std::make_unique<TcpProxy>(pg.socket_dir() + "/.s.PGSQL.5432");
  }

  // The lines of a till on the store, as its shipper puts them, and its word.
  void StoreLinesOf(const std::string& till, const std::vector<SaleLineRecord>& lines, std::int64_t waiting) {
    central::AddTill(admin_, till, "secret-" + till);
    for (std::size_t i = 0; i < lines.size(); ++i)
      admin_.Exec("INSERT INTO quilop.sale_lines (till, day, day_file, slot, line) VALUES ($1, $2, $3, $4, $5)",
                  pq::Params().Text(till).Text(kDay).Text(std::string(32, 'b')).Int(static_cast<std::int64_t>(i + 1)).Bytes(
                      EncodeSaleLine(lines[i])));
    admin_.Exec("INSERT INTO quilop.till_status (till, last_contact, lines_waiting) VALUES ($1, now(), $2)",
                pq::Params().Text(till).Int(waiting));
  }

  // The watch as quilop-office --central makes it, through the proxy.
  std::unique_ptr<office::CentralWatch> Watch() {
    central::Connect c;
    c.options = {{"host", "127.0.0.1"}, {"port", std::to_string(proxy_->port())}, {"dbname", db_},
                 {"user", "ufficio_test"}, {"password", "segreto"}, {"sslmode", "disable"}};
    pq::Limits limits;
    limits.timeout = std::chrono::seconds(2);
    return std::make_unique<office::CentralWatch>(std::make_unique<central::StoreFigures>(c, limits), 1995);
  }

  std::string db_;
  pq::Connection admin_;
  std::unique_ptr<TcpProxy> proxy_;
};

const std::vector<SaleLineRecord> kBar = {SaleLine("A10", "Birra", 1500, 3, 4500, 1), SaleLine("som", "Offerta", 500, 1, 500, 1),
                                          SaleLine("P01", "Panino", 4000, 2, 8000, 2)};
const std::vector<SaleLineRecord> kDolci = {SaleLine("a10", "Birra grande", 2500, 2, 5000, 1),
                                            SaleLine("D01", "Torta", 3000, 5, 15000, 1)};

std::string Field(const std::string& name, std::int64_t value) {
  return "\"" + name + "\":" + std::to_string(value);
}

TEST_F(OfficeCentralTest, TheJsonOfTwoTillsIsTheirCombinedFiguresToTheLira) {
  testing::TempFolder folder;
  StoreLinesOf("bar", kBar, 0);
  StoreLinesOf("dolci", kDolci, 0);
  // Each till's lines as a day file of its own, counted by the till's rules.
  testing::WriteDay("240695", kBar);
  testing::WriteDay("250695", kDolci);
  SlotFile bar = OpenDaySalesFile(testing::NoRetry(), "240695", SlotFile::Mode::kReadOnly, FileEnv::Real());
  SlotFile dolci = OpenDaySalesFile(testing::NoRetry(), "250695", SlotFile::Mode::kReadOnly, FileEnv::Real());
  const std::int64_t takings = DayTakings(bar) + DayTakings(dolci);
  ASSERT_EQ(takings, 4500 + 8000 + 5000 + 15000);

  std::unique_ptr<office::CentralWatch> watch = Watch();
  // Before the first reading: nothing, said so.
  const std::string before = office::CentralDayJson(kDay, "24-06-1995", watch->Day(kDay));
  EXPECT_NE(before.find("\"non_aggiornato\":true"), std::string::npos) << before;
  watch->Refresh(kDay, 1000);
  const office::CentralView<office::CentralDay> v = watch->Day(kDay);
  ASSERT_TRUE(v.figures);
  EXPECT_FALSE(v.stale) << v.reason;
  const std::string json = office::CentralDayJson(kDay, "24-06-1995", v);
  EXPECT_NE(json.find(Field("incasso", takings)), std::string::npos) << json;
  EXPECT_NE(json.find(Field("scontrini", 3)), std::string::npos) << json;
  EXPECT_NE(json.find(Field("medio", (takings + 1) / 3)), std::string::npos) << json;
  EXPECT_NE(json.find(Field("totale_prodotti", takings)), std::string::npos) << json;
  EXPECT_NE(json.find("\"non_aggiornato\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"nome\":\"bar\"," + Field("incasso", DayTakings(bar))), std::string::npos) << json;
  EXPECT_NE(json.find("{\"nome\":\"dolci\"," + Field("incasso", DayTakings(dolci))), std::string::npos) << json;
  EXPECT_EQ(json.find("\"incompleto\":true"), std::string::npos) << json;

  // The sales by product: the two tills' own added per code, in the
  // report's order (the code in two letter cases is one product,
  // described by bar's line).
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> expected;
  for (SlotFile* day : {&bar, &dolci})
    for (const ProductSalesRecord& r : SalesPerProduct(*day)) {
      auto& e = expected[UpperAscii(r.codice.View())];
      e.first += r.quantv;
      e.second += r.incasso;
    }
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> got;
  for (const ProductSalesRecord& r : v.figures->sales.products)
    got[UpperAscii(r.codice.View())] = {r.quantv, r.incasso};
  EXPECT_EQ(got, expected);
  EXPECT_NE(json.find("[\"A10\",\"Birra\",1500,5,9500]"), std::string::npos) << json;

  // A day asked after a reading that went well: not read yet, and said so,
  // not as a store out of reach; read at the next round.
  const std::string asked = office::CentralDayJson("250695", "25-06-1995", watch->Day("250695"));
  EXPECT_NE(asked.find("\"non_aggiornato\":true"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\"in_lettura\":true"), std::string::npos) << asked;
  EXPECT_NE(json.find("\"in_lettura\":false"), std::string::npos) << json;
  watch->Refresh(kDay, 1100);
  const std::string read = office::CentralDayJson("250695", "25-06-1995", watch->Day("250695"));
  EXPECT_NE(read.find("\"in_lettura\":false"), std::string::npos) << read;
  EXPECT_NE(read.find("\"non_aggiornato\":false"), std::string::npos) << read;

  // The list of days.
  const std::string days = office::CentralDaysJson(watch->Days(), kDay, "Festa");
  EXPECT_NE(days.find("{\"giorno\":\"240695\",\"data\":\"24-06-1995\",\"scontrini\":3,\"righe\":5," +
                      Field("incasso", takings) + "}"),
            std::string::npos)
      << days;
}

TEST_F(OfficeCentralTest, ATillBehindIsIncomplete) {
  StoreLinesOf("bar", kBar, 0);
  StoreLinesOf("dolci", kDolci, 7);
  central::AddTill(admin_, "entrata", "secret-entrata");  // never heard from
  std::unique_ptr<office::CentralWatch> watch = Watch();
  watch->Refresh(kDay, 1000);
  const std::string json = office::CentralDayJson(kDay, "24-06-1995", watch->Day(kDay));
  EXPECT_NE(json.find("\"nome\":\"bar\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"in_attesa\":0,\"conflitti\":0,\"incompleto\":false}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"in_attesa\":7,\"conflitti\":0,\"incompleto\":true}"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"nome\":\"entrata\",\"incasso\":0,\"contatto\":\"\",\"in_attesa\":null,\"conflitti\":0,"
                      "\"incompleto\":true}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"incompleto\":\"INCOMPLETO: 2 casse indietro\""), std::string::npos) << json;
}

TEST_F(OfficeCentralTest, AStalledStoreHoldsUpNoRequestAndTheLastFiguresAreMarked) {
  StoreLinesOf("bar", kBar, 0);
  std::unique_ptr<office::CentralWatch> watch = Watch();
  watch->Refresh(kDay, 1000);
  ASSERT_TRUE(watch->Day(kDay).figures);

  const int accepted = proxy_->accepted();
  proxy_->Set(TcpProxy::Mode::kStall);
  std::atomic<bool> refreshed{false};
  std::thread reader([&] {
    watch->Refresh(kDay, 2000);
    refreshed = true;
  });
  // While the reading waits on the stalled store, requests are answered
  // with the figures last read. Wait (bounded) until the reading is
  // really inside the store's connection.
  for (int i = 0; i < 200 && proxy_->accepted() <= accepted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const office::CentralView<office::CentralDay> during = watch->Day(kDay);
  const bool answered_during_stall = !refreshed;
  ASSERT_TRUE(during.figures);
  EXPECT_EQ(during.figures->takings.total, 4500 + 8000);
  reader.join();
  EXPECT_TRUE(answered_during_stall);

  // Once the reading gave up: the same figures, marked, with the reason.
  const office::CentralView<office::CentralDay> after = watch->Day(kDay);
  ASSERT_TRUE(after.figures);
  EXPECT_TRUE(after.stale);
  EXPECT_FALSE(after.reason.empty());
  EXPECT_EQ(after.read_at, 1000);
  const std::string json = office::CentralDayJson(kDay, "24-06-1995", after);
  EXPECT_NE(json.find(Field("incasso", 4500 + 8000)), std::string::npos) << json;
  EXPECT_NE(json.find("\"non_aggiornato\":true"), std::string::npos) << json;

  // The store back: up to date again.
  proxy_->Set(TcpProxy::Mode::kForward);
  watch->Refresh(kDay, 3000);
  EXPECT_FALSE(watch->Day(kDay).stale);
}

}  // namespace
}  // namespace quilop
