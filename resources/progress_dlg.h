// The progress dialog resource "ProgressDlg" (dialog units).
#pragma once
#include "platform/dialog.h"

namespace resources {

// The three text lines lie at y 20, 30 and 40, with ids 104, 103 and 102 from top to bottom.
inline constexpr int kIdCancel = 101;
inline constexpr int kIdLine3 = 102;
inline constexpr int kIdLine2 = 103;
inline constexpr int kIdLine1 = 104;
// The static at y 10 stays empty.
inline constexpr int kIdTopLine = 105;  // never written

inline constexpr const char* kCancelText = "Cancel";  // set when the dialog is created

using platform::ItemKind;
// All four statics use this one centred style.
inline constexpr unsigned kCentredStatic = platform::kStyleCentred;

// Order: name, x 20, y 20, width 140, height 74, style, font, size, caption, item count. The count
// 5 has to match the number of rows in the item list.
inline constexpr platform::DialogTemplate kProgressDlg{
    "ProgressDlg", 20, 20, 140, 74,
    platform::kStylePopup | platform::kStyleVisible | platform::kStyleCaption | platform::kStyleModalFrame,
    "Helv", 8, "Vantrel (v6.08 12/06/2004)",
    5,
    {{
        {ItemKind::Static, kIdTopLine, 2, 10, 136, 8, kCentredStatic, ""},
        {ItemKind::Static, kIdLine1, 2, 20, 136, 8, kCentredStatic, ""},
        {ItemKind::Static, kIdLine2, 2, 30, 136, 8, kCentredStatic, ""},
        {ItemKind::Static, kIdLine3, 2, 40, 136, 8, kCentredStatic, ""},
        {ItemKind::Button, kIdCancel, 50, 58, 40, 12, platform::kStyleDefaultButton | platform::kStyleTabStop, ""},
    }},
};
// Reordering the items or changing kIdCancel stops the build here, instead of letting an interrupt
// click the wrong item.
static_assert(kProgressDlg.items[4].id == platform::kCancelButtonId, "an interrupt clicks this button");

}  // namespace resources
