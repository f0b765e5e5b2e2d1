// The products screens under test: a desk on the scripted console, a fixed
// clock, a printer trap that records what it was asked, and a catalogue in
// the test's own folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/desk.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/scripted_front_end.h"
#include "products/archive.h"
#include "products/product_record.h"
#include "products/products_table.h"
#include "support/test_support.h"

namespace quilop::testing {

// A printer that is not ready ends the run, so a test can see the number.
class RecordingTrap : public DeviceTrap {
 public:
  void DeviceNotReady(int number) override {
    numbers.push_back(number);
    if (on_call) on_call();
    throw ProgramEnd{1};
  }
  std::vector<int> numbers;
  std::function<void()> on_call;  // runs before the run ends
};

inline ProductRecord Product(std::string_view code, std::string_view description,
                             std::int32_t price) {
  ProductRecord p;
  p.codice.Set(code);
  p.descrizione.Set(description);
  p.prezzo = price;
  return p;
}

class ProductsTest : public ScreenTest {
 protected:
  static constexpr char kPrinterFile[] = "LISTA.PRN";

  ProductsTest() {
    desk.current_user.access_level = 2;
    desk.config.printer_name.Set(kPrinterFile);
  }

  // The catalogue with its indexes, holding these products.
  void Catalogue(const std::vector<ProductRecord>& products) {
    CreateProductsTable();
    Table table = OpenProductsTable();
    for (const ProductRecord& p : products) table.Insert(ProductToRow(p));
  }

  // Every product in the order of that index.
  std::vector<ProductRecord> Stored(const char* index = kCodeIndex) {
    Table table = OpenProductsTable();
    table.SelectIndex(index);
    std::vector<ProductRecord> out;
    for (; !table.Eof(); table.MoveNext()) out.push_back(ProductFromRow(table.Retrieve()));
    return out;
  }

  // Runs the archive on the script until it has read every key and waits for
  // one more: the screen is then what the user sees at that moment.
  void RunUntilWaiting(std::string_view script) {
    keys.Type(script);
    EXPECT_THROW(ProductArchive(desk), ScriptExhausted);
  }

  // Runs the archive on a script that leaves it (ends with Esc) and checks
  // that every key was used.
  void RunToEnd(std::string_view script) {
    keys.Type(script);
    ProductArchive(desk);
    EXPECT_EQ(keys.KeysLeft(), 0u);
  }

  // The values shown in the product frame (columns 31 on of rows 10, 12, 14).
  std::string ShownCode() { return screen.Text(10, 31, 3); }
  std::string ShownDescription() { return screen.Text(12, 31, 25); }
  std::string ShownPrice() { return screen.Text(14, 31, 7); }

  // The beeps heard so far.
  int Beeps() const {
    int beeps = 0;
    const auto& tones = keys.tones();
    for (std::size_t i = 0; i + 1 < tones.size(); i += 2)
      if (tones[i] == std::pair{230, 2} && tones[i + 1] == std::pair{180, 5}) ++beeps;
    return tones.size() == static_cast<std::size_t>(2 * beeps) ? beeps : -1;
  }

  FixedClock clock;
  RecordingTrap trap;
  Desk desk{con, clock, trap};
};

}  // namespace quilop::testing
