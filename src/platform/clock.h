// The system date and time, as the program reads them: the date month first
// ("mm-dd-yyyy", as the platform gives it) and the time "hh:mm:ss".
#pragma once

#include <string>

namespace quilop {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string Date() const = 0;  // "06-24-1995"
  virtual std::string Time() const = 0;  // "18:30:02"
};

// The machine's local date and time.
class SystemClock : public Clock {
 public:
  std::string Date() const override;
  std::string Time() const override;
};

// A clock that always reads the same, for tests.
class FixedClock : public Clock {
 public:
  FixedClock(std::string date = "06-24-1995", std::string time = "18:30:02")
      : date_(std::move(date)), time_(std::move(time)) {}
  void Set(std::string date, std::string time) {
    date_ = std::move(date);
    time_ = std::move(time);
  }
  std::string Date() const override { return date_; }
  std::string Time() const override { return time_; }

 private:
  std::string date_;
  std::string time_;
};

}  // namespace quilop
