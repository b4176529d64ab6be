// The core is below the framework that builds on it.
#include "runtime/Context.h"
