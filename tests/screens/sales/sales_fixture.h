// The sales screen under test: a cashier of code 007 at the desk on the
// fixed day (Saturday 24-06-1995, so the day's files are 240695.DAT and
// 240695.NUM), a small catalogue, the printer a file of the test's folder,
// the day sales file behind the counting file seam, printer failures going
// to the fake trap unless a test wants the real box.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "records/day_files.h"
#include "records/sale_line_record.h"
#include "records/ticket_form.h"
#include "screens/sales/sales_screen.h"
#include "support/desk_fixture.h"
#include "support/fake_file_env.h"
#include "toolkit/format/format.h"

namespace quilop::testing {

inline constexpr char kDay[] = "240695";
inline constexpr char kDayFile[] = "240695.DAT";
inline constexpr char kCounterFile[] = "240695.NUM";
inline constexpr char kPrinterFile[] = "STAMPA.TXT";
inline constexpr char kDateLine[] = "Sabato 24-06-1995";

// A ticket form file: margin, header lines, footer lines, CR LF endings.
inline std::string TicketFormFile(int margin, const std::vector<std::string>& header,
                                  const std::vector<std::string>& footer) {
  std::string out = std::to_string(margin) + "\r\n" + std::to_string(header.size()) + "\r\n";
  for (const std::string& h : header) out += h + "\r\n";
  out += std::to_string(footer.size()) + "\r\n";
  for (const std::string& f : footer) out += f + "\r\n";
  return out;
}

// The 45 bytes of a line as the day sales file must hold them.
inline std::string SlotBytes(std::int32_t receipt, std::string_view code, std::string_view description,
                             std::int32_t price, std::int16_t quantity, std::int32_t amount,
                             std::string_view op = "007") {
  SaleLineRecord line;
  line.receipt_no = receipt;
  line.product.codice.Set(code);
  line.product.descrizione.Set(cp437::FromUtf8(description));
  line.product.prezzo = price;
  line.quantity = quantity;
  line.amount = amount;
  line.operator_code.Set(op);
  return EncodeSaleLine(line);
}

// The body of a printed receipt by operator 007 on the fixture's day: from
// the operator line to the line of character 20, each line after `indent`
// blanks (but the last), ended by CR LF.
inline std::string ReceiptBody(int indent, const std::string& receipt_no, const std::vector<std::string>& lines,
                               const std::string& total) {
  const std::string in(static_cast<std::size_t>(indent), ' ');
  const std::string rule(30, '-');
  std::string out = in + "Op. 007  Scontr. N. " + receipt_no + "\r\n";
  out += in + "Sabato 24-06-1995   18:30\r\n";
  out += in + rule + "\r\n" + in + "Descrizione         Qt  Prezzo\r\n" + in + rule + "\r\n";
  for (const std::string& l : lines) out += in + l + "\r\n";
  out += in + rule + "\r\n";
  out += in + "  Totale   \x0e" + total + "\r\n";
  out += "\x14\r\n";
  return out;
}

inline std::string CancelledSlot(std::string_view op = "007") { return EncodeSaleLine(CancelledLine(op)); }

// A table row as it shows a line: code, description, quantity, price,
// amount between the separators, all in UTF-8.
inline std::string TableRow(std::string_view code, std::string_view description, std::string_view qty,
                            std::string_view price, std::string_view amount) {
  auto cell = [](std::string_view text, std::size_t width, bool right) {
    std::string cp = cp437::FromUtf8(text);
    std::string pad(width > cp.size() ? width - cp.size() : 0, ' ');
    return cp437::ToUtf8(right ? pad + cp : cp + pad);
  };
  return "║" + cell(std::string(" ") + std::string(code), 6, false) + "║" + cell(description, 26, false) + "║" +
         cell(qty, 4, false) + "║" + cell(price, 7, true) + "     ║" + cell(amount, 12, true) +
         std::string(14, ' ') + "║";
}
// The count cells of a page's row from the column on, in UTF-8.
inline std::string ScreenCells(const Page& page, int row, int column, int count) {
  std::string out;
  for (int c = column; c < column + count; ++c) cp437::AppendUtf8(out, cp437::ToUnicode(page.at(row, c).ch));
  return out;
}
// The row of the table that shows a stored line.
inline std::string TableRowFor(const SaleLineRecord& line) {
  return TableRow(cp437::ToUtf8(line.product.codice.Str()), cp437::ToUtf8(line.product.descrizione.Str()),
                  NumberText(line.quantity), FormatThousands(line.product.prezzo), FormatThousands(line.amount));
}

class SalesTest : public DeskTest {
 protected:
  SalesTest() {
    desk.current_user.name.Set("Cassa");
    desk.current_user.code.Set("007");
    desk.config.printer_name.Set(kPrinterFile);
    desk.config.festival_name.Set("Sagra di prova");
    WriteFile(kTicketFormFile, TicketFormFile(1, {}, {}));
    MakeCatalogue({Product("A10", "Birra media", 1500), Product("B20", "Panino con salamella", 5000),
                   Product("C30", "Caffè"_cp, 1000), Product("X99", "Oro", 999'999'999)});
    UseFakeTrap();
    // A {None} in a script marks a moment: the screen and the files as they
    // were while the screen waited there.
    keys.on_key = [this](const std::string& k) {
      if (!k.empty()) return;
      moments.push_back({keys.shown(), DayBytes(), ReadFile(kCounterFile), Printed(), Beeps()});
      if (at_moment) at_moment(moments.size() - 1);
    };
  }

  struct Moment {
    Page page;
    std::string day;  // the day sales file
    std::string counter;
    std::string printed;
    int beeps;
  };
  std::vector<Moment> moments;
  // Runs at each moment, with its number: a test makes the disk fail there.
  std::function<void(std::size_t)> at_moment;
  std::string RowAt(std::size_t moment, int row) const { return PageRow(moments.at(moment).page, row); }

  // The screen from its date question on: the script's first key is the
  // Enter that confirms the day.
  void Sell(std::string_view script) {
    RunUntilWaiting(std::string("{Enter}") + std::string(script), [this] { SalesScreen(desk, files); });
  }
  // The same for a script that leaves the screen (ending with {End}).
  void SellAndLeave(std::string_view script) {
    RunToEnd(std::string("{Enter}") + std::string(script), [this] { SalesScreen(desk, files); });
  }

  std::string DayBytes() const { return ReadFile(kDayFile); }
  std::string Printed() const { return ReadFile(kPrinterFile); }
  // Columns 2 to 79 of the table rows 7 to 19 that hold a line, as shown.
  std::vector<std::string> TableLines() const {
    std::vector<std::string> out;
    for (int row = 7; row <= 19; ++row) {
      std::string text = screen.Text(row, 2, 78);
      if (text.substr(0, 6) != "      ") out.push_back(text);
    }
    return out;
  }
  // What row 21 shows after "Quantità: " and after "Pagina ".
  std::string ShownQuantity() const { return After(Row(21), "Quantità: "); }
  std::string ShownPage() const { return After(Row(21), "Pagina "); }
  std::string ShownPageAt(std::size_t moment) const { return After(RowAt(moment, 21), "Pagina "); }
  static std::string After(const std::string& row, const std::string& label) {
    const std::size_t at = row.find(label);
    if (at == std::string::npos) return "?";
    const std::size_t from = at + label.size();
    return row.substr(from, row.find(' ', from) - from);
  }

  FakeFileEnv files;
};

}  // namespace quilop::testing
