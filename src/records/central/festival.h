// A supervisor's changes at a till that belongs to a festival: made on the
// central store first, in one transaction of the store's own functions
// (which keep the code rules and the duplicate checks against every
// festival row and move the version on), then copied down to this till at
// once (the other tills copy it within a few seconds). When the store
// cannot be reached the change is refused and nothing changes anywhere.
//
// A product is named by the values the till shows (code, description,
// price): the store changes or deletes the first row that still has
// exactly those values, and answers kChangedMeanwhile when none does
// (another till changed or deleted it since this till's copy was made).
// The till's copy is brought up to date then too, so the screen can show
// the product as it is now.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "platform/central/pq.h"
#include "records/product_record.h"
#include "records/user_record.h"

namespace quilop::central {

class ShipWatch;

enum class Outcome {
  kDone,
  kUnreachable,       // the store could not be reached (or did not answer in time)
  kReserved,          // the code 999
  kShortCode,         // fewer than three characters
  kCodeExists,        // another product has that code
  kChangedMeanwhile,  // the product is no longer as this till showed it
  kUserExists,
  kUserCodeTaken,     // another user has that code (or it is not 3 characters)
  kNoSuchUser,
  kNoSupervisor,      // no user named Supervisor
  kRefused,           // the store refused it otherwise (reason says why)
};

struct ChangeResult {
  Outcome outcome = Outcome::kDone;
  std::string reason;  // the store's or the network's words, for CENTRAL.STA
  // The store's change went through but this till's copy could not be
  // brought up to date yet (the network went between the two): the shipper
  // copies it within seconds.
  bool copy_pending = false;
  bool done() const { return outcome == Outcome::kDone; }
};

class Festival {
 public:
  // The till's connect options (LoadConnect); watch may be nullptr.
  Festival(std::map<std::string, std::string> connect_options, ShipWatch* watch,
           std::chrono::milliseconds limit = std::chrono::seconds(8));

  ChangeResult AddProduct(const ProductRecord& product);
  ChangeResult ChangeProduct(const ProductRecord& shown, const ProductRecord& changed);
  ChangeResult DeleteProduct(const ProductRecord& shown);
  // The user's password only in its stored form.
  ChangeResult AddUser(const UserRecord& user);
  ChangeResult DeleteUser(std::string_view name);
  ChangeResult DeleteAllUsers(std::string_view supervisor_passwd_form);
  ChangeResult SetSupervisorPassword(std::string_view passwd_form);

  // Brings the till's copy up to date now (false when the store cannot be
  // reached).
  bool CopyNow();

 private:
  ChangeResult Run(std::string_view sql, const pq::Params& params);
  std::map<std::string, std::string> options_;
  ShipWatch* watch_;
  pq::Limits limits_;
};

}  // namespace quilop::central
