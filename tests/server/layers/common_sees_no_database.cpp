// What every layer uses sees none of them.
#include "DatabaseConfig.h"
