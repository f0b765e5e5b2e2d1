/*
 * Drives EditDate with scripted keys and checks the date template on the screen, the cursor, the
 * date handed back and the key that ended editing. One parameterized suite lets the script run
 * dry, so ScriptExhausted stops EditDate and the page and cursor kept from the last key wait can
 * be examined. The other lets editing finish and compares the date and the exit key, and a single
 * test looks at the cells left behind. Keys are queued before EditDate is called, since the call
 * reads them as it runs.
 */
#include "toolkit/editors/dates.h"

#include "platform/terminal/keys.h"
#include "support/test_support.h"

namespace quilop {
namespace {

constexpr int kRow = 12;
constexpr int kColumn = 55;  // the date cells are columns 56 to 65

class DateTest : public testing::ScreenTest {
 protected:
  // Reads the live screen, so it gives what EditDate leaves behind, while ShownTemplate reads the
  // page kept from the last key wait. The 12 characters are the ten date cells and the brackets in
  // columns 55 and 66.
  std::string Template() const { return screen.Text(kRow, kColumn, 12); }
  std::string ShownTemplate() const {
    return PageRow(keys.shown(), kRow).substr(kColumn - 1, 12);  // ASCII only
  }
};

struct StopCase {
  const char* name;
  const char* date;    // passed in
  const char* script;  // keys until the script runs out, mid-edit
  const char* shown;   // the template as shown at the last key wait
  int cursor;          // the cursor column then
};

class EditDateWhileEditing : public DateTest, public ::testing::WithParamInterface<StopCase> {};

// The script runs out before editing ends, so the test sees the editor at
// work: what the template shows and where the cursor stands.
TEST_P(EditDateWhileEditing, TemplateAndCursor) {
  const StopCase& c = GetParam();
  keys.Type(c.script);
  std::string date = c.date, exit_key;
  EXPECT_THROW(EditDate(con, kColumn, kRow, date, exit_key), ScriptExhausted);
  EXPECT_EQ(ShownTemplate(), c.shown);
  EXPECT_EQ(keys.shown_cursor().row, kRow);
  EXPECT_EQ(keys.shown_cursor().column, c.cursor);
}

// The dashes stand in columns 58 and 61 and the cursor skips them: typing 25 fills 56 and 57 and
// lands on 59, and 2512 lands on 62. Left and Right wrap between 56 and 65. A rejected Enter, as
// for 30-02-1996, wipes the cells and sends the cursor back to 56.
INSTANTIATE_TEST_SUITE_P(
    EditDate, EditDateWhileEditing,
    ::testing::Values(
        StopCase{"ValidDateShownCursorOnFirstDigit", "24-06-1995", "", "<24-06-1995>", 56},
        StopCase{"EmptyDateShowsBlankTemplate", "", "", "<  -  -    >", 56},
        StopCase{"InvalidDateDroppedTemplateBlank", "31-04-1995", "", "<  -  -    >", 56},
        StopCase{"SecondDigitJumpsOverTheDash", "", "25", "<25-  -    >", 59},
        StopCase{"FourthDigitJumpsOverTheDash", "", "2512", "<25-12-    >", 62},
        StopCase{"EighthDigitStaysOnLastYearDigit", "", "25121995", "<25-12-1995>", 65},
        StopCase{"NinthDigitReplacesLastYearDigit", "", "251219956", "<25-12-1996>", 65},
        StopCase{"LeftOnFirstDigitGoesToLastDigit", "24-06-1995", "{Left}", "<24-06-1995>", 65},
        StopCase{"RightOnLastDigitGoesToFirst", "24-06-1995", "{Left}{Right}", "<24-06-1995>", 56},
        StopCase{"RightJumpsOverTheDash", "24-06-1995", "{Right}{Right}", "<24-06-1995>", 59},
        StopCase{"LeftJumpsOverTheDash", "24-06-1995", "{Right}{Right}{Left}", "<24-06-1995>", 57},
        StopCase{"BackspaceMovesLeftWithoutErasing", "24-06-1995", "{Left}{Backspace}{Backspace}", "<24-06-1995>", 63},
        StopCase{"OtherKeysIgnored", "24-06-1995", "a-/{F1}{Home}{Del}{PgDn}{Ins}", "<24-06-1995>", 56},
        StopCase{"EnterOnInvalidDateBlanksTheCells", "", "30021996{Enter}", "<  -  -    >", 56},
        StopCase{"EnterOnPartialDateBlanksTheCells", "24-06-1995", "{Right}{Right}13{Enter}", "<  -  -    >", 56}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct EndCase {
  const char* name;
  const char* date;
  const char* script;
  const char* result;
  std::string exit_key;
};

class EditDateEnds : public DateTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EditDateEnds, DateAndExitKey) {
  const EndCase& c = GetParam();
  keys.Type(c.script);
  // exit_key starts as x so that an empty result proves EditDate cleared it on Enter.
  std::string date = c.date, exit_key = "x";
  EditDate(con, kColumn, kRow, date, exit_key);
  EXPECT_EQ(date, c.result);
  EXPECT_EQ(exit_key, c.exit_key);
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

// Enter on 30-02-1996 does not end the edit, so the same script can go on to the leap day
// 29-02-1996. The other exit keys do end it: a valid date is kept, even after Esc, and an
// incomplete or impossible one comes back empty.
INSTANTIATE_TEST_SUITE_P(
    EditDate, EditDateEnds,
    ::testing::Values(
        EndCase{"EnterConfirmsTheDateShown", "24-06-1995", "{Enter}", "24-06-1995", ""},
        EndCase{"TypedDate", "", "25121995{Enter}", "25-12-1995", ""},
        EndCase{"EditingGoesOnAfterAnInvalidEnter", "", "30021996{Enter}29021996{Enter}", "29-02-1996", ""},
        EndCase{"BlanksInsideAPartAsShown", "1 -1 -2000", "{Enter}", "1 -1 -2000", ""},
        EndCase{"EscOnBlankTemplate", "", "{Esc}", "", key::Char(key::kEsc)},
        EndCase{"EscOnInvalidInitialDate", "31-04-1995", "{Esc}", "", key::Char(key::kEsc)},
        EndCase{"EscAfterTypingAValidDate", "", "01011996{Esc}", "01-01-1996", key::Char(key::kEsc)},
        EndCase{"EscOnAPartialDate", "", "0101{Esc}", "", key::Char(key::kEsc)},
        EndCase{"Up", "24-06-1995", "{Up}", "24-06-1995", key::Extended(key::kUp)},
        EndCase{"Down", "24-06-1995", "{Down}", "24-06-1995", key::Extended(key::kDown)},
        EndCase{"End", "24-06-1995", "{End}", "24-06-1995", key::Extended(key::kEnd)},
        EndCase{"F2", "24-06-1995", "{F2}", "24-06-1995", key::Extended(key::kF1 + 1)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Down ends editing although the year is still blank. The cells are read from the final screen,
// because at the last key wait the typed digits still stood there.
TEST_F(DateTest, ExitOnInvalidDateBlanksTheCells) {
  keys.Type("3002{Down}");
  std::string date = "", exit_key;
  EditDate(con, kColumn, kRow, date, exit_key);
  EXPECT_EQ(date, "");
  EXPECT_EQ(Template(), "<  -  -    >");
}

}  // namespace
}  // namespace quilop
