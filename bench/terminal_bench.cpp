// What the terminal front end sends: bytes per frame for the common screen
// changes (the "bytes" counter, per frame), and the time the writer takes.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ansi_writer.h"
#include "platform/console.h"

namespace quilop {
namespace {

// A front end that only runs the writer and counts what it would send.
struct CountingFrontEnd : FrontEnd {
  void Show(const Page& page, const CursorState& cursor) override {
    last_bytes = writer.Frame(page, cursor).size();
  }
  std::string ReadKey(int) override { return ""; }
  void Tone(int, int) override {}
  AnsiWriter writer;
  std::size_t last_bytes = 0;
};

// A menu screen as the program paints one: white on black, a double frame
// with a title, eight choices, the highlighted one black on grey, a legend.
void DrawMenu(Console& con, int highlighted) {
  con.SetColors(15, 0);
  con.ClearWindow();
  con.MoveCursor(1, 1);
  con.PutText(" Festa di prova                                                    gg-mm-aaaa ");
  con.MoveCursor(4, 20);
  con.PutText("\xc9" + std::string(38, '\xcd') + "\xbb");
  for (int row = 5; row <= 16; ++row) {
    con.MoveCursor(row, 20);
    con.PutText("\xba" + std::string(38, ' ') + "\xba");
  }
  con.MoveCursor(17, 20);
  con.PutText("\xc8" + std::string(38, '\xcd') + "\xbc");
  con.MoveCursor(5, 30);
  con.PutText("MENU PRINCIPALE");
  for (int i = 0; i < 8; ++i) {
    con.SetColors(i == highlighted ? 0 : 15, i == highlighted ? 7 : 0);
    con.MoveCursor(7 + i, 24);
    con.PutText(std::to_string(i + 1) + " - Voce del menu numero " + std::to_string(i + 1) + "  ");
  }
  con.SetColors(0, 7);
  con.MoveCursor(25, 1);
  con.PutText(" \x18\x19 Scegli   Invio Conferma   Esc Esci" + std::string(41, ' '));
  con.SetColors(15, 0);
  con.MoveCursor(20, 30, false);
}

void BM_TypedCharacterInAField(benchmark::State& state) {
  CountingFrontEnd fe;
  Console con(fe);
  DrawMenu(con, 0);
  con.SetColors(0, 7);
  con.MoveCursor(20, 30, true);
  con.PutText(std::string(30, ' '));
  con.MoveCursor(20, 30);
  con.Show();
  std::size_t bytes = 0;
  int col = 0;
  char letter = 'A';
  for (auto _ : state) {
    // One key: the character lands where the cursor is, the cursor moves on.
    con.PutText(std::string(1, letter));
    con.Show();
    bytes += fe.last_bytes;
    if (++col == 30) {  // the field is full: start again with the next letter
      col = 0;
      letter = letter == 'Z' ? 'A' : static_cast<char>(letter + 1);
      con.MoveCursor(20, 30);
      con.Show();
    }
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TypedCharacterInAField);

void BM_MenuHighlightMoves(benchmark::State& state) {
  CountingFrontEnd fe;
  Console con(fe);
  DrawMenu(con, 0);
  con.Show();
  std::size_t bytes = 0;
  int choice = 0;
  for (auto _ : state) {
    choice = (choice + 1) % 8;
    DrawMenu(con, choice);  // the menu repaints itself; only the bar moved
    con.Show();
    bytes += fe.last_bytes;
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MenuHighlightMoves);

void BM_FullRepaintOfAMenu(benchmark::State& state) {
  CountingFrontEnd fe;
  Console con(fe);
  DrawMenu(con, 2);
  std::size_t bytes = 0;
  for (auto _ : state) {
    fe.writer.Invalidate();  // as after a resize
    con.Show();
    bytes += fe.last_bytes;
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRepaintOfAMenu);

void BM_PrintWindowScroll(benchmark::State& state) {
  CountingFrontEnd fe;
  Console con(fe);
  con.SetColors(15, 0);
  con.ClearWindow();
  con.PutText(" Vendite per prodotto");
  con.SetPrintWindow(3, 25);
  int n = 0;
  auto line = [&n] {
    ++n;
    return "A" + std::to_string(n % 100) + "  Prodotto numero " + std::to_string(n) +
           "            " + std::to_string(n * 3) + "      " + std::to_string(n * 4500);
  };
  for (int i = 0; i < 30; ++i) con.PutLine(line());
  con.Show();
  std::size_t bytes = 0;
  for (auto _ : state) {
    con.PutLine(line());  // one more line: the window scrolls up by one
    con.Show();
    bytes += fe.last_bytes;
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PrintWindowScroll);

}  // namespace
}  // namespace quilop

BENCHMARK_MAIN();
