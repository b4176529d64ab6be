// The local database is below the grid that shows data.
#include "grid/DBGrid.h"
