// The festival's catalogue and users: kept on the central store, copied
// whole to every till's ARTICLE.DAT and USERS.DAT (their layouts as on a
// lone till), and changed at a till only through the store's functions.
//
// Each of the two tables has a version on the store, moved on by every
// statement that changes it. The till keeps the versions its copies hold
// in CENTRAL.VER. A copy differs from the store's when the versions
// differ; it is then fetched in one statement (one snapshot: the rows and
// their version together), built beside the till's file under a name of its
// own and put in its place with one rename (ReplaceTableFile), so a crash at
// any moment leaves the old table or the new one, whole. CENTRAL.VER is
// written only after the rename: a crash between the two copies the same
// version again, which changes nothing.
//
// A screen that holds the old file open goes on reading the old catalogue
// (the rename leaves its open file as it was) until it opens the file
// again; the sales screen does so only between receipts (ShipWatch's
// catalogue generation says when there is something new).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/central/pq.h"
#include "records/product_record.h"
#include "records/user_record.h"

namespace quilop::central {

class ShipWatch;

inline constexpr char kVersionsFile[] = "CENTRAL.VER";

struct CatalogueVersions {
  std::int64_t products = 0;
  std::int64_t users = 0;
  bool operator==(const CatalogueVersions&) const = default;
};

// The store's versions: one small statement.
CatalogueVersions ServerVersions(pq::Connection& c, const pq::Limits& limits = {});

// The versions the till's copies hold (0 for a table never copied).
CatalogueVersions ReadLocalVersions();
void WriteLocalVersions(const CatalogueVersions& versions);

// What a copy did.
struct CopyDone {
  bool products = false;
  bool users = false;
  bool any() const { return products || users; }
};

struct CopyOptions {
  pq::Limits limits;
  // Told of the tables replaced (its catalogue generation moved on), and its
  // catalogue lock held while a copy is built and put in place, so the
  // desk's own copy after a change and the shipper's never cross. May be
  // nullptr.
  ShipWatch* watch = nullptr;
  // Called between building a table and putting it in place (the crash
  // tests kill the copy there).
  std::function<void()> before_replace;
};

// Copies down each table whose version differs from the till's. A store
// whose table was never loaded (version 1) is not copied, nor a users table
// without a row: a till never loses its own for an empty one. pq::Error
// when the store cannot be reached (nothing changed at the till); a
// Failure of the till's own files.
CopyDone CopyDown(pq::Connection& c, const CopyOptions& options);

// The whole catalogue and users of a data folder's files, for the store
// (quilop-central load): ARTICLE.DAT and USERS.DAT of the current folder,
// in the order of their codes (equal codes in the order they were added).
std::vector<ProductRecord> ReadLocalProducts(std::string_view file_name = "ARTICLE.DAT");
std::vector<UserRecord> ReadLocalUsers(std::string_view file_name = "USERS.DAT");

// Replaces the store's catalogue (or users) with these rows, in one
// transaction. Done by the schema's owner (quilop-central load,
// quilop-import --central), not by a till. Products must pass the code
// rules and have no code twice (pq::Error with SQLSTATE QL001 to QL003
// otherwise, nothing changed); with expected_version, QL004 when the
// catalogue has changed since it was read at that version. Returns the new
// version. Users must have stored password forms, never a clear password
// (22023 otherwise), and at least one row.
std::int64_t LoadProducts(pq::Connection& c, const std::vector<ProductRecord>& products,
                          std::optional<std::int64_t> expected_version = std::nullopt);
void LoadUsers(pq::Connection& c, const std::vector<UserRecord>& users);

// The store's catalogue as it stands, with its version (quilop-import
// --central works on a copy of it).
struct StoreCatalogue {
  std::int64_t version = 0;
  std::vector<ProductRecord> products;
};
StoreCatalogue FetchProducts(pq::Connection& c, const pq::Limits& limits = {});

}  // namespace quilop::central
