#include "screens/products/archive.h"

#include <string>

#include "desk/festival_box.h"
#include "platform/cp437.h"
#include "platform/printer/printer.h"
#include "platform/terminal/keys.h"
#include "records/printer_name_rule.h"
#include "records/products_table.h"
#include "screens/products/product_form.h"
#include "toolkit/editors/editors.h"
#include "toolkit/format/format.h"
#include "toolkit/windows/colors.h"
#include "toolkit/windows/notice.h"
#include "toolkit/windows/prompts.h"
#include "toolkit/windows/saved_screen.h"
#include "toolkit/windows/windows.h"

namespace quilop {

namespace {

constexpr char kNewTitle[] = "Nuovo prodotto";
constexpr char kModifyTitle[] = "Modifica";
constexpr char kEmptyNotice[] = "Archivio Vuoto";
constexpr char kLegend1[] = "Esc-Uscita  Ctrl+Ins-Nuovo  Ctrl+Del-Elimina   Alt+M-Modifica";
constexpr char kLegend2[] = "<-- --> per scorrere    End-Fine archivio    Home-Inizio archivio";
constexpr char kLegend3[] = "Alt+O-Cambia ordinamento      Alt+P-Posiziona     Alt+S-Stampa lista";
constexpr char kDeleteQuestion[] = "Eliminare la scheda presente? (S/N)";
constexpr char kAskCode[] = " Inserire il codice o parte ";
constexpr char kAskDescription[] = " Inserire la descrizione o parte ";
constexpr char kNotFound[] = "Non trovato";
constexpr char kPrintReady[] = "Premere un tasto per iniziare la stampa";
constexpr char kPrinting[] = "Stampa in corso, Attendere...";
constexpr char kListTitle[] = "Lista prodotti";
constexpr char kListRule[] = "--------------";

constexpr int kTitleRow = 7;
constexpr int kOrderRow = 8;
constexpr int kNoticeRow = 13;

// The archive while it is open: the table, and the product on the screen,
// which is the table's current record whenever the table has one.
struct Archive {
  Desk& desk;
  Console& con;
  Table products;
  ProductRecord shown;
  // The festival's catalogue copy the table holds (ShipWatch's generation).
  std::uint64_t copy_seen = 0;
};

// The message of a refused new code.
std::string CodeRefusal(CodeProblem problem, const ProductRecord& product) {
  switch (problem) {
    case CodeProblem::kReserved: return "Il codice 999 è Riservato"_cp;
    case CodeProblem::kShort: return "Il codice deve essere di 3 cifre!";
    case CodeProblem::kNone: break;
  }
  return "Il codice "_cp + product.codice.Str() + " è già presente"_cp;
}

bool TableEmpty(const Table& products) { return products.Bof() && products.Eof(); }

// The blanks around the index name make each order line wipe out the other.
void ShowOrderLine(Archive& a) {
  a.con.SetColors(colors::kScreen);
  CenterText(a.con, kOrderRow,
             std::string(8, ' ') + "Ordinamento per " + a.products.CurrentIndexName() +
                 std::string(9, ' '));
}

void ShowLegends(Console& con) {
  con.SetColors(colors::kScreen);
  CenterText(con, 18, kLegend1);
  CenterText(con, 20, kLegend2);
  CenterText(con, 22, kLegend3);
}

// Takes the table's current record as the shown one and shows it.
void ShowCurrent(Archive& a) {
  a.shown = ProductFromRow(a.products.Retrieve());
  ShowProduct(a.con, a.shown);
}

// After a box or a form: the frame with the shown product, or with its bare
// labels when there is no product at all.
void RedrawFrame(Archive& a) {
  if (a.products.HasCurrent())
    ShowProduct(a.con, a.shown);
  else
    ShowProductLabels(a.con);
}

bool MaySupervise(const Archive& a) { return a.desk.current_user.access_level >= kLevelSupervisor; }

void MoveRight(Archive& a) {
  if (!a.products.HasCurrent()) {
    Beep(a.con);
    return;
  }
  a.products.MoveNext();
  if (a.products.Eof()) {
    a.products.MovePrevious();
    Beep(a.con);
  } else {
    ShowCurrent(a);
  }
}

void MoveLeft(Archive& a) {
  if (!a.products.HasCurrent()) {
    Beep(a.con);
    return;
  }
  a.products.MovePrevious();
  if (a.products.Bof()) {
    a.products.MoveNext();
    Beep(a.con);
  } else {
    ShowCurrent(a);
  }
}

void MoveHome(Archive& a) {
  if (TableEmpty(a.products)) return;
  a.products.MoveFirst();
  if (a.products.HasCurrent()) ShowCurrent(a);
}

void MoveEnd(Archive& a) {
  if (TableEmpty(a.products)) return;
  a.products.MoveLast();
  if (a.products.HasCurrent()) ShowCurrent(a);
}

// The code rules in their order, each refusal in its box. Called with the
// archive screen saved in page 1, so the boxes keep their own copy.
// `changing` is the stored product being modified, which is no duplicate of
// itself.
bool CodePasses(Archive& a, const ProductRecord& product, const ProductRecord* changing) {
  Console& con = a.con;
  const CodeProblem problem = CheckCodeRules(product);
  if (problem == CodeProblem::kNone && !CodeExists(a.products, product.codice.View(), changing))
    return true;
  con.SetColors(colors::kBox);
  Notice(con, CodeRefusal(problem, product), ScreenCopy::kPrivate);
  return false;
}

// After the festival's store changed the catalogue: the till's copy is a
// new file, opened again in the order the archive shows, positioned on
// `at` when it is there (else on the first product at or after its key,
// else the last), and shown.
void Reopen(Archive& a, const ProductRecord& at) {
  if (a.desk.ship) a.copy_seen = a.desk.ship->catalogue_generation();
  const std::string order = a.products.CurrentIndexName();
  a.products.Close();
  a.products = OpenProductsTable(a.desk.retry);
  a.products.SelectIndex(order);
  if (TableEmpty(a.products)) {
    ClearProduct(a.shown);
    return;
  }
  if (!SeekProduct(a.products, at)) {
    a.products.SeekGreaterOrEqual(order == kCodeIndex ? at.codice.Str() : at.descrizione.Str());
    if (a.products.Eof()) a.products.MoveLast();
  }
  a.shown = ProductFromRow(a.products.Retrieve());
}

// The product of that code as the catalogue holds it now (the first one in
// the order of codes), or `fallback` when the code has gone.
ProductRecord NowUnderCode(Retry& retry, const ProductRecord& fallback) {
  Table fresh = OpenProductsTable(retry);
  fresh.SelectIndex(kCodeIndex);
  fresh.SeekEqual(fallback.codice.Str());
  return fresh.HasCurrent() ? ProductFromRow(fresh.Retrieve()) : fallback;
}

// A refusal by the festival's store, in the box the archive gives it.
void StoreRefusal(Archive& a, const central::ChangeResult& r, const ProductRecord& product) {
  a.con.SetColors(colors::kBox);
  switch (r.outcome) {
    case central::Outcome::kReserved: Notice(a.con, CodeRefusal(CodeProblem::kReserved, product), ScreenCopy::kPrivate); break;
    case central::Outcome::kShortCode: Notice(a.con, CodeRefusal(CodeProblem::kShort, product), ScreenCopy::kPrivate); break;
    case central::Outcome::kCodeExists: Notice(a.con, CodeRefusal(CodeProblem::kNone, product), ScreenCopy::kPrivate); break;
    default: FestivalRefusal(a.desk, r, ScreenCopy::kPrivate); break;
  }
}

// A change of the festival's catalogue, made on the store and copied down;
// the archive then shows `at` (or, when another till changed the product
// meanwhile, the product as it is now). True when the change was made.
template <typename Change>
bool FestivalChange(Archive& a, const ProductRecord& product, const ProductRecord& at, Change change) {
  const central::ChangeResult r = AskStore(a.desk, change);
  if (!r.done()) StoreRefusal(a, r, product);
  if (r.done()) {
    Reopen(a, at);
  } else if (r.outcome == central::Outcome::kChangedMeanwhile) {
    Reopen(a, NowUnderCode(a.desk.retry, a.shown));
  }
  return r.done();
}

void NewProduct(Archive& a) {
  Console& con = a.con;
  SavedScreen archive_screen(con);
  ProductRecord product;
  ClearProduct(product);
  con.SetColors(colors::kScreen);
  CenterText(con, kTitleRow, kNewTitle);
  if (ProductForm(a.desk, product) && CodePasses(a, product, nullptr)) {
    if (a.desk.festival) {
      FestivalChange(a, product, product, [&](central::Festival& f) { return f.AddProduct(product); });
    } else {
      a.products.Insert(ProductToRow(product));
      a.shown = product;
    }
  }
  archive_screen.Restore();
  RedrawFrame(a);
}

void DeleteProduct(Archive& a) {
  Console& con = a.con;
  if (!a.products.HasCurrent()) {
    Beep(con);
    return;
  }
  SavedScreen saved(con);
  con.SetColors(colors::kBox);
  MessageBox1(con, 18, kDeleteQuestion);
  const bool yes = AskYesNo(con);
  saved.Restore();
  // On N the product stays current, so it stays in view: blank values would
  // look as if it had gone.
  if (!yes) return;

  ClearProductValues(con);
  if (a.desk.festival) {
    const ProductRecord gone = a.shown;
    FestivalChange(a, gone, gone, [&](central::Festival& f) { return f.DeleteProduct(gone); });
    if (a.products.HasCurrent()) ShowProduct(con, a.shown);
    return;
  }
  a.products.Delete();
  if (a.products.Bof() && !a.products.Eof())
    a.products.MoveNext();
  else if (a.products.Eof() && !a.products.Bof())
    a.products.MovePrevious();
  if (a.products.HasCurrent())
    ShowCurrent(a);
  else
    ClearProduct(a.shown);
}

void ModifyProduct(Archive& a) {
  Console& con = a.con;
  if (!a.products.HasCurrent()) {
    Beep(con);
    return;
  }
  SavedScreen archive_screen(con);
  con.SetColors(colors::kScreen);
  ProductRecord work = a.shown;
  CenterText(con, kTitleRow, kModifyTitle);
  // A changed code must pass the rules a new one does, or the catalogue
  // would get a product that cannot be sold (999, a short code) or one code
  // for two products.
  if (ProductForm(a.desk, work) && CodePasses(a, work, &a.shown)) {
    if (a.desk.festival) {
      const ProductRecord shown = a.shown;
      FestivalChange(a, work, work, [&](central::Festival& f) { return f.ChangeProduct(shown, work); });
    } else {
      a.products.Update(ProductToRow(work));
      a.shown = work;
    }
  }
  archive_screen.Restore();
  ShowProduct(con, a.shown);
}

void ChangeOrder(Archive& a) {
  a.products.SelectIndex(a.products.CurrentIndexName() == kCodeIndex ? kDescriptionIndex
                                                                     : kCodeIndex);
  if (!TableEmpty(a.products)) a.products.MoveFirst();
  if (a.products.HasCurrent()) {
    ShowCurrent(a);
  } else {
    ClearProductValues(a.con);
  }
  ShowOrderLine(a);
}

void ShowNotFound(Console& con) {
  con.SetColors(colors::kHighlight);
  Notice(con, kNotFound);
}

// A prefix search in the current order: the first product whose key is at
// or after the text, "Non trovato" when that key does not start with it.
void Search(Archive& a) {
  Console& con = a.con;
  if (TableEmpty(a.products)) {
    Beep(con);
    return;
  }
  const bool by_code = a.products.CurrentIndexName() == kCodeIndex;
  const std::string answer =
      AskText(con, a.desk.insert_mode, by_code ? kAskCode : kAskDescription);
  if (answer.empty()) return;

  a.products.SeekGreaterOrEqual(answer);
  if (a.products.Eof()) {
    ShowNotFound(con);
    // Nothing at or after the text: the product still on the screen becomes
    // the current record again.
    if (!SeekProduct(a.products, a.shown)) ShowCurrent(a);
    return;
  }
  const ProductRecord found = ProductFromRow(a.products.Retrieve());
  const std::string key = by_code ? found.codice.Str() : found.descrizione.Str();
  if (UpperAscii(key.substr(0, answer.size())) != UpperAscii(answer)) ShowNotFound(con);
  a.shown = found;
  ShowProduct(con, a.shown);
}

void PrintList(Archive& a) {
  Console& con = a.con;
  if (!a.products.HasCurrent()) return;
  {
    SavedScreen saved(con);
    con.SetColors(colors::kBox);
    MessageBox1(con, 12, kPrintReady);
    WaitKey(con);
  }

  SavedScreen saved(con);
  MessageBox1(con, 12, kPrinting);
  // Nothing reaches the terminal until the next wait for a key, and a slow
  // printer may keep us here a while: let the box be seen now.
  con.Show();
  Printer printer = OpenConfiguredPrinter(a.desk.config, a.desk.trap, *a.desk.printer_env);
  a.products.MoveFirst();
  printer.PrintLine(kListTitle);
  printer.PrintLine(kListRule);
  while (!a.products.Eof()) {
    const ProductRecord product = ProductFromRow(a.products.Retrieve());
    a.products.MoveNext();
    printer.PrintLine(product.codice.Str() + " " + product.descrizione.Str() + " " +
                      FormatThousands(product.prezzo));
  }
  a.products.MoveFirst();
  printer.Close();
  saved.Restore();
  ShowCurrent(a);
}

}  // namespace

void ProductArchive(Desk& desk) {
  Console& con = desk.con;
  con.SetColors(colors::kScreen);
  con.ClearWindow();
  ShowProductLabels(con);

  const std::uint64_t copy_seen = desk.ship ? desk.ship->catalogue_generation() : 0;
  Archive a{desk, con, OpenProductsTable(desk.retry), ProductRecord{}, copy_seen};
  // A catalogue without its indexes fails here, to the error trap.
  a.products.SelectIndex(kCodeIndex);
  if (a.products.HasCurrent()) ShowCurrent(a);
  ShowOrderLine(a);
  ShowLegends(con);
  con.SetColors(colors::kBox);

  for (;;) {
    con.SetColors(colors::kBox);
    if (TableEmpty(a.products)) CenterText(con, kNoticeRow, kEmptyNotice);
    const std::string k = con.NextKey();
    con.SetColors(colors::kBox);
    CenterText(con, kNoticeRow, std::string(15, ' '));
    // A festival till's catalogue copied from the store meanwhile (another
    // till changed it): the key acts on the new copy, from the product on
    // the screen as it is now.
    if (desk.ship && desk.ship->catalogue_generation() != a.copy_seen) {
      Reopen(a, a.shown);
      RedrawFrame(a);
    }

    if (key::Is(k, key::kEsc)) break;
    switch (key::ScanCode(k)) {
      case key::kRight: MoveRight(a); break;
      case key::kLeft: MoveLeft(a); break;
      case key::kHome: MoveHome(a); break;
      case key::kEnd: MoveEnd(a); break;
      case key::kCtrlIns: MaySupervise(a) ? NewProduct(a) : AccessDenied(con); break;
      case key::kCtrlDel: MaySupervise(a) ? DeleteProduct(a) : AccessDenied(con); break;
      case key::kAltM: MaySupervise(a) ? ModifyProduct(a) : AccessDenied(con); break;
      case key::kAltO: ChangeOrder(a); break;
      case key::kAltP: Search(a); break;
      case key::kAltS: PrintList(a); break;
      default: break;
    }
  }
  a.products.Close();
}

}  // namespace quilop
