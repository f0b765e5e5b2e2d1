// quilop-export and quilop-import, the real programs, in real data folders:
// the catalogue out to a spreadsheet and back, a spreadsheet's own file in,
// bad files refused whole, and a day's figures read back by an independent
// CSV reader (Python's csv module) against the reports the desk itself
// shows and prints for the same day file.
#include <sys/types.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/cp437.h"
#include "platform/storage/files.h"
#include "platform/fixed_text.h"
#include "records/desk_files.h"
#include "records/products_table.h"
#include "support/desk_fixture.h"
#include "support/sale_days.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

std::string Tool(const std::string& name, const std::string& args) {
  return Quoted(TmuxSession::Program(name).string()) + " " + args;
}

// Runs a tool in the data folder.
Ran RunIn(const fs::path& folder, const std::string& name, const std::string& args) {
  Ran r;
  InFolder(folder, [&] { r = Shell(Tool(name, args)); });
  return r;
}

std::vector<ProductRecord> CatalogueOf(const fs::path& folder) {
  std::vector<ProductRecord> products;
  InFolder(folder, [&] { products = StoredProducts(); });
  return products;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SpreadsheetTools : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(SpreadsheetTools, ExportThenImportGivesTheSameCatalogue) {
  const fs::path from = PrepareDataFolder(folder.path() / "prima", "--demo");
  InFolder(from, [] {
    Table products = OpenProductsTable(testing::NoRetry());
    for (const ProductRecord& p : {Product(" 12", "Pasta, \"fagioli\"", 1500), Product("b01", "Bab\x85 al rum", 0),
                                   Product("C;1", "-20% sconto", -500), Product("D01", "", 2147483647)})
      products.Insert(ProductToRow(p));
  });
  int n = 0;
  for (const char* sep : {"','", "';'"}) {
    SCOPED_TRACE(sep);
    const fs::path to = PrepareDataFolder(folder.path() / ("dopo" + std::to_string(++n)));
    Ran out = RunIn(from, "quilop-export", std::string("--sep ") + sep + " catalogue --out listino.csv");
    ASSERT_EQ(out.status, 0) << out.output;
    fs::copy_file(from / "listino.csv", to / "listino.csv");

    Ran in = RunIn(to, "quilop-import", "--replace catalogue listino.csv");
    ASSERT_EQ(in.status, 0) << in.output;
    EXPECT_TRUE(Has(in.output, "Listino sostituito: 25 prodotti (prima 0 prodotti)")) << in.output;
    EXPECT_EQ(CatalogueOf(to), CatalogueOf(from));

    // The same file again changes nothing, and the export is the same bytes.
    in = RunIn(to, "quilop-import", "catalogue listino.csv");
    EXPECT_EQ(in.status, 0) << in.output;
    EXPECT_TRUE(Has(in.output, "nulla da cambiare")) << in.output;
    out = RunIn(to, "quilop-export", std::string("--sep ") + sep + " catalogue");
    EXPECT_EQ(out.output, ReadAll(from / "listino.csv"));
  }
}

TEST_F(SpreadsheetTools, AFileWrittenByASpreadsheetImportsRight) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--demo");
  // As Excel set up for Italian saves it: a byte order mark, semicolons,
  // CR LF, quotes where a text needs them.
  WriteFile((data / "Listino.csv").string(),
            "\xEF\xBB\xBF" "Codice;Descrizione;Prezzo\r\n"
            "001;\"Panino con salamella\";5500\r\n"
            "P01;\"Pasta, \"\"fagioli\"\" e cozze\";6000\r\n"
            "P02;Caff\xC3\xA8 corretto;1 500\r\n"
            ";;\r\n");
  const std::vector<ProductRecord> before = CatalogueOf(data);
  const Ran r = RunIn(data, "quilop-import", "catalogue Listino.csv");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "Listino aggiornato: 2 nuovi, 1 cambiati, 0 già così")) << r.output;
  EXPECT_TRUE(Has(r.output, "Il listino di prima è in ARTICLE.DAT.bak; ora ha 23 prodotti")) << r.output;

  std::vector<ProductRecord> expected = before;
  expected[0] = Product("001", "Panino con salamella", 5500);
  expected.push_back(Product("P01", "Pasta, \"fagioli\" e cozze", 6000));
  expected.push_back(Product("P02", "Caff\x8a corretto", 1500));
  EXPECT_EQ(CatalogueOf(data), expected);
  // The catalogue as it was is kept beside it, whole.
  InFolder(data, [&] {
    fs::rename("ARTICLE.DAT.bak", "PRIMA.DAT");
    Table kept("PRIMA.DAT", kProductsTable, ProductLayout());
    EXPECT_EQ(kept.RecordCount(), static_cast<long>(before.size()));
  });
}

TEST_F(SpreadsheetTools, ABadFileIsRefusedWithItsLinesAndChangesNothing) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--demo");
  WriteFile((data / "sbagliato.csv").string(),
            "CODICE,DESCRIZIONE,PREZZO\r\n"
            "A01,Birra,3000\r\n"
            "A01,Birra doppia,5000\r\n"
            "999,Chiusura,1\r\n"
            "B01,Birra,1.500\r\n"
            "C01,Una descrizione troppo lunga,100\r\n"
            "D01,Buona,100\r\n");
  WriteFile((data / "colonna.csv").string(), "CODICE;PREZZO\r\nA01;3000\r\n");
  const std::string catalogue = ReadAll(data / "ARTICLE.DAT");

  Ran r = RunIn(data, "quilop-import", "--replace catalogue sbagliato.csv");
  EXPECT_EQ(r.status, 1) << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "sbagliato.csv, riga 3: il codice «A01» è già alla riga 2",
                       "sbagliato.csv, riga 4: Il codice 999 è Riservato",
                       "sbagliato.csv, riga 5: il prezzo «1.500» non è in lire intere: solo cifre, senza punti né "
                       "virgole (1500, non 1.500)",
                       "sbagliato.csv, riga 6: la descrizione ha 28 caratteri, al massimo 25",
                       "quilop-import: 4 righe da correggere; il listino non è cambiato",
                   }));
  r = RunIn(data, "quilop-import", "catalogue colonna.csv");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(Lines(r.output)[0], "colonna.csv, riga 1: manca la colonna DESCRIZIONE nell'intestazione");

  EXPECT_EQ(ReadAll(data / "ARTICLE.DAT"), catalogue);
  EXPECT_FALSE(fs::exists(data / "ARTICLE.DAT.bak"));
}

// The stations and portions go out with the catalogue and come back in:
// the export filled in and imported again gives each product its station.
TEST_F(SpreadsheetTools, StationsAndPortionsGoOutAndComeBackWithTheCatalogue) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--demo");
  WriteFile((data / "REPARTI.TXT").string(), "CUCINA;CUCINA.TXT\r\nBAR;BAR.TXT\r\n");
  WriteFile((data / "reparti.csv").string(),
            "CODICE,DESCRIZIONE,PREZZO,REPARTO,PORZIONI\r\n"
            "001,Panino con salamella,5000,cucina,120\r\n"
            "012,Birra media,5000,Bar,\r\n"
            "020,Torta della nonna,3000,,0\r\n");
  const std::string catalogue = ReadAll(data / "ARTICLE.DAT");
  Ran r = RunIn(data, "quilop-import", "catalogue reparti.csv");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "reparti e porzioni aggiornati in PRODOTTI.TXT")) << r.output;
  EXPECT_EQ(ReadAll(data / "ARTICLE.DAT"), catalogue);  // the catalogue itself unchanged
  EXPECT_EQ(ReadAll(data / "PRODOTTI.TXT"), "001;CUCINA;120\r\n012;BAR;\r\n020;;0\r\n");
  const Ran out = RunIn(data, "quilop-export", "catalogue");
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_TRUE(Has(out.output, "001,Panino con salamella,5000,CUCINA,120\r\n")) << out.output;
  EXPECT_TRUE(Has(out.output, "002,Panino con porchetta,6000,,\r\n")) << out.output;
  EXPECT_TRUE(Has(out.output, "020,Torta della nonna,3000,,0\r\n")) << out.output;

  // A station that is not in REPARTI.TXT refuses the row, and nothing changes.
  WriteFile((data / "pizzeria.csv").string(), "CODICE,DESCRIZIONE,PREZZO,REPARTO\r\n006,Pizza margherita,7000,PIZZERIA\r\n");
  r = RunIn(data, "quilop-import", "catalogue pizzeria.csv");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "pizzeria.csv, riga 2: il reparto «PIZZERIA» non è tra i reparti di REPARTI.TXT"))
      << r.output;
  EXPECT_EQ(ReadAll(data / "PRODOTTI.TXT"), "001;CUCINA;120\r\n012;BAR;\r\n020;;0\r\n");
}

TEST_F(SpreadsheetTools, ImportIsRefusedWhileADeskUsesTheFolderAndExportIsNot) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--demo");
  WriteFile((data / "nuovo.csv").string(), "CODICE,DESCRIZIONE,PREZZO\nN01,Nuovo,100\n");
  const std::string catalogue = ReadAll(data / "ARTICLE.DAT");
  {
    // The lock a desk holds for its whole run.
    const std::optional<FolderLock> desk = LockDataFolder(data.string());
    ASSERT_TRUE(desk);
    const Ran in = RunIn(data, "quilop-import", "catalogue nuovo.csv");
    EXPECT_EQ(in.status, 3) << in.output;
    EXPECT_TRUE(Has(in.output, "sta usando questa cartella; il listino non è cambiato")) << in.output;
    EXPECT_EQ(ReadAll(data / "ARTICLE.DAT"), catalogue);
    // Reading goes on while the desk sells.
    const Ran out = RunIn(data, "quilop-export", "catalogue");
    EXPECT_EQ(out.status, 0) << out.output;
    EXPECT_TRUE(Has(out.output, "019,Caff\xC3\xA8,1000,,\r\n")) << out.output;
  }
  EXPECT_EQ(RunIn(data, "quilop-import", "catalogue nuovo.csv").status, 0);
}

// The export only reads the catalogue: the file keeps its bytes, its size
// and its times, even one a program made without the description index
// (which the desk makes again at its next opening, and an export opening
// the file for writing made too).
TEST_F(SpreadsheetTools, ExportLeavesTheCatalogueFileAsItWas) {
  const fs::path data = folder.path() / "dati";
  fs::create_directories(data);
  InFolder(data, [] {
    Table products(kProductsFile, kProductsTable, ProductLayout());
    products.CreateIndex(kCodeIndex, false, "CODICE");
    products.Insert(Row{std::string("001"), std::string("Panino"), std::int64_t{350}});
  });
  const std::string path = (data / kProductsFile).string();
  const std::string bytes = ReadAll(path);
  const std::optional<FileStamp> before = StampOf(path);
  ASSERT_TRUE(before);
  for (const char* args : {"catalogue", "catalogue --out listino.csv"}) {
    SCOPED_TRACE(args);
    const Ran out = RunIn(data, "quilop-export", args);
    EXPECT_EQ(out.status, 0) << out.output;
    const std::optional<FileStamp> after = StampOf(path);
    ASSERT_TRUE(after);
    EXPECT_TRUE(before->SameFile(*after));  // the same file, size, modification and change times
    EXPECT_TRUE(ReadAll(path) == bytes);  // (not printed: a table file)
  }
  EXPECT_TRUE(Has(ReadAll(data / "listino.csv"), "001,Panino,350,,\r\n"));
  // Nothing beside it either (no journal).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kProductsFile, "listino.csv"}));
}

// A disk too small for what is written (here a file size limit of 4 KiB):
// each tool says which file it could not write and ends with 1; the file
// that was there stays as it was and no temporary file is left.
TEST_F(SpreadsheetTools, AFullDiskLeavesTheFilesAsTheyWereAndSaysWhich) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--demo");
  std::vector<SaleLineRecord> lines(500, SaleLine("001", "Panino con salamella", 5000));
  InFolder(data, [&] { WriteDay("240695", lines); });
  WriteFile((data / "giorno.csv").string(), "di prima\r\n");
  WriteFile((data / "nuovo.csv").string(), "CODICE,DESCRIZIONE,PREZZO\nN01,Nuovo,100\n");
  const std::string catalogue = ReadAll(data / "ARTICLE.DAT");
  auto limited = [&](const std::string& name, const std::string& args) {
    Ran ran;
    InFolder(data, [&] { ran = Shell("ulimit -f 8; " + Tool(name, args)); });
    return ran;
  };

  Ran r = limited("quilop-export", "day 240695 --out giorno.csv");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "quilop-export: errore 61 (giorno.csv: ")) << r.output;
  r = limited("quilop-import", "catalogue nuovo.csv");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "quilop-import: errore 61 (ARTICLE.DAT.bak: ")) << r.output;
  EXPECT_TRUE(Has(r.output, "il listino non è cambiato")) << r.output;

  EXPECT_EQ(ReadAll(data / "giorno.csv"), "di prima\r\n");
  EXPECT_EQ(ReadAll(data / "ARTICLE.DAT"), catalogue);
  for (const auto& entry : fs::directory_iterator(data))
    EXPECT_EQ(entry.path().string().find("~"), std::string::npos) << entry.path();
}

TEST_F(SpreadsheetTools, WrongUseSaysWhatIsWrongAndWritesNothing) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati");
  const std::string catalogue = ReadAll(data / "ARTICLE.DAT");
  struct Case {
    const char* tool;
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"quilop-export", "", 2, "che cosa?"},
      {"quilop-export", "day", 2, "vuole il giorno"},
      {"quilop-export", "day 310295", 2, "310295 non è un giorno GGMMAA"},
      {"quilop-export", "--sep . catalogue", 2, "--sep vuole ',' o ';'"},
      {"quilop-export", "catalogue --out article.dat", 2, "article.dat è un file della cassa"},
      {"quilop-export", "day 240695", 1, "I dati relativi al 24-06-1995 non esistono! (manca 240695.DAT)"},
      {"quilop-import", "catalogue", 2, "manca il FILE.csv"},
      {"quilop-import", "users x.csv", 2, "si importa il listino"},
      {"quilop-import", "catalogue nessuno.csv", 1, "nessuno.csv non c'è"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    const Ran r = RunIn(data, c.tool, c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(Has(r.output, c.says)) << r.output;
  }
  EXPECT_EQ(ReadAll(data / "ARTICLE.DAT"), catalogue);
  EXPECT_FALSE(fs::exists(data / "240695.DAT"));  // asking for a day makes no file for it

  // Outside a data folder.
  const Ran r = RunIn(folder.path(), "quilop-import", "catalogue x.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.output, "qui non c'è ARTICLE.DAT")) << r.output;
  EXPECT_FALSE(fs::exists(folder.path() / "ARTICLE.DAT"));
}

// Reads the three exports with Python's csv module and prints what they
// say, one figure per line: the sales by product as listed, its total, and
// the same figures worked out from the day's lines alone.
constexpr char kReader[] = R"(import csv, sys
def rows(name):
    with open(name, newline='', encoding='utf-8') as f:
        return list(csv.DictReader(f, delimiter=';'))
day, by_product, days = rows(sys.argv[1]), rows(sys.argv[2]), rows(sys.argv[3])
for r in by_product[:-1]:
    print('product|%s|%s|%d|%d' % (r['CODICE'], r['DESCRIZIONE'], int(r['QUANTV']), int(r['INCASSO'])))
print('total|%d' % int(by_product[-1]['INCASSO']))
sums = {}
takings = 0
for r in day:
    if r['TIPO'] != 'libera':
        takings += int(r['IMPORTO'])
    if r['TIPO'] == 'prodotto' and int(r['QUANTITA']) != 0:
        s = sums.setdefault(r['CODICE'].upper(), [0, 0])
        s[0] += int(r['QUANTITA'])
        s[1] += int(r['IMPORTO'])
for code in sorted(sums):
    print('from-lines|%s|%d|%d' % (code, sums[code][0], sums[code][1]))
print('takings-from-lines|%d' % takings)
for r in days:
    print('day|%s|%s|%s|%s' % (r['DATA'], r['SCONTRINI'], r['RIGHE'], r['INCASSI']))
)";

// A figure of a report, commas between the groups of three digits.
long long Figure(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return std::stoll(text);
}

// The figure as the reports write it.
std::string Thousands(long long value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find('|', from)) != std::string::npos; from = at + 1)
    parts.push_back(line.substr(from, at - from));
  parts.push_back(line.substr(from));
  return parts;
}

TEST_F(SpreadsheetTools, DayFiguresReadBackByPythonAreTheReportsOwn) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  if (Shell("python3 -c 'import csv'").status != 0) GTEST_SKIP() << "python3 is not installed";
  const fs::path data = PrepareDataFolder(folder.path() / "dati");
  // A day past 2,147,483,647 lire, with what makes the kinds of line differ:
  // free lines in any letter case, a deleted receipt, a quantity made 0, a
  // code typed in both letter cases, texts with a separator, quotes and an
  // accent.
  InFolder(data, [] {
    std::vector<SaleLineRecord> lines;
    for (int receipt = 1; receipt <= 300; ++receipt) {
      // Every fourth receipt sells the big prize.
      if (receipt % 4 == 0) lines.push_back(SaleLine("G01", "Gran premio", 1500000000, 1, 1500000000, receipt));
      lines.push_back(SaleLine(receipt % 2 ? "a01" : "A01", "Acqua; naturale", 1000, 2, 2000, receipt));
      lines.push_back(SaleLine("P01", "Pasta, \"fagioli\"", 6000, 1, 6000, receipt));
      lines.push_back(SaleLine("C01", "Caff\x8a", 1000, 3, 3000, receipt));
      if (receipt % 7 == 0) lines.push_back(SaleLine(receipt % 2 ? "som" : "SOM", "Offerta", 5000, 1, 5000, receipt));
      if (receipt % 11 == 0) lines.push_back(CancelledLine("002"));
      if (receipt % 13 == 0) lines.push_back(SaleLine("C01", "Caff\x8a", 1000, 0, 0, receipt));
    }
    WriteDay("240695", lines, 300);
    struct utimbuf june_1995 {804000000, 804000000};
    ::utime("240695.DAT", &june_1995);
  });

  for (const auto& [what, file] : {std::pair{"day 240695", "giorno.csv"}, std::pair{"by-product 240695", "prodotti.csv"},
                                   std::pair{"days", "giorni.csv"}}) {
    const Ran r = RunIn(data, "quilop-export", std::string("--sep ';' --out ") + file + " " + what);
    ASSERT_EQ(r.status, 0) << what << ": " << r.output;
  }
  WriteFile((folder.path() / "reader.py").string(), kReader);
  Ran read;
  InFolder(data, [&] { read = Shell("python3 ../reader.py giorno.csv prodotti.csv giorni.csv"); });
  ASSERT_EQ(read.status, 0) << read.output;

  std::vector<std::vector<std::string>> products;
  std::map<std::string, std::pair<long long, long long>> by_product, from_lines;
  long long total = -1, takings_from_lines = -1;
  std::vector<std::string> day_row;
  for (const std::string& line : Lines(read.output)) {
    const std::vector<std::string> p = Split(line);
    if (p[0] == "product") {
      products.push_back({p[1], p[2], p[3], p[4]});
      by_product[UpperAscii(p[1])] = {std::stoll(p[3]), std::stoll(p[4])};
    } else if (p[0] == "total") {
      total = std::stoll(p[1]);
    } else if (p[0] == "from-lines") {
      from_lines[p[1]] = {std::stoll(p[2]), std::stoll(p[3])};
    } else if (p[0] == "takings-from-lines") {
      takings_from_lines = std::stoll(p[1]);
    } else if (p[0] == "day") {
      day_row = {p[1], p[2], p[3], p[4]};
    }
  }
  // Four products (a01 and A01 are one), and the lines add up to them.
  ASSERT_EQ(products.size(), 4u) << read.output;
  EXPECT_EQ(from_lines, by_product);
  EXPECT_EQ(total, 75LL * 1500000000 + 300 * 2000 + 300 * 6000 + 300 * 3000);

  // The desk's own reports on the same file: the takings on the screen, the
  // sales by product on paper.
  DeskSession desk(data);
  TmuxSession& tmux = desk.tmux();
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  tmux.SendKeys({"KP3"});
  ASSERT_TRUE(tmux.WaitFor("Giorni con vendite")) << tmux.CaptureText();
  auto ask_day = [&] {
    ASSERT_TRUE(tmux.WaitFor("Inserire o confermare la data")) << tmux.CaptureText();
    for (char digit : std::string("24061995")) tmux.SendKeys({std::string("KP") + digit});
    tmux.SendKeys({"KPEnter"});
  };
  tmux.SendKeys({"KP1"});
  ask_day();
  ASSERT_TRUE(tmux.WaitFor("Totale incassi nel giorno 24-06-1995")) << tmux.CaptureText();
  long long takings = -1;
  for (const std::string& row : tmux.Capture()) {
    const std::size_t at = row.find("L. ");
    if (at == std::string::npos) continue;
    const std::size_t from = at + 3;
    const std::size_t end = row.find_first_not_of("0123456789,", from);
    takings = Figure(row.substr(from, end - from));
  }
  tmux.SendKeys({"Enter"});
  tmux.SendKeys({"KP3"});
  ask_day();
  ASSERT_TRUE(tmux.WaitFor("Giorni con vendite")) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(desk.WaitForMainMenu()) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();

  EXPECT_EQ(takings, takings_from_lines);
  EXPECT_EQ(takings, total);  // no line of quantity 0 carries an amount here
  EXPECT_EQ(day_row, (std::vector<std::string>{"24-06-1995", "300", std::to_string(300 * 3 + 75 + 42 + 23),
                                               std::to_string(takings)}));

  // The printed list: "Vendite del", an empty line, heading, rule, a line
  // per product (code at 1, description at 8, quantity at 38, takings
  // ending at 57 or further), the total.
  const std::vector<std::string> printed = Lines(ReadAll(data / "STAMPA.TXT"));  // code page 437
  ASSERT_GE(printed.size(), 5u + products.size()) << ReadAll(data / "STAMPA.TXT");
  ASSERT_EQ(printed[0], "Vendite del 24-06-1995");
  for (std::size_t i = 0; i < products.size(); ++i) {
    const std::string& line = printed[4 + i];
    SCOPED_TRACE(line);
    std::istringstream figures(line.substr(37));
    std::string quantity, incasso;
    figures >> quantity >> incasso;
    EXPECT_EQ((std::vector<std::string>{TrimRight(line.substr(0, 3)), cp437::ToUtf8(TrimRight(line.substr(7, 25))),
                                        std::to_string(Figure(quantity)), std::to_string(Figure(incasso))}),
              products[i]);
  }
  EXPECT_EQ(printed[4 + products.size()], "Totale Incassi: " + Thousands(total));
}

// The commands of the README's section on spreadsheets, run as written:
// from a demo-data/ folder beside build/, as scripts/run.sh leaves them,
// with each example's output as shown.
TEST_F(SpreadsheetTools, TheReadmeCommandsWorkAsWritten) {
  const std::string readme = ReadAll(fs::path(QUILOP_SOURCE_DIR) / "README.md");
  const std::size_t start = readme.find("\n## Spreadsheets\n");
  ASSERT_NE(start, std::string::npos);
  const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);

  // The indented commands of the first block, and each "$ command" example
  // with the output under it.
  std::string commands;
  struct Example {
    std::string command, output;
  };
  std::vector<Example> examples;
  bool in_example = false;
  for (const std::string& line : Lines(section)) {
    if (line == "```text") {
      in_example = true;
      examples.push_back({});
    } else if (in_example && line == "```") {
      in_example = false;
    } else if (in_example && examples.back().command.empty()) {
      ASSERT_EQ(line.rfind("$ ", 0), 0u) << line;
      examples.back().command = line.substr(2);
    } else if (in_example) {
      examples.back().output += line + "\n";
    } else if (examples.empty() && line.rfind("    ", 0) == 0) {
      commands += line.substr(4) + "\n";
    }
  }
  ASSERT_NE(commands, "");
  ASSERT_EQ(examples.size(), 2u);

  fs::create_symlink(TmuxSession::Program("quilop-export").parent_path(), folder.path() / "build");
  const fs::path data = PrepareDataFolder(folder.path() / "demo-data", "--demo");
  InFolder(data, [] {
    WriteDay("240695", {SaleLine("001", "Panino con salamella", 5000, 2), SaleLine("a10", "Caff\x8a", 1000),
                        SaleLine("G01", "Gran premio", 2000000000), SaleLine("G01", "Gran premio", 2000000000)});
  });

  Ran ran;
  InFolder(folder.path(), [&] { ran = Shell("sh -e -c " + Quoted(commands)); });
  EXPECT_EQ(ran.status, 0) << commands << ran.output;
  EXPECT_TRUE(fs::exists(data / "listino.csv"));
  EXPECT_TRUE(fs::exists(data / "giorno.csv"));

  // The file the import example reads: row 4 holds the code 999, row 7 a
  // price with a thousands point.
  WriteFile((data / "listino.csv").string(),
            "CODICE,DESCRIZIONE,PREZZO\r\n001,Panino,5000\r\n002,Pizza,6000\r\n999,Chiusura,0\r\n"
            "003,Birra,3000\r\n004,Vino,2000\r\n005,Acqua,1.500\r\n");
  for (const Example& e : examples) {
    SCOPED_TRACE(e.command);
    InFolder(data, [&] { ran = Shell(e.command); });
    std::string output;
    for (const std::string& line : Lines(ran.output)) output += line + "\n";
    EXPECT_EQ(output, e.output);
  }
}

}  // namespace
}  // namespace quilop::testing
