// The local demo database needs the core alone; only its tool uses the framework.
#include "localdb/dtmDBGeral.h"
