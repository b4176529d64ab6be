// A control: a layer sees what it links for itself, not only what its links show.
#include "Errors.h"
#include "runtime/Context.h"
