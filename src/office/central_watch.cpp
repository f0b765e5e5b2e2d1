/*
 * Holds the central store's figures in memory so that requests and store readings do not block
 * each other. Refresh copies the asked day names under the mutex, reads the store without it, then
 * takes it again to swap the results in. Day and Days hand out shared pointers under that mutex,
 * and the names given to Day decide what the next Refresh reads.
 */
#include "office/central_watch.h"

#include <algorithm>
#include <set>

namespace quilop::office {

CentralWatch::CentralWatch(std::unique_ptr<CentralFigures> figures, int near_year)
    : figures_(std::move(figures)), near_year_(near_year) {}

void CentralWatch::Refresh(const std::string& today, std::time_t now) {
  std::set<std::string> wanted;
  {
    std::lock_guard lock(mutex_);
    wanted.insert(asked_.begin(), asked_.end());
  }
  wanted.insert(today);
  try {
    // The readings go into locals, so a CentralUnavailable thrown at the third day leaves the
    // earlier list and days whole, not half replaced.
    CombinedDays all = figures_->Days();
    auto list = std::make_shared<CentralDays>();
    list->tills = all.tills;
    list->days = CombinedDaySummaries(all.days, near_year_);
    std::map<std::string, Kept> read;
    for (const std::string& day_name : wanted) {
      auto day = std::make_shared<CentralDay>();
      day->day_name = day_name;
      day->date = DayNameDate(day_name, near_year_).value_or(day_name);
      day->takings = figures_->Takings(day_name);
      day->sales = figures_->SalesByProduct(day_name);
      day->sales.products = InReportOrder(std::move(day->sales.products));
      for (const CombinedDay& d : all.days)
        if (d.day_name == day_name) {
          day->receipts = d.receipts;
          day->lines = d.lines;
        }
      read[day_name] = {std::move(day), now};
    }
    std::lock_guard lock(mutex_);
    list_ = std::move(list);
    list_read_at_ = now;
    days_ = std::move(read);  // the days no longer asked are dropped
    failed_ = false;
    reason_.clear();
  } catch (const CentralUnavailable& e) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    reason_ = e.what();
  }
}

CentralView<CentralDay> CentralWatch::Day(const std::string& day_name) {
  std::lock_guard lock(mutex_);
  // A bounded number of days asked, so that no one asking day after day
  // makes every reading longer.
  asked_.erase(std::remove(asked_.begin(), asked_.end(), day_name), asked_.end());
  // A name asked again moves to the back, so the front is the one asked longest ago; a ninth
  // distinct name pushes it out.
  asked_.push_back(day_name);
  if (asked_.size() > kCentralDaysKept) asked_.erase(asked_.begin());
  CentralView<CentralDay> v;
  v.stale = failed_;
  v.reason = reason_;
  // A day not read yet leaves figures null and read_at 0, even when stale is false.
  if (auto it = days_.find(day_name); it != days_.end()) {
    v.figures = it->second.figures;
    v.read_at = it->second.read_at;
  }
  return v;
}

CentralView<CentralDays> CentralWatch::Days() {
  std::lock_guard lock(mutex_);
  CentralView<CentralDays> v;
  v.figures = list_;
  v.read_at = list_read_at_;
  v.stale = failed_;
  v.reason = reason_;
  return v;
}

}  // namespace quilop::office
