#include "platform/storage/table_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <limits>

#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/storage/table_store_fixture.h"

namespace quilop {
namespace {

using testing::ReadFile;
using testing::WriteFile;

TEST_F(TableStoreTest, EmptyTableHasBothFlagsWhateverTheMove) {
  Table t = Filled({});
  t.SelectIndex("Code");
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  EXPECT_FALSE(t.HasCurrent());
  for (auto move : {&Table::MoveFirst, &Table::MoveLast, &Table::MoveNext, &Table::MovePrevious}) {
    (t.*move)();
    EXPECT_TRUE(t.Bof() && t.Eof());
  }
  t.SeekGreaterOrEqual(std::string(""));
  EXPECT_TRUE(t.Bof() && t.Eof());
  EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(TableStoreTest, MovingPastEitherEndAndBack) {
  Table t = Filled({{"B02", "b"}, {"A01", "a"}, {"C03", "c"}});
  t.SelectIndex("Code");
  EXPECT_EQ(At(t), "a");  // selecting makes the first current
  t.MoveLast();
  EXPECT_EQ(At(t), "c");
  t.MoveNext();
  EXPECT_TRUE(t.Eof());
  EXPECT_FALSE(t.Bof());
  t.MoveNext();  // staying past the end
  EXPECT_TRUE(t.Eof());
  t.MovePrevious();
  EXPECT_EQ(At(t), "c");

  t.MoveFirst();
  t.MovePrevious();
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  t.MovePrevious();
  EXPECT_TRUE(t.Bof());
  t.MoveNext();
  EXPECT_EQ(At(t), "a");
}

TEST_F(TableStoreTest, EqualKeysKeepTheOrderOfInsertionBothWays) {
  Table t = Filled({{"K", "1"}, {"A", "a"}, {"k", "2"}, {"Z", "z"}, {"K  ", "3"}, {"k", "4"}});
  t.SelectIndex("Code");
  EXPECT_EQ(Forwards(t), (Names{"a", "1", "2", "3", "4", "z"}));
  EXPECT_EQ(Backwards(t), (Names{"z", "4", "3", "2", "1", "a"}));
  // Stepping from the middle of a run of equal keys.
  t.SeekEqual(std::string("k"));
  EXPECT_EQ(At(t), "1");
  t.MoveNext();
  t.MoveNext();
  EXPECT_EQ(At(t), "3");
  t.MovePrevious();
  EXPECT_EQ(At(t), "2");
}

// The order tells folding to upper case (a..z taken as A..Z, every other
// character itself) from SQLite's NOCASE, which folds to lower case and
// would put [ and _ before the letters. Beyond ASCII the order is that of
// the Unicode code points, not of the code page 437 bytes: É (U+00C9, byte
// 0x90) before é (U+00E9, 0x82) before ü (U+00FC, 0x81), and the glyph of
// byte 1 (U+263A) after them all.
TEST_F(TableStoreTest, TextKeysFoldOnlyAToZToUpperCase) {
  const std::string e_acute = "é"_cp, E_acute = "É"_cp, u_umlaut = "ü"_cp;
  Table t = Filled({{"_", "underscore"},
                    {"z", "small z"},
                    {"\x01", "smiling face"},
                    {"[", "bracket"},
                    {u_umlaut, "u umlaut"},
                    {"Z", "capital Z"},
                    {"a", "small a"},
                    {"@", "at"},
                    {"`", "backtick"},
                    {E_acute, "E acute"},
                    {e_acute, "e acute"},
                    {"{", "brace"}});
  t.SelectIndex("Code");
  EXPECT_EQ(Forwards(t), (Names{"at", "small a", "small z", "capital Z", "bracket", "underscore", "backtick",
                                "brace", "E acute", "e acute", "u umlaut", "smiling face"}));
  EXPECT_EQ(Backwards(t).front(), "smiling face");
  // Letters beyond a..z keep their case: é does not find É.
  t.SeekEqual(E_acute);
  EXPECT_EQ(At(t), "E acute");
  t.SeekEqual(std::string("A"));
  EXPECT_EQ(At(t), "small a");
}

TEST_F(TableStoreTest, SeeksIgnoreLetterCaseAndPadShortKeys) {
  Table t = Filled({{"001", "Mario"}, {"000", "Supervisor"}, {"002", "Anna"}});
  t.SelectIndex("Name");
  struct Case {
    std::string key;
    bool equal;  // seek-equal, else greater-or-equal
    std::string found;
  };
  const Case cases[] = {
      {"Supervisor", true, "Supervisor"},  // 10 characters in a 30-character column
      {"SUPERVISOR", true, "Supervisor"},
      {"supervisor                         ", true, "Supervisor"},  // blanks past the width
      {"Super", true, "<eof>"},
      {"Super", false, "Supervisor"},
      {"m", false, "Mario"},
      {"", false, "Anna"},
      {"mario x", false, "Supervisor"},
      {"Supervisor" + std::string(20, ' ') + "!", false, "<eof>"},  // longer than any record
      {"zz", false, "<eof>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key '" + c.key + "'");
    if (c.equal)
      t.SeekEqual(c.key);
    else
      t.SeekGreaterOrEqual(c.key);
    EXPECT_EQ(At(t), c.found);
    if (c.found == "<eof>") {
      EXPECT_FALSE(t.Bof());
    }
  }
  // After a seek that found nothing, previous returns to the last record.
  t.SeekGreaterOrEqual(std::string("zz"));
  t.MovePrevious();
  EXPECT_EQ(At(t), "Supervisor");
}

TEST_F(TableStoreTest, NumberKeysSeekInNumericOrder) {
  Table t = OpenItems();
  t.CreateIndex("Price", false, "PRICE");
  for (std::int64_t p : {100, -5, 20, 3000}) t.Insert(Item("P", std::to_string(p), p));
  t.SelectIndex("PRICE");
  EXPECT_EQ(Forwards(t), (Names{"-5", "20", "100", "3000"}));
  t.SeekGreaterOrEqual(std::int64_t{21});
  EXPECT_EQ(At(t), "100");
  t.SeekEqual(std::int64_t{1} << 40);  // beyond the column's range: simply not there
  EXPECT_TRUE(t.Eof());
}

TEST_F(TableStoreTest, UpdateKeepsTheRecordCurrentAtItsNewPlace) {
  Table t = Filled({{"A", "Anna"}, {"B", "Bruno"}, {"C", "Carla"}, {"D", "Dario"}});
  t.SelectIndex("Name");
  t.SeekEqual(std::string("Bruno"));
  t.Update(Item("B", "Zeno"));
  EXPECT_EQ(At(t), "Zeno");
  t.MovePrevious();  // from its new place, the last
  EXPECT_EQ(At(t), "Dario");
  t.MoveNext();
  EXPECT_EQ(At(t), "Zeno");
  t.MoveNext();
  EXPECT_TRUE(t.Eof());

  // A change that keeps the key keeps the place among equal keys.
  t.SelectIndex("Code");
  t.SeekEqual(std::string("c"));
  t.Update(Item("C", "Carla", 500));
  EXPECT_EQ(IntOf(t.Retrieve()[2]), 500);
  t.MoveNext();
  EXPECT_EQ(At(t), "Dario");
}

TEST_F(TableStoreTest, InsertMakesTheNewRecordCurrent) {
  Table t = Filled({{"A", "Anna"}, {"C", "Carla"}});
  t.SelectIndex("Name");
  t.Insert(Item("B", "Bruno"));
  EXPECT_EQ(At(t), "Bruno");
  t.MoveNext();
  EXPECT_EQ(At(t), "Carla");
  EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(TableStoreTest, DeleteMakesTheFollowingRecordCurrent) {
  Table t = Filled({{"A", "Anna"}, {"B", "Bruno"}, {"C", "Carla"}});
  t.SelectIndex("Name");
  t.SeekEqual(std::string("Bruno"));
  t.Delete();
  EXPECT_EQ(At(t), "Carla");
  t.Delete();  // the last one
  EXPECT_TRUE(t.Eof());
  EXPECT_FALSE(t.Bof());
  t.MovePrevious();
  EXPECT_EQ(At(t), "Anna");
  t.Delete();  // the only one left
  EXPECT_TRUE(t.Eof() && t.Bof());
  EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(TableStoreTest, DeleteInARunOfEqualKeys) {
  Table t = Filled({{"K", "1"}, {"K", "2"}, {"K", "3"}});
  t.SelectIndex("Code");
  t.MoveNext();
  t.Delete();
  EXPECT_EQ(At(t), "3");
  t.MovePrevious();
  EXPECT_EQ(At(t), "1");
}

TEST_F(TableStoreTest, FieldsComeBackPaddedCutAndByteForByte) {
  Table t = Filled({});
  std::string bytes = "\x01\x82\x90\xb0\xdb\xff";  // code page 437, not UTF-8
  t.Insert({std::string("ABCDE"), bytes, std::int64_t{-2147483648LL}, std::int64_t{32767}, std::int64_t{3}});
  Row row = t.Retrieve();
  EXPECT_EQ(TextOf(row[0]), "ABC");
  EXPECT_EQ(TextOf(row[1]), bytes + std::string(24, ' '));
  EXPECT_EQ(IntOf(row[2]), -2147483648LL);
  EXPECT_EQ(IntOf(row[3]), 32767);
  EXPECT_EQ(DoubleOf(row[4]), 3.0);
  t.Update({std::string(""), std::string(40, 'n'), std::int64_t{0}, std::int64_t{-32768}, 0.25});
  row = t.Retrieve();
  EXPECT_EQ(TextOf(row[0]), "   ");
  EXPECT_EQ(TextOf(row[1]), std::string(30, 'n'));
  EXPECT_EQ(DoubleOf(row[4]), 0.25);
}

// Every code page 437 byte, the control codes and 0 included, goes into the
// file as one character and comes back as the byte it was.
TEST_F(TableStoreTest, EveryByteComesBackAsItWent) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const Layout layout = {{"BYTES", ColumnType::kText, 256}, {"N", ColumnType::kInt16, 0}};
  {
    Table t("BYTES.DAT", "tabella", layout);
    t.CreateIndex("Bytes", false, "BYTES");
    t.Insert({all, std::int64_t{1}});
    t.Insert({std::string(256, 'x'), std::int64_t{2}});
  }
  Table t("BYTES.DAT", "tabella", layout);
  t.SelectIndex("Bytes");
  t.SeekEqual(all);
  ASSERT_TRUE(t.HasCurrent());
  EXPECT_EQ(TextOf(t.Retrieve()[0]), all);
  EXPECT_EQ(IntOf(t.Retrieve()[1]), 1);
  // One character a byte, and the whole text valid UTF-8 (what Python and
  // every other reader of the file expect).
  EXPECT_EQ(PlainQuery("BYTES.DAT", "SELECT length(BYTES) FROM tabella WHERE N = 1"), (Names{"256"}));
  std::string stored = PlainQuery("BYTES.DAT", "SELECT BYTES FROM tabella WHERE N = 1").front();
  EXPECT_TRUE(cp437::LooksLikeUtf8(stored));
  EXPECT_EQ(stored.find('\0'), std::string::npos);
}

TEST_F(TableStoreTest, ReopeningKeepsRecordsAndIndexes) {
  {
    Table t = Filled({{"B", "Bruno"}, {"A", "Anna"}});
  }
  Table t(std::string("items.dat"), "TABELLA", ItemLayout());  // names in another case
  EXPECT_EQ(t.RecordCount(), 2);
  t.SelectIndex("name");
  EXPECT_EQ(t.CurrentIndexName(), "Name");
  EXPECT_EQ(Forwards(t), (Names{"Anna", "Bruno"}));
  t.SelectIndex("CODE");
  EXPECT_EQ(t.CurrentIndexName(), "Code");
  EXPECT_EQ(Forwards(t, 0), (Names{"A", "B"}));
  t.CreateIndex("code", false, "CODE");  // already there: nothing happens
  EXPECT_FALSE(fs::exists("items.dat"));  // the existing file was opened, no new one made
}

TEST_F(TableStoreTest, AMissingOrEmptyFileGivesAnEmptyTableWithoutIndexes) {
  WriteFile("EMPTY.DAT", "");
  for (const char* name : {"NEW.DAT", "EMPTY.DAT"}) {
    Table t = OpenItems(name);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(FailureOf([&] { t.SelectIndex("Code"); }), failure::kIndexNotFound);
    EXPECT_EQ(t.CurrentIndexName(), "");
    t.Insert(Item("A"));
  }
}

TEST_F(TableStoreTest, ANewFileTakesTheGivenMode) {
  ::umask(022);
  Table t("SECRET.DAT", "t", ItemLayout(), 0600);
  t.Insert(Item("A"));
  struct stat st;
  ASSERT_EQ(::stat("SECRET.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TableStoreTest, MisuseRaisesItsOwnFailure) {
  Table t = Filled({{"A", "Anna"}});
  Table no_index = OpenItems("OTHER.DAT");
  no_index.Insert(Item("A"));
  struct Case {
    const char* what;
    std::function<void()> op;
    int number;
  };
  const Case cases[] = {
      {"unknown index", [&] { t.SelectIndex("Prezzo"); }, failure::kIndexNotFound},
      {"move without an index", [&] { no_index.MoveNext(); }, failure::kIndexNotFound},
      {"seek without an index", [&] { no_index.SeekEqual(std::string("A")); }, failure::kIndexNotFound},
      {"index on an unknown column", [&] { t.CreateIndex("X", false, "PREZZO"); }, failure::kBadColumn},
      {"index name taken on another column", [&] { t.CreateIndex("code", false, "NAME"); }, failure::kBadColumn},
      {"record too short", [&] { t.Insert({std::string("A")}); }, failure::kBadColumn},
      {"text where a number goes",
       [&] { t.Insert({std::string("A"), std::string("b"), std::string("1"), std::int64_t{0}, 0.0}); },
       failure::kBadColumn},
      {"number where a text goes",
       [&] { t.Insert({std::int64_t{1}, std::string("b"), std::int64_t{1}, std::int64_t{0}, 0.0}); },
       failure::kBadColumn},
      {"double where a whole number goes",
       [&] { t.Insert({std::string("A"), std::string("b"), 1.5, std::int64_t{0}, 0.0}); }, failure::kBadColumn},
      {"seek key of the wrong kind", [&] { t.SelectIndex("Code"); t.SeekEqual(std::int64_t{1}); },
       failure::kBadColumn},
      {"16-bit overflow",
       [&] { t.Insert({std::string("A"), std::string("b"), std::int64_t{0}, std::int64_t{32768}, 0.0}); },
       failure::kOverflow},
      {"32-bit overflow",
       [&] { t.Insert({std::string("A"), std::string("b"), std::int64_t{2147483648LL}, std::int64_t{0}, 0.0}); },
       failure::kOverflow},
      {"retrieve past the end", [&] { t.SelectIndex("Code"); t.MoveNext(); t.Retrieve(); },
       failure::kNoCurrentRecord},
      {"update before the beginning", [&] { t.SelectIndex("Code"); t.MovePrevious(); t.Update(Item("B")); },
       failure::kNoCurrentRecord},
      {"delete after a failed seek", [&] { t.SelectIndex("Code"); t.SeekEqual(std::string("Q")); t.Delete(); },
       failure::kNoCurrentRecord},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOf(c.op), c.number) << c.what;
  EXPECT_EQ(t.RecordCount(), 1);  // nothing half-done was stored
  t.SelectIndex("Code");
  EXPECT_EQ(At(t), "Anna");

  Table closed = OpenItems();
  closed.Close();
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(FailureOf([&] { closed.MoveFirst(); }), failure::kBadFileNumber);
}

TEST_F(TableStoreTest, WithoutAnIndexRecordsStillGoInAndOut) {
  Table t = OpenItems();
  t.Insert(Item("A", "Anna"));
  t.Insert(Item("B", "Bruno"));
  EXPECT_EQ(At(t), "Bruno");
  t.Update(Item("B", "Beppe"));
  EXPECT_EQ(At(t), "Beppe");
  t.Delete();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(TableStoreTest, FilesThatAreNotTableFilesAreRefused) {
  const std::string text = "CODICE;DESCRIZIONE;PREZZO\r\nA10;Panino;3000\r\n";
  WriteFile("TEXT.DAT", text);
  EXPECT_EQ(FailureOf([] { OpenItems("TEXT.DAT"); }), failure::kNotATableFile);
  EXPECT_EQ(ReadFile("TEXT.DAT"), text);  // left as it was

  // A database of somebody else's.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("FOREIGN.DAT", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE tabella(x); INSERT INTO tabella VALUES(1)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const std::string foreign = ReadFile("FOREIGN.DAT");
  EXPECT_EQ(FailureOf([] { OpenItems("FOREIGN.DAT"); }), failure::kNotATableFile);
  EXPECT_EQ(ReadFile("FOREIGN.DAT"), foreign);

  // A table file cut short.
  {
    Table t = Filled({});
    for (int i = 0; i < 300; ++i) t.Insert(Item("A", std::to_string(i)));
  }
  std::string whole = ReadFile("ITEMS.DAT");
  WriteFile("ITEMS.DAT", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(FailureOf([] { OpenItems("ITEMS.DAT"); }), failure::kNotATableFile);

  // A file cut inside its header, down to one byte (which SQLite itself
  // would take for an empty database), is left as it is.
  for (std::size_t size : {1, 2, 60, 100, 511}) {
    const std::string cut = whole.substr(0, size);
    WriteFile("ITEMS.DAT", cut);
    EXPECT_EQ(FailureOf([] { OpenItems("ITEMS.DAT"); }), failure::kNotATableFile) << size << " bytes";
    EXPECT_EQ(ReadFile("ITEMS.DAT"), cut) << size << " bytes";
  }

  // One byte flipped: the type of each b-tree page in turn.
  const std::size_t page = 4096;
  ASSERT_EQ(whole.size() % page, 0u);
  for (std::size_t p = 1; p < whole.size() / page; ++p) {
    std::string damaged = whole;
    damaged[p * page] = static_cast<char>(damaged[p * page] ^ 0xFF);
    WriteFile("ITEMS.DAT", damaged);
    EXPECT_EQ(FailureOf([] { OpenItems("ITEMS.DAT"); }), failure::kNotATableFile) << "page " << p + 1;
  }

  // Our own file, asked for a table it does not hold.
  { Table t = OpenItems("ONE.DAT"); }
  EXPECT_EQ(FailureOf([] { Table("ONE.DAT", "other", ItemLayout()); }), failure::kTableNotFound);
}

TEST_F(TableStoreTest, ALayoutThatDiffersFromTheFileIsRefused) {
  { Filled({{"A", "Anna"}}); }
  Layout wider = ItemLayout();
  wider[1].width = 31;
  Layout narrower_kind = ItemLayout();
  narrower_kind[3].type = ColumnType::kInt32;
  Layout renamed = ItemLayout();
  renamed[0].name = "CODICE";
  Layout longer = ItemLayout();
  longer.push_back({"EXTRA", ColumnType::kInt16, 0});
  Layout shorter = ItemLayout();
  shorter.pop_back();
  for (const Layout& l : {wider, narrower_kind, renamed, longer, shorter})
    EXPECT_EQ(FailureOf([&] { Table("ITEMS.DAT", "tabella", l); }), failure::kBadColumn);
  Table t = OpenItems();  // and the file is as it was
  EXPECT_EQ(t.RecordCount(), 1);
}

// A nested record flattened in place may repeat a column name.
TEST_F(TableStoreTest, RepeatedColumnNamesAreKeptApart) {
  Layout work = {{"CODICE", ColumnType::kText, 3},
                 {"CODICE", ColumnType::kText, 3},
                 {"DESCRIZIONE", ColumnType::kText, 25},
                 {"QUANTV", ColumnType::kInt32, 0}};
  {
    Table t("WORK.TMP", "tabella", work);
    t.CreateIndex("Codice", false, "CODICE");
    t.Insert({std::string("B"), std::string("b"), std::string("Bibita"), std::int64_t{2}});
    t.Insert({std::string("A"), std::string("z"), std::string("Acqua"), std::int64_t{1}});
  }
  Table t("WORK.TMP", "tabella", work);
  t.SelectIndex("Codice");  // on the first CODICE
  EXPECT_EQ(Forwards(t, 2), (Names{"Acqua", "Bibita"}));
  t.MoveLast();
  EXPECT_EQ(TextOf(t.Retrieve()[0]), "B  ");
  EXPECT_EQ(TextOf(t.Retrieve()[1]), "b  ");
}

TEST_F(TableStoreTest, AUniqueIndexRefusesAnEqualKey) {
  Table t = OpenItems();
  t.CreateIndex("Code", true, "CODE");
  t.Insert(Item("A10"));
  EXPECT_EQ(FailureOf([&] { t.Insert(Item("a10")); }), failure::kDuplicateKey);
  EXPECT_EQ(t.RecordCount(), 1);
}

// Between changes nothing lies beside the file (no write-ahead log, no
// journal kept), and nothing once it is closed.
TEST_F(TableStoreTest, NothingIsLeftBesideTheFile) {
  {
    Table t = Filled({{"A", "Anna"}});
    t.SelectIndex("Code");
    t.Update(Item("B", "Bruno"));
    EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT"}));
    t.Delete();
  }
  EXPECT_EQ(FolderContents(), (Names{"ITEMS.DAT"}));
}

TEST_F(TableStoreTest, DeletingTheFileStartsAfresh) {
  { Filled({{"A", "Anna"}}); }
  // What a crash could have left beside it, in another letter case.
  WriteFile("items.dat-journal", std::string(512, 'j'));
  WriteFile("ITEMS.DAT-wal", "w");
  DeleteTableFile("Items.Dat");
  EXPECT_TRUE(fs::is_empty("."));
  DeleteTableFile("Items.Dat");  // a missing file is no error
  Table t = OpenItems();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(FailureOf([&] { t.SelectIndex("Code"); }), failure::kIndexNotFound);
}

// The file as a plain SQLite connection sees it, without anything of the
// program's: the text in UTF-8, its width in characters, the index on
// SQLite's own upper().
TEST_F(TableStoreTest, TextsAreUtf8InTheFile) {
  { Filled({{"A10", "Caff\x8a"}}); }  // è in code page 437
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "SELECT CODE, NAME, length(NAME), length(CAST(NAME AS BLOB)), PRICE FROM tabella"),
            (Names{"A10|Caff\xC3\xA8" + std::string(25, ' ') + "|30|31|0"}));
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "SELECT sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (Names{"CREATE INDEX \"tabella.Code\" ON \"tabella\"(upper(\"CODE\"))",
                   "CREATE INDEX \"tabella.Name\" ON \"tabella\"(upper(\"NAME\"))"}));
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "PRAGMA integrity_check"), (Names{"ok"}));
}

TEST_F(TableStoreTest, SixtyFourBitColumnsHoldSumsPastThirtyTwoBits) {
  const Layout layout = {{"CODE", ColumnType::kText, 3}, {"TOTAL", ColumnType::kInt64, 0}};
  {
    Table t("SUMS.DAT", "tabella", layout);
    t.CreateIndex("Total", false, "TOTAL");
    for (std::int64_t v : {std::int64_t{11984174000LL}, std::numeric_limits<std::int64_t>::min(),
                           std::int64_t{2147483648LL}})
      t.Insert({std::string("A"), v});
  }
  Table t("SUMS.DAT", "tabella", layout);
  t.SelectIndex("Total");
  std::vector<std::int64_t> totals;
  for (; !t.Eof(); t.MoveNext()) totals.push_back(IntOf(t.Retrieve()[1]));
  EXPECT_EQ(totals, (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 2147483648LL,
                                               11984174000LL}));
  t.Close();
  // A 32-bit column is another kind: the file is refused for that layout.
  EXPECT_EQ(FailureOf([] {
              Table("SUMS.DAT", "tabella", {{"CODE", ColumnType::kText, 3}, {"TOTAL", ColumnType::kInt32, 0}});
            }),
            failure::kBadColumn);
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

// The whole table in one query comes in the order the moves walk it, equal
// keys in the order of insertion; a key a tool stored with a character the
// code page lacks reads back with '?' and is marked as out of reach of
// every seek, which indeed finds nothing for it.
TEST_F(TableStoreTest, AllInOrderIsTheIndexWalkAndMarksKeysNoSeekReaches) {
  {
    Table t = Filled({{"K", "1"}, {"A", "a"}, {"k", "2"}, {"Z", "z"}, {"k", "4"}, {"X", "euro"}});
  }
  EXPECT_EQ(PlainQuery("ITEMS.DAT", "UPDATE tabella SET CODE = 'A\xe2\x82\xac' || 'B' WHERE NAME LIKE 'euro%'"),
            Names{});
  Table t = OpenItems();
  for (const char* index : {"Code", "Name"}) {
    SCOPED_TRACE(index);
    const std::vector<Row> walked = Rows(t, index);
    t.MoveFirst();
    t.MoveNext();
    const std::string current = At(t);
    const std::vector<Table::OrderedRecord> all = t.AllInOrder();
    ASSERT_EQ(all.size(), walked.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].row, walked[i]) << i;
      const bool euro = Trimmed(all[i].row[1]) == "euro";
      // Only the index on CODE has that key.
      EXPECT_EQ(all[i].seekable, !(euro && std::string(index) == "Code")) << i;
      if (euro) {
        EXPECT_EQ(Trimmed(all[i].row[0]), "A?B");
      }
    }
    EXPECT_EQ(At(t), current);  // the position stays
  }
  t.SelectIndex("Code");
  t.SeekEqual(std::string("A?B"));
  EXPECT_TRUE(t.Eof());
  // Without an index: the order of insertion.
  Table plain = OpenItems();
  Names names;
  for (const Table::OrderedRecord& r : plain.AllInOrder()) names.push_back(Trimmed(r.row[1]));
  EXPECT_EQ(names, (Names{"1", "a", "2", "z", "4", "euro"}));
}

}  // namespace
}  // namespace quilop
