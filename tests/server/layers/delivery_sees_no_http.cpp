// The delivery module knows no HTTP.
#include "HttpServer.h"
