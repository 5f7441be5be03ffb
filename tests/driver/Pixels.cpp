// Pixels of another program's windows as the screen shows them, and screenshots.
#include "DriverInternal.h"
#include "UiDriver.h"

#include <cstdint>

namespace uidriver {

using internal::Capture;
using internal::CaptureFrom;

namespace internal {

// Copies a rectangle, in the coordinates of source, into rows of 24-bit BGR. The positive biHeight
// makes the rows run from the bottom up, the order a BMP file has too, so WriteBmp can write them
// unchanged. The size is set only once a bitmap exists; callers take a width of 0 as failure.
Capture CaptureFrom(HDC source, int x, int y, int width, int height) {
    Capture capture;
    if (source == nullptr || width <= 0 || height <= 0) {
        return capture;
    }
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
        // GDI may still hold the blit in its batch; the bits may be read directly only after a
        // flush.
        GdiFlush();
        capture.width = width;
        capture.height = height;
        const auto* first = static_cast<const std::uint8_t*>(bits);
        // Rows of the bitmap are padded to a multiple of 4 bytes, so Stride() has to agree: a
        // width of 3 gives 9 bytes of colour and a stride of 12.
        capture.bgr.assign(first, first + static_cast<std::size_t>(capture.Stride()) * height);
        // A bitmap cannot be deleted while it is selected into a device context.
        SelectObject(memory, old);
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    return capture;
}

} // namespace internal

namespace {

bool WriteBmp(const std::wstring& path, const Capture& capture) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = capture.width;
    info.biHeight = capture.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(capture.bgr.size());
    file.bfType = 0x4D42; // "BM"
    // The pixels follow the two headers directly, 14 + 40 = 54 bytes in. With 24 bytes of pixels
    // the whole file is 78.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;

    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // After a failure the later writes are skipped but the handle is still closed; the incomplete
    // file stays on the disk.
    bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) && written == sizeof file;
    ok = ok && WriteFile(out, &info, sizeof info, &written, nullptr) && written == sizeof info;
    ok = ok && WriteFile(out, capture.bgr.data(), info.biSizeImage, &written, nullptr) &&
         written == info.biSizeImage;
    CloseHandle(out);
    return ok;
}

} // namespace

COLORREF PixelAt(HWND window, POINT client) {
    HWND root = GetAncestor(window, GA_ROOT);
    // The point is moved into the root's client coordinates because the device context read below
    // is the root's, not the window's.
    MapWindowPoints(window, root, &client, 1);
    HDC dc = GetDC(root);
    const COLORREF colour = GetPixel(dc, client.x, client.y);
    ReleaseDC(root, dc);
    return colour;
}

Pixels ClientPixels(HWND window) {
    HWND root = GetAncestor(window, GA_ROOT);
    POINT origin{0, 0};
    MapWindowPoints(window, root, &origin, 1);
    const SIZE size = ClientSize(window);
    HDC dc = GetDC(root);
    const Capture capture = CaptureFrom(dc, origin.x, origin.y, size.cx, size.cy);
    ReleaseDC(root, dc);
    Pixels pixels;
    if (capture.width == 0) {
        return pixels;
    }
    pixels.width = capture.width;
    pixels.height = capture.height;
    pixels.colours.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = capture.At(x, y);
            // Captured bytes lie as blue, green, red, while RGB takes red first. The index counts
            // whole rows: x 1, y 2 at a width of 4 is entry 9.
            pixels.colours[static_cast<std::size_t>(y) * pixels.width + x] = RGB(p[2], p[1], p[0]);
        }
    }
    return pixels;
}

bool SaveScreenshot(HWND window, const std::wstring& bmpPath) {
    HWND root = GetAncestor(window, GA_ROOT);
    RECT rect{};
    RECT rootRect{};
    if (!GetWindowRect(window, &rect) || !GetWindowRect(root, &rootRect)) {
        return false;
    }
    HDC dc = GetWindowDC(root);
    // The root's window DC starts at the corner of its frame, not of its client area, so the
    // offset is the difference of the two screen rectangles: a root at (100, 50) and a window at
    // (130, 90) give (30, 40). For a top-level window it is (0, 0), and the frame is in the
    // picture.
    const Capture capture = CaptureFrom(dc, rect.left - rootRect.left, rect.top - rootRect.top,
                                        rect.right - rect.left, rect.bottom - rect.top);
    ReleaseDC(root, dc);
    // An empty capture ends here, before WriteBmp could create or overwrite the file.
    return capture.width > 0 && WriteBmp(bmpPath, capture);
}

} // namespace uidriver
