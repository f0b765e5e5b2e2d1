/*
 * Pins the calendar routines with tables of literal dates, none of which depends on today's date.
 * Validity is judged on day-first text, while the weekday is looked up from month-first text, so a
 * caller that holds one form needs the swap to reach the other. The weekday names come back in
 * code page 437 and are turned into UTF-8 here before they are compared.
 */
#include "platform/calendar.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace quilop {
namespace {

// The range runs from 1753 to 2078, both included. A blank may stand for the missing digit of a
// day or month, as in "1 -1 -2000", and the characters between the numbers are not held to be
// hyphens, so "24x06x1995" passes.
TEST(IsValidDate, Table) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{
           {"24-06-1995", true},  {"29-02-1996", true},  {"29-02-1900", true},
           {"29-02-1995", false}, {"30-02-2000", false}, {"01-01-1753", true},
           {"31-12-2078", true},  {"31-12-1752", false}, {"01-01-2079", false},
           {"00-05-1995", false}, {"05-00-1995", false}, {"05-13-1995", false},
           {"31-04-1995", false}, {"30-04-1995", true},  {"31-01-1995", true},
           {"1 -1 -2000", true},  {" 1- 1-2000", true},  {"  -  -    ", false},
           {"", false},           {"-1-05-1995", false}, {"05--1-1995", false},
           {"24-06-95", false},   {"24x06x1995", true}})
    EXPECT_EQ(IsValidDate(c.text), c.valid) << '"' << c.text << '"';
}

TEST(WeekdayName, EveryDayOfAWeek) {
  struct Case {
    const char* month_first;
    const char* name;  // UTF-8 here, code page 437 from the routine
  };
  for (const Case& c : std::vector<Case>{{"06-18-1995", "Domenica"},
                                         {"06-19-1995", "Lunedì"},
                                         {"06-20-1995", "Martedì"},
                                         {"06-21-1995", "Mercoledì"},
                                         {"06-22-1995", "Giovedì"},
                                         {"06-23-1995", "Venerdì"},
                                         {"06-24-1995", "Sabato"},
                                         {"12-25-1995", "Lunedì"},
                                         {"02-29-1996", "Giovedì"},
                                         {"03-01-2000", "Mercoledì"},
                                         {"01-01-1753", "Lunedì"},
                                         {"12-31-2078", "Sabato"}})
    EXPECT_EQ(cp437::ToUtf8(WeekdayName(c.month_first)), c.name) << c.month_first;
  EXPECT_EQ(WeekdayName("12-25-1995"), "Luned\x8D");  // the ì is code 141
}

TEST(WeekdayName, NoNameWithoutADate) {
  EXPECT_EQ(WeekdayName("24-06-1995"), "");  // day first: month 24
  EXPECT_EQ(WeekdayName(""), "");
  EXPECT_EQ(WeekdayName("02-30-1996"), "");
}

TEST(SwapDayMonth, BothWays) {
  EXPECT_EQ(SwapDayMonth("06-24-1995"), "24-06-1995");
  EXPECT_EQ(SwapDayMonth("24-06-1995"), "06-24-1995");
  EXPECT_EQ(SwapDayMonth("1 -1 -2000"), "1 -1 -2000");
  // The parts are taken by position: characters 4 and 5, then 1 and 2, then what follows the
  // sixth, here nothing.
  EXPECT_EQ(SwapDayMonth("06-24"), "24-06-");
  EXPECT_EQ(SwapDayMonth(""), "--");
}

}  // namespace
}  // namespace quilop
