#include "desk/ask_day.h"

#include "toolkit/editors/dates.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kDayPrompt[] = "Inserire o confermare la data (gg-mm-aaaa)              ";

// A day or month part as two digits. The date editor lets a part hold a
// blank ("1 " or " 1" for the first), and the day's files are named after
// it: without this, one day typed two ways would split its sales between two
// files.
std::string TwoDigits(std::string_view part) {
  int value = static_cast<int>(NumberValue(part));
  std::string out = Digits(value);
  if (out.size() < 2) out.insert(0, 1, '0');
  return out;
}

}  // namespace

std::string AskDay(Desk& desk, std::string& date) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  con.SetColors(colors::kBox);
  MessageBox1(con, 12, kDayPrompt);
  std::string exit_key;
  do {
    EditDate(con, 56, 12, date, exit_key);
  } while (!exit_key.empty());
  // A valid date's year always has its four digits; only day and month may
  // hold a blank.
  std::string day = TwoDigits(date.substr(0, 2));
  std::string month = TwoDigits(date.substr(3, 2));
  date = day + "-" + month + "-" + date.substr(6, 4);
  return day + month + date.substr(8, 2);
}

}  // namespace quilop
