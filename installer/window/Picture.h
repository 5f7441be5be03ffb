#pragma once

#include "ButtonArt.h"
#include "Handles.h"

#include <cstdint>

namespace ombrix {

// A decoded picture: a 32-bit DIB section of B, G, R, A bytes with straight
// (not premultiplied) alpha, and where its pixels are.
struct Picture {
    platform::unique_hbitmap bitmap;
    int width = 0;
    int height = 0;
    std::uint8_t* firstRow = nullptr; // the top row
    std::ptrdiff_t pitch = 0;         // from one row to the one below
    HRESULT error = S_OK;             // why there is no bitmap, if there is none
};

// The "PNG" resource `id` of `module`, decoded with the system's own codecs the
// first time it is asked for (COM must be initialised on the thread then) and
// kept; every call returns a picture of its own, a fresh copy that the caller
// may change. When it cannot be decoded, the picture has no bitmap and `error`
// holds the code of the call that failed; a failure is not kept, so the next
// call tries again.
Picture LoadPngResource(HMODULE module, int id);

// The whole picture stretched into `target` with a plain copy; alpha plays no part.
void DrawStretched(HDC dc, const Picture& picture, const PixelRect& target);

// The whole picture, whose pixels must be premultiplied, blended into `target`
// by its per-pixel alpha.
void DrawAlphaBlended(HDC dc, const Picture& picture, const PixelRect& target);

// What is drawn in place of a picture that could not be decoded: a plain fill
// for the background, and for the button a plain raised panel of the drawn
// button's size with its caption, lighter blue under the pointer.
void DrawPlainBackground(HDC dc, const PixelRect& target);
void DrawPlainButton(HDC dc, const PixelRect& target, bool hover);

} // namespace ombrix
