/*
 * Runs the product form by itself on a record in memory, without the archive's rules on codes, and
 * checks the fields, the cursor and the record it leaves. A script either ends while the form
 * still wants a key, so the open form can be examined, or closes it with Ctrl+Enter or Esc. The
 * functions that draw and blank a product are also called directly, since their layout has to
 * match that of the form.
 */
#include "screens/products/product_form.h"

#include <string>

#include "screens/products/archive_fixture.h"

namespace quilop {
namespace {

using testing::Product;

class ProductFormTest : public testing::ProductsTest {
 protected:
  // Runs the form until it waits for one more key.
  void RunUntilWaiting(ProductRecord& product, std::string_view script) {
    // The form asks for a key beyond the script and the exception takes control back here. The
    // screen stays as it was, and the record holds what the form had written to it by then.
    keys.Type(script);
    EXPECT_THROW(ProductForm(desk, product), ScriptExhausted);
  }
  bool Run(ProductRecord& product, std::string_view script) {
    keys.Type(script);
    const bool confirmed = ProductForm(desk, product);
    // A form that closed too early would leave keys unread, so this catches a script whose last
    // key was not the one that ended it.
    EXPECT_EQ(keys.KeysLeft(), 0u);
    return confirmed;
  }
  std::pair<int, int> Cursor() const {
    return {keys.shown_cursor().row, keys.shown_cursor().column};
  }
  // The 11 cells of the price field holding that text, as the screen shows
  // them.
  static std::string PriceField(std::string_view text) {
    std::string out(text);
    // The loop counts from the length of the text, not of the result, because a shade is three
    // bytes but one cell. "1500" gets seven shades.
    for (std::size_t i = text.size(); i < 11; ++i) out += "░";
    return out;
  }
};

TEST_F(ProductFormTest, ClearedRecordConfirmedAtOnceStaysBlank) {
  ProductRecord p;
  ClearProduct(p);
  RunUntilWaiting(p, "");
  EXPECT_EQ(screen.Text(10, 18, 16), "Codice     : ░░░");
  EXPECT_EQ(screen.Text(12, 18, 13), "Descrizione: ");
  EXPECT_EQ(screen.Text(12, 31, 25), std::string(25, ' '));
  EXPECT_EQ(Cursor(), std::pair(10, 31));

  ProductRecord q;
  ClearProduct(q);
  EXPECT_TRUE(Run(q, "{CtrlEnter}"));
  // An empty code is confirmed without complaint here; refusing it is the archive's part, after
  // the form returns.
  EXPECT_EQ(q, Product("", "", 0));
}

TEST_F(ProductFormTest, ZeroPriceIsEditedFromAnEmptyField) {
  ProductRecord p;
  ClearProduct(p);
  RunUntilWaiting(p, "{Up}");
  // A price of 0 opens as an empty field, not as "0". Editing starts in column 33, two columns
  // right of where the formatted value starts, so two blanks come before the shades.
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     :   ░░░░░");
  EXPECT_EQ(Cursor(), std::pair(14, 33));
}

TEST_F(ProductFormTest, FieldsCycleForwardWithTheExitKeysAndBackWithUp) {
  struct Case {
    const char* keys;
    std::pair<int, int> cursor;  // where the next field waits
  };
  // The cursor waits after the text already in a field: A10 from column 31 gives 34, PANE gives
  // 35, and 1500 from column 33 gives 37. Up from the first field wraps to the last, and a third
  // step forward wraps to the first.
  const Case cases[] = {
      {"", {10, 34}},
      {"{Enter}", {12, 35}},
      {"{Enter}{Enter}", {14, 37}},
      {"{Enter}{Enter}{Enter}", {10, 34}},
      {"{Up}", {14, 37}},
      {"{Up}{Up}", {12, 35}},
      {"{Up}{Up}{Up}", {10, 34}},
      {"{Down}", {12, 35}},
      {"{End}", {12, 35}},
      {"{PgUp}", {12, 35}},
      {"{PgDn}", {12, 35}},
      {"{F1}", {12, 35}},
      {"{F10}", {12, 35}},
      {"{CtrlO}", {12, 35}},
      {"{AltH}", {12, 35}},
      {"{AltEnter}", {12, 35}},
      {"{Enter}{Down}{Down}", {10, 34}},
  };
  for (const Case& c : cases) {
    ProductRecord p = Product("A10", "PANE", 1500);
    RunUntilWaiting(p, c.keys);
    EXPECT_EQ(Cursor(), c.cursor) << c.keys;
    EXPECT_EQ(p, Product("A10", "PANE", 1500)) << c.keys;
  }
}

TEST_F(ProductFormTest, EscReturnsFalseButTheRecordKeepsWhatWasTyped) {
  ProductRecord p;
  ClearProduct(p);
  EXPECT_FALSE(Run(p, "A1{Esc}"));
  // The code is padded to its three characters. The record changes even though the form returns
  // false, so a caller that wants the old values must keep its own copy.
  EXPECT_EQ(p.codice.Str(), "A1 ");

  ProductRecord q = Product("A10", "PANE", 1500);
  EXPECT_FALSE(Run(q, "{Up}{Backspace}{Backspace}{Backspace}{Backspace}12{Esc}"));
  EXPECT_EQ(q, Product("A10", "PANE", 12));
}

TEST_F(ProductFormTest, ChangesInEveryFieldAreConfirmedWithCtrlEnter) {
  ProductRecord p;
  ClearProduct(p);
  // Enter after the price wraps round to the code, so the form is confirmed from a field other
  // than the last one changed.
  EXPECT_TRUE(Run(p, "B20{Enter}BIRRA{Down}3500{Enter}{CtrlEnter}"));
  EXPECT_EQ(p, Product("B20", "BIRRA", 3500));
}

TEST_F(ProductFormTest, PriceIsEditedAsDigitsAndShownGrouped) {
  ProductRecord p = Product("A10", "PANE", 1500);
  RunUntilWaiting(p, "");
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     :   1,500");

  RunUntilWaiting(p, "{Up}");
  // While edited, the price loses its grouping and moves to the 11 cells from column 33 to 43; the
  // blanks on both sides show that nothing of the formatted value is left.
  EXPECT_EQ(screen.Text(14, 31, 15), "  1500░░░░░░░  ");
  EXPECT_EQ(Cursor(), std::pair(14, 37));

  // Leaving the price field redraws it formatted.
  RunUntilWaiting(p, "{Up}7{Enter}");
  EXPECT_EQ(p.prezzo, 15007);
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     :  15,007");
  EXPECT_EQ(Cursor(), std::pair(10, 34));

  ProductRecord negative = Product("A10", "PANE", -25);
  RunUntilWaiting(negative, "{Up}");
  EXPECT_EQ(screen.Text(14, 33, 11), "-25░░░░░░░░");
}

// A product may hold any 32-bit price (the catalogue may come from
// elsewhere): the form shows it whole and edits it.
TEST_F(ProductFormTest, EveryPriceAProductCanHoldIsShownAndEdited) {
  struct Shown {
    std::int32_t price;
    const char* value;  // from column 31
  };
  // Up to seven characters are right-aligned, as "  1,500"; longer values start in the same column
  // and grow to the right. The 28 cells compared reach column 45, one past the longest value.
  for (const Shown& c : {Shown{999999, "999,999"}, Shown{-99999, "-99,999"}, Shown{1500, "  1,500"},
                         Shown{150000, "150,000"}, Shown{1000000, "1,000,000"},
                         Shown{2147483647, "2,147,483,647"},
                         Shown{-2147483647 - 1, "-2,147,483,648"}}) {
    ShowProduct(con, Product("A10", "PANE", c.price));
    EXPECT_EQ(screen.Text(14, 18, 28), PadRight(std::string("Prezzo     : ") + c.value, 28)) << c.price;
    // Blanking the values leaves nothing of it behind.
    ClearProductValues(con);
    EXPECT_EQ(screen.Text(14, 18, 28), PadRight("Prezzo     :", 28)) << c.price;
  }

  struct Edit {
    std::int32_t stored;
    const char* keys;  // in the price field
    std::int32_t result;
  };
  // The lowest price, with its sign, is 11 characters and fills the field exactly. Replacing its
  // last digit by 7 gives -2147483647.
  for (const Edit& c : {Edit{150000, "{Backspace}1", 150001}, Edit{150000, "0", 1500000},
                        Edit{2147483647, "{Backspace}6", 2147483646},
                        Edit{-2147483647 - 1, "{Backspace}7", -2147483647}}) {
    ProductRecord p = Product("A10", "PANE", c.stored);
    RunUntilWaiting(p, "{Up}");
    EXPECT_EQ(screen.Text(14, 33, 11), PriceField(std::to_string(c.stored))) << c.stored;
    EXPECT_TRUE(Run(p, std::string("{Up}") + c.keys + "{CtrlEnter}")) << c.stored;
    EXPECT_EQ(p.prezzo, c.result) << c.stored;
  }
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(ProductFormTest, PriceIsWholeLireOrRefusedWithTheFieldStillOpen) {
  struct Case {
    const char* typed;
    std::int32_t stored;
  };
  // Spaces are dropped before the number is read, so "1 500" is 1500, and a field with nothing
  // else in it counts as 0.
  for (const Case& c : {Case{"1 500", 1500}, Case{"", 0}, Case{" ", 0}, Case{"99999", 99999},
                        Case{"150000", 150000}, Case{"2147483647", 2147483647}, Case{"-250", -250}}) {
    ProductRecord p;
    ClearProduct(p);
    EXPECT_TRUE(Run(p, std::string("{Up}") + c.typed + "{CtrlEnter}")) << c.typed;
    EXPECT_EQ(p.prezzo, c.stored) << c.typed;
  }
  EXPECT_EQ(Beeps(), 0);

  // Not whole lire, or past the range of a price: a beep, and the field
  // stays open on what was typed, whichever key tried to leave it.
  int beeps = 0;
  // 2147483648 is one more than a price can hold. Letters and separators can be typed without a
  // beep; the refusal comes when a key tries to leave the field.
  for (const char* typed : {"1.500", "2,50", "0.5", ".", "12a", "2147483648", "99999999999"}) {
    for (const char* leave : {"{CtrlEnter}", "{Enter}", "{Up}"}) {
      SCOPED_TRACE(std::string(typed) + leave);
      ProductRecord p = Product("A10", "PANE", 700);
      RunUntilWaiting(p, std::string("{Up}{Backspace}{Backspace}{Backspace}") + typed + leave);
      EXPECT_EQ(Beeps(), ++beeps);
      EXPECT_EQ(screen.Text(14, 33, 11), PriceField(typed));
      EXPECT_EQ(Cursor().first, 14);
      // The refused text is on screen but not in the record, which keeps its last good price.
      EXPECT_EQ(p.prezzo, 700);
    }
    // Put right, it is taken.
    ProductRecord p = Product("A10", "PANE", 700);
    std::string back;
    for (std::size_t i = 0; i < std::string_view(typed).size(); ++i) back += "{Backspace}";
    EXPECT_TRUE(Run(p, std::string("{Up}{Backspace}{Backspace}{Backspace}") + typed + "{CtrlEnter}" +
                           back + "800{CtrlEnter}"));
    EXPECT_EQ(p.prezzo, 800) << typed;
    // The corrected run also had its first Ctrl+Enter refused, so a text costs four beeps: three
    // from the leaving keys and this one.
    ++beeps;
  }

  // Esc leaves the form all the same, the price as it was.
  ProductRecord p = Product("A10", "PANE", 700);
  // Unlike a valid price, which Esc leaves in the record, "1.5" cannot be stored and 700 remains.
  EXPECT_FALSE(Run(p, "{Up}{Backspace}{Backspace}{Backspace}1.5{Esc}"));
  EXPECT_EQ(p, Product("A10", "PANE", 700));
}

TEST_F(ProductFormTest, ClearProductValuesKeepsTheLabels) {
  ShowProduct(con, Product("A10", "PANE", 123456));
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     : 123,456");
  ClearProductValues(con);
  auto framed = [](std::string_view label) { return "║" + PadRight(label, 46) + "║"; };
  EXPECT_EQ(screen.Text(10, 16, 48), framed(" Codice     :"));
  EXPECT_EQ(screen.Text(12, 16, 48), framed(" Descrizione:"));
  EXPECT_EQ(screen.Text(14, 16, 48), framed(" Prezzo     :"));
  // Blanking must write the spaces in the frame's own colours, or dark gaps would appear in the
  // grey area.
  for (int row = 10; row <= 14; row += 2) EXPECT_EQ(con.ScreenColor(row, 40), 0x70);
}

}  // namespace
}  // namespace quilop
