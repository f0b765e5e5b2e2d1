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
    keys.Type(script);
    EXPECT_THROW(ProductForm(desk, product), ScriptExhausted);
  }
  bool Run(ProductRecord& product, std::string_view script) {
    keys.Type(script);
    const bool confirmed = ProductForm(desk, product);
    EXPECT_EQ(keys.KeysLeft(), 0u);
    return confirmed;
  }
  std::pair<int, int> Cursor() const {
    return {keys.shown_cursor().row, keys.shown_cursor().column};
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
  EXPECT_EQ(q, Product("", "", 0));
}

TEST_F(ProductFormTest, ZeroPriceIsEditedFromAnEmptyField) {
  ProductRecord p;
  ClearProduct(p);
  RunUntilWaiting(p, "{Up}");
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     :   ░░░░░");
  EXPECT_EQ(Cursor(), std::pair(14, 33));
}

TEST_F(ProductFormTest, FieldsCycleForwardWithTheExitKeysAndBackWithUp) {
  struct Case {
    const char* keys;
    std::pair<int, int> cursor;  // where the next field waits
  };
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
  EXPECT_EQ(p.codice.Str(), "A1 ");

  ProductRecord q = Product("A10", "PANE", 1500);
  EXPECT_FALSE(Run(q, "{Up}{Backspace}{Backspace}{Backspace}{Backspace}12{Esc}"));
  EXPECT_EQ(q, Product("A10", "PANE", 12));
}

TEST_F(ProductFormTest, ChangesInEveryFieldAreConfirmedWithCtrlEnter) {
  ProductRecord p;
  ClearProduct(p);
  EXPECT_TRUE(Run(p, "B20{Enter}BIRRA{Down}3500{Enter}{CtrlEnter}"));
  EXPECT_EQ(p, Product("B20", "BIRRA", 3500));
}

TEST_F(ProductFormTest, PriceIsEditedAsDigitsAndShownGrouped) {
  ProductRecord p = Product("A10", "PANE", 1500);
  RunUntilWaiting(p, "");
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     :   1,500");

  RunUntilWaiting(p, "{Up}");
  EXPECT_EQ(screen.Text(14, 31, 8), "  1500░ ");
  EXPECT_EQ(Cursor(), std::pair(14, 37));

  // Leaving the price field redraws it formatted.
  RunUntilWaiting(p, "{Up}7{Enter}");
  EXPECT_EQ(p.prezzo, 15007);
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     :  15,007");
  EXPECT_EQ(Cursor(), std::pair(10, 34));

  ProductRecord negative = Product("A10", "PANE", -25);
  RunUntilWaiting(negative, "{Up}");
  EXPECT_EQ(screen.Text(14, 33, 5), "-25░░");
}

TEST_F(ProductFormTest, PriceTextTakesTheNumberValueRoundedHalfToEven) {
  struct Case {
    const char* typed;
    std::int32_t stored;
  };
  for (const Case& c : {Case{"1.500", 2}, Case{"1 500", 1500}, Case{"", 0}, Case{"0.5", 0},
                        Case{"2.5", 2}, Case{"3.5", 4}, Case{"99999", 99999}, Case{" ", 0},
                        Case{".", 0}}) {
    ProductRecord p;
    ClearProduct(p);
    EXPECT_TRUE(Run(p, std::string("{Up}") + c.typed + "{CtrlEnter}")) << c.typed;
    EXPECT_EQ(p.prezzo, c.stored) << c.typed;
  }
}

TEST_F(ProductFormTest, ClearProductValuesKeepsTheLabels) {
  ShowProduct(con, Product("A10", "PANE", 123456));
  EXPECT_EQ(screen.Text(14, 18, 20), "Prezzo     : 123,456");
  ClearProductValues(con);
  auto framed = [](std::string_view label) { return "║" + PadRight(label, 46) + "║"; };
  EXPECT_EQ(screen.Text(10, 16, 48), framed(" Codice     :"));
  EXPECT_EQ(screen.Text(12, 16, 48), framed(" Descrizione:"));
  EXPECT_EQ(screen.Text(14, 16, 48), framed(" Prezzo     :"));
  for (int row = 10; row <= 14; row += 2) EXPECT_EQ(con.ScreenColor(row, 40), 0x70);
}

}  // namespace
}  // namespace quilop
