#include "records/day_figures.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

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

namespace {

// The receipt numbers met, counted once each: a bit per number up to
// kBits (grown as numbers come; a day's numbers are 16-bit at the desk, a
// file made by hand may hold more), a set for any number past that.
class ReceiptSet {
 public:
  static constexpr std::int64_t kBits = std::int64_t{1} << 26;  // 8 MB at most

  // True the first time a number is met.
  bool Add(std::int32_t receipt) {
    if (receipt < kBits) {
      const auto at = static_cast<std::size_t>(receipt);
      if (at / 64 >= bits_.size()) bits_.resize(std::max(bits_.size() * 2, at / 64 + 1));
      const std::uint64_t mask = std::uint64_t{1} << (at % 64);
      if (bits_[at / 64] & mask) return false;
      bits_[at / 64] |= mask;
      return true;
    }
    return others_.insert(receipt).second;
  }

 private:
  std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>(1024);
  std::unordered_set<std::int32_t> others_;
};

}  // namespace

DayFigures ReadDayFigures(SlotFile& day, const std::vector<std::int64_t>& part_starts) {
  DayFigures f;
  f.slots = day.SlotCount();
  f.part_takings.assign(part_starts.size(), 0);
  CodeIndex index;
  ReceiptSet receipts;
  std::int32_t last_receipt = 0;
  // The part the next slot falls in, and the slot where the following one
  // starts.
  std::size_t part = 0;
  auto part_end = [&]() -> std::int64_t {
    return part + 1 < part_starts.size() ? part_starts[part + 1] : f.slots + 1;
  };
  day.ScanChunks(1, f.slots, [&](std::int64_t first, std::string_view bytes) {
    const std::int64_t end = first + static_cast<std::int64_t>(bytes.size() / kSaleLineSize);
    const unsigned char* slot = Bytes(bytes);
    for (std::int64_t n = first; n < end;) {
      while (!part_starts.empty() && part + 1 < part_starts.size() && n >= part_end()) ++part;
      const std::int64_t stop = part_starts.empty() ? end : std::min(end, std::max(n + 1, part_end()));
      // Sums in locals, where they stay in registers: a store through a
      // record found in the index could alias a member of f.
      std::int64_t takings = 0;
      std::int64_t lines = 0;
      std::int64_t new_receipts = 0;
      for (; n < stop; ++n, slot += kSaleLineSize) {
        const SaleLineView line(slot);
        const bool free_line = line.IsFree();
        const std::int32_t amount = line.Amount();
        const std::int16_t quantity = line.Quantity();
        if (!free_line) takings += amount;
        // A cancelled line has quantity 0: the common line is never asked.
        if (quantity == 0 && line.IsCancelled()) continue;
        ++lines;
        // A receipt's lines follow one another: only a new number is looked up.
        const std::int32_t receipt = line.ReceiptNo();
        if (receipt != last_receipt) {
          last_receipt = receipt;
          if (receipt > 0 && receipts.Add(receipt)) ++new_receipts;
        }
        if (quantity == 0 || free_line) continue;
        bool added = false;
        std::size_t& position = index.Find(CodeKey(slot), added);
        if (added) {
          position = f.products.size();
          ProductSalesRecord& r = f.products.emplace_back();
          r.art = DecodeSaleLine(std::string_view(reinterpret_cast<const char*>(slot), kSaleLineSize)).product;
          r.codice = r.art.codice;
        }
        ProductSalesRecord& r = f.products[position];
        r.quantv += quantity;
        r.incasso += amount;
      }
      f.takings += takings;
      f.lines += lines;
      f.receipts += new_receipts;
      if (!part_starts.empty()) f.part_takings[part] += takings;
    }
  });
  return f;
}

}  // namespace quilop
