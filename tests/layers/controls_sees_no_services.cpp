// The controls are below the routines a package calls.
#include "services/Consiste.h"
