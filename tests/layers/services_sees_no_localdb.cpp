// The services reach data through the data sets, not the local database module.
#include "localdb/Adoibquery.h"
