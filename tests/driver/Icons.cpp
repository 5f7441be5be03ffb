// Telling which icon a window shows, by its pixels: the icons of another
// process cannot be read through their handles.
#include "DriverInternal.h"
#include "UiDriver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace uidriver {

using internal::Capture;
using internal::CaptureFrom;

namespace {

// What `icon` looks like drawn on `background`, at the given size.
Capture Render(HICON icon, COLORREF background, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, width, height};
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    Capture capture = CaptureFrom(memory, 0, 0, width, height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return capture;
}

// The sum of the channel differences between `drawn` and the part of `band` at
// (left, top) that it covers.
long long DifferenceAt(const Capture& band, const Capture& drawn, int left, int top) {
    long long sum = 0;
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            const std::uint8_t* a = band.At(left + x, top + y);
            const std::uint8_t* b = drawn.At(x, y);
            sum += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        }
    }
    return sum;
}

// The difference between two pictures of the same size, or -1 for sizes that differ.
long long Distance(const Capture& a, const Capture& b) {
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    return DifferenceAt(a, b, 0, 0);
}

} // namespace

namespace internal {

// The message box's icon is a static control in icon mode; an icon of another
// process cannot be read through its handle, so the shown pixels are compared
// with the system's own icons drawn here on the same background.
BoxIcon ClassifyIcon(HWND box) {
    HWND iconControl = nullptr;
    for (HWND child : DirectChildren(box)) {
        if (ClassName(child) == L"Static" && (Style(child) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child)) {
            iconControl = child;
            break;
        }
    }
    if (iconControl == nullptr) {
        return BoxIcon::None;
    }
    DWORD_PTR handle = 0;
    SendMessageTimeoutW(iconControl, STM_GETICON, 0, 0, SMTO_NORMAL, Scaled(AnswerTimeout), &handle);
    if (handle == 0) {
        return BoxIcon::None;
    }
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    // Read through the box's own device context: under Wine the device context
    // of a child control of another process gives no pixels.
    POINT origin{0, 0};
    MapWindowPoints(iconControl, box, &origin, 1);
    HDC dc = GetDC(box);
    const COLORREF background = GetPixel(dc, origin.x, origin.y);
    const Capture shown = CaptureFrom(dc, origin.x, origin.y, width, height);
    ReleaseDC(box, dc);

    const std::pair<LPCWSTR, BoxIcon> candidates[] = {
        {IDI_HAND, BoxIcon::Stop},
        {IDI_EXCLAMATION, BoxIcon::Warning},
        {IDI_ASTERISK, BoxIcon::Information},
        {IDI_QUESTION, BoxIcon::Question},
    };
    BoxIcon best = BoxIcon::Other;
    long long bestDistance = -1;
    for (const auto& [id, kind] : candidates) {
        const long long d =
            Distance(shown, Render(LoadIconW(nullptr, id), background, width, height));
        if (d >= 0 && (bestDistance < 0 || d < bestDistance)) {
            bestDistance = d;
            best = kind;
        }
    }
    // A picture far from all of them is some other icon. The bound allows for
    // small differences of blending, not for another picture.
    if (bestDistance < 0 || bestDistance > static_cast<long long>(width) * height * 3 * 8) {
        return BoxIcon::Other;
    }
    return best;
}

} // namespace internal

namespace {

// The caption's left end, where the system draws the window's small icon: all
// that lies above the client area, as wide as a few small icons. Empty when
// the window has no caption that could hold the icon.
Capture CaptionBand(HWND topLevel) {
    RECT window{};
    POINT client{0, 0};
    if (!GetWindowRect(topLevel, &window) || !ClientToScreen(topLevel, &client)) {
        return {};
    }
    const int bandWidth = 4 * GetSystemMetrics(SM_CXSMICON);
    const int bandHeight = client.y - window.top;
    if (bandHeight < GetSystemMetrics(SM_CYSMICON)) {
        return {};
    }
    HDC dc = GetWindowDC(topLevel);
    Capture band = CaptureFrom(dc, 0, 0, bandWidth, bandHeight);
    ReleaseDC(topLevel, dc);
    return band;
}

COLORREF ColourAt(const Capture& capture, int x, int y) {
    const std::uint8_t* p = capture.At(x, y);
    return RGB(p[2], p[1], p[0]);
}

// The colour that most pixels of the capture have: in the caption band, the
// caption's own colour, which shows under the icon's transparent parts.
COLORREF MostFrequentColour(const Capture& capture) {
    std::vector<std::pair<COLORREF, int>> counts;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            const COLORREF c = ColourAt(capture, x, y);
            auto it = std::find_if(counts.begin(), counts.end(),
                                   [c](const auto& entry) { return entry.first == c; });
            if (it == counts.end()) {
                counts.emplace_back(c, 1);
            } else {
                ++it->second;
            }
        }
    }
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
           })->first;
}

// How well `icon`, drawn at the small icon size on `background`, fits the
// place in `band` where it fits best: the smallest difference, or -1.
long long BestFit(const Capture& band, HICON icon, COLORREF background) {
    const Capture drawn = Render(icon, background, GetSystemMetrics(SM_CXSMICON),
                                 GetSystemMetrics(SM_CYSMICON));
    long long best = -1;
    for (int top = 0; top + drawn.height <= band.height; ++top) {
        for (int left = 0; left + drawn.width <= band.width; ++left) {
            const long long d = DifferenceAt(band, drawn, left, top);
            if (best < 0 || d < best) {
                best = d;
            }
        }
    }
    return best;
}

} // namespace

bool CaptionShowsIcon(HWND topLevel, HICON icon) {
    if (icon == nullptr) {
        return false;
    }
    const Capture band = CaptionBand(topLevel);
    if (band.width == 0) {
        return false;
    }
    const COLORREF caption = MostFrequentColour(band);
    const long long ours = BestFit(band, icon, caption);
    // Scaling differs between the system's drawing and ours: allow for that,
    // not for another picture.
    const long long pixels =
        static_cast<long long>(GetSystemMetrics(SM_CXSMICON)) * GetSystemMetrics(SM_CYSMICON);
    if (ours < 0 || ours > pixels * 3 * 24) {
        return false;
    }
    // The system's stand-ins must not fit as well.
    for (LPCWSTR standIn : {IDI_APPLICATION, IDI_WINLOGO}) {
        const long long other = BestFit(band, LoadIconW(nullptr, standIn), caption);
        if (other >= 0 && other <= ours) {
            return false;
        }
    }
    return true;
}

} // namespace uidriver
