#pragma once

// The one kind of owner for the system's handles in Tavrel: a move-only object
// that gives its handle back to the system once. Each handle kind is a set of
// traits: the handle type, its empty value, and how it is given back. Traits
// with members (the window a device context came from, the device context an
// object was selected into) travel with the handle they close.

#include <windows.h>

#include <utility>

namespace savetool {

template <class Traits> class unique_owner : private Traits {
public:
    using pointer = typename Traits::pointer;

    unique_owner() noexcept = default;
    explicit unique_owner(pointer value, Traits traits = Traits()) noexcept
        : Traits(std::move(traits)), value_(Traits::adopt(value)) {}
    unique_owner(unique_owner&& other) noexcept
        : Traits(std::move(static_cast<Traits&>(other))), value_(other.release()) {}
    unique_owner& operator=(unique_owner&& other) noexcept {
        if (this != &other) {
            reset();
            static_cast<Traits&>(*this) = std::move(static_cast<Traits&>(other));
            value_ = other.release();
        }
        return *this;
    }
    unique_owner(const unique_owner&) = delete;
    unique_owner& operator=(const unique_owner&) = delete;
    ~unique_owner() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::empty(); }

    // Gives up ownership without closing.
    pointer release() noexcept { return std::exchange(value_, Traits::empty()); }
    // Closes the held handle, if any, and takes `value`.
    void reset(pointer value = Traits::empty()) noexcept {
        const pointer former = std::exchange(value_, Traits::adopt(value));
        if (former != Traits::empty()) {
            Traits::close(former);
        }
    }

private:
    pointer value_ = Traits::empty();
};

namespace handle_traits {

// Kernel handles (files, processes): the calls that open them report failure
// as INVALID_HANDLE_VALUE or null, and both mean empty.
struct kernel {
    using pointer = HANDLE;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
    static void close(pointer h) noexcept { CloseHandle(h); }
};

// Directory searches: FindFirstFile reports failure as INVALID_HANDLE_VALUE.
struct find {
    using pointer = HANDLE;
    static pointer empty() noexcept { return INVALID_HANDLE_VALUE; }
    static pointer adopt(pointer h) noexcept { return h == nullptr ? INVALID_HANDLE_VALUE : h; }
    static void close(pointer h) noexcept { FindClose(h); }
};

struct font {
    using pointer = HFONT;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h; }
    static void close(pointer h) noexcept { DeleteObject(h); }
};

struct registry_key {
    using pointer = HKEY;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h; }
    static void close(pointer h) noexcept { RegCloseKey(h); }
};

// A device context taken with GetDC goes back to the window it came from.
struct window_dc {
    using pointer = HDC;
    HWND window = nullptr;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h; }
    void close(pointer h) const noexcept { ReleaseDC(window, h); }
};

// Holds the object that a selection displaced, to put it back.
struct selection {
    using pointer = HGDIOBJ;
    HDC dc = nullptr;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h == HGDI_ERROR ? nullptr : h; }
    void close(pointer former) const noexcept { SelectObject(dc, former); }
};

} // namespace handle_traits

using unique_handle = unique_owner<handle_traits::kernel>;
using unique_find = unique_owner<handle_traits::find>;
using unique_hfont = unique_owner<handle_traits::font>;
using unique_hkey = unique_owner<handle_traits::registry_key>;
using unique_window_dc = unique_owner<handle_traits::window_dc>;
using unique_select_object = unique_owner<handle_traits::selection>;

// The device context of `window` (of the screen for null), released to it.
inline unique_window_dc TakeWindowDC(HWND window) {
    return unique_window_dc(GetDC(window), handle_traits::window_dc{window});
}

// Selects `object` into `dc` until the owner ends, then puts the former one back.
inline unique_select_object SelectInto(HDC dc, HGDIOBJ object) {
    return unique_select_object(SelectObject(dc, object), handle_traits::selection{dc});
}

} // namespace savetool
