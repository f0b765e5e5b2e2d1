// The central store's schema, in PostgreSQL schema "quilop", and the
// migrations that build it (docs/central.md lists the tables and columns).
//
// Each migration has a number and runs in one transaction, under an
// advisory lock, and records its number in quilop.schema_version in the
// same transaction: running the migrations again (or two at once) changes
// nothing. Tills never write a table themselves: they call functions that
// run as the schema's owner (SECURITY DEFINER) and take the till from the
// role that logged in, so no till can touch another till's rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/central/pq.h"

namespace quilop::central {

// The group roles the schema creates: every till's role is a member of the
// first; the office page's (read only) of the second.
inline constexpr char kTillsRole[] = "quilop_tills";
inline constexpr char kOfficeRole[] = "quilop_office";
// A till's own role: this prefix and the till's name.
inline constexpr char kTillRolePrefix[] = "quilop_till_";

struct Migration {
  int version;
  std::string_view what;
  std::string_view sql;
};

// Every migration, in order.
const std::vector<Migration>& Migrations();
// The number of the newest.
int LatestVersion();

// The version the store is at (0 for a database without the schema).
int CurrentVersion(pq::Connection& c);

// Applies the migrations the store lacks, each in its own transaction;
// returns how many it applied. Error (with the server's reason) when one
// fails; that one is rolled back and none after it is tried. With upto,
// none past that version (the tests make a store of an older version so).
int Migrate(pq::Connection& c, int upto);
inline int Migrate(pq::Connection& c) { return Migrate(c, LatestVersion()); }

// True for a till name the store takes: 1 to 20 of a-z, 0-9, "-" and "_",
// starting with a letter or digit.
bool ValidTillName(std::string_view name);

// Adds a till with its own login role (kTillRolePrefix + name) and that
// password, which goes to the server already hashed (SCRAM), never in the
// clear. Error when the till exists.
void AddTill(pq::Connection& c, std::string_view name, std::string_view password);

}  // namespace quilop::central
