#pragma once

#include "platform/portable/dib.h"

#include <string_view>

// Reads a Windows icon file (.ico) and gives its largest bitmap image as RGBA: 32-bit images keep
// their own alpha, the others (and 32-bit ones whose alpha is zero everywhere) take their
// transparency from the AND mask. PNG images inside the file are skipped. A malformed directory,
// an image beyond its bounds or larger than 1024 x 1024, or no usable image gives an error.
ParsedDib parseIco(std::string_view bytes);
