/*
 * Turns each change to a product or user into one call of a store function and reports how it
 * went. The public methods only build the SQL and its parameters; Run opens a fresh connection,
 * executes the call, maps an error's SQLSTATE to an Outcome and then runs CopyDown over the same
 * connection. No connection is kept between calls.
 */
#include "records/central/festival.h"

#include "platform/failure.h"
#include "records/central/catalogue.h"

namespace quilop::central {
namespace {

// Cuts or blank-fills to exactly width bytes: "A1" at width 3 becomes "A1 ".
std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// Appends three parameters to whatever p already holds, so the order of calls decides their $
// numbers.
pq::Params& ProductParams(pq::Params& p, const ProductRecord& product) {
  return p.Bytes(Padded(product.codice.View(), 3)).Bytes(Padded(product.descrizione.View(), 25)).Int(product.prezzo);
}

Outcome FromSqlState(const std::string& state) {
  if (state == "QL001") return Outcome::kReserved;
  if (state == "QL002") return Outcome::kShortCode;
  if (state == "QL003") return Outcome::kCodeExists;
  if (state == "QL004") return Outcome::kChangedMeanwhile;
  if (state == "QL005") return Outcome::kUserExists;
  if (state == "QL006") return Outcome::kUserCodeTaken;
  if (state == "QL007") return Outcome::kNoSuchUser;
  if (state == "QL008") return Outcome::kNoSupervisor;
  // An error without an SQLSTATE counts as the store not reached; any other state, such as 22023,
  // is a refusal.
  return state.empty() ? Outcome::kUnreachable : Outcome::kRefused;
}

}  // namespace

// A connect_timeout already among the options is kept. Otherwise the default 8000 ms gives 8,
// while 500 ms would give 0 and is raised to 2.
Festival::Festival(std::map<std::string, std::string> connect_options, ShipWatch* watch,
                   std::chrono::milliseconds limit)
    : options_(std::move(connect_options)), watch_(watch), limits_{limit, -1} {
  // connect_timeout counts whole seconds, and the whole wait is bounded
  // by the limit anyway.
  options_.try_emplace("connect_timeout", std::to_string(std::max<long long>(2, limit.count() / 1000)));
}

// The connection is declared outside the try so that the copy can still use it after
// kChangedMeanwhile.
ChangeResult Festival::Run(std::string_view sql, const pq::Params& params) {
  ChangeResult result;
  pq::Connection c;
  try {
    c = pq::Connection::Open(options_, limits_);
    // One statement is one transaction: the function's checks and its
    // change, and the version moved on, all or nothing.
    c.Exec(sql, params, limits_);
  } catch (const pq::Error& e) {
    result.outcome = FromSqlState(e.sqlstate());
    result.reason = e.what();
    // Told that the product changed meanwhile: the copy shows it as it is.
    if (result.outcome != Outcome::kChangedMeanwhile || !c.IsOpen()) return result;
  }
  // A failure from here on leaves the outcome alone, since the store has already given its answer.
  try {
    CopyDown(c, CopyOptions{limits_, watch_, {}});
  } catch (const pq::Error& e) {
    result.copy_pending = true;
    if (result.reason.empty()) result.reason = e.what();
  } catch (const Failure& f) {
    result.copy_pending = true;
    if (result.reason.empty()) result.reason = f.what();
  }
  return result;
}

// Only pq::Error becomes false; a Failure of the till's own files passes through to the caller.
bool Festival::CopyNow() {
  try {
    pq::Connection c = pq::Connection::Open(options_, limits_);
    CopyDown(c, CopyOptions{limits_, watch_, {}});
    return true;
  } catch (const pq::Error&) {
    return false;
  }
}

ChangeResult Festival::AddProduct(const ProductRecord& product) {
  pq::Params p;
  return Run("SELECT quilop.add_product($1, $2, $3)", ProductParams(p, product));
}

ChangeResult Festival::ChangeProduct(const ProductRecord& shown, const ProductRecord& changed) {
  pq::Params p;
  // The shown values must go in first, as $1 to $3; the changed ones follow as $4 to $6.
  ProductParams(p, shown);
  return Run("SELECT quilop.change_product($1, $2, $3, $4, $5, $6)", ProductParams(p, changed));
}

ChangeResult Festival::DeleteProduct(const ProductRecord& shown) {
  pq::Params p;
  return Run("SELECT quilop.delete_product($1, $2, $3)", ProductParams(p, shown));
}

ChangeResult Festival::AddUser(const UserRecord& user) {
  return Run("SELECT quilop.add_user($1, $2, $3::smallint, $4)",
             pq::Params()
                 .Bytes(Padded(user.name.View(), 30))
                 .Bytes(Padded(user.passwd.View(), 80))
                 .Int(user.access_level)
                 .Bytes(Padded(user.code.View(), 3)));
}

// A name longer than 30 bytes is cut, just as AddUser cuts it.
ChangeResult Festival::DeleteUser(std::string_view name) {
  return Run("SELECT quilop.delete_user($1)", pq::Params().Bytes(Padded(name, 30)));
}

ChangeResult Festival::DeleteAllUsers(std::string_view supervisor_passwd_form) {
  return Run("SELECT quilop.delete_all_users($1)", pq::Params().Bytes(Padded(supervisor_passwd_form, 80)));
}

ChangeResult Festival::SetSupervisorPassword(std::string_view passwd_form) {
  return Run("SELECT quilop.set_supervisor_password($1)", pq::Params().Bytes(Padded(passwd_form, 80)));
}

}  // namespace quilop::central
