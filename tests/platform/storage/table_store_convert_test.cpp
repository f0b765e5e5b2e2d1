// A file of the store's first layout (texts as raw code page 437 bytes,
// text indexes collated with the program's own FOLD_AZ) is converted when
// it is opened: the same records, the same indexes, a file no different
// from one made new, and nothing changed when the open fails.
#include <sqlite3.h>

#include <string_view>

#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "platform/storage/table_store.h"
#include "platform/storage/table_store_fixture.h"

namespace quilop {
namespace {

using testing::ReadFile;

// The first layout's collation, made again here: a to z as A to Z, every
// other byte as itself.
int FoldAz(void*, int n1, const void* p1, int n2, const void* p2) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  const auto* a = static_cast<const unsigned char*>(p1);
  const auto* b = static_cast<const unsigned char*>(p2);
  for (int i = 0; i < n1 && i < n2; ++i)
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
  return n1 == n2 ? 0 : n1 < n2 ? -1 : 1;
}

struct OldRow {
  std::int64_t seq;
  std::string code, name;  // code page 437
  std::int64_t price, qty;
  double share;
};

// ITEMS.DAT as the first layout made it for ItemLayout(), with the indexes
// Code and Name on the texts and a unique Price.
void MakeFirstLayoutFile(const std::vector<OldRow>& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("ITEMS.DAT", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_create_collation(db, "FOLD_AZ", SQLITE_UTF8, nullptr, FoldAz), SQLITE_OK);
  const char* schema =
      "PRAGMA application_id = 1364476492; PRAGMA user_version = 1;"
      "CREATE TABLE store_layout(table_name TEXT NOT NULL, position INTEGER NOT NULL, "
      "name TEXT NOT NULL, kind TEXT NOT NULL, width INTEGER NOT NULL, "
      "PRIMARY KEY(table_name, position)) STRICT;"
      "CREATE TABLE \"tabella\"(\"_seq\" INTEGER PRIMARY KEY, "
      "\"CODE\" TEXT NOT NULL CHECK(length(CAST(\"CODE\" AS BLOB)) = 3), "
      "\"NAME\" TEXT NOT NULL CHECK(length(CAST(\"NAME\" AS BLOB)) = 30), "
      "\"PRICE\" INTEGER NOT NULL CHECK(\"PRICE\" BETWEEN -2147483648 AND 2147483647), "
      "\"QTY\" INTEGER NOT NULL CHECK(\"QTY\" BETWEEN -32768 AND 32767), "
      "\"SHARE\" REAL NOT NULL) STRICT;"
      "INSERT INTO store_layout VALUES('tabella', 0, 'CODE', 'text', 3), ('tabella', 1, 'NAME', 'text', 30), "
      "('tabella', 2, 'PRICE', 'int32', 0), ('tabella', 3, 'QTY', 'int16', 0), "
      "('tabella', 4, 'SHARE', 'double', 0);"
      "CREATE INDEX \"tabella.Code\" ON \"tabella\"(\"CODE\" COLLATE FOLD_AZ);"
      "CREATE INDEX \"tabella.Name\" ON \"tabella\"(\"NAME\" COLLATE FOLD_AZ);"
      "CREATE UNIQUE INDEX \"tabella.Price\" ON \"tabella\"(\"PRICE\");";
  ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO tabella VALUES(?1, ?2, ?3, ?4, ?5, ?6)", -1, &st, nullptr),
            SQLITE_OK);
  for (const OldRow& r : rows) {
    const std::string code = PadRight(r.code, 3), name = PadRight(r.name, 30);
    sqlite3_bind_int64(st, 1, r.seq);
    // The bytes as they are, the way the first layout bound them.
    sqlite3_bind_text(st, 2, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, r.price);
    sqlite3_bind_int64(st, 5, r.qty);
    sqlite3_bind_double(st, 6, r.share);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

Row Expected(const OldRow& r) { return {PadRight(r.code, 3), PadRight(r.name, 30), r.price, r.qty, r.share}; }

// The gaps in _seq are rows deleted before; A10 and a10 are equal keys in
// the order of their insertion.
const std::vector<OldRow>& OldRows() {
  static const std::vector<OldRow> rows = {
      {1, "A10", "Caffè"_cp, 1000, 1, 0.0},
      {2, "b20", "Birra media", 3000, 0, 0.0},
      {4, "a10", "caffè corretto"_cp, 1500, -3, 0.5},
      {7, "É01"_cp, "Élite"_cp + " \x01 \x7f \xdb", 2000, 0, 0.0},
      {9, "Z99", "zuppa", -5, 32767, 0.25},
  };
  return rows;
}

class TableConversionTest : public TableStoreTest {};

TEST_F(TableConversionTest, AFileOfTheFirstLayoutOpensConvertedWithTheSameRecords) {
  MakeFirstLayoutFile(OldRows());
  const auto& old = OldRows();
  {
    Table t = OpenItems();
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_EQ(Rows(t, "Code"),
              (std::vector<Row>{Expected(old[0]), Expected(old[2]), Expected(old[1]), Expected(old[4]),
                                Expected(old[3])}));
    EXPECT_EQ(Rows(t, "name"),
              (std::vector<Row>{Expected(old[1]), Expected(old[0]), Expected(old[2]), Expected(old[4]),
                                Expected(old[3])}));
    EXPECT_EQ(Rows(t, "PRICE").front(), Expected(old[4]));
    // Unique as it was; a new record still comes after every one there.
    EXPECT_EQ(FailureOf([&] { t.Insert(Item("X", "x", 1000)); }), failure::kDuplicateKey);
    t.SelectIndex("Code");
    t.Insert(Item("A10", "new", 1));
    t.SeekEqual(std::string("a10"));
    EXPECT_EQ(Forwards(t).at(2), "new");
  }
  // The file now needs nothing of the program's: a plain connection checks
  // it, and it reads as UTF-8.
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "PRAGMA user_version"), (Names{"2"}));
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "PRAGMA integrity_check"), (Names{"ok"}));
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "SELECT rtrim(NAME) FROM tabella WHERE _seq = 7"),
            (Names{"Élite ☺ ⌂ █"}));
  EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT"}));
}

// A converted file is the same as one made new: its tables, its indexes and
// its layout record.
TEST_F(TableConversionTest, AConvertedFileIsLikeANewOne) {
  MakeFirstLayoutFile(OldRows());
  { OpenItems(); }
  {
    Table fresh = OpenItems("FRESH.DAT");
    fresh.CreateIndex("Code", false, "CODE");
    fresh.CreateIndex("Name", false, "NAME");
    fresh.CreateIndex("Price", true, "PRICE");
  }
  for (const char* sql : {"SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name",
                          "SELECT * FROM store_layout ORDER BY position", "PRAGMA application_id",
                          "PRAGMA user_version"})
    EXPECT_EQ(PlainQuery("ITEMS.DAT", sql), PlainQuery("FRESH.DAT", sql)) << sql;
}

// The conversion is part of the open: an open that fails leaves the file
// exactly as it was, still of the first layout.
TEST_F(TableConversionTest, AnOpenThatFailsConvertsNothing) {
  MakeFirstLayoutFile(OldRows());
  const std::string before = ReadFile("ITEMS.DAT");
  Layout wider = ItemLayout();
  wider[1].width = 31;
  struct Case {
    const char* what;
    std::function<void()> open;
    int number;
  };
  const Case cases[] = {
      {"another layout", [&] { Table("ITEMS.DAT", "tabella", wider); }, failure::kBadColumn},
      {"another table", [] { Table("ITEMS.DAT", "other", ItemLayout()); }, failure::kTableNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.open), c.number) << c.what;
    EXPECT_EQ(ReadFile("ITEMS.DAT"), before) << c.what;
    EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT"})) << c.what;
  }
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "PRAGMA user_version"), (Names{"1"}));
}

}  // namespace
}  // namespace quilop
