// The HTTP layer knows the modules only as RemoteModule.
#include "DeliveryModule.h"
