// The HTTP layer knows no database.
#include "ConnectionPool.h"
