// The framework is below every package.
#include "Cli_Pdx47200.h"
