/*
 * Turns the states of the tills into the words and CSV rows that tell whether a combined figure is
 * complete. Heading, note and rows count the tills behind afresh at each call, so WithOwnState has
 * to run before them for its count to show. The CSV rows reuse the heading's lines, converted from
 * code page 437 to UTF-8.
 */
#include "records/central_figures.h"

#include <algorithm>
#include <ctime>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/storage/csv.h"

namespace quilop {

std::size_t TillsCounted::Behind() const {
  return static_cast<std::size_t>(
      std::count_if(tills.begin(), tills.end(), [](const TillState& t) { return t.Behind(); }));
}

void WithOwnState(TillsCounted& counted, std::string_view own_till, std::int64_t own_lines_waiting) {
  for (TillState& t : counted.tills) {
    if (t.name != own_till) continue;
    // The count is only raised: told 5 with 8 on disk gives 8, told 8 with 5 stays 8. A till
    // without last_contact stays behind even at 0.
    if (!t.lines_waiting || *t.lines_waiting < own_lines_waiting) t.lines_waiting = own_lines_waiting;
  }
}

std::string ContactTime(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900: June 1995 arrives as 5 and 95.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d", parts.tm_mday, parts.tm_mon + 1,
                parts.tm_year + 1900, parts.tm_hour, parts.tm_min);
  return text;
}

namespace {

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

std::vector<std::string> TillsHeading(const TillsCounted& counted) {
  std::vector<std::string> lines;
  lines.push_back("Casse contate: " + std::to_string(counted.tills.size()));
  std::size_t name_width = 0;
  for (const TillState& t : counted.tills) name_width = std::max(name_width, t.name.size());
  for (const TillState& t : counted.tills) {
    std::string line = "  " + Padded(t.name, name_width) + "  ";
    if (!t.last_contact) {
      line += "mai collegata";
    } else {
      // A till may have made contact without telling its count; it shows "?" and still counts as
      // behind.
      std::string state = !t.lines_waiting        ? std::string("righe in attesa: ?")
                          : *t.lines_waiting == 0 ? std::string("tutto spedito")
                                                  : Plural(*t.lines_waiting, "riga in attesa", "righe in attesa");
      // Padded never cuts, so a state longer than 21 shifts the time right instead of losing text.
      line += Padded(state, 21) + "ultimo contatto " + ContactTime(*t.last_contact);
    }
    if (t.conflicts > 0) line += "  " + Plural(t.conflicts, "conflitto", "conflitti");
    lines.push_back(line);
  }
  const std::size_t behind = counted.Behind();
  if (behind == 0)
    lines.push_back("Completo: ogni cassa ha spedito tutto");
  else
    lines.push_back("INCOMPLETO: " + Plural(static_cast<std::int64_t>(behind), "cassa", "casse") + " su " +
                    std::to_string(counted.tills.size()) + (behind == 1 ? " non ha" : " non hanno") +
                    " spedito tutto");
  return lines;
}

std::string IncompleteNote(const TillsCounted& counted) {
  const std::size_t behind = counted.Behind();
  if (behind == 0) return {};
  return "INCOMPLETO: " + Plural(static_cast<std::int64_t>(behind), "cassa", "casse") + " indietro";
}

void WriteIncompleteRows(const TillsCounted& tills, csv::Writer& out, std::size_t column, std::size_t columns) {
  if (!tills.Incomplete()) return;
  for (const std::string& line : TillsHeading(tills)) {
    for (std::size_t c = 0; c < columns; ++c) {
      // column must be below columns, or no cell gets the text.
      if (c == column)
        out.Text(cp437::ToUtf8(line));
      else
        out.Blank();
    }
    out.EndRow();
  }
}

}  // namespace quilop
