// The stations ("reparti": the kitchen, the bar) that get a ticket of their
// lines when a receipt is closed, and what the desk knows of each product
// beside the catalogue: its station and its portions for the day.
//
// REPARTI.TXT, one line per station, NAME;PRINTER (the printer named as the
// desk's own: a file, a device, tcp:HOST:PORT, lp:QUEUE, with its options);
// blank lines and lines starting with # are skipped (the desk writes two
// such lines at the top, saying the format).
// PRODOTTI.TXT, one line per product that has a station or portions:
// the product's code as its three characters (blanks kept), then
// ;STATION;PORTIONS, the station empty for none, the portions empty for no
// limit and 0 for a product sold out. Both are text in code page 437 (UTF-8
// is taken when a file is valid UTF-8, as a hand-written file may be), lines
// ended by CR LF (LF alone is read too), and replaced whole when changed.
// ARTICLE.DAT keeps its own three columns untouched. A missing file means no
// stations, no product with either. Format: docs/file-formats/stations.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/retry.h"

namespace quilop {

inline constexpr char kStationsFile[] = "REPARTI.TXT";
inline constexpr char kProductStationsFile[] = "PRODOTTI.TXT";

// The longest station name: it stands on every ticket and in the setup box.
inline constexpr std::size_t kStationNameWidth = 15;
// The most stations a desk keeps (each one a printer to open).
inline constexpr std::size_t kMaxStations = 9;
// The most portions a product may have for a day.
inline constexpr std::int32_t kMaxPortions = 99999;

struct Station {
  std::string name;     // code page 437, no ';', no blanks at either end
  std::string printer;  // as a printer setting, trailing blanks dropped
  bool operator==(const Station&) const = default;
};

// What is wrong with a station name, in a sentence for the user (code page
// 437); "" for a good one. Empty, too long, a ';' or a control character,
// blanks at either end.
std::string StationNameProblem(std::string_view name);

// The station of that name (letter case aside), or nullptr.
const Station* FindStation(const std::vector<Station>& stations, std::string_view name);

// The lines taken apart. A line that is blank is skipped; a line without
// ';', with a bad name, a name already given, or one past kMaxStations is
// told in problems (its line number and why, code page 437) and left out.
// The printer is not checked here (printer_name_rule.h does it where it is
// set and where it is opened).
struct StationsFile {
  std::vector<Station> stations;
  std::vector<std::string> problems;
};
StationsFile ParseStations(std::string_view text);
std::string StationsText(const std::vector<Station>& stations);

// REPARTI.TXT of the current folder: none when it is missing. Whole-file
// routines: the caller wraps them in its Retry (platform/retry.h).
StationsFile ReadStations();
void WriteStations(const std::vector<Station>& stations);

// What the desk keeps of a product beside the catalogue.
struct ProductStation {
  std::string station;                  // "" for none
  std::optional<std::int32_t> portions; // none: no limit; 0: sold out
  bool Empty() const { return station.empty() && !portions; }
  bool operator==(const ProductStation&) const = default;
};
// By the product's code, its three characters exactly (letter case and
// blanks as the catalogue holds them, as the sales screen finds a code).
using ProductStations = std::map<std::string, ProductStation>;

// The lines taken apart: a line shorter than its code and ';', or with
// portions that are no whole number from 0 to kMaxPortions, is left out.
ProductStations ParseProductStations(std::string_view text);
// One line per product that has a station or portions, in code order.
std::string ProductStationsText(const ProductStations& products);

// PRODOTTI.TXT of the current folder: empty when it is missing.
ProductStations ReadProductStations();
void WriteProductStations(const ProductStations& products);

// The portions text of the spreadsheet and the setup box: "" for no limit,
// the number otherwise. And back: nullopt in `value` for "", a number from
// 0 to kMaxPortions; false for anything else.
std::string PortionsText(const std::optional<std::int32_t>& portions);
bool PortionsFromText(std::string_view text, std::optional<std::int32_t>& value);

}  // namespace quilop
