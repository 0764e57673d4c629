// Path writer: chooses the pen of a PATH or an arc by its path type and draws it.
#pragma once

// The element in hand: a PATH (arc 0) or an arc (arc not 0) from its kept end
// points and centre. Rectangular tools are drawn as SOLIDs and bands (or their
// outlines), everything else by the stroke generators. 0, or 1 when a write
// falls short.
[[nodiscard]] int DxfWritePath(int arc);
