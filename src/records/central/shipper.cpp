#include "records/central/shipper.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "platform/failure.h"
#include "platform/storage/files.h"
#include "records/central/catalogue.h"
#include "records/central/ship_files.h"
#include "records/day_files.h"
#include "records/password.h"
#include "records/sale_day.h"
#include "records/sale_line_record.h"

namespace quilop::central {
namespace {

std::int64_t SystemNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// How much of the access log a round sends at most.
constexpr std::size_t kAccessLogBatch = 500;

std::int64_t ReadAccessLogShipped() {
  if (!FileExists(kAccessLogShippedFile)) return 0;
  return std::strtoll(ReadWholeFile(kAccessLogShippedFile, 4096).c_str(), nullptr, 10);
}

}  // namespace

Shipper::Shipper(std::map<std::string, std::string> connect_options, ShipWatch& watch, Options options)
    : options_(std::move(connect_options)), watch_(watch), opt_(std::move(options)) {
  if (!opt_.now) opt_.now = SystemNow;
  if (opt_.batch == 0) opt_.batch = 1;
  status_ = ReadShipStatus().value_or(ShipStatus{});
  status_.state = "offline";
}

void Shipper::SendDeletions() {
  std::vector<DeletedDay> pending;
  {
    std::lock_guard lock(watch_.files());
    pending = ReadDeletedDays();
  }
  for (const DeletedDay& d : pending) {
    bool happened = true;
    {
      std::lock_guard lock(watch_.files());
      // A deletion cut short before it removed anything (a power cut
      // between the note and the files): the day is still there, under the
      // same identity, and nothing is to be deleted on the server.
      happened = ReadIdentity(d.day_name) != d.identity;
    }
    if (happened)
      conn_.Exec("SELECT quilop.delete_day_file($1, $2)", pq::Params().Text(d.day_name).Text(d.identity),
                 opt_.limits);
    std::lock_guard lock(watch_.files());
    std::vector<DeletedDay> now = ReadDeletedDays();
    now.erase(std::remove(now.begin(), now.end(), d), now.end());
    WriteDeletedDays(now);
  }
}

void Shipper::CopyCatalogue() {
  catalogue_reason_.clear();
  try {
    CopyDown(conn_, CopyOptions{opt_.limits, &watch_, opt_.before_replace});
  } catch (const pq::Error& e) {
    // A store that refuses the copy (one not yet migrated to the festival's
    // catalogue, a role without the right) must not stop the sales from
    // going: said, and tried again next round. A network failure ends the
    // round as any other.
    if (!e.FromServer()) throw;
    catalogue_reason_ = e.what();
  } catch (const Failure& f) {
    // The till's own files (a full disk): the sales go on being shipped,
    // and the copy is tried again next round.
    catalogue_reason_ = f.what();
  }
}

void Shipper::ShipAccessLog() {
  if (!FileExists(kAccessLogFile)) return;
  std::int64_t from = ReadAccessLogShipped();
  // Nothing new: one look at the file's size, nothing read.
  std::error_code error;
  const auto size = std::filesystem::file_size(ResolveName(kAccessLogFile), error);
  if (!error && static_cast<std::int64_t>(size) == from) return;
  const std::string log = ReadWholeFile(kAccessLogFile, std::size_t{1} << 30);
  // A log shorter than what was sent is a new file (the old one removed by
  // hand): from its start again.
  if (from > static_cast<std::int64_t>(log.size())) from = 0;
  std::vector<std::int64_t> offsets;
  std::vector<std::string> lines;
  std::size_t at = static_cast<std::size_t>(from);
  while (lines.size() < kAccessLogBatch) {
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    std::string line = log.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    offsets.push_back(static_cast<std::int64_t>(at));
    lines.push_back(std::move(line));
    at = end + 1;
  }
  if (lines.empty()) return;
  conn_.Exec("SELECT quilop.ship_access_log($1::bigint[], $2::bytea[])",
             pq::Params().IntArray(offsets).BytesArray(lines), opt_.limits);
  WriteFileAtomic(kAccessLogShippedFile, std::to_string(at) + "\r\n");
}

void Shipper::FetchFestivalSold() {
  const std::vector<std::string> codes = watch_.PortionCodes();
  if (codes.empty()) return;  // no dish with portions: nothing to ask
  for (const std::string& day : watch_.OpenDays()) {
    pq::Result r = conn_.Exec("SELECT code, sold FROM quilop.festival_sold($1, $2::bytea[])",
                              pq::Params().Text(day).BytesArray(codes), opt_.limits);
    std::map<std::string, std::int64_t> sold;
    for (int i = 0; i < r.Rows(); ++i) sold[r.Bytes(i, 0)] += r.Int(i, 1);
    watch_.FestivalSold(day, std::move(sold));
  }
}

std::vector<Shipper::DayWork> Shipper::Survey() {
  std::vector<DayWork> work;
  const std::vector<std::string> days = DaysWithSalesFiles();
  watch_.KeepOnly(days);
  for (const std::string& day : days) {
    const ShipWatch::OpenDay open = watch_.Open(day);
    if (open.open && !open.final_slots) continue;  // being opened: its lines may still change
    DayWork w{day, {}, 0, 0};
    std::optional<std::int64_t> shipped;
    {
      std::lock_guard lock(watch_.files());
      if (!FileExists(DaySalesFileName(day))) continue;  // deleted meanwhile
      w.final_slots = open.open ? *open.final_slots : FinalSlotCount(day, FileEnv::Real());
      w.identity = IdentityOf(day);
      shipped = ReadShipped(day, w.identity);
    }
    if (!shipped) {
      shipped = RebuildRecord(w);
      std::lock_guard lock(watch_.files());
      if (ReadIdentity(day) == w.identity) WriteShipped(day, w.identity, *shipped);
    }
    w.shipped = std::min(*shipped, w.final_slots);
    watch_.Counts(day, w.identity, w.final_slots, *shipped);
    work.push_back(w);
  }
  return work;
}

// A lost record of what was sent: the server says how far its lines of the
// day file go, and a digest of them. Where the till's own lines up to there
// give the same digest, that is the record; otherwise (another folder under
// the same till name, an old copy of the day file) everything is sent again
// from the first slot, so that every difference becomes a conflict on the
// server instead of a line taken as sent.
std::int64_t Shipper::RebuildRecord(const DayWork& w) {
  pq::Result r = conn_.Exec("SELECT upto, lines, digest FROM quilop.shipped_upto($1, $2)",
                            pq::Params().Text(w.day).Text(w.identity), opt_.limits);
  const std::int64_t upto = r.Int(0, 0);
  if (upto == 0 || r.Int(0, 1) != upto || upto > w.final_slots) return 0;
  std::string hashes;
  {
    std::lock_guard lock(watch_.files());
    if (ReadIdentity(w.day) != w.identity) return 0;
    SlotFile file(DaySalesFileName(w.day), kSaleLineSize, SlotFile::Mode::kReadOnly, FileEnv::Real());
    file.Scan(1, upto, [&](std::int64_t, std::string_view bytes) { hashes += Sha256(bytes); });
  }
  return r.Bytes(0, 2) == Sha256(hashes) ? upto : 0;
}

std::int64_t Shipper::ShipBatch(DayWork& w, std::int64_t waiting_after) {
  const std::int64_t first = w.shipped + 1;
  const std::int64_t last = std::min<std::int64_t>(w.final_slots, w.shipped + static_cast<std::int64_t>(opt_.batch));
  std::vector<std::int64_t> slots;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(watch_.files());
    if (ReadIdentity(w.day) != w.identity) return -1;  // deleted meanwhile
    SlotFile file(DaySalesFileName(w.day), kSaleLineSize, SlotFile::Mode::kReadOnly, FileEnv::Real());
    file.Scan(first, last, [&](std::int64_t slot, std::string_view bytes) {
      slots.push_back(slot);
      lines.emplace_back(bytes);
    });
  }
  if (slots.empty()) return -1;
  conn_.Exec("SELECT conflict_slot FROM quilop.ship_lines($1, $2, $3::bigint[], $4::bytea[], $5)",
             pq::Params().Text(w.day).Text(w.identity).IntArray(slots).BytesArray(lines).Int(waiting_after),
             opt_.limits);
  // Committed: from here on a crash only sends the batch again.
  if (opt_.after_commit) opt_.after_commit();
  const std::int64_t sent = static_cast<std::int64_t>(slots.size());
  w.shipped += sent;
  lines_sent_ += sent;
  watch_.Counts(w.day, w.identity, w.final_slots, w.shipped);
  // The record may lag a few batches behind (each write is a sync); a
  // crash then sends them again, which changes nothing on the server.
  if (++w.unrecorded >= kBatchesPerRecord) Record(w);
  return sent;
}

void Shipper::Record(DayWork& w) {
  if (w.unrecorded == 0) return;
  std::lock_guard lock(watch_.files());
  if (ReadIdentity(w.day) == w.identity) WriteShipped(w.day, w.identity, w.shipped);
  w.unrecorded = 0;
}

// libpq skips a password file that others may read, and says so on
// standard error, which is the desk's screen: said here instead, in the
// status, and the connection not tried.
void Shipper::CheckPasswordFile() const {
  const auto it = options_.find("passfile");
  if (it == options_.end()) return;
  struct stat st {};
  if (::stat(it->second.c_str(), &st) != 0)
    throw Failure(failure::kFileNotFound, "the password file " + it->second + " is missing", it->second);
  if ((st.st_mode & 077) != 0)
    throw Failure(failure::kPermissionDenied,
                  "the password file " + it->second + " may be read by others: chmod 600 it", it->second);
}

bool Shipper::Round() {
  bool more = false;
  try {
    if (!conn_.IsOpen()) {
      CheckPasswordFile();
      conn_ = pq::Connection::Open(options_, opt_.limits);
    }
    CopyCatalogue();
    SendDeletions();
    try {
      ShipAccessLog();
    } catch (const pq::Error& e) {
      if (!e.FromServer()) throw;
      if (catalogue_reason_.empty()) catalogue_reason_ = e.what();
    } catch (const Failure& f) {
      if (catalogue_reason_.empty()) catalogue_reason_ = f.what();
    }
    try {
      FetchFestivalSold();
    } catch (const pq::Error& e) {
      // A store not yet migrated to the festival's portions: the till counts
      // its own lines alone, and the sales go on being shipped.
      if (!e.FromServer()) throw;
      if (catalogue_reason_.empty()) catalogue_reason_ = e.what();
    }
    std::vector<DayWork> work = Survey();
    std::int64_t waiting = 0;
    for (const DayWork& w : work) waiting += w.final_slots - w.shipped;
    // A round sends a bounded number of batches, then lets the caller
    // look at its stop flag.
    int batches = 0;
    bool sent_any = false;
    for (DayWork& w : work) {
      while (w.shipped < w.final_slots) {
        if (batches++ >= 20) {
          more = true;
          break;
        }
        const std::int64_t n =
            std::min<std::int64_t>(w.final_slots - w.shipped, static_cast<std::int64_t>(opt_.batch));
        if (ShipBatch(w, waiting - n) < 0) break;
        waiting -= n;
        sent_any = true;
      }
      Record(w);
      if (more) break;
    }
    if (!sent_any) conn_.Exec("SELECT quilop.report_status($1)", pq::Params().Int(waiting), opt_.limits);
    status_.conflicts =
        conn_.Exec("SELECT count(*) FROM quilop.conflicts WHERE till = quilop.current_till()", {}, opt_.limits)
            .Int(0, 0);
    // The sales went: the state is ok, and a catalogue or access log that
    // could not be copied or sent is said in the reason alone (the shipper
    // keeps its pace; the next round tries again).
    status_.state = "ok";
    status_.reason = catalogue_reason_.empty() ? "" : "catalogue: " + catalogue_reason_;
    status_.last_contact = opt_.now();
  } catch (const pq::Error& e) {
    status_.state = e.FromServer() ? "refused" : "offline";
    status_.reason = e.what();
    more = false;
  } catch (const Failure& f) {
    // The till's own files (a full disk, a damaged record): said, and tried
    // again next round.
    status_.state = "local";
    status_.reason = f.what();
    more = false;
  }
  watch_.Report(status_);
  ShipStatus file_status = watch_.Snapshot();
  // Written when something changed; the time of the last contact alone,
  // which moves at every round, only once a minute: no sync every second.
  ShipStatus same_time = file_status;
  same_time.last_contact = last_written_.last_contact;
  const bool changed = !(same_time == last_written_) || file_status.last_contact >= last_written_.last_contact + 60;
  if (!written_once_ || changed) {
    try {
      WriteShipStatus(file_status);
      last_written_ = file_status;
      written_once_ = true;
    } catch (const Failure&) {
      // The status file is only a copy for other programs; the next round
      // writes it again.
    }
  }
  return more;
}

ShipperThread::StopPipe::StopPipe() {
  if (pipe(fd) != 0) fd[0] = fd[1] = -1;
}

ShipperThread::StopPipe::~StopPipe() {
  for (int f : fd)
    if (f >= 0) close(f);
}

ShipperThread::ShipperThread(std::map<std::string, std::string> connect_options, ShipWatch& watch,
                             Shipper::Options options)
    : watch_(watch), shipper_(std::move(connect_options), watch, [&] {
        options.limits.stop_fd = stop_pipe_.fd[0];
        return std::move(options);
      }()) {
  thread_ = std::thread([this] { Run(); });
}

ShipperThread::~ShipperThread() {
  stop_ = true;
  if (stop_pipe_.fd[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(stop_pipe_.fd[1], &byte, 1);
  }
  watch_.Wake();
  if (thread_.joinable()) thread_.join();
}

void ShipperThread::Run() {
  // The network side and the catalogue copies never take a processor from
  // the keys: this thread runs at a lower priority than the desk's (a
  // thread's nice value is its own on Linux).
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  int failures = 0;
  const Shipper::Options& o = shipper_.options();
  while (!stop_) {
    bool more = false;
    try {
      more = shipper_.Round();
    } catch (...) {
      // Nothing may leave this thread; the next round tries again.
    }
    if (stop_) break;
    if (more) continue;
    if (shipper_.status().state == "ok") {
      failures = 0;
      watch_.WaitForWork(o.idle);
    } else {
      failures = std::min(failures + 1, 5);
      // A receipt closed meanwhile does not cut the wait short: a network
      // that is down is not tried at every receipt.
      const auto until = std::chrono::steady_clock::now() + std::min(o.retry * (1 << (failures - 1)), o.retry * 15);
      while (!stop_ && std::chrono::steady_clock::now() < until)
        watch_.WaitForWork(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
                           std::chrono::milliseconds(1));
    }
  }
}

}  // namespace quilop::central
