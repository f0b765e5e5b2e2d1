// The catalogue kept through the real program in a real terminal: a
// supervisor adds two products, finds one, prints the list and leaves; the
// catalogue on disk then holds both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_session.h"
#include "platform/cp437.h"
#include "platform/storage/table_store.h"
#include "records/product_record.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

TEST(ProductsArchiveEndToEnd, SupervisorAddsSearchesAndPrintsProducts) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempFolder folder;
  PrepareDataFolder(folder.path(), "--demo");
  DeskSession desk(folder.path());
  TmuxSession& tmux = desk.tmux();
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  tmux.SendText("2");
  ASSERT_TRUE(tmux.WaitFor("Ordinamento per Codice")) << tmux.CaptureText();

  struct Typed {
    const char* code;
    const char* description;
    const char* price;
  };
  for (const Typed& p : {Typed{"X01", "Salamella e patatine", "8500"},
                         Typed{"X02", "Caffè corretto", "1500"}}) {
    tmux.SendKeys({"C-IC"});
    ASSERT_TRUE(tmux.WaitFor("Nuovo prodotto")) << tmux.CaptureText();
    tmux.SendText(p.code);
    tmux.SendKeys({"Enter"});
    tmux.SendText(p.description);
    tmux.SendKeys({"Enter"});
    tmux.SendText(p.price);
    tmux.SendKeys({"C-j"});  // Ctrl+Enter: the terminal sends a line feed
    ASSERT_TRUE(tmux.WaitUntil([&](const std::vector<std::string>& rows) {
      return AnyRowHas(rows, std::string("Codice     : ") + p.code) &&
             !AnyRowHas(rows, "Nuovo prodotto");
    })) << tmux.CaptureText();
  }

  // Search by code: the prefix X0 lands on the first of the two.
  tmux.SendKeys({"M-p"});
  ASSERT_TRUE(tmux.WaitFor("Inserire il codice o parte")) << tmux.CaptureText();
  tmux.SendText("x0");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitUntil([](const std::vector<std::string>& rows) {
    return AnyRowHas(rows, "Codice     : X01") && AnyRowHas(rows, "Salamella e patatine") &&
           !AnyRowHas(rows, "Inserire il codice");
  })) << tmux.CaptureText();
  EXPECT_FALSE(AnyRowHas(tmux.Capture(), "Non trovato"));

  tmux.SendKeys({"M-s"});
  ASSERT_TRUE(tmux.WaitFor("Premere un tasto per iniziare la stampa")) << tmux.CaptureText();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitUntil([](const std::vector<std::string>& rows) {
    return !AnyRowHas(rows, "iniziare la stampa") && !AnyRowHas(rows, "Stampa in corso");
  })) << tmux.CaptureText();

  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("Menu principale")) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();

  // The catalogue on disk, read through the program's own store.
  Table products(kProductsFile, kProductsTable, ProductLayout());
  products.SelectIndex(kCodeIndex);
  products.SeekEqual(std::string("X01"));
  ASSERT_TRUE(products.HasCurrent());
  ProductRecord first = ProductFromRow(products.Retrieve());
  EXPECT_EQ(first.descrizione.Trimmed(), "Salamella e patatine");
  EXPECT_EQ(first.prezzo, 8500);
  products.MoveNext();
  ASSERT_TRUE(products.HasCurrent());
  ProductRecord second = ProductFromRow(products.Retrieve());
  EXPECT_EQ(second.codice.Str(), "X02");
  EXPECT_EQ(second.descrizione.Trimmed(), "Caffè corretto"_cp);
  EXPECT_EQ(second.prezzo, 1500);

  // The printed list holds them too, in code page 437.
  const std::string list = ReadFile("STAMPA.TXT");
  EXPECT_EQ(list.rfind("Lista prodotti\r\n--------------\r\n", 0), 0u) << list;
  EXPECT_NE(list.find("X01 Salamella e patatine      8,500\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("X02 Caff\x8A corretto            1,500\r\n"), std::string::npos) << list;
}

// A cashier types on the numeric keypad: its Enter moves from field to
// field and its digits are digits, as the main keyboard's. Through tmux the
// keypad's Enter once came as a line feed (Ctrl+Enter), and the form stored
// a product with only its code.
TEST(ProductsArchiveEndToEnd, KeypadEnterMovesOnAndKeypadDigitsType) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempFolder folder;
  PrepareDataFolder(folder.path(), "--demo");
  DeskSession desk(folder.path());
  TmuxSession& tmux = desk.tmux();
  ASSERT_TRUE(desk.Answer("Inserire nome", "Supervisor", "KPEnter"));
  ASSERT_TRUE(desk.Answer("tentativo #1", kTestPassword, "KPEnter"));
  ASSERT_TRUE(desk.WaitForMainMenu());
  tmux.SendKeys({"KP2"});
  ASSERT_TRUE(tmux.WaitFor("Ordinamento per Codice")) << tmux.CaptureText();

  tmux.SendKeys({"C-IC"});
  ASSERT_TRUE(tmux.WaitFor("Nuovo prodotto")) << tmux.CaptureText();
  tmux.SendText("X07");
  tmux.SendKeys({"KPEnter"});
  tmux.SendText("Birra media");
  tmux.SendKeys({"KPEnter"});
  tmux.SendKeys({"KP3", "KP5", "KP0", "KP0"});
  tmux.SendKeys({"C-j"});
  ASSERT_TRUE(tmux.WaitUntil([](const std::vector<std::string>& rows) {
    return AnyRowHas(rows, "Codice     : X07") && !AnyRowHas(rows, "Nuovo prodotto");
  })) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("Menu principale")) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();

  Table products(kProductsFile, kProductsTable, ProductLayout());
  products.SelectIndex(kCodeIndex);
  products.SeekEqual(std::string("X07"));
  ASSERT_TRUE(products.HasCurrent());
  const ProductRecord stored = ProductFromRow(products.Retrieve());
  EXPECT_EQ(stored.descrizione.Trimmed(), "Birra media");
  EXPECT_EQ(stored.prezzo, 3500);
}

}  // namespace
}  // namespace quilop::testing
