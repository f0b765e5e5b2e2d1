#include "records/catalogue_csv.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "records/price.h"
#include "records/products_table.h"
#include "records/sale_line_record.h"

namespace quilop {
namespace {

// The refusal texts below spell out 3 and 25 as words of the message, so a change to either width
// has to be made there too.
constexpr std::size_t kCodeWidth = 3;
constexpr std::size_t kDescriptionWidth = 25;
// What the till's line editor takes in a code (editors.h).
constexpr unsigned char kFirstTypable = 32;
constexpr unsigned char kLastTypable = 178;

constexpr char kBom[] = "\xEF\xBB\xBF";

enum Column { kCode, kDescription, kPrice, kColumns, kStation = kColumns, kPortions, kAllColumns };
// The names a heading may give each column, compared in any letter case:
// the three a file must have, then the two it may have.
constexpr std::array<std::array<const char*, 2>, kAllColumns> kNames = {{
    {"CODICE", "CODE"},
    {"DESCRIZIONE", "DESCRIPTION"},
    {"PREZZO", "PRICE"},
    {"REPARTO", "STATION"},
    {"PORZIONI", "PORTIONS"},
}};

std::string Utf8(std::string_view cp437_text) { return cp437::ToUtf8(cp437_text); }

// «text», as the user typed it (the file's bytes, shown in UTF-8).
std::string Quote(std::string_view utf8) { return "\xC2\xAB" + std::string(utf8) + "\xC2\xBB"; }

bool ValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const cp437::Utf8Char c = cp437::DecodeUtf8(bytes);
    if (c.length == 0) return false;
    bytes.remove_prefix(c.length);
  }
  return true;
}

// A field of the file in code page 437, or why it cannot be one.
struct Converted {
  // Meaningful only while problem is empty: a conversion that stops halfway leaves the characters
  // converted so far.
  std::string text;
  std::string problem;
};

Converted ToCp437(std::string_view field, bool utf8) {
  Converted out;
  if (!utf8) {
    out.text.assign(field);
    return out;
  }
  while (!field.empty()) {
    const cp437::Utf8Char c = cp437::DecodeUtf8(field);
    // A length of 0 marks invalid bytes. It has to end the loop, since removing a prefix of 0
    // bytes would repeat the same character forever.
    if (c.length == 0) {
      out.problem = "testo che non è UTF-8 valido";
      return out;
    }
    const int code = cp437::FromUnicode(c.code_point);
    if (code < 0) {
      out.problem = "il carattere " + Quote(field.substr(0, c.length)) +
                    " non c'è nel code page 437 della cassa";
      return out;
    }
    out.text.push_back(static_cast<char>(code));
    field.remove_prefix(c.length);
  }
  return out;
}

// The file's text as the user reads it, in UTF-8.
std::string Shown(std::string_view field, bool utf8) {
  return utf8 ? std::string(field) : Utf8(field);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where each column stands in the heading, or the problem with it.
struct Heading {
  std::array<std::size_t, kAllColumns> at{};
  std::array<bool, kAllColumns> found{};
  std::size_t width = 0;  // fields in the heading
  std::string problem;
};

Heading ReadHeading(const csv::Record& record) {
  Heading h;
  std::array<bool, kAllColumns>& found = h.found;
  h.width = record.fields.size();
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    std::string name = UpperAscii(record.fields[i]);
    name.erase(0, name.find_first_not_of(' '));
    name = TrimRight(name);
    for (int c = 0; c < kAllColumns; ++c) {
      if (name != kNames[c][0] && name != kNames[c][1]) continue;
      if (found[c]) {
        h.problem = std::string("la colonna ") + kNames[c][0] + " compare due volte nell'intestazione";
        return h;
      }
      found[c] = true;
      h.at[c] = i;
    }
  }
  std::vector<std::string> missing;
  for (int c = 0; c < kColumns; ++c)
    if (!found[c]) missing.push_back(kNames[c][0]);
  if (missing.empty()) return h;
  if (missing.size() == kColumns) {
    h.problem = "la prima riga deve essere l'intestazione, con le colonne CODICE, DESCRIZIONE e PREZZO";
    return h;
  }
  h.problem = missing.size() == 1 ? "manca la colonna " + missing[0] : "mancano le colonne " + missing[0];
  for (std::size_t i = 1; i < missing.size(); ++i) h.problem += (i + 1 == missing.size() ? " e " : ", ") + missing[i];
  h.problem += " nell'intestazione";
  return h;
}

// Said after a character the desk's keyboard does not type, in a file
// that is not UTF-8: Excel on Windows saves "CSV" in Windows' own
// character set, whose è is code page 437's Φ.
std::string CharsetHint(bool utf8) {
  return utf8 ? "" : " (il file non è UTF-8: se viene da Excel, salvarlo come \"CSV UTF-8\")";
}

// Bytes that code page 437 reads as letters an Italian catalogue has no use
// for, where Windows' own character set (1252), in which Excel on Windows
// saves "CSV", has the signs a spreadsheet often holds: ’ typed by Word's
// autocorrection, the euro, the dash. The bytes alone cannot say which was
// meant, so a row with one is refused rather than sold under other letters.
// (Windows' … • — are code page 437's à ò ù, which an Italian file is full
// of: those stay letters.)
struct WindowsSign {
  unsigned char byte;
  const char* utf8;
};
constexpr WindowsSign kWindowsSigns[] = {
    {0x80, "\u20AC"}, {0x84, "\u201E"}, {0x91, "\u2018"}, {0x92, "\u2019"}, {0x93, "\u201C"},
    {0x94, "\u201D"}, {0x96, "\u2013"}, {0x99, "\u2122"}, {0xA3, "\u00A3"},
};

// Whether a file that is not UTF-8 may come from Windows: it holds none of
// the bytes Windows' character set leaves out (0x81, 0x8D, 0x8F, 0x90,
// 0x9D: ü ì Å É ¥ in code page 437, which only a code page 437 file has).
bool MayBeWindows(std::string_view bytes) {
  return bytes.find_first_of("\x81\x8D\x8F\x90\x9D") == std::string_view::npos;
}

// The first Windows sign of a field, told as the row's problem.
void CheckWindowsSigns(std::string_view field, const char* what, std::vector<std::string>& why) {
  for (unsigned char c : field) {
    for (const WindowsSign& sign : kWindowsSigns) {
      if (c != sign.byte) continue;
      why.push_back(std::string(what) + " contiene " + Quote(Utf8(std::string(1, static_cast<char>(c)))) +
                    ", che in un file scritto da Windows è " + Quote(sign.utf8) + CharsetHint(false));
      return;
    }
  }
}

std::string QuotingProblem(csv::Problem p) {
  switch (p) {
    case csv::Problem::kUnclosedQuote: return "virgolette aperte e mai chiuse (fino alla fine del file)";
    case csv::Problem::kTextAfterQuote: return "testo dopo le virgolette che chiudono un campo";
    case csv::Problem::kNone: break;
  }
  return {};
}

// A row shorter than the heading yields an empty field here, which the code and price checks then
// report as missing; an empty description is accepted.
std::string FirstFieldOf(const csv::Record& r, std::size_t at) {
  return at < r.fields.size() ? r.fields[at] : std::string();
}

// The code's problems; the code in code page 437 when it has none of its own
// making (the file-wide duplicate check comes after).
void CheckCode(std::string_view field, bool utf8, ProductRecord& product, std::vector<std::string>& why,
               bool& usable) {
  // Cleared first so that every early return leaves it false; the caller enters only usable codes
  // in its duplicate check.
  usable = false;
  const std::string_view raw = csv::UnguardFormula(field);
  if (raw.empty()) {
    why.push_back("manca il codice");
    return;
  }
  Converted code = ToCp437(raw, utf8);
  if (!code.problem.empty()) {
    why.push_back("codice: " + code.problem);
    return;
  }
  // Measured after conversion, when a character is one byte: "è12" takes four bytes in UTF-8 but
  // passes as three characters.
  if (code.text.size() > kCodeWidth) {
    why.push_back("il codice " + Quote(Shown(raw, utf8)) + " ha " + std::to_string(code.text.size()) +
                  " caratteri, al massimo 3");
    return;
  }
  // The bytes must be read as unsigned: where char is signed, those above 127 would be negative
  // and fall below kFirstTypable.
  for (unsigned char c : code.text) {
    if (c < kFirstTypable || c > kLastTypable) {
      why.push_back("il codice " + Quote(Utf8(code.text)) + " contiene " +
                    Quote(Utf8(std::string(1, static_cast<char>(c)))) + ", che alla cassa non si digita" +
                    CharsetHint(utf8));
      return;
    }
  }
  // Set only once length and characters have passed, because the rule checks below read the code
  // from the product and not from the field.
  product.codice.Set(code.text);
  switch (CheckCodeRules(product)) {
    case CodeProblem::kReserved:
      why.push_back("Il codice 999 è Riservato");
      return;
    case CodeProblem::kShort:
      // A spreadsheet turns 007 into 7, so a short code of digits gets the hint about lost zeros.
      // A code of blanks alone trims to nothing, is not digits, and gets the plain message.
      why.push_back(AllDigits(TrimRight(code.text))
                        ? "Il codice deve essere di 3 cifre! (il foglio di calcolo toglie gli zeri davanti: "
                          "formattare la colonna CODICE come testo)"
                        : "Il codice deve essere di 3 cifre!");
      return;
    case CodeProblem::kNone: break;
  }
  if (IsFreeLine(product)) {
    why.push_back("il codice " + Quote(Utf8(code.text)) + " è quello delle righe libere della cassa");
    return;
  }
  usable = true;
}

void CheckDescription(std::string_view field, bool utf8, ProductRecord& product, std::vector<std::string>& why) {
  Converted description = ToCp437(csv::UnguardFormula(field), utf8);
  if (!description.problem.empty()) {
    why.push_back("descrizione: " + description.problem);
    return;
  }
  // Trailing blanks go before the length is measured, so 25 characters followed by padding still
  // pass.
  const std::string text = TrimRight(description.text);
  if (text.size() > kDescriptionWidth) {
    why.push_back("la descrizione ha " + std::to_string(text.size()) + " caratteri, al massimo 25");
    return;
  }
  for (unsigned char c : text) {
    if (c < kFirstTypable) {
      why.push_back("la descrizione contiene un carattere di controllo (una tabulazione, un a capo...)");
      return;
    }
    // What the product form could never have typed: box drawing, Greek
    // letters, most often a file in another character set.
    if (c > kLastTypable) {
      why.push_back("la descrizione contiene " + Quote(Utf8(std::string(1, static_cast<char>(c)))) +
                    ", che il modulo del prodotto non scrive" + CharsetHint(utf8));
      return;
    }
  }
  product.descrizione.Set(text);
}

void CheckPrice(std::string_view field, bool utf8, ProductRecord& product, std::vector<std::string>& why) {
  if (field.find_first_not_of(" \t") == std::string_view::npos) {
    why.push_back("manca il prezzo (0 per un prodotto gratuito)");
    return;
  }
  if (const std::optional<std::int32_t> price = PriceFromText(field)) {
    product.prezzo = *price;
    return;
  }
  // The price is already refused; this only picks the reason. 2147483648 has nothing but digits
  // and is told as out of range, while the point in 1.500 leads to the whole lire message.
  const bool only_digits = field.find_first_not_of(" \t+-0123456789") == std::string_view::npos;
  if (only_digits)
    why.push_back("il prezzo " + Quote(Shown(field, utf8)) + " è fuori dai limiti (al massimo 2147483647)");
  else
    why.push_back("il prezzo " + Quote(Shown(field, utf8)) +
                  " non è in lire intere: solo cifre, senza punti né virgole (1500, non 1.500)");
}

// A station of REPARTI.TXT, by its name in any letter case, or empty for
// none; kept as REPARTI.TXT spells it.
void CheckStation(std::string_view field, bool utf8, const std::vector<Station>& stations, ProductStation& out,
                  std::vector<std::string>& why) {
  const Converted name = ToCp437(field, utf8);
  if (!name.problem.empty()) {
    why.push_back("il reparto: " + name.problem);
    return;
  }
  std::string trimmed = TrimRight(name.text);
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  if (trimmed.empty()) return;
  const Station* station = FindStation(stations, trimmed);
  if (station == nullptr) {
    why.push_back("il reparto " + Quote(Shown(field, utf8)) + " non è tra i reparti di REPARTI.TXT");
    return;
  }
  out.station = station->name;
}

// Empty for no limit, a whole number from 0 (sold out) to kMaxPortions.
void CheckPortions(std::string_view field, ProductStation& out, std::vector<std::string>& why) {
  if (!PortionsFromText(field, out.portions))
    why.push_back("le porzioni " + Quote(std::string(field)) + " non sono un numero intero da 0 a " +
                  std::to_string(kMaxPortions) + " (vuoto: senza limite)");
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// The duplicate check on the file and the comparison with the catalogue both use this form. They
// must agree, or two rows accepted as different could land on one product.
std::string Folded(const FixedText<3>& code) { return UpperAscii(code.View()); }

// With apply false the same walk only counts. The counts match a real run only if no code repeats
// in rows: a new code given twice would plan as two added, but when applied the second row would
// find the first one's product.
ImportCount RunImport(Table& products, const std::vector<ProductRecord>& rows, bool replace, bool apply) {
  ImportCount count;
  products.SelectIndex(kCodeIndex);
  if (replace) {
    // Counted before the deletions, which would bring it to 0.
    count.removed = static_cast<int>(products.RecordCount());
    if (apply)
      while (products.HasCurrent()) products.Delete();
    // Replacing compares nothing: importing the same 200 products over themselves gives 200
    // removed, 200 added and 0 unchanged.
    count.added = static_cast<int>(rows.size());
    if (apply)
      for (const ProductRecord& p : rows) products.Insert(ProductToRow(p));
    return count;
  }
  for (const ProductRecord& p : rows) {
    const std::string folded = Folded(p.codice);
    // Products with the same code lie together in this index, so the walk starts at the first and
    // stops at another code. If A01 is there twice with an old price, the first is updated and the
    // second deleted: changed 1, twins_removed 1.
    products.SeekEqual(p.codice.Str());
    bool first = true;
    while (products.HasCurrent()) {
      const ProductRecord here = ProductFromRow(products.Retrieve());
      if (Folded(here.codice) != folded) break;
      if (first) {
        first = false;
        // The whole record is compared, so a code that differs only in letter case counts as
        // changed.
        if (here == p) {
          ++count.unchanged;
        } else {
          ++count.changed;
          if (apply) products.Update(ProductToRow(p));
        }
        products.MoveNext();
        continue;
      }
      ++count.twins_removed;
      if (apply)
        products.Delete();  // the next one becomes current
      else
        products.MoveNext();
    }
    // Still true when the walk met no product with this code, so the row is new.
    if (first) {
      ++count.added;
      if (apply) products.Insert(ProductToRow(p));
    }
  }
  return count;
}

}  // namespace

void WriteCatalogueCsv(Table& products, csv::Writer& out, const ProductStations& stations) {
  out.Row({kNames[kCode][0], kNames[kDescription][0], kNames[kPrice][0], kNames[kStation][0],
           kNames[kPortions][0]});
  products.SelectIndex(kCodeIndex);
  for (; products.HasCurrent(); products.MoveNext()) {
    const ProductRecord p = ProductFromRow(products.Retrieve());
    out.Text(Utf8(p.codice.Trimmed()));
    out.Text(Utf8(p.descrizione.Trimmed()));
    out.Number(p.prezzo);
    const auto extra = stations.find(std::string(p.codice.View()));
    out.Text(extra == stations.end() ? std::string() : Utf8(extra->second.station));
    out.Text(extra == stations.end() ? std::string() : PortionsText(extra->second.portions));
    out.EndRow();
  }
}

CatalogueFile ReadCatalogueCsv(std::string_view bytes, const std::vector<Station>& stations) {
  CatalogueFile file;
  bool utf8 = false;
  if (bytes.substr(0, 3) == kBom) {
    bytes.remove_prefix(3);
    utf8 = true;  // invalid bytes are then a row's problem
  } else {
    utf8 = ValidUtf8(bytes);
  }
  const bool may_be_windows = !utf8 && MayBeWindows(bytes);
  const char separator = csv::GuessSeparator(bytes);
  const std::vector<csv::Record> records = csv::Parse(bytes, separator);

  auto first = std::find_if(records.begin(), records.end(), [](const csv::Record& r) { return !r.Empty(); });
  if (first == records.end()) {
    file.problems.push_back({1, "il file non contiene nulla: ci vuole l'intestazione CODICE, DESCRIZIONE, "
                                "PREZZO e una riga per prodotto"});
    return file;
  }
  if (first->problem != csv::Problem::kNone) {
    file.problems.push_back({first->line, QuotingProblem(first->problem)});
    return file;
  }
  const Heading heading = ReadHeading(*first);
  if (!heading.problem.empty()) {
    file.problems.push_back({first->line, heading.problem});
    return file;
  }
  file.has_station = heading.found[kStation];
  file.has_portions = heading.found[kPortions];

  // Folded code -> the line that has it first.
  std::map<std::string, int> code_lines;
  for (auto r = first + 1; r != records.end(); ++r) {
    if (r->Empty() && r->problem == csv::Problem::kNone) continue;
    std::vector<std::string> why;
    if (r->problem != csv::Problem::kNone) {
      file.problems.push_back({r->line, QuotingProblem(r->problem)});
      continue;
    }
    // More fields than the heading names: a separator inside a text that
    // should have been in quotes, most likely.
    std::size_t used = r->fields.size();
    while (used > heading.width && r->fields[used - 1].empty()) --used;
    if (used > heading.width)
      why.push_back("la riga ha " + std::to_string(used) + " campi e l'intestazione " +
                    std::to_string(heading.width) + ": un testo che contiene " + Quote(std::string(1, separator)) +
                    " va tra virgolette");

    ProductRecord product;
    bool code_usable = false;
    CheckCode(FirstFieldOf(*r, heading.at[kCode]), utf8, product, why, code_usable);
    if (code_usable) {
      const auto [at, added] = code_lines.emplace(Folded(product.codice), r->line);
      if (!added)
        why.push_back("il codice " + Quote(Utf8(product.codice.Trimmed())) + " è già alla riga " +
                      std::to_string(at->second));
    }
    if (may_be_windows) CheckWindowsSigns(FirstFieldOf(*r, heading.at[kCode]), "il codice", why);
    CheckDescription(FirstFieldOf(*r, heading.at[kDescription]), utf8, product, why);
    if (may_be_windows) CheckWindowsSigns(FirstFieldOf(*r, heading.at[kDescription]), "la descrizione", why);
    CheckPrice(FirstFieldOf(*r, heading.at[kPrice]), utf8, product, why);
    ProductStation station;
    if (heading.found[kStation])
      CheckStation(FirstFieldOf(*r, heading.at[kStation]), utf8, stations, station, why);
    if (heading.found[kPortions]) CheckPortions(FirstFieldOf(*r, heading.at[kPortions]), station, why);

    if (why.empty()) {
      file.products.push_back(product);
      file.stations.push_back(station);
    } else
      file.problems.push_back({r->line, Joined(why)});
  }
  if (file.problems.empty() && file.products.empty())
    file.problems.push_back({first->line, "il file ha l'intestazione ma nessun prodotto"});
  return file;
}

// Opens no batch since nothing is written, but the table's index and current record do move.
ImportCount PlanImport(Table& products, const std::vector<ProductRecord>& rows, bool replace) {
  return RunImport(products, rows, replace, false);
}

ImportCount ImportCatalogue(Table& products, const std::vector<ProductRecord>& rows, bool replace) {
  // A failure inside RunImport leaves by exception and passes Commit by, so the batch ends
  // uncommitted.
  Table::Batch batch(products);
  const ImportCount count = RunImport(products, rows, replace, true);
  batch.Commit();
  return count;
}

}  // namespace quilop

namespace quilop {

ProductStations MergeProductStations(const ProductStations& old, const CatalogueFile& file, bool replace) {
  ProductStations merged;
  // Folded code -> the file's row.
  std::map<std::string, std::size_t> rows;
  for (std::size_t i = 0; i < file.products.size(); ++i) rows[Folded(file.products[i].codice)] = i;
  // What the file does not say stays as it was: its codes are re-keyed to
  // the letter case the import gives the catalogue, other codes kept
  // unless the catalogue is replaced.
  for (const auto& [code, station] : old) {
    const auto row = rows.find(UpperAscii(code));
    if (row == rows.end()) {
      if (!replace) merged[code] = station;
      continue;
    }
    merged[std::string(file.products[row->second].codice.View())] = station;
  }
  for (std::size_t i = 0; i < file.products.size(); ++i) {
    ProductStation& p = merged[std::string(file.products[i].codice.View())];
    if (file.has_station) p.station = file.stations[i].station;
    if (file.has_portions) p.portions = file.stations[i].portions;
  }
  std::erase_if(merged, [](const auto& entry) { return entry.second.Empty(); });
  return merged;
}

}  // namespace quilop
