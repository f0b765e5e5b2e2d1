// The office page's parts: sessions, the slowing down of wrong passwords,
// the day name check, the JSON, and the watch of a day's hours.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <set>

#include "office/day_watch.h"
#include "office/login_limiter.h"
#include "office/office_server.h"
#include "office/page_json.h"
#include "office/sessions.h"
#include "platform/storage/files.h"
#include "records/day_files.h"
#include "support/sale_days.h"

namespace quilop::office {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

struct FakeClock {
  Time now{};
  Clock clock() {
    return [this] { return now; };
  }
};

// A TERM that comes right after the start, before the server listens,
// still ends it: the library alone ignores a stop made that early.
TEST(OfficeServerStop, AStopBeforeTheServerListensStillEndsIt) {
  ServerOptions options;
  options.port = 0;
  OfficeServer server(options);
  ASSERT_GT(server.Bind(), 0);
  server.Stop();
  auto run = std::async(std::launch::async, [&] { server.Run(); });
  const bool ended = run.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(ended) << "still serving 10 s after the stop";
  if (!ended) server.Stop();  // listening by now: this one is heard
}

TEST(OfficeSessions, ATokenFindsItsSessionUntilItExpiresOrIsRemoved) {
  FakeClock c;
  int n = 0;
  SessionStore store(c.clock(), [&] { return "token" + std::to_string(++n); });
  const std::string a = store.Create("Supervisor", "FORM");
  ASSERT_TRUE(store.Find(a));
  EXPECT_EQ(store.Find(a)->user, "Supervisor");
  EXPECT_FALSE(store.Find("token9"));
  // Idle: kept alive by requests, ended by silence.
  c.now += SessionStore::kIdle - 1s;
  EXPECT_TRUE(store.Find(a));
  c.now += SessionStore::kIdle;
  EXPECT_FALSE(store.Find(a));
  EXPECT_FALSE(store.Find(a));  // removed, not just refused
  // The lifetime ends a session however busy.
  const std::string b = store.Create("Capo", "FORM");
  for (auto t = 0s; t < SessionStore::kLifetime; t += 1h) {
    EXPECT_TRUE(store.Find(b));
    c.now += 1h;
  }
  EXPECT_FALSE(store.Find(b));
  const std::string d = store.Create("Capo", "FORM");
  store.Remove(d);
  EXPECT_FALSE(store.Find(d));
}

TEST(OfficeSessions, AFullStoreDropsTheOldest) {
  FakeClock c;
  int n = 0;
  SessionStore store(c.clock(), [&] { return "t" + std::to_string(++n); });
  const std::string first = store.Create("a", "");
  for (std::size_t i = 1; i < SessionStore::kMaxSessions + 5; ++i) {
    c.now += 1ms;
    store.Create("a", "");
  }
  EXPECT_EQ(store.Size(), SessionStore::kMaxSessions);
  EXPECT_FALSE(store.Find(first));
}

TEST(OfficeSessions, RandomTokensAreLongAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string t = RandomToken();
    EXPECT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(OfficeLimiter, WrongPasswordsWaitLongerEachTimeForThatClientAndNameOnly) {
  FakeClock c;
  LoginLimiter limiter(c.clock());
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "Supervisor"), 0s);
  limiter.Failed("10.0.0.1", "Supervisor");
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "Supervisor"), 1s);
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "supervisor  "), 1s);  // the name as the table matches it
  EXPECT_EQ(limiter.WaitFor("10.0.0.2", "Supervisor"), 0s);    // another client
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "Capo"), 0s);          // another name
  c.now += 1s;
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "Supervisor"), 0s);
  limiter.Failed("10.0.0.1", "Supervisor");
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "Supervisor"), 2s);
  for (int i = 0; i < 20; ++i) limiter.Failed("10.0.0.1", "Supervisor");
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "Supervisor"), LoginLimiter::kMaxWait);
  // A success forgets the failures for that name.
  c.now += LoginLimiter::kMaxWait;
  limiter.Succeeded("10.0.0.1", "Supervisor");
  EXPECT_EQ(limiter.WaitFor("10.0.0.1", "Supervisor"), 0s);
}

TEST(OfficeLimiter, AClientTryingManyNamesIsSlowedForAllOfThem) {
  FakeClock c;
  LoginLimiter limiter(c.clock());
  for (int i = 0; i < LoginLimiter::kFreeFailures; ++i) {
    limiter.Failed("10.0.0.9", "nome" + std::to_string(i));
    c.now += 5s;
  }
  EXPECT_EQ(limiter.WaitFor("10.0.0.9", "altro"), 0s);
  limiter.Failed("10.0.0.9", "ancora");
  EXPECT_EQ(limiter.WaitFor("10.0.0.9", "altro"), 1s);
  EXPECT_EQ(limiter.WaitFor("10.0.0.8", "altro"), 0s);
  // Forgotten after a quiet while.
  c.now += LoginLimiter::kForget;
  limiter.Failed("10.0.0.9", "ancora");
  EXPECT_EQ(limiter.WaitFor("10.0.0.9", "altro"), 0s);
}

TEST(OfficeDayName, OnlySixDigitsOfARealDateAreADay) {
  EXPECT_EQ(CheckedDayName("240695"), "24-06-1995");
  EXPECT_TRUE(CheckedDayName("290224"));  // a leap day
  const std::string nul("24\0695", 6);
  for (std::string_view bad : {"", "24069", "2406950", "320195", "311195x", "290223", "000000", "../../",
                               "24-06-", "２40695", "24069a", "240695/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CheckedDayName(bad));
  }
  EXPECT_FALSE(CheckedDayName(nul));
  EXPECT_FALSE(CheckedDayName(std::string(2000, '1')));
}

TEST(OfficeJson, TextsAreEscapedAndTheAverageRounds) {
  EXPECT_EQ(JsonString("a\"b\\c\n</script>\x01"), R"("a\"b\\c\n\u003c/script\u003e\u0001")");
  EXPECT_EQ(AverageReceipt(10, 4), 3);  // 2.5 away from zero
  EXPECT_EQ(AverageReceipt(10, 3), 3);
  EXPECT_EQ(AverageReceipt(-10, 4), -3);
  EXPECT_EQ(AverageReceipt(5, 0), 0);
}

class OfficeWatch : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  FakeClock c;
  std::time_t wall = 1'000'000'000;  // some moment, local hours taken from it
  WallClock Wall() {
    return [this] { return wall; };
  }
  static std::tm Local(std::time_t t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
  }
};

TEST_F(OfficeWatch, LinesTakeTheHourTheyWereSeenComingAndTheFiguresAreTheWholeFile) {
  using testing::SaleLine;
  // The moment at the start of an hour, so the hours are known.
  std::tm start = Local(wall);
  start.tm_min = 0;
  start.tm_sec = 0;
  wall = std::mktime(&start);
  testing::WriteDay("240695", {SaleLine("001", "Tortelli", 1500), SaleLine("SOM", "Offerta", 1000)});
  DayWatch watch(c.clock(), Wall());
  watch.Observe();  // the first look: these lines have no hour
  wall += 10 * 60;
  std::string bytes = testing::DayBytes({SaleLine("002", "Vino", 2000, 1, 2000, 2)});
  testing::WriteFile(DaySalesFileName("240695"), testing::DayBytes({SaleLine("001", "Tortelli", 1500),
                                                                     SaleLine("SOM", "Offerta", 1000)}) +
                                                     bytes);
  watch.Observe();
  wall += 2 * 3600;  // two hours on: an hour with nothing in between
  testing::WriteFile(DaySalesFileName("240695"), testing::ReadFile(DaySalesFileName("240695")) +
                                                     testing::DayBytes({SaleLine("003", "Pane", 250, 2, 500, 3)}));
  watch.Observe();
  c.now += 1h;

  const auto view = watch.View("240695");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->exists);
  EXPECT_EQ(view->date, "24-06-1995");
  EXPECT_EQ(view->figures.takings, 1500 + 2000 + 500);
  EXPECT_EQ(view->figures.receipts, 3);
  ASSERT_EQ(view->figures.products.size(), 3u);
  const int h = start.tm_hour;
  ASSERT_EQ(view->hours.size(), 4u);
  EXPECT_EQ(view->hours[0].hour, -1);
  EXPECT_EQ(view->hours[0].takings, 1500);
  EXPECT_EQ(view->hours[1].hour, h);
  EXPECT_EQ(view->hours[1].takings, 2000);
  EXPECT_EQ(view->hours[2].hour, (h + 1) % 24);
  EXPECT_EQ(view->hours[2].takings, 0);
  EXPECT_EQ(view->hours[3].hour, (h + 2) % 24);
  EXPECT_EQ(view->hours[3].takings, 500);
}

TEST_F(OfficeWatch, ADayFirstSeenEmptyHasNoLinesBeforeTheFirstLook) {
  using testing::SaleLine;
  DayWatch watch(c.clock(), Wall());
  watch.Observe();
  EXPECT_TRUE(watch.View("240695")->hours.empty());  // no file yet
  testing::WriteDay("240695", {SaleLine("001", "Tortelli", 1500)});
  wall += 60;
  watch.Observe();
  c.now += 1h;
  const auto view = watch.View("240695");
  ASSERT_EQ(view->hours.size(), 1u);
  EXPECT_EQ(view->hours[0].hour, Local(wall).tm_hour);
  EXPECT_EQ(view->hours[0].takings, 1500);
}

TEST_F(OfficeWatch, AChangedFileIsReadAgainAndADayWithoutAFileIsEmpty) {
  using testing::SaleLine;
  DayWatch watch(c.clock(), Wall());
  const auto none = watch.View("250695");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->exists);
  EXPECT_EQ(none->figures.takings, 0);
  EXPECT_FALSE(FileNameExists(DaySalesFileName("250695")));  // nothing made
  EXPECT_EQ(watch.View("25069"), nullptr);

  testing::WriteDay("250695", {SaleLine("001", "Tortelli", 1500)});
  c.now += 1s;
  EXPECT_EQ(watch.View("250695")->figures.takings, 1500);
  // Same length, another amount (a quantity changed at the till): the time
  // or the reading's closeness to it tells.
  testing::WriteDay("250695", {SaleLine("001", "Tortelli", 1500, 3)});
  c.now += 1s;
  EXPECT_EQ(watch.View("250695")->figures.takings, 4500);
}

}  // namespace
}  // namespace quilop::office

namespace quilop::office {
namespace {

// The store's figures, counting the days read; failing when told.
struct CountingFigures : CentralFigures {
  std::map<std::string, int>* reads;
  bool* fail;
  CountingFigures(std::map<std::string, int>* r, bool* f) : reads(r), fail(f) {}
  CombinedTakings Takings(std::string_view day_name) override {
    if (*fail) throw CentralUnavailable("staccato");
    ++(*reads)[std::string(day_name)];
    CombinedTakings t;
    t.total = 100;
    return t;
  }
  CombinedSales SalesByProduct(std::string_view) override { return {}; }
};

TEST(OfficeCentralWatch, ReadsTodayAndTheDaysAskedLastAndKeepsTheFiguresWhenTheStoreFails) {
  std::map<std::string, int> reads;
  bool fail = false;
  CentralWatch watch(std::make_unique<CountingFigures>(&reads, &fail), 1995);
  EXPECT_TRUE(watch.Day("010695").stale);
  EXPECT_FALSE(watch.Day("010695").figures);
  for (int d = 1; d <= 10; ++d) watch.Day((d < 10 ? "0" : "") + std::to_string(d) + "0695");
  watch.Refresh("240695", 1000);
  // Today and the kCentralDaysKept days asked last: not the first two.
  EXPECT_EQ(reads.size(), kCentralDaysKept + 1);
  EXPECT_EQ(reads.count("010695"), 0u);
  EXPECT_EQ(reads.count("020695"), 0u);
  EXPECT_EQ(reads.at("100695"), 1);
  EXPECT_EQ(reads.at("240695"), 1);
  ASSERT_TRUE(watch.Day("100695").figures);
  EXPECT_FALSE(watch.Day("100695").stale);

  fail = true;
  watch.Refresh("240695", 2000);
  const CentralView<CentralDay> v = watch.Day("100695");
  ASSERT_TRUE(v.figures);
  EXPECT_EQ(v.figures->takings.total, 100);
  EXPECT_TRUE(v.stale);
  EXPECT_EQ(v.reason, "staccato");
  EXPECT_EQ(v.read_at, 1000);
}

}  // namespace
}  // namespace quilop::office
