// What the office page shows of the days of a data folder, read from the
// folder alone while the desk sells: each day's figures, read again only
// when its file has changed, and its takings hour by hour.
//
// A sale line holds no time, so the hours come from watching: every second
// Observe() notes how many slots each day file has, and the lines that
// appeared since the last look are taken to have come in at that moment.
// The lines already there when the watch first saw a day have no hour: they
// are told as one part, "before" the time of that first look. The figures
// themselves are always read from the whole file, so the lines of a receipt
// being changed at the till (a quantity, a deleted line) count as they are
// now, and the page's takings are the till's own to the lira.
//
// Nothing is written anywhere: the watch lives in memory and starts afresh
// with the program. Safe to use from every thread of the server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/day_csv.h"
#include "records/day_figures.h"
#include "office/sessions.h"

namespace quilop::office {

using WallClock = std::function<std::time_t()>;

struct HourTakings {
  int hour = -1;  // 0 to 23, or -1 for the lines found at the first look
  std::int64_t takings = 0;
};

struct DayView {
  std::string day_name;  // ggmmaa
  std::string date;      // gg-mm-aaaa
  bool exists = false;   // a day sales file is there
  DayFigures figures;    // products in the report's order
  std::vector<HourTakings> hours;
  std::time_t first_look = 0;  // when the watch first saw the day
};

class DayWatch {
 public:
  // Reads the current folder.
  DayWatch(Clock clock, WallClock wall);

  // Notes the slot count of every day file of the folder, now.
  void Observe();
  // The day's figures, read again when the file changed since the last
  // reading (its length, time or identity), or when the last reading came
  // too close to the file's own time to trust it. nullptr for a name that
  // is no day (the caller checks names first).
  std::shared_ptr<const DayView> View(const std::string& day_name);
  // The days with sales (DaysWithSales), read again when a day file changed.
  std::shared_ptr<const std::vector<DaySummary>> Days();

 private:
  struct Arrival {
    std::int64_t first_slot;
    std::time_t seen;  // 0: already there at the first look
  };
  struct FileState {
    bool exists = false;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    ino_t inode = 0;
    bool operator==(const FileState&) const = default;
  };
  struct Watched {
    std::int64_t slots = 0;
    std::vector<Arrival> arrivals;
    std::time_t first_look = 0;
    std::mutex reading;  // one reading of the file at a time
    std::shared_ptr<const DayView> view;
    FileState read_state;
    std::chrono::steady_clock::time_point read_at;
    std::int64_t read_wall_ns = 0;
    std::size_t read_arrivals = 0;
  };

  static FileState StateOf(const std::string& file_name);
  Watched& Day(const std::string& day_name);
  void Note(Watched& w, const std::string& day_name, std::time_t now);

  Clock clock_;
  WallClock wall_;
  std::mutex mutex_;  // guards days_, each Watched's slots and arrivals
  std::map<std::string, std::unique_ptr<Watched>> days_;

  std::mutex days_mutex_;
  std::shared_ptr<const std::vector<DaySummary>> days_list_;
  std::string days_signature_;
  std::chrono::steady_clock::time_point days_read_at_;
};

// The day name checked before any file is opened: six digits ggmmaa that
// make a date the desk takes. Its date gg-mm-aaaa, or nothing.
std::optional<std::string> CheckedDayName(std::string_view text);

}  // namespace quilop::office
