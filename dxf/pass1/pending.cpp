// Stand-ins for the element writers not built yet: none is left.
#include "dxf/pass1/pending.h"
