#pragma once

#include "platform/dib.h"
#include "src/error.h"

#include <string>
#include <string_view>

// PNG files to and from bitmaps through the Windows Imaging Component. Any thread may call them:
// each call joins COM for its own duration, so the caller needs no set-up of its own.

struct DecodedPng {
    Bitmap bitmap;
    Error error;
};

// The first image of a PNG file, with its alpha. Anything that is not a readable PNG file is an
// error.
DecodedPng decodePng(std::string_view png);

struct EncodedPng {
    std::string png;
    Error error;
};

// A PNG file of 8-bit RGBA, keeping the alpha.
EncodedPng encodePng(const Bitmap &bitmap);
