// The filter knows the screen only as the TOrderListLoader it is handed.
#include "Cli_Pdx47200.h"
