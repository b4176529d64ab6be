// The service calls are below the dialog that makes them.
#include "Cli_Pdx47201.h"
