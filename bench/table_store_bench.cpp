// What a move, a seek and a durable change of the table store cost, on
// tables of 10,000 and 100,000 records: a move must cost the same at any
// size (one seek in the index), and so must a step through a long run of
// equal keys. The tables are filled once, in one transaction straight
// through SQLite, since a hundred thousand durable inserts would take
// minutes; everything measured goes through the store. Then what a batch
// and a scratch table save on inserts.
//
// Runs in a fresh folder under the current one (so on the disk the data
// folder would be on, not on a memory file system); QUILOP_BENCH_DIR picks
// another parent.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "platform/storage/table_store.h"

namespace quilop {
namespace {

namespace fs = std::filesystem;

Layout BenchLayout() {
  return {{"CODICE", ColumnType::kText, 10},
          {"DESCRIZIONE", ColumnType::kText, 25},
          {"PREZZO", ColumnType::kInt32, 0},
          {"GRUPPO", ColumnType::kInt16, 0}};
}

std::string Code(long i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%07ld", i);
  return buf;
}

Row BenchRow(long i) {
  return {Code(i), std::string("Articolo ") + std::to_string(i), std::int64_t{i % 50000}, std::int64_t{0}};
}

// The bench folder, made once and removed at exit.
const bench::ScratchFolder& BenchFolder() {
  static const bench::ScratchFolder folder("table_store_bench", false);
  return folder;
}

// A table of `rows` records inserted in a shuffled order, with the index
// "Codice" (all keys different) and "Gruppo" (every key equal).
std::string FilledTable(long rows) {
  std::string file = (BenchFolder().path() / ("T" + std::to_string(rows) + ".DAT")).string();
  if (fs::exists(file)) return file;
  {
    Table t(file, "tabella", BenchLayout());
    t.CreateIndex("Codice", false, "CODICE");
    t.CreateIndex("Gruppo", false, "GRUPPO");
  }
  std::vector<long> order(static_cast<std::size_t>(rows));
  for (long i = 0; i < rows; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO tabella(CODICE, DESCRIZIONE, PREZZO, GRUPPO) VALUES(?1, ?2, ?3, 0)", -1,
                     &st, nullptr);
  // The texts are ASCII, so their UTF-8 is the program's text as it is.
  for (long i : order) {
    std::string code = Code(i);
    code.resize(10, ' ');
    std::string desc = "Articolo " + std::to_string(i);
    desc.resize(25, ' ');
    sqlite3_bind_text(st, 1, code.data(), 10, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, desc.data(), 25, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, i % 50000);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return file;
}

void MoveNext(benchmark::State& state, const char* index) {
  Table t(FilledTable(state.range(0)), "tabella", BenchLayout());
  t.SelectIndex(index);
  for (auto _ : state) {
    t.MoveNext();
    if (t.Eof()) t.MoveFirst();
  }
}

void MovePrevious(benchmark::State& state, const char* index) {
  Table t(FilledTable(state.range(0)), "tabella", BenchLayout());
  t.SelectIndex(index);
  t.MoveLast();
  for (auto _ : state) {
    t.MovePrevious();
    if (t.Bof()) t.MoveLast();
  }
}

void BM_MoveNext(benchmark::State& state) { MoveNext(state, "Codice"); }
void BM_MovePrevious(benchmark::State& state) { MovePrevious(state, "Codice"); }
// Every key equal: each step must still be a seek, not a scan of the run.
void BM_MoveNextEqualKeys(benchmark::State& state) { MoveNext(state, "Gruppo"); }
void BM_MovePreviousEqualKeys(benchmark::State& state) { MovePrevious(state, "Gruppo"); }

void BM_MoveNextAndRetrieve(benchmark::State& state) {
  Table t(FilledTable(state.range(0)), "tabella", BenchLayout());
  t.SelectIndex("Codice");
  for (auto _ : state) {
    t.MoveNext();
    if (t.Eof()) t.MoveFirst();
    benchmark::DoNotOptimize(t.Retrieve());
  }
}

void Seek(benchmark::State& state, bool equal) {
  const long rows = state.range(0);
  Table t(FilledTable(rows), "tabella", BenchLayout());
  t.SelectIndex("Codice");
  std::mt19937 random(7);
  std::vector<std::string> keys;
  // Lower-case, unpadded keys, as a cashier types them.
  for (int i = 0; i < 1024; ++i) {
    std::string k = Code(static_cast<long>(random() % static_cast<unsigned>(rows)));
    k[0] = 'k';
    keys.push_back(k);
  }
  std::size_t n = 0;
  for (auto _ : state) {
    const Value key = keys[n++ % keys.size()];
    if (equal)
      t.SeekEqual(key);
    else
      t.SeekGreaterOrEqual(key);
    if (!t.HasCurrent()) state.SkipWithError("a seek found nothing");
  }
}

void BM_SeekEqual(benchmark::State& state) { Seek(state, true); }
// The first of a run of equal text keys as long as the table: still one
// seek, not a sort of the run.
void BM_SeekEqualAmongEqualTextKeys(benchmark::State& state) {
  const Layout layout = {{"REPARTO", ColumnType::kText, 10}, {"N", ColumnType::kInt32, 0}};
  const std::string file = (BenchFolder().path() / ("E" + std::to_string(state.range(0)) + ".DAT")).string();
  if (!fs::exists(file)) {
    Table t(file, "tabella", layout);
    t.CreateIndex("Reparto", false, "REPARTO");
    Table::Batch batch(t);
    for (long i = 0; i < state.range(0); ++i) t.Insert({std::string("Cucina"), std::int64_t{i}});
    batch.Commit();
  }
  Table t(file, "tabella", layout);
  t.SelectIndex("Reparto");
  const Value key = std::string("cucina");
  for (auto _ : state) {
    t.SeekEqual(key);
    if (!t.HasCurrent()) state.SkipWithError("a seek found nothing");
  }
}
void BM_SeekGreaterOrEqual(benchmark::State& state) { Seek(state, false); }

// The cost of opening, the check of the whole file included.
void BM_Open(benchmark::State& state) {
  std::string file = FilledTable(state.range(0));
  for (auto _ : state) {
    Table t(file, "tabella", BenchLayout());
    benchmark::DoNotOptimize(t.IsOpen());
  }
}

// Leaves the table as it was for the other figures, once the clock has
// stopped: the rows the insert benchmarks added go in one batch.
void RemoveAddedRows(Table& t) {
  Table::Batch batch(t);
  t.SeekGreaterOrEqual(Code(10'000'000));
  while (t.HasCurrent()) t.Delete();
  batch.Commit();
}

// One insert, on disk when it returns.
void BM_DurableInsert(benchmark::State& state) {
  std::string file = FilledTable(state.range(0));
  Table t(file, "tabella", BenchLayout());
  t.SelectIndex("Codice");
  long i = 10'000'000;
  for (auto _ : state) t.Insert(BenchRow(i++));
  RemoveAddedRows(t);
}

void BM_DurableUpdate(benchmark::State& state) {
  Table t(FilledTable(state.range(0)), "tabella", BenchLayout());
  t.SelectIndex("Codice");
  Row row = t.Retrieve();
  std::int64_t price = 0;
  for (auto _ : state) {
    row[2] = ++price;
    t.Update(row);
  }
}

// A hundred inserts in one batch: one flush for them all.
void BM_BatchOf100Inserts(benchmark::State& state) {
  std::string file = FilledTable(state.range(0));
  Table t(file, "tabella", BenchLayout());
  t.SelectIndex("Codice");
  long i = 10'000'000;
  for (auto _ : state) {
    Table::Batch batch(t);
    for (int k = 0; k < 100; ++k) t.Insert(BenchRow(i++));
    batch.Commit();
  }
  state.SetItemsProcessed(state.iterations() * 100);
  RemoveAddedRows(t);
}

// An insert into a scratch table (the reports' work table): never flushed.
void BM_ScratchInsert(benchmark::State& state) {
  Table t((BenchFolder().path() / "WORK.TMP").string(), "tabella", BenchLayout(), TableOptions{.scratch = true});
  t.CreateIndex("Codice", false, "CODICE");
  t.SelectIndex("Codice");
  long i = 0;
  for (auto _ : state) t.Insert(BenchRow(i++));
}

BENCHMARK(BM_MoveNext)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_MovePrevious)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_MoveNextEqualKeys)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_MovePreviousEqualKeys)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_MoveNextAndRetrieve)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_SeekEqual)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_SeekGreaterOrEqual)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_SeekEqualAmongEqualTextKeys)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_Open)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableInsert)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableUpdate)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchOf100Inserts)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScratchInsert);

}  // namespace
}  // namespace quilop

BENCHMARK_MAIN();
