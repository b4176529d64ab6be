// The runtime package of the delivery query screen: the host loads it on demand and calls
// IniProc to open (or bring back) the screen.

#include "PackageExport.h"

#include "Cli_Pdx47200.h"

extern "C" PKG_API void IniProc()
{
    CriaConsPedidodeVenda();
}
