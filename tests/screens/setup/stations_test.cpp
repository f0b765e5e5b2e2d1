/*
 * Plays scripted keys through EditStations and EditProductStations and reads back the files they
 * write. Both loop: they ask for a station or a product code, then its details, and return to the
 * first prompt until it is left empty. A notice takes one key before that prompt comes back, so
 * the scripts hold an extra Enter after refused input.
 */
#include "screens/setup/stations.h"

#include "platform/storage/files.h"
#include "records/stations.h"
#include "support/desk_fixture.h"

namespace quilop {
namespace {

using testing::DeskTest;
using testing::PageShows;
using testing::Product;
using testing::ReadFile;

std::string Backspaces(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "{Backspace}";
  return out;
}

class SetupStationsTest : public DeskTest {
 protected:
  // The receipts' printer must be known for a station using the same file to be refused.
  SetupStationsTest() { desk.config.printer_name.Set("STAMPA.TXT"); }
  // Searches the pages of all key reads so far, including those of earlier runs in the same test.
  bool Shown(const std::string& text) const {
    for (const auto& read : keys.reads)
      if (PageShows(read.second, text)) return true;
    return false;
  }
};

TEST_F(SetupStationsTest, StationsAreAddedChangedAndTakenAwayAndWrittenAtOnce) {
  // Typing cucina finds CUCINA whatever the case and opens its printer for editing: CUCINA.TXT
  // less three characters plus PRN gives CUCINA.PRN. The entry keeps its spelling and its place
  // before BAR.
  keys.Type("CUCINA{Enter}CUCINA.TXT{Enter}"
            "BAR{Enter}tcp:127.0.0.1:9100,escpos{Enter}"
            "cucina{Enter}{Backspace}{Backspace}{Backspace}PRN{Enter}{Enter}");
  EditStations(desk);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(ReadStations().stations,
            (std::vector<Station>{{"CUCINA", "CUCINA.PRN"}, {"BAR", "tcp:127.0.0.1:9100,escpos"}}));
  EXPECT_TRUE(Shown("Reparto da aggiungere o cambiare (vuoto: fine)"));
  EXPECT_TRUE(Shown("CUCINA           CUCINA.TXT"));  // the list before the change

  // An empty printer takes the station away after S/N; N keeps it.
  keys.Type("BAR{Enter}" + Backspaces(30) + "{Enter}N" + "BAR{Enter}" + Backspaces(30) + "{Enter}S{Esc}");
  // Thirty backspaces are more than BAR's 25-character printer needs; the surplus does nothing.
  // Esc at the station prompt ends the command like an empty name.
  EditStations(desk);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(ReadStations().stations, (std::vector<Station>{{"CUCINA", "CUCINA.PRN"}}));
  EXPECT_TRUE(Shown("Togliere il reparto BAR? (S/N)"));
}

TEST_F(SetupStationsTest, APrinterTheRuleRefusesOrTheReceiptsOwnFileIsNotTaken) {
  // CUCINA is typed anew after each refusal because the command goes back to the station prompt,
  // not to the printer. stampa.txt matches STAMPA.TXT despite its case.
  keys.Type("CUCINA{Enter}USERS.DAT{Enter}{Enter}"
            "CUCINA{Enter}stampa.txt{Enter}{Enter}"
            "CUCINA{Enter}tcp:{Enter}{Enter}"
            "CUCINA{Enter}{Esc}"
            "A;B{Enter}{Enter}{Esc}");
  EditStations(desk);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_TRUE(Shown("Nome non accettato: USERS.DAT è un file della cassa"));
  EXPECT_TRUE(Shown("Nome non accettato: è il file degli scontrini"));
  EXPECT_TRUE(Shown("il nome del reparto non può contenere ;"));
  EXPECT_FALSE(FileExists(kStationsFile));  // nothing was ever taken
}

TEST_F(SetupStationsTest, AProductGetsAStationOfTheListAndItsPortions) {
  testing::MakeCatalogue({Product("B20", "Panino con salamella", 5000), Product("A10", "Birra media", 1500)});
  WriteStations({{"CUCINA", "CUCINA.TXT"}});
  // Product codes are matched by exact case, so b20 is unknown, while cucina is found and stored
  // as CUCINA.
  keys.Type("b20{Enter}{Enter}"             // the code exactly as the catalogue has it
            "X99{Enter}{Enter}"             // not in the catalogue
            "B20{Enter}PIZZERIA{Enter}{Enter}"  // no such station
            "B20{Enter}cucina{Enter}40{Enter}"
            "A10{Enter}{Enter}0{Enter}"     // no station, sold out
            "A10{Enter}{Esc}"               // Esc: as it was
            "{Enter}");
  EditProductStations(desk);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  // Zero portions is a stored value, so A10 keeps an entry even without a station.
  EXPECT_EQ(ReadProductStations(), (ProductStations{{"B20", {"CUCINA", 40}}, {"A10", {"", 0}}}));
  EXPECT_TRUE(Shown("Il codice b20 non è nel listino"));
  EXPECT_TRUE(Shown("Il codice X99 non è nel listino"));
  EXPECT_TRUE(Shown("Il reparto PIZZERIA non c'è"));

  // Both emptied: the product leaves the file.
  keys.Type("B20{Enter}" + Backspaces(15) + "{Enter}" + Backspaces(5) + "{Enter}{Enter}");
  EditProductStations(desk);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(ReadProductStations(), (ProductStations{{"A10", {"", 0}}}));
}

}  // namespace
}  // namespace quilop
