// Pass one of the DXF stage: reads the intermediate stream once and writes the record files.
#pragma once

// 0 when the end-of-library record was reached and every record was written, else 1.
[[nodiscard]] int DxfTranslatePass();
// Notes a non-zero WIDTH for the circle writer; 0.
int DxfNoteWidth();
// Called at every ENDEL; 0.
int DxfEndElementHook();
