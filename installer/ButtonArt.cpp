/*
 * Places the button in the window and prepares picture pixels for alpha blending.
 */
#include "ButtonArt.h"

namespace ombrix {

// The edges are outside: in a client area 1000 wide, x counts from 701 to 899. DrawnButtonRect
// starts at the same 0.7 corner, so change both together.
bool IsInButtonRegion(int x, int y, int clientWidth, int clientHeight) {
    const double left = static_cast<double>(clientWidth) * 0.7;
    const double top = static_cast<double>(clientHeight) * 0.7;
    const double px = x;
    const double py = y;
    return px > left && px < left + 200.0 && py > top && py < top + 150.0;
}

PixelRect DrawnButtonRect(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight) {
    return {static_cast<int>(static_cast<double>(clientWidth) * 0.7),
            static_cast<int>(static_cast<double>(clientHeight) * 0.7), pictureWidth / 2,
            pictureHeight / 2};
}

// Run it once per picture, as a second pass darkens it again: 200 at alpha 128 becomes 100, then
// 50.
void PremultiplyInPlace(std::uint8_t* firstRow, int width, int height, std::ptrdiff_t pitch) {
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = firstRow + y * pitch + x * 4;
            const int a = p[3];
            p[0] = static_cast<std::uint8_t>(p[0] * a / 255);
            p[1] = static_cast<std::uint8_t>(p[1] * a / 255);
            p[2] = static_cast<std::uint8_t>(p[2] * a / 255);
        }
    }
}

} // namespace ombrix
