#include "platform/windows/png_wic.h"

#include "platform/windows/system_error_windows.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <climits>
#include <cstdint>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

// Beyond this an image is refused rather than allocated (a gigabyte of RGBA).
constexpr std::uint64_t maxPixels = std::uint64_t(1) << 28;

// Membership of COM for one call. A thread that already lives in a single-threaded apartment
// (a window thread) is told the mode differs; its apartment serves as well.
class ComScope {
public:
    ComScope() : result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

    HRESULT status() const { return result == RPC_E_CHANGED_MODE ? S_OK : result; }

private:
    HRESULT result;
};

Error comError(const char *what, HRESULT result) {
    return Error(std::string(what) + ": " + windowsError(static_cast<DWORD>(result)).message());
}

HRESULT makeFactory(ComPtr<IWICImagingFactory> &factory) {
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            IID_PPV_ARGS(&factory));
}

// WIC's byte order is blue, green, red, alpha; ours is red, green, blue, alpha.
void swapRedAndBlue(std::vector<std::uint8_t> &pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        std::swap(pixels[i], pixels[i + 2]);
    }
}

} // namespace

DecodedPng decodePng(std::string_view png) {
    constexpr const char *what = "cannot read the PNG file";
    // Declared first so that it ends last, after every COM pointer.
    ComScope com;
    HRESULT hr = com.status();
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (png.size() > UINT_MAX) {
        return {{}, Error(std::string(what) + ": too large")};
    }
    // The stream only reads the bytes, though its signature asks for writable ones.
    auto *bytes = reinterpret_cast<BYTE *>(const_cast<char *>(png.data()));
    if (SUCCEEDED(hr)) {
        hr = makeFactory(factory);
    }
    if (SUCCEEDED(hr)) {
        hr = factory->CreateStream(&stream);
    }
    if (SUCCEEDED(hr)) {
        hr = stream->InitializeFromMemory(bytes, static_cast<DWORD>(png.size()));
    }
    if (SUCCEEDED(hr)) {
        // The PNG decoder by name: other formats are refused rather than recognised.
        hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, &decoder);
    }
    if (SUCCEEDED(hr)) {
        hr = decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
    }
    if (SUCCEEDED(hr)) {
        hr = decoder->GetFrame(0, &frame);
    }
    if (SUCCEEDED(hr)) {
        hr = factory->CreateFormatConverter(&converter);
    }
    if (SUCCEEDED(hr)) {
        hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    }
    UINT width = 0;
    UINT height = 0;
    if (SUCCEEDED(hr)) {
        hr = converter->GetSize(&width, &height);
    }
    if (FAILED(hr)) {
        return {{}, comError(what, hr)};
    }
    if (width == 0 || height == 0 || std::uint64_t(width) * height > maxPixels) {
        return {{}, Error(std::string(what) + ": unsupported size")};
    }
    DecodedPng result;
    result.bitmap.width = static_cast<int>(width);
    result.bitmap.height = static_cast<int>(height);
    result.bitmap.rgba.resize(std::size_t(width) * height * 4);
    hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(result.bitmap.rgba.size()),
                               result.bitmap.rgba.data());
    if (FAILED(hr)) {
        return {{}, comError(what, hr)};
    }
    swapRedAndBlue(result.bitmap.rgba);
    return result;
}

EncodedPng encodePng(const Bitmap &bitmap) {
    constexpr const char *what = "cannot write the PNG file";
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        std::uint64_t(bitmap.width) * std::uint64_t(bitmap.height) > maxPixels ||
        bitmap.rgba.size() != std::size_t(bitmap.width) * bitmap.height * 4) {
        return {{}, Error(std::string(what) + ": malformed bitmap")};
    }
    std::vector<std::uint8_t> bgra = bitmap.rgba;
    swapRedAndBlue(bgra);

    ComScope com;
    HRESULT hr = com.status();
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(hr)) {
        hr = makeFactory(factory);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    }
    if (SUCCEEDED(hr)) {
        hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    }
    if (SUCCEEDED(hr)) {
        hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    }
    if (SUCCEEDED(hr)) {
        hr = encoder->CreateNewFrame(&frame, &options);
    }
    if (SUCCEEDED(hr)) {
        hr = frame->Initialize(options.Get());
    }
    if (SUCCEEDED(hr)) {
        hr = frame->SetSize(static_cast<UINT>(bitmap.width), static_cast<UINT>(bitmap.height));
    }
    if (SUCCEEDED(hr)) {
        hr = frame->SetPixelFormat(&format);
    }
    if (SUCCEEDED(hr) && format != GUID_WICPixelFormat32bppBGRA) {
        // The encoder offers another layout: ours would be misread.
        hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    if (SUCCEEDED(hr)) {
        hr = frame->WritePixels(static_cast<UINT>(bitmap.height),
                                static_cast<UINT>(bitmap.width) * 4, static_cast<UINT>(bgra.size()),
                                bgra.data());
    }
    if (SUCCEEDED(hr)) {
        hr = frame->Commit();
    }
    if (SUCCEEDED(hr)) {
        hr = encoder->Commit();
    }
    STATSTG stat{};
    if (SUCCEEDED(hr)) {
        hr = stream->Stat(&stat, STATFLAG_NONAME);
    }
    if (SUCCEEDED(hr) && stat.cbSize.QuadPart > UINT_MAX) {
        hr = E_OUTOFMEMORY;
    }
    EncodedPng result;
    if (SUCCEEDED(hr)) {
        result.png.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
        hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    }
    ULONG read = 0;
    if (SUCCEEDED(hr)) {
        hr = stream->Read(result.png.data(), static_cast<ULONG>(result.png.size()), &read);
    }
    if (SUCCEEDED(hr) && read != result.png.size()) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        return {{}, comError(what, hr)};
    }
    return result;
}
