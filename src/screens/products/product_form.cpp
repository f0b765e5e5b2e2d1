#include "screens/products/product_form.h"

#include <optional>
#include <string>

#include "platform/terminal/keys.h"
#include "records/price.h"
#include "toolkit/editors/editors.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {

namespace {

constexpr char kCodeLabel[] = "Codice     : ";
constexpr char kDescriptionLabel[] = "Descrizione: ";
constexpr char kPriceLabel[] = "Prezzo     : ";
constexpr char kPriceMask[] = "Prezzo     : ###,###";
// The 7 cells of the mask hold every price up to 999,999; a wider one (a
// product may hold any 32-bit price) is shown whole from the same column
// on, up to the 14 characters of -2,147,483,648.
constexpr std::size_t kPriceMaskCells = 7;
constexpr std::size_t kWidestPriceCells = 14;

constexpr int kLabelColumn = 18;
constexpr int kValueColumn = 31;
constexpr int kCodeRow = 10;
constexpr int kDescriptionRow = 12;
constexpr int kPriceRow = 14;
// The price field starts two cells into the seven of the shown price. It has
// room for the digits of every price a product can hold (-2147483648 is 11
// characters), so a stored 150000 can be changed and a typed one past the
// range is refused rather than cut short.
constexpr int kPriceFieldColumn = 33;
constexpr int kPriceFieldCells = 11;

void FrameColors(Console& con) { con.SetColors(colors::kBox); }

void DrawProductFrame(Console& con) { DrawFrame(con, 9, 16, 15, 63); }

// The legend of the form, and rows 19 to 23 wiped of the archive's legends.
void ShowFormLegend(Console& con) {
  con.SetColors(colors::kScreen);
  const std::string pad(15, ' ');
  CenterText(con, 18, pad + "Ctrl+Enter-Conferma     Esc-Annulla" + pad);
  const std::string blanks(70, ' ');
  for (int row = 19; row <= 23; ++row) CenterText(con, row, blanks);
}

enum class Field { kCode, kDescription, kPrice };

// What the key that left a field means for the form: go on, or end it.
enum class Outcome { kNext, kConfirm, kCancel };

Outcome ExitTest(const std::string& exit_key) {
  if (key::Is(exit_key, key::kEsc)) return Outcome::kCancel;
  if (key::Is(exit_key, key::kCtrlEnter)) return Outcome::kConfirm;
  return Outcome::kNext;
}

bool IsUp(const std::string& exit_key) { return key::IsExtended(exit_key, key::kUp); }

}  // namespace

void ShowProductLabels(Console& con) {
  FrameColors(con);
  DrawProductFrame(con);
  con.MoveCursor(kCodeRow, kLabelColumn);
  con.PutLine(kCodeLabel);
  con.MoveCursor(kDescriptionRow, kLabelColumn);
  con.PutLine(kDescriptionLabel);
  con.MoveCursor(kPriceRow, kLabelColumn);
  con.PutLine(kPriceLabel);
}

void ShowProduct(Console& con, const ProductRecord& product) {
  FrameColors(con);
  DrawProductFrame(con);
  con.MoveCursor(kCodeRow, kLabelColumn);
  con.PutLine(kCodeLabel + product.codice.Str());
  con.MoveCursor(kDescriptionRow, kLabelColumn);
  con.PutLine(kDescriptionLabel + product.descrizione.Str());
  con.MoveCursor(kPriceRow, kLabelColumn);
  const std::string grouped = FormatThousands(product.prezzo);
  if (grouped.size() <= kPriceMaskCells)
    con.PutNumber(kPriceMask, product.prezzo);
  else
    con.PutText(kPriceLabel + grouped);
  con.PutLine();
}

void ClearProductValues(Console& con) {
  FrameColors(con);
  con.MoveCursor(kCodeRow, kLabelColumn);
  con.PutText(kCodeLabel);
  con.PutLine(std::string(3, ' '));
  con.MoveCursor(kDescriptionRow, kLabelColumn);
  con.PutLine(kDescriptionLabel + std::string(25, ' '));
  con.MoveCursor(kPriceRow, kLabelColumn);
  con.PutLine(kPriceLabel + std::string(kWidestPriceCells, ' '));
}

bool ProductForm(Desk& desk, ProductRecord& product) {
  Console& con = desk.con;
  ShowProductLabels(con);
  ShowProduct(con, product);
  ShowFormLegend(con);
  FrameColors(con);

  Field field = Field::kCode;
  for (;;) {
    std::string exit_key;
    Field next = field;
    switch (field) {
      case Field::kCode: {
        std::string text = product.codice.Str();
        EditLine(con, desk.insert_mode, kValueColumn, kCodeRow, 3, true, text, exit_key);
        product.codice.Set(text);
        next = IsUp(exit_key) ? Field::kPrice : Field::kDescription;
        break;
      }
      case Field::kDescription: {
        std::string text = product.descrizione.Str();
        EditLine(con, desk.insert_mode, kValueColumn, kDescriptionRow, 25, true, text, exit_key);
        product.descrizione.Set(text);
        next = IsUp(exit_key) ? Field::kCode : Field::kPrice;
        break;
      }
      case Field::kPrice: {
        std::string text = product.prezzo == 0 ? std::string() : Digits(product.prezzo);
        con.MoveCursor(kPriceRow, kValueColumn);
        con.PutLine(std::string(15, ' '));
        // A price is whole lire: a text that is not ("1.500", "2,50", "12a")
        // or one past the range of a price is refused with a beep and stays
        // in the field to be put right, never stored as another amount. Esc
        // still leaves the form, without it.
        for (;;) {
          // Every character reaches the text, so that "2,50" is refused
          // whole instead of losing its comma on the way in.
          EditLine(con, desk.insert_mode, kPriceFieldColumn, kPriceRow, kPriceFieldCells, true,
                   text, exit_key);
          if (const std::optional<std::int32_t> price = PriceFromText(text)) {
            product.prezzo = *price;
            break;
          }
          if (key::Is(exit_key, key::kEsc)) break;
          Beep(con);
        }
        ShowProduct(con, product);
        next = IsUp(exit_key) ? Field::kDescription : Field::kCode;
        break;
      }
    }
    if (!IsUp(exit_key)) {
      switch (ExitTest(exit_key)) {
        case Outcome::kCancel: return false;
        case Outcome::kConfirm: return true;
        case Outcome::kNext: break;
      }
    }
    field = next;
  }
}

}  // namespace quilop
