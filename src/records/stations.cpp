/*
 * Reads and writes the two text files that hold the stations and each product's station and
 * portions. Both parsers split the text with TextLines and take each line apart on its own, so a
 * bad line never stops the rest; the stations parser reports what it leaves out, the products
 * parser drops it silently. The writers build the whole text in memory first and then replace the
 * file atomically.
 */
#include "records/stations.h"

#include <charconv>

#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "platform/storage/files.h"

namespace quilop {
namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr std::size_t kCodeWidth = 3;

// The lines of a text file, without their ends (CR LF or LF), in code page
// 437: a file that is valid UTF-8 and not plain ASCII was written so.
std::vector<std::string> TextLines(std::string_view text) {
  std::string cp(text);
  if (cp437::LooksLikeUtf8(text)) cp = cp437::FromUtf8(text);
  std::vector<std::string> lines;
  std::size_t from = 0;
  // A line end at the very end opens no extra line: "A\r\nB\n" gives A and B. Blank lines in
  // between are kept, so a caller can count line numbers.
  while (from < cp.size()) {
    std::size_t end = cp.find('\n', from);
    if (end == std::string::npos) end = cp.size();
    std::string line = cp.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    from = end + 1;
  }
  return lines;
}

std::string TrimBoth(std::string_view text) {
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return std::string(text.substr(a, b - a));
}

std::string ReadIfThere(std::string_view name) {
  if (!FileExists(name)) return {};
  return ReadWholeFile(name);
}

}  // namespace

std::string StationNameProblem(std::string_view name) {
  if (name.empty()) return "il nome del reparto è vuoto"_cp;
  if (name.size() > kStationNameWidth)
    return "il nome del reparto è più lungo di "_cp + std::to_string(kStationNameWidth) + " caratteri"_cp;
  if (name.front() == ' ' || name.back() == ' ') return "il nome del reparto comincia o finisce con uno spazio";
  if (name.front() == '#') return "il nome del reparto non può cominciare con #"_cp;
  for (char c : name) {
    if (c == ';') return "il nome del reparto non può contenere ;"_cp;
    // Without the cast, bytes from 128 up, the accented letters of code page 437, would be
    // negative where char is signed and be refused as control characters.
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "il nome del reparto contiene un carattere di controllo";
  }
  return {};
}

// The pointer goes into the caller's vector, so it holds only until that vector changes.
const Station* FindStation(const std::vector<Station>& stations, std::string_view name) {
  const std::string wanted = UpperAscii(name);
  for (const Station& s : stations)
    if (UpperAscii(s.name) == wanted) return &s;
  return nullptr;
}

StationsFile ParseStations(std::string_view text) {
  StationsFile file;
  int number = 0;
  for (const std::string& line : TextLines(text)) {
    // Counted before blank and # lines are skipped, so the number told to the user is the one an
    // editor shows.
    ++number;
    const std::string trimmed = TrimBoth(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const std::string at = "riga " + std::to_string(number) + ": ";
    const std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) {
      file.problems.push_back(at + "manca il ; tra il nome del reparto e la stampante");
      continue;
    }
    // Split at the first ';' only: any later one stays in the printer's text.
    Station station{TrimBoth(line.substr(0, semicolon)), TrimBoth(line.substr(semicolon + 1))};
    if (const std::string problem = StationNameProblem(station.name); !problem.empty()) {
      file.problems.push_back(at + problem);
      continue;
    }
    // The first line with a name wins. This comes before the limit, so a repeated name after nine
    // stations is told as a repeat.
    if (FindStation(file.stations, station.name) != nullptr) {
      file.problems.push_back(at + "il reparto " + station.name + " c'è già"_cp);
      continue;
    }
    if (file.stations.size() == kMaxStations) {
      file.problems.push_back(at + "più di "_cp + std::to_string(kMaxStations) + " reparti");
      continue;
    }
    file.stations.push_back(std::move(station));
  }
  return file;
}

// The two opening lines start with #, so ParseStations skips them when the text is read back.
std::string StationsText(const std::vector<Station>& stations) {
  // Said in the file itself, for whoever opens it with an editor.
  std::string out = std::string("# Un reparto per riga: NOME;STAMPANTE") + kLineEnd +
                    "# es. CUCINA;tcp:192.168.1.50,escpos,cut   BAR;/dev/usb/lp1,escpos" + kLineEnd;
  for (const Station& s : stations) out += s.name + ";" + s.printer + kLineEnd;
  return out;
}

StationsFile ReadStations() { return ParseStations(ReadIfThere(kStationsFile)); }

void WriteStations(const std::vector<Station>& stations) { WriteFileAtomic(kStationsFile, StationsText(stations)); }

std::string PortionsText(const std::optional<std::int32_t>& portions) {
  return portions ? std::to_string(*portions) : std::string();
}

bool PortionsFromText(std::string_view text, std::optional<std::int32_t>& value) {
  const std::string trimmed = TrimBoth(text);
  if (trimmed.empty()) {
    value.reset();
    return true;
  }
  std::int32_t n = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, n);
  // The whole text must be used up, so "12a" is refused, as is 100000. On false, value keeps what
  // it held.
  if (ec != std::errc() || ptr != end || n < 0 || n > kMaxPortions) return false;
  value = n;
  return true;
}

ProductStations ParseProductStations(std::string_view text) {
  ProductStations products;
  for (const std::string& line : TextLines(text)) {
    // The line is not trimmed, because blanks belong to the code: the separator is looked for at
    // the fourth character, and " A1;BAR;20" gives the code " A1".
    if (line.size() < kCodeWidth + 1 || line[kCodeWidth] != ';') continue;
    const std::string rest = line.substr(kCodeWidth + 1);
    const std::size_t semicolon = rest.find(';');
    ProductStation p;
    p.station = TrimBoth(rest.substr(0, semicolon));
    if (semicolon != std::string::npos && !PortionsFromText(rest.substr(semicolon + 1), p.portions)) continue;
    // A bad station name costs only the station, while bad portions cost the whole line above:
    // "B01;#X;0" still leaves B01 sold out.
    if (!p.station.empty() && !StationNameProblem(p.station).empty()) p.station.clear();
    if (!p.Empty()) products[line.substr(0, kCodeWidth)] = p;
  }
  return products;
}

std::string ProductStationsText(const ProductStations& products) {
  std::string out;
  for (const auto& [code, p] : products) {
    // A code of another width would put the ';' where ParseProductStations does not look for it.
    if (p.Empty() || code.size() != kCodeWidth) continue;
    out += code + ";" + p.station + ";" + PortionsText(p.portions) + kLineEnd;
  }
  return out;
}

ProductStations ReadProductStations() { return ParseProductStations(ReadIfThere(kProductStationsFile)); }

void WriteProductStations(const ProductStations& products) {
  WriteFileAtomic(kProductStationsFile, ProductStationsText(products));
}

}  // namespace quilop
