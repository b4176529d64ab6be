// The services are below the base forms.
#include "forms/Form.h"
