// Stand-ins for the element writers not built yet: they write nothing and return 0.
#include "dxf/pass1/pending.h"

#include "dxf/pass1/element.h"
#include "dxf/pass1/structs.h"

namespace pending {

int DxfWriteElement() {
    // An INSERT opcode stands in the record file already; its numbers must follow.
    if (g_dxf_el.element == DXF_EL_SREF || g_dxf_el.element == DXF_EL_AREF) return ::DxfWriteInsert();
    return 0;
}
int DxfHatchPending() { return 0; }
int DxfWriteHatch() { return 0; }
void DxfHatchReset() {}
void DxfHatchCloseLoop() {}
int DxfCompositeMark() { return 0; }
int DxfPutColour() { return 0; }
int DxfPutLinetype() { return 0; }
int DxfWriteTextBlock(int, int, int, int) { return 0; }
void DxfSetFontFile(int, const char*) {}
void DxfTextResetAttributes() {}

}  // namespace pending
