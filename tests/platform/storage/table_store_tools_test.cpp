// The table files as the tools an organiser has see them: the sqlite3 shell
// checks and changes them, Python reads them. Both are installed by
// scripts/install-deps.sh (Debian packages sqlite3 and python3).

#include <cstdio>

#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "platform/storage/table_store.h"
#include "platform/storage/table_store_fixture.h"

namespace quilop {
namespace {

using testing::Ran;
using testing::WriteFile;

// What the sqlite3 shell prints for the SQL (given on its standard input).
Ran Sqlite(const std::string& file, const std::string& sql) {
  WriteFile("shell.sql", sql);
  Ran ran = testing::Shell("sqlite3 " + file + " <shell.sql");
  std::remove("shell.sql");
  return ran;
}

Layout CatalogueLayout() {
  return {{"CODICE", ColumnType::kText, 3}, {"DESCRIZIONE", ColumnType::kText, 25}, {"PREZZO", ColumnType::kInt32, 0}};
}

Table OpenCatalogue() { return Table("ARTICLE.DAT", "tabella", CatalogueLayout()); }

Row Product(std::string code, std::string description, std::int64_t price) {
  return {std::move(code), std::move(description), price};
}

class TableToolsTest : public TableStoreTest {};

TEST_F(TableToolsTest, TheShellChecksEveryKindOfFileTheStoreWrites) {
  {
    Table t = Filled({});
    t.CreateIndex("Price", true, "PRICE");
    t.CreateIndex("Share", false, "SHARE");
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (int i = 0; i < 200; ++i)
      t.Insert({all.substr(static_cast<std::size_t>(i), 3), all.substr(static_cast<std::size_t>(i) % 226, 30),
                std::int64_t{i}, std::int64_t{-i}, i / 7.0});
    t.SelectIndex("Name");
    for (int i = 0; i < 50; ++i) {
      t.Update(Item("Upd", "Caffè "_cp + std::to_string(i), 1000 + i));
      t.MoveNext();
      t.Delete();
    }
  }
  {
    Table batched("BATCH.DAT", "Tabella", ItemLayout());
    Table::Batch batch(batched);
    batched.CreateIndex("Name", false, "NAME");
    for (int i = 0; i < 100; ++i) batched.Insert(Item("B", "Città "_cp + std::to_string(i)));
    batch.Commit();
  }
  Table work("WORK.TMP", "tabella", ItemLayout(), TableOptions{.scratch = true});
  work.CreateIndex("Code", false, "CODE");
  for (int i = 0; i < 100; ++i) work.Insert(Item(std::to_string(i), "più"_cp));

  for (const char* file : {"ITEMS.DAT", "BATCH.DAT", "WORK.TMP"}) {
    const Ran ran = Sqlite(file, "PRAGMA integrity_check;\n");
    EXPECT_EQ(ran.output, "ok\n") << file;
    EXPECT_EQ(ran.status, 0) << file;
  }
}

// Python's sqlite3 raises on a text that is not UTF-8; every row must come
// back, each character the one the screen shows for its byte.
TEST_F(TableToolsTest, PythonReadsEveryRowOfACatalogueWithItsAccents) {
  std::vector<Row> rows = {Product("019", "Caffè"_cp, 1000), Product("B01", "Babà al rum"_cp, 3500),
                           Product("C01", "Crème brûlée"_cp, 4000), Product("P01", "Più gnocchi, perché no"_cp, 6000),
                           Product("Ç99"_cp, "ÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑ"_cp, -1)};
  // And every other byte of the code page, 25 to a description.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t i = 0; i < all.size(); i += 25)
    rows.push_back(Product("X" + std::to_string(i / 25), all.substr(i, 25), static_cast<std::int64_t>(i)));
  {
    Table t = OpenCatalogue();
    t.CreateIndex("Codice", false, "CODICE");
    t.CreateIndex("Descrizione", false, "DESCRIZIONE");
    for (const Row& r : rows) t.Insert(r);
  }
  WriteFile("read.py",
            "import sqlite3, sys\n"
            "sys.stdout.reconfigure(encoding='utf-8')\n"
            "con = sqlite3.connect('file:ARTICLE.DAT?mode=ro', uri=True)\n"
            "for code, description, price in con.execute(\n"
            "        'SELECT CODICE, DESCRIZIONE, PREZZO FROM tabella ORDER BY _seq'):\n"
            "    print(f'{code}|{description}|{price}')\n");
  std::string expected;
  for (const Row& r : rows) {
    const std::string description = PadRight(TextOf(r[1]), 25);
    // Byte 0 has no glyph; the file holds the symbol for null in its place.
    std::string shown;
    for (char c : description) shown += c == '\0' ? std::string("\u2400") : cp437::ToUtf8(std::string(1, c));
    expected += cp437::ToUtf8(PadRight(TextOf(r[0]), 3)) + "|" + shown + "|" + std::to_string(IntOf(r[2])) + "\n";
  }
  const Ran ran = testing::Shell("python3 read.py");
  EXPECT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(ran.output, expected);
}

// With the desk stopped, a row added or changed with the shell is in its
// place in both orders; a text the shell gets wrong is refused by the file
// itself.
TEST_F(TableToolsTest, RowsWrittenWithTheShellAreInTheirPlaceForTheStore) {
  {
    Table t = OpenCatalogue();
    t.CreateIndex("Codice", false, "CODICE");
    t.CreateIndex("Descrizione", false, "DESCRIZIONE");
    t.Insert(Product("A01", "Acqua naturale", 1000));
    t.Insert(Product("C03", "Caffè"_cp, 1000));
    t.Insert(Product("D04", "Dolce della casa", 3000));
    t.Insert(Product("Z09", "Zucchero filato", 2000));
  }
  Ran ran = Sqlite("ARTICLE.DAT",
                  "INSERT INTO tabella(CODICE, DESCRIZIONE, PREZZO) VALUES('b05', printf('%!-25s', 'Babà al rum'), 3500);\n"
                  "INSERT INTO tabella(CODICE, DESCRIZIONE, PREZZO) VALUES('E06', printf('%!-25s', 'Prezzo in €'), 1);\n"
                  "UPDATE tabella SET CODICE = 'a02' WHERE CODICE = 'D04';\n"
                  "DELETE FROM tabella WHERE CODICE = 'Z09';\n"
                  "PRAGMA integrity_check;\n");
  EXPECT_EQ(ran.output, "ok\n");
  // A text not padded to its width, and one too wide, in characters.
  for (const char* text : {"'Babà'", "printf('%!-26s', 'Babà')"}) {
    ran = Sqlite("ARTICLE.DAT", std::string("INSERT INTO tabella(CODICE, DESCRIZIONE, PREZZO) VALUES('X01', ") + text +
                                   ", 1);\n");
    EXPECT_NE(ran.output.find("CHECK constraint failed"), std::string::npos) << text << ": " << ran.output;
  }

  Table t = OpenCatalogue();
  t.SelectIndex("Codice");
  EXPECT_EQ(Forwards(t, 0), (Names{"A01", "a02", "b05", "C03", "E06"}));
  t.SelectIndex("Descrizione");
  EXPECT_EQ(Forwards(t, 1), (Names{"Acqua naturale", "Babà al rum"_cp, "Caffè"_cp, "Dolce della casa",
                                   "Prezzo in ?"}));
  t.SeekEqual(std::string("BABÀ AL RUM"_cp));
  EXPECT_FALSE(t.HasCurrent());  // à is not a to z: its case counts
  t.SeekEqual(std::string("BABà AL RUM"_cp));
  ASSERT_TRUE(t.HasCurrent());
  EXPECT_EQ(TextOf(t.Retrieve()[0]), "b05");
}

}  // namespace
}  // namespace quilop
