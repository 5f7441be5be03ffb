#pragma once

#include "BoxTexts.h"
#include "ButtonArt.h"
#include "Handles.h"

#include <cstdint>
#include <optional>

namespace ombrix {

// A picture in a 32-bit DIB section of B, G, R, A bytes, and where its pixels
// are. Decoded, its alpha is straight (not premultiplied).
struct Picture {
    platform::unique_hbitmap bitmap;
    int width = 0;
    int height = 0;
    std::uint8_t* firstRow = nullptr; // the top row
    std::ptrdiff_t pitch = 0;         // from one row to the one below
    HRESULT error = S_OK;             // why there is no bitmap, if there is none
};

// A picture of this size in a fresh top-down DIB section, every byte zero;
// without a bitmap when there is no memory for it.
Picture BlankPicture(int width, int height);

// The "PNG" resource `id` of `module`, decoded with the system's own codecs (COM
// must be initialised on the thread) into a picture of its own. When it cannot
// be decoded, the picture has no bitmap and `error` holds the code of the call
// that failed.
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

// What the window shows, made ready before it shows: the background stretched
// over a client area of the given size and the button blended on it, once with
// each button picture. The pictures are decoded, and the buttons premultiplied,
// once for the picture's life; both states are made again only for another
// client size. A paint then copies from one of them and decodes, stretches and
// blends nothing.
class WindowPicture {
public:
    // The pictures of `resources`, at a client area of `width` x `height`. A
    // picture that cannot be decoded is replaced by a plain one, and the first
    // such failure is kept for Failure().
    WindowPicture(HMODULE resources, int width, int height);

    // Both states made again for this client size, if it is another one.
    void FitTo(int width, int height);

    // The state's whole client area, in a 32-bit DIB section; without a bitmap
    // when there was no memory for it.
    const Picture& Of(bool hover) const { return states_[hover ? 1 : 0]; }

    // Where the two states differ: the drawn button of either.
    RECT ButtonRect() const;

    const std::optional<PictureFailure>& Failure() const { return failure_; }

private:
    PixelRect ButtonOf(int state) const;

    Picture background_;
    Picture buttons_[2]; // normal, hover; premultiplied
    Picture states_[2];
    int width_ = 0;
    int height_ = 0;
    std::optional<PictureFailure> failure_;
};

} // namespace ombrix
