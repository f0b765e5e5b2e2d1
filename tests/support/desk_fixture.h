// The world a screen runs in, for the tests of the desk, the screens and the
// program: a desk on the scripted console (every frame the program waited
// on is kept), a fixed clock (24-06-1995 18:30:02), the real error trap or a
// fake device trap, and the files a data folder holds: menus, ticket form,
// users, catalogue.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desk/desk.h"
#include "desk/error_trap.h"
#include "install/installer.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/storage/table_store.h"
#include "support/record_fixture.h"
#include "support/test_support.h"

namespace quilop::testing {

// A device trap for tests: it records each number it is asked about, runs
// on_call, and then either ends the run (the default, so a test sees the
// number and nothing hangs) or, while retries_left is above 0, returns so the
// operation is tried again.
class FakeDeviceTrap : public DeviceTrap {
 public:
  void DeviceNotReady(int number, Device) override {
    numbers.push_back(number);
    if (on_call) on_call();
    if (retries_left > 0) {
      --retries_left;
      return;
    }
    throw ProgramEnd{exit_code::kPrinterAbandoned};
  }
  std::vector<int> numbers;
  std::function<void()> on_call;
  int retries_left = 0;
};

// The trap the test desk is built on: the real error trap unless the test
// switches to the fake one.
class SwitchTrap : public DeviceTrap {
 public:
  explicit SwitchTrap(DeviceTrap& target) : target_(&target) {}
  void DeviceNotReady(int number, Device device) override { target_->DeviceNotReady(number, device); }
  void Use(DeviceTrap& target) { target_ = &target; }

 private:
  DeviceTrap* target_;
};

// Writes the menu files and the ticket form as the installer does.
inline void InstallMenus() {
  WriteFile(kMainMenuFile, MainMenuText());
  WriteFile(kReportsMenuFile, ReportsMenuText());
  WriteFile(kSetupMenuFile, SetupMenuText());
  WriteFile(kTicketFormFile, TicketFormText("Festa di prova"));
}

class DeskTest : public ScreenTest {
 protected:
  DeskTest() { keys.record_frames = true; }

  // Page 0 as the user sees it.
  std::vector<std::string> Rows() const { return screen.Rows(); }
  std::string Row(int row) const { return screen.Row(row); }

  // The warning sounds heard so far (each two tones), or -1 when some other
  // tone was played.
  int Beeps() const {
    int beeps = 0;
    const auto& tones = keys.tones();
    for (std::size_t i = 0; i + 1 < tones.size(); i += 2)
      if (tones[i] == std::pair{230, 2} && tones[i + 1] == std::pair{180, 5}) ++beeps;
    return tones.size() == static_cast<std::size_t>(2 * beeps) ? beeps : -1;
  }

  // Runs a screen on the script until it has read every key and waits for
  // one more: page 0 is then what the user sees at that moment. (Running
  // out of keys unwinds the screen, which puts back the screens saved under
  // its boxes; page 0 is set to the frame shown at the wait.)
  template <typename Screen>
  void RunUntilWaiting(std::string_view script, Screen&& run) {
    keys.Type(script);
    EXPECT_THROW(run(), ScriptExhausted);
    con.Restore(keys.shown());
  }

  // Runs a screen on a script that leaves it, and checks that every key was
  // used.
  template <typename Screen>
  void RunToEnd(std::string_view script, Screen&& run) {
    keys.Type(script);
    run();
    EXPECT_EQ(keys.KeysLeft(), 0u);
  }

  // Printer failures go to the fake trap from now on.
  void UseFakeTrap() { desk_trap.Use(fake_trap); }

  FixedClock clock{"06-24-1995", "18:30:02"};
  ErrorTrap trap{con};
  FakeDeviceTrap fake_trap;
  SwitchTrap desk_trap{trap};
  Desk desk{con, clock, desk_trap, FileEnv::Real(), PrinterEnv::Real()};
};

}  // namespace quilop::testing
