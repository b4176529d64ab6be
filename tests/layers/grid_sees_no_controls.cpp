// The grid and the controls are side by side; neither uses the other.
#include "controls/ButtonFlat.h"
