// The figures the page shows, as JSON. Texts of the desk (code page 437)
// go out as UTF-8; amounts are whole lire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "office/central_watch.h"
#include "office/day_watch.h"
#include "records/day_csv.h"

namespace quilop::office {

// A JSON string, quotes included.
std::string JsonString(std::string_view utf8);

// The average receipt: takings over receipts, to the nearest lira (halves
// away from zero); 0 without receipts.
std::int64_t AverageReceipt(std::int64_t takings, std::int64_t receipts);

// {"giorno", "data", "esiste", "righe", "linee", "scontrini", "incasso",
//  "medio", "prodotti": [[codice, descrizione, prezzo, quantita, incasso]...]
//  in the report's order, "totale_prodotti", "ore": [{"ora", "incasso"}],
//  "prima_delle": "HH:MM" (the first look, for the hour -1), "casse": []}
std::string DayJson(const DayView& day);

// {"giorni": [{"giorno", "data", "scontrini", "righe", "incasso"}...]
//  oldest first, "oggi": "ggmmaa", "festa": the festival's name}
std::string DaysJson(const std::vector<DaySummary>& days, std::string_view today, std::string_view festival);

// The same fields for a day of the central store (no hours: the store keeps
// no time of arrival the page could trust), and "casse": [{"nome",
// "incasso", "contatto" (gg-mm-aaaa hh:mm or ""), "in_attesa" (null: never
// told), "conflitti", "incompleto"}] in name order, "incompleto": the note
// beside an incomplete total ("" when complete), "centrale": true,
// "non_aggiornato": the store was out of reach at the last reading (the
// figures are those read at "letto_alle"), "motivo": why; "in_lettura":
// true for a day the store answers for but whose first reading is still to
// come (a day just asked: read at the next round), where "non_aggiornato"
// is true too but the store is not out of reach.
std::string CentralDayJson(const std::string& day_name, const std::string& date, const CentralView<CentralDay>& view);

// The list of days of the store, as DaysJson, with "centrale",
// "non_aggiornato" and "motivo".
std::string CentralDaysJson(const CentralView<CentralDays>& view, std::string_view today, std::string_view festival);

}  // namespace quilop::office
