#pragma once

// What the driver and its settle hook (SettleHook.cpp, a DLL that the system
// loads into the program under test) agree on. The driver posts the marker
// message to the thread it waits for, with its own process id and a number of
// its own; the hook, in that thread, sets the event named after both once the
// thread has nothing left to do.

#include <windows.h>

#include <cwchar>

namespace settlehook {

// The DLL's file name, beside the tests, and its hook procedure, a
// WH_GETMESSAGE hook.
constexpr const wchar_t* DllName = L"uidriver_settle_hook.dll";
constexpr const char* ProcName = "SettleGetMessageHook";

// Registered with RegisterWindowMessageW on both sides. Posted with wParam the
// driver's number and lParam the driver's process id.
constexpr const wchar_t* MarkerName = L"uidriver.settle.marker";

struct EventName {
    wchar_t text[64];
};

inline EventName EventFor(DWORD driverProcess, DWORD number) {
    EventName name{};
    std::swprintf(name.text, sizeof name.text / sizeof name.text[0],
                  L"Local\\uidriver.settle.%lu.%lu", static_cast<unsigned long>(driverProcess),
                  static_cast<unsigned long>(number));
    return name;
}

} // namespace settlehook
