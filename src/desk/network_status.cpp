#include "desk/network_status.h"

#include <algorithm>
#include <string_view>

namespace quilop {

namespace {

// The widest the status grows: the columns 60 to 79 that a menu's legend
// leaves free.
constexpr std::size_t kWidest = 20;

}  // namespace

std::string NetworkStatusText(const ShippingState& state) {
  if (!state.in_festival) return {};
  if (!state.lines_waiting) return "Rete ?";
  const std::string waiting = *state.lines_waiting > 0 ? "Rete " + std::to_string(*state.lines_waiting) : "";
  if (state.conflicts <= 0) return waiting;
  const std::string count = std::to_string(state.conflicts);
  for (const char* word : {"Conflitti ", "Confl. "}) {
    const std::string text = word + count + (waiting.empty() ? "" : " " + waiting);
    if (text.size() <= kWidest) return text;
  }
  return "Rete ?";
}

NetworkStatusCells::NetworkStatusCells(Console& con, ShippingStateSource* source)
    : NetworkStatusCells(con, source, nullptr) {}

NetworkStatusCells::NetworkStatusCells(Console& con, ShippingStateSource* source, const central::ShipWatch* ship)
    : con_(con), source_(source) {
  if (source_ == nullptr && ship != nullptr) source_ = &ship_state_.emplace(*ship);
  if (source_ != nullptr) watch_.emplace(con_, [this] { Refresh(); }, kNetworkStatusPeriodMs);
}

namespace {

bool IsCount(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True when the text is a status this draws: "Rete ?", or "Conflitti"
// (or "Confl.") and digits, "Rete" and digits, or the two in that order.
bool IsStatusText(std::string_view text) {
  if (text == "Rete ?") return true;
  bool any = false;
  for (const std::string_view word : {"Conflitti ", "Confl. ", "Rete "}) {
    if (word == "Confl. " && any) continue;  // one of the two words for the conflicts
    if (text.substr(0, word.size()) != word) continue;
    text.remove_prefix(word.size());
    const std::size_t end = std::min(text.find(' '), text.size());
    if (!IsCount(text.substr(0, end))) return false;
    text.remove_prefix(end);
    any = true;
    if (text.empty()) return true;
    if (word == "Rete ") return false;
    text.remove_prefix(1);
  }
  return false;
}

}  // namespace

void NetworkStatusCells::Refresh() {
  if (source_ == nullptr) return;
  std::string text = NetworkStatusText(source_->Read());
  if (text.size() > kWidest) text = "Rete ?";
  // What the cells hold now: blanks, a status (this one's, or an older one
  // that a box put back with the screen it had saved), or a screen's own
  // text (a menu's title), which is left alone: the status then does not
  // show.
  const int first = kNetworkStatusLastColumn - static_cast<int>(kWidest) + 1;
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
