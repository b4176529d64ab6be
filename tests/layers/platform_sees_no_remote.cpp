// The platform seam is the bottom of the framework.
#include "remote/HttpTransport.h"
