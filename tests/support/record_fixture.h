// Tables of the records for tests: the users and the catalogue written from
// a list, and read back in the order of an index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/table_store.h"
#include "records/password.h"
#include "records/product_record.h"
#include "records/products_table.h"
#include "records/user_record.h"
#include "records/users_table.h"
#include "support/test_support.h"

namespace quilop::testing {

struct TestUser {
  std::string name;
  std::string password;  // "" for none; each other one costs a key derivation
  int level = 0;
  std::string code;
};

// Writes USERS.DAT with its two indexes and these rows.
inline void MakeUsersTable(const std::vector<TestUser>& users) {
  Table table = OpenUsersTable(testing::NoRetry());
  table.CreateIndex(kNameIndex, false, "NAME");
  table.CreateIndex(kUserCodeIndex, false, "CODE");
  for (const TestUser& u : users) {
    UserRecord r;
    r.name.Set(u.name);
    r.passwd.Set(PasswordForm(u.password));
    r.access_level = static_cast<std::int16_t>(u.level);
    r.code.Set(u.code);
    table.Insert(UserToRow(r));
  }
}

// Every user in the order of that index.
inline std::vector<UserRecord> StoredUsers(const char* index = kUserCodeIndex) {
  Table table = OpenUsersTable(testing::NoRetry());
  table.SelectIndex(index);
  std::vector<UserRecord> out;
  for (; !table.Eof(); table.MoveNext()) out.push_back(UserFromRow(table.Retrieve()));
  return out;
}

inline ProductRecord Product(std::string_view code, std::string_view description,
                             std::int32_t price) {
  ProductRecord p;
  p.codice.Set(code);
  p.descrizione.Set(description);
  p.prezzo = price;
  return p;
}

// The catalogue with its indexes, holding these products.
inline void MakeCatalogue(const std::vector<ProductRecord>& products) {
  CreateProductsTable(testing::NoRetry());
  Table table = OpenProductsTable(testing::NoRetry());
  for (const ProductRecord& p : products) table.Insert(ProductToRow(p));
}

// Every product in the order of that index.
inline std::vector<ProductRecord> StoredProducts(const char* index = kCodeIndex) {
  Table table = OpenProductsTable(testing::NoRetry());
  table.SelectIndex(index);
  std::vector<ProductRecord> out;
  for (; !table.Eof(); table.MoveNext()) out.push_back(ProductFromRow(table.Retrieve()));
  return out;
}

}  // namespace quilop::testing
