// The context keeps the shared data module only as a part it does not know.
#include "localdb/dtmDBGeral.h"
