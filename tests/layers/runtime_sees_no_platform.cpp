// Below the runtime in the list, but not among what it uses: the column, not the order.
#include "platform/PrivateFile.h"
