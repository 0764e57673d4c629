// Stand-ins for the element writers that pass one calls before they exist; each call site switches to the real one.
#pragma once

namespace pending {

// Element geometry. This stand-in writes only the numbers of an SREF or AREF
// (DxfWriteInsert), which the record file needs after its INSERT opcode; every
// other element writes nothing. 0.
[[nodiscard]] int DxfWriteElement();
// Hatch collection: loops pending (count above 0), write the pending HATCH,
// empty its state, close the open loop of a composite. Nothing pending here.
[[nodiscard]] int DxfHatchPending();
[[nodiscard]] int DxfWriteHatch();
void DxfHatchReset();
void DxfHatchCloseLoop();
// Head (state 2) or end (state 0) of a composite's polyline. Writes nothing; 0.
[[nodiscard]] int DxfCompositeMark();
[[nodiscard]] int DxfPutColour();
[[nodiscard]] int DxfPutLinetype();

}  // namespace pending
