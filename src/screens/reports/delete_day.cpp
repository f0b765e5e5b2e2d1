#include "screens/reports/delete_day.h"

#include <mutex>
#include <string>

#include "desk/ask_day.h"
#include "platform/storage/files.h"
#include "records/central/ship_files.h"
#include "records/day_files.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/windows.h"

namespace quilop {
namespace {

constexpr char kNoDataOf[] = "I dati relativi al ";
constexpr char kNoData[] = " non esistono,";
constexpr char kDeleting[] = "Stai eliminando i dati del ";
constexpr char kSure[] = " sei sicuro (S/N)?";
constexpr char kStillSure[] = " sei ancora sicuro (S/N)?";
constexpr char kDeleted[] = "Eliminati, Premere un tasto";

bool Confirmed(Console& con, const std::string& question) {
  MessageBox1(con, 12, question);
  Beep(con);
  return AskYesNo(con);
}

}  // namespace

void DeleteDayData(Desk& desk) {
  Console& con = desk.con;
  // No date is proposed: deleting a day must be a day typed on purpose.
  std::string date;
  const std::string day = AskDay(desk, date);

  con.SetColors(colors::kBox);
  const std::string sales_file = DaySalesFileName(day);
  if (!desk.retry.Unit([&] { return FileExists(sales_file); })) {
    MessageBox2(con, 12, kNoDataOf + date + kNoData, kPressAKey);
    WaitKey(con);
    return;
  }
  if (!Confirmed(con, kDeleting + date + kSure)) return;
  if (!Confirmed(con, kDeleting + date + kStillSure)) return;

  // The sales first: a counter without its day is harmless (the next sale
  // of the day starts again from receipt 1), lines without their counter
  // are not. A day whose takings were asked before any sale has a day sales
  // file and no counter, so the counter goes only when it is there; so does
  // the record of the receipts printed, which a day sold again under that
  // date must not find.
  //
  // On a till of a festival the day file's identity is noted first, for the
  // shipper to have its lines deleted centrally too, with the shipper kept
  // off the day's files until they are gone.
  std::unique_lock<std::mutex> shipper_off;
  if (desk.ship) shipper_off = std::unique_lock<std::mutex>(desk.ship->files());
  desk.retry.Unit([&] { central::NoteDayDeleted(day, desk.ship != nullptr); });
  desk.retry.Unit([&] { RemoveFile(sales_file); });
  desk.retry.Unit([&] { RemoveFileIfExists(ReceiptCounterFileName(day)); });
  desk.retry.Unit([&] { RemoveFileIfExists(PrintedReceiptFileName(day)); });
  // And the spares a sales screen stopped with the day open left beside
  // them (ReplacedFile).
  desk.retry.Unit([&] { RemoveLeftoverTemporaries(ReceiptCounterFileName(day)); });
  desk.retry.Unit([&] { RemoveLeftoverTemporaries(PrintedReceiptFileName(day)); });
  if (shipper_off) shipper_off.unlock();
  if (desk.ship) desk.ship->Wake();

  con.SetColors(colors::kScreen);
  con.ClearWindow();
  con.SetColors(colors::kBox);
  MessageBox1(con, 12, kDeleted);
  WaitKey(con);
}

}  // namespace quilop
