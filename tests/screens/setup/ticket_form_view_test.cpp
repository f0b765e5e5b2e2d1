#include "screens/setup/ticket_form_view.h"

#include "records/ticket_form.h"
#include "support/desk_fixture.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::WriteFile;

class TicketFormViewTest : public testing::DeskTest {
 protected:
  // The screen as the setup menu leaves it on its first visit: the main
  // menu's rows 1 and 2 above, the print window on rows 3 to 25.
  void SetUp() override {
    con.SetColors(15, 1);
    con.ClearWindow();
    con.MoveCursor(1, 1);
    con.PutText("riga uno del menu");
    con.MoveCursor(2, 23);
    con.PutText("CASSA DELLA FESTA - Menu principale");
    con.SetPrintWindow(3, 25);
  }
  // The whole screen while the command waits for its key.
  std::vector<std::string> Shown() {
    RunUntilWaiting("", [&] { ShowTicketForm(desk); });
    return Rows();
  }
  static std::vector<std::string> Screen(std::vector<std::string> top) {
    std::vector<std::string> rows(kRows, std::string(kColumns, ' '));
    for (std::size_t i = 0; i < top.size(); ++i) rows[i] = Padded(top[i]);
    return rows;
  }
};

TEST_F(TicketFormViewTest, TheFormAsWrittenFromRowTwoThenPressAKey) {
  // Written by a modern editor: UTF-8, lines ended by LF.
  WriteFile("ticket.frm", "2\n1\nSagra di Cà Bianca\n1\n  Grazie!\n");
  EXPECT_EQ(Shown(), Screen({"riga uno del menu", "2", "1", "Sagra di Cà Bianca", "1",
                             "  Grazie!", "", "Premere un tasto"}));
  EXPECT_EQ(con.ScreenColor(2, 40), 0x0F);
  EXPECT_EQ(con.ScreenColor(25, 80), 0x0F);
  EXPECT_EQ(con.ScreenColor(1, 40), 0x1F);

  keys.Type("x");
  ShowTicketForm(desk);
  EXPECT_EQ(con.WindowTop(), 1);
  EXPECT_EQ(con.WindowBottom(), kRows);
}

TEST_F(TicketFormViewTest, ALongFormScrollsBetweenRowsTwoAndTwentyFour) {
  std::string form;
  for (int i = 1; i <= 30; ++i) form += "riga " + std::to_string(i) + "\r\n";
  WriteFile(kTicketFormFile, form);
  std::vector<std::string> expected = {"riga uno del menu"};
  for (int i = 10; i <= 30; ++i) expected.push_back("riga " + std::to_string(i));
  expected.push_back("");
  expected.push_back("Premere un tasto");
  EXPECT_EQ(Shown(), Screen(expected));  // row 25 stays blank
}

TEST_F(TicketFormViewTest, AMissingFormIsSaidInALine) {
  EXPECT_EQ(Shown(), Screen({"riga uno del menu",
                             "Manca il modulo scontrino TICKET.FRM: quilop-init ne scrive uno.", "",
                             "Premere un tasto"}));
  keys.Type("x");
  ShowTicketForm(desk);
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

}  // namespace
}  // namespace quilop
