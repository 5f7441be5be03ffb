/*
 * Decides whether a name can be joined to a folder and still mean an entry below it.
 * IsConfinedName cuts the name at backslashes and hands each piece to IsPlainComponent, which
 * turns down special characters and endings and lastly asks IsDeviceName. The first bad piece ends
 * the check; the disk is not consulted.
 */
#include "Names.h"

#include <cwctype>
#include <string>

namespace platform {
namespace {

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) {
            return false;
        }
    }
    return true;
}

// Windows maps these to devices in any folder, whatever follows the first dot.
bool IsDeviceName(std::wstring_view component) {
    // Cutting at the first dot and then dropping spaces turns "AUX .x" into "AUX"; without a dot,
    // find gives npos and the whole component stays.
    std::wstring_view base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ') {
        base.remove_suffix(1);
    }
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (SameIgnoringCase(base, device)) {
            return true;
        }
    }
    // The length must be exactly four: COM1 matches, COM10 does not, and COM0 fails the digit test
    // below.
    if (base.size() == 4 && (SameIgnoringCase(base.substr(0, 3), L"COM") ||
                             SameIgnoringCase(base.substr(0, 3), L"LPT"))) {
        const wchar_t digit = base[3];
        return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
               digit == L'\u00B3';
    }
    return false;
}

} // namespace

bool IsPlainComponent(std::wstring_view component) {
    if (component.empty() || component == L"." || component == L"..") {
        return false;
    }
    for (const wchar_t c : component) {
        if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) {
            return false;
        }
    }
    if (component.back() == L'.' || component.back() == L' ') {
        return false;
    }
    return !IsDeviceName(component);
}

bool IsConfinedName(std::wstring_view name, std::size_t maxComponents) {
    std::size_t components = 0;
    for (;;) {
        const std::size_t separator = name.find(L'\\');
        // A leading, doubled or trailing backslash yields an empty piece, which fails here; with a
        // limit of 2, "a\b\c" fails when the count reaches 3.
        if (!IsPlainComponent(name.substr(0, separator)) || ++components > maxComponents) {
            return false;
        }
        if (separator == std::wstring_view::npos) {
            return true;
        }
        name.remove_prefix(separator + 1);
    }
}

} // namespace platform
