#include "app/config.h"

#include "app/shared.h"
#include "editors/dates.h"
#include "editors/editors.h"
#include "format/format.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "windows/windows.h"

namespace quilop {
namespace {

constexpr char kPrinterPrompt[] = "Inserire il nome della periferica di stampa";
constexpr char kDayPrompt[] = "Inserire o confermare la data (gg-mm-aaaa)              ";

// The box of one setting: a message on row 12, the field on row 13 below it.
// Any ending key but Enter puts the old value back.
template <std::size_t N>
void EditSetting(Desk& desk, std::string_view message, int column, FixedText<N>& setting) {
  Console& con = desk.con;
  con.CopyPage(0, 1);
  con.SetColors(0, 7);
  MessageBox2(con, 12, message, "");
  const FixedText<N> old = setting;
  std::string text = setting.Str();
  std::string exit_key;
  EditLine(con, desk.insert_mode, column, 13, static_cast<int>(N), true, text, exit_key);
  setting.Set(text);
  if (!exit_key.empty()) setting = old;
  con.CopyPage(1, 0);
}

// A day or month part as two digits. The date editor lets a part hold a
// blank ("1 " or " 1" for the first), and the day's files are named after
// it: without this, one day typed two ways would split its sales between two
// files.
std::string TwoDigits(std::string_view part) {
  int value = static_cast<int>(NumberValue(part));
  std::string out = Digits(value);
  if (out.size() < 2) out.insert(0, 1, '0');
  return out;
}

}  // namespace

void ReadConfig(Desk& desk) {
  // No file yet (a new data folder): blank names, and the first WriteConfig
  // creates it. A reader never creates it: an empty file would only hide
  // that no settings were ever made.
  if (!FileExists(kConfigFile)) {
    desk.config = ConfigRecord{};
    return;
  }
  desk.config = DecodeConfig(ReadWholeFile(kConfigFile));
}

void WriteConfig(const Desk& desk) { WriteFileAtomic(kConfigFile, EncodeConfig(desk.config)); }

void EditPrinterName(Desk& desk) { EditSetting(desk, kPrinterPrompt, 21, desk.config.printer_name); }

void EditFestivalName(Desk& desk) {
  EditSetting(desk, "Inserire il nome della festa (verrà visualizzato in vendita e nel login)"_cp, 11,
              desk.config.festival_name);
}

std::string AskDay(Desk& desk, std::string& date) {
  Console& con = desk.con;
  con.SetColors(15, 0);
  con.ClearWindow();
  con.SetColors(0, 7);
  MessageBox1(con, 12, kDayPrompt);
  std::string exit_key;
  do {
    EditDate(con, 56, 12, date, exit_key);
  } while (!exit_key.empty());
  // A valid date's year always has its four digits; only day and month may
  // hold a blank.
  std::string day = TwoDigits(date.substr(0, 2));
  std::string month = TwoDigits(date.substr(3, 2));
  date = day + "-" + month + "-" + date.substr(6, 4);
  return day + month + date.substr(8, 2);
}

}  // namespace quilop
