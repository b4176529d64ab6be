// The server connection knows no application context.
#include "runtime/Context.h"
