// quilop-print-test, the real program: in a data folder, or given a printer
// name, on each kind of printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/printer/printer.h"
#include "records/ticket_form.h"
#include "support/fake_printers.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;

// Runs quilop-print-test as a separate process and checks both what it tells the user and the
// bytes that reach the printer. A command line is built with the program's path quoted and the
// arguments left as a shell fragment, so a test can pass quotes or no argument; the shell runs it,
// and the printed bytes are then read back from a file or a fake printer and split into lines.
// Exit status 0 goes with a printed sample, 1 with a printer that is not ready, 2 with arguments
// that are refused. A fake printer must be up before the command runs, and a data folder prepared
// before the tool is started in it.
std::string PrintTest(const std::string& args) {
  return Quoted(TmuxSession::Program("quilop-print-test").string()) + " " + args;
}

// Splits at CR LF only, so a lone CR or LF stays inside its line and shows up in the comparison.
// An empty text gives no lines.
std::vector<std::string> Lines(const std::string& printed) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = printed.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(printed.substr(from, at - from));
  // After the last CR LF, from stands just past it, so it equals the size only when nothing
  // trails. The check is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_EQ(from, printed.size()) << "a line without CR LF at the end";
  return lines;
}

// The sample as printed, every line but the date and time, which come from
// the clock.
void ExpectSample(const std::string& printed, const std::string& festival, const std::string& name) {
  const std::vector<std::string> lines = Lines(printed);
  // Stops here on a wrong count, as the indexes below go up to 11. ASSERT leaves only this helper:
  // the calling test goes on.
  ASSERT_EQ(lines.size(), 12u) << printed;
  EXPECT_EQ(lines[0], festival);
  EXPECT_EQ(lines[1], "PROVA DI STAMPA");
  EXPECT_EQ(lines[2], "Stampante: " + name);
  // 10 characters of date, 3 spaces and 5 of time make 18.
  EXPECT_EQ(lines[3].size(), 18u) << lines[3];  // gg-mm-aaaa   hh:mm
  EXPECT_EQ(lines[5], "Accenti: \x85 \x8a \x8d \x95 \x97");  // à è ì ò ù in code page 437
  EXPECT_EQ(lines[7], "----+----1----+----2----+----3----+----4");
  // The literal is split because a hex escape takes in each hex digit that follows: unsplit, \x0e
  // would swallow the 12 of the price.
  EXPECT_EQ(lines[9], "  Totale   \x0e" "12,500");
  EXPECT_EQ(lines[10], "\x14");
  EXPECT_EQ(lines[11], "Fine della prova");
}

class PrintTestToolTest : public ::testing::Test {
 protected:
  // Also the current directory of the commands: files named without a path, such as x.prn, are
  // found under folder.path().
  TempFolder folder;
};

TEST_F(PrintTestToolTest, InADataFolderPrintsOnTheSettingsPrinterWithTheFestivalName) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--festival 'Sagra di Santa Lucìa'");
  Ran r;
  InFolder(data, [&] { r = Shell(PrintTest("")); });
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("scritta nel file STAMPA.TXT"), std::string::npos) << r.output;
  // Laid out as the receipts are: the form quilop-init wrote (margin 3, the
  // festival centred in its header, the greeting in its footer) around it.
  const std::vector<std::string> lines = Lines(ReadAll(data / "STAMPA.TXT"));
  // Header 4, sample 11, footer 5. The sample has one line less than the 12 of ExpectSample
  // because the festival's name is already in the header, so a sample line n stands here at n + 3.
  ASSERT_EQ(lines.size(), 4u + 11u + 5u);
  EXPECT_EQ(lines[0], "  " + std::string(30, '='));
  // Margin 3 means two spaces before the text. The name has 20 characters in a width of 30, so 5
  // more centre it: 7 in all. The greeting below has 21, which gives 4 + 2 = 6.
  EXPECT_EQ(lines[1], "       Sagra di Santa Luc\x8d" "a");
  EXPECT_EQ(lines[2], "       Ricevuta non fiscale");
  EXPECT_EQ(lines[4], "  PROVA DI STAMPA");
  EXPECT_EQ(lines[5], "  Stampante: STAMPA.TXT");
  EXPECT_EQ(lines[7], "  " + std::string(30, '-'));
  EXPECT_EQ(lines[8], "  Accenti: \x85 \x8a \x8d \x95 \x97");
  EXPECT_EQ(lines[10], "  ----+----1----+----2----+----3----+----4");
  EXPECT_EQ(lines[12], "    Totale   \x0e" "12,500");
  EXPECT_EQ(lines[13], "\x14");
  EXPECT_EQ(lines[14], "  Fine della prova");
  EXPECT_EQ(lines[16], "      Grazie e arrivederci!");
}

TEST_F(PrintTestToolTest, NetworkPrinterGetsTheSampleWithTheCut) {
  FakeNetworkPrinter net;
  const std::string name = net.Name(",cut");
  Ran r = Shell(PrintTest("--festival 'Festa' " + name));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("ricevuta tutta"), std::string::npos) << r.output;
  net.Collect();
  ASSERT_EQ(net.connections.size(), 1u);
  const std::string& printed = net.connections[0];
  const std::string cut(kPaperCutBytes);
  // Sizes are unsigned: without this check a short print would make the subtraction below wrap
  // around.
  ASSERT_GT(printed.size(), cut.size());
  EXPECT_EQ(printed.substr(printed.size() - cut.size()), cut);
  ExpectSample(printed.substr(0, printed.size() - cut.size()), "Festa", name);
}

TEST_F(PrintTestToolTest, WithEscPosTheSampleStartsWithTheResetAndItsTotalIsWideTheEscPosWay) {
  EscPosNetworkPrinter net;
  const std::string name = net.Name(",escpos");
  Ran r = Shell(PrintTest("--festival 'Festa' " + name));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("comandi ESC/POS"), std::string::npos) << r.output;
  // Three status requests of three bytes each (DLE EOT 1, 2 and 4).
  const std::string ask("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
  // The length is given because the last byte is a NUL, where a plain C string would end.
  const std::string start("\x1b@\x1bt\x00", 5);
  std::string printed = net.Received();
  // The stream is requests, start, sample, requests again. Once this holds there are at least 9 +
  // 5 bytes, so taking the last 9 below cannot wrap.
  ASSERT_EQ(printed.substr(0, ask.size() + start.size()), ask + start);
  ASSERT_EQ(printed.substr(printed.size() - ask.size()), ask);
  // Drops 14 bytes in front and 9 behind, 23 in all, leaving the sample alone.
  printed = printed.substr(ask.size() + start.size(), printed.size() - 2 * ask.size() - start.size());
  const std::vector<std::string> lines = Lines(printed);
  ASSERT_EQ(lines.size(), 12u) << printed;
  EXPECT_EQ(lines[9], "  Totale   \x1b!\x20" "12,500");
  EXPECT_EQ(lines[10], std::string("\x1b!\x00", 3));
  // Without the option the tool says how to tell which one a printer needs.
  r = Shell(PrintTest("STAMPA.TXT"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("riprovare con STAMPA.TXT,escpos"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll("STAMPA.TXT").find('\x1b'), std::string::npos);
}

TEST_F(PrintTestToolTest, AnEscPosPrinterOutOfPaperOrSilentIsNotReadyAndTheToolSaysWhatToDo) {
  EscPosNetworkPrinter net;
  net.Set(EscPosStatus::PaperOut());
  Ran r = Shell(PrintTest(net.Name(",escpos")));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("La stampante non è pronta (errore 25"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("out of paper"), std::string::npos) << r.output;
  EXPECT_EQ(net.Received(), std::string("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9));  // asked, nothing printed
  // Paper is back before the printer goes mute, so silence is the only cause left for the second
  // failure, which has its own number, 24 instead of 25.
  net.Set(EscPosStatus::Ready());
  net.Mute(true);
  r = Shell(PrintTest(net.Name(",escpos")));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("errore 24"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(",escpos,nostatus"), std::string::npos) << r.output;
}

TEST_F(PrintTestToolTest, CupsQueueGetsOneJob) {
  FakeLp lp;
  Ran r = Shell(PrintTest("lp:scontrini"));
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(lp.Jobs().size(), 1u);
  // With neither --festival nor a data folder, the placeholder stands where the name would be.
  ExpectSample(lp.Jobs()[0], "(nessun nome della festa)", "lp:scontrini");
}

TEST_F(PrintTestToolTest, PrinterNotReadySaysSoAndWhatToLookAt) {
  FakeNetworkPrinter net;
  net.SwitchOff();
  Ran r = Shell(PrintTest(net.Name()));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("La stampante non è pronta (errore 25"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("accesa e in rete"), std::string::npos) << r.output;
}

// A file printer with its options: the file written is named without them.
TEST_F(PrintTestToolTest, AFileWithOptionsIsNamedAsTheFileWritten) {
  Ran r = Shell(PrintTest("--festival Festa x.prn,cut"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("scritta nel file x.prn (iconv -f CP437 -t UTF-8 x.prn la mostra)"), std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::exists(folder.path() / "x.prn"));
  EXPECT_FALSE(fs::exists(folder.path() / "x.prn,cut"));
}

// What the printer says when it is not ready is said in Italian, as the
// rest: no "lp ended with 1", no "Connection refused".
TEST_F(PrintTestToolTest, APrinterThatIsNotReadyIsDescribedInItalian) {
  {
    FakeNetworkPrinter net;
    net.SwitchOff();
    Ran r = Shell(PrintTest(net.Name()));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("connessione rifiutata"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Connection refused"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("network printer"), std::string::npos) << r.output;
  }
  {
    FakeLp lp;
    lp.Refuse(true);
    Ran r = Shell(PrintTest("lp:scontrini"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("lp ha rifiutato la stampa (uscita 1)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Scheduler Not Responding"), std::string::npos) << r.output;  // lp's own words
    EXPECT_EQ(r.output.find("ended with"), std::string::npos) << r.output;
  }
}

// In a data folder the sample is laid out as a receipt: the ticket form's
// margin, its header and its footer around it.
TEST_F(PrintTestToolTest, InADataFolderTheSampleHasTheTicketFormsMarginHeaderAndFooter) {
  const fs::path data = PrepareDataFolder(folder.path() / "dati", "--festival Sagra");
  // Replaces the form quilop-init wrote, so it must come after PrepareDataFolder: margin 4, two
  // header lines, one footer line.
  WriteFile((data / kTicketFormFile).string(), "4\r\n2\r\nSAGRA DI PROVA\r\n  Ricevuta\r\n1\r\nGrazie\r\n");
  Ran r;
  InFolder(data, [&] { r = Shell(PrintTest("")); });
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = Lines(ReadAll(data / "STAMPA.TXT"));
  // 2 of header, 11 of sample, 1 of footer.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "   SAGRA DI PROVA");
  // Three spaces of margin plus the two the form's own line starts with.
  EXPECT_EQ(lines[1], "     Ricevuta");
  EXPECT_EQ(lines[2], "   PROVA DI STAMPA");
  EXPECT_EQ(lines[3], "   Stampante: STAMPA.TXT");
  EXPECT_EQ(lines[11], "\x14");  // as on a receipt, not indented
  EXPECT_EQ(lines[12], "   Fine della prova");
  EXPECT_EQ(lines[13], "   Grazie");
}

TEST_F(PrintTestToolTest, NameThatCannotBeUsedIsRefusedAndNothingIsPrinted) {
  struct Case {
    const char* args;
    const char* says;
  };
  // The first name is one character over the limit. The single quotes keep the semicolon from the
  // test's own shell, so the tool receives it as part of the queue name.
  const Case cases[] = {
      {"STAMPA-DELLA-FESTA-DI-PAESE.TXT", "nome di 31 caratteri, al massimo 30"},
      {"'STAMPA.TXT,taglia'", "opzione \",taglia\" sconosciuta"},
      {"'lp:coda;touch PRESO'", "coda non valida"},
      {"tcp:stampante:0", "porta non valida"},
      {"", "qui non c'è QUILOP.CFG"},  // not in a data folder
      {"uno due", "una sola stampante"},
      {"nodir/x.txt", "la cartella nodir non esiste"},
  };
  for (const Case& c : cases) {
    Ran r = Shell(PrintTest(c.args));
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
  }
  // No printer file was made, nor the PRESO that the touch would have left. This must be checked
  // before the data folder is created inside the same folder.
  EXPECT_TRUE(fs::is_empty(folder.path()));

  // In a data folder, the desk's own files are no printer.
  const fs::path data = PrepareDataFolder(folder.path() / "dati");
  const std::string users = ReadAll(data / "USERS.DAT");
  Ran r;
  // Lower case and an option still have to be recognised as USERS.DAT, whose content is compared
  // with the copy read before.
  InFolder(data, [&] { r = Shell(PrintTest("users.dat,cut")); });
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("users.dat è un file della cassa"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll(data / "USERS.DAT"), users);
}

}  // namespace
}  // namespace quilop::testing
