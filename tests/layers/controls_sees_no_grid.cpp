// Listed after the grid, yet the controls do not use it.
#include "grid/DBGrid.h"
