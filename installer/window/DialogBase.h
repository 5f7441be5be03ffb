#pragma once

#include <windows.h>

#include "BoxTexts.h"

#include <new>

namespace ombrix {

// A modal dialog made from a template. One dialog procedure keeps `this` from
// WM_INITDIALOG to WM_NCDESTROY and hands every message to the derived class's
// message map, `HandleMessage`, which returns FALSE for the default processing.
// No error leaves the procedure into the system's code: it is shown, and the
// message gets its default processing.
template <class Derived> class CDialogBase {
public:
    CDialogBase() = default;
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    INT_PTR DoModal(HINSTANCE instance, WORD templateId, HWND parent) {
        return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), parent, DialogProc,
                               reinterpret_cast<LPARAM>(this));
    }

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        Derived* self = nullptr;
        if (message == WM_INITDIALOG) {
            self = static_cast<Derived*>(reinterpret_cast<CDialogBase*>(lParam));
            self->m_hWnd = window;
            SetWindowLongPtrW(window, DWLP_USER, lParam);
        } else {
            self = static_cast<Derived*>(
                reinterpret_cast<CDialogBase*>(GetWindowLongPtrW(window, DWLP_USER)));
        }
        if (self == nullptr) {
            return FALSE;
        }
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(window, DWLP_USER, 0);
            self->m_hWnd = nullptr;
            return FALSE;
        }
        try {
            return self->HandleMessage(message, wParam, lParam);
        } catch (const std::bad_alloc&) {
            self->ShowUnexpectedError(OutOfMemoryText);
        } catch (...) {
            self->ShowUnexpectedError(UnexpectedErrorText);
        }
        return FALSE;
    }
};

} // namespace ombrix
