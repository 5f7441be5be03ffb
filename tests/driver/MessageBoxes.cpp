#include "MessageBoxes.h"

namespace uidriver {

namespace {

// How long a box may take to open after the program has handled its input: the
// box is created inside the handler, but shown a moment later.
constexpr DWORD OpeningGrace = 200;

} // namespace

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
    program.Settle(window);
    Sleep(OpeningGrace);
    return program.FindMessageBox(owner) == nullptr;
}

} // namespace uidriver
