// The shipper's small files in the data folder (docs/file-formats/central.md):
//
//   ggmmaa.CEN   the day file's identity: 32 hex digits (128 random bits)
//                and CR LF. Made the first time the shipper sees the day
//                file, deleted with it; a day made again after it was
//                deleted gets a new one, so its lines can never be taken
//                for the old ones.
//   ggmmaa.SHP   how far that day file is on the server: the identity, a
//                blank, the number N of slots (1 to N) stored, CR LF.
//                Written atomically, and only after the server's COMMIT.
//   CENTRAL.DEL  deleted day files the server has not been told of yet:
//                one "ggmmaa IDENTITY" a line, in the order of deletion.
//
// Each write replaces its file atomically (files.h), as the receipt counter
// is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilop::central {

inline constexpr char kDeletedDaysFile[] = "CENTRAL.DEL";
// The access log, and how many of its bytes the store has (a number).
inline constexpr char kAccessLogFile[] = "History.LOG";
inline constexpr char kAccessLogShippedFile[] = "HISTORY.SHP";

std::string IdentityFileName(std::string_view day_name);
std::string ShippedFileName(std::string_view day_name);

// The day file's identity, or nothing when it has none (or a damaged one).
std::optional<std::string> ReadIdentity(std::string_view day_name);
// The identity, made (and written) when the day has none yet.
std::string IdentityOf(std::string_view day_name);
// 32 fresh random hex digits.
std::string NewIdentity();

// Slots stored on the server for that identity, or nothing when the record
// is missing or belongs to another identity (a lost record: ask the server).
std::optional<std::int64_t> ReadShipped(std::string_view day_name, std::string_view identity);
void WriteShipped(std::string_view day_name, std::string_view identity, std::int64_t slots);

struct DeletedDay {
  std::string day_name;
  std::string identity;
  bool operator==(const DeletedDay&) const = default;
};
std::vector<DeletedDay> ReadDeletedDays();
void WriteDeletedDays(const std::vector<DeletedDay>& days);

// Deleting a day (the reports' choice 4), before its day file and counter
// are removed, with ShipWatch::files() held where a shipper runs: the day
// file's identity goes into CENTRAL.DEL (when tell_server, the folder
// belonging to a festival), then its identity and shipped record are
// removed. A day made again afterwards gets a new identity.
void NoteDayDeleted(std::string_view day_name, bool tell_server);

// The day names of the day sales files in the folder (six digits
// ggmmaa), oldest day first.
std::vector<std::string> DaysWithSalesFiles();

}  // namespace quilop::central
