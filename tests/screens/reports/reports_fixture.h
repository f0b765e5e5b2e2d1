// The world the report tests run in: the desk of the fixture with a
// supervisor logged in, the menus installed, the printer a file, and day
// sales files written straight from sale lines.
#pragma once

#include <string>
#include <string_view>

#include "records/user_record.h"
#include "support/desk_fixture.h"
#include "support/sale_days.h"
#include "toolkit/windows/windows.h"

namespace quilop::testing {

// The fixture's clock says 24-06-1995: the day AskDay proposes.
inline constexpr char kToday[] = "240695";
inline constexpr char kPrinterFile[] = "STAMPA.TXT";

class ReportsTest : public DeskTest {
 protected:
  void SetUp() override {
    InstallMenus();
    desk.current_user.name.Set("Supervisor");
    desk.current_user.access_level = kLevelSupervisor;
    desk.current_user.code.Set("001");
    desk.config.printer_name.Set(kPrinterFile);
  }

  // A row with the text centred as CenterText puts it (UTF-8).
  static std::string CentredRow(std::string_view utf8_text, std::size_t length) {
    return Padded(std::string(static_cast<std::size_t>(CenterColumn(static_cast<int>(length)) - 1), ' ') +
                  std::string(utf8_text));
  }
  // The rows of a page from first to last (1-based, inclusive).
  static std::vector<std::string> RowsOf(const Page& page, int first, int last) {
    std::vector<std::string> rows = PageRows(page);
    return std::vector<std::string>(rows.begin() + first - 1, rows.begin() + last);
  }
};

}  // namespace quilop::testing
