// How the till stands with the festival's central store, in a few cells
// of the sales screen and of the main menu: "Rete" and the count of lines
// not yet shipped, "Conflitti" and the count of its lines the store holds
// differently under their key (a till name used twice, an old day file put
// back), or nothing when everything is shipped with no conflict or when the
// till belongs to no festival. It is read from the shipper's local record, never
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
  // The till's lines in conflict on the store, as the shipper last counted
  // them there.
  std::int64_t conflicts = 0;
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
  ShippingState Read() override {
    const central::ShipStatus s = watch_.Snapshot();
    return {true, s.waiting, s.conflicts};
  }

 private:
  const central::ShipWatch& watch_;
};

inline constexpr int kNetworkStatusRow = 24;
inline constexpr int kNetworkStatusLastColumn = 79;
// How often the cells are read again while the keyboard is idle.
inline constexpr int kNetworkStatusPeriodMs = 1000;

// "Rete 12", "Conflitti 2", both ("Conflitti 2 Rete 12"), "Rete ?", or ""
// when there is nothing to say. At most 20 characters: when both counts do
// not fit, "Confl." stands for "Conflitti"; counts that do not fit even so
// give "Rete ?".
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
