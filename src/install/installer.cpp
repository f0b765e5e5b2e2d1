/*
 * Builds in memory what a fresh installation starts with: the texts of three menus and of the
 * receipt form, a first configuration and a sample price list. Nothing here touches the disk; each
 * function returns its content and leaves the storing to its caller. The menus all go through
 * MenuText, while the form is laid out as two counted blocks of lines. The functions share only
 * constants, so they can be called in any order.
 */
#include "install/installer.h"

#include "platform/cp437.h"
#include "platform/fixed_text.h"

namespace quilop {
namespace {

constexpr char kLineEnd[] = "\r\n";

struct MenuItem {
  std::string text;
  std::string help;
};

// Colours of every menu: white on blue, items black on cyan, the selected
// item white on red, help yellow.
struct MenuColours {
  int screen_fg = 15, screen_bg = 1;
  int frame_fg = 0, frame_bg = 3;
  int highlight_fg = 15, highlight_bg = 4;
  int help_fg = 14;
};

// The lines carry no labels, so a line's place alone says what it is: item count, width, title,
// title row, a text and a help line for each item, hot keys, seven colours. The main menu with its
// 4 items comes to 4 + 8 + 1 + 7 = 20 lines.
std::string MenuText(std::string_view title, int title_row, int width,
                     const std::vector<MenuItem>& items, std::string_view hot_keys) {
  MenuColours c;
  std::string out;
  // An empty text still takes a line, so those after it keep their place.
  auto line = [&out](std::string_view text) {
    out += text;
    out += kLineEnd;
  };
  line(std::to_string(items.size()));
  line(std::to_string(width));
  line(title);
  line(std::to_string(title_row));
  for (const MenuItem& item : items) {
    line(item.text);
    line(item.help);
  }
  line(hot_keys);
  // Foreground goes before background in each pair, and help has a foreground only: 15, 1, 0, 3,
  // 15, 4, 14.
  for (int colour : {c.screen_fg, c.screen_bg, c.frame_fg, c.frame_bg, c.highlight_fg,
                     c.highlight_bg, c.help_fg})
    line(std::to_string(colour));
  return out;
}

// The text centred in a field of width (left as it is when wider).
std::string Centred(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  // Only the left side is filled, and an odd blank is dropped by the division: "Grazie e
  // arrivederci!" has 21 characters, so in 30 columns it gets 9 / 2 = 4 blanks before it.
  return std::string((width - text.size()) / 2, ' ') + std::string(text);
}

}  // namespace

// The main menu's title stands on row 2: the reports and setup menus keep
// rows 1 and 2 of this screen above their own, so it stays in view there.
std::string MainMenuText() {
  // The items stand in the order of the choices 1 to 4 in app/program.cpp, kSales to kSetup;
  // moving one here means changing those constants too.
  return MenuText("CASSA DELLA FESTA - Menu principale", 2, 30,
                  {{"Vendita", "Vendita al banco e stampa degli scontrini"},
                   {"Archivio prodotti", "Listino: consultazione, ricerca, stampa e modifiche"},
                   {"Resoconti", "Incassi, vendite per prodotto, giorni con vendite"},
                   {"Impostazioni", "Utenti, stampante, nome della festa, modulo scontrino"}},
                  "1234");
}

std::string ReportsMenuText() {
  // Only the text with accented letters needs _cp, since plain ASCII has the same bytes in code
  // page 437.
  return MenuText("Resoconti", 4, 32,
                  {{"Incasso del giorno", "Totale incassato in un giorno di festa"},
                   {"Vendite per prodotto", "Quantità e importi venduti per prodotto, a video"_cp},
                   {"Stampa vendite per prodotto", "Vendite per prodotto di un giorno, sulla stampante"},
                   {"Cancella i dati di un giorno", "Elimina le vendite e il contatore scontrini di un giorno"},
                   {"Giorni con vendite", "Elenco dei giorni per i quali ci sono vendite"},
                   {"Incasso di tutte le casse", "Totale incassato in un giorno da tutte le casse della festa"},
                   {"Vendite di tutte le casse", "Vendite per prodotto di tutte le casse, a video"},
                   {"Stampa vendite tutte casse", "Vendite per prodotto di tutte le casse, sulla stampante"}},
                  "12345678");
}

std::string SetupMenuText() {
  // With ten items the hot keys run past 9, so the last one is 0.
  return MenuText("Impostazioni", 4, 32,
                  {{"Nuovo utente", "Aggiunge un utente: nome, password, livello e codice"},
                   {"Elimina un utente", "Toglie un utente dall'elenco"},
                   {"Utenti e livelli di accesso", "Elenco degli utenti con il loro livello e codice"},
                   {"Cambia password Supervisor", "Cambia la password dell'utente Supervisor"},
                   {"Elimina tutti gli utenti", "Ricrea l'elenco con il solo Supervisor"},
                   {"Mostra il modulo scontrino", "Mostra il file TICKET.FRM: intestazione e piede"},
                   {"Nome della stampante", "Periferica o file su cui si stampa, es. /dev/usb/lp0"},
                   {"Nome della festa", "Il nome mostrato nel login e nella vendita"},
                   {"Reparti", "Cucina, bar...: la stampante dei loro biglietti (REPARTI.TXT)"},
                   {"Reparto e porzioni", "Il reparto di un prodotto e le sue porzioni del giorno"}},
                  "1234567890");
}

std::string TicketFormText(std::string_view festival_name) {
  const std::string rule(30, '=');
  std::vector<std::string> header = {rule};
  std::string festival = TrimRight(festival_name);
  // A name of blanks alone is empty once trimmed and gets no line, which leaves a header of 3
  // lines instead of 4.
  if (!festival.empty()) header.push_back(Centred(festival, 30));
  header.push_back(Centred("Ricevuta non fiscale", 30));
  header.push_back(rule);
  // Empty lines after the greeting carry the receipt past the tear-off edge.
  std::vector<std::string> footer = {"", Centred("Grazie e arrivederci!", 30), "", "", ""};

  std::string out = "3";  // margin: two blanks before every line
  out += kLineEnd;
  for (const std::vector<std::string>* lines : {&header, &footer}) {
    // The count is taken from the list itself, so a line added to either block needs no other
    // change.
    out += std::to_string(lines->size()) + kLineEnd;
    for (const std::string& l : *lines) out += l + kLineEnd;
  }
  return out;
}

ConfigRecord InitialConfig(std::string_view printer_name, std::string_view festival_name) {
  ConfigRecord config;
  config.printer_name.Set(printer_name);
  config.festival_name.Set(festival_name);
  return config;
}

std::vector<ProductRecord> DemoCatalogue() {
  struct Item {
    const char* code;
    const char* description;  // UTF-8 here, code page 437 in the table
    std::int32_t price;
  };
  static const Item kItems[] = {
      {"001", "Panino con salamella", 5000},   {"002", "Panino con porchetta", 6000},
      {"003", "Panino con formaggio", 4000},   {"004", "Piadina al prosciutto", 5000},
      {"005", "Patatine fritte", 3000},        {"006", "Pizza margherita", 7000},
      {"007", "Polenta e salsiccia", 8000},    {"008", "Tortelli di zucca", 7000},
      {"009", "Grigliata mista", 12000},       {"010", "Costine di maiale", 9000},
      {"011", "Birra piccola", 3000},          {"012", "Birra media", 5000},
      {"013", "Vino rosso (bicchiere)", 2000}, {"014", "Vino bianco (bicchiere)", 2000},
      {"015", "Acqua naturale", 1000},         {"016", "Acqua frizzante", 1000},
      {"017", "Aranciata", 2500},              {"018", "Bibita alla cola", 2500},
      {"019", "Caffè", 1000},           {"020", "Torta della nonna", 3000},
      {"021", "Gelato alla crema", 2500},
  };
  std::vector<ProductRecord> out;
  for (const Item& item : kItems) {
    ProductRecord p;
    p.codice.Set(item.code);
    // Converted before it is stored, so that an accented letter takes one byte: "Caffè" goes from
    // 6 bytes to 5.
    p.descrizione.Set(cp437::FromUtf8(item.description));
    p.prezzo = item.price;
    out.push_back(p);
  }
  return out;
}

}  // namespace quilop
