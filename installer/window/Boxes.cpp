/*
 * Turns a Box into a system message box, mapping its icon and whether it asks onto MessageBoxW
 * flags.
 */
#include "Boxes.h"

namespace ombrix {

int ShowBox(HWND owner, const Box& box) {
    // A question starts on its second button, No, so pressing Enter at once does not agree.
    UINT type = box.asks ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
    switch (box.icon) {
    case Box::Icon::Information:
        type |= MB_ICONINFORMATION;
        break;
    case Box::Icon::Warning:
        type |= MB_ICONWARNING;
        break;
    case Box::Icon::Error:
        type |= MB_ICONERROR;
        break;
    case Box::Icon::Question:
        type |= MB_ICONQUESTION;
        break;
    }
    return MessageBoxW(owner, box.text.c_str(), box.caption.c_str(), type);
}

void ShowBoxes(HWND owner, const std::vector<Box>& boxes) {
    for (const Box& box : boxes) {
        ShowBox(owner, box);
    }
}

} // namespace ombrix
