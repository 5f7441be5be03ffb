#include "Picture.h"

#include <wincodec.h>

namespace ombrix {
namespace {

// Copies the decoded frame into a top-down 32-bit DIB section.
Picture ToDibSection(IWICBitmapSource* source) {
    UINT width = 0;
    UINT height = 0;
    if (FAILED(source->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
        height > 16384) {
        return {};
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Picture picture;
    picture.bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!picture.bitmap) {
        return {};
    }
    const UINT stride = width * 4;
    if (FAILED(source->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
        return {};
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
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
        return {};
    }
    com_ptr<IWICImagingFactory> factory;
    com_ptr<IWICStream> stream;
    com_ptr<IWICBitmapDecoder> decoder;
    com_ptr<IWICBitmapFrameDecode> frame;
    com_ptr<IWICFormatConverter> converter;
    const bool decoded =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(factory.put()))) &&
        SUCCEEDED(factory->CreateStream(stream.put())) &&
        SUCCEEDED(stream->InitializeFromMemory(bytes, SizeofResource(module, found))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(
            stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())) &&
        SUCCEEDED(decoder->GetFrame(0, frame.put())) &&
        SUCCEEDED(factory->CreateFormatConverter(converter.put())) &&
        // Straight alpha: premultiplying is the painter's own step.
        SUCCEEDED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom));
    return decoded ? ToDibSection(converter.get()) : Picture{};
}

void DrawStretched(HDC dc, const Picture& picture, const PixelRect& target) {
    if (dc == nullptr || !picture.bitmap) {
        return;
    }
    const unique_hdc memory(CreateCompatibleDC(dc));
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
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // gdi32's own export: msimg32's AlphaBlend only forwards to it, and msimg32
    // is not a DLL the system always loads from its own folder.
    GdiAlphaBlend(dc, target.left, target.top, target.width, target.height, memory.get(), 0, 0,
                  picture.width, picture.height, blend);
}

} // namespace ombrix
