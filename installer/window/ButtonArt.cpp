#include "ButtonArt.h"

// The region's bounds are compared, and the drawn button's corner truncated, in
// double precision: x87 arithmetic keeps 80 bits between steps and moves the
// boundary pixels (w = 700 gives 489.99999999999994 in doubles, 490 in longer
// arithmetic). The toolchain asks for SSE2 arithmetic; a build without it stops.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "Build with -msse2 -mfpmath=sse: the button geometry needs plain double arithmetic"
#endif

namespace ombrix {
namespace {

// Where the region and the drawn button begin, as a fraction of the client size.
constexpr double RegionOriginFraction = 0.7;
// The region's size in pixels, whatever the size of the button picture.
constexpr double RegionWidth = 200.0;
constexpr double RegionHeight = 150.0;

double RegionOrigin(int clientSize) {
    return static_cast<double>(clientSize) * RegionOriginFraction;
}

} // namespace

bool IsInButtonRegion(int x, int y, int clientWidth, int clientHeight) {
    const double left = RegionOrigin(clientWidth);
    const double top = RegionOrigin(clientHeight);
    const double px = x;
    const double py = y;
    return px > left && px < left + RegionWidth && py > top && py < top + RegionHeight;
}

PixelRect DrawnButtonRect(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight) {
    return {static_cast<int>(RegionOrigin(clientWidth)),
            static_cast<int>(RegionOrigin(clientHeight)), pictureWidth / 2, pictureHeight / 2};
}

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
