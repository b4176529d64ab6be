// The package is a client: the server's folders are not for it.
#include "DeliveryStatements.h"
