// Devices that are not ready, and what is done again when the user answers
// R in the retry box.
//
// A disk or a printer that fails with 24, 25, 57 or 71 may come back (a
// cable, a full spooler, a disk that answers late), so the user is asked
// whether to try again ("Riprovare o Uscire? (R/U)") instead of losing the
// run. What is tried again is a retry unit: the smallest piece of work that
// can be done again from its start without doing anything twice and
// without leaving half a change behind. Who asks, and what is repeated, is
// always in view: a Retry holds the trap to ask, and a unit is the work
// given to Retry::Unit. The program's Retry is the desk's (desk.retry, its
// trap the error trap's box); a tool or a test that gives a Retry without a
// trap gets a not-ready failure back like any other. The rule:
//
//  1. The platform's calls that reach a disk ask the Retry their object was
//     opened with, each call a unit of its own: a Table (the open, each
//     move, seek, read and change: SQLite undoes a change that failed), a
//     SlotFile (a slot write is the write and its sync together: after a
//     failed sync the system may have dropped the data, so a sync alone is
//     never repeated; Scan repeats the chunk it was reading), AppendDurable
//     (its bytes written at the same place again, never a second time).
//     The printer asks its own Retry, made for the trap it is given, for
//     its opening, the start of a printout (the status of the printer), the
//     rest of a line and the end of a printout.
//  2. The routines of files.h that read or replace a whole file, and the
//     records made of them (the configuration, a receipt counter, a text
//     file), are not units by themselves: their caller wraps them,
//       desk.retry.Unit([&] { WriteConfig(desk.config); });
//     so the screen shows what R does again.
//  3. A unit inside a unit of the same Retry is not repeated on its own:
//     the outer one is, whole. Wrap what must be done again together. A
//     table batch is such a piece of work (a failure undoes all of it): a
//     table call inside a batch is never repeated on its own, so wrap the
//     batch, from its start to its Commit, in the table's Retry.
#pragma once

#include "platform/failure.h"

namespace quilop {

// What was not ready, for the box to name it: the cashier checks the
// printer for one, and must not for the other.
enum class Device { kDisk, kPrinter };

// Asked when a device is not ready whether to try again. The program has
// one (the error trap's box). Returning means "retry the same operation";
// ending the program throws ProgramEnd.
class DeviceTrap {
 public:
  virtual ~DeviceTrap() = default;
  virtual void DeviceNotReady(int number, Device device) = 0;
};

// The failures a unit asks its trap about.
enum class RetryOn {
  kNotReady,          // the four numbers of a device that is not ready
  kNotReadyOrFull,    // ... and a full disk (61), which its trap may wait out
  kNothing,           // none: the call runs once (a table call inside a batch)
};

class Retry {
 public:
  // Asks nobody: a not-ready failure travels on like any other.
  Retry() = default;
  // Asks the trap about that device.
  Retry(DeviceTrap& trap, Device device) : trap_(&trap), device_(device) {}
  Retry(const Retry&) = delete;
  Retry& operator=(const Retry&) = delete;

  // Runs op as one retry unit: while it fails with a number `on` names, the
  // trap is asked and op runs again from its start. Every other failure
  // passes through unchanged. Inside another unit of this Retry, with no
  // trap, or with kNothing, op simply runs once.
  template <typename Op>
  auto Unit(Op&& op, RetryOn on = RetryOn::kNotReady) -> decltype(op()) {
    Depth unit(depth_);
    if (depth_ > 1 || on == RetryOn::kNothing || trap_ == nullptr) return op();
    for (;;) {
      try {
        return op();
      } catch (const Failure& f) {
        const bool full = on == RetryOn::kNotReadyOrFull && f.number() == failure::kDiskFull;
        if (!IsDeviceNotReady(f.number()) && !full) throw;
        trap_->DeviceNotReady(f.number(), device_);
      }
    }
  }

  // True while a unit of this Retry runs.
  bool Inside() const { return depth_ > 0; }
  // The trap asked now, or nullptr.
  DeviceTrap* Installed() const { return trap_; }

 private:
  friend class DeviceTrapScope;
  struct Depth {
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    int& depth;
  };
  DeviceTrap* trap_ = nullptr;
  Device device_ = Device::kDisk;
  int depth_ = 0;
};

// Has a Retry ask another trap for as long as it lives (a test's trap that
// answers R), and puts back the one it asked before.
class DeviceTrapScope {
 public:
  DeviceTrapScope(Retry& retry, DeviceTrap& trap) : retry_(retry), previous_(retry.trap_) {
    retry.trap_ = &trap;
  }
  ~DeviceTrapScope() { retry_.trap_ = previous_; }
  DeviceTrapScope(const DeviceTrapScope&) = delete;
  DeviceTrapScope& operator=(const DeviceTrapScope&) = delete;

 private:
  Retry& retry_;
  DeviceTrap* previous_;
};

}  // namespace quilop
