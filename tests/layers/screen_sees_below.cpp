// A control: the screen sees the filter, the service calls and the framework.
#include "Cli_Pdx47201.h"
#include "DeliveryService.h"
#include "OrderListLoader.h"
#include "PackageExport.h"
#include "forms/Frmpadrgrid.h"
