// The server database is set up by the server, not the other way round.
#include "DatabaseConfig.h"
