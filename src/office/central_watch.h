// The office page's central mode: the festival's figures, read from the
// central store by a thread of their own and kept, so that a request never
// waits for the network. A request takes the figures last read (a mutex
// held for a copy of two pointers); the reading thread asks the store for
// today and for every day asked since, each call bounded by the store's
// limits. When the store is out of reach the figures last read stay, marked
// as not up to date with the reason.
//
// The figures come from the combined figures' own source (CentralFigures:
// the same statements as the tills' combined reports and quilop-export
// --central), never from a copy of their queries.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/central_figures.h"
#include "records/day_csv.h"

namespace quilop::office {

// One day of the festival as the store last gave it.
struct CentralDay {
  std::string day_name;  // ggmmaa
  std::string date;      // gg-mm-aaaa
  CombinedTakings takings;
  CombinedSales sales;        // products in the report's order
  std::int64_t receipts = 0;  // (till, receipt) pairs that hold a line
  std::int64_t lines = 0;
};

struct CentralDays {
  TillsCounted tills;
  std::vector<DaySummary> days;  // oldest first
};

// What a request gets: the figures last read (nullptr before the first
// reading of that day came back), and whether they are out of date.
template <typename Figures>
struct CentralView {
  std::shared_ptr<const Figures> figures;
  bool stale = false;   // the last reading failed (or none was made yet)
  std::string reason;   // why, as the store or libpq said it
  std::time_t read_at = 0;  // when the figures shown were read
};

// The days kept and read again besides today: those asked most recently.
inline constexpr std::size_t kCentralDaysKept = 8;

class CentralWatch {
 public:
  CentralWatch(std::unique_ptr<CentralFigures> figures, int near_year);

  // One round of readings: the list of days, then today and every day a
  // request asked for. May take as long as the store's limits allow; run
  // by the server's reading thread only, never by a request.
  void Refresh(const std::string& today, std::time_t now);

  // For the requests: never waits for the network. Notes the day as asked,
  // so that the next round reads it.
  CentralView<CentralDay> Day(const std::string& day_name);
  CentralView<CentralDays> Days();

 private:
  struct Kept {
    std::shared_ptr<const CentralDay> figures;
    std::time_t read_at = 0;
  };
  std::unique_ptr<CentralFigures> figures_;
  int near_year_;
  std::mutex mutex_;
  std::vector<std::string> asked_;  // the days asked most recently, last the newest
  std::map<std::string, Kept> days_;
  std::shared_ptr<const CentralDays> list_;
  std::time_t list_read_at_ = 0;
  bool failed_ = true;
  std::string reason_ = "non ancora letto";
};

}  // namespace quilop::office
