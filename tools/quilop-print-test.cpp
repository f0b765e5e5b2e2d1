// quilop-print-test: prints a short sample receipt through the same printer
// channel the desk uses, and says what happened. Run in the data folder it
// takes the printer and the festival from the settings; given a printer
// name it tries that one (nothing is stored), so a printer can be tried
// before it is put in the settings.
//
// Exit codes: 0 printed, 1 the printer was not ready or printing failed,
// 2 wrong usage or a printer name that cannot be used.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "install/tool_frame.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/fixed_text.h"
#include "platform/printer/printer.h"
#include "platform/storage/files.h"
#include "records/config_record.h"
#include "records/printer_name_rule.h"
#include "records/ticket_form.h"
#include "toolkit/format/format.h"

namespace {

using namespace quilop;

constexpr int kPrinted = tool::kDone;
constexpr int kNotPrinted = tool::kError;
constexpr int kUsage = tool::kUsage;

constexpr char kHelp[] =
    "Uso: quilop-print-test [--festival NOME] [STAMPANTE]\n"
    "\n"
    "Stampa uno scontrino di prova sulla stampante, per la stessa via della cassa,\n"
    "e dice com'è andata. Senza STAMPANTE usa quella delle impostazioni\n"
    "(QUILOP.CFG della cartella corrente), e da lì prende anche il nome della festa.\n"
    "\n"
    "STAMPANTE (al massimo 30 caratteri, opzioni comprese):\n"
    "  /dev/usb/lp0 o STAMPA.TXT   un dispositivo o un file\n"
    "  tcp:INDIRIZZO[:PORTA]       una stampante di rete (porta 9100 se manca)\n"
    "  lp:CODA                     una coda di CUPS, stampata grezza (raw)\n"
    "  seguita da ,cut (taglia la carta dopo ogni scontrino), ,escpos (una\n"
    "  stampante di scontrini ESC/POS: il totale largo e lo stato alla sua\n"
    "  maniera) o ,nostatus (non chiede alla stampante se è pronta)\n"
    "\n"
    "  --festival NOME   il nome della festa da stampare\n"
    "  --help            questo aiuto\n"
    "  --version         la versione del programma\n"
    "\n"
    "Esce con 0 se la prova è stampata, 1 se la stampante non era pronta o la\n"
    "stampa non è riuscita, 2 se il nome della stampante o l'uso è sbagliato.\n"
    "Altro in docs/printers.md.\n";

// The device trap of a tool: no box and no retry. It is called while the
// failure is being handled, so the failure itself goes on to main, with
// its text.
struct ReportingTrap : DeviceTrap {
  void DeviceNotReady(int, Device) override { throw; }
};

std::string Utf8(std::string_view cp437_text) { return cp437::ToUtf8(cp437_text); }

// What to look at, by kind of printer, when it was not ready.
std::string NotReadyHint(const PrinterName& name) {
  switch (name.kind) {
    case PrinterName::Kind::kTcp:
      return "La stampante è accesa e in rete? L'indirizzo e la porta sono giusti?\n"
             "(ping " + name.target + "; la porta di solito è 9100)";
    case PrinterName::Kind::kLp:
      return "CUPS è in funzione e la coda esiste e accetta lavori? (lpstat -p " + name.target +
             "; lp viene da cups-client)";
    case PrinterName::Kind::kPath: break;
  }
  return "La stampante è accesa, collegata e ha la carta? Lo sportello è chiuso?";
}

void SayWhereItWent(const PrinterName& name, const std::string& shown_name) {
  switch (name.kind) {
    case PrinterName::Kind::kTcp:
      std::cout << "Prova di stampa ricevuta tutta dalla stampante di rete " << name.target << " porta "
                << name.port << ".\n";
      return;
    case PrinterName::Kind::kLp:
      std::cout << "Prova di stampa consegnata a CUPS: un lavoro della coda " << name.target
                << " (lpstat -o " << name.target << " lo mostra finché è in coda).\n";
      return;
    case PrinterName::Kind::kPath: break;
  }
  // The file or device itself, without the options after its name.
  std::string path = ResolveName(name.target);
  const std::string shown_path = Utf8(name.target);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    std::cout << "Prova di stampa scritta nel file " << shown_path
              << " (iconv -f CP437 -t UTF-8 " << shown_path << " la mostra).\n";
  } else {
    std::cout << "Prova di stampa inviata a " << shown_name << ".\n";
  }
}

// The ticket form of the data folder, when there is one that reads: the
// sample is then laid out as the receipts are.
std::optional<TicketForm> FormOfTheFolder() {
  if (!FileNameExists(kTicketFormFile)) return std::nullopt;
  try {
    return ReadTicketForm();
  } catch (const Failure& f) {
    std::cerr << "quilop-print-test: " << kTicketFormFile << " non si legge (errore " << f.number()
              << "): la prova è stampata senza la sua intestazione\n";
    return std::nullopt;
  }
}

// The sample: what a receipt holds and what can go wrong with it (the
// accented letters of code page 437, the width, the double-width total).
// With the data folder's ticket form it stands between the form's header
// and footer, at its margin, as a receipt does; without one, the festival
// name heads it.
void PrintSample(Printer& printer, const std::string& festival, const std::string& shown_name,
                 const std::optional<TicketForm>& form) {
  SystemClock clock;
  const std::string indent(form && form->margin > 1 ? static_cast<std::size_t>(form->margin - 1) : 0, ' ');
  auto line = [&](const std::string& text) { printer.PrintLine(indent + text); };
  if (form) {
    for (const std::string& h : form->header) line(h);
  } else {
    line(festival.empty() ? "(nessun nome della festa)" : festival);
  }
  line("PROVA DI STAMPA");
  line(cp437::FromUtf8("Stampante: " + shown_name));
  line(SwapDayMonth(clock.Date()) + "   " + clock.Time().substr(0, 5));
  line(std::string(30, '-'));
  line("Accenti: à è ì ò ù"_cp);
  line("Riga di 40 caratteri:");
  line("----+----1----+----2----+----3----+----4");
  line(std::string(30, '-'));
  // The printer's own double width (SO and DC4, or ESC ! with ,escpos).
  const DoubleWidthCodes double_width = printer.DoubleWidth();
  line("  Totale   " + std::string(double_width.on) + FormatThousands(12500));
  printer.PrintLine(double_width.off);  // as on a receipt, at the left edge
  line("Fine della prova");
  if (form) {
    for (const std::string& f : form->footer) line(f);
  }
  printer.Close();
}

struct Options {
  std::optional<std::string> festival;  // code page 437
  std::optional<std::string> printer;   // as typed (UTF-8)
};

constexpr tool::OptionSpec kOptions[] = {{"festival", true}};

std::optional<Options> ReadOptions(const tool::Parsed& line) {
  Options o;
  if (const std::optional<std::string> festival = line.Value("festival")) o.festival = cp437::FromUtf8(*festival);
  if (line.operands.size() > 1) {
    std::cerr << "quilop-print-test: una sola stampante, per favore\n";
    return std::nullopt;
  }
  if (!line.operands.empty()) o.printer = line.operands[0];
  return o;
}

int PrintTest(const Options& o) {
  std::optional<std::string> festival = o.festival;
  std::string name;  // code page 437, as the settings hold it
  try {
    if (o.printer) {
      name = cp437::FromUtf8(*o.printer);
      if (!festival && FileNameExists(kConfigFile)) festival = TrimRight(ReadConfig().festival_name.View());
    } else {
      if (!FileNameExists(kConfigFile)) {
        std::cerr << "quilop-print-test: qui non c'è " << kConfigFile
                  << ": eseguire nella cartella dei dati della cassa, o dare il nome della stampante\n";
        return kUsage;
      }
      ConfigRecord config = ReadConfig();
      name = TrimRight(config.printer_name.View());
      if (!festival) festival = TrimRight(config.festival_name.View());
      if (name.empty()) {
        std::cerr << "quilop-print-test: nelle impostazioni manca il nome della stampante "
                     "(Impostazioni, Nome della stampante)\n";
        return kUsage;
      }
    }
  } catch (const Failure& f) {
    std::cerr << "quilop-print-test: non riesco a leggere " << kConfigFile << ": errore " << f.number() << " ("
              << f.what() << ")\n";
    return kNotPrinted;
  }

  // The desk's rule for a printer name, here too: a name that leads to one
  // of the desk's own files would be overwritten by the sample.
  const std::string shown_name = Utf8(name);
  PrinterName parsed;
  try {
    const PrinterNameCheck check = CheckPrinterNameToSet(name);
    if (!check.ok()) throw Failure(failure::kBadFileName, Utf8(PrinterNameRefusal(check)));
    parsed = ParsePrinterName(name);
  } catch (const Failure& f) {
    std::cerr << "quilop-print-test: \"" << shown_name << "\": " << f.what() << "\n";
    return kUsage;
  }

  std::cout << "Prova di stampa su " << shown_name << (parsed.cut ? " (con il taglio della carta)" : "")
            << (parsed.escpos ? " (comandi ESC/POS)" : "")
            << "...\n"
            << std::flush;
  ReportingTrap trap;
  try {
    Printer printer(name, trap, PrinterEnv::Real());
    PrintSample(printer, festival.value_or(""), shown_name, FormOfTheFolder());
  } catch (const Failure& f) {
    if (IsDeviceNotReady(f.number())) {
      std::cerr << "La stampante non è pronta (errore " << f.number() << ": " << f.what() << ").\n"
                << NotReadyHint(parsed) << "\n";
      if (parsed.escpos && parsed.read_status && f.number() == failure::kDeviceTimeout)
        std::cerr << "Una stampante che non risponde alla richiesta di stato ESC/POS (DLE EOT) va\n"
                     "nominata con ,nostatus: " << shown_name << ",nostatus\n";
    } else if (f.number() == failure::kPermissionDenied) {
      std::cerr << "Permesso negato su " << shown_name << " (errore 70): l'utente deve poterci scrivere;\n"
                << "per una stampante USB o parallela: sudo adduser $USER lp, poi uscire e rientrare.\n";
    } else {
      std::cerr << "Stampa non riuscita: errore " << f.number() << " (" << f.what() << ").\n";
    }
    return kNotPrinted;
  }
  SayWhereItWent(parsed, shown_name);
  // Which double width went out, and how to tell whether it was the right one.
  if (parsed.escpos)
    std::cout << "Totale in doppia larghezza con i comandi ESC/POS (ESC !): se sulla carta non è largo\n"
                 "o compaiono caratteri strani, la stampante non è ESC/POS: togliere ,escpos.\n";
  else
    std::cout << "Totale in doppia larghezza con SO e DC4: se sulla carta non è largo, la stampante è\n"
                 "ESC/POS (quasi tutte quelle termiche): riprovare con " << shown_name << ",escpos\n";
  return kPrinted;
}

}  // namespace

int main(int argc, char** argv) {
  return quilop::tool::RunTool<Options>({"quilop-print-test", kHelp, kOptions}, argc, argv, ReadOptions, PrintTest);
}
