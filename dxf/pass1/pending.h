// Stand-ins for the element writers that pass one calls before they exist; each call site switches to the real one.
#pragma once

namespace pending {

// Every element writer is built now; none is left here.

}  // namespace pending
