// The shipper: sends the till's closed lines to the central store, beside
// the sales screen and never in its way.
//
// A line is sent once it is final: its receipt closed (999) or deleted
// (F10), so that no key can rewrite its slot any more (ShipWatch says how far
// the open day is final; a day no screen has open is final but for a receipt
// the desk stopped in the middle of). Its key on the server is (till, day,
// day file identity, slot); its content the 45 bytes. A batch of up to
// `batch` lines of one day file goes in one call of quilop.ship_lines, one
// transaction: new keys are inserted, a key already there with other bytes
// becomes a conflict row, never a silent drop. Only after that COMMIT is the
// day's shipped record (ggmmaa.SHP) moved on, atomically (after every 8th
// batch and when the day's run ends: each write is a sync): a crash between
// the two sends those batches again, which changes nothing on the server; a
// lost record is asked of the server (quilop.shipped_upto) and checked
// against the till's own lines by a digest, everything sent again when they
// differ. Days go oldest
// first and each day's slots in order, so a till that was off the network
// all day sends everything, in order, once it is back.
//
// Deleted days (CENTRAL.DEL) are told to the server first, each once; the
// server forgets their lines and refuses late ones.
//
// Each round also copies the festival's catalogue and users down when the
// store's versions differ from the till's (records/central/catalogue.h: one
// small statement when nothing changed), and sends the access log's new
// lines (History.LOG, complete lines only; how far it is sent is kept in
// HISTORY.SHP, written after the store has them).
//
// And it fetches, for the day the sales screen has open, what the other
// tills of the festival sold of each code (quilop.festival_sold): the
// screen counts the portions left from it and its own day file, without
// waiting for the network; between two rounds the figure may be a round
// old, and while the store is out of reach it stays the last one fetched.
//
// Every network wait is bounded (pq::Limits) and can be cut short by the
// stop descriptor; a round that fails leaves everything as it was, to be
// done again by the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/central/pq.h"
#include "records/central/settings.h"
#include "records/central/ship_status.h"
#include "records/central/ship_watch.h"

namespace quilop::central {

class Shipper {
 public:
  struct Options {
    std::size_t batch = 500;
    pq::Limits limits{std::chrono::seconds(15), -1};
    // Called after each batch's COMMIT, before the shipped record is
    // written (the crash tests kill the shipper here).
    std::function<void()> after_commit;
    // Called when a copy of the catalogue or users is built, before it is
    // put in place (the crash tests kill the copy there).
    std::function<void()> before_replace;
    // The clock of last-contact: seconds since 1970.
    std::function<std::int64_t()> now;
    // ShipperThread: the wait between rounds when all is sent, and the first
    // wait after a failure (doubled after each further one, up to 15 times
    // it).
    std::chrono::milliseconds idle{1000};
    std::chrono::milliseconds retry{2000};
  };

  // Works in the current directory, the data folder.
  Shipper(std::map<std::string, std::string> connect_options, ShipWatch& watch, Options options);

  // One round; true when it ended with work left that can be done at once
  // (more lines than one round sends), false when all is sent or the round
  // failed (status() says why).
  bool Round();
  const ShipStatus& status() const { return status_; }
  // Lines sent in all rounds so far (the benchmarks).
  std::int64_t lines_sent() const { return lines_sent_; }
  const Options& options() const { return opt_; }

 private:
  struct DayWork {
    std::string day;
    std::string identity;
    std::int64_t final_slots = 0;
    std::int64_t shipped = 0;
    int unrecorded = 0;  // batches committed since the record was written
  };
  static constexpr int kBatchesPerRecord = 8;
  void CopyCatalogue();
  void SendDeletions();
  void ShipAccessLog();
  void FetchFestivalSold();
  void CheckPasswordFile() const;
  void Record(DayWork& w);
  std::int64_t RebuildRecord(const DayWork& w);
  std::vector<DayWork> Survey();
  std::int64_t ShipBatch(DayWork& w, std::int64_t waiting_after);

  std::map<std::string, std::string> options_;
  ShipWatch& watch_;
  Options opt_;
  pq::Connection conn_;
  ShipStatus status_;
  ShipStatus last_written_;
  bool written_once_ = false;
  std::int64_t lines_sent_ = 0;
  std::string catalogue_reason_;  // why the last copy failed at the till
};

// The shipper on a thread of its own for the desk's run: rounds at once
// while there is work, then every second or as soon as the screen closes a
// receipt; after a failure it waits 2 s, then longer, up to 30 s (Options
// idle and retry). The
// destructor stops it at once, even in the middle of a stalled network wait.
class ShipperThread {
 public:
  ShipperThread(std::map<std::string, std::string> connect_options, ShipWatch& watch,
                Shipper::Options options = {});
  ~ShipperThread();
  ShipperThread(const ShipperThread&) = delete;
  ShipperThread& operator=(const ShipperThread&) = delete;

 private:
  void Run();
  // Made before the shipper, which is given its read end.
  struct StopPipe {
    StopPipe();
    ~StopPipe();
    int fd[2] = {-1, -1};
  };
  ShipWatch& watch_;
  StopPipe stop_pipe_;
  Shipper shipper_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quilop::central
