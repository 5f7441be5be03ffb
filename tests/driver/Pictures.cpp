// Decoding the pictures a program carries, for the test's own expectations.
#include "UiDriver.h"

#include <wincodec.h>
#include <wrl/client.h>

namespace uidriver {
namespace {

using Microsoft::WRL::ComPtr;

// Each step needs the one before it, so the chain of && stops at the first failure, and ready also
// tells that width and height are filled in. The stream reads the caller's memory in place, so
// bytes must stay valid until CopyPixels has run. The COM pointers are released on return, before
// DecodePng gives up its hold on COM.
DecodedPicture DecodeWithComReady(const void* bytes, std::size_t size) {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    const bool ready =
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)),
                                               static_cast<DWORD>(size))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                   WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&width, &height));
    DecodedPicture picture;
    if (!ready) {
        return picture;
    }
    // Four bytes a pixel leave no padding between rows: a 3 by 2 picture takes 24 bytes at a
    // stride of 12.
    picture.bgra.resize(static_cast<std::size_t>(width) * height * 4);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.bgra.size()),
                                     picture.bgra.data()))) {
        // A fresh object, so that the buffer already sized above is not returned as if it held a
        // picture.
        return {};
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return picture;
}

} // namespace

DecodedPicture DecodePng(const void* bytes, std::size_t size) {
    // Any apartment will do; a thread that has one already keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DecodedPicture picture = DecodeWithComReady(bytes, size);
    // S_FALSE, for a thread already in this kind of apartment, counts as success and needs its
    // CoUninitialize too. RPC_E_CHANGED_MODE fails, and undoing it would take away the apartment
    // of whoever set it up.
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return picture;
}

DecodedPicture DecodePngResource(HMODULE module, WORD id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    return bytes != nullptr ? DecodePng(bytes, SizeofResource(module, found)) : DecodedPicture{};
}

} // namespace uidriver
