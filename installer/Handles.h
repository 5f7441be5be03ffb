#pragma once

// One small owner per handle kind the installer holds: each closes its handle
// once, can be moved, and cannot be copied. Borrowed handles stay plain values.

#include <windows.h>

#include <utility>

namespace ombrix {

template <class Handle, class Traits> class unique_owner {
public:
    unique_owner() = default;
    explicit unique_owner(Handle handle) : handle_(Traits::IsValid(handle) ? handle : Handle{}) {}
    unique_owner(unique_owner&& other) noexcept : handle_(std::exchange(other.handle_, Handle{})) {}
    unique_owner& operator=(unique_owner&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, Handle{}));
        }
        return *this;
    }
    unique_owner(const unique_owner&) = delete;
    unique_owner& operator=(const unique_owner&) = delete;
    ~unique_owner() { reset(); }

    Handle get() const { return handle_; }
    Handle release() { return std::exchange(handle_, Handle{}); }
    explicit operator bool() const { return handle_ != Handle{}; }
    void reset(Handle handle = Handle{}) {
        if (handle_ != Handle{}) {
            Traits::Close(handle_);
        }
        handle_ = Traits::IsValid(handle) ? handle : Handle{};
    }

private:
    Handle handle_{};
};

struct FileHandleTraits {
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
using unique_handle = unique_owner<HANDLE, FileHandleTraits>;

// A GDI object of one kind, deleted with DeleteObject.
template <class Object> struct GdiObjectTraits {
    static bool IsValid(Object o) { return o != nullptr; }
    static void Close(Object o) { DeleteObject(o); }
};
using unique_hbitmap = unique_owner<HBITMAP, GdiObjectTraits<HBITMAP>>;
using unique_hbrush = unique_owner<HBRUSH, GdiObjectTraits<HBRUSH>>;

// A memory device context.
struct MemoryDcTraits {
    static bool IsValid(HDC dc) { return dc != nullptr; }
    static void Close(HDC dc) { DeleteDC(dc); }
};
using unique_hdc = unique_owner<HDC, MemoryDcTraits>;

// A window's device context from GetDC, released to its window.
class unique_window_dc {
public:
    explicit unique_window_dc(HWND window) : window_(window), dc_(GetDC(window)) {}
    unique_window_dc(const unique_window_dc&) = delete;
    unique_window_dc& operator=(const unique_window_dc&) = delete;
    ~unique_window_dc() {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context until the end of a scope.
class unique_select_object {
public:
    unique_select_object(HDC dc, HGDIOBJ object) : dc_(dc), former_(SelectObject(dc, object)) {}
    unique_select_object(const unique_select_object&) = delete;
    unique_select_object& operator=(const unique_select_object&) = delete;
    ~unique_select_object() {
        if (former_ != nullptr) {
            SelectObject(dc_, former_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ former_;
};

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

} // namespace ombrix
