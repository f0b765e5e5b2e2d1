// The old-layout conversion of the table store. The first layout (version
// 1) held the texts as raw code page 437 bytes and collated the text
// indexes with FOLD_AZ, a collation of the program's own, which no other
// tool has; such a file is rebuilt the current way when it is opened.
#include "platform/storage/table_impl.h"

namespace quilop {

using store::Quoted;
using store::Statement;
using namespace store;

// The layout a table of the file was made with, as store_layout keeps it.
Layout Table::Impl::StoredLayout(const std::string& name) {
  Layout stored;
  Statement st = conn.Prepare(
      "SELECT name, kind, width FROM store_layout WHERE table_name = ?1 ORDER BY position");
  st.BindText(1, name);
  while (st.Step()) {
    Column c{st.Text(0), ColumnType::kText, static_cast<int>(st.Int(2))};
    const std::string kind = st.Text(1);
    bool known = false;
    for (ColumnType type : kKinds)
      if (kind == KindName(type)) {
        c.type = type;
        known = true;
      }
    if (!known) Fail(failure::kNotATableFile, "table store: a column of unknown kind " + kind);
    stored.push_back(std::move(c));
  }
  return stored;
}

// Every table of a file of the first layout, rebuilt the current way inside
// the open's transaction: a failure or a crash on the way leaves the file
// as it was, still of the first layout.
void Table::Impl::ConvertFromFirstLayout() {
  std::vector<std::string> tables;
  {
    Statement st = conn.Prepare("SELECT DISTINCT table_name FROM store_layout ORDER BY table_name");
    while (st.Step()) tables.push_back(st.Text(0));
  }
  for (const std::string& name : tables) ConvertTableFromFirstLayout(name);
  conn.Exec("PRAGMA user_version = " + std::to_string(kFormatVersion));
}

// The rows move to a new table of the current layout with their _seq (the
// order among equal keys), their texts converted; the store's indexes are
// made again under their names. The CHECK of a text changes from bytes to
// characters, and a column's CHECK cannot be altered in place.
void Table::Impl::ConvertTableFromFirstLayout(const std::string& name) {
  const Layout stored = StoredLayout(name);
  CheckLayout(stored);
  const std::vector<std::string> columns = SqlNames(stored);

  struct OldIndex {
    std::string sql_name;
    bool unique;
    std::size_t column;
  };
  std::vector<OldIndex> old_indexes;
  {
    Statement st = conn.Prepare(
        "SELECT m.name, (SELECT l.\"unique\" FROM pragma_index_list(m.tbl_name) AS l WHERE l.name = m.name), "
        "(SELECT group_concat(name, char(10)) FROM pragma_index_info(m.name)) "
        "FROM sqlite_schema AS m WHERE m.type = 'index' AND m.tbl_name = ?1 AND m.sql IS NOT NULL "
        "ORDER BY m.rowid");
    st.BindText(1, name);
    const std::string prefix = name + ".";
    while (st.Step()) {
      const std::string sql_name = st.Text(0);
      // Only the store's own indexes are carried over.
      if (sql_name.size() <= prefix.size() || !SameName(sql_name.substr(0, prefix.size()), prefix)) continue;
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (SameName(columns[i], st.Text(2))) old_indexes.push_back({sql_name, st.Int(1) != 0, i});
    }
  }

  const std::string fresh = name + "~converted";
  conn.Exec(CreateTableSql(fresh, stored, columns));
  std::string select = "SELECT " + Quoted(kSeq);
  std::string insert = "INSERT INTO " + Quoted(fresh) + "(" + Quoted(kSeq);
  std::string params = "?1";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    select += ", " + Quoted(columns[i]);
    insert += ", " + Quoted(columns[i]);
    params += ", ?" + std::to_string(i + 2);
  }
  select += " FROM " + Quoted(name) + " ORDER BY " + Quoted(kSeq);
  insert += ") VALUES(" + params + ")";
  {
    Statement from = conn.Prepare(select);
    while (from.Step()) {
      Statement to = conn.Prepare(insert);
      to.BindInt(1, from.Int(0));
      for (std::size_t i = 0; i < stored.size(); ++i) {
        const int col = static_cast<int>(i + 1);
        switch (stored[i].type) {
          case ColumnType::kText: to.BindText(col + 1, ToStored(from.Text(col))); break;
          case ColumnType::kInt16:
          case ColumnType::kInt32:
          case ColumnType::kInt64: to.BindInt(col + 1, from.Int(col)); break;
          case ColumnType::kDouble: to.BindDouble(col + 1, from.Double(col)); break;
        }
      }
      to.Run();
    }
  }
  conn.Exec("DROP TABLE " + Quoted(name));
  conn.Exec("ALTER TABLE " + Quoted(fresh) + " RENAME TO " + Quoted(name));
  for (const OldIndex& ix : old_indexes)
    conn.Exec(IndexSql(ix.unique, ix.sql_name, name, stored[ix.column], columns[ix.column]));
}

}  // namespace quilop
