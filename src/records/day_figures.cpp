#include "records/day_figures.h"

#include <algorithm>
#include <string_view>

#include "records/sale_line_record.h"

namespace quilop {
namespace {

// The fields the figures need are read in place through SaleLineView,
// rather than by decoding a whole line per slot: that is what keeps a day
// of a million lines quick.

inline std::uint32_t Fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// The three code bytes, a to z folded to A to Z, as one number: equal for
// codes that differ only in letter case.
inline std::uint32_t CodeKey(const unsigned char* slot) {
  const unsigned char* code = slot + kSaleCodeAt;
  return Fold(code[0]) | Fold(code[1]) << 8 | Fold(code[2]) << 16;
}

inline const unsigned char* Bytes(std::string_view slot) {
  return reinterpret_cast<const unsigned char*>(slot.data());
}

// Folded code -> position in the list of records: open addressing over a
// table kept at most half full. A day has a few hundred codes, so it stays
// in the cache, where a general hash map would chase pointers.
class CodeIndex {
 public:
  CodeIndex() : keys_(kFirstSize, kEmpty), positions_(kFirstSize, 0) {}

  // The position of the key, or where to put it: `added` tells which.
  std::size_t& Find(std::uint32_t key, bool& added) {
    std::size_t at = Home(key);
    while (keys_[at] != kEmpty && keys_[at] != key) at = (at + 1) & (keys_.size() - 1);
    added = keys_[at] == kEmpty;
    if (added) {
      if (2 * (used_ + 1) > keys_.size()) {
        Grow();
        return Find(key, added);
      }
      keys_[at] = key;
      ++used_;
    }
    return positions_[at];
  }

 private:
  // Keys are 24 bits, so this value never is one.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr std::size_t kFirstSize = 1024;

  std::size_t Home(std::uint32_t key) const {
    return (key * 0x9E3779B1u >> 8) & (keys_.size() - 1);
  }

  void Grow() {
    std::vector<std::uint32_t> old_keys(keys_.size() * 2, kEmpty);
    std::vector<std::size_t> old_positions(keys_.size() * 2, 0);
    old_keys.swap(keys_);
    old_positions.swap(positions_);
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == kEmpty) continue;
      std::size_t at = Home(old_keys[i]);
      while (keys_[at] != kEmpty) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = old_keys[i];
      positions_[at] = old_positions[i];
    }
  }

  std::vector<std::uint32_t> keys_;
  std::vector<std::size_t> positions_;
  std::size_t used_ = 0;
};

// Reads every slot of the day: visit(begin, end) gets each run of whole
// slots between two reports of the progress, which is told as
// day_figures.h says, before the slot it names. The file comes a chunk at a
// time, and a run is a plain loop in the caller, where its sums stay in
// registers (a store through the slot bytes could alias anything else).
template <typename Visit>
void ReadWholeDay(SlotFile& day, const DayProgress& progress, Visit&& visit) {
  const std::int64_t count = day.SlotCount();
  // The slot whose progress comes next: the first, every step-th, the last.
  std::int64_t next_report = 1;
  auto following = [&](std::int64_t n) {
    return n == count ? count + 1 : std::min(count, (n / kProgressStep + 1) * kProgressStep);
  };
  day.ScanChunks(1, count, [&](std::int64_t first, std::string_view bytes) {
    const std::int64_t end = first + static_cast<std::int64_t>(bytes.size() / kSaleLineSize);
    const unsigned char* at = Bytes(bytes);
    for (std::int64_t n = first; n < end;) {
      if (n == next_report) {
        if (progress) progress(n, count);
        next_report = following(n);
      }
      const std::int64_t stop = std::min(end, next_report);
      const unsigned char* run_end = at + static_cast<std::size_t>(stop - n) * kSaleLineSize;
      visit(at, run_end);
      at = run_end;
      n = stop;
    }
  });
}

}  // namespace

std::int64_t DayTakings(SlotFile& day, const DayProgress& progress) {
  std::int64_t total = 0;
  ReadWholeDay(day, progress, [&](const unsigned char* slot, const unsigned char* end) {
    std::int64_t sum = 0;
    for (; slot != end; slot += kSaleLineSize) {
      const SaleLineView line(slot);
      if (!line.IsFree()) sum += line.Amount();
    }
    total += sum;
  });
  return total;
}

std::vector<ProductSalesRecord> SalesPerProduct(SlotFile& day, const DayProgress& progress) {
  std::vector<ProductSalesRecord> records;
  CodeIndex index;
  ReadWholeDay(day, progress, [&](const unsigned char* slot, const unsigned char* end) {
    for (; slot != end; slot += kSaleLineSize) {
      const SaleLineView line(slot);
      const std::int16_t quantity = line.Quantity();
      if (quantity == 0 || line.IsFree()) continue;
      bool added = false;
      std::size_t& position = index.Find(CodeKey(slot), added);
      if (added) {
        position = records.size();
        ProductSalesRecord& r = records.emplace_back();
        r.art = DecodeProduct(line.Product());
        r.codice = r.art.codice;
      }
      ProductSalesRecord& r = records[position];
      r.quantv += quantity;
      r.incasso += line.Amount();
    }
  });
  return records;
}

}  // namespace quilop
