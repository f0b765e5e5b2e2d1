// The figures the page shows, as JSON. Texts of the desk (code page 437)
// go out as UTF-8; amounts are whole lire.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace quilop::office
