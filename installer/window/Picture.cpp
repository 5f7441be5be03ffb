#include "Picture.h"

#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace ombrix {
namespace {

Picture Failed(HRESULT error) {
    Picture picture;
    picture.error = error;
    return picture;
}

// A resource's pixels as decoded once: straight-alpha B, G, R, A rows, top down,
// with no gaps between rows. The compressed bytes are kept beside them so that
// a module loaded later at the same address with other pictures is not taken
// for the one decoded before.
struct DecodedPixels {
    HMODULE module = nullptr;
    int id = 0;
    std::vector<BYTE> png;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decoding is nearly all of a paint's cost (tens of milliseconds for the
// background), and a resource's bytes never change while its module is loaded,
// so each is decoded once per process. Only successes are kept: a picture that
// failed is tried again, and reported again, at the next load.
class DecodedCache {
public:
    const DecodedPixels* Find(HMODULE module, int id, const BYTE* png, DWORD size) const {
        for (const auto& entry : entries_) {
            if (entry->module == module && entry->id == id && entry->png.size() == size &&
                std::memcmp(entry->png.data(), png, size) == 0) {
                return entry.get();
            }
        }
        return nullptr;
    }
    const DecodedPixels* Keep(std::unique_ptr<DecodedPixels> decoded) {
        // Whatever a module held before under the same id is stale now.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const auto& entry) {
                                          return entry->module == decoded->module &&
                                                 entry->id == decoded->id;
                                      }),
                       entries_.end());
        entries_.push_back(std::move(decoded));
        return entries_.back().get();
    }
    std::mutex& Lock() { return lock_; }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<DecodedPixels>> entries_;
};

DecodedCache& Cache() {
    static DecodedCache cache;
    return cache;
}

// Decodes PNG bytes into straight-alpha 32-bit pixels with the system's codecs.
HRESULT Decode(const BYTE* bytes, DWORD size, DecodedPixels& out) {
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
    then([&] {
        return width == 0 || height == 0 || width > 16384 || height > 16384
                   ? WINCODEC_ERR_IMAGESIZEOUTOFRANGE
                   : S_OK;
    });
    then([&] {
        out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
        const UINT stride = width * 4;
        return converter->CopyPixels(nullptr, stride, stride * height, out.pixels.data());
    });
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    return result;
}

// A fresh top-down 32-bit DIB section holding a copy of the decoded pixels.
Picture CopyToDibSection(const DecodedPixels& decoded) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = decoded.width;
    info.bmiHeader.biHeight = -decoded.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Picture picture;
    picture.bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!picture.bitmap) {
        return Failed(E_OUTOFMEMORY);
    }
    std::memcpy(bits, decoded.pixels.data(), decoded.pixels.size());
    picture.width = decoded.width;
    picture.height = decoded.height;
    picture.firstRow = static_cast<std::uint8_t*>(bits);
    picture.pitch = static_cast<std::ptrdiff_t>(decoded.width) * 4;
    return picture;
}

} // namespace

Picture LoadPngResource(HMODULE module, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        const DWORD error = GetLastError();
        return Failed(error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL);
    }
    const DWORD size = SizeofResource(module, found);
    DecodedCache& cache = Cache();
    const std::lock_guard<std::mutex> held(cache.Lock());
    const DecodedPixels* decoded = cache.Find(module, id, bytes, size);
    if (decoded == nullptr) {
        auto fresh = std::make_unique<DecodedPixels>();
        const HRESULT result = Decode(bytes, size, *fresh);
        if (FAILED(result)) {
            return Failed(result);
        }
        fresh->module = module;
        fresh->id = id;
        fresh->png.assign(bytes, bytes + size);
        decoded = cache.Keep(std::move(fresh));
    }
    // Every load gets its own copy: the painter premultiplies it in place.
    return CopyToDibSection(*decoded);
}

void DrawStretched(HDC dc, const Picture& picture, const PixelRect& target) {
    if (dc == nullptr || !picture.bitmap) {
        return;
    }
    const platform::unique_hdc memory(CreateCompatibleDC(dc));
    const auto selected = platform::SelectInto(memory.get(), picture.bitmap.get());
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
    const platform::unique_hdc memory(CreateCompatibleDC(dc));
    const auto selected = platform::SelectInto(memory.get(), picture.bitmap.get());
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
    const int formerMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF formerColour = SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, L"安装补丁", -1, &panel, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, formerColour);
    SetBkMode(dc, formerMode);
}

} // namespace ombrix
