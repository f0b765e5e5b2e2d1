// The floor of the desk's memory: a program that does with the libraries
// what a lone till (no central store) has them do until its main menu, and
// nothing else: SQLite opens a table file and reads a row by an index (the
// login's look at USERS.DAT), libcrypto derives a PBKDF2-HMAC-SHA-256 key
// and draws random bytes (the password check), the C++ library makes a
// string. libpq is not here: quilop opens it only where a central store is
// used, and a lone till never loads it. terminal_bench's Memory/MainMenu
// compares quilop's peak on its main menu with this program's. It says
// "ready" on its output once done, then waits for its input to close.
#include <unistd.h>

#include <cstdio>
#include <string>

// Declared here rather than through the libraries' headers: only their
// code is wanted, and only the storage room and the password record see
// those headers.
extern "C" {
struct sqlite3;
int sqlite3_open(const char* filename, sqlite3** db);
int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
                 char** errmsg);
int sqlite3_close(sqlite3* db);
struct evp_md_st;
const evp_md_st* EVP_sha256(void);
int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                      const evp_md_st* digest, int keylen, unsigned char* out);
int RAND_bytes(unsigned char* buf, int num);
}

int main() {
  char folder[] = "/tmp/library-floor-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string file = std::string(folder) + "/USERS.DAT";
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != 0) return 1;
  sqlite3_exec(db,
               "CREATE TABLE t(_seq INTEGER PRIMARY KEY, NAME TEXT NOT NULL, PASSWD TEXT NOT NULL) STRICT;"
               "CREATE INDEX n ON t(upper(NAME));"
               "INSERT INTO t(NAME, PASSWD) VALUES('Supervisor', 'x');"
               "SELECT upper(NAME), _seq FROM t WHERE upper(NAME) = 'SUPERVISOR' ORDER BY _seq LIMIT 1;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ::unlink(file.c_str());
  ::rmdir(folder);
  unsigned char salt[16];
  unsigned char key[32];
  RAND_bytes(salt, sizeof salt);
  PKCS5_PBKDF2_HMAC("Festa2024", 9, salt, sizeof salt, 1000, EVP_sha256(), sizeof key, key);
  const std::string said = "ready " + std::to_string(key[0]);
  std::printf("%s\n", said.c_str());
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
