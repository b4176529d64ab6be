// The delivery module is below the operator's pages.
#include "ServerStatus.h"
