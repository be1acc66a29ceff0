#include "host/fmihost.h"
