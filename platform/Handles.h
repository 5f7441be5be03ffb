#pragma once

// The one kind of owner for the system's handles in both programs: a move-only
// object that gives its handle back to the system once, in the manner of WIL's
// unique_any. Each handle kind is a set of traits: the handle type, its empty
// value, what a failed call's value becomes, and how the handle is given back.
// Traits with members (the window a device context came from, the device
// context an object was selected into) travel with the handle they close.
// Borrowed handles stay plain values.

#include <windows.h>

#include <utility>

namespace platform {

template <class Traits> class unique_any : private Traits {
public:
    using pointer = typename Traits::pointer;

    unique_any() noexcept = default;
    explicit unique_any(pointer value, Traits traits = Traits()) noexcept
        : Traits(std::move(traits)), value_(Traits::adopt(value)) {}
    unique_any(unique_any&& other) noexcept
        : Traits(std::move(static_cast<Traits&>(other))), value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) {
            reset();
            static_cast<Traits&>(*this) = std::move(static_cast<Traits&>(other));
            value_ = other.release();
        }
        return *this;
    }
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    ~unique_any() { reset(); }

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

// Kernel handles (files, processes, events): the calls that open them report
// failure as INVALID_HANDLE_VALUE or null, and both mean empty.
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

// A GDI object of one kind (font, bitmap, brush), deleted with DeleteObject.
template <class Object> struct gdi_object {
    using pointer = Object;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h; }
    static void close(pointer h) noexcept { DeleteObject(h); }
};

// A memory device context of CreateCompatibleDC.
struct memory_dc {
    using pointer = HDC;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h; }
    static void close(pointer h) noexcept { DeleteDC(h); }
};

struct registry_key {
    using pointer = HKEY;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h; }
    static void close(pointer h) noexcept { RegCloseKey(h); }
};

// Memory the system allocated for the caller (FormatMessage's buffer).
struct local_memory {
    using pointer = HLOCAL;
    static pointer empty() noexcept { return nullptr; }
    static pointer adopt(pointer h) noexcept { return h; }
    static void close(pointer h) noexcept { LocalFree(h); }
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

using unique_handle = unique_any<handle_traits::kernel>;
using unique_find = unique_any<handle_traits::find>;
using unique_hfont = unique_any<handle_traits::gdi_object<HFONT>>;
using unique_hbitmap = unique_any<handle_traits::gdi_object<HBITMAP>>;
using unique_hbrush = unique_any<handle_traits::gdi_object<HBRUSH>>;
using unique_hdc = unique_any<handle_traits::memory_dc>;
using unique_hkey = unique_any<handle_traits::registry_key>;
using unique_hlocal = unique_any<handle_traits::local_memory>;
using unique_window_dc = unique_any<handle_traits::window_dc>;
using unique_select_object = unique_any<handle_traits::selection>;

// The device context of `window` (of the screen for null), released to it.
inline unique_window_dc TakeWindowDC(HWND window) {
    return unique_window_dc(GetDC(window), handle_traits::window_dc{window});
}

// Selects `object` into `dc` until the owner ends, then puts the former one back.
inline unique_select_object SelectInto(HDC dc, HGDIOBJ object) {
    return unique_select_object(SelectObject(dc, object), handle_traits::selection{dc});
}

// A COM interface pointer, released once.
template <class Interface> class com_ptr {
public:
    com_ptr() = default;
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    ~com_ptr() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    Interface* operator->() const { return p_; }
    Interface* get() const { return p_; }
    Interface** put() { return &p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    Interface* p_ = nullptr;
};

// Runs a function when the scope ends, unless dismissed: for the clean-up of a
// step that holds no handle of its own.
template <class Function> class scope_exit {
public:
    explicit scope_exit(Function function) : function_(std::move(function)) {}
    scope_exit(const scope_exit&) = delete;
    scope_exit& operator=(const scope_exit&) = delete;
    ~scope_exit() {
        if (armed_) {
            function_();
        }
    }
    void dismiss() noexcept { armed_ = false; }

private:
    Function function_;
    bool armed_ = true;
};

} // namespace platform
