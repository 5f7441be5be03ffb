/*
 * Decodes PNG resources into 32-bit DIB sections and composes from them the two images a window
 * paints, one for each state of its button. LoadPngResource hands the resource's bytes to Decode,
 * which writes the pixels straight into a section made by BlankPicture. WindowPicture
 * premultiplies the buttons once and then has FitTo draw background and button into each state, so
 * the premultiplying must come before the first fit. A failure travels as a Picture without a
 * bitmap that carries an error code, and a plain fill or panel is then drawn in its place.
 */
#include "Picture.h"

#include "resource.h"

#include <wincodec.h>

#include <utility>

namespace ombrix {
namespace {

// The bitmap stays empty, and that is what callers test; `error` only tells why.
Picture Failed(HRESULT error) {
    Picture picture;
    picture.error = error;
    return picture;
}

} // namespace

Picture BlankPicture(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, so the section's first byte is the top row
    // and the pitch is positive.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Picture picture;
    picture.bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!picture.bitmap) {
        return Failed(E_OUTOFMEMORY);
    }
    picture.width = width;
    picture.height = height;
    picture.firstRow = static_cast<std::uint8_t*>(bits);
    // Rows of 32-bit pixels need no padding to reach a DWORD boundary: 500 pixels take exactly
    // 2000 bytes.
    picture.pitch = static_cast<std::ptrdiff_t>(width) * 4;
    return picture;
}

namespace {

// Decodes PNG bytes into straight-alpha 32-bit pixels with the system's codecs.
Picture Decode(const BYTE* bytes, DWORD size) {
    platform::com_ptr<IWICImagingFactory> factory;
    platform::com_ptr<IWICStream> stream;
    platform::com_ptr<IWICBitmapDecoder> decoder;
    platform::com_ptr<IWICBitmapFrameDecode> frame;
    platform::com_ptr<IWICFormatConverter> converter;
    // Each step runs only while the ones before it succeeded; `result` keeps
    // the first failure.
    HRESULT result =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
    // The steps are passed as lambdas so that their bodies, which use the pointers filled by
    // earlier steps, are not even entered after a failure.
    const auto then = [&result](auto step) {
        if (SUCCEEDED(result)) {
            result = step();
        }
    };
    then([&] { return factory->CreateStream(stream.put()); });
    // The stream only reads: the resource's bytes are mapped read-only.
    then([&] { return stream->InitializeFromMemory(const_cast<BYTE*>(bytes), size); });
    then([&] {
        return factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.put());
    });
    then([&] { return decoder->GetFrame(0, frame.put()); });
    then([&] { return factory->CreateFormatConverter(converter.put()); });
    // Straight alpha: premultiplying is the painter's own step.
    then([&] {
        return converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
    });
    UINT width = 0;
    UINT height = 0;
    then([&] { return converter->GetSize(&width, &height); });
    // The limit keeps the later arithmetic in range: at 16384 x 16384 the stride is 65536 bytes
    // and the whole picture 2^30 bytes, which still fits a UINT. It has to be checked before the
    // section is made and the buffer size computed.
    then([&] {
        return width == 0 || height == 0 || width > 16384 || height > 16384
                   ? WINCODEC_ERR_IMAGESIZEOUTOFRANGE
                   : S_OK;
    });
    Picture picture;
    // A picture with a bitmap has S_OK in `error`, so a failed allocation stops the chain just as
    // a failed codec call does.
    then([&] {
        picture = BlankPicture(static_cast<int>(width), static_cast<int>(height));
        return picture.error;
    });
    // The null rectangle asks for the whole picture. The stride equals the section's pitch, so the
    // codec can write into it without a buffer between.
    then([&] {
        const UINT stride = width * 4;
        return converter->CopyPixels(nullptr, stride, stride * height, picture.firstRow);
    });
    return SUCCEEDED(result) ? std::move(picture) : Failed(result);
}

} // namespace

// Each lookup runs only if the one before it succeeded. The bytes belong to the loaded module and
// are not freed here.
Picture LoadPngResource(HMODULE module, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        // A missing name gives error 1814, which becomes 0x80070716. When no error was set, E_FAIL
        // stands in, so that a picture without a bitmap never reports S_OK.
        const DWORD error = GetLastError();
        return Failed(error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL);
    }
    return Decode(bytes, SizeofResource(module, found));
}

void DrawStretched(HDC dc, const Picture& picture, const PixelRect& target) {
    if (dc == nullptr || !picture.bitmap) {
        return;
    }
    // GDI copies from one device context to another, so the bitmap needs a context of its own.
    // `selected` is declared after `memory` and therefore ends before it.
    const platform::unique_hdc memory(CreateCompatibleDC(dc));
    const auto selected = platform::SelectInto(memory.get(), picture.bitmap.get());
    // A plain stretch that drops the rows and columns a shrink leaves out. The
    // default mode ANDs them together instead, which speckles a colour picture
    // with dark pixels.
    const int former = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, target.left, target.top, target.width, target.height, memory.get(), 0, 0,
               picture.width, picture.height, SRCCOPY);
    // The caller's context gets its own stretch mode back.
    SetStretchBltMode(dc, former);
}

void DrawAlphaBlended(HDC dc, const Picture& picture, const PixelRect& target) {
    if (dc == nullptr || !picture.bitmap) {
        return;
    }
    const platform::unique_hdc memory(CreateCompatibleDC(dc));
    const auto selected = platform::SelectInto(memory.get(), picture.bitmap.get());
    // A constant alpha of 255 leaves the pixels' own alpha to decide. The formula adds the source
    // as it is: a channel of 200 at alpha 128, premultiplied to 100, over 200 gives 100 + 200 *
    // 127 / 255, about 200 again.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // gdi32's own export: msimg32's AlphaBlend only forwards to it, and msimg32
    // is not a DLL the system always loads from its own folder.
    GdiAlphaBlend(dc, target.left, target.top, target.width, target.height, memory.get(), 0, 0,
                  picture.width, picture.height, blend);
}

void DrawPlainBackground(HDC dc, const PixelRect& target) {
    if (dc == nullptr) {
        return;
    }
    // FillRect leaves out the right and bottom edges, so left + width and top + height cover the
    // target exactly.
    const RECT all{target.left, target.top, target.left + target.width,
                   target.top + target.height};
    const platform::unique_hbrush fill(CreateSolidBrush(RGB(40, 44, 52)));
    FillRect(dc, &all, fill.get());
}

void DrawPlainButton(HDC dc, const PixelRect& target, bool hover) {
    if (dc == nullptr) {
        return;
    }
    RECT panel{target.left, target.top, target.left + target.width, target.top + target.height};
    const platform::unique_hbrush face(CreateSolidBrush(hover ? RGB(190, 220, 250) : RGB(225, 225, 225)));
    FillRect(dc, &panel, face.get());
    DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
    // Without the transparent mode the caption would paint its own background colour over the
    // face. Mode and colour are both put back afterwards.
    const int formerMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF formerColour = SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, L"安装补丁", -1, &panel, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, formerColour);
    SetBkMode(dc, formerMode);
}

namespace {

// The size of the button pictures the installer carries: a plain button drawn
// in place of an undecodable one takes the same place.
constexpr int PlainButtonPictureWidth = 500;
constexpr int PlainButtonPictureHeight = 300;

} // namespace

// Failures are looked at in the order background, normal, hover, and only the first is kept; the
// later ones still get their plain replacement.
WindowPicture::WindowPicture(HMODULE resources, int width, int height)
    : background_(LoadPngResource(resources, IDB_BACKGROUND)),
      buttons_{LoadPngResource(resources, IDB_BUTTON_NORMAL),
               LoadPngResource(resources, IDB_BUTTON_HOVER)} {
    if (!background_.bitmap) {
        failure_ = PictureFailure{IDB_BACKGROUND, static_cast<std::uint32_t>(background_.error)};
    }
    const int buttonIds[2] = {IDB_BUTTON_NORMAL, IDB_BUTTON_HOVER};
    for (int state = 0; state < 2; ++state) {
        Picture& button = buttons_[state];
        if (button.bitmap) {
            // This must happen once only: a channel of 200 at alpha 128 becomes 100, and a second
            // pass would make it 50.
            PremultiplyInPlace(button.firstRow, button.width, button.height, button.pitch);
        } else if (!failure_) {
            failure_ = PictureFailure{buttonIds[state], static_cast<std::uint32_t>(button.error)};
        }
    }
    // The stored size is still 0 x 0 here, so a positive size always gets past FitTo's test for an
    // unchanged one.
    FitTo(width, height);
}

// A size without area is ignored, so an empty client area leaves the last states as they were.
void WindowPicture::FitTo(int width, int height) {
    if (width <= 0 || height <= 0 || (width == width_ && height == height_)) {
        return;
    }
    // Stored before the drawing, because ButtonOf places the button by these members.
    width_ = width;
    height_ = height;
    for (int state = 0; state < 2; ++state) {
        Picture& shown = states_[state];
        shown = BlankPicture(width, height);
        if (!shown.bitmap) {
            if (!failure_) {
                failure_ = PictureFailure{IDB_BACKGROUND, static_cast<std::uint32_t>(shown.error)};
            }
            // The other state is still tried; Of() returns this one without a bitmap.
            continue;
        }
        // Both end with the pass: a bitmap can be selected into only one device context at a time,
        // and a later paint needs this one.
        const platform::unique_hdc dc(CreateCompatibleDC(nullptr));
        const auto selected = platform::SelectInto(dc.get(), shown.bitmap.get());
        const PixelRect all{0, 0, width, height};
        // The background covers the whole state, so it has to be drawn before the button.
        if (background_.bitmap) {
            DrawStretched(dc.get(), background_, all);
        } else {
            DrawPlainBackground(dc.get(), all);
        }
        const Picture& button = buttons_[state];
        if (button.bitmap) {
            DrawAlphaBlended(dc.get(), button, ButtonOf(state));
        } else {
            DrawPlainButton(dc.get(), ButtonOf(state), state == 1);
        }
        // GDI may batch its drawing; the flush completes it before the section's pixels are used.
        GdiFlush();
    }
}

// The result follows the current client size, so it changes with each effective FitTo. A missing
// button picture counts as 500 x 300.
PixelRect WindowPicture::ButtonOf(int state) const {
    const Picture& button = buttons_[state];
    return button.bitmap ? DrawnButtonRect(width_, height_, button.width, button.height)
                         : DrawnButtonRect(width_, height_, PlainButtonPictureWidth,
                                           PlainButtonPictureHeight);
}

// UnionRect ignores an empty rectangle, so the first pass simply takes over its button. From {10,
// 10, 60, 40} and {12, 8, 58, 44} comes {10, 8, 60, 44}, which covers both when the button
// pictures differ in size.
RECT WindowPicture::ButtonRect() const {
    RECT both{0, 0, 0, 0};
    for (int state = 0; state < 2; ++state) {
        const PixelRect drawn = ButtonOf(state);
        const RECT one{drawn.left, drawn.top, drawn.left + drawn.width, drawn.top + drawn.height};
        UnionRect(&both, &both, &one);
    }
    return both;
}

} // namespace ombrix
