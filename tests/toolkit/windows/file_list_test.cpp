#include "toolkit/windows/file_list.h"

#include "support/test_support.h"

namespace quilop {
namespace {

using testing::Padded;
using testing::WriteFile;

class FileListTest : public testing::ScreenTest {
 protected:
  // Every row labelled "rNN", all of it white on blue, so a test sees which
  // rows moved and which stayed.
  void LabelRows() {
    con.SetColors(15, 1);
    for (int row = 1; row <= kRows; ++row) {
      con.MoveCursor(row, 1);
      std::string label = "r" + std::to_string(100 + row).substr(1);
      con.PutText(label + std::string(kColumns - label.size(), ' '));
    }
  }
  std::string Label(int row) { return Padded("r" + std::to_string(100 + row).substr(1)); }
};

TEST_F(FileListTest, ListFilesWritesMatchingNamesIntoThePrintWindow) {
  for (const char* name : {"240695.NUM", "250695.num", "260695.Num", "240695.DAT", "NUMERI.TXT", "x.NUMX"})
    WriteFile(name, "");
  con.MoveCursor(1, 1);
  con.PutText("titolo");
  con.SetPrintWindow(3, 25);
  ListFiles(con, "*.num");
  EXPECT_EQ(screen.Row(1), Padded("titolo"));
  EXPECT_EQ(screen.Row(3), Padded("240695.NUM      250695.num      260695.Num"));
  EXPECT_EQ(screen.Row(4), Padded(""));
  EXPECT_EQ(con.CursorRow(), 4);
  EXPECT_EQ(con.CursorColumn(), 1);
}

TEST_F(FileListTest, ListFilesFillsRowsOfFiveAndScrollsInsideTheWindow) {
  for (int day = 1; day <= 12; ++day) WriteFile("G" + std::to_string(100 + day).substr(1) + ".NUM", "");
  WriteFile("UN_NOME_MOLTO_LUNGO.NUM", "");
  LabelRows();
  con.SetPrintWindow(20, 22);
  con.SetColors(7, 0);
  ListFiles(con, "*.NUM");
  // Two full rows of five and a tail, then the line end: the window of
  // three rows scrolled once. A long name takes two columns of 16.
  EXPECT_EQ(screen.Row(19), Label(19));
  EXPECT_EQ(screen.Row(20), Padded("G06.NUM         G07.NUM         G08.NUM         G09.NUM         G10.NUM"));
  EXPECT_EQ(screen.Row(21), Padded("G11.NUM         G12.NUM         UN_NOME_MOLTO_LUNGO.NUM"));
  EXPECT_EQ(screen.Row(22), Padded(""));
  EXPECT_EQ(screen.Row(23), Label(23));
}

TEST_F(FileListTest, ListFilesWithNoMatchWritesNothing) {
  con.SetPrintWindow(3, 25);
  ListFiles(con, "*.NUM");
  for (const std::string& row : screen.Rows()) EXPECT_EQ(row, Padded(""));
  EXPECT_EQ(con.CursorRow(), 3);
}

}  // namespace
}  // namespace quilop
