// How the till stands with the festival's central store, in a few cells
// of the sales screen and of the main menu: "Rete" and the count of lines
// not yet shipped, or nothing when everything is shipped or when the till
// belongs to no festival. It is read from the shipper's local record, never
// from the network, so a key never waits for it; there is no box and no
// beep, whatever the network does.
//
// The cells: row 24, the text ending in column 79. The sales screen leaves
// row 24 empty; the main menu leaves it empty but for the legend of a menu
// of 20 items (columns 20 to 59) and a title the menu file puts on row 24.
// The status is drawn only over blanks (or over a status it drew), so a
// menu file's title there is never covered: the status then does not show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/terminal/console.h"
#include "records/central/ship_watch.h"

namespace quilop {

// What the shipper's local record says.
struct ShippingState {
  bool in_festival = false;  // false: no central store, nothing to show
  // Lines of closed receipts not yet on the central store; nothing when the
  // record cannot be read (shown as "Rete ?").
  std::optional<std::int64_t> lines_waiting;
};

// Where the status comes from. Each call must be cheap (a few microseconds:
// it runs at every wait for a key) and may never touch the network.
class ShippingStateSource {
 public:
  virtual ~ShippingStateSource() = default;
  virtual ShippingState Read() = 0;
};

// The shipper's figures as the desk and its shipper thread share them
// (ShipWatch::Snapshot: a mutex held for a few instructions, no file, no
// network), fresher than its status file.
class ShipWatchState : public ShippingStateSource {
 public:
  explicit ShipWatchState(const central::ShipWatch& watch) : watch_(watch) {}
  ShippingState Read() override { return {true, watch_.Snapshot().waiting}; }

 private:
  const central::ShipWatch& watch_;
};

inline constexpr int kNetworkStatusRow = 24;
inline constexpr int kNetworkStatusLastColumn = 79;
// How often the cells are read again while the keyboard is idle.
inline constexpr int kNetworkStatusPeriodMs = 1000;

// "Rete 12", "Rete ?", or "" when there is nothing to say.
std::string NetworkStatusText(const ShippingState& state);

// Draws the status into its cells while it lives: at every wait for a key
// and every second while the keyboard is idle (a console key-wait watch).
// With no source (a till of no festival) it does nothing at all, and the
// waits for a key sleep as before.
class NetworkStatusCells {
 public:
  NetworkStatusCells(Console& con, ShippingStateSource* source);
  // The desk's way: its own source when it has one (a test's), else the
  // figures of its shipper when it runs one, else nothing.
  NetworkStatusCells(Console& con, ShippingStateSource* source, const central::ShipWatch* ship);
  NetworkStatusCells(const NetworkStatusCells&) = delete;
  NetworkStatusCells& operator=(const NetworkStatusCells&) = delete;

  // Reads the source and draws now (the watch calls it).
  void Refresh();

 private:
  Console& con_;
  std::optional<ShipWatchState> ship_state_;
  ShippingStateSource* source_;
  std::optional<KeyWaitWatch> watch_;
};

}  // namespace quilop
