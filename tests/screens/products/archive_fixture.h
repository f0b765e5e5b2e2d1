// The product archive under test: a supervisor at the desk, the printer a
// file of the test's folder, printer failures going to the fake trap.
#pragma once

#include <string_view>

#include "screens/products/archive.h"
#include "support/desk_fixture.h"

namespace quilop::testing {

class ProductsTest : public DeskTest {
 protected:
  static constexpr char kPrinterFile[] = "LISTA.PRN";

  ProductsTest() {
    desk.current_user.access_level = kLevelSupervisor;
    desk.config.printer_name.Set(kPrinterFile);
    UseFakeTrap();
  }

  void Catalogue(const std::vector<ProductRecord>& products) { MakeCatalogue(products); }
  std::vector<ProductRecord> Stored(const char* index = kCodeIndex) { return StoredProducts(index); }

  void RunUntilWaiting(std::string_view script) {
    DeskTest::RunUntilWaiting(script, [this] { ProductArchive(desk); });
  }
  void RunToEnd(std::string_view script) {
    DeskTest::RunToEnd(script, [this] { ProductArchive(desk); });
  }

  // The values shown in the product frame (columns 31 on of rows 10, 12, 14).
  std::string ShownCode() { return screen.Text(10, 31, 3); }
  std::string ShownDescription() { return screen.Text(12, 31, 25); }
  std::string ShownPrice() { return screen.Text(14, 31, 7); }
};

}  // namespace quilop::testing
