// A module's interface is below the HTTP layer.
#include "HttpServer.h"
