#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrix {

// The part of the client area where the pointer counts as over the button:
// strictly inside, compared in double precision. It is 200 x 150 pixels while
// the drawn button is half the picture's size, so its right-most columns are not
// part of it.
bool IsInButtonRegion(int x, int y, int clientWidth, int clientHeight);

struct PixelRect {
    int left, top, width, height;
};

// Where the button picture is drawn: at 70 % of the client size, truncated, at
// half the picture's size.
PixelRect DrawnButtonRect(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight);

// Turns straight-alpha BGRA pixels into premultiplied ones in place, as alpha
// blending wants them. `firstRow` is the top row; `pitch` is the signed distance
// from one row to the next below it.
void PremultiplyInPlace(std::uint8_t* firstRow, int width, int height, std::ptrdiff_t pitch);

} // namespace ombrix
