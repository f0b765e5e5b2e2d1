/*
 * Holds, in memory, what passes between the sales screen and the shipper's thread. The screen
 * moves a day's final slots on, the shipper reads them, ships up to there and puts back its own
 * counts, and the lines waiting are worked out from the two. One mutex guards the days, counts,
 * sold figures and wake flag; a second guards a replaced catalogue, handed over once and only to a
 * caller naming its generation.
 */
#include "records/central/ship_watch.h"

#include <algorithm>

namespace quilop::central {

void ShipWatch::Opening(std::string_view day_name) {
  std::lock_guard lock(m_);
  // An empty value is not the same as no entry: Open then answers open without slots, and the
  // shipper's survey skips the day.
  open_[std::string(day_name)] = std::nullopt;
}

void ShipWatch::Final(std::string_view day_name, std::int64_t final_slots) {
  {
    std::lock_guard lock(m_);
    open_[std::string(day_name)] = final_slots;
    // May create the entry before the shipper has seen the day; its identity is then empty, which
    // Counts relies on.
    Count& c = counts_[std::string(day_name)];
    c.final_slots = std::max(c.final_slots, final_slots);
    woken_ = true;
  }
  cv_.notify_all();
}

void ShipWatch::Left(std::string_view day_name) {
  {
    std::lock_guard lock(m_);
    if (auto it = open_.find(day_name); it != open_.end()) open_.erase(it);
    woken_ = true;
  }
  cv_.notify_all();
}

ShipWatch::OpenDay ShipWatch::Open(std::string_view day_name) const {
  std::lock_guard lock(m_);
  auto it = open_.find(day_name);
  if (it == open_.end()) return {};
  return {true, it->second};
}

void ShipWatch::Counts(std::string_view day_name, std::string_view identity, std::int64_t final_slots,
                       std::int64_t shipped) {
  std::lock_guard lock(m_);
  Count& c = counts_[std::string(day_name)];
  if (c.identity != identity) {
    // A day file seen for the first time: what the screen said of it
    // already (it opened the day before the shipper looked) still holds.
    if (!c.identity.empty()) c.final_slots = 0;
    c.identity = std::string(identity);
  }
  // With 12 from Final and 10 found by the shipper, 12 stays; under a changed identity the old 12
  // was zeroed above, so 10 is taken.
  c.final_slots = std::max(c.final_slots, final_slots);
  // Not a maximum: a rebuilt shipped record may start again from 0.
  c.shipped = shipped;
}

void ShipWatch::KeepOnly(const std::vector<std::string>& day_names) {
  std::lock_guard lock(m_);
  for (auto it = counts_.begin(); it != counts_.end();) {
    if (std::find(day_names.begin(), day_names.end(), it->first) == day_names.end())
      it = counts_.erase(it);
    else
      ++it;
  }
}

void ShipWatch::Report(const ShipStatus& status) {
  std::lock_guard lock(m_);
  status_ = status;
}

void ShipWatch::FestivalSold(std::string_view day_name, std::map<std::string, std::int64_t> sold_per_code) {
  // Built before the lock and declared ahead of it, so the old figures swapped into it are also
  // freed after the unlock.
  std::map<std::string, std::int64_t, std::less<>> sold(sold_per_code.begin(), sold_per_code.end());
  std::lock_guard lock(m_);
  sold_day_ = std::string(day_name);
  sold_.swap(sold);
}

std::int64_t ShipWatch::OthersSold(std::string_view day_name, std::string_view code) const {
  std::lock_guard lock(m_);
  if (sold_day_ != day_name) return 0;
  const auto it = sold_.find(code);
  return it == sold_.end() ? 0 : it->second;
}

std::vector<std::string> ShipWatch::OpenDays() const {
  std::lock_guard lock(m_);
  std::vector<std::string> days;
  for (const auto& [day, final_slots] : open_) days.push_back(day);
  return days;
}

void ShipWatch::PortionCodes(std::vector<std::string> codes) {
  std::lock_guard lock(m_);
  portion_codes_.swap(codes);
}

std::vector<std::string> ShipWatch::PortionCodes() const {
  std::lock_guard lock(m_);
  return portion_codes_;
}

ShipStatus ShipWatch::Snapshot() const {
  std::lock_guard lock(m_);
  ShipStatus s = status_;
  s.waiting = 0;
  // Shipped may exceed the final slots, and such a day must not hide another's lines: 12 final
  // with 7 shipped and 3 with 5 give 5, not 3.
  for (const auto& [day, c] : counts_) s.waiting += std::max<std::int64_t>(0, c.final_slots - c.shipped);
  return s;
}

void ShipWatch::WaitForWork(std::chrono::milliseconds at_most) {
  std::unique_lock lock(m_);
  // A wake that came before the wait is kept in the flag and ends it at once; several wakes count
  // as one.
  cv_.wait_for(lock, at_most, [&] { return woken_; });
  woken_ = false;
}

void ShipWatch::Wake() {
  {
    std::lock_guard lock(m_);
    woken_ = true;
  }
  cv_.notify_all();
}

void ShipWatch::CatalogueReplaced(std::unique_ptr<Table> products_opened) {
  std::unique_ptr<Table> old;
  std::unique_ptr<SalesCatalogueReading> old_read;
  {
    std::lock_guard lock(opened_m_);
    old = std::move(opened_products_);
    old_read = std::move(read_products_);
    opened_products_ = std::move(products_opened);
    // Set under the same lock as the pointers, so table and number always match: after a move from
    // 4 to 5, a caller asking for 4 gets nullptr.
    opened_generation_ = generation_.fetch_add(1) + 1;
  }
  // An older one nobody took is closed here, outside the lock.
}

void ShipWatch::CatalogueReplaced(std::unique_ptr<SalesCatalogueReading> products_read) {
  std::unique_ptr<Table> old;
  std::unique_ptr<SalesCatalogueReading> old_read;
  {
    std::lock_guard lock(opened_m_);
    old = std::move(opened_products_);
    old_read = std::move(read_products_);
    read_products_ = std::move(products_read);
    opened_generation_ = generation_.fetch_add(1) + 1;
  }
  // An older one nobody took is closed here, outside the lock.
}

std::unique_ptr<Table> ShipWatch::TakeOpenedProducts(std::uint64_t generation) {
  std::unique_ptr<SalesCatalogueReading> read;
  {
    std::lock_guard lock(opened_m_);
    if (generation != opened_generation_) return nullptr;
    if (opened_products_) return std::move(opened_products_);
    // Takes the whole reading, so TakeReadCatalogue finds nothing afterwards; only its table is
    // kept.
    read = std::move(read_products_);
  }
  if (!read) return nullptr;
  return std::make_unique<Table>(std::move(read->table));
}

std::unique_ptr<SalesCatalogueReading> ShipWatch::TakeReadCatalogue(std::uint64_t generation) {
  std::lock_guard lock(opened_m_);
  if (generation != opened_generation_) return nullptr;
  return std::move(read_products_);
}

}  // namespace quilop::central
