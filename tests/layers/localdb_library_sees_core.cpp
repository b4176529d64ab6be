// A control: the local demo database sees the core and the demo catalogue.
#include "DemoCatalog.h"
#include "Errors.h"
#include "LocalDemoDatabase.h"
