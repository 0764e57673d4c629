// The run's shared records: option values, driver state and clip-window tables.
#include "run/runstate.h"

#include "run/clipwin.h"
#include "run/options.h"

OptionState g_options;
DriverState g_driver;
ClipState g_clip;
