// The table files of a real data folder in the hands of other tools: the
// recipes of docs/file-formats/tables.md run as written, and a product
// added with the sqlite3 shell while the desk is stopped shows up in the
// archive in its place, in both orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

std::string IntegrityOf(const std::string& file) {
  return Shell("sqlite3 " + file + " 'PRAGMA integrity_check'").output;
}

// Every product's code in the order of an index, through the program's store.
std::vector<std::string> CodesInOrder(const std::string& index) {
  Table products(kProductsFile, kProductsTable, ProductLayout());
  products.SelectIndex(index);
  std::vector<std::string> codes;
  for (; !products.Eof(); products.MoveNext()) codes.push_back(ProductFromRow(products.Retrieve()).codice.Str());
  return codes;
}

// One fenced block of the documentation: its kind (sh, python, text) and
// its lines.
struct Block {
  std::string kind;
  std::string text;
};

// The fenced blocks of one section ("## Recipes" up to the next "## ").
std::vector<Block> BlocksOfSection(const std::string& markdown, const std::string& heading) {
  std::vector<Block> blocks;
  const std::size_t start = markdown.find("\n" + heading + "\n");
  if (start == std::string::npos) return blocks;
  std::size_t end = markdown.find("\n## ", start + 1);
  const std::string section = markdown.substr(start, end == std::string::npos ? end : end - start);
  std::size_t pos = 0;
  while ((pos = section.find("\n```", pos)) != std::string::npos) {
    const std::size_t kind_end = section.find('\n', pos + 4);
    const std::size_t close = section.find("\n```\n", kind_end);
    if (kind_end == std::string::npos || close == std::string::npos) break;
    blocks.push_back({section.substr(pos + 4, kind_end - pos - 4), section.substr(kind_end + 1, close - kind_end)});
    pos = close + 4;
  }
  return blocks;
}

TEST(TableFilesEndToEnd, TheRecipesOfTheFileFormatWorkAsWritten) {
  TempFolder folder;
  PrepareDataFolder(folder.path(), "--demo");
  const std::string doc = ReadFile(std::string(QUILOP_SOURCE_DIR) + "/docs/file-formats/tables.md");
  const std::vector<Block> blocks = BlocksOfSection(doc, "## Recipes");

  int commands = 0, outputs = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (b.kind != "sh" && b.kind != "python") continue;
    ++commands;
    Ran ran;
    if (b.kind == "sh") {
      WriteFile("recipe.sh", b.text);
      ran = Shell("sh -e recipe.sh");
    } else {
      // As the text says: saved as listino.py and run in the folder.
      WriteFile("listino.py", b.text);
      ran = Shell("python3 listino.py");
    }
    EXPECT_EQ(ran.status, 0) << b.text << ran.output;
    if (i + 1 < blocks.size() && blocks[i + 1].kind == "text") {
      ++outputs;
      EXPECT_EQ(ran.output, blocks[i + 1].text) << b.text;
    } else {
      EXPECT_EQ(ran.output, "") << b.text;
    }
  }
  // The three recipes are there: the shell, Python and the CSV file.
  EXPECT_GE(commands, 5);
  EXPECT_EQ(outputs, commands);
  EXPECT_NE(ReadFile("listino.csv"), "");

  // What they changed is sound, and in its place for the program.
  EXPECT_EQ(IntegrityOf(kProductsFile), "ok\n");
  const std::vector<std::string> by_code = CodesInOrder(kCodeIndex);
  ASSERT_EQ(by_code.size(), 23u);
  EXPECT_EQ(std::vector<std::string>(by_code.end() - 2, by_code.end()), (std::vector<std::string>{"B01", "C02"}));
  const std::vector<std::string> by_description = CodesInOrder(kDescriptionIndex);
  auto place = [&](const std::string& code) {
    return std::find(by_description.begin(), by_description.end(), code) - by_description.begin();
  };
  // Aranciata, Babà al rum, Bibita alla cola; Costine di maiale, Crème caramel, Gelato alla crema.
  EXPECT_EQ(place("B01"), place("017") + 1);
  EXPECT_EQ(place("018"), place("B01") + 1);
  EXPECT_EQ(place("C02"), place("010") + 1);
  EXPECT_EQ(place("021"), place("C02") + 1);
}

// The product lines of a printed list, in their order: "code description".
std::vector<std::string> ListedProducts() {
  std::vector<std::string> lines;
  const std::string list = ReadFile("STAMPA.TXT");
  std::size_t pos = 0, end;
  while ((end = list.find("\r\n", pos)) != std::string::npos) {
    std::string line = cp437::ToUtf8(list.substr(pos, end - pos));
    pos = end + 2;
    if (line.size() > 4 && line[3] == ' ') {
      // "CODE DESCRIPTION (25) PRICE": keep the code and the description.
      line = line.substr(0, line.rfind(' '));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(TableFilesEndToEnd, AProductAddedWithTheShellShowsInTheArchiveInItsPlace) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempFolder folder;
  PrepareDataFolder(folder.path(), "--demo");
  // The desk is stopped: add a product between 019 and 020 by code, and
  // between Aranciata and Bibita alla cola by description.
  Ran ran = Shell(
      "sqlite3 ARTICLE.DAT \"INSERT INTO tabella(CODICE, DESCRIZIONE, PREZZO) "
      "VALUES('01a', substr('Babà al rum' || printf('%25s', ''), 1, 25), 3500)\"");
  ASSERT_EQ(ran.status, 0) << ran.output;
  ASSERT_EQ(IntegrityOf(kProductsFile), "ok\n");

  DeskSession desk(folder.path());
  TmuxSession& tmux = desk.tmux();
  ASSERT_TRUE(desk.LogIn("Supervisor", kTestPassword));
  tmux.SendText("2");
  ASSERT_TRUE(tmux.WaitFor("Ordinamento per Codice")) << tmux.CaptureText();

  // Shows the product the archive is on: its code and its description.
  auto showing = [&](const std::string& code, const std::string& description) {
    return tmux.WaitUntil([&](const std::vector<std::string>& rows) {
      return AnyRowHas(rows, "Codice     : " + code) && AnyRowHas(rows, "Descrizione: " + description);
    });
  };
  auto search = [&](const std::string& prompt, const std::string& text) {
    tmux.SendKeys({"M-p"});
    ASSERT_TRUE(tmux.WaitFor(prompt)) << tmux.CaptureText();
    tmux.SendText(text);
    tmux.SendKeys({"Enter"});
  };
  auto print = [&] {
    tmux.SendKeys({"M-s"});
    ASSERT_TRUE(tmux.WaitFor("Premere un tasto per iniziare la stampa")) << tmux.CaptureText();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitUntil([](const std::vector<std::string>& rows) {
      return !AnyRowHas(rows, "iniziare la stampa") && !AnyRowHas(rows, "Stampa in corso");
    })) << tmux.CaptureText();
  };

  // By code: found as typed in another case, between 019 and 020.
  search("Inserire il codice o parte", "01A");
  ASSERT_TRUE(showing("01a", "Babà al rum")) << tmux.CaptureText();
  tmux.SendKeys({"Right"});
  EXPECT_TRUE(showing("020", "Torta della nonna")) << tmux.CaptureText();
  tmux.SendKeys({"Left"});
  tmux.SendKeys({"Left"});
  EXPECT_TRUE(showing("019", "Caffè")) << tmux.CaptureText();
  print();
  std::vector<std::string> listed = ListedProducts();
  auto at = std::find(listed.begin(), listed.end(), "01a Babà al rum");
  ASSERT_NE(at, listed.end()) << ReadFile("STAMPA.TXT");
  EXPECT_EQ(*(at - 1), "019 Caffè");
  EXPECT_EQ(*(at + 1), "020 Torta della nonna");
  EXPECT_EQ(listed.size(), 22u);

  // By description: between Aranciata and Bibita alla cola.
  tmux.SendKeys({"M-o"});
  ASSERT_TRUE(tmux.WaitFor("Ordinamento per Descrizione")) << tmux.CaptureText();
  search("Inserire la descrizione o parte", "bab");
  ASSERT_TRUE(showing("01a", "Babà al rum")) << tmux.CaptureText();
  tmux.SendKeys({"Right"});
  EXPECT_TRUE(showing("018", "Bibita alla cola")) << tmux.CaptureText();
  tmux.SendKeys({"Left"});
  tmux.SendKeys({"Left"});
  EXPECT_TRUE(showing("017", "Aranciata")) << tmux.CaptureText();
  print();
  listed = ListedProducts();
  at = std::find(listed.begin(), listed.end(), "01a Babà al rum");
  ASSERT_NE(at, listed.end()) << ReadFile("STAMPA.TXT");
  EXPECT_EQ(*(at - 1), "017 Aranciata");
  EXPECT_EQ(*(at + 1), "018 Bibita alla cola");

  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("Menu principale")) << tmux.CaptureText();
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(desk.ExitCode(), 0) << tmux.CaptureText();

  // Every table file the desk and quilop-init wrote passes the shell's check.
  for (const char* file : {"ARTICLE.DAT", "USERS.DAT"}) EXPECT_EQ(IntegrityOf(file), "ok\n") << file;
}

}  // namespace
}  // namespace quilop::testing
