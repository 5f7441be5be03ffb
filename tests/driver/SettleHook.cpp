// The settle hook: a WH_GETMESSAGE hook that the driver sets on one thread of a
// program under test (Process::Settle). The system loads this DLL into that
// program and calls the hook in the thread itself, each time the thread takes a
// message from its queue. Test-only: no program loads it by itself.
//
// What the thread has to do is in its queue, which Wine (server/queue.c,
// get_message) hands out in a fixed order: messages sent from other threads
// first, then posted ones in the order they were posted, then hardware input
// (the keys SendInput queued), then WM_PAINT for a window that needs painting,
// and timer messages last, only when none of the others is left. A GUI thread
// handles one message at a time, and takes the next only once it has handled
// the one before. So:
// - when the thread takes the driver's marker, it has handled every message
//   posted before it (the driver's clicks) and every message sent before it;
// - the hook then starts a timer of the thread's own; when the thread takes
//   that timer's message, nothing sent, posted, typed or to be painted is left,
//   including what handling the earlier messages posted, typed (WM_CHAR) or
//   invalidated. The timer's period is the system's least; it is no guess of
//   how long anything takes, since the order above holds however late it fires;
// - a message box that a handler opened runs its own message loop in the same
//   thread: the hook runs there too, and the box exists by then (it is shown
//   the first time that loop finds the queue empty, so it may not be visible).
// Before it says so, the hook looks once more (PeekMessage without removing):
// when something came meanwhile, from another thread or an expired timer of
// the program's, it waits for another timer; when nothing did, that same call
// is where Wine puts what the thread painted on the screen (win32u,
// NtUserPeekMessage flushes the window surfaces when it finds no message), so
// what the driver reads of the screen afterwards is what the program drew.
//
// This holds for a thread whose loops take every message (GetMessage or
// PeekMessage without a filter), as the programs' own loops, DialogBox's and
// MessageBox's do. It holds alike on both lanes: each runs Debian's Wine 8.0
// (wine64 on x86_64, wine32 under emulation on i686), the same code for all of
// the above, and each preset builds this DLL beside its own tests, since a
// hook's DLL is loaded only into a program of its own bitness.
#include "SettleHook.h"

#include <windows.h>

namespace {

// A timer that stands for a marker taken and not yet answered. Per thread: a
// thread's timers and its hook calls are its own.
struct Pending {
    UINT_PTR timer = 0; // 0: a free entry
    DWORD driverProcess = 0;
    DWORD number = 0;
};
constexpr int MaxPending = 8;
thread_local Pending pending[MaxPending];

UINT Marker() {
    static const UINT message = RegisterWindowMessageW(settlehook::MarkerName);
    return message;
}

void Arm(DWORD driverProcess, DWORD number) {
    const UINT_PTR timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, nullptr);
    if (timer == 0) {
        return; // the driver is not answered and gives up at its deadline
    }
    // A free entry, or else the first: an entry still taken belongs to a driver
    // that has long given up.
    Pending* entry = &pending[0];
    for (Pending& p : pending) {
        if (p.timer == 0) {
            entry = &p;
            break;
        }
    }
    if (entry->timer != 0) {
        KillTimer(nullptr, entry->timer);
    }
    *entry = Pending{timer, driverProcess, number};
}

Pending* Find(UINT_PTR timer) {
    for (Pending& p : pending) {
        if (p.timer != 0 && p.timer == timer) {
            return &p;
        }
    }
    return nullptr;
}

void Answer(DWORD driverProcess, DWORD number) {
    const settlehook::EventName name = settlehook::EventFor(driverProcess, number);
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.text)) {
        SetEvent(event);
        CloseHandle(event);
    }
}

void OnTimer(Pending& entry) {
    const Pending taken = entry;
    KillTimer(nullptr, taken.timer);
    entry = Pending{};
    MSG next;
    if (PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE)) {
        Arm(taken.driverProcess, taken.number);
    } else {
        Answer(taken.driverProcess, taken.number);
    }
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    SettleGetMessageHook(int code, WPARAM removed, LPARAM lParam) {
    if (code == HC_ACTION && removed == PM_REMOVE) {
        MSG& message = *reinterpret_cast<MSG*>(lParam);
        if (message.hwnd == nullptr && message.message == Marker()) {
            // The program never sees the driver's messages.
            message.message = WM_NULL;
            Arm(static_cast<DWORD>(message.lParam), static_cast<DWORD>(message.wParam));
        } else if (message.hwnd == nullptr && message.message == WM_TIMER) {
            if (Pending* entry = Find(message.wParam)) {
                message.message = WM_NULL;
                OnTimer(*entry);
            }
        }
    }
    return CallNextHookEx(nullptr, code, removed, lParam);
}
