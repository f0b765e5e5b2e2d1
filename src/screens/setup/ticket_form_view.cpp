#include "screens/setup/ticket_form_view.h"

#include "toolkit/windows/prompts.h"
#include "platform/storage/files.h"
#include "platform/storage/text_file.h"
#include "records/ticket_form.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"

namespace quilop {
namespace {

constexpr char kMissing[] = "Manca il modulo scontrino TICKET.FRM: quilop-init ne scrive uno.";

}  // namespace

void ShowTicketForm(Desk& desk) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  con.SetPrintWindow(2, 24);
  // Row 2 may still hold the main menu's title: the form starts there, on
  // a clean row.
  con.ClearWindow();
  // The lines as the file holds them (a form written in UTF-8 is shown in
  // the screen's own characters, as the receipt prints it).
  if (desk.retry.Unit([&] { return FileExists(kTicketFormFile); })) {
    TextFile form = desk.retry.Unit([&] { return TextFile(kTicketFormFile); });
    while (!form.AtEnd()) con.PutLine(form.ReadLine());
  } else {
    con.PutLine(kMissing);
  }
  con.PutLine();
  con.PutText(kPressAKey);
  WaitKey(con);
  con.ResetPrintWindow();
}

}  // namespace quilop
