/*
 * Checks the grammar of printer names from both sides. Accepted text goes through
 * ParsePrinterName, whose result is compared field by field, and refused text must come back as a
 * sentence from PrinterNameProblem and as a Failure carrying the same sentence. The rows of both
 * tables are put to both functions, so the two cannot come to disagree on them unnoticed.
 */
#include "platform/printer/printer_name.h"

#include <gtest/gtest.h>

#include "platform/failure.h"

namespace quilop {
namespace {

using Kind = PrinterName::Kind;

TEST(PrinterNameSyntax, KindsAndOptions) {
  struct Case {
    const char* text;
    Kind kind;
    // What remains once the kind, the port, the brackets, the options and the trailing blanks are
    // taken off.
    const char* target;
    // Kept as text, and empty for the kinds that have no port.
    const char* port;
    bool cut;
    bool read_status;
  };
  // Without a port, tcp gets 9100, and a written one loses its leading zeros:
  // "tcp:stampante:09100" gives "9100". The brackets of an IPv6 address set its own colons apart
  // from the one before the port, so "tcp:[fd00::7]:9100" gives "fd00::7" and "9100".
  const Case cases[] = {
      {"STAMPA.TXT", Kind::kPath, "STAMPA.TXT", "", false, true},
      {"  /dev/usb/lp0   ", Kind::kPath, "  /dev/usb/lp0", "", false, true},  // leading blanks kept
      {"/dev/usb/lp0,cut", Kind::kPath, "/dev/usb/lp0", "", true, true},
      {"/dev/lp0,NoStatus,Cut", Kind::kPath, "/dev/lp0", "", true, false},
      {"C:STAMPA", Kind::kPath, "C:STAMPA", "", false, true},  // no kind of ours
      {"tcp:192.168.1.50", Kind::kTcp, "192.168.1.50", "9100", false, true},
      {"TCP:cassa-1.lan:9101,cut", Kind::kTcp, "cassa-1.lan", "9101", true, true},
      {"tcp:[fd00::7]:9100", Kind::kTcp, "fd00::7", "9100", false, true},
      {"tcp:[::1]", Kind::kTcp, "::1", "9100", false, true},
      {"tcp:stampante:09100", Kind::kTcp, "stampante", "9100", false, true},
      {"lp:scontrini", Kind::kLp, "scontrini", "", false, true},
      {"LP:Cassa_2.bar-1 ,cut", Kind::kLp, "Cassa_2.bar-1", "", true, true},
      {"lp:scontrini-della-cassa-1,cut", Kind::kLp, "scontrini-della-cassa-1", "", true, true},  // 30
  };
  for (const Case& c : cases) {
    PrinterName n = ParsePrinterName(c.text);
    EXPECT_EQ(n.kind, c.kind) << c.text;
    EXPECT_EQ(n.target, c.target) << c.text;
    EXPECT_EQ(n.port, c.port) << c.text;
    EXPECT_EQ(n.cut, c.cut) << c.text;
    EXPECT_EQ(n.read_status, c.read_status) << c.text;
    // An empty sentence is how a good name is reported.
    EXPECT_EQ(PrinterNameProblem(c.text), "") << c.text;
  }
}

TEST(PrinterNameSyntax, EscPosIsAnOptionOfEveryKind) {
  for (const char* text : {"/dev/usb/lp0,escpos", "tcp:192.168.1.50,cut,EscPos", "lp:scontrini,ESCPOS"}) {
    const PrinterName n = ParsePrinterName(text);
    EXPECT_TRUE(n.escpos) << text;
    // Asking for escpos must not switch off the status reading; only nostatus does, as the last
    // check shows.
    EXPECT_TRUE(n.read_status) << text;
  }
  EXPECT_FALSE(ParsePrinterName("/dev/usb/lp0,cut").escpos);
  EXPECT_FALSE(ParsePrinterName("tcp:cassa,escpos,nostatus").read_status);
}

TEST(PrinterNameSyntax, RefusedNamesSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* says;  // part of the sentence
  };
  // The limit of 30 characters counts the kind and the options too: "lp:scontrini-della-cassa-12"
  // is 27 long, and ",cut" brings it to 31.
  const Case cases[] = {
      {"", "manca il nome"},
      {"     ", "manca il nome"},
      {"STAMPA-DELLA-FESTA-DI-PAESE.TXT", "nome di 31 caratteri, al massimo 30"},
      {"lp:scontrini-della-cassa-12,cut", "31 caratteri"},
      {"STAMPA.TXT,taglia", "opzione \",taglia\" sconosciuta"},
      {"STAMPA.TXT,", "manca l'opzione"},
      {"STAMPA.TXT,,cut", "manca l'opzione"},
      {",cut", "prima della virgola"},
      {"tcp:", "manca l'indirizzo"},
      {"tcp::9100", "manca l'indirizzo"},
      {"tcp:cassa:", "manca la porta"},
      {"tcp:cassa:0", "porta non valida"},
      {"tcp:cassa:65536", "da 1 a 65535"},
      {"tcp:cassa:91a0", "porta non valida"},
      {"tcp:fd00::7", "tra parentesi quadre"},
      {"tcp:[fd00::7", "manca la ]"},
      {"tcp:[fd00::7]9100", "dopo ]"},
      {"tcp:[cassa]", "IPv6"},
      {"tcp:cassa;reboot", "indirizzo \"cassa;reboot\" non valido"},
      {"tcp:-x", "non valido"},
      // the longest sentences: every character of the name in its quotes
      {"tcp:cassa_della_festa_di_paese", "indirizzo \"cassa_della_festa_di_paese\" non valido"},
      {"tcp:[fd00::7:::::::::::::::g]", "indirizzo IPv6 \"fd00::7:::::::::::::::g\" non valido"},
      {"STAMPA,cut,tagliare-ogni-volta", "opzione \",tagliare-ogni-volta\" sconosciuta"},
      {"lp:", "manca il nome della coda"},
      {"lp:coda;rm -rf .", "coda non valida: solo lettere, cifre, - _ ."},
      {"lp:$(reboot)", "non valida"},
      {"lp:`reboot`", "non valida"},
      {"lp:a|b", "non valida"},
      {"lp:a&b", "non valida"},
      {"lp:'a'", "non valida"},
      {"lp:a b", "non valida"},
      {"lp:-h", "non valida"},  // would be read as an option of lp
      {"lp:../coda", "non valida"},
      {"lp:coda/istanza", "non valida"},
  };
  for (const Case& c : cases) {
    std::string problem = PrinterNameProblem(c.text);
    EXPECT_NE(problem.find(c.says), std::string::npos) << '"' << c.text << "\" gives: " << problem;
    // Checked on every row, because many sentences quote part of the name and grow with it.
    EXPECT_LE(problem.size(), kPrinterProblemWidth) << problem;
    try {
      ParsePrinterName(c.text);
      // Reached only when the name was wrongly accepted; the loop still goes on to the remaining
      // rows.
      ADD_FAILURE() << c.text;
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kBadFileName) << c.text;
      EXPECT_EQ(f.what(), problem);
    }
  }
}

}  // namespace
}  // namespace quilop
