// A power cut, for real: the desk runs in the linux-console test machine on
// a virtual disk that holds its data folder (ext4, the till's own disk; vfat,
// a USB stick), cashiers' keys go in on its keyboard, and at a chosen moment
// QEMU is killed. The guest's page cache is its memory, so what the desk had
// not put on the disk is lost exactly as in a power cut, and what it had is
// in the image file. The image is then checked from the host, file system
// check first, and the machine boots from it again for the next round:
//
// - every line shown on the last screen read before the cut is in the day
//   sales file at its slot, under the receipt shown;
// - the receipt counter is whole and agrees with the day file as the desk's
//   opening reads it (SaleDay, on a copy), and the next start of the desk
//   opens the day on that receipt, taking up the one the cut interrupted;
// - ARTICLE.DAT and USERS.DAT pass SQLite's integrity check and hold the
//   rows from before a change or from after it, never a mix.
//
// The moments of a cut: between keys (a screen read, then a pause), during
// the store of a line (Enter on a code), during the closing of a receipt
// (999), during a product change in the archive, and during the setup
// menu's "Elimina tutti gli utenti". The pause after the key is drawn at
// random; the seed is printed and QUILOP_POWER_CUT_SEED replays it (with
// QUILOP_POWER_CUT_ROUNDS for the number of cuts). A round that once found a
// fault stays below as a replayed round.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux_console/console_vm.h"
#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/slot_file.h"
#include "records/day_files.h"
#include "records/sale_day.h"
#include "records/sale_line_record.h"
#include "records/user_record.h"
#include "records/users_table.h"
#include "platform/storage/table_store.h"
#include "support/test_support.h"

namespace quilop::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kPassword[] = "segreta";
// The product the archive rounds change, and the prices it takes in turn.
constexpr char kEditedCode[] = "005";
// Receipts stay on one page of the table (13 rows).
constexpr int kMostLines = 9;
// How many cuts a run makes on each file system, and how long it may take
// at most: a run stops early, failing, rather than go on without bound.
constexpr int kRounds = 30;
constexpr auto kRunBudget = std::chrono::minutes(15);
// Requests per second the virtual disk serves: a slow disk (a USB stick is
// slower still), on which a cut lands inside a write more often.
constexpr int kDiskIops = 150;
// The pause after each key: QEMU's PS/2 keyboard holds only a few scan
// codes, and an emulated guest slow to take them loses the rest.
constexpr auto kKeyPause = milliseconds(40);

enum class Moment { kBetweenKeys, kMidLine, kMid999, kMidEdit, kMidDeleteAll };
constexpr Moment kMoments[] = {Moment::kBetweenKeys, Moment::kMidLine, Moment::kMid999,
                               Moment::kMidEdit, Moment::kMidDeleteAll};

const char* MomentName(Moment m) {
  switch (m) {
    case Moment::kBetweenKeys: return "between keys";
    case Moment::kMidLine: return "mid-line";
    case Moment::kMid999: return "mid-999";
    case Moment::kMidEdit: return "mid-edit";
    case Moment::kMidDeleteAll: return "mid-delete-all";
  }
  return "?";
}

struct Ran {
  int status = -1;
  std::string output;
};

// A command of this test (its own paths only), its exit status and output.
Ran Shell(const std::string& command) {
  Ran r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// ---------------------------------------------------------------- images

struct FileSystem {
  std::string name;  // "ext4" or "vfat"
};

std::string MissingTools() {
  std::string missing;
  for (const char* tool : {"mkfs.ext4", "e2fsck", "debugfs", "mkfs.vfat", "fsck.vfat", "mcopy", "sqlite3"})
    if (Shell(std::string("command -v ") + tool + " || test -x /sbin/" + tool + " || test -x /usr/sbin/" + tool)
            .status != 0)
      missing += std::string(" ") + tool;
  return missing;
}

// A 64 MiB image of the file system holding the files of folder.
void MakeImage(const FileSystem& fsys, const fs::path& folder, const fs::path& image) {
  fs::remove(image);
  ASSERT_EQ(Shell("truncate -s 64M " + Quoted(image)).status, 0);
  Ran r;
  if (fsys.name == "ext4") {
    r = Shell("PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -d " + Quoted(folder) + " " + Quoted(image));
  } else {
    r = Shell("PATH=$PATH:/sbin:/usr/sbin mkfs.vfat -n CASSA " + Quoted(image) + " && mcopy -i " +
              Quoted(image) + " -s " + Quoted(folder) + "/* ::/");
  }
  ASSERT_EQ(r.status, 0) << r.output;
}

// The file system check after a cut, as the till's start-up would run it:
// ext4 replays its journal; vfat mends what the stick was left with. The
// status is 0 (clean) or 1 (mended) when the file system is usable.
Ran CheckImage(const FileSystem& fsys, const fs::path& image) {
  if (fsys.name == "ext4") return Shell("PATH=$PATH:/sbin:/usr/sbin e2fsck -f -y " + Quoted(image));
  return Shell("PATH=$PATH:/sbin:/usr/sbin fsck.vfat -a -w " + Quoted(image));
}

// What fsck said beyond the usual lines: what it found and mended.
std::string FsckFindings(const FileSystem& fsys, const Ran& r) {
  std::stringstream in(r.output);
  std::string line, found;
  for (std::getline(in, line); std::getline(in, line);) {
    if (fsys.name == "ext4") {
      // The free counts of the superblock are not journalled: every unclean
      // stop leaves them for the check to count again.
      if (line.rfind("Pass ", 0) == 0 || line.find(" files (") != std::string::npos ||
          line.rfind("Free blocks count wrong", 0) == 0 || line.rfind("Free inodes count wrong", 0) == 0 ||
          line == "Fix? yes" ||
          line.find("FILE SYSTEM WAS MODIFIED") != std::string::npos ||
          line.find("recovering journal") != std::string::npos || line.empty())
        continue;
    } else {
      // Every cut leaves the dirty mark, which the check clears.
      if (line.find("files,") != std::string::npos || line.empty() ||
          line.rfind("Dirty bit is set", 0) == 0 || line.find("Automatically removing dirty bit") != std::string::npos ||
          line.rfind("fsck.fat", 0) == 0 || line.find("Performing changes") != std::string::npos)
        continue;
    }
    found += line + "\n";
  }
  return found;
}

// Every file of the image's root into out (a fresh folder).
void ReadImage(const FileSystem& fsys, const fs::path& image, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  Ran r;
  if (fsys.name == "ext4") {
    r = Shell("PATH=$PATH:/sbin:/usr/sbin debugfs -R 'rdump / " + out.string() + "' " + Quoted(image));
    fs::remove_all(out / "lost+found");
  } else {
    r = Shell("mcopy -i " + Quoted(image) + " -s -n '::*' " + Quoted(out) + "/");
  }
  ASSERT_EQ(r.status, 0) << r.output;
}

// Puts one file of folder into the image, in the place of the one there.
void WriteIntoImage(const FileSystem& fsys, const fs::path& image, const fs::path& file) {
  Ran r;
  const std::string name = file.filename().string();
  if (fsys.name == "ext4") {
    r = Shell("PATH=$PATH:/sbin:/usr/sbin debugfs -w -R 'rm /" + name + "' " + Quoted(image) +
              " && PATH=$PATH:/sbin:/usr/sbin debugfs -w -R 'write " + file.string() + " /" + name + "' " +
              Quoted(image));
  } else {
    r = Shell("mcopy -o -i " + Quoted(image) + " " + Quoted(file) + " ::/" + name);
  }
  ASSERT_EQ(r.status, 0) << r.output;
}

// A second supervisor without a password, whom the rounds log in as: the
// key derivation of a password login takes seconds on an emulated machine.
void AddCapo(const fs::path& folder) {
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  {
    Table users = OpenUsersTable(testing::NoRetry());
    UserRecord capo;
    capo.name.Set("Capo");
    capo.code.Set("001");
    capo.access_level = kLevelSupervisor;
    users.Insert(UserToRow(capo));
  }
  fs::current_path(back);
}

// ---------------------------------------------------------------- screens

struct ShownLine {
  std::string code;
  std::string description;
  int quantity = 0;
  long long amount = 0;
};

struct SalesView {
  bool shown = false;  // the sales screen is up
  int receipt = 0;
  std::vector<ShownLine> lines;  // rows 7 on
};

std::string Cells(const VmScreen& s, int row, int from, int to) {
  std::string text;
  for (int c = from; c <= to; ++c) text += static_cast<char>(s.page.at(row, c).ch);
  return text;
}

std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

long long DigitsOf(const std::string& text) {
  long long n = 0;
  bool minus = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
    if (c == '-') minus = true;
  }
  return minus ? -n : n;
}

SalesView ReadSales(const VmScreen& s) {
  SalesView v;
  if (!s.Shows("Stampa Scontrini")) return v;
  const std::string row3 = Cells(s, 3, 1, 30);
  if (row3.rfind("Scontrino ", 0) != 0) return v;
  v.shown = true;
  v.receipt = static_cast<int>(DigitsOf(row3.substr(10, row3.find("Op.") - 10)));
  for (int row = 7; row <= 19; ++row) {
    const std::string code = Cells(s, row, 3, 5);
    if (code == "   ") break;
    ShownLine line;
    line.code = code;
    line.description = TrimmedRight(Cells(s, row, 9, 33));
    line.quantity = static_cast<int>(DigitsOf(Cells(s, row, 36, 39)));
    line.amount = DigitsOf(Cells(s, row, 54, 65));
    v.lines.push_back(line);
  }
  return v;
}

bool Matches(const ShownLine& shown, const SaleLineRecord& stored) {
  return shown.code == stored.product.codice.Str() &&
         shown.description == TrimmedRight(stored.product.descrizione.Str()) &&
         shown.quantity == stored.quantity && shown.amount == stored.amount;
}

std::string Describe(const ShownLine& l) {
  return l.code + " " + l.description + " x" + std::to_string(l.quantity) + " = " + std::to_string(l.amount);
}

// ---------------------------------------------------------------- the desk's state

// What the host reads from an image after its check: the opening the desk
// will make, and the tables.
struct Opening {
  std::string day;  // DayName, "" before the first sale screen
  std::int32_t receipt = 1;
  std::int64_t first_line = 1, next_line = 1;
  bool took_up = false;
  bool offers_unprinted = false;  // the last receipt closed was never printed to the end
};

class ThrowingTrap : public DeviceTrap {
 public:
  void DeviceNotReady(int number, Device) override { throw Failure(number, "device not ready on the host"); }
};

// The desk's own opening rule on a copy of the folder.
Opening OpenAsTheDeskWould(const fs::path& folder, const std::string& day) {
  Opening o;
  o.day = day;
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  try {
    ThrowingTrap trap;
    SaleDay sale_day(day, trap, FileEnv::Real());
    o.receipt = sale_day.receipt();
    o.first_line = sale_day.first_line();
    o.next_line = sale_day.next_line();
    o.took_up = sale_day.TookUpReceipt();
    o.offers_unprinted = !sale_day.LastClosedPrinted() && !sale_day.LastClosedLines().empty();
  } catch (...) {
    fs::current_path(back);
    throw;
  }
  fs::current_path(back);
  return o;
}

std::vector<SaleLineRecord> Slots(const std::string& bytes) {
  std::vector<SaleLineRecord> slots;
  for (std::size_t at = 0; at + kSaleLineSize <= bytes.size(); at += kSaleLineSize)
    slots.push_back(DecodeSaleLine(std::string_view(bytes).substr(at, kSaleLineSize)));
  return slots;
}

std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows of a table of a copy of the folder, one line each; "" and the
// integrity check's complaint in *damage when it fails.
std::string TableRows(const fs::path& folder, const std::string& file, const std::string& select,
                      std::string* damage) {
  const fs::path copy = folder / ("check-" + file);
  fs::remove(copy);
  fs::copy_file(folder / file, copy);
  // A hot journal beside the table is part of it: the next open plays it back.
  if (fs::exists(folder / (file + "-journal")))
    fs::copy_file(folder / (file + "-journal"), folder / ("check-" + file + "-journal"),
                  fs::copy_options::overwrite_existing);
  const Ran check = Shell("sqlite3 " + Quoted(copy) + " 'pragma integrity_check'");
  if (check.status != 0 || check.output != "ok\n") {
    *damage = file + ": " + check.output;
    return "";
  }
  const Ran rows = Shell("sqlite3 " + Quoted(copy) + " \"" + select + "\"");
  if (rows.status != 0) *damage = file + ": " + rows.output;
  return rows.output;
}

constexpr char kSelectProducts[] = "select CODICE, DESCRIZIONE, PREZZO from tabella order by CODICE";
constexpr char kSelectUsers[] = "select NAME, ACCESSLEVEL, CODE from Tabella order by NAME";

// ---------------------------------------------------------------- a run

// What a round wants to find on the image after its cut.
struct Expectation {
  Moment moment = Moment::kBetweenKeys;
  SalesView last_read;         // the last sales screen read before the cut
  std::int64_t first_line = 1;  // the slot of its row 7
  std::string products_before, products_after;
  std::string users_before;
  bool users_may_be_new = false;
};

struct Tally {
  std::map<std::string, int> cuts;       // per moment
  std::map<std::string, int> landed;     // per moment: the change was on the disk
  int fsck_mended = 0;
  int no_write_seen = 0;                 // cuts whose key wrote nothing in 30 s
  std::vector<std::string> findings;     // what fsck mended, per round
};

class PowerCutRun {
 public:
  PowerCutRun(FileSystem fsys, unsigned seed) : fsys_(std::move(fsys)), random_(seed) {}

  void Prepare() {
    fs::create_directories("data");
    const Ran init = Shell("echo " + std::string(kPassword) + " | " + Quoted(ConsoleVm::BuildDir() / "quilop-init") +
                           " --demo --festival 'Festa di prova' data");
    ASSERT_EQ(init.status, 0) << init.output;
    AddCapo("data");
    image_ = fs::absolute("disk.img");
    ASSERT_NO_FATAL_FAILURE(MakeImage(fsys_, "data", image_));
    std::string damage;
    products_ = TableRows("data", "ARTICLE.DAT", kSelectProducts, &damage);
    users_ = TableRows("data", "USERS.DAT", kSelectUsers, &damage);
    ASSERT_EQ(damage, "");
  }

  // One boot: log in, open the day (checking the opening), sell, and cut at
  // the moment given. Then the host's check of the image.
  void Round(int number, Moment moment, int cut_after_ms) {
    SCOPED_TRACE(fsys_.name + " round " + std::to_string(number) + " (" + MomentName(moment) + ", delay " +
                 std::to_string(cut_after_ms) + " ms)");
    if (!vm_) {
      ConsoleVm::Options options;
      options.disk_image = image_;
      options.disk_iops = kDiskIops;
      vm_ = std::make_unique<ConsoleVm>(options);
    } else {
      vm_->PowerOn();
    }
    ConsoleVm& vm = *vm_;
    const auto started = Clock::now();
    auto phase = [&](const char* what) {
      if (std::getenv("QUILOP_POWER_CUT_TIMES") != nullptr)
        std::cout << "  " << what << " at "
                  << std::chrono::duration_cast<milliseconds>(Clock::now() - started).count() << " ms\n";
    };
    phase("booted");
    ASSERT_TRUE(vm.WaitFor("Inserire nome")) << vm.Screen().Text() << vm.SerialLog();
    Type("Capo");
    Press("ret");
    ASSERT_TRUE(vm.WaitFor("Menu principale")) << vm.Screen().Text();
    phase("logged in");
    Press("1");
    ASSERT_TRUE(vm.WaitFor("Inserire o confermare la data")) << vm.Screen().Text();
    Press("ret");
    SalesView view;
    ASSERT_TRUE(vm.WaitUntil([&](const VmScreen& s) {
      view = ReadSales(s);
      return view.shown || s.Shows("Errore") || s.Shows("stamparlo ora?");
    })) << vm.Screen().Text();
    if (opening_.offers_unprinted) {
      // The last receipt closed was not printed to the end (a cut during
      // 999 after the counter, or receipt 1, which always counts as
      // closed): the desk offers to print it before the entry begins.
      ASSERT_TRUE(vm.WaitFor("stamparlo ora?")) << vm.Screen().Text();
      Type("n");
      ASSERT_TRUE(vm.WaitUntil([&](const VmScreen& s) {
        view = ReadSales(s);
        return view.shown && !s.Shows("stamparlo ora?");
      })) << vm.Screen().Text();
      ++offered_unprinted_;
    } else {
      EXPECT_FALSE(vm.Screen().Shows("stamparlo ora?")) << vm.Screen().Text();
    }
    ASSERT_TRUE(view.shown) << "the day did not open:\n" << vm.Screen().Text();
    if (opening_.took_up) {
      // The desk says so once, over the receipt, and waits for a key.
      ASSERT_TRUE(vm.WaitFor("Ripreso lo scontrino interrotto")) << vm.Screen().Text();
      Press("spc");
      ASSERT_TRUE(vm.WaitUntil([&](const VmScreen& s) {
        view = ReadSales(s);
        return view.shown && !s.Shows("Ripreso lo scontrino interrotto");
      })) << vm.Screen().Text();
    } else {
      EXPECT_FALSE(vm.Screen().Shows("Ripreso lo scontrino interrotto")) << vm.Screen().Text();
    }
    phase("day open");
    // The desk opened the day as its rule reads the files on the host.
    if (!opening_.day.empty()) {
      EXPECT_EQ(view.receipt, opening_.receipt) << vm.Screen().Text();
      EXPECT_EQ(static_cast<std::int64_t>(view.lines.size()), opening_.next_line - opening_.first_line)
          << vm.Screen().Text();
      if (opening_.took_up) ++taken_up_;
    }
    first_line_ = opening_.day.empty() ? 1 : opening_.first_line;
    next_line_ = first_line_ + static_cast<std::int64_t>(view.lines.size());
    if (view.lines.size() > static_cast<std::size_t>(kMostLines)) {
      ASSERT_NO_FATAL_FAILURE(Close(view));
    }

    Expectation want;
    want.moment = moment;
    want.products_before = want.products_after = products_;
    want.users_before = users_;
    // A few keys of selling first, each confirmed on the screen.
    const int actions = std::uniform_int_distribution<int>(0, 5)(random_);
    for (int i = 0; i < actions && !::testing::Test::HasFailure(); ++i) ASSERT_NO_FATAL_FAILURE(SellSomething(view));
    want.last_read = view;
    want.first_line = first_line_;
    phase("sold");

    long long base = -1;  // the disk's writes before the key of the moment
    switch (moment) {
      case Moment::kBetweenKeys:
        break;
      case Moment::kMidLine:
        Type(Code());
        base = vm.DiskWrites();
        Press("ret");
        break;
      case Moment::kMid999:
        Type("999");
        Press("ret");
        ASSERT_TRUE(vm.WaitFor("Pagato")) << vm.Screen().Text();
        base = vm.DiskWrites();
        Press("ret");  // nothing paid: the counter is written at once
        break;
      case Moment::kMidEdit: {
        ASSERT_NO_FATAL_FAILURE(LeaveSales(view));
        want.last_read = view;
        want.first_line = first_line_;
        Press("2");
        ASSERT_TRUE(vm.WaitFor("Esc-Uscita")) << vm.Screen().Text();
        // The first product by code is 001; the edited one is a few along.
        for (int i = 1; i < std::stoi(kEditedCode); ++i) Press("right");
        ASSERT_TRUE(vm.WaitUntil([&](const VmScreen& s) {
          return s.Shows(std::string(": ") + kEditedCode) || s.Shows(std::string(":") + kEditedCode);
        })) << vm.Screen().Text();
        const int price = 1000 * std::uniform_int_distribution<int>(1, 99)(random_) + 500;
        want.products_after = WithPrice(products_, kEditedCode, price);
        Press("alt-m");
        ASSERT_TRUE(vm.WaitFor("Ctrl+Enter-Conferma")) << vm.Screen().Text();
        Press("ret");
        Press("ret");
        for (int i = 0; i < 8; ++i) Press("backspace");
        Type(std::to_string(price));
        base = vm.DiskWrites();
        Press("ctrl-ret");
        break;
      }
      case Moment::kMidDeleteAll:
        ASSERT_NO_FATAL_FAILURE(LeaveSales(view));
        want.last_read = view;
        want.first_line = first_line_;
        want.users_may_be_new = true;
        Press("4");
        ASSERT_TRUE(vm.WaitFor("Elimina tutti gli utenti")) << vm.Screen().Text();
        Press("5");
        ASSERT_TRUE(vm.WaitFor("sei Sicuro")) << vm.Screen().Text();
        Type("s");
        ASSERT_TRUE(vm.WaitFor("1=si 0=no")) << vm.Screen().Text();
        Type("1");
        ASSERT_TRUE(vm.WaitFor("Inserire la nuova password")) << vm.Screen().Text();
        Type(kPassword);
        Press("ret");
        ASSERT_TRUE(vm.WaitFor("Re-Inserire la nuova password")) << vm.Screen().Text();
        Type(kPassword);
        base = vm.DiskWrites();
        Press("ret");
        break;
    }
    // A delay below 0: -delay ms after the key, whether or not the disk has
    // begun (a cut before the write).
    if (cut_after_ms < 0) {
      base = -1;
      cut_after_ms = -cut_after_ms;
    }
    if (base >= 0) {
      // The cut comes a moment after the disk starts on the work of the
      // key (the key derivation of a new password comes first, and takes
      // seconds on an emulated machine).
      const auto until = Clock::now() + std::chrono::seconds(30);
      while (vm.DiskWrites() == base && Clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
      if (vm.DiskWrites() == base) ++tally_.no_write_seen;
    }
    std::this_thread::sleep_for(milliseconds(cut_after_ms));
    vm.PowerCut();
    phase("cut");
    ++tally_.cuts[MomentName(moment)];
    ASSERT_NO_FATAL_FAILURE(CheckAfterCut(number, want));
    phase("checked");
  }

  const Tally& tally() const { return tally_; }
  int taken_up() const { return taken_up_; }
  int offered_unprinted() const { return offered_unprinted_; }

 private:
  ConsoleVm& vm() { return *vm_; }
  void Type(const std::string& text) {
    for (char c : text) {
      vm_->Type(std::string(1, c));
      std::this_thread::sleep_for(kKeyPause);
    }
  }
  void Press(const std::string& key) {
    vm_->Press(key);
    std::this_thread::sleep_for(kKeyPause);
  }

  std::string Code() {
    // Products 001 to 021 of the demo catalogue, but never the one the
    // archive rounds change (its price on the screen is checked elsewhere).
    int n;
    do n = std::uniform_int_distribution<int>(1, 21)(random_);
    while (n == std::stoi(kEditedCode));
    char code[4];
    std::snprintf(code, sizeof code, "%03d", n);
    return code;
  }

  SalesView WaitForSales(const std::function<bool(const SalesView&)>& ready) {
    SalesView view;
    const bool ok = vm().WaitUntil([&](const VmScreen& s) {
      view = ReadSales(s);
      return view.shown && ready(view);
    });
    if (!ok) ADD_FAILURE() << "the sales screen never showed what was typed:\n" << vm().Screen().Text();
    return view;
  }

  void Close(SalesView& view) {
    const int receipt = view.receipt;
    Type("999");
    Press("ret");
    ASSERT_TRUE(vm().WaitFor("Pagato")) << vm().Screen().Text();
    Press("ret");
    view = WaitForSales([&](const SalesView& v) { return v.receipt == receipt + 1 && v.lines.empty(); });
    first_line_ = next_line_;
  }

  // End with no receipt in progress, to the main menu.
  void LeaveSales(SalesView& view) {
    if (!view.lines.empty()) {
      ASSERT_NO_FATAL_FAILURE(Close(view));
    }
    Press("end");
    ASSERT_TRUE(vm().WaitFor("Menu principale")) << vm().Screen().Text();
  }

  // One of: a line, a quantity changed (F3), a line deleted (F7), the
  // receipt deleted (F10), the receipt closed (999).
  void SellSomething(SalesView& view) {
    const int n = static_cast<int>(view.lines.size());
    int choice = std::uniform_int_distribution<int>(0, 9)(random_);
    if (n == 0 && choice >= 5 && choice <= 8) choice = 0;
    if (n >= kMostLines) choice = 9;
    if (choice <= 4) {
      const std::string code = Code();
      Type(code);
      Press("ret");
      view = WaitForSales([&](const SalesView& v) {
        return static_cast<int>(v.lines.size()) == n + 1 && v.lines.back().code == code;
      });
      ++next_line_;
    } else if (choice <= 6) {
      const int up = std::uniform_int_distribution<int>(1, n)(random_);
      for (int i = 0; i < up; ++i) Press("up");
      Press("f3");
      ASSERT_TRUE(vm().WaitFor("Inserire la quantit")) << vm().Screen().Text();
      const int quantity = std::uniform_int_distribution<int>(2, 9)(random_);
      Type(std::to_string(quantity));
      Press("ret");
      const int row = n - up;
      view = WaitForSales([&](const SalesView& v) {
        return static_cast<int>(v.lines.size()) == n && v.lines[static_cast<std::size_t>(row)].quantity == quantity &&
               !vm().Screen().Shows("Inserire la quantit");
      });
      Press("ret");  // back to the last page, the selection ended
      view = WaitForSales([&](const SalesView& v) { return !v.lines.empty(); });
    } else if (choice == 7) {
      const int up = std::uniform_int_distribution<int>(1, n)(random_);
      for (int i = 0; i < up; ++i) Press("up");
      Press("f7");
      view = WaitForSales([&](const SalesView& v) { return static_cast<int>(v.lines.size()) == n - 1; });
      --next_line_;
    } else if (choice == 8) {
      Press("f10");
      ASSERT_TRUE(vm().WaitFor("Elimino il presente scontrino")) << vm().Screen().Text();
      Type("s");
      view = WaitForSales([&](const SalesView& v) { return v.lines.empty(); });
      first_line_ = next_line_;
    } else {
      ASSERT_NO_FATAL_FAILURE(Close(view));
    }
  }

  static std::string WithPrice(const std::string& rows, const std::string& code, int price) {
    std::stringstream in(rows);
    std::string line, out;
    while (std::getline(in, line)) {
      if (line.rfind(code + "|", 0) == 0) line = line.substr(0, line.rfind('|') + 1) + std::to_string(price);
      out += line + "\n";
    }
    return out;
  }

  void CheckAfterCut(int number, const Expectation& want) {
    const Ran fsck = CheckImage(fsys_, image_);
    ASSERT_LE(fsck.status, 1) << "the file system check failed:\n" << fsck.output;
    const std::string findings = FsckFindings(fsys_, fsck);
    if (!findings.empty()) {
      ++tally_.fsck_mended;
      tally_.findings.push_back("round " + std::to_string(number) + " (" + MomentName(want.moment) + "): " + findings);
    }
    const fs::path out = fs::absolute("image-files");
    ASSERT_NO_FATAL_FAILURE(ReadImage(fsys_, image_, out));

    // The tables: whole, and the rows from before the change or after it.
    std::string damage;
    const std::string products = TableRows(out, "ARTICLE.DAT", kSelectProducts, &damage);
    const std::string users = TableRows(out, "USERS.DAT", kSelectUsers, &damage);
    ASSERT_EQ(damage, "") << "a table was damaged";
    EXPECT_TRUE(products == want.products_before || products == want.products_after)
        << "ARTICLE.DAT holds neither the old rows nor the new:\n" << products;
    const bool users_old = users == want.users_before;
    const bool users_new = want.users_may_be_new && users.rfind("Supervisor ", 0) == 0 &&
                           std::count(users.begin(), users.end(), '\n') == 1;
    EXPECT_TRUE(users_old || users_new) << "USERS.DAT holds neither the old users nor the new:\n" << users;
    if (want.moment == Moment::kMidEdit && products == want.products_after && products != want.products_before)
      ++tally_.landed[MomentName(want.moment)];
    if (want.moment == Moment::kMidDeleteAll && users_new && !users_old) ++tally_.landed[MomentName(want.moment)];
    products_ = products;
    users_ = users;
    if (users_new && !users_old) {
      // The users as they were, for the next round's login, as an
      // organiser would add the second supervisor again.
      AddCapo(out);
      ASSERT_NO_FATAL_FAILURE(WriteIntoImage(fsys_, image_, out / "USERS.DAT"));
      users_ = TableRows(out, "USERS.DAT", kSelectUsers, &damage);
      ASSERT_EQ(damage, "");
    }

    // The day: its files by their names (the image says which day it is).
    std::string day;
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 10 && name.substr(6) == ".NUM") day = name.substr(0, 6);
      if (name.size() == 10 && name.substr(6) == ".DAT" && day.empty()) day = name.substr(0, 6);
    }
    ASSERT_FALSE(day.empty()) << "no day files on the disk";
    const std::string bytes = ReadWhole(out / (day + ".DAT"));
    const std::vector<SaleLineRecord> slots = Slots(bytes);
    const SalesView& shown = want.last_read;
    for (std::size_t i = 0; i < shown.lines.size(); ++i) {
      const std::int64_t slot = want.first_line + static_cast<std::int64_t>(i);
      ASSERT_LE(slot, static_cast<std::int64_t>(slots.size()))
          << "the line " << Describe(shown.lines[i]) << " shown in slot " << slot << " is lost (the day holds "
          << slots.size() << " slots)";
      const SaleLineRecord& stored = slots[static_cast<std::size_t>(slot - 1)];
      EXPECT_TRUE(Matches(shown.lines[i], stored) && stored.receipt_no == shown.receipt)
          << "slot " << slot << " holds " << stored.product.codice.Str() << " x" << stored.quantity << " of receipt "
          << stored.receipt_no << ", the screen showed " << Describe(shown.lines[i]) << " of receipt "
          << shown.receipt;
    }
    if (want.moment == Moment::kMidLine &&
        static_cast<std::int64_t>(slots.size()) >= want.first_line + static_cast<std::int64_t>(shown.lines.size()))
      ++tally_.landed[MomentName(want.moment)];

    // The counter: whole, and in step with the day.
    const fs::path counter_file = out / (day + ".NUM");
    ASSERT_TRUE(fs::exists(counter_file) || slots.empty()) << "the day has lines but no receipt counter";
    std::int32_t counter = 0;
    if (fs::exists(counter_file)) {
      const std::string text = ReadWhole(counter_file);
      ASSERT_TRUE(std::regex_match(text, std::regex(" [0-9]+ \r\n"))) << "a broken counter: [" << text << "]";
      counter = static_cast<std::int32_t>(std::stol(text));
    }
    const std::int32_t closed_before = std::max(shown.receipt - 1, 1);
    if (want.moment == Moment::kMid999) {
      EXPECT_TRUE(counter == closed_before || counter == shown.receipt) << "counter " << counter;
      if (counter == shown.receipt && shown.receipt > 1) ++tally_.landed[MomentName(want.moment)];
    } else if (!slots.empty()) {
      EXPECT_EQ(counter, closed_before);
    }
    for (std::size_t i = 0; i < slots.size(); ++i)
      EXPECT_LE(slots[i].receipt_no, counter + 1) << "slot " << i + 1 << " belongs to no receipt yet";
    // The last receipt printed to the end: whole, and never past the counter.
    if (const fs::path printed_file = out / (day + ".STP"); fs::exists(printed_file)) {
      const std::string text = ReadWhole(printed_file);
      ASSERT_TRUE(std::regex_match(text, std::regex(" [0-9]+ \r\n"))) << "a broken " << day << ".STP: [" << text << "]";
      EXPECT_LE(std::stol(text), counter);
    }

    // The desk's opening on a copy: no failure, and on the receipt shown
    // unless the cut closed it.
    const fs::path copy = fs::absolute("opening-copy");
    fs::remove_all(copy);
    fs::copy(out, copy);
    Opening opening;
    try {
      opening = OpenAsTheDeskWould(copy, day);
    } catch (const Failure& f) {
      FAIL() << "the day does not open: failure " << f.number() << " " << f.what();
    }
    if (counter == shown.receipt && want.moment == Moment::kMid999 && shown.receipt > 1) {
      EXPECT_EQ(opening.receipt, shown.receipt + 1);
      EXPECT_FALSE(opening.took_up);
    } else if (!shown.lines.empty() && shown.receipt > 1) {
      EXPECT_EQ(opening.receipt, shown.receipt);
      EXPECT_TRUE(opening.took_up);
      EXPECT_EQ(opening.first_line, want.first_line);
    }
    opening_ = opening;
  }

  FileSystem fsys_;
  std::mt19937 random_;
  fs::path image_;
  std::unique_ptr<ConsoleVm> vm_;
  std::string products_, users_;
  Opening opening_;
  std::int64_t first_line_ = 1, next_line_ = 1;
  Tally tally_;
  int taken_up_ = 0;
  int offered_unprinted_ = 0;
};

unsigned SeedFromEnvironment() {
  if (const char* s = std::getenv("QUILOP_POWER_CUT_SEED"); s != nullptr && *s != '\0')
    return static_cast<unsigned>(std::stoul(s));
  return std::random_device{}();
}

int RoundsFromEnvironment() {
  if (const char* s = std::getenv("QUILOP_POWER_CUT_ROUNDS"); s != nullptr && *s != '\0') return std::stoi(s);
  return kRounds;
}

// When a cut comes: between keys, this long after the last screen read;
// at the other moments, this long after the disk began the work of the
// key. From at once to a little past the longest that work takes on the
// slow disk, so that cuts land before the writes are done, inside them and
// after them.
//
// One cut in four at those other moments comes instead 0 to 20 ms after the
// key itself, whether or not the disk has begun (a negative delay): QEMU
// counts a write once it is done, so waiting for it alone would never cut
// before the first write.
int DrawDelay(Moment m, std::mt19937& random) {
  int most = 300;
  switch (m) {
    case Moment::kBetweenKeys: most = 300; break;
    case Moment::kMidLine: most = 40; break;
    case Moment::kMid999: most = 80; break;
    case Moment::kMidEdit: most = 100; break;
    case Moment::kMidDeleteAll: most = 1500; break;
  }
  if (m != Moment::kBetweenKeys && std::uniform_int_distribution<int>(0, 3)(random) == 0)
    return -std::uniform_int_distribution<int>(0, 20)(random);
  return std::uniform_int_distribution<int>(0, most)(random);
}

class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = ConsoleVm::DiskUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (std::string missing = MissingTools(); !missing.empty())
      GTEST_SKIP() << "no tools for the disk images, missing:" << missing
                   << "; scripts/install-deps.sh installs them";
  }
  TempFolder folder_;
};

class PowerCut : public PowerCutTest, public ::testing::WithParamInterface<std::string> {};

// Cuts on one file system, the moments in turn (shuffled in each turn of
// five), then the count of cuts per moment and what the file system check
// mended.
// delays, when given, are the delays of the rounds in place of those drawn.
void RunRounds(const std::string& file_system, unsigned seed, int rounds, const std::vector<int>& delays = {}) {
  std::cout << file_system << ": seed " << seed << " (QUILOP_POWER_CUT_SEED=" << seed << " replays it)\n";
  std::mt19937 random(seed);
  PowerCutRun run(FileSystem{file_system}, seed);
  ASSERT_NO_FATAL_FAILURE(run.Prepare());
  std::vector<Moment> order;
  while (static_cast<int>(order.size()) < rounds) {
    std::vector<Moment> turn(std::begin(kMoments), std::end(kMoments));
    std::shuffle(turn.begin(), turn.end(), random);
    order.insert(order.end(), turn.begin(), turn.end());
  }
  order.resize(static_cast<std::size_t>(rounds));
  const auto deadline = Clock::now() + kRunBudget;
  int done = 0;
  for (int i = 0; i < rounds && !::testing::Test::HasFailure(); ++i) {
    ASSERT_LT(Clock::now(), deadline) << "only " << done << " of " << rounds << " cuts in the time given";
    const auto started = Clock::now();
    const Moment moment = order[static_cast<std::size_t>(i)];
    const int drawn = DrawDelay(moment, random);
    const int delay = static_cast<std::size_t>(i) < delays.size() ? delays[static_cast<std::size_t>(i)] : drawn;
    run.Round(i + 1, moment, delay);
    ++done;
    std::cout << file_system << " round " << i + 1 << ": " << MomentName(moment) << ", cut " << std::abs(delay)
              << (moment == Moment::kBetweenKeys ? " ms after a screen read, "
                  : delay < 0                    ? " ms after the key, "
                                                 : " ms into the writing, ")
              << std::chrono::duration_cast<milliseconds>(Clock::now() - started).count() << " ms" << std::endl;
  }
  const Tally& t = run.tally();
  auto count = [](const std::map<std::string, int>& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
  };
  std::cout << file_system << ": " << done << " cuts";
  for (Moment m : kMoments) {
    std::cout << "; " << MomentName(m) << " " << count(t.cuts, MomentName(m));
    if (m != Moment::kBetweenKeys) std::cout << " (the change on the disk in " << count(t.landed, MomentName(m)) << ")";
  }
  std::cout << "; receipts taken up at the next start " << run.taken_up()
            << "; unprinted receipts offered at the next start " << run.offered_unprinted() << "; keys that wrote nothing "
            << t.no_write_seen << "; rounds whose file system check mended something " << t.fsck_mended << "\n";
  for (const std::string& f : t.findings) std::cout << "  fsck: " << f;
}

TEST_P(PowerCut, NothingShownIsLostNoTableIsDamagedTheDayAlwaysOpens) {
  RunRounds(GetParam(), SeedFromEnvironment(), RoundsFromEnvironment());
}

// Rounds that once found a fault, replayed as they were drawn (the keys and
// the moments; the machine's own timing varies a little).
struct KeptRound {
  const char* file_system;
  unsigned seed;
  int rounds;
  std::vector<int> delays;  // as they were drawn then
};

// vfat, seed 3, round 4 (a cut 9 ms into the writing of 999): the printer file STAMPA.TXT,
// emptied at the opening of the sales screen and written at every receipt,
// was never synced. The counter's sync wrote the FAT, where the printer
// file's clusters were free again, while the printer file's entry on the
// disk still named them; the counter's new content went into one of them,
// and after the cut the check found two files on one cluster and emptied
// the counter. Mended by syncing a printer file at its opening and after
// each printout, and a renamed file before its folder.
const KeptRound kKeptRounds[] = {{"vfat", 3, 4, {71, 168, 87, 9}}};

class PowerCutKept : public PowerCutTest {};

TEST_F(PowerCutKept, RoundsThatFoundAFaultStayMended) {
  for (const KeptRound& kept : kKeptRounds) {
    SCOPED_TRACE(std::string(kept.file_system) + " seed " + std::to_string(kept.seed));
    const fs::path back = fs::current_path();
    const fs::path here = back / (std::string(kept.file_system) + "-" + std::to_string(kept.seed));
    fs::create_directories(here);
    fs::current_path(here);
    RunRounds(kept.file_system, kept.seed, kept.rounds, kept.delays);
    fs::current_path(back);
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCut, ::testing::Values("ext4", "vfat"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace quilop::testing
