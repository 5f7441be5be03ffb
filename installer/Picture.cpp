/*
 * Turns a PNG resource into a 32-bit DIB section through WIC and draws such pictures with GDI; two
 * more functions paint a background and a button from solid colours, needing no picture. Loading
 * runs from the locked resource bytes through a stream, a decoder, the first frame and a format
 * converter, whose output is copied into the bitmap. A loaded picture can go straight to the plain
 * stretch, but its pixels must be premultiplied before the alpha blend. The drawing functions
 * return nothing and quietly skip a null DC.
 */
#include "Picture.h"

#include <wincodec.h>

namespace ombrix {
namespace {

Picture Failed(HRESULT error) {
    Picture picture;
    picture.error = error;
    return picture;
}

// Copies the decoded frame into a top-down 32-bit DIB section.
Picture ToDibSection(IWICBitmapSource* source) {
    UINT width = 0;
    UINT height = 0;
    const HRESULT sized = source->GetSize(&width, &height);
    if (FAILED(sized)) {
        return Failed(sized);
    }
    // The upper limit also keeps the sizes below in range: 16384 x 16384 x 4 is 1,073,741,824
    // bytes, which still fits a UINT, and both sides fit a LONG.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        return Failed(WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height makes the DIB top-down, so `bits` points at the top row, the order in
    // which CopyPixels writes.
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Picture picture;
    picture.bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!picture.bitmap) {
        return Failed(E_OUTOFMEMORY);
    }
    // At four bytes a pixel a row always ends on the DWORD boundary a DIB requires, so no padding
    // is needed: 5 pixels give 20 bytes.
    const UINT stride = width * 4;
    const HRESULT copied =
        source->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits));
    if (FAILED(copied)) {
        return Failed(copied);
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    // This memory belongs to the bitmap, so the pointer is good only while `picture.bitmap` lives.
    picture.firstRow = static_cast<std::uint8_t*>(bits);
    picture.pitch = static_cast<std::ptrdiff_t>(stride);
    return picture;
}

} // namespace

Picture LoadPngResource(HMODULE module, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    auto* bytes = static_cast<BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        const DWORD error = GetLastError();
        // HRESULT_FROM_WIN32(0) is S_OK, which would pass for success, hence E_FAIL when no error
        // code was set.
        return Failed(error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL);
    }
    com_ptr<IWICImagingFactory> factory;
    com_ptr<IWICStream> stream;
    com_ptr<IWICBitmapDecoder> decoder;
    com_ptr<IWICBitmapFrameDecode> frame;
    com_ptr<IWICFormatConverter> converter;
    // Each step runs only while the ones before it succeeded; `result` keeps
    // the first failure.
    HRESULT result =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
    const auto then = [&result](auto step) {
        if (SUCCEEDED(result)) {
            result = step();
        }
    };
    then([&] { return factory->CreateStream(stream.put()); });
    // The stream reads the resource memory in place, without a copy.
    then([&] { return stream->InitializeFromMemory(bytes, SizeofResource(module, found)); });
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
    // The converter pulls pixels through the frame and stream only when CopyPixels runs, so the
    // copy is made while all of them are still held here.
    return SUCCEEDED(result) ? ToDibSection(converter.get()) : Failed(result);
}

void DrawStretched(HDC dc, const Picture& picture, const PixelRect& target) {
    if (dc == nullptr || !picture.bitmap) {
        return;
    }
    const unique_hdc memory(CreateCompatibleDC(dc));
    // Locals die in reverse order, so this goes before the DC it was given.
    const unique_select_object selected(memory.get(), picture.bitmap.get());
    // A plain stretch that drops the rows and columns a shrink leaves out. The
    // default mode ANDs them together instead, which speckles a colour picture
    // with dark pixels.
    const int former = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, target.left, target.top, target.width, target.height, memory.get(), 0, 0,
               picture.width, picture.height, SRCCOPY);
    SetStretchBltMode(dc, former);
}

void DrawAlphaBlended(HDC dc, const Picture& picture, const PixelRect& target) {
    if (dc == nullptr || !picture.bitmap) {
        return;
    }
    const unique_hdc memory(CreateCompatibleDC(dc));
    const unique_select_object selected(memory.get(), picture.bitmap.get());
    // 255 leaves the per-pixel alpha as the only weight. The source is added as it stands:
    // half-transparent white stored as 128 over 100 gives about 128 + 100 x 127 / 255 = 178, where
    // an unmultiplied 255 would overflow.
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
    // Right and bottom are exclusive: left 10 and width 100 give 110, and column 109 is the last
    // one filled.
    const RECT all{target.left, target.top, target.left + target.width,
                   target.top + target.height};
    const unique_hbrush fill(CreateSolidBrush(RGB(40, 44, 52)));
    FillRect(dc, &all, fill.get());
}

void DrawPlainButton(HDC dc, const PixelRect& target, bool hover) {
    if (dc == nullptr) {
        return;
    }
    RECT panel{target.left, target.top, target.left + target.width, target.top + target.height};
    const unique_hbrush face(CreateSolidBrush(hover ? RGB(190, 220, 250) : RGB(225, 225, 225)));
    FillRect(dc, &panel, face.get());
    // Without BF_ADJUST the edge leaves `panel` unchanged, so the caption is centred on the whole
    // button.
    DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
    const int formerMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF formerColour = SetTextColor(dc, RGB(0, 0, 0));
    // DT_VCENTER works only together with DT_SINGLELINE.
    DrawTextW(dc, L"安装补丁", -1, &panel, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, formerColour);
    SetBkMode(dc, formerMode);
}

} // namespace ombrix
