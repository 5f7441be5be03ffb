#pragma once

// What the parts of the driver share and the tests do not see.

#include "UiDriver.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace uidriver::internal {

// The driver's owner of what it opens for a while: gives the handle back once.
template <class Traits> class Owned {
public:
    using pointer = typename Traits::pointer;

    Owned() noexcept = default;
    explicit Owned(pointer value) noexcept : value_(value) {}
    Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.value_, nullptr));
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    void reset(pointer value = nullptr) noexcept {
        if (pointer former = std::exchange(value_, value)) {
            Traits::close(former);
        }
    }

private:
    pointer value_ = nullptr;
};

struct KernelHandleTraits {
    using pointer = HANDLE;
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
struct HookTraits {
    using pointer = HHOOK;
    static void close(HHOOK h) noexcept { UnhookWindowsHookEx(h); }
};
// Handles whose failure value is null (events, threads: not files).
using unique_kernel_handle = Owned<KernelHandleTraits>;
using unique_hook = Owned<HookTraits>;

// How long a program may take to answer a sent message before it counts as hung.
constexpr UINT AnswerTimeout = 5000;

// The children whose parent is `parent` itself, not their descendants.
std::vector<HWND> DirectChildren(HWND parent);

// A bitmap of the given size holding what a device context showed.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr; // bottom-up rows, each padded to 4 bytes

    int Stride() const { return (width * 3 + 3) & ~3; }
    // The B, G, R bytes of the pixel at (x, y), y counted from the top.
    const std::uint8_t* At(int x, int y) const {
        return bgr.data() + static_cast<std::size_t>(height - 1 - y) * Stride() + x * 3;
    }
};

// What `source` shows in the rectangle at (x, y) of the given size; empty when
// there is nothing to read.
Capture CaptureFrom(HDC source, int x, int y, int width, int height);

// Which of the system's icons the message box `box` shows.
BoxIcon ClassifyIcon(HWND box);

} // namespace uidriver::internal
