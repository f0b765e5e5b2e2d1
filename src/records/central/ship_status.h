// How the till stands with the central store, read locally with no network:
// what the shipper (shipper.h) last wrote in CENTRAL.STA after each round.
//
//   CENTRAL.STA  text, "key=value" lines (docs/file-formats/central.md):
//     waiting=N        closed lines not yet on the server
//     last-contact=T   the last answer from the server, seconds since
//                      1970 UTC; 0 for never
//     conflicts=N      lines the server holds differently under their key
//     state=S          "ok", "offline" (no answer) or "refused" (the server
//                      answered with an error: reason says which)
//     reason=TEXT      the last failure, "" when none
//
// A process that runs the shipper itself (the desk) has the same figures,
// fresher, from its ShipWatch (desk/ship_watch.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilop::central {

inline constexpr char kStatusFile[] = "CENTRAL.STA";

struct ShipStatus {
  std::int64_t waiting = 0;
  std::int64_t last_contact = 0;  // seconds since 1970 UTC, 0 never
  std::int64_t conflicts = 0;
  std::string state = "offline";
  std::string reason;
  bool operator==(const ShipStatus&) const = default;
};

// The status file's content, or nothing when the folder has no central
// store (no CENTRAL.CFG). A folder with a central store whose shipper has
// not run yet gives a ShipStatus with state "offline" and the waiting
// count 0: nothing known yet. Never fails: an unreadable file reads as
// that too.
std::optional<ShipStatus> ReadShipStatus(std::string_view folder = {});

// The file's text for a status, and writing it atomically.
std::string ShipStatusText(const ShipStatus& status);
ShipStatus ParseShipStatus(std::string_view text);
void WriteShipStatus(const ShipStatus& status, std::string_view folder = {});

}  // namespace quilop::central
