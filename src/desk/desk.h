// The desk state: what lives for the whole run, created in main and passed
// by reference to every screen. There are no hidden globals, so a test
// builds its own desk, runs one screen and looks at it.
#pragma once

#include "desk/network_status.h"
#include "records/central/festival.h"
#include "records/central/ship_watch.h"
#include "records/central_figures.h"
#include "records/config_record.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "platform/failure.h"
#include "platform/printer/printer_channel.h"
#include "platform/retry.h"
#include "platform/storage/slot_file.h"
#include "records/user_record.h"

namespace quilop {

struct Desk {
  Desk(Console& console, Clock& system_clock, DeviceTrap& device_trap, FileEnv& file_env,
       PrinterEnv& printer)
      : con(console),
        clock(system_clock),
        trap(device_trap),
        retry(device_trap, Device::kDisk),
        files(file_env),
        printer_env(&printer) {}
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  Console& con;
  Clock& clock;
  DeviceTrap& trap;  // asked when the printer or a disk is not ready
  // What every screen's table and file calls are retry units of (the rule
  // in platform/retry.h): asks `trap` about the disk.
  Retry retry;
  // How the day sales files reach the disk: the system's (main), or a test's
  // disk that fails on cue.
  FileEnv& files;
  // How a printer device is asked for its status: the system's, or a test's
  // printer out of paper.
  PrinterEnv* printer_env;
  // Where the network status cells read from, when not from `ship` below
  // (a test's figures); none on a lone till.
  ShippingStateSource* shipping = nullptr;
  // The festival's central store, for the combined reports; none when the
  // till belongs to no festival.
  CentralFigures* central = nullptr;

  ConfigRecord config;      // read at start-up, written when setup is left
  UserRecord current_user;  // the user who logged in
  UserRecord user_buffer;   // the work record of the user table operations
  bool insert_mode = false; // the line editor's insert/overwrite flag
  // The festival's shipper, when the data folder belongs to one
  // (CENTRAL.CFG): told how far the day open for sale is final, and held
  // off the day's files while a day is deleted. nullptr for a lone till.
  central::ShipWatch* ship = nullptr;
  // The festival's catalogue and users, when the data folder belongs to
  // one: the archive's and the setup menu's changes go through it to the
  // central store first. nullptr for a lone till, which changes its own
  // files as always.
  central::Festival* festival = nullptr;
};

}  // namespace quilop
