// A festival day's figures as CSV files for a spreadsheet (csv.h): every
// line of a day, its sales by product, and one row per day with sales.
// Amounts are whole lire, summed in 64 bits as the reports sum them
// (day_figures.h), so the figures are the reports' own, to the lira.
//
// Texts are UTF-8 without their trailing blanks. Headings and the kinds of
// line are in Italian, as the desk speaks:
//
//   lines of a day    RIGA, SCONTRINO, CODICE, DESCRIZIONE, PREZZO, QUANTITA,
//                     IMPORTO, OPERATORE, TIPO
//                     RIGA is the slot of the day sales file (from 1);
//                     TIPO is "prodotto", "libera" (code SOM in any letter
//                     case) or "annullata" (what a deleted line or receipt
//                     leaves: blank code, quantity and amount 0).
//   sales by product  CODICE, DESCRIZIONE, PREZZO, QUANTV, INCASSO
//                     the rows of the sales by product report in its order
//                     (the code's, as its work table's index orders it),
//                     each with the code, description and price of the
//                     code's first line of the day; then a last row with
//                     "Totale Incassi" under DESCRIZIONE and the total under
//                     INCASSO.
//   days with sales   DATA, SCONTRINI, RIGHE, INCASSI
//                     one row per day, oldest first: the date gg-mm-aaaa,
//                     the receipts that hold a line, the lines sold
//                     (product and free lines; cancelled ones not counted)
//                     and the day's takings as the daily takings show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/csv.h"
#include "platform/storage/slot_file.h"
#include "records/central_figures.h"
#include "records/product_sales.h"

namespace quilop {

// Every slot of the day, one row each, in slot order. Made for a day of a
// million lines: each distinct product and operator is turned into text
// once.
void WriteDayLinesCsv(SlotFile& day, csv::Writer& out);

// The sales per product in the order the report lists them: the order of
// the work table's "Codice" index (a to z as A to Z, every other character
// by its Unicode code point).
std::vector<ProductSalesRecord> InReportOrder(std::vector<ProductSalesRecord> records);

// The sales by product, rows and total: of a day file, or of records in
// any order (the combined figures of all tills), put in the report's order.
void WriteSalesByProductCsv(SlotFile& day, csv::Writer& out);
void WriteSalesByProductCsv(std::vector<ProductSalesRecord> records, csv::Writer& out);

// The date gg-mm-aaaa of a DayName ggmmaa, the century taken so that the
// year lies nearest to near_year (the year the day's file was last
// written). Nothing for a name that is no date the desk takes.
std::optional<std::string> DayNameDate(std::string_view day_name, int near_year);

struct DaySummary {
  std::string day_name;  // ggmmaa
  std::string date;      // gg-mm-aaaa
  std::int64_t receipts = 0;
  std::int64_t lines = 0;
  std::int64_t takings = 0;
};

// The days with sales in the current folder, oldest first: every day with a
// receipt counter (the desk's list of sale days) or with a day sales file
// that holds a line. Files whose name is no DayName are left out.
std::vector<DaySummary> DaysWithSales(Retry& retry, FileEnv& env);

// The days of the central store as the list of days has them: each with
// its date (the century nearest to near_year; a name that is no date left
// out), oldest first.
std::vector<DaySummary> CombinedDaySummaries(const std::vector<CombinedDay>& days, int near_year);

// The heading and one row per day with sales: of the current folder, or
// the days given (in their order).
void WriteDaysCsv(csv::Writer& out, Retry& retry, FileEnv& env);
void WriteDaysCsv(const std::vector<DaySummary>& days, csv::Writer& out);

}  // namespace quilop
