/*
 * Formats the machine's local time afresh on each call, so a Date and a Time read around midnight
 * can belong to different days.
 */
#include "platform/clock.h"

#include <ctime>

namespace quilop {
namespace {

std::string LocalNow(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

std::string SystemClock::Date() const { return LocalNow("%m-%d-%Y"); }
std::string SystemClock::Time() const { return LocalNow("%H:%M:%S"); }

}  // namespace quilop
