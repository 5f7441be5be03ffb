#pragma once

#include "ButtonArt.h"
#include "Handles.h"

#include <cstdint>

namespace ombrix {

// A decoded picture: a 32-bit DIB section of B, G, R, A bytes with straight
// (not premultiplied) alpha, and where its pixels are.
struct Picture {
    unique_hbitmap bitmap;
    int width = 0;
    int height = 0;
    std::uint8_t* firstRow = nullptr; // the top row
    std::ptrdiff_t pitch = 0;         // from one row to the one below
};

// Decodes the "PNG" resource `id` of `module` with the system's own codecs (COM
// must be initialised on the thread). An empty picture when it cannot.
Picture LoadPngResource(HMODULE module, int id);

// The whole picture stretched into `target` with a plain copy; alpha plays no part.
void DrawStretched(HDC dc, const Picture& picture, const PixelRect& target);

// The whole picture, whose pixels must be premultiplied, blended into `target`
// by its per-pixel alpha.
void DrawAlphaBlended(HDC dc, const Picture& picture, const PixelRect& target);

} // namespace ombrix
