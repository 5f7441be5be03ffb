// Reading, dismissing and taking the message boxes a program shows.
#include "MessageBoxes.h"

#include "DriverInternal.h"

namespace uidriver {

MessageBoxInfo ReadMessageBox(HWND box) {
    MessageBoxInfo info;
    info.caption = Text(box);
    info.text = Text(GetDlgItem(box, 0xFFFF));
    for (HWND child : internal::DirectChildren(box)) {
        const LONG_PTR type = Style(child) & BS_TYPEMASK;
        if (ClassName(child) == L"Button" && IsWindowVisible(child) &&
            (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
            info.buttons.push_back(Text(child));
        }
    }
    // The icon is read from the screen: a box that has just appeared may not
    // have painted it yet, which reads as some other picture.
    info.icon = internal::ClassifyIcon(box);
    WaitUntil([&] { return (info.icon = internal::ClassifyIcon(box)) != BoxIcon::Other; }, 3000);
    info.owner = GetWindow(box, GW_OWNER);
    return info;
}

void DismissMessageBox(HWND box, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

const char* ToString(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::None:
        return "none";
    case BoxIcon::Stop:
        return "stop";
    case BoxIcon::Warning:
        return "warning";
    case BoxIcon::Information:
        return "information";
    case BoxIcon::Question:
        return "question";
    case BoxIcon::Other:
        break;
    }
    return "other";
}

std::optional<TakenMessageBox> TakeMessageBox(const Process& program, DWORD timeoutMs, HWND owner,
                                              const std::function<void()>& whileShown) {
    HWND box = program.WaitForMessageBox(timeoutMs, owner);
    if (box == nullptr) {
        return std::nullopt;
    }
    TakenMessageBox taken;
    static_cast<MessageBoxInfo&>(taken) = ReadMessageBox(box);
    if (whileShown) {
        whileShown();
    }
    DismissMessageBox(box);
    taken.closed = WaitUntil([box] { return !IsWindow(box); });
    return taken;
}

bool ShowsNoMessageBox(const Process& program, HWND window, HWND owner) {
    // A box that the handled input opened exists once the thread has settled,
    // but is shown only when its own loop first finds the queue empty: hidden
    // boxes count. A thread that does not settle cannot tell.
    if (!program.Settle(window) && program.Running() && IsWindow(window)) {
        return false;
    }
    return program.FindMessageBox(owner, true) == nullptr;
}

} // namespace uidriver
