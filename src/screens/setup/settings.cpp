#include "screens/setup/settings.h"

#include "platform/cp437.h"
#include "records/printer_name_rule.h"
#include "toolkit/editors/editors.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kPrinterPrompt[] = "Inserire il nome della periferica di stampa";
constexpr char kPrinterRefused[] = "Nome non accettato: ";

// The box of one setting: a message on row 12, the field on row 13 below it.
// Any ending key but Enter puts the old value back.
template <std::size_t N>
void EditSetting(Desk& desk, std::string_view message, int column, FixedText<N>& setting) {
  Console& con = desk.con;
  SavedScreen saved(con);
  con.SetColors(colors::kBox);
  MessageBox2(con, 12, message, "");
  const FixedText<N> old = setting;
  std::string text = setting.Str();
  std::string exit_key;
  EditLine(con, desk.insert_mode, column, 13, static_cast<int>(N), true, text, exit_key);
  setting.Set(text);
  if (!exit_key.empty()) setting = old;
}

}  // namespace

void EditPrinterName(Desk& desk) {
  const FixedText<30> old = desk.config.printer_name;
  EditSetting(desk, kPrinterPrompt, 21, desk.config.printer_name);
  // A printer that is one of the desk's own files would be overwritten by
  // the first printout, and one in a folder that is not there would end
  // every sale: the name is refused and the old one stays.
  const PrinterNameCheck check = CheckPrinterNameToSet(desk.config.printer_name.View());
  if (check.ok()) return;
  desk.config.printer_name = old;
  desk.con.SetColors(colors::kBox);
  Notice(desk.con, kPrinterRefused + PrinterNameRefusal(check));
}

void EditFestivalName(Desk& desk) {
  EditSetting(desk, "Inserire il nome della festa (verrà visualizzato in vendita e nel login)"_cp, 11,
              desk.config.festival_name);
}

}  // namespace quilop
