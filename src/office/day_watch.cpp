#include "office/day_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/files.h"
#include "records/day_files.h"
#include "records/sale_line_record.h"

namespace quilop::office {
namespace {

// A reading of a file whose time is this close to the reading's may have
// missed a change made in the same tick of the file system's clock.
constexpr std::int64_t kUnsureNs = 1'000'000'000;
// ... so it is made again, at most this often.
constexpr auto kReread = std::chrono::milliseconds(500);

int ThisYear(std::time_t now) {
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

int HourOf(std::time_t t) {
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts.tm_hour;
}

// A day's hours from its arrivals and the takings of the parts they start.
// Consecutive hours between the first and the last seen are all listed.
std::vector<HourTakings> Hours(const std::vector<std::int64_t>& part_takings,
                               const std::vector<std::time_t>& seen) {
  std::vector<HourTakings> out;
  std::map<std::int64_t, std::int64_t> by_hour;  // hours since the epoch, local
  std::int64_t before = 0;
  bool any_before = false;
  for (std::size_t i = 0; i < part_takings.size(); ++i) {
    if (seen[i] == 0) {
      before += part_takings[i];
      any_before = true;
      continue;
    }
    std::tm parts{};
    localtime_r(&seen[i], &parts);
    // The hour's own start, local, as a key that orders across midnight.
    parts.tm_min = parts.tm_sec = 0;
    by_hour[static_cast<std::int64_t>(std::mktime(&parts))] += part_takings[i];
  }
  if (any_before) out.push_back({-1, before});
  if (!by_hour.empty()) {
    const std::int64_t first = by_hour.begin()->first;
    const std::int64_t last = by_hour.rbegin()->first;
    for (std::int64_t h = first; h <= last; h += 3600) {
      auto it = by_hour.find(h);
      out.push_back({HourOf(static_cast<std::time_t>(h)), it == by_hour.end() ? 0 : it->second});
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> CheckedDayName(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return DayNameDate(text, ThisYear(std::time(nullptr)));
}

DayWatch::DayWatch(Clock clock, WallClock wall) : clock_(std::move(clock)), wall_(std::move(wall)) {}

DayWatch::FileState DayWatch::StateOf(const std::string& file_name) {
  FileState s;
  struct stat st {};
  if (!FileNameExists(file_name) || ::stat(ResolveName(file_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.inode = st.st_ino;
  return s;
}

DayWatch::Watched& DayWatch::Day(const std::string& day_name) {
  std::unique_ptr<Watched>& w = days_[day_name];
  if (!w) w = std::make_unique<Watched>();
  return *w;
}

// With mutex_ held: the slots that came since the last look came now.
void DayWatch::Note(Watched& w, const std::string& day_name, std::time_t now) {
  const FileState s = StateOf(DaySalesFileName(day_name));
  const std::int64_t slots = s.exists ? SlotCountOf(static_cast<std::uint64_t>(s.size), kSaleLineSize) : 0;
  if (w.first_look == 0) {
    w.first_look = now;
    // Lines already there have no hour; a day still empty has none of them.
    w.arrivals.clear();
    if (slots > 0) w.arrivals.push_back({1, 0});
  } else if (slots < w.slots) {
    // The day was deleted or put back from a copy: its lines came at times
    // no look saw.
    w.arrivals = {{1, 0}};
  } else if (slots > w.slots) {
    w.arrivals.push_back({w.slots + 1, now});
  }
  w.slots = slots;
}

void DayWatch::Observe() {
  const std::time_t now = wall_();
  std::vector<std::string> names;
  for (const std::string& file : ListMatching("*.DAT")) {
    const std::string stem = file.substr(0, file.size() - 4);
    if (CheckedDayName(stem)) names.push_back(UpperAscii(stem));
  }
  std::lock_guard lock(mutex_);
  for (const std::string& day_name : names) Note(Day(day_name), day_name, now);
}

std::shared_ptr<const DayView> DayWatch::View(const std::string& day_name) {
  const std::optional<std::string> date = CheckedDayName(day_name);
  if (!date) return nullptr;
  Watched* w;
  {
    std::lock_guard lock(mutex_);
    w = &Day(day_name);
    if (w->first_look == 0) Note(*w, day_name, wall_());
  }
  std::lock_guard reading(w->reading);
  const std::string file = DaySalesFileName(day_name);
  const FileState state = StateOf(file);
  const auto now = clock_();
  std::vector<Arrival> arrivals;
  std::time_t first_look;
  {
    std::lock_guard lock(mutex_);
    arrivals = w->arrivals;
    first_look = w->first_look;
  }
  if (w->view && state == w->read_state && arrivals.size() == w->read_arrivals &&
      (w->read_wall_ns - state.mtime_ns >= kUnsureNs || now - w->read_at < kReread))
    return w->view;

  auto view = std::make_shared<DayView>();
  view->day_name = day_name;
  view->date = *date;
  view->first_look = first_look;
  view->exists = state.exists;
  const std::int64_t wall_ns = static_cast<std::int64_t>(wall_()) * 1'000'000'000;
  if (state.exists) {
    std::vector<std::int64_t> starts;
    std::vector<std::time_t> seen;
    for (const Arrival& a : arrivals) {
      starts.push_back(a.first_slot);
      seen.push_back(a.seen);
    }
    Retry no_trap;  // the page reports a failure; nobody is asked to retry
    SlotFile day = OpenDaySalesFile(no_trap, day_name, SlotFile::Mode::kReadOnly, FileEnv::Real());
    view->figures = ReadDayFigures(day, starts);
    view->figures.products = InReportOrder(std::move(view->figures.products));
    view->hours = Hours(view->figures.part_takings, seen);
  }
  w->view = view;
  w->read_state = state;
  w->read_at = now;
  // The wall clock in whole seconds may lag the file's time by up to one:
  // taken a second early, so an unsure reading is never trusted.
  w->read_wall_ns = wall_ns - 1'000'000'000;
  w->read_arrivals = arrivals.size();
  return view;
}

std::shared_ptr<const std::vector<DaySummary>> DayWatch::Days() {
  std::string signature;
  std::int64_t newest = 0;
  for (const char* pattern : {"*.DAT", "*.NUM"})
    for (const std::string& name : ListMatching(pattern)) {
      const FileState s = StateOf(name);
      newest = std::max(newest, s.mtime_ns);
      signature += name + ":" + std::to_string(s.size) + ":" + std::to_string(s.mtime_ns) + ":" +
                   std::to_string(s.inode) + "\n";
    }
  const auto now = clock_();
  const std::int64_t wall_ns = static_cast<std::int64_t>(wall_()) * 1'000'000'000 - 1'000'000'000;
  std::lock_guard lock(days_mutex_);
  if (days_list_ && signature == days_signature_ &&
      (wall_ns - newest >= kUnsureNs || now - days_read_at_ < kReread))
    return days_list_;
  Retry no_trap;
  days_list_ = std::make_shared<const std::vector<DaySummary>>(DaysWithSales(no_trap, FileEnv::Real()));
  days_signature_ = signature;
  days_read_at_ = now;
  return days_list_;
}

}  // namespace quilop::office
