#include "records/day_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/calendar.h"
#include "platform/retry.h"
#include "platform/cp437.h"
#include "platform/fixed_text.h"
#include "platform/storage/files.h"
#include "records/day_figures.h"
#include "records/day_files.h"
#include "records/sale_line_record.h"

namespace quilop {
namespace {

constexpr char kProductKind[] = "prodotto";
constexpr char kFreeKind[] = "libera";
constexpr char kCancelledKind[] = "annullata";
constexpr char kTotalText[] = "Totale Incassi";

std::string_view Text(const unsigned char* p, std::size_t width) {
  return std::string_view(reinterpret_cast<const char*>(p), width);
}

// A field of the slot as the file shows it: UTF-8, trailing blanks gone.
std::string Shown(const unsigned char* p, std::size_t width) { return cp437::ToUtf8(TrimRight(Text(p, width))); }

// A text copied into a million rows: its bytes followed by kPad more, so
// that a short one goes in with a copy of fixed size (a call of memcpy per
// field would cost more than the rest of the row).
struct Piece {
  static constexpr std::size_t kPad = 64;
  std::string bytes;
  std::size_t length = 0;
  void Set(std::string_view text) {
    bytes.assign(text);
    bytes.resize(text.size() + kPad);
    length = text.size();
  }
  bool Made() const { return !bytes.empty(); }
  void Clear() { bytes.clear(); }
};

// Copies the piece to w, which has room for kPad bytes past it; the end.
inline char* Put(char* w, const Piece& piece) {
  if (piece.length <= Piece::kPad)
    std::memcpy(w, piece.bytes.data(), Piece::kPad);
  else
    std::memcpy(w, piece.bytes.data(), piece.length);
  return w + piece.length;
}

// A whole number written left-aligned in a field of kWidth bytes, copied
// whole; the slot number counts up in place.
struct Digits {
  static constexpr std::size_t kWidth = 24;
  std::array<char, kWidth + 8> text{};
  std::size_t length = 0;
  void Set(std::int64_t value) {
    length = static_cast<std::size_t>(std::to_chars(text.data(), text.data() + kWidth, value).ptr - text.data());
  }
  void Increment() {
    std::size_t i = length;
    while (i > 0 && text[i - 1] == '9') text[--i] = '0';
    if (i > 0) {
      ++text[i - 1];
      return;
    }
    std::memmove(text.data() + 1, text.data(), length++);
    text[0] = '1';
  }
  char* Put(char* w) const {
    std::memcpy(w, text.data(), kWidth);
    return w + length;
  }
};

// Bytes of a slot -> their CSV text, made once per distinct value: a day
// repeats its few hundred products and handful of operators a million
// times. Direct-mapped: a value that meets another in its place is just
// made again.
template <std::size_t Width, std::size_t Slots>
class RenderCache {
 public:
  struct Entry {
    std::array<unsigned char, Width> key{};
    bool filled = false;
    Piece text;
    std::int32_t price = 0;   // product
    bool free_line = false;   // product: the code is SOM in any letter case
    bool blank_code = false;  // product: the code is three blanks
    // Product: quantity and amount as the row shows them, for the small
    // quantities of a line whose amount is quantity x price ("" until met).
    std::array<Piece, 10> quantity_amount;
  };

  template <typename Make>
  Entry& Get(const unsigned char* bytes, Make&& make) {
    Entry& e = entries_[Hash(bytes) & (Slots - 1)];
    if (!e.filled || std::memcmp(e.key.data(), bytes, Width) != 0) {
      std::memcpy(e.key.data(), bytes, Width);
      e.filled = true;
      make(e);
    }
    return e;
  }

 private:
  static std::size_t Hash(const unsigned char* bytes) {
    std::uint64_t h = 0;
    std::size_t i = 0;
    for (; i + 8 <= Width; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    }
    for (; i < Width; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return static_cast<std::size_t>(h >> 40);
  }

  std::vector<Entry> entries_ = std::vector<Entry>(Slots);
};

int YearOfLastWrite(const std::string& name) {
  std::error_code ec;
  const auto when = std::filesystem::last_write_time(ResolveName(name), ec);
  std::time_t t = std::time(nullptr);
  if (!ec) t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts.tm_year + 1900;
}

bool IsDayName(std::string_view stem) {
  return stem.size() == 6 && std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void WriteDayLinesCsv(SlotFile& day, csv::Writer& out) {
  out.Row({"RIGA", "SCONTRINO", "CODICE", "DESCRIZIONE", "PREZZO", "QUANTITA", "IMPORTO", "OPERATORE", "TIPO"});
  const char sep = out.separator();
  // A product as the row shows it: code, description and price, with the
  // separators between them and after.
  RenderCache<kProductRecordSize, 4096> products;
  RenderCache<kSaleOperatorWidth, 256> operators;
  auto make_product = [sep](auto& e) {
    const unsigned char* p = e.key.data();
    e.price = static_cast<std::int32_t>(DecodeFixed32(p + kProductPriceAt));
    e.text.Set(csv::RenderText(Shown(p + kProductCodeAt, kProductCodeWidth), sep) + sep +
               csv::RenderText(Shown(p + kProductDescriptionAt, kProductDescriptionWidth), sep) + sep +
               std::to_string(e.price) + sep);
    for (Piece& text : e.quantity_amount) text.Clear();
    const std::string_view code = Text(p + kProductCodeAt, kProductCodeWidth);
    e.free_line = IsFreeLineCode(code);
    e.blank_code = code == "   ";
  };
  auto make_operator = [sep](auto& e) { e.text.Set(csv::RenderText(Shown(e.key.data(), kSaleOperatorWidth), sep)); };
  // The kinds with the separator before them and the line end after.
  auto ending = [sep](const char* kind) {
    Piece piece;
    piece.Set(std::string(1, sep) + kind + "\r\n");
    return piece;
  };
  const Piece product_end = ending(kProductKind);
  const Piece free_end = ending(kFreeKind);
  const Piece cancelled_end = ending(kCancelledKind);

  // Rows are made straight into a buffer, with room past its end for the
  // longest row and the padding of its last copy.
  constexpr std::size_t kFill = 1 << 20;
  constexpr std::size_t kRoom = 4096;
  std::vector<char> buffer(kFill + kRoom);
  char* const begin = buffer.data();
  char* const full = begin + kFill;
  char* w = begin;

  Digits slot_number;
  slot_number.Set(1);
  // A receipt's number is made once for its run of lines, and so is the
  // operator's code: one cashier writes many lines in a row.
  std::int32_t receipt = 0;
  Digits receipt_number;
  receipt_number.Set(0);
  std::array<unsigned char, kSaleOperatorWidth> operator_bytes{};
  const Piece* operator_text = &operators.Get(operator_bytes.data(), make_operator).text;

  const std::int64_t count = day.SlotCount();
  day.ScanChunks(1, count, [&](std::int64_t, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at + kSaleLineSize <= bytes.size(); at += kSaleLineSize) {
      const unsigned char* slot = p + at;
      const SaleLineView line(slot);
      w = slot_number.Put(w);
      *w++ = sep;
      slot_number.Increment();
      const std::int32_t this_receipt = line.ReceiptNo();
      if (this_receipt != receipt) {
        receipt = this_receipt;
        receipt_number.Set(receipt);
      }
      w = receipt_number.Put(w);
      *w++ = sep;
      auto& product = products.Get(slot + kSaleProductAt, make_product);
      w = Put(w, product.text);
      const std::int16_t quantity = line.Quantity();
      const std::int32_t amount = line.Amount();
      if (quantity > 0 && quantity < 10 && amount == std::int64_t{quantity} * product.price) {
        Piece& text = product.quantity_amount[static_cast<std::size_t>(quantity)];
        if (!text.Made()) text.Set(std::to_string(quantity) + sep + std::to_string(amount) + sep);
        w = Put(w, text);
      } else {
        w = std::to_chars(w, w + 8, quantity).ptr;
        *w++ = sep;
        w = std::to_chars(w, w + 12, amount).ptr;
        *w++ = sep;
      }
      if (std::memcmp(slot + kSaleOperatorAt, operator_bytes.data(), kSaleOperatorWidth) != 0) {
        std::memcpy(operator_bytes.data(), slot + kSaleOperatorAt, kSaleOperatorWidth);
        operator_text = &operators.Get(slot + kSaleOperatorAt, make_operator).text;
      }
      w = Put(w, *operator_text);
      // The kind as SaleLineView tells it (IsFree, IsCancelled), from the
      // code's tests made once per product.
      w = Put(w, product.free_line                                     ? free_end
                 : product.blank_code && quantity == 0 && amount == 0 ? cancelled_end
                                                                       : product_end);
      if (w >= full) {
        out.Rows(std::string_view(begin, static_cast<std::size_t>(w - begin)));
        w = begin;
      }
    }
  });
  out.Rows(std::string_view(begin, static_cast<std::size_t>(w - begin)));
}

std::vector<ProductSalesRecord> InReportOrder(std::vector<ProductSalesRecord> records) {
  // The index is on upper(CODICE) over the UTF-8 the table stores, compared
  // byte by byte: the order of the code points.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    keys.emplace_back(cp437::ToUtf8(UpperAscii(records[i].codice.View())), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ProductSalesRecord> sorted;
  sorted.reserve(records.size());
  for (const auto& k : keys) sorted.push_back(std::move(records[k.second]));
  return sorted;
}

void WriteSalesByProductCsv(SlotFile& day, csv::Writer& out) { WriteSalesByProductCsv(SalesPerProduct(day), out); }

void WriteSalesByProductCsv(std::vector<ProductSalesRecord> records, csv::Writer& out) {
  out.Row({"CODICE", "DESCRIZIONE", "PREZZO", "QUANTV", "INCASSO"});
  std::int64_t total = 0;
  for (const ProductSalesRecord& r : InReportOrder(std::move(records))) {
    out.Text(cp437::ToUtf8(r.codice.Trimmed()));
    out.Text(cp437::ToUtf8(r.art.descrizione.Trimmed()));
    out.Number(r.art.prezzo);
    out.Number(r.quantv);
    out.Number(r.incasso);
    out.EndRow();
    total += r.incasso;
  }
  out.Blank();
  out.Text(kTotalText);
  out.Blank();
  out.Blank();
  out.Number(total);
  out.EndRow();
}

std::optional<std::string> DayNameDate(std::string_view day_name, int near_year) {
  if (!IsDayName(day_name)) return std::nullopt;
  const int yy = (day_name[4] - '0') * 10 + (day_name[5] - '0');
  // The year ending in yy nearest to near_year.
  int year = near_year - ((near_year - yy) % 100 + 100) % 100;
  if (near_year - year > 50) year += 100;
  // The desk takes years 1753 to 2078 only: past them, the other century.
  const int other = year > near_year ? year - 100 : year + 100;
  for (int y : {year, other}) {
    const std::string date = std::string(day_name.substr(0, 2)) + "-" + std::string(day_name.substr(2, 2)) + "-" +
                             std::to_string(y);
    if (y >= 1000 && IsValidDate(date)) return date;
  }
  return std::nullopt;
}

std::vector<DaySummary> DaysWithSales(Retry& retry, FileEnv& env) {
  // Upper-case DayName -> whether it has a counter, a sales file.
  struct Files {
    std::string counter;
    std::string sales;
  };
  std::map<std::string, Files> days;
  for (const std::string& name : ListMatching(kReceiptCounterPattern))
    if (IsDayName(std::string_view(name).substr(0, name.size() - 4))) days[name.substr(0, 6)].counter = name;
  for (const std::string& name : ListMatching("*.DAT"))
    if (IsDayName(std::string_view(name).substr(0, name.size() - 4))) days[name.substr(0, 6)].sales = name;

  std::vector<std::pair<std::string, DaySummary>> found;  // sort key, summary
  for (const auto& [day_name, files] : days) {
    DaySummary s;
    s.day_name = day_name;
    const std::optional<std::string> date =
        DayNameDate(day_name, YearOfLastWrite(files.sales.empty() ? files.counter : files.sales));
    if (!date) continue;
    s.date = *date;
    if (!files.sales.empty()) {
      SlotFile day = OpenDaySalesFile(retry, day_name, SlotFile::Mode::kReadOnly, env);
      if (files.counter.empty() && day.SlotCount() == 0) continue;  // opened by the takings, never sold on
      const DayFigures figures = ReadDayFigures(day);
      s.takings = figures.takings;
      s.receipts = figures.receipts;
      s.lines = figures.lines;
    }
    found.emplace_back(date->substr(6, 4) + date->substr(3, 2) + date->substr(0, 2), s);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DaySummary> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::vector<DaySummary> CombinedDaySummaries(const std::vector<CombinedDay>& days, int near_year) {
  std::vector<DaySummary> out;
  for (const CombinedDay& d : days) {
    const std::optional<std::string> date = DayNameDate(d.day_name, near_year);
    if (!date) continue;
    out.push_back({d.day_name, *date, d.receipts, d.lines, d.takings});
  }
  // gg-mm-aaaa, oldest first.
  auto key = [](const DaySummary& d) { return d.date.substr(6) + d.date.substr(3, 2) + d.date.substr(0, 2); };
  std::stable_sort(out.begin(), out.end(), [&](const DaySummary& a, const DaySummary& b) { return key(a) < key(b); });
  return out;
}

void WriteDaysCsv(csv::Writer& out, Retry& retry, FileEnv& env) { WriteDaysCsv(DaysWithSales(retry, env), out); }

void WriteDaysCsv(const std::vector<DaySummary>& days, csv::Writer& out) {
  out.Row({"DATA", "SCONTRINI", "RIGHE", "INCASSI"});
  for (const DaySummary& d : days) {
    out.Text(d.date);
    out.Number(d.receipts);
    out.Number(d.lines);
    out.Number(d.takings);
    out.EndRow();
  }
}

}  // namespace quilop
