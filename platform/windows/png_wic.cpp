#include "platform/windows/png_wic.h"

#include "platform/windows/system_error_windows.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

// Beyond this a bitmap is not encoded (a gigabyte of RGBA): the most that a bitmap read from the
// clipboard may hold, as parseDib takes it. Decoding stops sooner, at maxDecodedPixels.
constexpr std::uint64_t maxEncodedPixels = std::uint64_t(1) << 28;

struct ImageSize {
    UINT width = 0;
    UINT height = 0;

    std::uint64_t pixels() const { return std::uint64_t(width) * height; }
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

Error tooLarge(const ImageSize &size) {
    return Error("image too large: " + size.text());
}

// The size that a PNG file states in its header chunk, which every PNG file starts with; nothing
// when the bytes do not start like one. WIC's decoder may decode every pixel as soon as it is
// given the file (Wine's does), so a size that will be refused is refused before it has the file.
std::optional<ImageSize> statedSize(std::string_view png) {
    static constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (png.size() < 8 + 8 + 13 || png.substr(0, 8) != signature || png.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    auto bigEndian = [png](std::size_t at) {
        UINT value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(png[i]);
        }
        return value;
    };
    return ImageSize{bigEndian(16), bigEndian(20)};
}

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

Error decodePngInto(std::string_view png, RowOrder order, const PixelTarget &target) {
    constexpr const char *what = "cannot read the PNG file";
    if (auto size = statedSize(png); size && size->pixels() > maxDecodedPixels) {
        return tooLarge(*size);
    }
    if (png.size() > UINT_MAX) {
        return Error(std::string(what) + ": too large");
    }
    // Declared first so that it ends last, after every COM pointer.
    ComScope com;
    HRESULT hr = com.status();
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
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
    ImageSize size;
    if (SUCCEEDED(hr)) {
        hr = frame->GetSize(&size.width, &size.height);
    }
    if (FAILED(hr)) {
        return comError(what, hr);
    }
    if (size.width == 0 || size.height == 0) {
        return Error(std::string(what) + ": unsupported size");
    }
    if (size.pixels() > maxDecodedPixels) {
        return tooLarge(size);
    }
    hr = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(hr)) {
        hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    }
    if (FAILED(hr)) {
        return comError(what, hr);
    }
    std::uint8_t *pixels = target(static_cast<int>(size.width), static_cast<int>(size.height));
    if (!pixels) {
        return Error(std::string(what) + ": no memory for " + size.text() + " pixels");
    }
    const UINT stride = size.width * 4;
    if (order == RowOrder::topDown) {
        hr = converter->CopyPixels(nullptr, stride, stride * size.height, pixels);
    }
    // Row by row from the top, each to its place from the bottom: the decoder reads on in order.
    for (UINT y = 0; order == RowOrder::bottomUp && y < size.height && SUCCEEDED(hr); ++y) {
        const WICRect row{0, static_cast<INT>(y), static_cast<INT>(size.width), 1};
        hr = converter->CopyPixels(&row, stride, stride,
                                   pixels + std::size_t(size.height - 1 - y) * stride);
    }
    if (FAILED(hr)) {
        return comError(what, hr);
    }
    return {};
}

DecodedPng decodePng(std::string_view png) {
    DecodedPng result;
    result.error = decodePngInto(png, RowOrder::topDown, [&result](int width, int height) {
        result.bitmap.width = width;
        result.bitmap.height = height;
        result.bitmap.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
        return result.bitmap.rgba.data();
    });
    if (result.error) {
        return {{}, std::move(result.error)};
    }
    swapRedAndBlue(result.bitmap.rgba);
    return result;
}

EncodedPng encodePng(const Bitmap &bitmap) {
    constexpr const char *what = "cannot write the PNG file";
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        std::uint64_t(bitmap.width) * std::uint64_t(bitmap.height) > maxEncodedPixels ||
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
