// Numbers printed through the picture masks of the sales and product screens.
#include "platform/terminal/console.h"
#include "support/test_support.h"

namespace quilop {
namespace {

using testing::Padded;

// One call of PutNumber and the text it should leave. In ###,### the field has seven positions:
// 1500 becomes 1,500, five characters, so two blanks go in front; -99999 fills the field exactly,
// and -999999 needs eight and gets the percent sign.
struct MaskCase {
  // Text around the field is printed as it stands. A mask with no # prints unchanged and the value
  // is not shown; a field without a comma gives plain digits.
  const char* mask;
  // Rounded before its width is measured: 999999.5 goes to the even 1000000, written with commas
  // as nine characters, too many for the seven positions of ###,###.
  double value;
  // Blanks in front count as part of the result, since they put the digits at the right edge of
  // the field. Blanks that fill the rest of the row are left out here and added by the test.
  const char* shown;
};

// The field is the run of "#" and ","; every character of it is one
// position, a minus sign takes one, and a value too wide comes out whole
// after a "%", pushing the text behind it to the right.
const MaskCase kCases[] = {
    {"###,###", 0, "      0"},
    {"###,###", 999, "    999"},
    {"###,###", 1000, "  1,000"},
    {"###,###", 1500, "  1,500"},
    {"###,###", 999999, "999,999"},
    {"###,###", 1000000, "%1,000,000"},
    {"###,###", -1500, " -1,500"},
    {"###,###", -99999, "-99,999"},
    {"###,###", -999999, "%-999,999"},
    {"###,###", 2.5, "      2"},      // halves to the even number
    {"###,###", 3.5, "      4"},
    {"###,###", -2.5, "     -2"},
    {"###,###", 999999.5, "%1,000,000"},
    {"###,###", 0.4, "      0"},
    {"###,###", -0.4, "      0"},  // no "-0"

    {"   #,###,###", 0, "           0"},
    {"   #,###,###", 999, "         999"},
    {"   #,###,###", 1000, "       1,000"},
    {"   #,###,###", 1500, "       1,500"},
    {"   #,###,###", 999999, "     999,999"},
    {"   #,###,###", 1000000, "   1,000,000"},
    {"   #,###,###", 9999999, "   9,999,999"},
    {"   #,###,###", 10000000, "   %10,000,000"},
    {"   #,###,###", -1500, "      -1,500"},
    {"   #,###,###", -999999, "    -999,999"},
    {"   #,###,###", -1000000, "   %-1,000,000"},

    {"Totale L. #,###,###", 0, "Totale L.         0"},
    {"Totale L. #,###,###", 999, "Totale L.       999"},
    {"Totale L. #,###,###", 1000, "Totale L.     1,000"},
    {"Totale L. #,###,###", 1500, "Totale L.     1,500"},
    {"Totale L. #,###,###", 999999, "Totale L.   999,999"},
    {"Totale L. #,###,###", 1000000, "Totale L. 1,000,000"},
    {"Totale L. #,###,###", -1500, "Totale L.    -1,500"},
    {"Totale L. #,###,###", 123456789, "Totale L. %123,456,789"},

    {"Totale #,###,###", 0, "Totale         0"},
    {"Totale #,###,###", 999, "Totale       999"},
    {"Totale #,###,###", 1000, "Totale     1,000"},
    {"Totale #,###,###", 1500, "Totale     1,500"},
    {"Totale #,###,###", 999999, "Totale   999,999"},
    {"Totale #,###,###", 1000000, "Totale 1,000,000"},
    {"Totale #,###,###", -250, "Totale      -250"},
    {"Totale #,###,###", 2.5, "Totale         2"},

    {"Resto  #,###,###      (invio continua)", 0, "Resto          0      (invio continua)"},
    {"Resto  #,###,###      (invio continua)", 999, "Resto        999      (invio continua)"},
    {"Resto  #,###,###      (invio continua)", 1000, "Resto      1,000      (invio continua)"},
    {"Resto  #,###,###      (invio continua)", 1500, "Resto      1,500      (invio continua)"},
    {"Resto  #,###,###      (invio continua)", 999999, "Resto    999,999      (invio continua)"},
    {"Resto  #,###,###      (invio continua)", 1000000, "Resto  1,000,000      (invio continua)"},
    {"Resto  #,###,###      (invio continua)", -3000, "Resto     -3,000      (invio continua)"},
    {"Resto  #,###,###      (invio continua)", 50000000, "Resto  %50,000,000      (invio continua)"},

    {"Prezzo     : ###,###", 0, "Prezzo     :       0"},
    {"Prezzo     : ###,###", 999, "Prezzo     :     999"},
    {"Prezzo     : ###,###", 1000, "Prezzo     :   1,000"},
    {"Prezzo     : ###,###", 1500, "Prezzo     :   1,500"},
    {"Prezzo     : ###,###", 999999, "Prezzo     : 999,999"},
    {"Prezzo     : ###,###", 1000000, "Prezzo     : %1,000,000"},
    {"Prezzo     : ###,###", -1500, "Prezzo     :  -1,500"},

    // Without a comma in the field the digits are not grouped.
    {"#####", 1234, " 1234"},
    {"#####", 12345, "12345"},
    {"#####", 123456, "%123456"},
    {"Nessun campo", 5, "Nessun campo"},
};

TEST(PictureMask, EveryMaskOfTheScreens) {
  for (const MaskCase& c : kCases) {
    // A new console for each mask, so that a longer text from the case before cannot remain in the
    // row.
    testing::ScriptedConsole s;
    s.con.MoveCursor(1, 1);
    s.con.PutNumber(c.mask, c.value);
    // The whole row is compared, so a stray character behind the number would also fail the case.
    EXPECT_EQ(s.Row(1), Padded(c.shown)) << '"' << c.mask << "\" " << c.value;
    // No line end: the cursor stays just after the printed text.
    EXPECT_EQ(s.con.CursorColumn(), static_cast<int>(std::string(c.shown).size()) + 1) << c.mask;
  }
}

TEST(PictureMask, PriceStandsInColumns31To37OfTheProductFrame) {
  testing::ScriptedConsole s;
  // Row 14, column 18. The label takes 13 columns, 18 to 30, so the field begins at 31 and its
  // seven positions end at 37. 12,500 has six characters and leaves one blank in column 31.
  s.con.MoveCursor(14, 18);
  s.con.PutNumber("Prezzo     : ###,###", 12500);
  EXPECT_EQ(s.Text(14, 18, 13), "Prezzo     : ");
  EXPECT_EQ(s.Text(14, 31, 7), " 12,500");
  // Column 38 is just past the field and must stay blank, as the number fits and pushes nothing to
  // the right.
  EXPECT_EQ(s.Text(14, 38, 1), " ");
}

}  // namespace
}  // namespace quilop
