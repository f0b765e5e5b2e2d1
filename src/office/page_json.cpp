/*
 * Turns the day and festival figures into the JSON text the page reads, built by appending to
 * strings. Text from the desk records goes through Text, which converts it from CP437, while text
 * already in UTF-8 goes straight to JsonString; both end in the same escaping. The folder's
 * figures come in as plain views, the central store's as a CentralView that may hold no figures
 * yet, so its answers also say how fresh they are. Nothing is kept between calls.
 */
#include "office/page_json.h"

#include <cstdio>

#include "platform/cp437.h"

namespace quilop::office {
namespace {

// Only trailing spaces go, so a blank field becomes "". Give it CP437 only: UTF-8 would be
// converted a second time and its accented letters garbled.
std::string Text(std::string_view cp437_text) {
  while (!cp437_text.empty() && cp437_text.back() == ' ') cp437_text.remove_suffix(1);
  return JsonString(cp437::ToUtf8(cp437_text));
}

// Hours and minutes in the process's time zone. localtime_r fills a local struct, so server
// threads don't share a buffer.
std::string ClockText(std::time_t t) {
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
  return text;
}

}  // namespace

// Returns the quotes too, so callers add none. Bytes from 0x80 up pass through unchanged and
// unchecked: the input must already be valid UTF-8.
std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  // Unsigned matters: as a signed char, the bytes of an accented letter would be negative, pass
  // the test for c < 0x20 and be escaped as control characters.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Never a tag's end inside a script, whatever reads it.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Rounds to the nearest unit, halves away from zero: 1001 over 2 receipts gives (1001 + 1) / 2 =
// 501, and -1001 gives -501. With no receipts the answer is 0, not a division by zero.
std::int64_t AverageReceipt(std::int64_t takings, std::int64_t receipts) {
  if (receipts <= 0) return 0;
  const std::int64_t half = receipts / 2;
  return takings >= 0 ? (takings + half) / receipts : -((-takings + half) / receipts);
}

std::string DayJson(const DayView& day) {
  const DayFigures& f = day.figures;
  std::string out = "{\"giorno\":" + JsonString(day.day_name) + ",\"data\":" + JsonString(day.date) +
                    ",\"esiste\":" + (day.exists ? "true" : "false") + ",\"righe\":" + std::to_string(f.slots) +
                    ",\"linee\":" + std::to_string(f.lines) + ",\"scontrini\":" + std::to_string(f.receipts) +
                    ",\"incasso\":" + std::to_string(f.takings) +
                    ",\"medio\":" + std::to_string(AverageReceipt(f.takings, f.receipts)) + ",\"prodotti\":[";
  // Summed from the product rows, apart from f.takings, so the two totals can differ in the
  // answer.
  std::int64_t total = 0;
  for (std::size_t i = 0; i < f.products.size(); ++i) {
    const ProductSalesRecord& r = f.products[i];
    if (i) out += ',';
    out += "[" + Text(r.codice.View()) + "," + Text(r.art.descrizione.View()) + "," +
           std::to_string(r.art.prezzo) + "," + std::to_string(r.quantv) + "," + std::to_string(r.incasso) + "]";
    total += r.incasso;
  }
  out += "],\"totale_prodotti\":" + std::to_string(total) + ",\"ore\":[";
  for (std::size_t i = 0; i < day.hours.size(); ++i) {
    if (i) out += ',';
    out += "{\"ora\":" + std::to_string(day.hours[i].hour) + ",\"incasso\":" + std::to_string(day.hours[i].takings) +
           "}";
  }
  out += "],\"prima_delle\":" + JsonString(day.first_look ? ClockText(day.first_look) : "") + ",\"casse\":[]}";
  return out;
}

namespace {

// Starts with a comma and closes nothing: it must follow a member of an object still open. A
// read_at of 0 gives an empty time.
std::string StaleFields(bool stale, const std::string& reason, std::time_t read_at) {
  std::string when;
  if (read_at) when = ContactTime(read_at);
  return ",\"centrale\":true,\"non_aggiornato\":" + std::string(stale ? "true" : "false") +
         ",\"motivo\":" + JsonString(reason) + ",\"letto_alle\":" + JsonString(when);
}

}  // namespace

// Same keys as DayJson, plus the freshness fields. Here "righe" and "linee" both carry the line
// count, and "ore" is always empty.
std::string CentralDayJson(const std::string& day_name, const std::string& date, const CentralView<CentralDay>& view) {
  // Stands in when there are no figures. Being static, it lets d refer to either object without
  // copying a day.
  static const CentralDay kNone;
  const CentralDay& d = view.figures ? *view.figures : kNone;
  const std::int64_t takings = d.takings.total;
  std::string out = "{\"giorno\":" + JsonString(day_name) + ",\"data\":" + JsonString(date) +
                    ",\"esiste\":" + (d.sales.day_exists ? "true" : "false") + ",\"righe\":" +
                    std::to_string(d.lines) + ",\"linee\":" + std::to_string(d.lines) +
                    ",\"scontrini\":" + std::to_string(d.receipts) + ",\"incasso\":" + std::to_string(takings) +
                    ",\"medio\":" + std::to_string(AverageReceipt(takings, d.receipts)) + ",\"prodotti\":[";
  std::int64_t total = 0;
  for (std::size_t i = 0; i < d.sales.products.size(); ++i) {
    const ProductSalesRecord& r = d.sales.products[i];
    if (i) out += ',';
    out += "[" + Text(r.codice.View()) + "," + Text(r.art.descrizione.View()) + "," +
           std::to_string(r.art.prezzo) + "," + std::to_string(r.quantv) + "," + std::to_string(r.incasso) + "]";
    total += r.incasso;
  }
  out += "],\"totale_prodotti\":" + std::to_string(total) + ",\"ore\":[],\"prima_delle\":\"\",\"casse\":[";
  const std::vector<TillState>& tills = d.takings.tills.tills;
  for (std::size_t i = 0; i < tills.size(); ++i) {
    const TillState& t = tills[i];
    std::int64_t till_takings = 0;
    // Matched by name: a till without an entry shows 0, and an entry whose till is not in the list
    // is not shown, though d.takings.total is sent as it stands.
    for (const TillTakings& b : d.takings.by_till)
      if (b.till == t.name) till_takings = b.takings;
    if (i) out += ',';
    // An unknown number of waiting lines is sent as null, distinct from a known 0.
    out += "{\"nome\":" + JsonString(t.name) + ",\"incasso\":" + std::to_string(till_takings) +
           ",\"contatto\":" + JsonString(t.last_contact ? ContactTime(*t.last_contact) : "") +
           ",\"in_attesa\":" + (t.lines_waiting ? std::to_string(*t.lines_waiting) : "null") +
           ",\"conflitti\":" + std::to_string(t.conflicts) + ",\"incompleto\":" + (t.Behind() ? "true" : "false") +
           "}";
  }
  // No figures and not stale means the first reading is still to come; no figures but stale keeps
  // the view's own reason. Both are sent as not up to date, but only the first sets "in_lettura".
  const bool first_reading_due = !view.figures && !view.stale;
  out += "],\"incompleto\":" + Text(IncompleteNote(d.takings.tills)) +
         StaleFields(view.stale || !view.figures, first_reading_due ? "giorno non ancora letto" : view.reason,
                     view.read_at) +
         ",\"in_lettura\":" + (first_reading_due ? "true" : "false") + "}";
  return out;
}

std::string CentralDaysJson(const CentralView<CentralDays>& view, std::string_view today, std::string_view festival) {
  std::string out = DaysJson(view.figures ? view.figures->days : std::vector<DaySummary>{}, today, festival);
  // Drops the closing brace so the freshness fields join the same object; this relies on DaysJson
  // ending with exactly that brace.
  out.pop_back();
  return out + StaleFields(view.stale || !view.figures, view.reason, view.read_at) + "}";
}

// Days keep the order given, and an empty list gives "giorni":[]. The festival's name is taken as
// CP437, today as UTF-8.
std::string DaysJson(const std::vector<DaySummary>& days, std::string_view today, std::string_view festival) {
  std::string out = "{\"giorni\":[";
  for (std::size_t i = 0; i < days.size(); ++i) {
    const DaySummary& d = days[i];
    if (i) out += ',';
    out += "{\"giorno\":" + JsonString(d.day_name) + ",\"data\":" + JsonString(d.date) +
           ",\"scontrini\":" + std::to_string(d.receipts) + ",\"righe\":" + std::to_string(d.lines) +
           ",\"incasso\":" + std::to_string(d.takings) + "}";
  }
  out += "],\"oggi\":" + JsonString(today) + ",\"festa\":" + Text(festival) + "}";
  return out;
}

}  // namespace quilop::office
