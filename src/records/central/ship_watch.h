// What the desk and its shipper share while both run: which day the sales
// screen has open and how far its lines are final, the figures of the
// "Rete" cells, a lock for the day's small files, and the wake-up of the
// shipper. Every call takes a mutex for a few instructions only and never
// waits for the network or the disk, so the screen can call it on any key.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/table_store.h"
#include "records/central/ship_status.h"
#include "records/sales_catalogue.h"

namespace quilop::central {

class ShipWatch {
 public:
  // --- the sales screen ---
  // The day is being opened for sale: the shipper leaves it alone until
  // Final says how far it may go.
  void Opening(std::string_view day_name);
  // Slots 1 to final_slots of the open day will never be written again (a
  // receipt closed or deleted); wakes the shipper.
  void Final(std::string_view day_name, std::int64_t final_slots);
  // The screen has let the day go: its files say again what is final.
  void Left(std::string_view day_name);

  // --- the shipper ---
  // For a day the screen has open: nothing yet while it opens (skip the
  // day), else the final slots. For any other day: not open.
  struct OpenDay {
    bool open = false;
    std::optional<std::int64_t> final_slots;
  };
  OpenDay Open(std::string_view day_name) const;
  // What the shipper knows of a day file: its final slots and how many of
  // them are on the server (for the lines waiting). For the same day file
  // the final slots never go back (the screen may have moved them on since
  // the shipper looked); another identity (the day deleted and made again)
  // starts afresh.
  void Counts(std::string_view day_name, std::string_view identity, std::int64_t final_slots,
              std::int64_t shipped);
  // Forgets the days that are no longer in the folder.
  void KeepOnly(const std::vector<std::string>& day_names);
  // The shipper's own word after a round (waiting is worked out here).
  void Report(const ShipStatus& status);

  // Held around the small files of a day (identity, shipped record) and the
  // deletion of a day, so a day is never deleted half-way through the
  // shipper's reading of it. Never held over the network.
  std::mutex& files() { return files_; }

  // --- the catalogue and users copied from the store ---
  // Held while a copy is built and put in place (records/central/
  // catalogue.h), by the shipper's thread or the desk's own copy after a
  // change; never by a key.
  std::mutex& catalogue() { return catalogue_; }
  // Moved on each time ARTICLE.DAT or USERS.DAT was replaced by a copy: a
  // screen holding the old file open opens it again when it may (the sales
  // screen between receipts). One atomic read, for any key.
  std::uint64_t catalogue_generation() const { return generation_.load(); }
  // The copy moves the generation on. With a catalogue it has already
  // opened (and checked) on its own thread, the new ARTICLE.DAT: the sales
  // screen takes that one instead of opening the file itself, so the open
  // and its check of the whole file are never done on a key.
  void CatalogueReplaced(std::unique_ptr<Table> products_opened = nullptr);
  // The catalogue opened by the copy of that generation, once (nullptr when
  // there is none, or it belongs to another generation: open the file).
  std::unique_ptr<Table> TakeOpenedProducts(std::uint64_t generation);
  // The same, with the catalogue also read on the copy's thread (the sales
  // screen's own reading of it, SalesCatalogue::Read): the screen then
  // only swaps it in. TakeOpenedProducts of that generation gives its table.
  void CatalogueReplaced(std::unique_ptr<SalesCatalogueReading> products_read);
  // The catalogue read by the copy of that generation, once (nullptr when
  // there is none, or it belongs to another generation).
  std::unique_ptr<SalesCatalogueReading> TakeReadCatalogue(std::uint64_t generation);

  // --- the festival's portions ---
  // The shipper's last fetch of what the other tills sold of each code on a
  // day (closed lines that reached the store), replacing the one before.
  void FestivalSold(std::string_view day_name, std::map<std::string, std::int64_t> sold_per_code);
  // The quantity of a code (its three bytes, as the day file holds them)
  // the other tills sold on that day, as last fetched: 0 before any fetch
  // of that day. A mutex and a lookup, for any key.
  std::int64_t OthersSold(std::string_view day_name, std::string_view code) const;
  // The days the sales screen has open (the shipper fetches their counts).
  std::vector<std::string> OpenDays() const;
  // The codes with portions at this till (PRODOTTI.TXT), the only ones
  // fetched: set by the sales screen when it opens, which then wakes the
  // shipper to fetch them at once.
  void PortionCodes(std::vector<std::string> codes);
  std::vector<std::string> PortionCodes() const;

  // --- anyone ---
  // The figures as they stand: waiting counts the lines closed since the
  // shipper last looked, at once.
  ShipStatus Snapshot() const;
  // Waits up to the time given, or until woken (a receipt closed, a stop).
  void WaitForWork(std::chrono::milliseconds at_most);
  void Wake();

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::map<std::string, std::optional<std::int64_t>, std::less<>> open_;
  struct Count {
    std::string identity;
    std::int64_t final_slots = 0;
    std::int64_t shipped = 0;
  };
  std::map<std::string, Count, std::less<>> counts_;
  ShipStatus status_;
  std::string sold_day_;
  std::vector<std::string> portion_codes_;
  std::map<std::string, std::int64_t, std::less<>> sold_;
  std::mutex files_;
  std::mutex catalogue_;
  std::atomic<std::uint64_t> generation_{0};
  std::mutex opened_m_;
  std::unique_ptr<Table> opened_products_;
  std::unique_ptr<SalesCatalogueReading> read_products_;
  std::uint64_t opened_generation_ = 0;
};

}  // namespace quilop::central
