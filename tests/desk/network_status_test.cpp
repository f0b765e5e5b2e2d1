#include "desk/network_status.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quilop {
namespace {

using testing::ScreenTest;

class FakeShipping : public ShippingStateSource {
 public:
  ShippingState Read() override {
    ++reads;
    return state;
  }
  ShippingState state{true, 0};
  int reads = 0;
};

TEST(NetworkStatusText, SaysReteAndTheLinesWaitingOrNothing) {
  struct Case {
    ShippingState state;
    const char* text;
  } cases[] = {
      {{false, 12}, ""},  // no festival: nothing, whatever a record says
      {{true, 0}, ""},    // all shipped
      {{true, 1}, "Rete 1"},
      {{true, 123456}, "Rete 123456"},
      {{true, std::nullopt}, "Rete ?"},  // the record cannot be read
      // The till's lines in conflict on the store, before the lines waiting.
      {{true, 0, 2}, "Conflitti 2"},
      {{true, 12, 2}, "Conflitti 2 Rete 12"},
      {{true, 123, 4}, "Conflitti 4 Rete 123"},  // 20 characters: fits
      {{true, 1234, 4}, "Confl. 4 Rete 1234"},  // the long word does not fit
      {{true, 1234567, 89}, "Rete ?"},  // even "Confl. 89 Rete 1234567" is 22 characters
      {{true, 12, 0}, "Rete 12"},
      {{false, 12, 2}, ""},
      {{true, std::nullopt, 2}, "Rete ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(NetworkStatusText(c.state), c.text);
}

class NetworkStatusCellsTest : public ScreenTest {};

TEST_F(NetworkStatusCellsTest, EndsInColumn79OfRow24InTheScreensColoursAndLeavesTheCursorAlone) {
  con.SetColors(14, 1);
  con.ClearWindow();
  con.SetColors(3, 0);
  con.MoveCursor(22, 30, true);
  FakeShipping shipping;
  shipping.state = {true, 12};
  NetworkStatusCells cells(con, &shipping);
  keys.Type("a");
  EXPECT_EQ(con.NextKey(), "a");
  const Page& shown = keys.shown();
  EXPECT_EQ(PageRow(shown, 24), std::string(72, ' ') + "Rete 12 ");
  EXPECT_EQ(shown.at(24, 73).attr, 0x1E);  // yellow on blue, as the screen
  EXPECT_EQ(keys.shown_cursor().row, 22);
  EXPECT_EQ(keys.shown_cursor().column, 30);
  EXPECT_EQ(con.Foreground(), 3);
  EXPECT_EQ(con.Background(), 0);
}

TEST_F(NetworkStatusCellsTest, FollowsTheRecordWhileTheKeyboardIsIdleAndGoesWhenAllIsShipped) {
  con.SetColors(15, 0);
  con.ClearWindow();
  FakeShipping shipping;
  shipping.state = {true, 1234};
  NetworkStatusCells cells(con, &shipping);
  // {None}: a period of the idle watch passes with no key.
  keys.Type("{None}");
  EXPECT_THROW(
      {
        con.NextKey();
      },
      ScriptExhausted);
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(70, ' ') + "Rete 1234 ");
  shipping.state = {true, 7};  // shipped some: the shorter count leaves nothing of the longer
  keys.Type("{None}x");
  EXPECT_EQ(con.NextKey(), "x");
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(73, ' ') + "Rete 7 ");
  shipping.state = {true, 0};
  keys.Type("y");
  EXPECT_EQ(con.NextKey(), "y");
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(80, ' '));
  // Painted anew after the screen is cleared.
  shipping.state = {true, 3};
  keys.Type("z");
  EXPECT_EQ(con.NextKey(), "z");
  con.ClearWindow();
  keys.Type("w");
  EXPECT_EQ(con.NextKey(), "w");
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(73, ' ') + "Rete 3 ");
  EXPECT_EQ(keys.tones().size(), 0u);  // never a beep
}

TEST_F(NetworkStatusCellsTest, ConflictsShowBesideTheLinesWaitingAndEachFormGivesWayToTheNext) {
  con.SetColors(15, 0);
  con.ClearWindow();
  FakeShipping shipping;
  shipping.state = {true, 12, 2};
  NetworkStatusCells cells(con, &shipping);
  keys.Type("a");
  EXPECT_EQ(con.NextKey(), "a");
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(60, ' ') + "Conflitti 2 Rete 12 ");
  const struct {
    ShippingState state;
    const char* row;  // columns 60 to 79
  } steps[] = {
      {{true, 1234, 4}, "  Confl. 4 Rete 1234"},
      {{true, 0, 4}, "         Conflitti 4"},
      {{true, 5, 0}, "              Rete 5"},
      {{true, 0, 0}, "                    "},
      {{true, 0, 1}, "         Conflitti 1"},
  };
  for (const auto& step : steps) {
    shipping.state = step.state;
    keys.Type("b");
    EXPECT_EQ(con.NextKey(), "b");
    EXPECT_EQ(PageRow(keys.shown(), 24).substr(59, 20), step.row);
  }
  // A status with conflicts that a box put back is taken back too.
  con.MoveCursor(24, 62);
  con.PutText("Confl. 7 Rete 12345");
  shipping.state = {true, 3, 0};
  keys.Type("c");
  EXPECT_EQ(con.NextKey(), "c");
  EXPECT_EQ(PageRow(keys.shown(), 24).substr(59, 20), "              Rete 3");
  EXPECT_EQ(keys.tones().size(), 0u);
}

TEST_F(NetworkStatusCellsTest, NeverCoversAScreensOwnTextButTakesBackAnOldStatusABoxRestored) {
  con.SetColors(15, 0);
  con.ClearWindow();
  con.MoveCursor(24, 60);
  con.PutText("Titolo sul rigo 24");  // columns 60 to 77
  FakeShipping shipping;
  shipping.state = {true, 5};
  {
    NetworkStatusCells cells(con, &shipping);
    keys.Type("a");
    con.NextKey();
    EXPECT_EQ(PageRow(keys.shown(), 24), std::string(59, ' ') + "Titolo sul rigo 24   ");
  }
  con.ClearWindow();
  con.MoveCursor(24, 72);
  con.PutText("Rete 123");  // what a box put back with the screen it saved
  NetworkStatusCells cells(con, &shipping);
  keys.Type("b");
  con.NextKey();
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(73, ' ') + "Rete 5 ");
}

TEST_F(NetworkStatusCellsTest, ATillOfNoFestivalShowsNothingAndWaitsWithoutWaking) {
  con.SetColors(15, 0);
  con.ClearWindow();
  {
    NetworkStatusCells cells(con, nullptr);
    EXPECT_FALSE(con.HasKeyWaitWatch());
    keys.Type("a");
    con.NextKey();
  }
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(80, ' '));
  // A source that says "no festival" draws nothing either.
  FakeShipping shipping;
  shipping.state = {false, 40};
  NetworkStatusCells cells(con, &shipping);
  keys.Type("b");
  con.NextKey();
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(80, ' '));
}

TEST_F(NetworkStatusCellsTest, TheWatchEndsWithTheCellsAndAnEarlierOneComesBack) {
  FakeShipping outer_source, inner_source;
  {
    NetworkStatusCells outer(con, &outer_source);
    {
      NetworkStatusCells inner(con, &inner_source);
      keys.Type("a");
      con.NextKey();
      EXPECT_EQ(inner_source.reads, 1);
      EXPECT_EQ(outer_source.reads, 0);
    }
    keys.Type("b");
    con.NextKey();
    EXPECT_EQ(outer_source.reads, 1);
  }
  EXPECT_FALSE(con.HasKeyWaitWatch());
  keys.Type("c");
  con.NextKey();
  EXPECT_EQ(outer_source.reads + inner_source.reads, 2);
}

}  // namespace
}  // namespace quilop

namespace quilop {
namespace {

TEST_F(NetworkStatusCellsTest, ADesksShipperGivesTheCountWhenNoOtherSourceIsSet) {
  con.SetColors(15, 0);
  con.ClearWindow();
  central::ShipWatch ship;
  ship.Counts("240695", "0123456789abcdef0123456789abcdef", 30, 5);  // 25 closed lines not yet sent
  {
    NetworkStatusCells cells(con, nullptr, &ship);
    keys.Type("a");
    con.NextKey();
    EXPECT_EQ(PageRow(keys.shown(), 24), std::string(72, ' ') + "Rete 25 ");
    ship.Counts("240695", "0123456789abcdef0123456789abcdef", 30, 30);  // all sent
    keys.Type("b");
    con.NextKey();
    EXPECT_EQ(PageRow(keys.shown(), 24), std::string(80, ' '));
  }
  // A source of its own (a test's) comes first.
  FakeShipping shipping;
  shipping.state = {true, 3};
  ship.Counts("240695", "0123456789abcdef0123456789abcdef", 40, 30);
  NetworkStatusCells cells(con, &shipping, &ship);
  keys.Type("c");
  con.NextKey();
  EXPECT_EQ(PageRow(keys.shown(), 24), std::string(73, ' ') + "Rete 3 ");
}

}  // namespace
}  // namespace quilop
