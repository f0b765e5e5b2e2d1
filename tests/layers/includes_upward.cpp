// Planted by the layer tests: a record that includes a screen; compiled with
// the records layer's flags it must not compile.
#include "screens/sales/sales_screen.h"
