// The demo catalogue is below both databases that take from it.
#include "ServerSchema.h"
