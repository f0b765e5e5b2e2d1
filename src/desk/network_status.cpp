#include "desk/network_status.h"

#include <algorithm>
#include <string_view>

namespace quilop {

std::string NetworkStatusText(const ShippingState& state) {
  if (!state.in_festival) return {};
  if (!state.lines_waiting) return "Rete ?";
  if (*state.lines_waiting <= 0) return {};
  return "Rete " + std::to_string(*state.lines_waiting);
}

NetworkStatusCells::NetworkStatusCells(Console& con, ShippingStateSource* source)
    : NetworkStatusCells(con, source, nullptr) {}

NetworkStatusCells::NetworkStatusCells(Console& con, ShippingStateSource* source, const central::ShipWatch* ship)
    : con_(con), source_(source) {
  if (source_ == nullptr && ship != nullptr) source_ = &ship_state_.emplace(*ship);
  if (source_ != nullptr) watch_.emplace(con_, [this] { Refresh(); }, kNetworkStatusPeriodMs);
}

namespace {

// The widest the status grows: "Rete " and a count of up to 15 digits.
constexpr int kWidest = 20;

// True when the text is a status this draws: "Rete ?" or "Rete" and digits.
bool IsStatusText(std::string_view text) {
  constexpr std::string_view kWord = "Rete ";
  if (text.size() <= kWord.size() || text.substr(0, kWord.size()) != kWord) return false;
  const std::string_view rest = text.substr(kWord.size());
  if (rest == "?") return true;
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void NetworkStatusCells::Refresh() {
  if (source_ == nullptr) return;
  std::string text = NetworkStatusText(source_->Read());
  if (text.size() > static_cast<std::size_t>(kWidest)) text = "Rete ?";
  // What the cells hold now: blanks, a status (this one's, or an older one
  // that a box put back with the screen it had saved), or a screen's own
  // text (a menu's title), which is left alone: the status then does not
  // show.
  const int first = kNetworkStatusLastColumn - kWidest + 1;
  std::string cells;
  for (int column = first; column <= kNetworkStatusLastColumn; ++column)
    cells += static_cast<char>(con_.ScreenChar(kNetworkStatusRow, column));
  const std::string wanted = std::string(kWidest - text.size(), ' ') + text;
  if (cells == wanted) return;
  const std::size_t lead = cells.find_first_not_of(' ');
  if (lead != std::string::npos && !IsStatusText(std::string_view(cells).substr(lead))) return;
  // In the colours of the screen under it: those of the column after it,
  // which no screen that shows the status writes.
  const auto attribute = static_cast<std::uint8_t>(con_.ScreenColor(kNetworkStatusRow, kColumns));
  // Only the cells that change, so blanks of the screen keep their colours.
  const std::size_t from = std::min(lead == std::string::npos ? wanted.size() : lead, wanted.find_first_not_of(' '));
  con_.PutCells(kNetworkStatusRow, first + static_cast<int>(from), wanted.substr(from), attribute);
}

}  // namespace quilop
