// Stand-ins for the element writers not built yet: they write nothing and return 0.
#include "dxf/pass1/pending.h"

#include "dxf/pass1/element.h"
#include "dxf/pass1/structs.h"
#include "dxf/pass1/text.h"

namespace pending {

int DxfWriteElement() {
    // An INSERT opcode stands in the record file already; its numbers must follow.
    if (g_dxf_el.element == DXF_EL_SREF || g_dxf_el.element == DXF_EL_AREF) return ::DxfWriteInsert();
    if (g_dxf_el.element == DXF_EL_TEXT || g_dxf_el.element == DXF_EL_FONT_WIDTHS) return ::DxfWriteTextElement();
    return 0;
}
int DxfHatchPending() { return 0; }
int DxfWriteHatch() { return 0; }
void DxfHatchReset() {}
void DxfHatchCloseLoop() {}
int DxfCompositeMark() { return 0; }
int DxfPutColour() { return 0; }
int DxfPutLinetype() { return 0; }

}  // namespace pending
