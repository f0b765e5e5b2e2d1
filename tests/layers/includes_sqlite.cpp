// Planted by the layer tests: compiled with the flags of a screen it must
// not compile; with the storage room's flags it must.
#include <sqlite3.h>

int OpenedWithoutTheTableStore() { return sqlite3_libversion_number(); }
