#include "platform/calendar.h"

#include <cmath>

#include "platform/numbers.h"

namespace quilop {
namespace {

// Characters first to first + count - 1 (1-based) of a text, as many as it
// has: a short text gives a short or empty part.
std::string_view Part(std::string_view text, std::size_t first, std::size_t count) {
  if (first - 1 >= text.size()) return {};
  return text.substr(first - 1, count);
}

// A date part read as the program reads any number written as text, so
// "1 " is 1 and a part of blanks is 0.
double PartValue(std::string_view text, std::size_t first, std::size_t count) {
  return RoundHalfEven(NumberValue(Part(text, first, count)));
}

double MonthLength(double month, double year) {
  if (month == 2) return std::fmod(year, 4) == 0 ? 29 : 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

}  // namespace

bool IsValidDate(std::string_view text) {
  double day = PartValue(text, 1, 2);
  double month = PartValue(text, 4, 2);
  double year = PartValue(text, 7, 4);
  // Below 1 rather than just 0: a day or month of -1 is no date either.
  if (month < 1 || month > 12) return false;
  if (day < 1) return false;
  if (day > MonthLength(month, year)) return false;
  return year >= 1753 && year <= 2078;
}

std::string WeekdayName(std::string_view month_first_date) {
  static const char* const kNames[] = {"Domenica", "Luned\x8D", "Marted\x8D", "Mercoled\x8D",
                                       "Gioved\x8D", "Venerd\x8D", "Sabato"};
  if (!IsValidDate(SwapDayMonth(month_first_date))) return "";
  int month = static_cast<int>(PartValue(month_first_date, 1, 2));
  int day = static_cast<int>(PartValue(month_first_date, 4, 2));
  int year = static_cast<int>(PartValue(month_first_date, 7, 4));
  // Sakamoto's method: January and February count as months of the year
  // before, so the leap day falls at the end of the counted year.
  static const int kMonthShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  int weekday = (year + year / 4 - year / 100 + year / 400 + kMonthShift[month - 1] + day) % 7;
  return kNames[weekday];  // 0 is Sunday
}

std::string SwapDayMonth(std::string_view text) {
  std::string out(Part(text, 4, 2));
  out += '-';
  out += Part(text, 1, 2);
  out += '-';
  out += Part(text, 7, 4);
  return out;
}

}  // namespace quilop
