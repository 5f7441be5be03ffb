#pragma once

// How a test paces the installation of OmbrixSlow.exe, so that what it checks
// happens at a moment the test chooses and not after some time. Before each
// write through the file-call seam the installer publishes how many bytes it
// has written so far, sets "reached" and waits until the test sets "proceed"
// (that one write) or "free" (every write from then on). The objects are named
// after the installer's process id; whichever side comes first creates them.

#include "Handles.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace slowpace {

class Pace {
public:
    explicit Pace(DWORD installerId)
        : reached_(Event(installerId, L"reached", false)),
          proceed_(Event(installerId, L"proceed", false)),
          free_(Event(installerId, L"free", true)),
          mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(LONG64), Name(installerId, L"written").c_str())),
          written_(mapping_ ? static_cast<volatile LONG64*>(MapViewOfFile(
                                  mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64)))
                            : nullptr) {}
    Pace(const Pace&) = delete;
    Pace& operator=(const Pace&) = delete;
    ~Pace() {
        if (written_ != nullptr) {
            UnmapViewOfFile(const_cast<LONG64*>(written_));
        }
    }

    bool Ready() const { return reached_ && proceed_ && free_ && written_ != nullptr; }

    // The installer's side, around each write.
    void BeforeWrite() {
        InterlockedExchange64(written_, total_);
        SetEvent(reached_.get());
        const HANDLE either[] = {proceed_.get(), free_.get()};
        WaitForMultipleObjects(2, either, FALSE, INFINITE);
    }
    void AfterWrite(DWORD bytes) { total_ += bytes; }

    // The test's side. Waits until the installer holds before a write; false
    // when `installer` ends first, or after `failAfterMs`, which only bounds a
    // failure.
    bool WaitUntilHeld(HANDLE installer, DWORD failAfterMs) const {
        const HANDLE either[] = {reached_.get(), installer};
        return WaitForMultipleObjects(2, either, FALSE, failAfterMs) == WAIT_OBJECT_0;
    }
    // The bytes written before the write that is held now.
    std::uint64_t Written() const {
        return static_cast<std::uint64_t>(InterlockedCompareExchange64(written_, 0, 0));
    }
    void Proceed() { SetEvent(proceed_.get()); }
    void Free() { SetEvent(free_.get()); }

private:
    static std::wstring Name(DWORD id, const wchar_t* what) {
        return L"OmbrixSlow." + std::to_wstring(id) + L"." + what;
    }
    static HANDLE Event(DWORD id, const wchar_t* what, bool manualReset) {
        return CreateEventW(nullptr, manualReset, FALSE, Name(id, what).c_str());
    }

    platform::unique_handle reached_;
    platform::unique_handle proceed_;
    platform::unique_handle free_;
    platform::unique_handle mapping_;
    volatile LONG64* written_;
    LONG64 total_ = 0;
};

} // namespace slowpace
