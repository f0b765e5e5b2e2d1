#include "screens/reports/combined_reports.h"

#include <string>
#include <vector>

#include "desk/ask_day.h"
#include "platform/calendar.h"
#include "platform/cp437.h"
#include "records/central_figures.h"
#include "records/product_sales.h"
#include "screens/reports/report_listing.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

// The same boxes as one till's reports while the figures are gathered.
constexpr char kTakingsWorking[] = "Elaborazione in corso, Attendere";
constexpr char kSalesWorking[] = "Elaborazione in corso, Attendere... ";
const std::string kNoCentral = "Questa cassa non è collegata a un archivio centrale"_cp;
constexpr char kUnreachable[] = "Archivio centrale non raggiungibile";
constexpr char kAllTillsOf[] = "Tutte le casse, giorno ";
constexpr std::size_t kReasonWidth = 74;
// Below the two rows the reports menu keeps of the main menu's screen.
constexpr int kFirstHeadingRow = 3;
constexpr int kLastHeadingRow = 24;
constexpr int kPromptRow = 25;

bool HasCentral(Desk& desk) {
  if (desk.central != nullptr) return true;
  desk.con.SetColors(colors::kBox);
  MessageBox2(desk.con, 12, kNoCentral, kPressAKey);
  WaitKey(desk.con);
  return false;
}

// The first line of the reason, in code page 437, cut to what a box holds.
// libpq puts where it tried first ("connection to server at ... failed: "),
// then what went wrong: when the whole does not fit, the part worth the
// room is the latter.
std::string ShownReason(const std::string& reason) {
  std::string line = reason.substr(0, reason.find('\n'));
  constexpr std::string_view kFailed = "failed: ";
  const std::size_t at = line.rfind(kFailed);
  if (line.size() > kReasonWidth && at != std::string::npos && at + kFailed.size() < line.size())
    line.erase(0, at + kFailed.size());
  constexpr std::string_view kFatal = "FATAL:";
  if (line.compare(0, kFatal.size(), kFatal) == 0) line.erase(0, kFatal.size());
  line.erase(0, line.find_first_not_of(' '));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  line = cp437::FromUtf8(line);
  // A tab or another control character of the server's text would show as
  // a symbol of the code page.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  if (line.size() > kReasonWidth) line.resize(kReasonWidth);
  return line;
}

void UnreachableBox(Console& con, const CentralUnavailable& e) {
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  con.SetColors(colors::kBox);
  MessageBox3(con, 12, kUnreachable, ShownReason(e.what()), kPressAKey);
  WaitKey(con);
}

// This till's own lines waiting, from its shipper (no network, no disk).
void WithOwnLines(Desk& desk, TillsCounted& tills) {
  if (desk.ship != nullptr) WithOwnState(tills, desk.central->OwnTill(), desk.ship->Snapshot().waiting);
}

// The heading page, in the print window (rows 3 to 25 in the reports
// menu): the day, then TillsHeading, as many pages as it takes, each ended
// by "Premere un tasto".
void ShowHeadingPage(Console& con, const std::string& date, const TillsCounted& tills) {
  std::vector<std::string> lines = {kAllTillsOf + date, ""};
  for (std::string& line : TillsHeading(tills)) lines.push_back(std::move(line));
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  int row = kFirstHeadingRow;
  for (const std::string& line : lines) {
    if (row > kLastHeadingRow) {
      con.MoveCursor(kPromptRow, 1);
      con.PutText(kPressAKey);
      WaitKey(con);
      con.ClearWindow();
      row = kFirstHeadingRow;
    }
    con.MoveCursor(row++, 1);
    con.PutText(line.substr(0, kColumns));
  }
  con.MoveCursor(kPromptRow, 1);
  con.PutText(kPressAKey);
  WaitKey(con);
}

}  // namespace

void AllTillsTakings(Desk& desk) {
  if (!HasCentral(desk)) return;
  Console& con = desk.con;
  std::string date = SwapDayMonth(desk.clock.Date());
  const std::string day = AskDay(desk, date);
  con.SetColors(colors::kBox);
  MessageBox2(con, 12, kTakingsWorking, "");
  con.Show();
  CombinedTakings figures;
  try {
    figures = desk.central->Takings(day);
  } catch (const CentralUnavailable& e) {
    UnreachableBox(con, e);
    return;
  }
  WithOwnLines(desk, figures.tills);
  ShowHeadingPage(con, date, figures.tills);
  ShowTakings(con, date, figures.total, IncompleteNote(figures.tills));
}

void AllTillsSalesByProduct(Desk& desk, ReportTo to) {
  if (!HasCentral(desk)) return;
  Console& con = desk.con;
  std::string date = SwapDayMonth(desk.clock.Date());
  const std::string day = AskDay(desk, date);
  con.SetColors(colors::kBox);
  MessageBox2(con, 12, kSalesWorking, "");
  con.Show();
  CombinedSales figures;
  try {
    figures = desk.central->SalesByProduct(day);
  } catch (const CentralUnavailable& e) {
    UnreachableBox(con, e);
    return;
  }
  WithOwnLines(desk, figures.tills);
  ShowHeadingPage(con, date, figures.tills);
  if (!figures.day_exists) {
    con.SetColors(colors::kScreen);
    con.ClearWindow();
    con.SetColors(colors::kBox);
    NoSalesBox(con, date);
    return;
  }
  // Listed from the same work table as one till's report, so the order and
  // every line are its own.
  Table work = MakeWorkTable(desk.retry, day, figures.products);
  const std::string note = IncompleteNote(figures.tills);
  if (to == ReportTo::kPrinter) {
    std::vector<std::string> lead = {kAllTillsOf + date};
    for (std::string& line : TillsHeading(figures.tills)) lead.push_back(std::move(line));
    lead.emplace_back();
    PrintSales(desk, work, date, lead, note);
  } else {
    ListSalesOnScreen(con, work, note);
  }
  work.Close();
}

}  // namespace quilop
