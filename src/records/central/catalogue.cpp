#include "records/central/catalogue.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/failure.h"
#include "platform/retry.h"
#include "platform/storage/files.h"
#include "platform/storage/table_files.h"
#include "records/central/ship_watch.h"
#include "records/password.h"
#include "records/products_table.h"
#include "records/sales_catalogue.h"
#include "records/users_table.h"
#include "records/central/text_lines.h"

namespace quilop::central {
namespace {

// The version a table has on a store where it was never loaded.
constexpr std::int64_t kNeverLoaded = 1;
constexpr std::int64_t kBatchRows = 1000;

// The file a copy is built in, beside the one it replaces.
std::string CopyName(std::string_view file) { return ResolveName(file) + ".cen~"; }

std::int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Builds the new table in its own file and puts it in place.
template <typename Fill>
void ReplaceWith(std::string_view file, const CopyOptions& o, Fill fill) {
  const std::string fresh = CopyName(file);
  DeleteTableFile(fresh);  // left by a copy that was cut short
  try {
    fill(fresh);
  } catch (...) {
    DiscardTableFile(fresh);
    throw;
  }
  if (o.before_replace) o.before_replace();
  // The copy runs beside the desk (the shipper's thread): it asks nobody,
  // and a disk that is not ready fails the copy, tried again next round.
  Retry no_trap;
  ReplaceTableFile(no_trap, fresh, file);
}

// The version the till's copy is at now, and whether its file was replaced.
struct CopyResult {
  std::int64_t version;
  bool replaced;
};

CopyResult CopyProducts(pq::Connection& c, const CopyOptions& o, std::int64_t known) {
  const StoreCatalogue store = FetchProducts(c, o.limits);
  // Never loaded: the till keeps its own catalogue, and notes the version
  // so as not to ask again until the store has one.
  if (store.version == known || store.version == kNeverLoaded) return {store.version, false};
  ReplaceWith(kProductsFile, o, [&](const std::string& fresh) {
    Retry no_trap;
    CreateProductsTable(no_trap, fresh);
    Table t(fresh, kProductsTable, ProductLayout());
    Table::Batch batch(t);
    for (const ProductRecord& p : store.products) t.Insert(ProductToRow(p));
    batch.Commit();
    t.Close();
  });
  return {store.version, true};
}

CopyResult CopyUsers(pq::Connection& c, const CopyOptions& o, std::int64_t known) {
  pq::Result r = c.Exec(
      "SELECT v.version, u.name, u.passwd, u.access_level, u.code FROM quilop.catalogue_versions v "
      "LEFT JOIN quilop.users u ON true WHERE v.name = 'users' ORDER BY u.id",
      {}, o.limits);
  if (r.Rows() == 0) throw pq::Error("the store has no users version");
  const std::int64_t version = r.Int(0, 0);
  if (version == known || version == kNeverLoaded) return {version, false};
  // A users table without a row would leave no one able to log in.
  if (r.IsNull(0, 1)) return {version, false};
  ReplaceWith(kUsersFile, o, [&](const std::string& fresh) {
    Table t(fresh, kUsersTable, UserLayout(), 0600);
    t.CreateIndex(kNameIndex, false, "NAME");
    t.CreateIndex(kUserCodeIndex, false, "CODE");
    Table::Batch batch(t);
    for (int i = 0; i < r.Rows(); ++i) {
      UserRecord u;
      u.name.Set(r.Bytes(i, 1));
      u.passwd.Set(r.Bytes(i, 2));
      u.access_level = static_cast<std::int16_t>(r.Int(i, 3));
      u.code.Set(r.Bytes(i, 4));
      t.Insert(UserToRow(u));
    }
    batch.Commit();
    t.Close();
  });
  return {version, true};
}

// The new catalogue opened here, beside the desk, for the sales screen to
// take at its next receipt. A file that will not open now is left to the
// screen, which opens it itself as always (and says what is wrong).
// Opened, checked and read here, on the copy's thread, exactly as the
// sales screen would read it: the screen only swaps it in.
std::unique_ptr<SalesCatalogueReading> ReadForTheScreen() {
  try {
    Retry no_trap;
    // This Retry ends here: until the screen gives its own, nobody is asked
    // (Read leaves the table so).
    return std::make_unique<SalesCatalogueReading>(SalesCatalogue::Read(OpenProductsTable(no_trap), no_trap));
  } catch (...) {
    return nullptr;
  }
}

std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

}  // namespace

StoreCatalogue FetchProducts(pq::Connection& c, const pq::Limits& limits) {
  // One statement, one snapshot: the rows and the version they are at.
  pq::Result r = c.Exec(
      "SELECT v.version, p.code, p.description, p.price FROM quilop.catalogue_versions v "
      "LEFT JOIN quilop.products p ON true WHERE v.name = 'products' ORDER BY p.id",
      {}, limits);
  if (r.Rows() == 0) throw pq::Error("the store has no catalogue version");
  StoreCatalogue store;
  store.version = r.Int(0, 0);
  for (int i = 0; i < r.Rows(); ++i) {
    if (r.IsNull(i, 1)) continue;  // an empty catalogue
    ProductRecord p;
    p.codice.Set(r.Bytes(i, 1));
    p.descrizione.Set(r.Bytes(i, 2));
    p.prezzo = static_cast<std::int32_t>(r.Int(i, 3));
    store.products.push_back(p);
  }
  return store;
}

CatalogueVersions ServerVersions(pq::Connection& c, const pq::Limits& limits) {
  pq::Result r = c.Exec(
      "SELECT (SELECT version FROM quilop.catalogue_versions WHERE name = 'products'), "
      "(SELECT version FROM quilop.catalogue_versions WHERE name = 'users')",
      {}, limits);
  return {r.Int(0, 0), r.Int(0, 1)};
}

CatalogueVersions ReadLocalVersions() {
  CatalogueVersions v;
  if (!FileExists(kVersionsFile)) return v;
  const std::string text = ReadWholeFile(kVersionsFile, 4096);
  for (const std::string& line : TextLines(text)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (line.substr(0, eq) == "products") v.products = Number(line.substr(eq + 1));
    if (line.substr(0, eq) == "users") v.users = Number(line.substr(eq + 1));
  }
  return v;
}

void WriteLocalVersions(const CatalogueVersions& v) {
  WriteFileAtomic(kVersionsFile,
                  "products=" + std::to_string(v.products) + "\r\nusers=" + std::to_string(v.users) + "\r\n");
}

CopyDone CopyDown(pq::Connection& c, const CopyOptions& o) {
  CopyDone done;
  const CatalogueVersions server = ServerVersions(c, o.limits);
  // Nothing changed: one small statement, and nothing at all at the till.
  {
    std::unique_lock<std::mutex> lock;
    if (o.watch) lock = std::unique_lock(o.watch->catalogue());
    if (ReadLocalVersions() == server) return done;
  }
  std::unique_lock<std::mutex> lock;
  if (o.watch) lock = std::unique_lock(o.watch->catalogue());
  CatalogueVersions local = ReadLocalVersions();
  if (server.products != local.products) {
    const CopyResult v = CopyProducts(c, o, local.products);
    local.products = v.version;
    done.products = v.replaced;
    WriteLocalVersions(local);
  }
  if (server.users != local.users) {
    const CopyResult v = CopyUsers(c, o, local.users);
    local.users = v.version;
    done.users = v.replaced;
    WriteLocalVersions(local);
  }
  if (o.watch && done.any()) {
    if (done.products) {
      o.watch->CatalogueReplaced(ReadForTheScreen());
    } else {
      o.watch->CatalogueReplaced(std::unique_ptr<Table>());
    }
  }
  return done;
}

std::vector<ProductRecord> ReadLocalProducts(std::string_view file_name) {
  std::vector<ProductRecord> rows;
  if (!FileExists(file_name)) throw Failure(failure::kFileNotFound, "no catalogue", std::string(file_name));
  RequireRegularFile(file_name);
  Table t(file_name, kProductsTable, ProductLayout());
  // In the order of codes (equal codes in the order they were added), so
  // the copies show them as this till does.
  t.CreateIndex(kCodeIndex, false, "CODICE");
  t.SelectIndex(kCodeIndex);
  for (; t.HasCurrent(); t.MoveNext()) rows.push_back(ProductFromRow(t.Retrieve()));
  return rows;
}

std::vector<UserRecord> ReadLocalUsers(std::string_view file_name) {
  std::vector<UserRecord> rows;
  if (!FileExists(file_name)) throw Failure(failure::kFileNotFound, "no users table", std::string(file_name));
  RequireRegularFile(file_name);
  Table t(file_name, kUsersTable, UserLayout());
  t.CreateIndex(kUserCodeIndex, false, "CODE");
  t.SelectIndex(kUserCodeIndex);
  for (; t.HasCurrent(); t.MoveNext()) rows.push_back(UserFromRow(t.Retrieve()));
  return rows;
}

std::int64_t LoadProducts(pq::Connection& c, const std::vector<ProductRecord>& products,
                          std::optional<std::int64_t> expected_version) {
  std::vector<std::string> codes, descriptions;
  std::vector<std::int64_t> prices;
  for (const ProductRecord& p : products) {
    codes.push_back(Padded(p.codice.View(), 3));
    descriptions.push_back(Padded(p.descrizione.View(), 25));
    prices.push_back(p.prezzo);
  }
  pq::Params params;
  params.BytesArray(codes).BytesArray(descriptions).IntArray(prices);
  if (expected_version)
    params.Int(*expected_version);
  else
    params.Null();
  return c.Exec("SELECT quilop.load_products($1::bytea[], $2::bytea[], $3::int[], $4::bigint)", params).Int(0, 0);
}

void LoadUsers(pq::Connection& c, const std::vector<UserRecord>& users) {
  std::vector<std::string> names, passwds, codes;
  std::vector<std::int64_t> levels;
  for (const UserRecord& u : users) {
    names.push_back(Padded(u.name.View(), 30));
    passwds.push_back(Padded(u.passwd.View(), 80));
    codes.push_back(Padded(u.code.View(), 3));
    levels.push_back(u.access_level);
  }
  c.Exec("SELECT quilop.load_users($1::bytea[], $2::bytea[], $3::smallint[], $4::bytea[])",
         pq::Params().BytesArray(names).BytesArray(passwds).IntArray(levels).BytesArray(codes));
}

}  // namespace quilop::central
