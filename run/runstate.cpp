// The process-wide entry and driver state, kept below the stages that read it.
#include "run/runstate.h"

#include "shell/entry.h"

EntryState g_entry;
DriverState g_driver;
