// Operations are below the program that wires them.
#include "AppServer.h"
