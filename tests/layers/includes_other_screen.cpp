// Planted by the layer tests: a file of screens/sales/ that reaches into
// another screen's folder; compiled with the sales screen's flags it must
// not compile.
#include "screens/reports/reports_menu.h"
