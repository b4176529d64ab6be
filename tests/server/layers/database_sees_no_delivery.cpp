// The databases are below the module that uses them.
#include "DeliveryStatements.h"
